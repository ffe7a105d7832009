// Game controllers as input.
#include "input/input_controllers.h"

#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "input/input_events.h"

#include <map>
#include <mutex>

namespace qelt
{

namespace
{

// Indexed by the result of cICObjectPOV::direction: 0 is N, then clockwise in eighths.
const char* const kDirections[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
// Names for the first six axes; any further axis is named "Axis <n>".
const char* const kAxisNames[6] = {"X Axis",     "Y Axis",     "Z Axis",
                                   "X Rotation", "Y Rotation", "Z Rotation"};

// A made type with the texts it points to.
struct cTypeRecord
{
    // The strings sit inside a heap record, so the pointers the event type was built from stay put
    // when the record moves into the map.
    std::string parent;
    std::string name;
    std::unique_ptr<cEventType> type;
};

std::mutex g_typesLock; // guards types()
std::map<std::string, std::unique_ptr<cTypeRecord>>& types()
{
    // The map is never destroyed, so the types it holds outlive any static objects that refer to
    // them.
    static auto* made = new std::map<std::string, std::unique_ptr<cTypeRecord>>; // kept
    return *made;
}

// Every space becomes '-'.
std::string objectName(std::string name)
{
    // For example "Button 3" becomes "Button-3".
    for (char& c : name)
        if (c == ' ')
            c = '-';
    return name;
}

void post(std::unique_ptr<cEvent> event)
{
    eventDispatcher().post(std::move(event), nullptr);
}

} // namespace

const cEventType& controllerEventType(const std::string& fullName)
{
    // Lookup order: types made here, then any type the dispatcher already knows (not owned here),
    // then a new one.
    std::lock_guard guard(g_typesLock);
    auto& made = types();
    auto found = made.find(fullName);
    if (found != made.end())
        return *found->second->type;
    if (cEventType* existing = eventDispatcher().findType(fullName))
        return *existing;
    auto record = std::make_unique<cTypeRecord>();
    // The split is at the last dot: "Controller.0.Button-3.Down" gives parent
    // "Controller.0.Button-3" and name "Down"; a name without a dot gets a null parent.
    const std::size_t dot = fullName.rfind('.');
    record->parent = dot == std::string::npos ? std::string() : fullName.substr(0, dot);
    record->name = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    record->type = std::make_unique<cEventType>(
        record->parent.empty() ? nullptr : record->parent.c_str(), record->name.c_str());
    // The reference is taken before the record moves; the type itself stays at the same heap
    // address.
    const cEventType& type = *record->type;
    made.emplace(fullName, std::move(record));
    return type;
}

// ---- objects ----------------------------------------------------------------------------------

cICObjectAxis::cICObjectAxis(std::string fullName, int index)
    : cICObject(std::move(fullName), index),
      changed_(controllerEventType(controllerEventType(fullName_).fullName() + ".Changed")),
      unchanged_(controllerEventType(fullName_ + ".Unchanged"))
{
}

void cICObjectAxis::compare(const platform::cJoystickState& old,
                            const platform::cJoystickState& now, uint32_t flags, int, int)
{
    const auto i = static_cast<std::size_t>(index_);
    // An index outside either state posts nothing.
    if (i >= old.axes.size() || i >= now.axes.size())
        return;
    const auto value = static_cast<int32_t>(now.axes[i]);
    // Both values are made signed before subtracting: old 100, now 130 gives change 30; every poll
    // posts either Changed or Unchanged.
    const int32_t change = value - static_cast<int32_t>(old.axes[i]);
    post(std::make_unique<cEventInput>(change != 0 ? changed_ : unchanged_, value, change, flags));
}

cICObjectButton::cICObjectButton(std::string fullName, int index)
    : cICObject(std::move(fullName), index),
      down_(controllerEventType(controllerEventType(fullName_).fullName() + ".Down")),
      up_(controllerEventType(fullName_ + ".Up"))
{
}

void cICObjectButton::compare(const platform::cJoystickState& old,
                              const platform::cJoystickState& now, uint32_t flags, int x, int y)
{
    const auto i = static_cast<std::size_t>(index_);
    // A button posts only when it changes: Down when it is now nonzero, Up otherwise.
    if (i >= old.buttons.size() || i >= now.buttons.size() || old.buttons[i] == now.buttons[i])
        return;
    post(std::make_unique<cEventInputButton>(now.buttons[i] != 0 ? down_ : up_, x, y, flags));
}

cICObjectPOV::cICObjectPOV(std::string fullName, int index) : cICObject(std::move(fullName), index)
{
    // The object's type and one type per direction are made first, so each Down and Up type has
    // its parent.
    controllerEventType(fullName_);
    for (int d = 0; d < 8; ++d)
    {
        const std::string direction = fullName_ + "." + kDirections[d];
        controllerEventType(direction);
        down_[d] = &controllerEventType(direction + ".Down");
        up_[d] = &controllerEventType(direction + ".Up");
    }
}

int cICObjectPOV::direction(uint32_t value)
{
    // These values have no direction, and the result is -1.
    if (value == 65535 || value == 0xFFFFFFFFu || value >= 36000)
        return -1;
    // Rounds to the nearest eighth: 2249 gives 4499/4500 = 0 (N), 4500 gives 6750/4500 = 1 (NE),
    // 33750 gives 36000/4500 = 8, wrapped to 0 (N).
    return static_cast<int>(((value + 2250) / 4500) % 8);
}

void cICObjectPOV::compare(const platform::cJoystickState& old, const platform::cJoystickState& now,
                           uint32_t flags, int x, int y)
{
    const auto i = static_cast<std::size_t>(index_);
    if (i >= old.hats.size() || i >= now.hats.size() || old.hats[i] == now.hats[i])
        return;
    const int before = direction(old.hats[i]);
    const int after = direction(now.hats[i]);
    // Raw changes inside the same eighth post nothing.
    if (before == after)
        return;
    // The old direction's Up goes before the new one's Down; moving to or from no direction posts
    // only one of them.
    if (before >= 0)
        post(std::make_unique<cEventInputButton>(*up_[before], x, y, flags));
    if (after >= 0)
        post(std::make_unique<cEventInputButton>(*down_[after], x, y, flags));
}

// ---- the controller ---------------------------------------------------------------------------

cInputController::cInputController(std::unique_ptr<platform::cJoystick> joystick)
    : joystick_(std::move(joystick)), name_(std::to_string(joystick_->number()))
{
    const std::string device = "Controller." + name_;
    // The device type "Controller.<number>" is made before its objects, which hang under it.
    controllerEventType(device);
    for (int i = 0; i < joystick_->axisCount(); ++i)
    {
        const std::string name = i < 6 ? kAxisNames[i] : "Axis " + std::to_string(i);
        objects_.push_back(std::make_unique<cICObjectAxis>(device + "." + objectName(name), i));
    }
    for (int i = 0; i < joystick_->buttonCount(); ++i)
        objects_.push_back(std::make_unique<cICObjectButton>(
            device + "." + objectName("Button " + std::to_string(i)), i));
    // The first hat is "Hat-Switch"; later ones get their index, such as "Hat-Switch-1".
    for (int i = 0; i < joystick_->hatCount(); ++i)
        objects_.push_back(std::make_unique<cICObjectPOV>(
            device + "." + objectName(i == 0 ? "Hat Switch" : "Hat Switch " + std::to_string(i)),
            i));
}

bool cInputController::poll(uint32_t flags, int x, int y)
{
    // The states are double-buffered: the read goes into the slot not current, and a failed read
    // leaves both slots and current_ as they were and posts nothing.
    platform::cJoystickState& next = states_[1 - current_];
    if (!joystick_->read(next))
        return false;
    // After the flip, states_[1 - current_] holds the previous poll's state.
    current_ = 1 - current_;
    // The first poll compares the state with itself: no button or hat events, axes unchanged.
    const platform::cJoystickState& old = firstPoll_ ? next : states_[1 - current_];
    // Every object compares on every poll; axes post even when nothing has changed.
    for (auto& object : objects_)
        object->compare(old, next, flags, x, y);
    firstPoll_ = false;
    return true;
}

} // namespace qelt
