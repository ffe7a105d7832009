// The file names of a dropped "text/uri-list": file:// lines only, escapes decoded and checked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt::platform
{

// At most this many files are taken from one list.
inline constexpr std::size_t kMaxDropFiles = 256;
// The platform's longest path; a longer name is refused, never cut.
inline constexpr std::size_t kMaxDropPath = 4096;

// "file:///a%20b" and "file://host/a" become "/a b" and "/a"; lines of other schemes, broken
// escapes, encoded NUL bytes and names longer than kMaxDropPath are left out.
std::vector<std::string> filesFromUriList(const std::string& list);

} // namespace qelt::platform
