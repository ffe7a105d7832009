// qelt_viewer's start-up: unpacking the library package, the "qelt Publisher" window, loading
// and binding the engine, handing over the scene, the message loop and the end.
#include "app/viewer_program.h"

#include "app/appended_scene.h"
#include "app/close_timer.h"
#include "app/command_line.h"
#include "app/dropped_files.h"
#include "app/engine_binding.h"
#include "app/model_scene.h"
#include "app/package.h"
#include "app/publish.h"
#include "core/file_memory.h"
#include "platform/close_signals.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/shared_library.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "shell/command_console.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace qelt
{

namespace
{

using namespace platform;

const char* const kResourceType = "BINARY";
const char* const kPackageName = "DLLS";
const char* const kSceneName = "SCENE";
const char* const kUnpackFolder = "_qelt_viewer_000";
const char* const kWindowClass = "qelt Publisher";
const char* const kTitle = "qelt Viewer";
const char* const kEngineCaption = "VaziZozova";
// Overlapped window, clip-children, clip-siblings and visible.
constexpr uint32_t kWindowStyle = 0x16CF0000;
static_assert(kWindowStyle ==
              (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE));

// ---------------------------------------------------------------------------------------------
// The host window
// ---------------------------------------------------------------------------------------------

// What a failed load reports and the code the program then ends with (host thread only).
struct cLoadReport
{
    std::string sceneName; // as the user named it, or what the program carries
    std::string driver;    // the renderer driver handed to the engine
    std::string path;      // the scene file opened, when it is a local file
    bool reported = false;
    int exitCode = kExitOk;
    // The scene loading is one the user dropped on the window: its failure is told, and the
    // scene shown stays.
    bool dropped = false;

    // ": no such file" when the local scene file is missing; else nothing (the engine has said
    // what it found wrong in the debug output).
    std::string reason() const
    {
        std::error_code ec;
        return !path.empty() && !std::filesystem::exists(path, ec) ? ": no such file" : "";
    }
};
cLoadReport g_loadReport;

// What the program does once the scene's first frame is drawn: the ends the command line asked
// for (host thread only).
struct cSceneShownPlan
{
    engine::ExecFunction exec = nullptr;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::string screenshot; // absolute; empty for none
    int width = 0, height = 0; // of the window, as the command line asked for it
    bool keepSize = false;     // the command line gave the size: the scene's own gives way
    bool started = false;
};
cSceneShownPlan g_plan;

cCloseTimer g_closeTimer;

// Tells the host window that a dropped model is built.
constexpr uint32_t kDroppedModelBuilt = WM_USER + 16;
engine::LoadSceneFromFileFunction g_loadSceneFromFile = nullptr;
std::unique_ptr<cDroppedFiles> g_droppedFiles;

// Commands go to the view in order: a picture is saved before the end that follows it.
void startSceneShownPlan(WindowHandle window)
{
    if (g_plan.started || g_plan.exec == nullptr)
        return;
    g_plan.started = true;
    // The scene's mode sized the window as it loaded; the size asked for comes back.
    if (g_plan.keepSize)
        moveWindow(window, 0, 0, g_plan.width, g_plan.height, true);
    if (!g_plan.screenshot.empty())
    {
        const std::string command = "captureImage \"" + g_plan.screenshot + "\", " +
                                    std::to_string(g_plan.width) + ", " +
                                    std::to_string(g_plan.height);
        g_plan.exec(command.c_str());
        g_plan.exec("Exit");
        return;
    }
    if (g_plan.frames)
        g_plan.exec(("exitAfterFrames " + std::to_string(*g_plan.frames)).c_str());
    if (g_plan.seconds)
        g_closeTimer.start(window, std::chrono::milliseconds(
                                       static_cast<long long>(*g_plan.seconds * 1000 + 0.5)));
}

// Headless, nothing would ever end a view without a scene: the program says so and closes.
bool headless()
{
    return std::string_view(windowSystemName()) == "headless";
}

// The scene could not be opened or loaded: one message naming it, then the window closes the
// ordinary way (the engine ends its view first) and the program ends with code 10.
void reportLoadFailure(WindowHandle window)
{
    if (g_loadReport.dropped)
    {
        g_loadReport.dropped = false;
        messageBox("Error", "Cannot load the scene " + g_loadReport.sceneName + g_loadReport.reason());
        return;
    }
    if (g_loadReport.reported)
        return;
    g_loadReport.reported = true;
    g_loadReport.exitCode = kExitFailed;
    messageBox("Error", "Cannot load the scene " + g_loadReport.sceneName + g_loadReport.reason());
    postMessage(window, WM_CLOSE, 0, 0);
}

// The view could not start. With a display the engine has said so in a message box and a
// renderer switch may still start a view; without one nothing can, so the program reports it on
// one line and ends the way a failed load ends, with code 10.
void reportViewFailure(WindowHandle window)
{
    if (!headless() || g_loadReport.reported)
        return;
    g_loadReport.reported = true;
    g_loadReport.exitCode = kExitFailed;
    messageBox("Error", "Cannot start the renderer \"" + g_loadReport.driver + "\"");
    postMessage(window, WM_CLOSE, 0, 0);
}

// A dropped scene (or the archive built from a dropped model) replaces the scene shown.
void loadDroppedScene(WindowHandle window, const std::string& path, const std::string& name)
{
    if (g_loadSceneFromFile == nullptr)
        return;
    g_loadReport.sceneName = "\"" + name + "\"";
    g_loadReport.path = path;
    g_loadReport.dropped = true;
    if (g_loadSceneFromFile(path.c_str()) == nullptr)
        reportLoadFailure(window);
}

intptr_t hostProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case engine::kSceneLoadFailed:
        reportLoadFailure(window);
        return 0;
    case engine::kViewFailed:
        reportViewFailure(window);
        return 0;
    case engine::kSceneShown:
        g_loadReport.dropped = false;
        startSceneShownPlan(window);
        return 0;
    case WM_DROPFILES:
        if (g_droppedFiles)
            g_droppedFiles->drop(wParam);
        else
            finishDrop(wParam);
        return 0;
    case kDroppedModelBuilt:
        if (g_droppedFiles)
            g_droppedFiles->built();
        return 0;
    case WM_KEYDOWN:
        // The view takes the keys while it runs; without one (its renderer could not start)
        // Esc still ends the program.
        if (wParam == VK_ESCAPE)
            postMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        debugOutput("Viewer window closing\n");
        destroyWindow(window);
        debugOutput("     destroyed\n");
        return 0;
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        setCursor(loadCursor(IDC_ARROW));
        return 1;
    case WM_SIZE:
        return 0;
    default:
        return defaultWindowProcedure(window, message, wParam, lParam);
    }
}

