// The services of the library's current set-up, for the library's own files.
#pragma once

#include "vis/dpvs.h"

namespace DPVS
{

// The first init's services, or the defaults outside any init.
Library::Services& currentServices();
// An error to the current services.
void reportError(const char* message);

} // namespace DPVS
