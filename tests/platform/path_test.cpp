// Tests of file names as scenes write them: separators, matching without regard to case, opening
// and creating files and folders.
#include "platform/path.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>

namespace qelt::platform
{
namespace
{

using qelt::testing::cCurrentFolder;
using qelt::testing::cTempFolder;
using qelt::testing::readText;
using qelt::testing::writeText;

// Deleter for unique_ptr: files opened through openFile close at the end of their scope, which
// also flushes what the write tests put in them before those files are read back; unique_ptr skips
// the deleter for a null pointer, so a failed open needs no extra check.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A small tree with mixed-case names:
//   Data/Textures/Wall.PNG, data.txt, Dup/, DUP/
class PathTree : public ::testing::Test
{
  protected:
    // Dup and DUP stay two separate folders only on a file system that tells case apart; the
    // matching tests below rely on that.
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(root / "Data/Textures");
        fs::create_directories(root / "Dup");
        fs::create_directories(root / "DUP");
        writeText(root / "Data/Textures/Wall.PNG", "wall");
        writeText(root / "data.txt", "lower");
    }

    // Opens through openFile, so the name is matched against the disk, and reads at most 64 bytes,
    // which is more than any file in the tree holds.
    std::string read(const std::string& name)
    {
        FilePtr file(openFile(name, "rb"));
        if (!file)
        {
            // A text no file in the tree contains, so a failed open shows up plainly in the
            // comparison.
            return "<cannot open>";
        }
        char buffer[64] = {};
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        // Only the bytes actually read are used, however much of the buffer is filled.
        return std::string(buffer, got);
    }

