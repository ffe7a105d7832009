// The device choice: an override first, then the preferred kinds in order.
#include "plugins/dx8/device_choice.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qelt::dx8
{

namespace
{
// The index the whole text spells as a decimal number, or -1.
int indexSpelled(const std::string& text)
{
    // The four-digit limit keeps atoi inside int range, and any sign, space or other non-digit
    // gives -1, so "+1" or " 1" is only tried as part of a name; for example "0003" gives 3 and
    // "12345" gives -1.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::atoi(text.c_str());
}
} // namespace

const char* deviceKindName(cDeviceCandidate::eKind kind)
{
    switch (kind)
    {
    case cDeviceCandidate::Discrete: return "discrete";
    case cDeviceCandidate::Integrated: return "integrated";
    case cDeviceCandidate::Virtual: return "virtual";
    case cDeviceCandidate::Cpu: return "cpu";
    default: return "other";
    }
}

int chooseDevice(const std::vector<cDeviceCandidate>& candidates, const std::string& override,
                 std::string& note)
{
    note.clear();
    const int count = int(candidates.size());
    if (!override.empty())
    {
        const int index = indexSpelled(override);
        // An index past the list or naming an unusable device is not a failure: the same text is
        // then searched for in the names, so "2" can still pick a device whose name contains "2".
        if (index >= 0 && index < count && candidates[index].usable)
            return index;
        const std::string wanted = platform::lowerCase(override);
        for (int i = 0; i < count; ++i)
        {
            if (candidates[i].usable &&
                platform::lowerCase(candidates[i].name).find(wanted) != std::string::npos)
                return i;
        }
        // note is written only here; an override that matches returns with note empty, since it
        // was cleared on entry.
        note = "QELT_VK_DEVICE \"" + override + "\" names no usable device";
    }
    // Each kind scans the whole list, so the lowest usable index of the best kind wins: for kinds
    // [Cpu, Integrated, Discrete] the result is 2, and an empty list or one with nothing usable
    // gives -1.
    const cDeviceCandidate::eKind order[] = {cDeviceCandidate::Discrete,
                                             cDeviceCandidate::Integrated,
                                             cDeviceCandidate::Virtual, cDeviceCandidate::Cpu,
                                             cDeviceCandidate::Other};
    for (const cDeviceCandidate::eKind kind : order)
    {
        for (int i = 0; i < count; ++i)
        {
            if (candidates[i].usable && candidates[i].kind == kind)
                return i;
        }
    }
    return -1;
}

} // namespace qelt::dx8
