// Game controllers through SDL2's joystick subsystem (no SDL video): the attached joysticks,
// their axes, buttons and hats, and their state in the engine's units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelt::platform
{

// The state of one joystick: axes 0..65535 (centre 32768), buttons, hats in hundredths of a
// degree clockwise from north, 65535 when centred.
struct cJoystickState
{
    std::vector<uint32_t> axes;
    std::vector<uint8_t> buttons;
    std::vector<uint32_t> hats;
};

// One opened joystick. Used on the thread that opened it (the view thread).
class cJoystick
{
  public:
    virtual ~cJoystick() = default;
    // The joystick's number among the attached ones.
    virtual int number() const = 0;
    virtual std::string name() const = 0;
    virtual int axisCount() const = 0;
    virtual int buttonCount() const = 0;
    virtual int hatCount() const = 0;
    // Reads the current state; false when the joystick went away.
    virtual bool read(cJoystickState& state) = 0;
};

// Starts the joystick subsystem (counted: one stop per start) and opens every attached
// joystick; an empty list when there is none or the subsystem cannot start.
std::vector<std::unique_ptr<cJoystick>> openJoysticks();
// Matches one openJoysticks, on the thread that opened them; the last one shuts SDL down.
void closeJoystickSystem();
// Brings the subsystem's view of the devices up to date; once per poll.
void updateJoysticks();

} // namespace qelt::platform
