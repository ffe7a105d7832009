// The key and mouse control reader: actions to move, turn and speed, focus, and mouse look that
// turns the view by the same angle for the same movement at any frame rate.
#include "room_fixture.h"

#include "input/view_input.h"

#include "platform/window/messages.h"

#include <cmath>
#include <vector>

namespace qelt::testing
{
namespace
{

// A pointer a test moves by hand; the reader's warps land where they are asked to.
class cFakePointer final : public cPointerAccess
{
  public:
    // The reader warps the pointer back to this centre; the mouse-look tests check that x returns
    // to 400.
    int x = 400, y = 300;
    // Net show calls: +1 for each show and -1 for each hide, so 0 means every hide was matched.
    int shown = 0;
    bool position(int* px, int* py) override
    {
        *px = x;
        *py = y;
        // Always succeeds, so the reader never meets a failed pointer read here.
        return true;
    }
    void moveTo(int px, int py) override
    {
        x = px;
        y = py;
    }
    void showCursor(bool show) override { shown += show ? 1 : -1; }
};

// One navigation key and the move vector and turn it should produce while held.
struct cActionCase
{
    const char* name;
    uint32_t key;
    cVector3f move;
    // Compared with turn().y, the yaw part of the turn.
    float turn;
};

TEST(ControlReader, EachNavigationKeyDrivesItsInput)
{
    // Up and down move along -z and +z, and Page Up and Page Down along y. Left gives a positive
    // turn and right a negative one.
    const cActionCase cases[] = {
        {"left_turns_left", platform::VK_LEFT, {}, 1},
        {"right_turns_right", platform::VK_RIGHT, {}, -1},
        {"up_moves_forward", platform::VK_UP, {0, 0, -1}, 0},
        {"down_moves_back", platform::VK_DOWN, {0, 0, 1}, 0},
        {"page_up_rises", platform::VK_PRIOR, {0, 1, 0}, 0},
        {"page_down_sinks", platform::VK_NEXT, {0, -1, 0}, 0},
        {"delete_steps_left", platform::VK_DELETE, {-1, 0, 0}, 0},
        {"end_steps_right", platform::VK_END, {1, 0, 0}, 0},
    };
    cFakePointer pointer;
    for (const cActionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case, so no held action carries over from the case before.
        cControlReaderKeyMouse reader(pointer);
        reader.enable({});
        const int action = cControlReaderKeyMouse::actionForKey(c.key);
        ASSERT_GE(action, 0);
        reader.setActionState(action, true);
        // Held actions become move and turn only in update, so update runs after each change.
        reader.update(0);
        EXPECT_EQ(reader.move(), c.move);
        EXPECT_EQ(reader.turn().y, c.turn);
        reader.setActionState(action, false);
        reader.update(16);
        EXPECT_EQ(reader.move(), cVector3f{});
    }
    // A letter maps to no action, and -1 marks that.
    EXPECT_EQ(cControlReaderKeyMouse::actionForKey('A'), -1);
}

TEST(ControlReader, ControlWinsOverShiftAndFocusLossClearsEverything)
{
    cFakePointer pointer;
    cControlReaderKeyMouse reader(pointer);
    reader.enable({});
    reader.setActionState(eActionFast, true);
    reader.update(0);
    // Shift held alone gives the fast mode.
    EXPECT_EQ(reader.speedMode(), eSpeedFast);
    reader.setActionState(eActionSlow, true);
    reader.update(0);
    EXPECT_EQ(reader.speedMode(), eSpeedSlow) << "Control and Shift together creep";
    // Forward is pressed just before disable, to show that disable forgets held actions too.
    reader.setActionState(eActionForward, true);
    reader.disable();
    reader.update(0);
    EXPECT_EQ(reader.move(), cVector3f{});
    EXPECT_EQ(reader.speedMode(), eSpeedNormal);
    EXPECT_FALSE(reader.isActionHeld(eActionForward));
    // enable takes the keys held at that moment. Here only backward is held, which gives move z =
    // +1.
    std::array<bool, eActionCount> held{};
    held[eActionBackward] = true;
    reader.enable(held);
    reader.update(0);
    EXPECT_EQ(reader.move().z, 1) << "enabling takes the keys held at that moment";
}

// The pointer moves 100 pixels right and 50 down over half a second, in even steps per frame.
float yawAfterDrag(int framesPerSecond, cVector3f* look)
{
    cFakePointer pointer;
    cControlReaderKeyMouse reader(pointer);
    reader.enable({});
    // Holding the look action hides the cursor once, so shown goes from 0 to -1.
    reader.setActionState(eActionLook, true);
    reader.update(0);
    EXPECT_EQ(pointer.shown, -1) << "the cursor hides while looking";
    // 30 frames at 60 fps and 250 at 500 fps, always half a second.
    const int frames = framesPerSecond / 2;
    float yaw = 0;
    int movedX = 0, movedY = 0;
    for (int i = 1; i <= frames; ++i)
    {
        // The targets are cumulative with integer division, so the steps are uneven but always sum
        // to exactly 100 and 50. For example, with 30 frames the first three targets are 3, 6 and
        // 10.
        const int wantX = 100 * i / frames, wantY = 50 * i / frames;
        pointer.x += wantX - movedX;
        pointer.y += wantY - movedY;
        movedX = wantX;
        movedY = wantY;
        // The frame's timestamp in ms. At 60 fps frame 1 is at 16 ms and frame 30 at 500 ms.
        reader.update(static_cast<uint32_t>(i * 1000 / framesPerSecond));
        EXPECT_EQ(pointer.x, 400) << "the pointer goes back to the centre";
        // The controller uses up the yaw every frame, as it does while walking.
        cVector3f l = reader.look();
        // Yaw is summed and then zeroed, while pitch is left to build up in look, so look.x at the
        // end holds all the pitch.
        yaw += l.y;
        l.y = 0;
        reader.setLook(l);
    }
    *look = reader.look();
    reader.setActionState(eActionLook, false);
    // Releasing the look action shows the cursor again, which brings the count back to 0.
    reader.update(1000);
    EXPECT_EQ(pointer.shown, 0);
    EXPECT_FALSE(reader.looking());
    return yaw;
}

TEST(ControlReader, TheSameMouseMovementTurnsTheSameAngleAtAnyFrameRate)
{
    cVector3f look60, look500;
    const float yaw60 = yawAfterDrag(60, &look60);
    const float yaw500 = yawAfterDrag(500, &look500);
    // A drag to the right gives negative yaw, one kYawPerPixel per pixel. The 50-pixel drag down
    // gives pitch of -50 kPitchPerPixel.
    EXPECT_NEAR(yaw60, -100 * cControlReaderKeyMouse::kYawPerPixel, 1e-5f);
    EXPECT_NEAR(yaw500, yaw60, 1e-5f);
    EXPECT_NEAR(look60.x, -50 * cControlReaderKeyMouse::kPitchPerPixel, 1e-5f);
    EXPECT_NEAR(look500.x, look60.x, 1e-5f);
}

TEST_F(RoomTest, MouseLookTurnsTheBodyByTheSameAngleAt60And500FramesPerSecond)
{
    buildRoom();
    placeBody({0, 0, 0});
    cFakePointer pointer;
    cControlReaderKeyMouse mouse(pointer);
    // The controller reads this reader, so each scene update turns the body by the yaw the reader
    // gathered.
    controller->setReader(&mouse);
    mouse.enable({});
    mouse.setActionState(eActionLook, true);
    mouse.update(0); // looking begins where the pointer is
    // The body's forward axis is +y; the heading is its angle about z, positive towards -x.
    auto heading = [this]
    {
        const cVector3f h = transformVector({0, 1, 0}, body->worldTransform());
        return std::atan2(-h.x, h.y);
    };
    // Both rates run one after the other on the same body, each compared with the heading it
    // started from.
    for (int fps : {60, 500})
    {
        SCOPED_TRACE(fps);
        const float before = heading();
        const int frames = fps / 2;
        int moved = 0;
        for (int i = 1; i <= frames; ++i)
        {
            // Cumulative targets again, so each half-second drag is exactly 100 pixels.
            const int want = 100 * i / frames;
            pointer.x += want - moved;
            moved = want;
            mouse.update(static_cast<uint32_t>(i * 1000 / fps));
            // 16 ms steps at 60 fps and 2 ms steps at 500 fps.
            scene->update(1000 / fps);
        }
        EXPECT_NEAR(heading() - before, -100 * cControlReaderKeyMouse::kYawPerPixel, 1e-4f);
    }
    // The reader is a local, so the controller must stop pointing at it before the test ends.
    controller->setReader(nullptr);
}

} // namespace
} // namespace qelt::testing

