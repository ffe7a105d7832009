// qelt_tour: binds the engine as qelt_viewer does, plays a scene with a renderer (headless when
// there is no display), walks a short scripted tour through it and saves a PNG picture per step.
//
// The tour talks to the engine as a user and a host would: navigation keys posted to the view
// window, and command texts handed to _Exec@4 (the styles of the menu, and "renderer.screenshot",
// whose BMP is turned into a PNG here). Everything runs on this one host thread, which pumps the
// host window's messages between the steps; the engine's view and loader threads do the rest.
#include "app/command_line.h"
#include "app/engine_binding.h"
#include "app/model_scene.h"
#include "platform/close_signals.h"
#include "platform/shared_library.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "render/image_writer.h"
#include "render/load_image.h"
#include "viewer/view_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace qelt;
using namespace qelt::platform;

namespace
{

const char* const kUsage =
    "usage: qelt_tour [--engine LIBRARY] [--driver NAME] [--steps N] [--styles] [--capture]\n"
    "                 [--size WxH] SCENE OUT_FOLDER\n"
    "\n"
    "Plays SCENE (a scene archive, the demo room when it is the one the build made, or a model\n"
    "file that qelt_build first builds into a temporary archive, as qelt_viewer does) with the\n"
    "engine library (default: qeltview.so beside this program, in its parent folder, or in\n"
    "../lib/qelt when installed) and the renderer NAME (default gl), walks a short tour through\n"
    "it and writes one PNG picture per step into OUT_FOLDER (only the first N steps with\n"
    "--steps), printing each path; on stderr\n"
    "it tells the time from its start until the scene's frames run. With --styles it does not\n"
    "walk: it stops and rewinds the scene's timelines and pictures the view from where the\n"
    "visitor starts in every style of the context menu, each chosen as the menu chooses it.\n"
    "With --capture the engine records the tour from its first step (captureVideoStart) and\n"
    "writes it as a 30 frames a second video with the sound of the walk when the view has\n"
    "sound, capture.avi (captureVideoStop), then a large\n"
    "picture of the last view, ten times the view's size, capture.png (captureImage); the\n"
    "frame shown once the video is written is kept as capture_end.png. --size gives the view's\n"
    "size (default 800x600).\n"
    "Ends by itself; exit code 0 when every picture was written, 10 when the scene could not be\n"
    "loaded, 2 on bad arguments, 1 otherwise.\n";

constexpr int kExitLoadFailed = 10;
// Generous: a debug build under the address checker on a busy machine loads slowly.
constexpr auto kSceneTimeout = std::chrono::seconds(180);
constexpr auto kPictureTimeout = std::chrono::seconds(20);
// A large picture draws a hundred frames' worth of pixels and compresses them.
constexpr auto kCaptureTimeout = std::chrono::seconds(600);
// Time for posted commands to run and the next frames to show their effect.
constexpr auto kSettle = std::chrono::milliseconds(600);

struct cTourStep
{
    std::string name; // the picture's file name without ".png"
    uint32_t key = 0; // a navigation key held before the picture; 0 for none
    std::chrono::milliseconds hold{0};
    std::string command; // run before the picture; empty for none
    // Menu choices sent to the view window before the picture, in order, as the context menu
    // sends them.
    std::vector<int> menu;
};

// The walk: real key input to the view window (the arrows walk and turn the navigation
// controller), and on every step one of the menu's styles, so each picture shows the room
// another way even where the scene gives the visitor no body to walk with.
std::vector<cTourStep> demoTour()
{
    using std::chrono::milliseconds;
    return {
        {"01_textured", 0, milliseconds(0), "", {}},
        {"02_forward_shaded", VK_UP, milliseconds(1200), "scene.material \"shaded\"", {}},
        {"03_left_cartoon", VK_LEFT, milliseconds(500), "scene.material \"cartoon\"", {}},
        {"04_forward_pencil", VK_UP, milliseconds(1000), "scene.material \"pencil\"", {}},
        {"05_right_textured", VK_RIGHT, milliseconds(900), "scene.material \"default\"", {}},
        {"06_transparent", 0, milliseconds(0), "scene.material \"transparent\"", {}},
    };
}

// The still pictures: the view from where the visitor starts, the timelines stopped and put back
// to their start (the turning ornament and the video stand still), then every fill style of the
// context menu and every edge style over the textured view, each edge style switched off again
// after its picture.
std::vector<cTourStep> styleTour()
{
    using std::chrono::milliseconds;
    const milliseconds none(0);
    return {
        {"textured", 0, none, "", {eCommandStop, eCommandRewind}},
        {"transparent", 0, none, "", {eCommandTransparent}},
        {"shaded", 0, none, "", {eCommandShaded}},
        {"cartoon", 0, none, "", {eCommandCartoon}},
        {"pencil", 0, none, "", {eCommandPencil}},
        {"background", 0, none, "", {eCommandBackground}},
        {"none", 0, none, "", {eCommandFillNone}},
        {"silhouette", 0, none, "", {eCommandTextured, eCommandSilhouette}},
        {"wireframe", 0, none, "", {eCommandSilhouette, eCommandWireframe}},
        {"sketch", 0, none, "", {eCommandWireframe, eCommandSketch}},
    };
}

// ---------------------------------------------------------------------------------------------
// The host side
// ---------------------------------------------------------------------------------------------

bool g_loadFailed = false; // host thread only
bool g_sceneShown = false; // the first frame of the handed-over scene is drawn; host thread only
bool g_quit = false;       // the host window is gone (a signal closed it); host thread only

intptr_t hostProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case engine::kSceneLoadFailed:
        g_loadFailed = true;
        return 0;
    case engine::kSceneShown:
        g_sceneShown = true;
        return 0;
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    default:
        return defaultWindowProcedure(window, message, wParam, lParam);
    }
}

