// A guard in front of the model importer: formats that declare their vertex and face counts in a
// header (OFF, PLY, binary STL) are refused when those counts cannot fit in the file, before the
// importer reserves memory for them (a 1 KB file may claim a trillion vertices).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelt::builder
{

// How much of a file's start the guard reads: a header longer than this is refused.
constexpr std::size_t kDeclaredCountsHeadBytes = 64 * 1024;

// head: the first bytes of the file (at most kDeclaredCountsHeadBytes); fileSize: its whole size;
// extension: the file's extension in lower case without the dot (STL is known only by it, its
// binary form having no mark of its own). Returns false with a one-line reason when the head is
// an OFF or PLY header, or a binary STL triangle count, that needs more bytes than the file holds,
// or a header that cannot be read; true for any other content.
bool declaredCountsFit(std::string_view head, uint64_t fileSize, std::string& reason,
                       std::string_view extension = {});

// The same for a file on disk; a file that cannot be read passes (the importer reports it).
bool declaredCountsFitFile(const std::string& path, std::string& reason);

} // namespace qelt::builder
