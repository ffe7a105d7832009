// Names compare by ASCII case alone, and a file's extension is what follows the last dot of its name.
#include "platform/text_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt::platform
{
namespace
{

TEST(TextCompare, EqualAndLessIgnoreOnlyTheCaseOfAsciiLetters)
{
    struct Case
    {
        std::string a, b;
        bool equal, less;
    };
    const Case cases[] = {
        {"Effect0", "effect0", true, false},
        {"", "", true, false},
        {"abc", "ABCD", false, true},  // a prefix sorts first
        {"ABCD", "abc", false, false},
        {"a_b", "A[B", false, false},  // '_' (0x5f) against '[' (0x5b): no folding of punctuation
        {"Zebra", "apple", false, false},
        {"apple", "Zebra", false, true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false, true}, // a zero byte is a byte
        {"\xc3\x84", "\xc3\xa4", false, true},                         // UTF-8 stays as it is
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal) << c.a << " = " << c.b;
        EXPECT_EQ(lessIgnoringCase(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST(TextCompare, LowerExtensionIsTheNameAfterTheLastDotOfTheFileName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Wall.PNG", "png"},
        {"dir/archive.tar.GZ", "gz"},
        {"models.v2/README", ""}, // the dot is in the folder's name
        {"models.v2\\README", ""},
        {"noextension", ""},
        {"trailing.", ""},
        {".hidden", ""}, // a hidden file's name, not an extension
        {"models/.obj", ""},
        {"models/.scene.arc", "arc"},
        {"", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(lowerExtension(path), extension) << path;
    EXPECT_EQ(lowerCase("MiXeD 42 \xc3\x84"), "mixed 42 \xc3\x84");
}

} // namespace
} // namespace qelt::platform