// Runs the host window's messages for a while; false once the quit message came.
bool pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    do
    {
        cMessage message;
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT)
            {
                g_quit = true;
                return false;
            }
            translateMessage(message);
            dispatchMessage(message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

// The whole file, or nothing.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The screenshot BMP as a PNG without alpha (the frame's alpha says nothing). False while the
// BMP is missing or not yet complete.
bool convertScreenshot(const std::string& bmp, const std::string& png)
{
    const std::vector<uint8_t> bytes = readBytes(bmp);
    LoadBMP picture;
    if (bytes.empty() || !picture.load(bytes.data(), bytes.size()) ||
        picture.getPixels() == nullptr)
        return false;
    const int width = picture.width(), height = picture.height();
    const int inStride = static_cast<int>(picture.stride());
    const int outStride = static_cast<int>(imageRowStride(width, false));
    const int inPixel = picture.hasAlpha() ? 4 : 3;
    std::vector<uint8_t> row(static_cast<std::size_t>(outStride));
    cPngWriter writer;
    if (!writer.open(png.c_str(), width, height, false, true))
        return false;
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* in = picture.getPixels() + std::size_t(y) * std::size_t(inStride);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] = in[std::size_t(x) * inPixel + c];
        writer.writeRows(row.data(), 1);
    }
    return writer.close();
}

// Asks for a screenshot until the engine has written it (a request posted in the same frame as
// another command is dropped, and no frame runs before the scene is there), then converts it.
// Pumps until the loaded scene is drawn; false when its load failed, the time ran out or the
// window went.
bool waitForScene(std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!g_sceneShown && !g_loadFailed && std::chrono::steady_clock::now() < end)
    {
        if (!pumpFor(std::chrono::milliseconds(10)))
            return false;
    }
    return g_sceneShown && !g_loadFailed;
}

bool takePicture(const cEngineBinding& engine, const std::string& bmp, const std::string& png,
                 std::chrono::seconds timeout)
{
    std::error_code ignored;
    std::filesystem::remove(bmp, ignored);
    const std::string command = "renderer.screenshot \"" + bmp + "\"";
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && !g_loadFailed)
    {
        engine.exec(command.c_str());
        for (int i = 0; i < 100 && !g_loadFailed; ++i)
        {
            if (!pumpFor(std::chrono::milliseconds(10)))
                return false;
            if (std::filesystem::exists(bmp) && convertScreenshot(bmp, png))
            {
                std::filesystem::remove(bmp, ignored);
                return true;
            }
        }
    }
    return false;
}

// A picture that shows everything sent before it. A screenshot copies the frame drawn last, and
// on a slow machine the one drawn when the request arrives may still be from before the last
// key or menu choice; the frame drawn when a second request arrives comes after the first one.
// For a still scene the pictures are taken until two in a row are the same.
bool takeCurrentPicture(const cEngineBinding& engine, const std::string& bmp,
                        const std::string& png, bool still, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (!takePicture(engine, bmp, png, timeout))
        return false;
    std::vector<uint8_t> last = readBytes(png);
    while (std::chrono::steady_clock::now() < end)
    {
        if (!takePicture(engine, bmp, png, timeout))
            return false;
        std::vector<uint8_t> picture = readBytes(png);
        if (!still || picture == last)
            return true;
        last = std::move(picture);
    }
    return false;
}

