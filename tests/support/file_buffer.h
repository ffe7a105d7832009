// The growable memory file of the core, under the name the tests, fuzzers and benchmarks use.
#pragma once

#include "core/file_buffer.h"

namespace qelt::testing
{
using qelt::cFileBuffer;
}
