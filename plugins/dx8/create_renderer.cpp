// The export of plinth_dx8: CreateRenderer, and the plug-in's role in the process.
#include "core/process_pointers.h"
#include "plugins/dx8/renderer_dx8.h"

namespace
{
// This module uses the engine's shared services and makes none of its own.
const bool kIsPlugIn = (qelt::setModuleRole(qelt::ModuleRole::PlugIn), true);
} // namespace

// A renderer on the window of params, or null when the device cannot start (the engine then
// reports it and keeps the null renderer). Nothing is thrown across this boundary.
extern "C" __attribute__((visibility("default"))) qelt::cRenderer*
CreateRenderer(qelt::cRendererParams* params, qelt::cRendererCallback* callback,
               qelt::cRendererTargetHandle** outTarget)
{
    if (!params || !outTarget)
        return nullptr;
    try
    {
        auto* renderer = new qelt::dx8::CD3DApplication(callback);
        if (!renderer->create(*params, outTarget))
        {
            *outTarget = nullptr;
            delete renderer;
            return nullptr;
        }
        return renderer;
    }
    catch (...)
    {
        *outTarget = nullptr;
        return nullptr;
    }
}