std::string defaultEngine()
{
    const std::filesystem::path folder = std::filesystem::path(executablePath()).parent_path();
    for (const std::filesystem::path& candidate :
         {folder / "qeltview.so", folder.parent_path() / "qeltview.so",
          folder.parent_path() / "lib" / "qelt" / "qeltview.so"})
        if (std::filesystem::exists(candidate))
            return candidate.string();
    return (folder / "qeltview.so").string();
}

// Runs a capture command and waits for its file, which appears under its name only once
// complete. A screenshot asked after it comes once the capture has ended (the view thread runs
// posted commands in order), so a failed capture is not waited for long; the screenshot shows the
// view as the capture left it and is kept as a PNG when endPicture is given.
bool runCapture(const cEngineBinding& engine, const std::string& command, const std::string& file,
                const std::string& bmp, const std::string& endPicture = {})
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(bmp, ignored);
    engine.exec(command.c_str());
    engine.exec(("renderer.screenshot \"" + bmp + "\"").c_str());
    auto end = std::chrono::steady_clock::now() + kCaptureTimeout;
    bool saved = false;
    while (std::chrono::steady_clock::now() < end && !g_loadFailed &&
           !std::filesystem::exists(bmp))
    {
        if (!pumpFor(std::chrono::milliseconds(100)))
            return false;
        // Saved: the screenshot comes in a moment, or was lost with another command.
        if (!saved && std::filesystem::exists(file))
        {
            saved = true;
            end = std::chrono::steady_clock::now() + kPictureTimeout;
        }
    }
    pumpFor(std::chrono::milliseconds(100)); // the screenshot's file is closed
    if (!endPicture.empty())
        convertScreenshot(bmp, endPicture);
    std::filesystem::remove(bmp, ignored);
    return std::filesystem::exists(file);
}

} // namespace

