// Functions of a system library found when first needed.
#include "platform/library_functions.h"

#include "platform/system.h"

#include <dlfcn.h>
#include <string>

namespace qelt::platform
{

// RTLD_NOW resolves the library's own symbols at open, so a missing dependency fails here and not
// at the first call; RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
bool findLibraryFunctions(const char* fileName, const char* purpose,
                          std::initializer_list<cLibraryFunction> functions)
{
    void* const library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        // dlerror gives the loader's reason; when it has none, the file name stands in the
        // message.
        const char* reason = ::dlerror();
        debugOutput((std::string(purpose) +
                     " are not available: " + (reason != nullptr ? reason : fileName) + "\n")
                        .c_str());
        return false;
    }
    for (const cLibraryFunction& function : functions)
    {
        *function.address = ::dlsym(library, function.name);
        // The loop stops at the first missing function; the addresses filled before it keep their
        // values.
        if (*function.address == nullptr)
        {
            debugOutput((std::string(purpose) + " are not available: " + fileName + " has no " +
                         function.name + "\n")
                            .c_str());
            return false;
        }
    }
    return true;
}

} // namespace qelt::platform
