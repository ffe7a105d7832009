// Renderer loading and the current renderer of the engine.
#include "render/renderer_loader.h"

#include "core/file_manager.h"
#include "core/log_manager.h"
#include "core/process_pointers.h"
#include "platform/path.h"
#include "platform/shared_library.h"
#include "render/plugin_folders.h"
#include "render/renderer_callback.h"
#include "render/renderer_none.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace qelt
{

namespace
{
cRenderer* current = nullptr; // owned, with its module
cRendererParams lastParams;

// Modules whose export was missing stay loaded for the life of the process.
std::vector<std::unique_ptr<platform::cSharedLibrary>>& keptModules()
{
    static std::vector<std::unique_ptr<platform::cSharedLibrary>> modules;
    return modules;
}

// A driver whose module is in none of the plug-in folders: said when a file of that name lies
// elsewhere (on the search path, or at the path given), so a library a scene brought is seen
// being refused; a plug-in missing altogether fails silently, as it always has.
void refuseForeignPlugin(const std::string& driverName)
{
    std::string elsewhere;
    std::error_code ec;
    if (driverName.find('/') != std::string::npos)
        elsewhere = std::filesystem::is_regular_file(driverName, ec) ? driverName : "";
    else if (cFileManager* files = fileManager())
    {
        const std::string file = platform::sharedLibraryFileName("plinth_" + driverName + ".dll");
        const std::string extension = file.substr(file.rfind('.') + 1);
        if (files->findFileOnDisk(file.substr(0, file.rfind('.')).c_str(), extension.c_str(),
                                  elsewhere))
            elsewhere = platform::toNativeSeparators(elsewhere);
    }
    if (!elsewhere.empty())
        messagef("Renderer plug-in \"%s\" is not in the program's own folders and is not loaded",
                 elsewhere.c_str());
}
} // namespace

cRenderer* loadRenderer(const std::string& driverName, cRendererParams* params,
                        cRendererTargetHandle** outTarget, cRendererCallback* callback)
{
    CreateRendererFunction factory = createNullRenderer;
    std::unique_ptr<platform::cSharedLibrary> module;
    if (!driverName.empty() && driverName != "none")
    {
        const std::string path = findPlugin(driverName);
        if (path.empty())
        {
            refuseForeignPlugin(driverName);
            return nullptr;
        }
        debugf("Loading renderer from \"%s\"\n", path.c_str());
        module = std::make_unique<platform::cSharedLibrary>();
        if (!module->open(path))
        {
            messagef("Could not load renderer DLL (%s)", driverName.c_str());
            return nullptr;
        }
        factory = reinterpret_cast<CreateRendererFunction>(module->symbol("CreateRenderer"));
        if (!factory)
        {
            messagef("Could not find CreateRenderer in DLL (%s)", driverName.c_str());
            keptModules().push_back(std::move(module));
            return nullptr;
        }
    }

    cRendererTargetHandle* target = nullptr;
    cRenderer* renderer =
        factory(params, callback ? callback : &defaultRendererCallback(), &target);
    if (!renderer)
    {
        messagef("Could not create renderer");
        return nullptr;
    }
    renderer->setModule(module.release());
    renderer->setDriverName(driverName);
    if (params)
        renderer->setFirstTargetParams(*params);
    if (outTarget)
        *outTarget = target;
    return renderer;
}

void destroyRenderer(cRenderer* renderer)
{
    if (!renderer)
        return;
    // The module holds the renderer's code, so it goes after the renderer.
    std::unique_ptr<platform::cSharedLibrary> module(renderer->module());
    renderer->destroy();
}

bool setRenderer(const std::string& driverName, cRendererParams* params,
                 cRendererTargetHandle** outTarget, cRendererCallback* callback)
{
    if (current)
    {
        cRendererCallback& events = defaultRendererCallback();
        events.onInvalidate();
        events.onUnload();
        cRenderer* old = current;
        current = nullptr;
        destroyRenderer(old);
    }

    cRendererParams used = params ? *params : lastParams;
    cRendererTargetHandle* target = nullptr;
    cRenderer* renderer = loadRenderer(driverName, &used, &target, callback);
    if (params)
        *params = used;
    if (outTarget)
        *outTarget = target;
    if (!renderer)
        return false;

    current = renderer;
    lastParams = used;
    cRendererCallback* events =
        renderer->callback() ? renderer->callback() : &defaultRendererCallback();
    events->onLoad(&used, target);
    renderer->lock();
    events->onRestore();
    renderer->unlock();
    return true;
}

cRenderer* currentRenderer()
{
    return current;
}

const cRendererParams& lastRendererParams()
{
    return lastParams;
}

} // namespace qelt
