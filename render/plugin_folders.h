// The folders renderer plug-ins are loaded from: the program's own, never one a scene can put files
// into. The file manager's search path is not one of them: it takes the temporary copies of a
// scene archive's sound and video entries and any folder a command adds, so a library a scene
// carries could otherwise be loaded as a renderer.
#pragma once

#include <string>
#include <vector>

namespace qelt
{

// In the order they are searched: the folder of the engine library (or of the program, when the
// renderer code is linked into it), the program's folder, the installed layout "/usr/lib/qelt",
// then the folders added. Each as given, without its final "/".
std::vector<std::string> pluginFolders();

// A further folder of the program's own plug-ins (a host that keeps them apart, a test's build
// folder); a folder given twice is kept once.
void addPluginFolder(const std::string& folder);
void removePluginFolder(const std::string& folder);

// The module of a driver name: "plinth_" + name + ".so" in the first plug-in folder that holds
// it (without regard to case), or the name itself when it is the path of a file in one of them.
// Empty when there is none.
std::string findPlugin(const std::string& driverName);

} // namespace qelt
