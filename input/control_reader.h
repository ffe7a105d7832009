// The control reader: which navigation keys and buttons are held, turned once per frame into
// the movement, turning and look values the navigation controller reads.
#pragma once

#include "core/vector.h"

#include <array>
#include <cstdint>

namespace qelt
{

// The navigation actions and what drives them.
enum eNavigationAction : int
{
    eActionPrimary = 0, // left button: picking
    eActionMiddle = 1,  // middle button: not used here
    eActionLook = 2,    // right button: mouse look while held
    eActionTurnLeft = 3,
    eActionTurnRight = 4,
    eActionForward = 5,
    eActionBackward = 6,
    eActionUp = 7,
    eActionDown = 8,
    eActionLeft = 9,
    eActionRight = 10,
    eActionFast = 11,
    eActionSlow = 12,
    eActionCount = 13,
};

// Speed modes.
enum eSpeedMode : int
{
    eSpeedSlow = 0,
    eSpeedNormal = 1,
    eSpeedFast = 2,
};

// What the pointer and keys asked of the view since the last take, besides walking: the object
// view's drags and wheel, and the requests of both views.
struct cViewRequests
{
    cVector2f orbit;         // pixels dragged with the left button (+x right, +y down)
    cVector2f pan;           // pixels dragged with the middle button, or the left one with Shift
    float zoom = 0;          // wheel notches, + towards the object
    bool reset = false;      // back to the start (Home, Enter)
    bool toggleView = false; // walk to object view or back (O)
};

// The reader interface the controller reads; the key and mouse reader below is the one the view
// uses, tests script their own.
class cControlReader
{
  public:
    virtual ~cControlReader() = default;
    // Movement of this frame: x sideways (+ right), y along up, z along the body's back (-1 is
    // forward).
    virtual cVector3f move() const = 0;
    // y is the turn input of this frame (+1 left); x and z stay 0.
    virtual cVector3f turn() const = 0;
    virtual int speedMode() const = 0;
    // (pitch, yaw, unused) in radians: pitch kept, yaw consumed by the controller.
    virtual cVector3f look() const = 0;
    virtual void setLook(const cVector3f& look) = 0;
    virtual void setActionState(int action, bool held) = 0;
    // False while disabled.
    virtual bool isActionHeld(int action) const = 0;
    // Recomputes the frame's values; frameMs is the engine clock in milliseconds.
    virtual void update(uint32_t frameMs) = 0;
    // The view requests gathered since the last take, which empties them.
    virtual cViewRequests takeViewRequests() { return {}; }
};

// Where the key and mouse reader finds the pointer; the platform's pointer by default.
class cPointerAccess
{
  public:
    virtual ~cPointerAccess() = default;
    virtual bool position(int* x, int* y) = 0;
    virtual void moveTo(int x, int y) = 0;
    virtual void showCursor(bool show) = 0;
};

// The platform's pointer; one process-wide instance.
cPointerAccess& platformPointer();

// The view thread owns the reader: the view window sets action states and the frame updates it.
class cControlReaderKeyMouse : public cControlReader
{
  public:
    // pointer is not owned and outlives the reader.
    explicit cControlReaderKeyMouse(cPointerAccess& pointer = platformPointer());

    cVector3f move() const override { return move_; }
    cVector3f turn() const override { return turn_; }
    int speedMode() const override { return speedMode_; }
    cVector3f look() const override { return look_; }
    void setLook(const cVector3f& look) override { look_ = look; }
    void setActionState(int action, bool held) override;
    bool isActionHeld(int action) const override;
    void update(uint32_t frameMs) override;
    // Whether the action was held at any moment since the last take: a press and its release
    // that both arrive between two frames (a quick click on a slow frame) still count, once.
    // False while disabled.
    bool takeActionHeld(int action);

    // The pointer at (x, y) in the view, buttons and Shift from the message's MK_* flags: a drag
    // with the left button orbits, with the middle one (or the left with Shift) pans.
    void pointerMoved(int x, int y, uintptr_t keyFlags);
    // A button that drags went down: the drag starts at (x, y).
    void dragStarts(int x, int y);
    void wheelTurned(float notches);
    void requestReset();
    void requestViewToggle();
    cViewRequests takeViewRequests() override;

    // Focus: enabling takes the held states given (the physical keys), disabling clears them all.
    void enable(const std::array<bool, eActionCount>& held);
    void disable();
    bool enabled() const { return enabled_; }
    bool looking() const { return looking_; }
    // Any key or button of an action held now (the view keeps drawing while one is).
    bool anyActionHeld() const;
    // The virtual key (or button) that drives each action.
    static const std::array<uint32_t, eActionCount>& actionKeys();
    // The action a virtual key drives; -1 for none.
    static int actionForKey(uint32_t virtualKey);

    // Radians of look per pixel of pointer movement.
    static constexpr float kPitchPerPixel = 0.004f;
    static constexpr float kYawPerPixel = 0.002f;

  private:
    cPointerAccess& pointer_; // not owned
    bool enabled_ = false;
    std::array<bool, eActionCount> held_{};
    std::array<bool, eActionCount> pressedSinceTake_{};
    cVector3f move_;
    cVector3f turn_;
    cVector3f look_;
    int speedMode_ = eSpeedNormal;
    bool looking_ = false;
    int centreX_ = 0, centreY_ = 0;
    cViewRequests requests_;
    int dragX_ = 0, dragY_ = 0;
};

} // namespace qelt
