// Heap allocations counted for the benchmarks that must make none per step: a program that links
// allocation_count.cpp has the global operator new replaced by one that counts.
#pragma once

namespace qelt::bench
{

// Allocations through operator new since the program started (any thread).
long allocations();

} // namespace qelt::bench
