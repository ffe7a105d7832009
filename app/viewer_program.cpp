// qelt_viewer's start-up: unpacking the library package, the "qelt Publisher" window, loading
// and binding the engine, handing over the scene, the message loop and the end.
#include "app/viewer_program.h"

#include "app/appended_scene.h"
#include "app/command_line.h"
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

#include <cstdint>
#include <cstdio>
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
    bool reported = false;
    int exitCode = kExitOk;
};
cLoadReport g_loadReport;

// Headless, nothing would ever end a view without a scene: the program says so and closes.
bool headless()
{
    return std::string_view(windowSystemName()) == "headless";
}

// The scene could not be opened or loaded: one message naming it, then the window closes the
// ordinary way (the engine ends its view first) and the program ends with code 10.
void reportLoadFailure(WindowHandle window)
{
    if (g_loadReport.reported)
        return;
    g_loadReport.reported = true;
    g_loadReport.exitCode = kExitFailed;
    messageBox("Error", "Cannot load the scene " + g_loadReport.sceneName);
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

WindowHandle createHostWindow()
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
    params.width = 800;
    params.height = 600;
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

// A model file given as the scene is built into a temporary archive, removed when it goes.
class cImportedScene
{
  public:
    ~cImportedScene()
    {
        std::error_code ignored;
        if (!archive_.empty())
            std::filesystem::remove(archive_, ignored);
    }
    // Builds the model; false (after a message naming it) when that fails.
    bool build(const std::string& programPath, const std::string& model, const std::string& shown)
    {
        archive_ = temporaryFolder() + "qelt_model_" + std::to_string(processId()) + ".arc";
        std::string why;
        if (buildSceneFromModel(findSceneBuilder(programPath), model, archive_, &why))
            return true;
        messageBox("Error", "Cannot import the model \"" + shown + "\": " + why);
        return false;
    }
    const std::string& archive() const { return archive_; }

  private:
    std::string archive_;
};

} // namespace

int runViewer(const std::vector<std::string>& args)
{
    cStartSettings settings = parseCommandLine(args);
    if (settings.help)
    {
        std::fputs(kViewerUsage, stdout);
        return kExitOk;
    }
    const std::string programPath = executablePath();
    if (settings.publishTarget)
        return publish(programPath, *settings.publishTarget, settings.scenePath);
    cImportedScene imported;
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
        if (isModelFile(*settings.scenePath))
        {
            if (!imported.build(programPath, *settings.scenePath, givenScene))
                return kExitFailed;
            settings.scenePath = imported.archive();
        }
    }

    // Mapped for the whole run: the scene resource is handed to the engine without a copy.
    std::string why;
    const std::unique_ptr<cResourceReader> resources = cResourceReader::open(programPath, &why);
    if (!resources)
        debugOutput(("Viewer: " + why + "\n").c_str());
    if (settings.usePackage)
        unpackLibraries(resources.get());

    WindowHandle window = createHostWindow();
    if (window == nullptr)
        return kExitFailed;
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
    engine.run(0, settings.driver.c_str(),
               settings.visibility ? settings.visibility->c_str() : nullptr);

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
    debugOutput("Viewer terminated\n");
    engine.close();
    library.close();
    return g_loadReport.exitCode;
}

} // namespace qelt
