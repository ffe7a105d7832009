// The OpenGL renderer in real X windows (Xvfb, started here): loaded by driver name "gl" with the
// window of the renderer parameters, it finds the native display and window through the engine's
// narrow window interface, draws, reads back before the swap, and shows the frame in the window;
// an extra target shows on a window of its own.
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "core/process_pointers.h"
#include "platform/window/native_windows.h"
#include "platform/window/window.h"
#include "render/render_material.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "tests/gl/gl_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/x_peer.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// GTK, X and the GL driver keep caches for the life of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // One suppression per line, each matched against the libraries in a leak's stack.
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio-2\nleak:libdbus-"
           "1\nleak:libEGL_mesa\nleak:libgallium\nleak:libxcb\n";
}

namespace qelt::testing
{
namespace
{

// Set by the environment before any test runs and deleted after the last; the fixtures skip every
// test when it has no server.
cXvfb* g_xvfb = nullptr;

class cDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        // Xlib needs XInitThreads before any other Xlib call to allow use from more than one
        // thread.
        XInitThreads();
        g_xvfb = new cXvfb;
        if (g_xvfb->available())
        {
            // Only with a running server do DISPLAY and the window-system choice point at it;
            // otherwise each fixture skips.
            platform::setEnvironment("DISPLAY", g_xvfb->display());
            platform::setEnvironment("QELT_WINDOW_SYSTEM", std::string("x11"));
        }
    }
    void TearDown() override
    {
        // The window system is shut down while the server still exists.
        platform::shutdownWindowSystem();
        delete g_xvfb;
        g_xvfb = nullptr;
    }
};

// gtest takes ownership of the environment; the pointer only lets the call run at namespace scope.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new cDisplayEnvironment);

const char* const kClass = "qelt GL Test";

// Forwards every message to the default procedure.
intptr_t plainProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam)
{
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

// Takes the calling thread's messages until done or a generous limit.
bool eventuallyTakingMessages(const std::function<bool()>& done)
{
    // Between tries it waits up to 10 ms and then dispatches every queued message, so window
    // creation and mapping go ahead while done is polled.
    return qelt::testing::eventually(
        done, std::chrono::seconds(20),
        []
        {
            platform::waitMessageFor(std::chrono::milliseconds(10));
            platform::cMessage message;
            while (platform::peekMessage(&message, nullptr, 0, 0, platform::PM_REMOVE))
            {
                platform::translateMessage(message);
                platform::dispatchMessage(message);
            }
        });
}

class cGLX11Test : public ::testing::Test
{
  protected:
    // The "gl" plug-in is loaded from the binary folder, and the native windows are published
    // before setRenderer so the plug-in can find the X window behind the handle.
    void SetUp() override
    {
        if (!g_xvfb->available())
            GTEST_SKIP() << g_xvfb->why();
        ASSERT_STREQ(platform::windowSystemName(), "x11");
        platform::registerWindowClass({kClass, platform::CS_OWNDC, plainProcedure, nullptr, 0});
        addPluginFolder(QELT_BINARY_DIR);
        // What the engine publishes for its plug-ins: the windows behind the handles.
        processPointers()->set(platform::kNativeWindowsName, &platform::nativeWindows());
    }
    void TearDown() override
    {
        // The renderer is unloaded first, so it lets go of the windows before they are destroyed.
        setRenderer("none");
        for (platform::WindowHandle window : windows_)
            platform::destroyWindow(window);
        removePluginFolder(QELT_BINARY_DIR);
    }

    // A window at x on the screen, apart from the others: the server keeps no pixels of a
    // covered window.
    platform::WindowHandle window(const std::string& title, int width, int height, int x = 0)
    {
        platform::cCreateWindow params;
        params.className = kClass;
        params.title = title;
        params.style = platform::WS_POPUP | platform::WS_VISIBLE;
        params.x = x;
        params.y = 0;
        params.width = width;
        params.height = height;
        platform::WindowHandle made = platform::createWindow(params);
        windows_.push_back(made);
        ::Window native = 0;
        // Waits until the handle has an X window that is viewable, since XGetImage in shown reads
        // only viewable windows.
        EXPECT_TRUE(eventuallyTakingMessages(
            [&]
            {
                native = platform::nativeWindow(made);
                return native != 0 && peer_.attributes(native).map_state == IsViewable;
            }));
        return made;
    }

    // The pixel the X server shows in a window.
    cPixel shown(platform::WindowHandle window, int x, int y)
    {
        // Reads one pixel at (x, y) straight from the server.
        XImage* image = XGetImage(peer_.display(), platform::nativeWindow(window), x, y, 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image)
            return {0, 0, 0, 0};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // The low byte becomes blue, then green and red, as in a 24-bit TrueColor visual; alpha is
        // always 255.
        return {uint8_t(value & 0xFF), uint8_t((value >> 8) & 0xFF), uint8_t((value >> 16) & 0xFF),
                255};
    }

    // Its own connection to the Xvfb display, made after the environment has started the server.
    cXPeer peer_{g_xvfb ? g_xvfb->display() : std::string()};
    std::vector<platform::WindowHandle> windows_;
};

TEST_F(cGLX11Test, DrawsIntoTheWindowAndReadsBackBeforeTheSwap)
{
    platform::WindowHandle view = window("qelt GL view", 160, 120);
    cRendererParams params;
    params.window = view;
    params.right = 160;
    params.bottom = 120;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("gl", &params, &target));
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->driverName(), "gl");

    // The quad's ARGB 0xFFFF0000 is red and covers x -1..0, the left 80 of 160 pixels, so x 20
    // shows red and x 140 shows the blue background.
    renderer->setBackgroundColour(0, 0, 200);
    const cPixel blue{200, 0, 0, 255};
    const cPixel red{0, 0, 255, 255};
    {
        cQuad quad(*renderer, -1, -1, 0, 1, 0xFFFF0000);
        cRenderMaterial material;
        cFrame frame(*renderer, target);
        renderer->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        // Read inside the frame, before present; rows are 160 * 4 bytes apart.
        const std::vector<uint8_t> picture = readFrame(*renderer);
        EXPECT_TRUE(near(pixelAt(picture, 160 * 4, 20, 60), red));
        EXPECT_TRUE(near(pixelAt(picture, 160 * 4, 140, 60), blue));
        EXPECT_EQ(renderer->present(), 0);
        // The frame stays readable after the swap.
        const std::vector<uint8_t> after = readFrame(*renderer);
        EXPECT_TRUE(near(pixelAt(after, 160 * 4, 20, 60), red));
    }
    // The frame scope has ended; the server may show the swapped frame late, so the check polls
    // with a tolerance of 4.
    EXPECT_TRUE(eventuallyTakingMessages(
        [&] { return near(shown(view, 20, 60), red, 4) && near(shown(view, 140, 60), blue, 4); }))
        << "the window does not show the frame";
}

