// The key and mouse control reader.
#include "input/control_reader.h"

#include <algorithm>

#include "platform/window/messages.h"
#include "platform/window/window.h"

#include <cmath>

namespace qelt
{

namespace
{

// Forwards to the platform cursor. When the cursor cannot be read, position leaves x and y
// untouched and returns false.
class cPlatformPointer final : public cPointerAccess
{
  public:
    bool position(int* x, int* y) override
    {
        platform::cPoint point;
        if (!platform::getCursorPos(&point))
            return false;
        *x = point.x;
        *y = point.y;
        return true;
    }
    void moveTo(int x, int y) override { platform::setCursorPos(x, y); }
    void showCursor(bool show) override { platform::showCursor(show); }
};

// Key inputs: which component of move or turn each action adds to, and by how much.
struct cKeyInput
{
    int action;
    bool turn; // else move
    int axis;  // 0 x, 1 y, 2 z
    float amount;
};
// Holding Forward and Left gives move (-1, 0, -1). Turn left and Turn right held together cancel
// to a turn of 0.
constexpr cKeyInput kKeyInputs[] = {
    {eActionTurnLeft, true, 1, 1},  {eActionTurnRight, true, 1, -1}, {eActionForward, false, 2, -1},
    {eActionBackward, false, 2, 1}, {eActionUp, false, 1, 1},        {eActionDown, false, 1, -1},
    {eActionLeft, false, 0, -1},    {eActionRight, false, 0, 1},
};

// Any axis other than 0 or 1 adds to z.
void addTo(cVector3f& v, int axis, float amount)
{
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) += amount;
}

} // namespace

cPointerAccess& platformPointer()
{
    // Made on first call. The reader's constructor uses it as the default pointer.
    static cPlatformPointer pointer;
    return pointer;
}

cControlReaderKeyMouse::cControlReaderKeyMouse(cPointerAccess& pointer) : pointer_(pointer) {}

const std::array<uint32_t, eActionCount>& cControlReaderKeyMouse::actionKeys()
{
    // Buttons are named by their own virtual codes (left 1, right 2, middle 4).
    static const std::array<uint32_t, eActionCount> keys = {1,
                                                            4,
                                                            2,
                                                            platform::VK_LEFT,
                                                            platform::VK_RIGHT,
                                                            platform::VK_UP,
                                                            platform::VK_DOWN,
                                                            platform::VK_PRIOR,
                                                            platform::VK_NEXT,
                                                            platform::VK_DELETE,
                                                            platform::VK_END,
                                                            platform::VK_SHIFT,
                                                            platform::VK_CONTROL};
    return keys;
}

int cControlReaderKeyMouse::actionForKey(uint32_t virtualKey)
{
    const auto& keys = actionKeys();
    // Starting at eActionTurnLeft means the button codes 1, 4 and 2 are never matched. The first
    // match wins.
    for (int action = eActionTurnLeft; action < eActionCount; ++action)
        if (keys[action] == virtualKey)
            return action;
    return -1;
}

void cControlReaderKeyMouse::setActionState(int action, bool held)
{
    if (action >= 0 && action < eActionCount)
    {
        held_[action] = held;
        // The press stays recorded until takeActionHeld, enable or disable clears it, even after
        // the key is released.
        pressedSinceTake_[action] = pressedSinceTake_[action] || held;
    }
}

bool cControlReaderKeyMouse::isActionHeld(int action) const
{
    // The held state is still recorded while disabled, but it is not reported.
    return enabled_ && action >= 0 && action < eActionCount && held_[action];
}

bool cControlReaderKeyMouse::anyActionHeld() const
{
    return enabled_ && std::find(held_.begin(), held_.end(), true) != held_.end();
}

void cControlReaderKeyMouse::enable(const std::array<bool, eActionCount>& held)
{
    enabled_ = true;
    // Copies the physical key states so that keys already down when focus returns count at once.
    held_ = held;
    pressedSinceTake_.fill(false);
}

void cControlReaderKeyMouse::disable()
{
    enabled_ = false;
    // Requests gathered before focus was lost are dropped.
    requests_ = {};
    held_.fill(false);
    pressedSinceTake_.fill(false);
}

