// The choice among the devices the Vulkan loader offers: a discrete GPU, then an integrated one,
// then a CPU device, unless QELT_VK_DEVICE names one.
#pragma once

#include <string>
#include <vector>

namespace qelt::dx8
{

// What the choice needs to know of a device, free of Vulkan types.
struct cDeviceCandidate
{
    enum eKind
    {
        Other = 0,
        Discrete,
        Integrated,
        Virtual,
        Cpu,
    };
    std::string name;
    eKind kind = Other;
    bool usable = true; // has a graphics queue and what the renderer needs
};

// The index of the device to use, or -1 when none is usable. A non-empty override picks the
// usable device whose index it spells, or else the first whose name contains it (ignoring case);
// an override that matches nothing falls back to the order of kinds, and why is written to note.
int chooseDevice(const std::vector<cDeviceCandidate>& candidates, const std::string& override,
                 std::string& note);

// "discrete", "integrated", "virtual", "cpu" or "other".
const char* deviceKindName(cDeviceCandidate::eKind kind);

} // namespace qelt::dx8