WindowHandle createHostWindow(const cStartSettings& settings)
{
    cWindowClass windowClass;
    windowClass.name = kWindowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    windowClass.procedure = hostProcedure;
    windowClass.background = 1;
    registerWindowClass(windowClass);

    cCreateWindow params;
    params.className = kWindowClass;
    params.title = kTitle;
    params.style = kWindowStyle;
    // Scenes and models dropped on the view open in it.
    params.exStyle = WS_EX_ACCEPTFILES;
    params.width = settings.size ? settings.size->width : 800;
    params.height = settings.size ? settings.size->height : 600;
    if (settings.fullscreen)
    {
        // A popup as large as the screen, without a frame.
        const cPoint screen = screenSize();
        params.style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        if (screen.x > 0 && screen.y > 0)
        {
            params.width = screen.x;
            params.height = screen.y;
        }
    }
    return createWindow(params);
}

// ---------------------------------------------------------------------------------------------
// Start-up steps
// ---------------------------------------------------------------------------------------------

// Unpacks the "DLLS" resource into the fixed folder under the temporary folder and makes that
// folder current, whether or not there was a package to unpack. Libraries an earlier start
// unpacked from the same bytes, and still intact, are kept as they are, but only in a folder
// no one else can write into: a stamp proves nothing where another user could have put both the
// library and its stamp. A failed unpacking is silent: the folder may still hold the libraries
// of an earlier start.
void unpackLibraries(const cResourceReader* resources)
{
    const std::string folder = temporaryFolder() + kUnpackFolder;
    createFolder(folder);
    const cResourceEntry* package =
        resources != nullptr ? resources->find(kResourceType, kPackageName) : nullptr;
    if (package != nullptr)
    {
        cFileMemory file(resources->bytes(*package), static_cast<std::size_t>(package->size));
        std::string error;
        const ExistingFiles existing =
            isPrivateFolder(folder) ? ExistingFiles::KeepUnchanged : ExistingFiles::Replace;
        if (!extractPackage(folder, file, {}, &error, existing))
            debugOutput(("Viewer: " + error + "\n").c_str());
    }
    std::error_code ignored;
    std::filesystem::current_path(folder, ignored);
}