bool cControlReaderKeyMouse::takeActionHeld(int action)
{
    if (action < 0 || action >= eActionCount)
        return false;
    // A press and release between frames leave held_ false and pressedSinceTake_ true: the first
    // take returns true, the next one false.
    const bool held = enabled_ && (held_[action] || pressedSinceTake_[action]);
    pressedSinceTake_[action] = false;
    return held;
}

void cControlReaderKeyMouse::dragStarts(int x, int y)
{
    dragX_ = x;
    dragY_ = y;
}

void cControlReaderKeyMouse::pointerMoved(int x, int y, uintptr_t keyFlags)
{
    // The drag point moves even while disabled, so the first move after enabling does not jump.
    const cVector2f moved{float(x - dragX_), float(y - dragY_)};
    dragX_ = x;
    dragY_ = y;
    if (!enabled_)
        return;
    const bool left = (keyFlags & platform::MK_LBUTTON) != 0;
    const bool middle = (keyFlags & platform::MK_MBUTTON) != 0;
    const bool shift = (keyFlags & platform::MK_SHIFT) != 0;
    // The right button neither orbits nor pans; mouse look reads the cursor in update instead.
    if (middle || (left && shift))
        requests_.pan = requests_.pan + moved;
    else if (left)
        requests_.orbit = requests_.orbit + moved;
}

void cControlReaderKeyMouse::wheelTurned(float notches)
{
    // A non-finite notch count is dropped so that zoom stays finite.
    if (enabled_ && std::isfinite(notches))
        requests_.zoom += notches;
}

void cControlReaderKeyMouse::requestReset()
{
    if (enabled_)
        requests_.reset = true;
}

void cControlReaderKeyMouse::requestViewToggle()
{
    // Flips rather than sets, so two toggle requests before one take cancel each other.
    if (enabled_)
        requests_.toggleView = !requests_.toggleView;
}

cViewRequests cControlReaderKeyMouse::takeViewRequests()
{
    const cViewRequests taken = requests_;
    requests_ = {};
    return taken;
}

void cControlReaderKeyMouse::update(uint32_t)
{
    // Move and turn are rebuilt from the held keys each frame; look_ carries over and keeps
    // accumulating.
    move_ = {};
    turn_ = {};

    const bool lookHeld = isActionHeld(eActionLook);
    if (lookHeld && !looking_)
    {
        int x = 0, y = 0;
        // If the cursor cannot be read, looking_ stays false and the next frame tries again.
        if (pointer_.position(&x, &y))
        {
            centreX_ = x;
            centreY_ = y;
            pointer_.showCursor(false);
            pointer_.moveTo(centreX_, centreY_);
            looking_ = true;
            look_ = {};
        }
    }
    else if (!lookHeld && looking_)
    {
        looking_ = false;
        // The cursor goes back to where the look began, then shows again.
        pointer_.moveTo(centreX_, centreY_);
        pointer_.showCursor(true);
    }

    speedMode_ = isActionHeld(eActionFast) ? eSpeedFast : eSpeedNormal;
    // Slow overrides Fast when both are held.
    if (isActionHeld(eActionSlow))
        speedMode_ = eSpeedSlow;

    for (const cKeyInput& input : kKeyInputs)
        if (isActionHeld(input.action))
            addTo(input.turn ? turn_ : move_, input.axis, input.amount);

    if (looking_)
    {
        int x = centreX_, y = centreY_;
        // If the read fails, x and y stay at the centre, so dx and dy are 0.
        pointer_.position(&x, &y);
        // A cursor 10 px right and 5 px down of the centre lowers look_.x by 0.02 and look_.y by
        // 0.02.
        const int dx = x - centreX_;
        const int dy = y - centreY_;
        if (dx != 0 || dy != 0)
            pointer_.moveTo(centreX_, centreY_);
        // Each movement turns the view once: the same movement gives the same angle whatever
        // the frame rate.
        look_.x -= static_cast<float>(dy) * kPitchPerPixel;
        look_.y -= static_cast<float>(dx) * kYawPerPixel;
    }
}

} // namespace qelt