    // A fresh folder for each test, living as long as the fixture.
    cTempFolder root;
};

// ---------------------------------------------------------------------------------------------
// Names only
// ---------------------------------------------------------------------------------------------

struct TextCase
{
    // Shown as the test's name suffix and in messages instead of the bytes of the input.
    const char* name;
    // The name as given to the function under test.
    const char* input;
    // The exact text the function must return.
    const char* expected;
};

// Test names and failure messages show the row's name, not its bytes.
void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

// Gives each row its name as the test's suffix; names must be unique and made of letters, digits
// and underscores.
std::string textCaseName(const ::testing::TestParamInfo<TextCase>& info)
{
    return info.param.name;
}

class NativeSeparators : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NativeSeparators, Converts)
{
    // Only separators change: a drive prefix, the case of letters and an empty name all come back
    // as they were.
    EXPECT_EQ(toNativeSeparators(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeSeparators,
    ::testing::Values(TextCase{"backslashes", "dir\\sub\\name.txt", "dir/sub/name.txt"},
                    TextCase{"drive_kept", "C:\\shots\\capture0001", "C:/shots/capture0001"},
                    TextCase{"mixed", "a/b\\c", "a/b/c"},
                    TextCase{"unchanged", "/abs/Name.TXT", "/abs/Name.TXT"},
                    TextCase{"empty", "", ""}),
    textCaseName);

class BaseName : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(BaseName, Extracts)
{
    // The base name is what follows the last slash, backslash or drive colon; a name ending in a
    // separator has an empty one.
    EXPECT_EQ(baseName(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BaseName,
                         ::testing::Values(TextCase{"slashes", "a/b/c.txt", "c.txt"},
                                         TextCase{"backslashes", "a\\b\\c.txt", "c.txt"},
                                         TextCase{"drive_only", "C:name", "name"},
                                         TextCase{"drive_and_folder", "C:\\x\\y.avi", "y.avi"},
                                         TextCase{"plain", "plain", "plain"},
                                         TextCase{"folder_only", "dir/", ""},
                                         TextCase{"empty", "", ""}),
                         textCaseName);

// ---------------------------------------------------------------------------------------------
// Resolving against the disk
// ---------------------------------------------------------------------------------------------

struct ResolveCase
{
    // The row's test name suffix and what failure messages show.
    const char* name;
    const char* input;    // relative to the tree's root
    const char* expected; // relative to the tree's root
};

// Test names and failure messages show the row's name, not its bytes.
void PrintTo(const ResolveCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joining the tree fixture with a parameter gives each row a freshly built tree.
class ResolvePath : public PathTree, public ::testing::WithParamInterface<ResolveCase>
{
};

TEST_P(ResolvePath, FromAnAbsoluteName)
{
    const ResolveCase& row = GetParam();
    // Whichever separator follows the root, the result uses '/' and takes the case of the names
    // found on disk.
    EXPECT_EQ(resolvePath(root.path() + "/" + row.input), root.path() + "/" + row.expected);
    EXPECT_EQ(resolvePath(root.path() + "\\" + row.input), root.path() + "/" + row.expected);
}

TEST_P(ResolvePath, FromARelativeName)
{
    const ResolveCase& row = GetParam();
    // With the tree's root as the current folder, a relative name must resolve to a relative
    // result.
    cCurrentFolder current(root.path());
    EXPECT_EQ(resolvePath(row.input), row.expected);
}

// Components are matched one by one: "." and ".." stay as written while the names after ".." are
// matched in the folder they lead to; repeated slashes collapse; from the first missing component
// on, the rest stays as given; for "dup", both Dup and DUP match and the smaller in byte order
// wins, since 'U' (0x55) sorts before 'u' (0x75).
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePath,
    ::testing::Values(
        ResolveCase{"exact", "Data/Textures/Wall.PNG", "Data/Textures/Wall.PNG"},
        ResolveCase{"all_lower", "data/textures/wall.png", "Data/Textures/Wall.PNG"},
        ResolveCase{"backslashes", "DATA\\TEXTURES\\wall.Png", "Data/Textures/Wall.PNG"},
        ResolveCase{"only_file_differs", "Data/Textures/WALL.png", "Data/Textures/Wall.PNG"},
        ResolveCase{"folder", "data/textures", "Data/Textures"},
        ResolveCase{"trailing_slash", "data/textures/", "Data/Textures/"},
        ResolveCase{"dot_dot", "data/Textures/../../DATA.TXT", "Data/Textures/../../data.txt"},
        ResolveCase{"dot", "./data/./TEXTURES", "./Data/./Textures"},
        ResolveCase{"double_slash", "data//textures", "Data/Textures"},
        ResolveCase{"two_matches_take_the_smallest", "dup", "DUP"},
        ResolveCase{"missing_folder", "data/missing/wall.png", "data/missing/wall.png"},
        ResolveCase{"missing_file", "Data\\Textures\\Floor.png", "Data/Textures/Floor.png"}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST_F(PathTree, EmptyNameResolvesToNothing)
{
    // An empty name is refused by every call alike instead of standing for the current folder.
    EXPECT_EQ(resolvePath(""), "");
    EXPECT_FALSE(pathExists(""));
    EXPECT_EQ(openFile("", "rb"), nullptr);
    EXPECT_EQ(openFile("", "wb"), nullptr);
    EXPECT_FALSE(createFolder(""));
}

TEST_F(PathTree, PathExistsIgnoresCase)
{
    // Backslashes and any case of letters reach the file on disk.
    EXPECT_TRUE(pathExists(root / "DATA\\textures\\wall.png"));
    EXPECT_TRUE(pathExists(root / "data"));
    // A name whose folders match but whose file is missing does not exist.
    EXPECT_FALSE(pathExists(root / "data\\textures\\floor.png"));
}

// ---------------------------------------------------------------------------------------------
// Opening and creating
// ---------------------------------------------------------------------------------------------

TEST_F(PathTree, ReadsThroughAnyCase)
{
    EXPECT_EQ(read(root / "DATA\\TEXTURES\\WALL.PNG"), "wall");
    // A name differing only in case opens the file that is there.
    EXPECT_EQ(read(root / "Data.Txt"), "lower");
    EXPECT_EQ(openFile(root / "data\\textures\\floor.png", "rb"), nullptr);
}

TEST_F(PathTree, WritingRewritesTheFileThatMatches)
{
    {
        // An existing file matched without regard to case is rewritten where it is, under its own
        // name.
        FilePtr file(openFile(root / "Data.TXT", "wb"));
        ASSERT_NE(file, nullptr);
        std::fputs("rewritten", file.get());
    }
    EXPECT_EQ(readText(root / "data.txt"), "rewritten");
    // No second file with the asked-for case appeared.
    EXPECT_FALSE(std::filesystem::exists(root / "Data.TXT"));
}

TEST_F(PathTree, WritingANewFileMatchesFoldersAndKeepsItsName)
{
    {
        // For a new file the folders are matched to their case on disk, while the new file keeps
        // its name as written.
        FilePtr file(openFile(root / "DATA\\textures\\New.Bin", "wb"));
        ASSERT_NE(file, nullptr);
        std::fputs("new", file.get());
    }
    EXPECT_EQ(readText(root / "Data/Textures/New.Bin"), "new");
    // The folder was matched, not made anew in the asked-for case.
    EXPECT_FALSE(std::filesystem::exists(root / "DATA"));

    {
        cCurrentFolder current(root.path());
        // A relative name in the current folder, opened with "w" instead of "wb", also makes the
        // file.
        FilePtr file(openFile("Fresh.txt", "w"));
        ASSERT_NE(file, nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(root / "Fresh.txt"));
}

TEST_F(PathTree, WritingIntoAMissingFolderFails)
{
    // openFile makes no missing folders, so a name inside one fails and nothing is created.
    EXPECT_EQ(openFile(root / "nowhere\\file.txt", "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root / "nowhere"));
}

TEST_F(PathTree, CreatesFoldersInsideMatchedFolders)
{
    // The parent folders are matched whatever their case, and only the last component is made.
    EXPECT_TRUE(createFolder(root / "data\\TEXTURES\\Sub"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "Data/Textures/Sub"));

    // Existing folders, in any case and with a trailing separator, are fine and not duplicated.
    EXPECT_TRUE(createFolder(root / "DATA"));
    EXPECT_TRUE(createFolder(root / "Data/Textures/Sub/"));
    EXPECT_FALSE(std::filesystem::exists(root / "DATA"));

    // A name taken by a file is no folder, so creating it fails.
    EXPECT_FALSE(createFolder(root / "data.txt"));
    // Only the last component is made; a missing parent fails.
    EXPECT_FALSE(createFolder(root / "missing/child"));
}

} // namespace
} // namespace qelt::platform

namespace qelt::platform
{
namespace
{

// Only a folder of this user that no one else can write into counts as private: the program
// trusts what it unpacked there earlier.
TEST(PrivateFolder, OnlyAnOwnFolderNoOneElseCanWriteInto)
{
    // Each case gets its own folder inside this fresh one.
    const qelt::testing::cTempFolder root;
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        fs::perms permissions;
        bool isPrivate;
    };
    // The modes in numbers: "own" is 0755, "group_writes" 0770 and "others_write" 0707.
    const Case cases[] = {
        {"own", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec,
         true},
        {"group_writes", fs::perms::owner_all | fs::perms::group_all, false},
        {"others_write", fs::perms::owner_all | fs::perms::others_all, false},
    };
    for (const Case& c : cases)
    {
        const fs::path folder = root / c.name;
        fs::create_directory(folder);
        // Set explicitly so the process's umask has no say in the mode.
        fs::permissions(folder, c.permissions);
        EXPECT_EQ(isPrivateFolder(folder.string()), c.isPrivate) << c.name;
    }
    // A link to a private folder, a file and a missing name are not private folders.
    fs::create_directory_symlink(root / "own", root / "link");
    // Even when the folder it points at is private, a link is refused.
    EXPECT_FALSE(isPrivateFolder(root / "link"));
    qelt::testing::writeText(root / "file", "x");
    EXPECT_FALSE(isPrivateFolder(root / "file"));
    // A name that is not there is no private folder.
    EXPECT_FALSE(isPrivateFolder(root / "missing"));
}

} // namespace
} // namespace qelt::platform
