// The "renderer" shell group and "ver": the current renderer's driver, texture settings, target
// mode and screenshot, and the versions of the engine and the renderer module.
#include "render/renderer_commands.h"

#include "platform/shared_library.h"
#include "platform/system.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "shell/shell_entries.h"

#include <memory>
#include <vector>

namespace qelt
{

namespace
{

// Empty until setForegroundHandler installs one.
std::function<bool(void*)>& foregroundHandler()
{
    static std::function<bool(void*)> handler;
    return handler;
}

// ---- variables ----------------------------------------------------------------------------------
// Shell variables computed from the current renderer: each reads it and writes through it; with
// none they read as empty, false and 0, and writes of the texture settings do nothing. They are
// stored in streams and found again under the general variable types of their values.

class cVariableRendererDriver final : public cShellVariableGeneral<std::string>
{
  public:
    explicit cVariableRendererDriver(cShell* shell)
        : cShellVariableGeneral("renderer", "driver", "Current rendering driver", shell)
    {
    }

  protected:
    // Always reports success; with no renderer the driver reads as an empty name.
    bool read(std::string& out) const override
    {
        const cRenderer* renderer = currentRenderer();
        out = renderer ? renderer->driverName() : std::string();
        return true;
    }
    bool write(const std::string& value) override
    {
        // Reports success whatever setRenderer does; reading the variable back shows the driver
        // actually in use.
        setRenderer(value);
        return true;
    }
};

class cVariableRendererCompression final : public cShellVariableGeneral<bool>
{
  public:
    explicit cVariableRendererCompression(cShell* shell)
        : cShellVariableGeneral("renderer", "compression", "Texture compression", shell)
    {
    }

  protected:
    bool read(bool& out) const override
    {
        cRenderer* renderer = currentRenderer();
        // With no renderer this reads false.
        out = renderer && renderer->textureCompression();
        return true;
    }
    bool write(const bool& value) override
    {
        // With no renderer the write is dropped, yet still reports success.
        if (cRenderer* renderer = currentRenderer())
            renderer->setTextureCompression(value);
        return true;
    }
};

class cVariableRendererReduction final : public cShellVariableGeneral<int32_t>
{
  public:
    explicit cVariableRendererReduction(cShell* shell)
        : cShellVariableGeneral("renderer", "reduction", "Texture reduction", shell)
    {
    }