int main(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    std::string enginePath, driver = "gl";
    std::size_t stepLimit = SIZE_MAX;
    bool styles = false;
    bool capture = false;
    cViewSize size{800, 600};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((arg == "--engine" || arg == "--driver") && i + 1 < argc)
            (arg == "--engine" ? enginePath : driver) = argv[++i];
        else if (arg == "--styles")
            styles = true;
        else if (arg == "--capture")
            capture = true;
        else if (arg == "--size" && i + 1 < argc && parseViewSize(argv[i + 1]))
            size = *parseViewSize(argv[++i]);
        else if (arg == "--steps" && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            stepLimit = static_cast<std::size_t>(std::atoi(argv[++i]));
        else if (!arg.empty() && arg[0] == '-')
        {
            std::fprintf(stderr, "qelt_tour: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (enginePath.empty())
        enginePath = defaultEngine();
    std::error_code ec;
    std::filesystem::path scene = std::filesystem::absolute(positional[0], ec);
    if (!std::filesystem::exists(scene, ec))
    {
        std::fprintf(stderr, "qelt_tour: cannot open the scene %s: no such file\n", scene.c_str());
        return kExitLoadFailed;
    }
    // A model file is built as qelt_viewer builds it; the archive goes when the tour ends.
    platform::watchCloseSignals();
    cTemporaryModelArchive model;
    if (isModelFile(scene.string()))
    {
        std::string why;
        if (!model.build(executablePath(), scene.string(), &why,
                         buildProgressOnTerminal("qelt_tour", scene.string())))
        {
            std::fprintf(stderr, "qelt_tour: cannot import the model %s: %s\n", scene.c_str(),
                         why.c_str());
            return kExitLoadFailed;
        }
        if (platform::closeSignalArrived())
            return 1;
        scene = model.archive();
    }
    const std::filesystem::path out = std::filesystem::absolute(positional[1], ec);
    std::filesystem::create_directories(out, ec);
    if (ec)
    {
        std::fprintf(stderr, "qelt_tour: cannot make the folder %s: %s\n", out.c_str(),
                     ec.message().c_str());
        return 1;
    }

    cWindowClass windowClass;
    windowClass.name = "qelt Tour";
    windowClass.procedure = hostProcedure;
    registerWindowClass(windowClass);
    cCreateWindow params;
    params.className = "qelt Tour";
    params.title = "qelt Tour";
    params.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    params.width = size.width;
    params.height = size.height;
    const WindowHandle window = createWindow(params);
    if (window == nullptr)
    {
        std::fputs("qelt_tour: cannot make the host window\n", stderr);
        return 1;
    }
    // Ctrl+C or SIGTERM closes the window: the tour stops and ends the ordinary way.
    platform::closeWindowOnSignals(window);

    cSharedLibrary library;
    if (!library.open(enginePath))
    {
        std::fprintf(stderr, "qelt_tour: cannot load the engine %s: %s\n", enginePath.c_str(),
                     library.error().c_str());
        return 1;
    }
    cEngineBinding engine;
    std::string missing;
    if (!bindEngine(library, &engine, &missing))
    {
        std::fprintf(stderr, "qelt_tour: the engine has no %s\n", missing.c_str());
        return 1;
    }
    engine.setRenderWindow(window);
    engine.run(0, driver.c_str(), nullptr);

    int exitCode = 0;
    if (engine.loadSceneFromFile(scene.c_str()) == nullptr)
    {
        std::fprintf(stderr, "qelt_tour: cannot open the scene %s\n", scene.c_str());
        exitCode = kExitLoadFailed;
    }
    // The loading screen draws while the scene loads, so the scene counts as shown only once the
    // engine says its first frame is drawn. One picture is taken and dropped then, so the tour
    // starts on a settled view.
    if (exitCode == 0)
    {
        const std::string png = (out / "loading.png").string();
        if (waitForScene(kSceneTimeout) &&
            takePicture(engine, (out / "loading.bmp").string(), png, kSceneTimeout))
        {
            std::fprintf(
                stderr, "qelt_tour: scene shown after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
            std::filesystem::remove(png, ec);
            // The scene's mode sized the window as it loaded; the size asked for comes back.
            moveWindow(window, 0, 0, size.width, size.height, true);
            pumpFor(kSettle);
        }
        else
        {
            std::fprintf(stderr, "qelt_tour: cannot %s the scene %s\n",
                         g_loadFailed ? "load" : "show", scene.c_str());
            exitCode = g_loadFailed ? kExitLoadFailed : 1;
        }
    }
    std::vector<cTourStep> steps = styles ? styleTour() : demoTour();
    if (steps.size() > stepLimit)
        steps.resize(stepLimit);
    // The video records from the settled first view on.
    if (exitCode == 0 && capture)
        engine.exec("captureVideoStart");
    for (const cTourStep& step : steps)
    {
        if (exitCode != 0)
            break;
        // The view window is the engine's child of the host window.
        const std::vector<WindowHandle> views = getChildren(window);
        if (step.key != 0 && !views.empty())
        {
            postMessage(views.front(), WM_KEYDOWN, step.key, 1);
            pumpFor(step.hold);
            postMessage(views.front(), WM_KEYUP, step.key, 1);
        }
        if (!step.command.empty())
            engine.exec(step.command.c_str());
        for (const int choice : step.menu)
            if (!views.empty())
                postMessage(views.front(), WM_COMMAND, static_cast<uintptr_t>(choice), 0);
        if (step.key != 0 || !step.command.empty() || !step.menu.empty())
            pumpFor(kSettle);
        const std::string png = (out / (step.name + ".png")).string();
        const std::string bmp = (out / (step.name + ".bmp")).string();
        if (takeCurrentPicture(engine, bmp, png, styles, kPictureTimeout))
        {
            std::printf("%s\n", png.c_str());
            std::fflush(stdout);
        }
        else if (g_loadFailed)
        {
            std::fprintf(stderr, "qelt_tour: cannot load the scene %s\n", scene.c_str());
            exitCode = kExitLoadFailed;
        }
        else
        {
            std::fprintf(stderr, "qelt_tour: no picture for the step %s\n", step.name.c_str());
            exitCode = 1;
        }
    }

    if (exitCode == 0 && capture)
    {
        const std::string avi = (out / "capture.avi").string();
        const std::string png = (out / "capture.png").string();
        const std::string bmp = (out / "capture.bmp").string();
        if (!runCapture(engine, "captureVideoStop \"" + avi + "\"", avi, bmp,
                        (out / "capture_end.png").string()))
        {
            std::fprintf(stderr, "qelt_tour: no video\n");
            exitCode = 1;
        }
        else if (!runCapture(engine, "captureImage \"" + png + "\"", png, bmp))
        {
            std::fprintf(stderr, "qelt_tour: no large picture\n");
            exitCode = 1;
        }
        else
        {
            std::printf("%s\n%s\n", avi.c_str(), png.c_str());
            std::fflush(stdout);
        }
    }

    // A tour that failed with its video recording ends the recording first: the view refuses to
    // close while one runs.
    if (exitCode != 0 && capture && !g_loadFailed)
    {
        const std::string avi = (out / "unfinished.avi").string();
        runCapture(engine, "captureVideoStop \"" + avi + "\"", avi, (out / "unfinished.bmp").string());
        std::filesystem::remove(avi, ec);
    }

    // The ordinary end: the engine's hook ends the view, then the window goes.
    if (!g_quit)
        postMessage(window, WM_CLOSE, 0, 0);
    while (!g_quit && pumpFor(std::chrono::milliseconds(100)))
    {
    }
    engine.close();
    library.close();
    return exitCode;
}
