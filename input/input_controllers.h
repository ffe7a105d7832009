// Game controllers as input: each attached joystick with its axes, buttons and hats, each object
// raising its own events ("Controller.<device>.<object>...") when polled.
#pragma once

#include "platform/joystick.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelt
{

class cEventType;

// One object of a controller: its index in the state, its full name and its event types.
class cICObject
{
  public:
    cICObject(std::string fullName, int index) : fullName_(std::move(fullName)), index_(index) {}
    virtual ~cICObject() = default;
    // Posts the events of a change from old to now; flags are the qualifier flags.
    virtual void compare(const platform::cJoystickState& old, const platform::cJoystickState& now,
                         uint32_t flags, int x, int y) = 0;
    const std::string& fullName() const { return fullName_; }

  protected:
    std::string fullName_;
    int index_;
};

class cICObjectAxis final : public cICObject
{
  public:
    cICObjectAxis(std::string fullName, int index);
    void compare(const platform::cJoystickState& old, const platform::cJoystickState& now,
                 uint32_t flags, int x, int y) override;

  private:
    const cEventType& changed_;
    const cEventType& unchanged_;
};

class cICObjectButton final : public cICObject
{
  public:
    cICObjectButton(std::string fullName, int index);
    void compare(const platform::cJoystickState& old, const platform::cJoystickState& now,
                 uint32_t flags, int x, int y) override;

  private:
    const cEventType& down_;
    const cEventType& up_;
};

class cICObjectPOV final : public cICObject
{
  public:
    cICObjectPOV(std::string fullName, int index);
    void compare(const platform::cJoystickState& old, const platform::cJoystickState& now,
                 uint32_t flags, int x, int y) override;
    // The direction index 0 (N) to 7 (NW) of a hat value; -1 when centred.
    static int direction(uint32_t value);

  private:
    const cEventType* down_[8];
    const cEventType* up_[8];
};

// One attached controller with two state buffers used in turn.
class cInputController
{
  public:
    explicit cInputController(std::unique_ptr<platform::cJoystick> joystick);
    // Reads the state and posts the objects' events; false when the device went away.
    bool poll(uint32_t flags, int x, int y);
    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<cICObject>>& objects() const { return objects_; }

  private:
    std::unique_ptr<platform::cJoystick> joystick_;
    std::string name_;
    std::vector<std::unique_ptr<cICObject>> objects_;
    platform::cJoystickState states_[2];
    int current_ = 0;
    bool firstPoll_ = true;
};

// The event type of a full name, made on first use and kept for the life of the process (so
// mappings on a controller's types outlive the controller).
const cEventType& controllerEventType(const std::string& fullName);

} // namespace qelt