// The scene resource, when the program carries one small enough to hand over.
const cResourceEntry* sceneResource(const cResourceReader* resources)
{
    const cResourceEntry* scene =
        resources != nullptr ? resources->find(kResourceType, kSceneName) : nullptr;
    return scene != nullptr && scene->size <= UINT32_MAX ? scene : nullptr;
}

// The message loop: get, translate, dispatch until WM_QUIT (or a broken queue).
// The engine library to load. The carried copy is unpacked into the current folder; without it
// (-nodlls) an installed engine, in lib/qelt beside the program's folder, comes before the
// system's folders.
std::string engineLibrary(bool usePackage, const std::string& programPath)
{
    if (!usePackage)
    {
        const std::filesystem::path installed =
            std::filesystem::path(programPath).parent_path().parent_path() / "lib" / "qelt" /
            platform::sharedLibraryFileName(engine::kLibraryName);
        std::error_code ignored;
        if (std::filesystem::exists(installed, ignored))
            return installed.string();
    }
    return engine::kLibraryName;
}

void runMessageLoop()
{
    cMessage message;
    while (getMessage(&message, nullptr, 0, 0) > 0)
    {
        translateMessage(message);
        dispatchMessage(message);
    }
}

// Says why the command line cannot be followed, or nothing when it can.
std::string commandLineProblem(const cStartSettings& settings)
{
    if (!settings.error.empty())
        return settings.error;
    for (const std::string& argument : settings.dashed)
        if (looksLikeUnknownOption(argument))
            return "unknown option \"" + argument + "\"";
    if (settings.screenshot && settings.screenshot->find('"') != std::string::npos)
        return "--screenshot cannot take a file name with a double quote";
    return {};
}

} // namespace

