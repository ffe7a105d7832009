// Files written whole or not at all: a failure anywhere leaves the old file as it was and no
// temporary file behind; a success replaces the file and keeps its permission bits.
#include "platform/atomic_write.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qelt::platform
{
namespace
{

using testing::cTempFolder;
using testing::readBytes;
using testing::writeText;

// Reads the file through the byte helper and copies the bytes into a string unchanged, so the
// comparisons below see exactly what is on disk.
std::string readText(const std::string& path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in the folder, sorted: what a failure may leave behind.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator yields entries in no set order and leaves out "." and "..", so the names
    // are sorted before they are compared with the expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// Files grow no larger than limit bytes while it lives; a write beyond fails with EFBIG instead
// of raising SIGXFSZ.
class cFileSizeLimit
{
  public:
    // Saves the current file size limit and SIGXFSZ handler, then lowers only the soft limit; with
    // limit 1024, writing the 64 KiB below fails once the file would pass 1024 bytes.
    explicit cFileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignoring SIGXFSZ is what makes the over-limit write come back as an EFBIG error; under
        // the default action the signal would end the whole test process.
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved values keeps the hard limit as it was, so the destructor may
        // raise the soft limit back without privileges.
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is restored before the handler, so the lowered limit is never in force while the
    // default SIGXFSZ action is back.
    ~cFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }

  private:
    // Filled by getrlimit with both the soft and the hard limit in force before the object was
    // made.
    rlimit saved_{};
    // The handler that was in place before SIGXFSZ was ignored, put back by the destructor.
    sighandler_t savedSignal_ = SIG_DFL;
};

// What each failure case writes into the target first and must find there unchanged afterwards.
const std::string kOld = "old contents";

// One way of failing: its name becomes the test's name suffix, so it may hold only letters, digits
// and underscores.
struct FailureCase
{
    // Unique among the cases, since gtest refuses two parameters with the same name.
    const char* name;
    // Writes through a cAtomicFile onto target (in folder) in a way that must fail.
    std::function<bool(const std::string& target)> write;
};

// The cases come in as parameters; the fixture itself needs no state of its own.
class AtomicWriteFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Each case runs in a fresh folder whose only file is the target holding kOld; the case's write
// must report failure, and afterwards both the contents and the folder listing are checked.
TEST_P(AtomicWriteFailure, OldFileStaysAndNothingIsLeftBehind)
{
    cTempFolder folder;
    const std::string target = folder / "package.pkg";
    writeText(target, kOld);

    EXPECT_FALSE(GetParam().write(target));

    EXPECT_EQ(readText(target), kOld);
    // Only the target is listed, so no temporary file was left beside it.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"package.pkg"});
}

// 64 KiB of one repeated byte: 64 times the 1024-byte limit used below, so any write of it must
// cross the limit.
const std::vector<uint8_t> kLarge(64 * 1024, 0x5A);

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicWriteFailure,
    ::testing::Values(FailureCase{"write_fails",
                                  [](const std::string& target)
                                  {
                                      cAtomicFile out(target);
                                      EXPECT_TRUE(out.isOpen()) << out.error();
                                      bool ok = false;
                                      {
                                          // The limit lives only for this inner block, so the
                                          // commit below runs with the normal limit and fails only
                                          // because of the earlier write error.
                                          const cFileSizeLimit limit(1024);
                                          ok = out.write(kLarge);
                                      }
                                      EXPECT_FALSE(ok);
                                      // A write after the failure is refused too.
                                      EXPECT_FALSE(out.write(kLarge.data(), 1));
                                      EXPECT_NE(out.error().find("cannot write"), std::string::npos)
                                          << out.error();
                                      // The commit's result is what the fixture expects to be
                                      // false.
                                      return out.commit();
                                  }},
                      FailureCase{"dropped_without_commit",
                                  [](const std::string& target)
                                  {
                                      // The temporary file exists while the object lives; dropping
                                      // the object without a commit must delete it, or the
                                      // fixture's listing would show it.
                                      cAtomicFile out(target);
                                      EXPECT_TRUE(out.isOpen() && out.write(kLarge));
                                      EXPECT_TRUE(std::filesystem::exists(out.temporaryPath()));
                                      // Returning ends the object's lifetime before the fixture
                                      // reads the folder, so its destructor's clean-up is what is
                                      // checked.
                                      return false;
                                  }},
                      FailureCase{"whole_file_write_fails",
                                  [](const std::string& target)
                                  {
                                      std::string error;
                                      const cFileSizeLimit limit(1024);
                                      // Here the limit covers the whole call, so the one-call
                                      // helper must remove its temporary file and report the
                                      // failure through the error string.
                                      const bool ok = writeFileAtomically(target, kLarge.data(),
                                                                          kLarge.size(), &error);
                                      EXPECT_NE(error.find("cannot write"), std::string::npos)
                                          << error;
                                      return ok;
                                  }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A folder sits where the file should go, so replacing it fails; the folder and its contents must
// survive and the temporary file must go.
TEST(AtomicWrite, RenameOntoAFolderFailsAndRemovesTheTemporaryFile)
{
    cTempFolder folder;
    const std::string target = folder / "taken";
    std::filesystem::create_directory(target);
    // The file inside makes the folder non-empty, so a rename onto it cannot succeed by removing
    // an empty folder.
    writeText(folder / "taken/inside", kOld);

    cAtomicFile out(target);
    ASSERT_TRUE(out.isOpen()) << out.error();
    EXPECT_TRUE(out.write(kLarge));
    EXPECT_FALSE(out.commit());
    EXPECT_NE(out.error().find("cannot replace"), std::string::npos) << out.error();

    // Only the folder remains: the failed commit removed its temporary file.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(readText(folder / "taken/inside"), kOld);
}

// The temporary file is made beside the target, so a missing parent folder fails at creation, and
// no folder is made on the way.
TEST(AtomicWrite, MissingFolderMakesNothing)
{
    cTempFolder folder;
    std::string error;
    EXPECT_FALSE(writeFileAtomically(folder / "missing/file", "x", 1, &error));
    EXPECT_NE(error.find("cannot create a file beside"), std::string::npos) << error;
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(AtomicWrite, CommitReplacesTheFileAndKeepsItsPermissions)
{
    cTempFolder folder;
    const std::string target = folder / "program";
    writeText(target, kOld);
    // 0750 differs from the 0644 a new file gets under the usual umask of 022, so the check below
    // tells a kept mode from a fresh one.
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);

    cAtomicFile out(target);
    ASSERT_TRUE(out.isOpen()) << out.error();
    EXPECT_TRUE(out.write("new ", 4));
    EXPECT_TRUE(out.write("contents", 8));
    // Until the commit, readers see the old file.
    EXPECT_EQ(readText(target), kOld);
    ASSERT_TRUE(out.commit()) << out.error();

    EXPECT_EQ(readText(target), "new contents");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits, including setuid, setgid and sticky, and drops
    // the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"program"});
    // Done: the object does not commit twice.
    EXPECT_FALSE(out.commit());
}

TEST(AtomicWrite, NewFileGetsTheUsualPermissions)
{
    cTempFolder folder;
    // umask sets a mask and returns the old one, so setting 022 and at once putting the old mask
    // back reads the process's real umask without changing it.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(writeFileAtomically(folder / "fresh", "abc", 3));
    EXPECT_EQ(readText(folder / "fresh"), "abc");
    struct stat info
    {
    };
    ASSERT_EQ(::stat((folder / "fresh").c_str(), &info), 0);
    // A new file gets 0666 less the umask: with a mask of 022 that is 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

} // namespace
} // namespace qelt::platform
