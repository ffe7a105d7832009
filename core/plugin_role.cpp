// Makes the module it is compiled into a renderer plug-in: it uses the engine's shared services
// (log manager, file manager) and never makes its own. Compiled into each plug-in by
// qelt_add_renderer_plugin (cmake/QeltModules.cmake), never into a library of the core.
#include "core/process_pointers.h"

#if !QELT_RENDERER_PLUGIN
#error "core/plugin_role.cpp belongs to renderer plug-ins only"
#endif

namespace
{

struct cPlugInRole
{
    cPlugInRole() { qelt::setModuleRole(qelt::ModuleRole::PlugIn); }
};

// Before the module's other static initialisers (priority 101 runs ahead of the default), since
// a registration may already ask for a shared service.
__attribute__((init_priority(101))) cPlugInRole g_plugInRole;

} // namespace
