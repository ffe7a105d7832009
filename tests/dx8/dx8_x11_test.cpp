// The Vulkan renderer in real X windows (Xvfb, started here): loaded by driver name "dx8" with the
// window of the renderer parameters, it shows each frame in its window through a swapchain while
// read-backs keep reading the target's own image; two windows each show their own target; a
// window resized under the swapchain gets it rebuilt and shows the same picture. Under the
// validation layers.
#include "core/process_pointers.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/native_windows.h"
#include "platform/window/window.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
#include "tests/dx8/dx8_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/x_peer.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// GTK, X and the Vulkan driver keep caches for the life of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio-2\nleak:libdbus-"
           "1\nleak:libxcb\nleak:libvulkan_lvp\nleak:libVkLayer_khronos_validation\n";
}

namespace qelt::testing
{
namespace
{

cXvfb* g_xvfb = nullptr;

class cDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        XInitThreads();
        askForValidation();
        g_xvfb = new cXvfb;
        if (g_xvfb->available())
        {
            platform::setEnvironment("DISPLAY", g_xvfb->display());
            platform::setEnvironment("QELT_WINDOW_SYSTEM", std::string("x11"));
        }
    }
    void TearDown() override
    {
        platform::shutdownWindowSystem();
        delete g_xvfb;
        g_xvfb = nullptr;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new cDisplayEnvironment);

const char* const kClass = "qelt DX8 Test";

intptr_t plainProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam)
{
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

// Takes the calling thread's messages until done or a generous limit.
bool eventuallyTakingMessages(const std::function<bool()>& done)
{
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

class cDX8X11Test : public ::testing::Test
{
  protected:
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
        setRenderer("none");
        for (platform::WindowHandle window : windows_)
            platform::destroyWindow(window);
        removePluginFolder(QELT_BINARY_DIR);
        EXPECT_EQ(validationLines(callback_.text()), "");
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
        XImage* image = XGetImage(peer_.display(), platform::nativeWindow(window), x, y, 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image)
            return {0, 0, 0, 0};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {uint8_t(value & 0xFF), uint8_t((value >> 8) & 0xFF), uint8_t((value >> 16) & 0xFF),
                255};
    }

    // The renderer installed on the first window with a second target on the second one.
    cRenderer* twoWindowRenderer(platform::WindowHandle first, int firstWidth, int firstHeight,
                                 platform::WindowHandle second, int secondWidth,
                                 int secondHeight, cRendererTargetHandle** firstTarget,
                                 cRef<cRendererTargetHandle>& secondTarget)
    {
        cRendererParams params;
        params.window = first;
        params.right = firstWidth;
        params.bottom = firstHeight;
        if (!setRenderer("dx8", &params, firstTarget, &callback_))
            return nullptr;
        cRenderer* renderer = currentRenderer();
        params.window = second;
        params.right = secondWidth;
        params.bottom = secondHeight;
        cRendererTargetHandle* made = nullptr;
        if (renderer->createTarget(params, &made) != 0)
            return nullptr;
        secondTarget = made;
        return renderer;
    }

    // One frame: the background, a red quad over the left half, shown.
    void drawFrame(cRenderer& renderer, cRendererTargetHandle* target)
    {
        cQuad quad(renderer, -1, -1, 0, 1, 0xFFFF0000);
        cRenderMaterial material;
        beginFrame(renderer, target);
        renderer.draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        EXPECT_EQ(renderer.present(), 0);
    }

    cKeepingCallback callback_;
    cXPeer peer_{g_xvfb ? g_xvfb->display() : std::string()};
    std::vector<platform::WindowHandle> windows_;
};

const cPixel kBlue{200, 0, 0, 255};
const cPixel kRed{0, 0, 255, 255};
const cPixel kGreen{0, 200, 0, 255};

TEST_F(cDX8X11Test, ShowsTheFrameInTheWindowAndReadsTheTargetBack)
{
    platform::WindowHandle view = window("qelt DX8 view", 160, 120);
    cRendererParams params;
    params.window = view;
    params.right = 160;
    params.bottom = 120;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("dx8", &params, &target, &callback_)) << callback_.text();
    cRenderer* renderer = currentRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(callback_.text().find("DX8: no s"), std::string::npos) << callback_.text();

    renderer->setBackgroundColour(0, 0, 200);
    drawFrame(*renderer, target);
    // The frame stays readable after it was shown.
    const std::vector<uint8_t> after = readFrame(*renderer);
    EXPECT_PRED2(nearColour, pixelAt(after, 160 * 4, 20, 60), kRed);
    EXPECT_PRED2(nearColour, pixelAt(after, 160 * 4, 140, 60), kBlue);
    EXPECT_TRUE(eventuallyTakingMessages(
        [&] { return near(shown(view, 20, 60), kRed, 4) && near(shown(view, 140, 60), kBlue, 4); }))
        << "the window does not show the frame";
}

TEST_F(cDX8X11Test, TwoWindowsShowTheirOwnTargets)
{
    platform::WindowHandle first = window("qelt DX8 first", 96, 64);
    platform::WindowHandle second = window("qelt DX8 second", 80, 48, 300);
    cRendererTargetHandle* target = nullptr;
    cRef<cRendererTargetHandle> extra;
    cRenderer* renderer = twoWindowRenderer(first, 96, 64, second, 80, 48, &target, extra);
    ASSERT_NE(renderer, nullptr) << callback_.text();
    cRendererTargetHandle* made = extra.get();

    for (int round = 0; round < 3; ++round)
    {
        renderer->setBackgroundColour(0, 0, 200);
        beginFrame(*renderer, target);
        EXPECT_EQ(renderer->present(), 0);
        renderer->setBackgroundColour(0, 200, 0);
        beginFrame(*renderer, made);
        EXPECT_EQ(renderer->present(), 0);
    }
    EXPECT_TRUE(eventuallyTakingMessages(
        [&] { return near(shown(first, 10, 10), kBlue, 4) && near(shown(second, 10, 10), kGreen, 4); }))
        << "each target shows its own frame on its own window";
    extra = nullptr;
    EXPECT_EQ(renderer->targetCount(), 1);
}

