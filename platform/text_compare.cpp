// Case-insensitive compare through the C library's strcasecmp.
#include "platform/text_compare.h"

#include <strings.h>

namespace qelt::platform
{

bool equalIgnoringCase(const char* a, const char* b)
{
    return ::strcasecmp(a, b) == 0;
}

} // namespace qelt::platform
