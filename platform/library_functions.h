// Functions of a system library found when they are first needed rather than linked: a library
// that most starts never use (game controllers) then costs a start nothing, neither the loading
// nor the binding of its own dependencies.
#pragma once

#include <initializer_list>

namespace qelt::platform
{

struct cLibraryFunction
{
    const char* name;
    void** address; // where the function's address goes
};

// Opens the library by its file name, kept open to the end of the process, and fills every
// address. False when the library or one of the functions is missing, said on the debug channel
// as "<purpose> are not available: ...".
bool findLibraryFunctions(const char* fileName, const char* purpose,
                          std::initializer_list<cLibraryFunction> functions);

// A table of functions named by an X-macro list: QELT_LIBRARY_POINTER declares a member of the
// function's own type, QELT_LIBRARY_ENTRY names it for findLibraryFunctions, filling `table`.
#define QELT_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define QELT_LIBRARY_ENTRY(name)                                                                   \
    ::qelt::platform::cLibraryFunction{#name, reinterpret_cast<void**>(&table.name)},

} // namespace qelt::platform