  protected:
    bool read(int32_t& out) const override
    {
        cRenderer* renderer = currentRenderer();
        // With no renderer this reads 0.
        out = renderer ? renderer->textureReduction() : 0;
        return true;
    }
    bool write(const int32_t& value) override
    {
        if (cRenderer* renderer = currentRenderer())
            renderer->setTextureReduction(value);
        return true;
    }
};

// ---- commands -----------------------------------------------------------------------------------

// The first target of the current renderer, or null after reporting "No renderer targets".
cRendererTargetHandle* firstTarget(cShellCall& call)
{
    cRenderer* renderer = currentRenderer();
    // Both a zero count and a null first slot report the same message.
    if (!renderer || renderer->targetCount() == 0 || !renderer->target(0))
    {
        call.reportf("No renderer targets");
        return nullptr;
    }
    return renderer->target(0);
}

// The integer arguments, or false when one is not a number.
bool integerArguments(cShellCall& call, std::vector<int32_t>& out)
{
    // Stops at the first argument that is not an integer. out may then hold the earlier numbers,
    // so callers check the result before using it.
    for (int i = 0; i < call.argumentCount(); ++i)
    {
        const cExpression& argument = call.argument(i);
        int32_t value = 0;
        if (argument.kind() != eValueNumber || !argument.getInt(value))
            return false;
        out.push_back(value);
    }
    return true;
}

void commandFullscreen(cShellCall& call)
{
    cRendererTargetHandle* target = firstTarget(call);
    if (!target)
        return;
    std::vector<int32_t> numbers;
    const bool numeric = integerArguments(call, numbers);
    // Starts from the target's current parameters, so the window and flags stay; only the
    // rectangle and fullScreen change.
    cRendererParams params = target->params();
    // No arguments give 1280 x 1024 at the origin and two give that size. Any other count, or any
    // non-number, prints the usage.
    if (numeric && numbers.empty())
    {
        params.left = 0;
        params.top = 0;
        params.right = 1280;
        params.bottom = 1024;
    }
    else if (numeric && numbers.size() == 2)
    {
        params.left = 0;
        params.top = 0;
        params.right = numbers[0];
        params.bottom = numbers[1];
    }
    else
    {
        call.reportf("Usage: renderer.fullscreen | renderer.fullscreen <width>,<height>");
        return;
    }
    params.fullScreen = 1;
    target->reconfigure(params);
}

void commandWindow(cShellCall& call)
{
    cRendererTargetHandle* target = firstTarget(call);
    if (!target)
        return;
    std::vector<int32_t> numbers;
    const bool numeric = integerArguments(call, numbers);
    // With no arguments the window is 800 x 600 at 50, 50. The final branch lets that empty case
    // through and turns away three or more than four numbers, or any non-number.
    int32_t x = 50, y = 50, width = 800, height = 600;
    if (numeric && numbers.size() == 2)
    {
        width = numbers[0];
        height = numbers[1];
    }
    else if (numeric && numbers.size() == 4)
    {
        x = numbers[0];
        y = numbers[1];
        width = numbers[2];
        height = numbers[3];
    }
    else if (!numeric || !numbers.empty())
    {
        call.reportf("Usage: renderer.window | renderer.window <width>,<height> | "
                     "renderer.window <x>,<y>,<width>,<height>");
        return;
    }
    cRendererParams params = target->params();
    params.left = x;
    params.top = y;
    // Right and bottom are the origin plus the size: "window 10,20,640,480" gives left 10, top 20,
    // right 650, bottom 500.
    params.right = x + width;
    params.bottom = y + height;
    params.fullScreen = 0;
    target->reconfigure(params);
}

void commandForeground(cShellCall& call)
{
    cRendererTargetHandle* target = firstTarget(call);
    if (!target)
        return;
    void* window = target->params().window;
    if (!window)
    {
        call.reportf("No renderer window");
        return;
    }
    // A missing handler reports the same failure as one that returns false.
    if (!foregroundHandler() || !foregroundHandler()(window))
        call.reportf("Cannot bring the renderer window to the front");
}

void commandScreenshot(cShellCall& call)
{
    cRendererTargetHandle* target = firstTarget(call);
    if (!target)
        return;
    std::string path;
    const cExpression& argument = call.argument(0);
    // Needs at least one argument, and it must be a string.
    if (call.argumentCount() < 1 || argument.kind() != eValueString || !argument.getString(path))
    {
        call.reportf("No BMP file specified for screenshot");
        return;
    }
    // A renderer exists here because firstTarget has just found one of its targets.
    if (!currentRenderer()->saveScreenshot(path.c_str()))
        call.reportf("The renderer cannot save a screenshot");
}

void commandVer(cShellCall& call)
{
    // The address of a static in this module lets modulePath name the engine's own file.
    static const int anchor = 0;
    call.reportf("QELT:\n");
    call.reportf("    Module : %s\n", platform::modulePath(&anchor).c_str());
    call.reportf("    Version: %s\n", versionString(&engineVersion()).c_str());
    call.reportf("Renderer:\n");
    const cRenderer* renderer = currentRenderer();
    const platform::cSharedLibrary* module = renderer ? renderer->module() : nullptr;
    if (!module)
    {
        call.reportf("    Not loaded\n");
        return;
    }
    // The version export is preferred. When it is absent, the factory's address still locates the
    // module file, and versionString then prints an empty version.
    const void* version = module->symbol(kModuleVersionExport);
    const void* address = version ? version : module->symbol("CreateRenderer");
    call.reportf("    Module : %s\n", platform::modulePath(address).c_str());
    call.reportf("    Version: %s\n",
                 versionString(static_cast<const cModuleVersion*>(version)).c_str());
}

} // namespace

std::string versionString(const cModuleVersion* version)
{
    if (!version)
        return std::string();
    char text[96];
    std::snprintf(text, sizeof(text), "%s%s%d.%d.%d.%d", version->preRelease ? "PreRelease " : "",
                  version->debug ? "D" : "R", version->major, version->minor, version->build,
                  version->revision);
    return text;
}

const cModuleVersion& engineVersion()
{
#ifdef NDEBUG
    // NDEBUG builds report the release letter, all others the debug one.
    static const cModuleVersion version{false, false, 1, 0, 0, 0};
#else
    static const cModuleVersion version{false, true, 1, 0, 0, 0};
#endif
    return version;
}

void setForegroundHandler(std::function<bool(void* window)> handler)
{
    // Replaces any earlier handler; an empty function makes "foreground" report failure.
    foregroundHandler() = std::move(handler);
}

// Because the entries are a function-local static, a second call, even with another shell, leaves
// them registered with the first shell. The "ver" entry follows shellEnter(nullptr), so it sits
// outside the "renderer" group.
void registerRendererCommands(cShell& shell)
{
    // Once: the entries live as long as the module and leave the shell when it unloads.
    static const cShellEntries entries(
        &shell,
        {
            shellGroup(nullptr, "renderer", "Renderer Commands"),
            shellMade([](cShell& s) { return std::make_unique<cVariableRendererDriver>(&s); }),
            shellMade([](cShell& s) { return std::make_unique<cVariableRendererCompression>(&s); }),
            shellMade([](cShell& s) { return std::make_unique<cVariableRendererReduction>(&s); }),
            {"fullscreen", commandFullscreen, "Set fullscreen mode"},
            {"window", commandWindow, "Set windowed mode"},
            {"foreground", commandForeground, "Bring renderer window to front"},
            {"screenshot", commandScreenshot, "save screen to a BMP file"},
            shellEnter(nullptr),
            {"ver", commandVer, "Show software version"},
        });
}

} // namespace qelt
