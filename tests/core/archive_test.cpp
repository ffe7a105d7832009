// The scene archive index and reading entries through their file windows.
#include "core/archive.h"

#include "core/file_memory.h"
#include "core/file_stdio.h"
#include "core/progress.h"
#include "tests/support/temp_folder.h"
#include "tools/pack_writer.h"

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

using testing::bytesOf;
using tools::buildArchive;

// Drains a file from where it stands to its end and returns everything read, so a test can check
// that an entry yields exactly its own bytes and then stops.
std::string readAll(cFile& file)
{
    std::string text;
    char buffer[3]; // small, so reads cross the entry's end more than once
    std::size_t got;
    // The loop stops at the first read that returns nothing. For a ten-byte entry the reads return
    // 3, 3, 3, 1 and then 0.
    while ((got = file.read(buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    return text;
}

// Holds an archive image in memory, a memory file over it and an empty index, which each test
// builds for itself.
struct cArchiveFixture
{
    // Members are constructed in declaration order, so bytes already holds the moved vector when
    // file takes its data pointer and size. Swapping these two members would leave file pointing
    // at an empty vector.
    std::vector<uint8_t> bytes;
    cFileMemory file;
    cArchiveIndex index;

    explicit cArchiveFixture(std::vector<uint8_t> archive)
        : bytes(std::move(archive)), file(bytes.data(), bytes.size())
    {
    }
};

TEST(ArchiveIndex, IndexesEntriesInOrderWithTheirOffsets)
{
    // The offsets asserted below show each entry's layout: its name with a closing zero byte, four
    // size bytes, then its data.
    cArchiveFixture archive(
        buildArchive({{"mode.dat", bytesOf("mode")}, {"core.dat", bytesOf("scene!")}}));
    cProgress progress;
    ASSERT_TRUE(archive.index.build(archive.file, &progress));
    // The index reports progress against the byte count of the whole archive, given as a float.
    EXPECT_EQ(progress.total(), float(archive.bytes.size()));

    const auto& entries = archive.index.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "mode.dat");
    // "mode.dat" has eight characters, nine with its zero byte, and four size bytes follow, so its
    // data starts at 13.
    EXPECT_EQ(entries[0].offset, 9u + 4u);
    EXPECT_EQ(entries[0].size, 4u);
    EXPECT_EQ(entries[1].name, "core.dat");
    // The second entry's data comes after the first entry's 4 data bytes, its own 9-byte name and
    // its 4 size bytes: 13 + 4 + 9 + 4 = 30.
    EXPECT_EQ(entries[1].offset, 13u + 4u + 9u + 4u);
    EXPECT_EQ(entries[1].size, 6u);
}

TEST(ArchiveIndex, LooksUpNamesWithoutRegardToCaseFirstMatchWinning)
{
    // Two names that differ only in case share the archive, and a zero-size entry sits between
    // them.
    cArchiveFixture archive(buildArchive({{"refmap.jpg", bytesOf("first")},
                                          {"empty.tga", {}},
                                          {"REFMAP.JPG", bytesOf("second")},
                                          {"Ctrl.JPG", bytesOf("panel")}}));
    ASSERT_TRUE(archive.index.build(archive.file));

    struct Case
    {
        const char* name;
        const char* expected; // null: not found
    };
    // Any spelling of refmap.jpg finds the first entry. A missing extension, a trailing blank or
    // an empty name finds nothing. The empty entry opens and reads as an empty string.
    const Case cases[] = {
        {"refmap.jpg", "first"},  {"REFMAP.JPG", "first"}, {"RefMap.Jpg", "first"},
        {"ctrl.jpg", "panel"},    {"empty.tga", ""},       {"refmap", nullptr},
        {"refmap.jpg ", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto file = openArchiveEntry(archive.index, archive.file, c.name);
        if (!c.expected)
        {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(*file), c.expected);
        // Reading all the way through leaves the entry at its end.
        EXPECT_TRUE(file->eof());
    }
}

TEST(ArchiveIndex, EndMarkerIsOptionalAtTheEndOfData)
{
    std::vector<uint8_t> withMarker =
        buildArchive({{"a.wav", bytesOf("abc")}, {"b.avi", bytesOf("de")}});
    // Dropping the last byte removes the end marker, and both images must still index the same
    // entries.
    std::vector<uint8_t> withoutMarker(withMarker.begin(), withMarker.end() - 1);
    cArchiveFixture a(withMarker), b(withoutMarker);
    ASSERT_TRUE(a.index.build(a.file));
    ASSERT_TRUE(b.index.build(b.file));
    ASSERT_EQ(a.index.entries().size(), b.index.entries().size());
    for (std::size_t i = 0; i < a.index.entries().size(); ++i)
    {
        EXPECT_EQ(a.index.entries()[i].name, b.index.entries()[i].name);
        EXPECT_EQ(a.index.entries()[i].offset, b.index.entries()[i].offset);
        EXPECT_EQ(a.index.entries()[i].size, b.index.entries()[i].size);
    }
}

TEST(ArchiveIndex, RefusesEntriesPastTheEnd)
{
    std::vector<uint8_t> good = buildArchive({{"good.jpg", bytesOf("ok")}});
    good.pop_back(); // continue after the first entry
    // Appends the raw bytes of a second entry after the valid first one, so the only damage lies
    // in that second entry.
    auto withTail = [&](std::vector<uint8_t> tail)
    {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // Each tail names an entry "b". The first gives the size bytes 10, 0, 0, 0 with a single data
    // byte after them. The second's size is four 0xFF bytes, far past any data. The third stops
    // after two of the four size bytes.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"size beyond the data", withTail({'b', 0, 10, 0, 0, 0, 'x'})},
        {"hostile size", withTail({'b', 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"size cut short", withTail({'b', 0, 1, 0})},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        cArchiveFixture archive(bytes);
        std::string error;
        // Building must fail and fill in the error text, yet still keep the good entry it indexed
        // before the damaged one.
        EXPECT_FALSE(archive.index.build(archive.file, nullptr, &error));
        EXPECT_FALSE(error.empty());
        ASSERT_EQ(archive.index.entries().size(), 1u);
        EXPECT_EQ(archive.index.entries()[0].name, "good.jpg");
    }
}

TEST(ArchiveFile, ReadsSeeksAndClonesInsideItsEntry)
{
    cArchiveFixture archive(
        buildArchive({{"a.txt", bytesOf("0123456789")}, {"b.txt", bytesOf("next")}}));
    ASSERT_TRUE(archive.index.build(archive.file));
    cProgress progress;
    // The progress handed to the entry counts the bytes read through it: four after the first
    // read.
    auto file = openArchiveEntry(archive.index, archive.file, "a.txt", &progress);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 10);

    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(progress.value(), 4.0f);

    // A seek from the end counts from the entry's size, so -2 lands on offset 8 of "0123456789".
    ASSERT_TRUE(file->seek(-2, cFile::End));
    EXPECT_EQ(file->read(buffer, sizeof buffer), 2u); // never reads into the next entry
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_TRUE(file->eof());

    ASSERT_TRUE(file->seek(100, cFile::Begin)); // cut at the entry's size
    EXPECT_EQ(file->tell(), 10);
    // A seek before the entry's start fails and leaves the position at ten.
    EXPECT_FALSE(file->seek(-1, cFile::Begin));
    EXPECT_EQ(file->tell(), 10);

    ASSERT_TRUE(file->seek(5, cFile::Begin));
    // The clone starts at the entry's beginning, not at the original's offset 5, and reading the
    // clone does not move the original.
    std::unique_ptr<cFile> copy(file->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tell(), 0);
    EXPECT_EQ(readAll(*copy), "0123456789");
    EXPECT_EQ(file->tell(), 5);
    EXPECT_EQ(readAll(*file), "56789");
    EXPECT_THROW(file->readUint8(), cFileException); // typed reads end at the entry too
}

// A memory file that counts the seeks made on it and on its clones.
class cSeekCountingFile : public cFileMemory
{
  public:
    cSeekCountingFile(const std::vector<uint8_t>& bytes, int* seeks)
        : cFileMemory(bytes.data(), bytes.size()), bytes_(bytes), seeks_(seeks)
    {
    }
    // A clone shares the counter and the byte vector by reference. Seeks made through an entry's
    // cloned source are therefore counted, and the vector must outlive every clone.
    cFile* clone() const override { return new cSeekCountingFile(bytes_, seeks_); }
    bool seek(int64_t offset, Origin origin) override
    {
        ++*seeks_;
        return cFileMemory::seek(offset, origin);
    }

  private:
    const std::vector<uint8_t>& bytes_;
    int* seeks_;
};

// Reads one after the other go on where the source stands (a scene stream is read a few bytes at
// a time, and on a stdio file every seek is a system call); after a seek of its own, or a read
// that came short, the entry puts the source where it reads next.
TEST(ArchiveFile, SeeksItsSourceOnlyWhenItMustMove)
{
    const std::vector<uint8_t> bytes =
        buildArchive({{"a.txt", bytesOf("first")}, {"b.txt", bytesOf("0123456789")}});
    int seeks = 0;
    cSeekCountingFile source(bytes, &seeks);
    cArchiveIndex index;
    ASSERT_TRUE(index.build(source));
    auto file = openArchiveEntry(index, source, "b.txt");
    ASSERT_NE(file, nullptr);
    // The count is reset after indexing and opening, so only the entry's own reads are counted.
    seeks = 0;

    EXPECT_EQ(readAll(*file), "0123456789"); // in reads of three bytes
    // Four reads of up to three bytes, plus the final empty one, cost a single seek: the first
    // read places the source and the others continue from there.
    EXPECT_EQ(seeks, 1);

    // The entry's own seek only moves its position. The read after it seeks the source once, and
    // the next read continues without a seek, so the count goes from one to two.
    ASSERT_TRUE(file->seek(4, cFile::Begin));
    char buffer[4] = {};
    ASSERT_EQ(file->read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    ASSERT_EQ(file->read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "67");
    EXPECT_EQ(seeks, 2);

    // Another entry's reads move the shared source only through their own clone.
    auto other = openArchiveEntry(index, source, "a.txt");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(readAll(*other), "first");
    // The other entry read through its own clone, so this entry still continues at offset 8: it
    // asks for four bytes and gets the two that are left.
    ASSERT_EQ(file->read(buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");

    std::unique_ptr<cFile> copy(file->clone());
    // A clone seeks and reads on its own, independent of the original's position.
    ASSERT_TRUE(copy->seek(0, cFile::Begin));
    EXPECT_EQ(readAll(*copy), "0123456789");
}

TEST(ArchiveFile, ReadsFromAnArchiveOnDisk)
{
    testing::cTempFolder folder;
    std::vector<uint8_t> archive =
        buildArchive({{"mode.dat", bytesOf("mode")}, {"core.dat", bytesOf("core")}});
    testing::writeBytes(folder / "scene.bin", archive);

    // The same indexing and reading work over a stdio file, and lookup ignores case here too:
    // CORE.DAT finds core.dat.
    cFileStdio file(folder / "scene.bin");
    cArchiveIndex index;
    ASSERT_TRUE(index.build(file));
    auto core = openArchiveEntry(index, file, "CORE.DAT");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(readAll(*core), "core");
    // A second entry opened on the same file after the first was drained still reads its own
    // bytes.
    auto mode = openArchiveEntry(index, file, "mode.dat");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(readAll(*mode), "mode");
}

} // namespace
} // namespace qelt