TEST_F(cGLX11Test, AnExtraTargetShowsOnItsOwnWindow)
{
    platform::WindowHandle first = window("qelt GL first", 96, 64);
    // Placed at x 300, clear of the first window, which is 96 wide.
    platform::WindowHandle second = window("qelt GL second", 80, 48, 300);
    cRendererParams params;
    params.window = first;
    params.right = 96;
    params.bottom = 64;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("gl", &params, &target));
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);

    cRendererParams secondParams;
    secondParams.window = second;
    secondParams.right = 80;
    secondParams.bottom = 48;
    cRendererTargetHandle* made = nullptr;
    ASSERT_TRUE(renderer->lock());
    // The extra target is made under the renderer's lock; cRef then holds it.
    ASSERT_EQ(renderer->createTarget(secondParams, &made), 0);
    renderer->unlock();
    cRef<cRendererTargetHandle> extra(made);

    const cPixel green{0, 200, 0, 255};
    const cPixel blue{200, 0, 0, 255};
    for (const auto& [handle, background, colour] :
         {std::tuple{target, blue, uint8_t(0)}, std::tuple{made, green, uint8_t(1)}})
    {
        // colour 0 clears to blue in the first window, colour 1 to green in the second.
        renderer->setBackgroundColour(0, colour ? 200 : 0, colour ? 0 : 200);
        cFrame frame(*renderer, handle);
        EXPECT_EQ(renderer->present(), 0);
    }
    EXPECT_TRUE(eventuallyTakingMessages(
        [&]
        { return near(shown(first, 10, 10), blue, 4) && near(shown(second, 10, 10), green, 4); }))
        << "each target shows its own frame on its own window; shown "
        << int(shown(first, 10, 10).blue) << "," << int(shown(first, 10, 10).green) << " and "
        << int(shown(second, 10, 10).blue) << "," << int(shown(second, 10, 10).green);
    // Dropping the last reference removes the extra target, leaving only the first.
    extra = nullptr;
    EXPECT_EQ(renderer->targetCount(), 1);
}

} // namespace
} // namespace qelt::testing
