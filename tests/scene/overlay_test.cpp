// Screen overlays and pop-up pictures drawn through the recording renderer: the screen pass only,
// the shared quads, the picture name, and a pop-up that closes itself at a key.
#include "camera_scene.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "render/render_context.h"
#include "scene/popup_picture.h"
#include "scene/scene_events.h"
#include "scene/segment_overlay.h"
#include "shell/shell.h"

#include <cstring>

namespace qelt::testing
{
namespace
{

// The input module owns "Key"; this suite registers it when it is not linked in.
cEventType& keyEventType()
{
    // The lambda runs once on first use. It takes the dispatcher's existing "Key" type if there is
    // one and builds one only when none is found, and the static pointer hands that same object to
    // every later call.
    static cEventType* type = []
    {
        cEventType* found = eventDispatcher().findType("Key");
        return found != nullptr ? found : new cEventType(nullptr, "Key");
    }();
    return *type;
}
// Calling it at namespace scope settles the type during static initialisation, before any test
// sends a key or attaches a sink to "Key".
[[maybe_unused]] cEventType& keyRegistered = keyEventType();

void sendKey()
{
    // Each call sends one fresh Key event through the global dispatcher. The pop-up's close
    // handler and any counting sink both depend on it.
    eventDispatcher().send(std::make_unique<cEvent>(keyEventType()), nullptr);
}

// Counts the keys that reach it, to see delivery go on past a sink removed meanwhile.
struct CountingSink final : cEventSink
{
    int count = 0;
    int handle(cEvent&) override
    {
        ++count;
        // Returning continue lets the dispatcher hand the event on to later sinks, so the count
        // shows whether delivery carried on past the pop-up.
        return eEventContinue;
    }
};

struct OverlayTest : RecordingSceneTest
{
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        camera->setTransform(translationMatrix({0, -5, 0}));
    }
    cRenderContext screenPass()
    {
        // The fixed time of 1234 is read back from the pop-up's recorded draw, which shows that
        // the context reaches the draw.
        cRenderContext context;
        context.pass = eRenderPassScreen;
        context.camera = camera.get();
        context.time = 1234;
        return context;
    }
};

TEST_F(OverlayTest, OverlayDrawsTheFanQuadInTheScreenPassOnly)
{
    cRef<cSegmentOverlay> overlay(new cSegmentOverlay("Logo"));
    EXPECT_EQ(overlay->getType().fullName(), "Component.Segment.Overlay");
    EXPECT_TRUE(overlay->isEnabled());
    overlay->setTransform(translationMatrix({0.5f, 0.25f, 0}));
    cRenderContext context = screenPass();
    // None of the first, opaque or blended passes may record a draw. Only the screen pass below
    // does.
    for (int32_t pass : {eRenderPassFirst, eRenderPassOpaque, eRenderPassBlended})
    {
        context.pass = pass;
        overlay->render(context);
    }
    EXPECT_TRUE(log().draws.empty());
    context.pass = eRenderPassScreen;
    overlay->render(context);
    ASSERT_EQ(log().draws.size(), 1u);
    const cRecordedDraw& d = log().draws[0];
    EXPECT_EQ(d.effect, 17u);
    // A recorded pass of -1 marks a draw made without a render context, unlike the pop-up's draw,
    // which carries the screen pass.
    EXPECT_EQ(d.pass, -1) << "drawn without a context";
    EXPECT_EQ(d.primitives, 2);
    // Elements 12 and 13 of the column-major world matrix hold the x and y translation set on the
    // overlay above.
    EXPECT_EQ(d.world[12], 0.5f);
    EXPECT_EQ(d.world[13], 0.25f);
    // The camera's projection is put back.
    EXPECT_EQ(0, std::memcmp(log().projection, camera->projection().m, sizeof(float) * 16));
    // The quad is shared and built once.
    const int buffers = log().vertexBuffers;
    cRef<cSegmentOverlay> second(new cSegmentOverlay("Badge"));
    // A second overlay renders without adding a vertex buffer, so the quad is built once and
    // shared.
    second->render(context);
    EXPECT_EQ(log().vertexBuffers, buffers);
}

TEST_F(OverlayTest, OverlayIsFoundInTheScenesScreenPass)
{
    cRef<cSegmentOverlay> overlay(new cSegmentOverlay("Logo"));
    world->addChild(overlay.get());
    // The scene is updated before rendering, and the log is cleared so that only this render's
    // effect-17 draws are counted.
    scene->update(10);
    log().clear();
    scene->render(nullptr);
    int screenDraws = 0;
    for (const cRecordedDraw& d : log().draws)
        screenDraws += d.effect == 17 ? 1 : 0;
    EXPECT_EQ(screenDraws, 1);
}

TEST_F(OverlayTest, PopupDrawsTheListQuadWithTheContext)
{
    cRef<cOverlaySegment> popup(new cOverlaySegment("pics\\note.png", true));
    EXPECT_EQ(popup->name(), "pics\\note.png");
    EXPECT_EQ(&popup->getType(), &cSegment::staticType());
    // The base texture takes the name produced by pictureName, which keeps the stem and extension
    // and drops the folders.
    EXPECT_EQ(popup->renderMaterial.textures["tBAS"].textureName, "note.png");
    cRenderContext context = screenPass();
    popup->render(context);
    ASSERT_EQ(log().draws.size(), 1u);
    EXPECT_EQ(log().draws[0].effect, 19u);
    EXPECT_EQ(log().draws[0].pass, eRenderPassScreen);
    EXPECT_EQ(log().draws[0].time, 1234);
    EXPECT_EQ(log().draws[0].primitives, 2);
}

TEST(PopupPictureName, StemAndExtensionWithoutFolders)
{
    struct Case
    {
        const char* given;
        const char* loaded;
    } cases[] = {
        {"C:\\scenes\\pics\\note.png", "note.png"},
        {"pics/note.final.jpg", "note.jpg"},
        {"drive:note.tga", "note.tga"},
        {"noextension", "noextension."},
    };
    // The stem is cut at its first dot and only the last extension is kept. Folder and drive
    // prefixes are dropped, and a name without an extension gains a trailing dot.
    for (const Case& c : cases)
        EXPECT_EQ(cOverlaySegment::pictureName(c.given), c.loaded) << c.given;
    const std::string existing = std::string(QELT_SOURCE_DIR) + "/CMakeLists.txt";
    // A path to a file that exists on disk comes back unchanged.
    EXPECT_EQ(cOverlaySegment::pictureName(existing), existing);
}

TEST_F(OverlayTest, PopupClosesItselfAtAKeyAndDeliveryGoesOn)
{
    CountingSink after;
    {
        // The local reference ends with this block, so the scene and the world root are left as
        // the pop-up's only holders.
        cRef<cOverlaySegment> popup(new cOverlaySegment("note.png", true));
        scene->setOverlay(popup.get());
    }
    attachSink("Key", after);
    ASSERT_NE(scene->overlay(), nullptr);
    EXPECT_EQ(scene->overlay()->parent(), world.get());
    // The scene and the world root hold the only references: the handler drops both.
    sendKey();
    EXPECT_EQ(scene->overlay(), nullptr);
    for (const cRef<cSegment>& child : world->children())
        EXPECT_EQ(dynamic_cast<cOverlaySegment*>(child.get()), nullptr);
    // This second key arrives after the pop-up is gone. The count of at least one shows that the
    // sink still receives events.
    sendKey();
    EXPECT_GE(after.count, 1) << "delivery goes on after the popup left the sink list";
    detachSink("Key", after);
}

TEST_F(OverlayTest, PopupWithoutCloseOnKeyStaysUntilReplaced)
{
    // The temporary reference dies at the end of the statement, so only the scene keeps this
    // pop-up alive.
    scene->setOverlay(cRef<cOverlaySegment>(new cOverlaySegment("first.png", false)).get());
    sendKey();
    sendKey();
    ASSERT_NE(scene->overlay(), nullptr);
    EXPECT_EQ(scene->overlay()->name(), "first.png");
    scene->setOverlay(cRef<cOverlaySegment>(new cOverlaySegment("second.png", true)).get());
    EXPECT_EQ(scene->overlay()->name(), "second.png");
    // Replacing the pop-up removes the old one from the world's children.
    EXPECT_EQ(world->children().size(), 2u) << "camera and the new popup";
}

// The stored action builds the pop-up: a picture replaces the one before, the option says whether
// a key closes it, and an empty name shows nothing.
TEST_F(OverlayTest, PopupActionShowsThePictureOverTheCurrentScene)
{
    scene->makeCurrent();
    struct Case
    {
        const char* line;
        const char* shown; // nullptr: no overlay after the line and a key
        bool closesOnKey;
    } cases[] = {
        {"scene.action.popup \"pics/note.png\", false", "pics/note.png", false},
        {"scene.action.popup \"other.png\"", "other.png", true},
        {"scene.action.popup \"\"", nullptr, false},
    };
    for (const Case& c : cases)
    {
        // Each case starts without an overlay, so the empty-name case only sees what its own line
        // produced.
        scene->setOverlay(nullptr);
        ASSERT_TRUE(shell()->executeText(c.line)) << c.line;
        if (c.shown == nullptr)
        {
            EXPECT_EQ(scene->overlay(), nullptr) << c.line;
            continue;
        }
        const auto* popup = dynamic_cast<cOverlaySegment*>(scene->overlay());
        ASSERT_NE(popup, nullptr) << c.line;
        EXPECT_EQ(popup->name(), c.shown);
        EXPECT_EQ(popup->closeOnKey, c.closesOnKey) << c.line;
        EXPECT_EQ(popup->parent(), world.get()) << c.line;
        sendKey();
        // A key clears the overlay only when closeOnKey is set. The second line omits the option
        // and gets true.
        EXPECT_EQ(scene->overlay() == nullptr, c.closesOnKey) << c.line;
    }
    ASSERT_TRUE(shell()->executeText("scene.action.popup \"a.png\", false"));
    ASSERT_TRUE(shell()->executeText("scene.action.popup \"b.png\", false"));
    int popups = 0;
    for (const cRef<cSegment>& child : world->children())
        popups += dynamic_cast<cOverlaySegment*>(child.get()) != nullptr ? 1 : 0;
    EXPECT_EQ(popups, 1) << "a later picture replaces the earlier one";
    EXPECT_EQ(scene->overlay()->name(), "b.png");
    scene->dissolve();
}

} // namespace
} // namespace qelt::testing