int runViewer(const std::vector<std::string>& args)
{
    cStartSettings settings = parseCommandLine(args);
    if (settings.help)
    {
        std::fputs(viewerUsage().c_str(), stdout);
        return kExitOk;
    }
    if (const std::string problem = commandLineProblem(settings); !problem.empty())
    {
        std::fprintf(stderr, "qelt_viewer: %s (see --help)\n", problem.c_str());
        return kExitFailed;
    }
    // A close request that comes while a model is built ends the program once the builder is
    // done, with nothing left behind.
    platform::watchCloseSignals();
    const std::string programPath = executablePath();
    if (settings.publishTarget)
        return publish(programPath, *settings.publishTarget, settings.scenePath);
    cTemporaryModelArchive imported;
    const std::string givenScene = settings.scenePath.value_or("");
    if (settings.scenePath)
        g_loadReport.sceneName = "\"" + givenScene + "\"";
    // Unpacking makes the unpack folder the current directory (the engine finds its plug-ins
    // there), so a scene named relative to where the user started the program is fixed first.
    if (settings.scenePath)
    {
        std::error_code ignored;
        settings.scenePath =
            sceneStartPath(*settings.scenePath, std::filesystem::current_path(ignored).string());
        if (settings.scenePath->compare(0, 5, "http:") != 0)
            g_loadReport.path = *settings.scenePath;
        if (isModelFile(*settings.scenePath))
        {
            if (!std::filesystem::exists(*settings.scenePath, ignored))
            {
                messageBox("Error", "Cannot load the scene " + g_loadReport.sceneName +
                                        g_loadReport.reason());
                return kExitFailed;
            }
            std::string why;
            if (!imported.build(programPath, *settings.scenePath, &why,
                                buildProgressOnTerminal("qelt_viewer", givenScene)))
            {
                if (platform::closeSignalArrived())
                    return kExitOk;
                messageBox("Error", "Cannot import the model \"" + givenScene + "\": " + why);
                return kExitFailed;
            }
            if (platform::closeSignalArrived())
                return kExitOk;
            settings.scenePath = imported.archive();
        }
    }
    if (settings.screenshot)
    {
        std::error_code ignored;
        g_plan.screenshot =
            sceneStartPath(*settings.screenshot, std::filesystem::current_path(ignored).string());
    }

    // Mapped for the whole run: the scene resource is handed to the engine without a copy.
    std::string why;
    const std::unique_ptr<cResourceReader> resources = cResourceReader::open(programPath, &why);
    if (!resources)
        debugOutput(("Viewer: " + why + "\n").c_str());
    if (settings.usePackage)
        unpackLibraries(resources.get());

    WindowHandle window = createHostWindow(settings);
    if (window == nullptr)
        return kExitFailed;
    cRect client;
    if (getClientRect(window, &client))
    {
        g_plan.width = client.width();
        g_plan.height = client.height();
        g_plan.keepSize = settings.size || settings.fullscreen;
    }
    showWindow(window, SW_SHOWDEFAULT);
    updateWindow(window);
    setFocus(window);
    platform::closeWindowOnSignals(window);

    cSharedLibrary library;
    if (!library.open(engineLibrary(settings.usePackage, programPath)))
    {
        debugOutput(("Viewer: " + library.error() + "\n").c_str());
        messageBox(kEngineCaption, "Could not load library");
        return kExitOk;
    }
    cEngineBinding engine;
    std::string missing;
    if (!bindEngine(library, &engine, &missing))
    {
        messageBox(kEngineCaption, "Could not find procedure " + missing + "\n");
        return kExitFailed;
    }

    engine.setRenderWindow(window);
    // The engine makes its console on the terminal when it starts.
    if (settings.console)
        setEnvironment(kTerminalConsoleVariable, std::string(kTerminalConsoleValue));
    g_loadReport.driver = settings.driver;
    g_plan.exec = engine.exec;
    g_loadSceneFromFile = engine.loadSceneFromFile;
    g_droppedFiles = std::make_unique<cDroppedFiles>(
        programPath, window, kDroppedModelBuilt,
        [window](const std::string& path, const std::string& name)
        { loadDroppedScene(window, path, name); });
    g_plan.frames = settings.frames;
    g_plan.seconds = settings.seconds;
    engine.run(0, settings.driver.c_str(),
               settings.visibility ? settings.visibility->c_str() : nullptr);
    const bool endsByItself = settings.frames || settings.seconds || settings.screenshot;
    if (headless() && !endsByItself && (settings.scenePath || sceneResource(resources.get())))
        std::fputs("qelt_viewer: running headless (no display); end it with Ctrl+C, SIGTERM or "
                   "the console's Exit, or start it with --frames N or --seconds S\n",
                   stderr);

    // Lives until the end: the engine reads the scene from it while it runs.
    std::vector<uint8_t> appended;
    if (settings.scenePath)
    {
        if (engine.loadSceneFromFile(settings.scenePath->c_str()) == nullptr)
            reportLoadFailure(window);
    }
    else if (const cResourceEntry* scene = sceneResource(resources.get()))
    {
        g_loadReport.sceneName = "carried by the program";
        debugOutput("Viewer: loading scene using resource\n");
        engine.loadSceneFromMemory(resources->bytes(*scene), static_cast<uint32_t>(scene->size));
    }
    else
    {
        switch (readAppendedScene(programPath, &appended))
        {
        case AppendedScene::None:
            if (headless())
            {
                std::fputs("qelt_viewer: no scene to show; give a scene archive or a model file "
                           "(see --help)\n",
                           stderr);
                postMessage(window, WM_CLOSE, 0, 0);
            }
            break;
        case AppendedScene::Read:
            g_loadReport.sceneName = "appended to the program";
            debugOutput("Viewer: loading scene using stdio\n");
            engine.loadSceneFromMemory(appended.data(), static_cast<uint32_t>(appended.size()));
            break;
        case AppendedScene::Unreadable:
            messageBox("Error", "Cannot read the scene appended to the viewer.");
            return kExitFailed;
        }
    }

    runMessageLoop();
    g_closeTimer.cancel();
    g_droppedFiles.reset();
    debugOutput("Viewer terminated\n");
    engine.close();
    library.close();
    std::error_code ec;
    if (g_loadReport.exitCode == kExitOk && !g_plan.screenshot.empty() &&
        !std::filesystem::exists(g_plan.screenshot, ec))
    {
        messageBox("Error", "Cannot save the picture \"" + *settings.screenshot + "\"");
        return kExitFailed;
    }
    return g_loadReport.exitCode;
}

} // namespace qelt
