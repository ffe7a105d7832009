// The names of a dropped URI list: file lines decoded, everything hostile left out.
#include "platform/window/uri_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

using platform::filesFromUriList;

// One row of the table: the raw list text and the exact file names it must yield, in order; an
// empty vector means every line is refused.
struct cListCase
{
    const char* name;
    std::string list;
    std::vector<std::string> files;
};

TEST(UriList, FileLinesAreDecodedAndHostileNamesRefused)
{
    // With the leading slash this name is kMaxDropPath characters long and must be kept; the next
    // case adds one character and must be refused.
    const std::string longest(platform::kMaxDropPath - 1, 'a');
    // The raw_nul text is built with an explicit length of 22, so the NUL byte and everything
    // after it stay in the string.
    const cListCase cases[] = {
        {"escapes_and_host", "file:///a%20b\r\nfile://host/c\r\n", {"/a b", "/c"}},
        {"other_schemes", "http://x/y\nfile:/no-slashes\nfile:///ok\n", {"/ok"}},
        {"broken_escapes", "file:///x%2\nfile:///x%zz1\nfile:///y%2e\n", {"/y."}},
        {"encoded_nul", "file:///a%00b\nfile:///c\n", {"/c"}},
        {"raw_nul", std::string("file:///a\0b\nfile:///c\n", 22), {"/c"}},
        {"longest_path_kept", "file:///" + longest + "\n", {"/" + longest}},
        {"longer_path_refused", "file:///" + longest + "b\n", {}},
        {"no_final_newline", "file:///last", {"/last"}},
    };
    for (const cListCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filesFromUriList(c.list), c.files);
    }
}

TEST(UriList, AListOfTooManyFilesIsCut)
{
    std::string list;
    for (int i = 0; i < 300; ++i)
        list += "file:///f" + std::to_string(i) + "\n";
    const std::vector<std::string> files = filesFromUriList(list);
    // Of the 300 lines, the first ones are kept in order, so the last name kept is /f255.
    ASSERT_EQ(files.size(), platform::kMaxDropFiles);
    EXPECT_EQ(files.back(), "/f255");
}

} // namespace
} // namespace qelt::testing