// Two windows with their own swapchains draw different pictures (a quad on each side over
// different clears); each target reads back its own picture and each window shows it. A lost
// device then makes both swapchains again at the reset, and both windows show the same pictures.
TEST_F(cDX8X11Test, TwoWindowsDrawTheirOwnPicturesAndKeepThemThroughADeviceReset)
{
    platform::WindowHandle left = window("qelt DX8 left", 96, 64);
    platform::WindowHandle right = window("qelt DX8 right", 80, 48, 300);
    cRendererTargetHandle* first = nullptr;
    cRef<cRendererTargetHandle> second;
    cRenderer* renderer = twoWindowRenderer(left, 96, 64, right, 80, 48, &first, second);
    ASSERT_NE(renderer, nullptr) << callback_.text();
    EXPECT_EQ(callback_.text().find("DX8: no s"), std::string::npos) << callback_.text();

    struct cView
    {
        platform::WindowHandle window;
        cRendererTargetHandle* target;
        int width, height;
        cPixel background;
        float quadLeft, quadRight; // the red quad's sides in device coordinates
    };
    const cView views[2] = {{left, first, 96, 64, kBlue, -1.0f, 0.0f},
                            {right, second.get(), 80, 48, kGreen, 0.0f, 1.0f}};
    // Both views drawn; each read back right; true when both windows show their pictures.
    auto drawBoth = [&]
    {
        for (const cView& view : views)
        {
            renderer->setBackgroundColour(view.background.red, view.background.green,
                                          view.background.blue);
            cQuad quad(*renderer, view.quadLeft, -1, view.quadRight, 1, 0xFFFF0000);
            cRenderMaterial material;
            beginFrame(*renderer, view.target);
            renderer->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
            const std::vector<uint8_t> frame = readFrame(*renderer);
            EXPECT_EQ(renderer->present(), 0);
            const int quadX = view.quadLeft < 0 ? view.width / 4 : view.width * 3 / 4;
            const int clearX = view.width - quadX;
            EXPECT_EQ(frame.size(), std::size_t(view.width) * view.height * 4);
            EXPECT_PRED2(nearColour, pixelAt(frame, view.width * 4, quadX, view.height / 2), kRed);
            EXPECT_PRED2(nearColour, pixelAt(frame, view.width * 4, clearX, view.height / 2),
                         view.background);
        }
        for (const cView& view : views)
        {
            const int quadX = view.quadLeft < 0 ? view.width / 4 : view.width * 3 / 4;
            if (!near(shown(view.window, quadX, view.height / 2), kRed, 4) ||
                !near(shown(view.window, view.width - quadX, view.height / 2), view.background, 4))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(eventuallyTakingMessages(drawBoth)) << "each window shows its own picture";

    auto* vulkan = dynamic_cast<dx8::CD3DApplication*>(renderer);
    ASSERT_NE(vulkan, nullptr);
    vulkan->loseDeviceAtNextSubmit();
    renderer->setBackgroundColour(0, 0, 0);
    beginFrame(*renderer, first);
    EXPECT_EQ(renderer->present(), 0);
    EXPECT_TRUE(vulkan->deviceLost());
    EXPECT_TRUE(eventuallyTakingMessages(drawBoth)) << "the windows after the reset\n"
                                                    << callback_.text();
    EXPECT_NE(callback_.text().find("DX8: device reset\n"), std::string::npos);
    second = nullptr;
}

// The window grows under the swapchain: presentation finds it out of date or suboptimal, the
// swapchain is rebuilt, and the frames after show the same picture.
TEST_F(cDX8X11Test, AResizedWindowGetsItsSwapchainRebuilt)
{
    platform::WindowHandle view = window("qelt DX8 resized", 100, 80);
    cRendererParams params;
    params.window = view;
    params.right = 100;
    params.bottom = 80;
    cRendererTargetHandle* target = nullptr;
    ASSERT_TRUE(setRenderer("dx8", &params, &target, &callback_)) << callback_.text();
    cRenderer* renderer = currentRenderer();
    renderer->setBackgroundColour(0, 0, 200);
    drawFrame(*renderer, target);
    ASSERT_TRUE(eventuallyTakingMessages([&] { return near(shown(view, 70, 40), kBlue, 4); }));

    XResizeWindow(peer_.display(), platform::nativeWindow(view), 140, 100);
    XSync(peer_.display(), False);
    renderer->setBackgroundColour(0, 200, 0);
    // The window system learns the new size from an event the pump handles, so the frames go on
    // until the renderer has seen it; a loaded machine may see an in-between size first, and the
    // picture tells that the last rebuild fits.
    EXPECT_TRUE(eventuallyTakingMessages(
        [&]
        {
            drawFrame(*renderer, target);
            return callback_.text().find("DX8: swapchain rebuilt (") != std::string::npos &&
                   near(shown(view, 20, 40), kRed, 4) && near(shown(view, 70, 40), kGreen, 4);
        }))
        << "no rebuilt swapchain shows the frame after the resize\n"
        << callback_.text();
}

} // namespace
} // namespace qelt::testing
