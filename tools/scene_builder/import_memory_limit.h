// The builder's address space is bounded, so a model that makes the importer ask for more memory
// than the machine has ends in a refusal (std::bad_alloc) instead of swapping the machine to a
// halt.
#pragma once

#include <cstdint>
#include <string>

namespace qelt::builder
{

// The bound: half the machine's memory, at least 2 GiB.
uint64_t importMemoryLimit();

// Why a build that ran out of memory stops: "needs more memory than a build may take (N MiB): ...".
std::string outOfMemoryReason();

// Lowers the process's address-space limit to importMemoryLimit() (never raises it). A build with
// the address or thread checker keeps its limit: their shadow memory reserves far more address
// space than the program uses (the viewer, which runs the builder, watches its resident memory
// instead). False with the reason in error when the limit cannot be set.
bool limitImportMemory(std::string& error);

} // namespace qelt::builder