namespace qelt::testing
{
namespace
{

struct cMessageCase
{
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // The only action that must be held after the message; every other action must be released.
    int action; // -1: none held afterwards
};

// The view window's messages reach the reader: navigation keys and the two buttons, the right
// button only below the menu rows.
TEST(ViewInput, ViewWindowMessagesDriveTheReader)
{
    using namespace platform;
    // Two right-button presses differ only in y, 40 and 10, to show that presses in the menu rows
    // are ignored.
    const cMessageCase cases[] = {
        {"up_arrow", WM_KEYDOWN, VK_UP, 0, eActionForward},
        {"shift", WM_KEYDOWN, VK_SHIFT, 0, eActionFast},
        {"letter", WM_KEYDOWN, 'W', 0, -1},
        {"left_button", WM_LBUTTONDOWN, 0, makeLParam(5, 5), eActionPrimary},
        {"right_button_below_the_menu_rows", WM_RBUTTONDOWN, 0, makeLParam(5, 40), eActionLook},
        {"right_button_in_the_menu_rows", WM_RBUTTONDOWN, 0, makeLParam(5, 10), -1},
    };
    cFakePointer pointer;
    for (const cMessageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cControlReaderKeyMouse reader(pointer);
        // Focus enables the reader, since losing focus at the end disables it.
        feedControlReader(reader, WM_SETFOCUS, 0, 0);
        feedControlReader(reader, c.message, c.wParam, c.lParam);
        // Checks every action, so a message that also held a second action would fail.
        for (int action = 0; action < eActionCount; ++action)
            EXPECT_EQ(reader.isActionHeld(action), action == c.action) << action;
        feedControlReader(reader, WM_KILLFOCUS, 0, 0);
        EXPECT_FALSE(reader.enabled());
    }
    cControlReaderKeyMouse reader(pointer);
    reader.enable({});
    // A key released after being pressed no longer holds its action.
    feedControlReader(reader, WM_KEYDOWN, VK_LEFT, 0);
    feedControlReader(reader, WM_KEYUP, VK_LEFT, 0);
    EXPECT_FALSE(reader.isActionHeld(eActionTurnLeft));
}

// Drags, the wheel and the view keys become the object view's requests, gathered until the next
// frame takes them; a held key's repeats and an unfocused view ask nothing.
TEST(ViewInput, DragsTheWheelAndViewKeysBecomeRequests)
{
    using namespace platform;
    struct cMessage
    {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    // The expected requests after a case's messages. Orbit and pan are pointer deltas summed from
    // the button-down point.
    const struct
    {
        const char* name;
        std::vector<cMessage> messages;
        cVector2f orbit, pan;
        float zoom;
        bool reset, toggle;
    } cases[] = {
        {"left drag orbits",
         {{WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(10, 10)},
          {WM_MOUSEMOVE, MK_LBUTTON, makeLParam(20, 15)},
          {WM_MOUSEMOVE, MK_LBUTTON, makeLParam(40, 5)}},
         {30, -5}, {}, 0, false, false},
        {"middle drag pans",
         {{WM_MBUTTONDOWN, MK_MBUTTON, makeLParam(100, 100)},
          {WM_MOUSEMOVE, MK_MBUTTON, makeLParam(90, 130)}},
         {}, {-10, 30}, 0, false, false},
        {"left drag with Shift pans",
         {{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, makeLParam(0, 0)},
          {WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, makeLParam(5, 6)}},
         {}, {5, 6}, 0, false, false},
        {"moving without a button asks nothing",
         {{WM_MOUSEMOVE, 0, makeLParam(5, 5)}, {WM_MOUSEMOVE, 0, makeLParam(50, 50)}},
         {}, {}, 0, false, false},
        {"a drag starts where its button went down, not where the pointer last was",
         {{WM_MOUSEMOVE, 0, makeLParam(0, 0)},
          {WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(200, 200)},
          {WM_MOUSEMOVE, MK_LBUTTON, makeLParam(201, 200)}},
         {1, 0}, {}, 0, false, false},
        {"two wheel notches towards the object, one back",
         {{WM_MOUSEWHEEL, uintptr_t(240) << 16, 0},
          {WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0}},
         {}, {}, 1, false, false},
        {"Home resets", {{WM_KEYDOWN, VK_HOME, 1}}, {}, {}, 0, true, false},
        {"Enter resets", {{WM_KEYDOWN, VK_RETURN, 1}}, {}, {}, 0, true, false},
        {"a held Home's repeats ask nothing", {{WM_KEYDOWN, VK_HOME, 1 | kKeyPreviouslyDown}},
         {}, {}, 0, false, false},
        {"O toggles the view", {{WM_KEYDOWN, kViewToggleKey, 1}}, {}, {}, 0, false, true},
        {"O twice before a frame toggles back",
         {{WM_KEYDOWN, kViewToggleKey, 1}, {WM_KEYUP, kViewToggleKey, 1},
          {WM_KEYDOWN, kViewToggleKey, 1}},
         {}, {}, 0, false, false},
        {"lost focus forgets what was asked",
         {{WM_KEYDOWN, VK_HOME, 1}, {WM_MOUSEWHEEL, uintptr_t(120) << 16, 0},
          {WM_KILLFOCUS, 0, 0},
          {WM_MOUSEWHEEL, uintptr_t(120) << 16, 0}},
         {}, {}, 0, false, false},
    };
    cFakePointer pointer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cControlReaderKeyMouse reader(pointer);
        feedControlReader(reader, WM_SETFOCUS, 0, 0);
        for (const cMessage& m : c.messages)
            feedControlReader(reader, m.message, m.wParam, m.lParam);
        // Taking the requests empties them, which the second take checks.
        const cViewRequests taken = reader.takeViewRequests();
        EXPECT_EQ(taken.orbit, c.orbit);
        EXPECT_EQ(taken.pan, c.pan);
        EXPECT_FLOAT_EQ(taken.zoom, c.zoom);
        EXPECT_EQ(taken.reset, c.reset);
        EXPECT_EQ(taken.toggleView, c.toggle);
        // Taken once: the next frame finds nothing.
        const cViewRequests again = reader.takeViewRequests();
        EXPECT_EQ(again.orbit, cVector2f{});
        EXPECT_FALSE(again.reset || again.toggleView || again.zoom != 0);
    }
}

// What the view's messages did between two frames, and whether the frames that follow see the
// left button down. A click whose press and release both come before the next frame is a click for
// exactly one frame; a button held stays down; focus lost in between forgets the press.
struct cClickCase
{
    const char* name;
    // Message ids only. Every message is sent with the pointer at (400, 300) and no wParam.
    std::vector<uint32_t> beforeFirstFrame;   // messages, in order
    // One entry for each takeActionHeld call, made in order after the messages.
    std::vector<bool> framesSeeTheButtonDown; // what each following take answers
};

TEST(ViewInput, AClickBetweenTwoFramesIsSeenByTheNextFrameOnce)
{
    using namespace platform;
    // A press and release before a frame show as down for that one frame only. A double click
    // within one frame counts once, and a release with no press is never a click.
    const cClickCase cases[] = {
        {"quick_click", {WM_LBUTTONDOWN, WM_LBUTTONUP}, {true, false, false}},
        {"held", {WM_LBUTTONDOWN}, {true, true, true}},
        {"double_click_in_one_frame",
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP},
         {true, false}},
        {"nothing", {}, {false, false}},
        {"release_only", {WM_LBUTTONUP}, {false}},
        {"focus_lost_after_the_click", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KILLFOCUS}, {false}},
        {"focus_lost_while_held", {WM_LBUTTONDOWN, WM_KILLFOCUS}, {false, false}},
        {"right_button_is_no_click", {WM_RBUTTONDOWN, WM_RBUTTONUP}, {false}},
    };
    cFakePointer pointer;
    for (const cClickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cControlReaderKeyMouse reader(pointer);
        feedControlReader(reader, WM_SETFOCUS, 0, 0);
        for (uint32_t message : c.beforeFirstFrame)
            feedControlReader(reader, message, 0, makeLParam(400, 300));
        for (std::size_t frame = 0; frame < c.framesSeeTheButtonDown.size(); ++frame)
            EXPECT_EQ(reader.takeActionHeld(eActionPrimary), c.framesSeeTheButtonDown[frame])
                << "frame " << frame;
    }
}

} // namespace
} // namespace qelt::testing
