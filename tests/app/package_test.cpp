// Unpacking library packages: the normal layout, the header variants and every refused input.
#include "app/package.h"

#include "core/file_memory.h"
#include "tests/support/temp_folder.h"
#include "tools/pack_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace qelt
{
namespace
{

using testing::bytesOf;
using testing::cTempFolder;
using testing::listTree;
using testing::readBytes;
using tools::cPackItem;

// Raw package bytes, for the inputs the writer never makes.
struct cPackageBytes
{
    // The package image built so far. Every builder method appends to it and returns *this, so an
    // entry is written as a chain of calls in the order its fields lie in the package.
    std::vector<uint8_t> bytes;

    // Low byte first, so 0x01020304 is appended as 04 03 02 01; the shifts 0, 8, 16 and 24 each
    // pick one byte.
    cPackageBytes& u32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(value >> shift));
        return *this;
    }
    // The characters, then a zero byte that ends the name: "a.dll" takes 6 bytes, and an empty
    // name takes just the one zero byte, as the "empty name" case needs.
    cPackageBytes& text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return *this;
    }
    cPackageBytes& raw(const std::vector<uint8_t>& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Magic, the version word 2 and four further words; the version 1 case in
    // HeaderVariantsAndEndings writes only the magic and the version, and "header cut short" stops
    // after the first of these words.
    cPackageBytes& header() { return u32(package::kMagic).u32(2).u32(0).u32(1).u32(0).u32(0); }
    // A file entry whose stated sizes may lie.
    cPackageBytes& file(const std::string& name, const std::vector<uint8_t>& packed,
                        uint32_t unpackedSize, uint32_t method = package::kMethodZlib)
    {
        // Type word, name, method, unpacked size, packed size, then the packed bytes. The packed
        // size always comes from packed.size(), so only the method and the unpacked size can lie
        // here; "packed size past the end" writes its fields by hand to lie about the packed size.
        return u32(package::File)
            .text(name)
            .u32(method)
            .u32(unpackedSize)
            .u32(uint32_t(packed.size()))
            .raw(packed);
    }
};

// compressBound gives the largest size a zlib stream of data can need; compress lowers size to
// what it wrote, and the resize trims the rest.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, data.data(), uLong(data.size()));
    packed.resize(size);
    return packed;
}

// Bytes that change with their position, so a block written at the wrong offset no longer matches:
// index 1 gives 31, and index 128 gives (3968 ^ 1) & 0xFF = 129.
std::vector<uint8_t> patterned(std::size_t size)
{
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = uint8_t((i * 31) ^ (i >> 7));
    return data;
}

// An entry just too large to be inflated whole, so it goes a block at a time; made once. Its
// pattern repeats every 251 bytes (so it packs quickly) and changes every 64 KiB, so a block
// written at the wrong place shows.
struct cLargeEntry
{
    // kWholeInflateMax + 4321 bytes, just past the whole-inflate limit. At index 65536 the byte is
    // 65536 % 251 + 1 = 25 + 1 = 26, where index 0 gave 0.
    std::vector<uint8_t> data = []
    {
        std::vector<uint8_t> bytes(package::kWholeInflateMax + 4321);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i % 251 + (i >> 16));
        return bytes;
    }();
    // Members are set in the order they are declared, so data is already filled when it is
    // deflated here; swapping the two fields would deflate an empty vector.
    std::vector<uint8_t> packed = deflated(data);
};

// Whether the file at path holds exactly data; read in large pieces, as the data may be large.
bool holds(const std::string& path, const std::vector<uint8_t>& data)
{
    // fclose is the deleter, so the file is closed on each of the returns below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file)
        return false;
    // A 1 MiB piece at a time, so even the large entry is never read whole into memory.
    std::vector<uint8_t> piece(1 << 20);
    std::size_t at = 0;
    // fread returns 0 at the end of the file or on a read error, and either ends the loop.
    while (const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get()))
    {
        // The size test comes first: it catches a file longer than data and keeps memcmp from
        // reading past data's end.
        if (at + got > data.size() || std::memcmp(piece.data(), data.data() + at, got) != 0)
            return false;
        at += got;
    }
    // A file shorter than data ends the loop early and fails here.
    return at == data.size();
}
const cLargeEntry& largeEntry()
{
    // Built on the first call and shared by every test after, so the slow deflate of the large
    // entry runs only once.
    static const cLargeEntry entry;
    return entry;
}

// Unpacks from memory with no progress callback and the default way of treating existing files;
// error may be left null.
bool extract(const std::string& target, const std::vector<uint8_t>& bytes,
             std::string* error = nullptr)
{
    cFileMemory source(bytes.data(), bytes.size());
    return extractPackage(target, source, {}, error);
}

TEST(ExtractPackage, UnpacksFoldersAndFilesAndReportsProgress)
{
    cTempFolder folder;
    // 20000 bytes is four full 4096-byte blocks and part of a fifth.
    std::vector<uint8_t> big = patterned(20000); // several 4096-byte blocks
    // Names use both backslash and slash as the separator; both must end up under the plugins
    // folder.
    std::vector<uint8_t> package = tools::buildPackage({
        {cPackItem::Folder, "plugins", {}},
        {cPackItem::File, "QeltView.dll", big},
        {cPackItem::File, "plugins\\plinth_gl.dll", bytesOf("gl")},
        {cPackItem::File, "plugins/empty.dll", {}},
    });

    struct Report
    {
        std::string text, path;
        float percent;
    };
    std::vector<Report> reports;
    cFileMemory source(package.data(), package.size());
    // The reported paths below are base + "/plugins", so the extractor inserts the separator;
    // ReplacesExistingFiles passes a trailing "/" instead.
    std::string base = folder.path(); // no trailing separator: one is added
    ASSERT_TRUE(extractPackage(base, source,
                               [&](const char* text, const std::string& path, float percent) {
                                   reports.push_back({text, path, percent});
                               }));

    EXPECT_EQ(readBytes(folder / "QeltView.dll"), big);
    EXPECT_EQ(readBytes(folder / "plugins/plinth_gl.dll"), bytesOf("gl"));
    EXPECT_TRUE(readBytes(folder / "plugins/empty.dll").empty());
    EXPECT_EQ(listTree(folder.path()),
              (std::vector<std::string>{"QeltView.dll", "plugins", "plugins/empty.dll",
                                        "plugins/plinth_gl.dll"}));

    ASSERT_FALSE(reports.empty());
    // The first report is for the folder entry, the first entry in the package.
    EXPECT_EQ(reports.front().path, base + "/plugins");
    float last = 0;
    for (const Report& report : reports)
    {
        EXPECT_EQ(report.text, "Loading");
        // Percentages may repeat but never go back, and the last report, for the last entry, is
        // exactly 100.
        EXPECT_GE(report.percent, last);
        last = report.percent;
    }
    EXPECT_FLOAT_EQ(reports.back().percent, 100.0f);
    EXPECT_EQ(reports.back().path, base + "/plugins/empty.dll");
}

TEST(ExtractPackage, ReplacesExistingFiles)
{
    cTempFolder folder;
    // The old file is longer than the new bytes; reading back exactly "new" shows the file is cut
    // to its new size, not just overwritten from its start.
    testing::writeBytes(folder / "a.dll", bytesOf("an older and longer library"));
    ASSERT_TRUE(extract(folder.path() + "/",
                        tools::buildPackage({{cPackItem::File, "a.dll", bytesOf("new")}})));
    EXPECT_EQ(readBytes(folder / "a.dll"), bytesOf("new"));
}

TEST(ExtractPackage, HeaderVariantsAndEndings)
{
    std::vector<uint8_t> packed = deflated(bytesOf("data"));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // All three are accepted: a version 1 header, a package that simply ends without an End entry,
    // and trailing bytes after End, which are not read.
    const Case cases[] = {
        // Version 1 has no header words after the version.
        {"version 1", cPackageBytes()
                          .u32(package::kMagic)
                          .u32(1)
                          .file("a.dll", packed, 4)
                          .u32(package::End)
                          .bytes},
        {"no end entry", cPackageBytes().header().file("a.dll", packed, 4).bytes},
        {"bytes after the end entry",
         cPackageBytes().header().file("a.dll", packed, 4).u32(package::End).u32(99).bytes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTempFolder folder;
        std::string error;
        EXPECT_TRUE(extract(folder.path(), c.bytes, &error)) << error;
        EXPECT_EQ(readBytes(folder / "a.dll"), bytesOf("data"));
    }
}

// Each faulty entry comes after a good one: the good one stays, the faulty one and everything
// after it leave nothing, inside or outside the target folder.
// Small entries, and entries that span several of the blocks an entry is inflated in.
TEST(ExtractPackage, RefusesFaultyEntries)
{
    // 5000 bytes is a small entry; 600000 bytes is more than twice the 256 KiB block size the size
    // test below works with.
    for (const uint32_t n : {5000u, 600000u})
    {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data = patterned(n);
        std::vector<uint8_t> packed = deflated(data);
        std::vector<uint8_t> damaged = packed;
        // Two bytes flipped in the middle of the stream, where inflating or its checksum must
        // fail.
        damaged[damaged.size() / 2] ^= 0x5A;
        damaged[damaged.size() / 2 + 1] ^= 0xA5;
        // Dropping 8 bytes removes the 4-byte Adler-32 trailer of the zlib stream and the last 4
        // bytes of deflated data.
        std::vector<uint8_t> cut(packed.begin(), packed.end() - 8);

        struct Case
        {
            const char* name;
            cPackageBytes entry;
        };
        // Each case is only the faulty entry; the loop below frames it between good.dll and
        // later.dll. The names cover climbing out with either separator, absolute paths, a drive
        // prefix, an empty name and a 304-character name.
        const Case cases[] = {
            {"unknown method", cPackageBytes().file("bad.dll", packed, n, 2)},
            {"unknown entry type", cPackageBytes().u32(7).text("bad.dll")},
            {"parent folder", cPackageBytes().file("../bad.dll", packed, n)},
            {"parent folder with backslash", cPackageBytes().file("..\\bad.dll", packed, n)},
            {"parent folder deeper in", cPackageBytes().file("sub/../../bad.dll", packed, n)},
            {"absolute name", cPackageBytes().file("/tmp/bad.dll", packed, n)},
            {"absolute name with backslash", cPackageBytes().file("\\bad.dll", packed, n)},
            {"drive prefix", cPackageBytes().file("C:bad.dll", packed, n)},
            {"empty name", cPackageBytes().file("", packed, n)},
            {"folder leaving the target", cPackageBytes().u32(package::Folder).text("..")},
            {"name too long", cPackageBytes().file(std::string(300, 'n') + ".dll", packed, n)},
            {"damaged stream", cPackageBytes().file("bad.dll", damaged, 5000)},
            {"stream cut short", cPackageBytes().file("bad.dll", cut, 5000)},
            {"inflates to more than stated", cPackageBytes().file("bad.dll", packed, n - 1)},
            {"inflates to less than stated", cPackageBytes().file("bad.dll", packed, n + 1)},
            {"packed size past the end", cPackageBytes()
                                             .u32(package::File)
                                             .text("bad.dll")
                                             .u32(1)
                                             .u32(n)
                                             .u32(0x7FFFFFFF)
                                             .raw(packed)},
            {"impossible unpacked size", cPackageBytes().file("bad.dll", packed, 0xFFFFFFFF)},
            {"entry header cut short", cPackageBytes().u32(package::File).text("bad.dll").u32(1)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            cTempFolder outer;
            std::string target = outer / "target";
            // The target lies inside outer, so listing outer also shows anything written beside
            // the target, such as a "../bad.dll".
            std::filesystem::create_directory(target);
            cPackageBytes bytes =
                cPackageBytes().header().file("good.dll", deflated(bytesOf("good")), 4);
            // later.dll is well formed; it must still not appear, as unpacking stops at the first
            // faulty entry.
            bytes.raw(c.entry.bytes).file("later.dll", deflated(bytesOf("later")), 5);

            std::string error;
            EXPECT_FALSE(extract(target, bytes.bytes, &error));
            EXPECT_FALSE(error.empty());
            // Only the target folder and the entry before the fault remain; neither bad.dll, nor
            // later.dll, nor a temporary file.
            EXPECT_EQ(listTree(outer.path()),
                      (std::vector<std::string>{"target", "target/good.dll"}));
        }
    }
}

// Entries are inflated whole, or block by block into the file when they are too large: sizes
// around a block's edge and over several blocks, and one beyond the whole inflater's limit, come
// out whole, with or without stamps.
TEST(ExtractPackage, EntriesOfAnySizeComeOutWhole)
{
    // Sizes one below, at and one above a 256 KiB block, over two blocks, and the large entry past
    // the whole-inflate limit.
    constexpr std::size_t kBlock = 256 * 1024;
    const std::size_t large = largeEntry().data.size();
    // Each folder is new, so both modes must write every file; KeepUnchanged also writes its
    // stamps then.
    for (const ExistingFiles existing : {ExistingFiles::Replace, ExistingFiles::KeepUnchanged})
        for (const std::size_t size : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 12345, large})
        {
            SCOPED_TRACE(size);
            cTempFolder folder;
            // Only the large entry uses its cached packed bytes behind a hand-written header; the
            // other sizes are packed by buildPackage each time.
            const std::vector<uint8_t> data = size == large ? largeEntry().data : patterned(size);
            // The large entry's packed bytes are made once.
            const std::vector<uint8_t> package =
                size == large ? cPackageBytes()
                                    .header()
                                    .file("big.dll", largeEntry().packed, uint32_t(size))
                                    .bytes
                              : tools::buildPackage({{cPackItem::File, "big.dll", data}});
            cFileMemory source(package.data(), package.size());
            std::string error;
            ASSERT_TRUE(extractPackage(folder.path(), source, {}, &error, existing)) << error;
            EXPECT_TRUE(holds(folder / "big.dll", data));
        }
}

// The same faults in an entry inflated block by block: each is named, and neither the entry nor
// its temporary file stays behind.
TEST(ExtractPackage, RefusesFaultyLargeEntries)
{
    const cLargeEntry& large = largeEntry();
    // The stated size is the true size, so n - 1 and n + 1 give the two size lies.
    const uint32_t n = uint32_t(large.data.size());
    std::vector<uint8_t> damaged = large.packed;
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() / 2 + 1] ^= 0xA5;
    const std::vector<uint8_t> cut(large.packed.begin(), large.packed.end() - 8);
    struct Case
    {
        const char* name;
        cPackageBytes entry;
        const char* reason;
    };
    // Each reason is a piece of the expected message; a cut stream is reported as damaged, like a
    // corrupted one.
    const Case cases[] = {
        {"damaged stream", cPackageBytes().file("bad.dll", damaged, n), "damaged"},
        {"stream cut short", cPackageBytes().file("bad.dll", cut, n), "damaged"},
        {"inflates to more than stated", cPackageBytes().file("bad.dll", large.packed, n - 1),
         "inflates to more than"},
        {"inflates to less than stated", cPackageBytes().file("bad.dll", large.packed, n + 1),
         "instead of"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTempFolder folder;
        cPackageBytes bytes =
            cPackageBytes().header().file("good.dll", deflated(bytesOf("good")), 4);
        bytes.raw(c.entry.bytes);
        std::string error;
        EXPECT_FALSE(extract(folder.path(), bytes.bytes, &error));
        EXPECT_NE(error.find("bad.dll"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // good.dll comes before the fault and stays; nothing is left under bad.dll or any other
        // name.
        EXPECT_EQ(listTree(folder.path()), (std::vector<std::string>{"good.dll"}));
    }
}

// A file system that refuses bytes part way through an entry (here a file size limit, as a full
// disk would): the entry is reported with the reason, and no part of it is left under its name
// or a temporary one. Both ways of inflating.
TEST(ExtractPackage, FailsWhenTheBytesCannotBeWritten)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> packed;
        uint32_t size;
    };
    // Both entries are far larger than the 64 KiB limit set below, so writing fails part way
    // through; small.dll, 5 bytes, fits below it.
    const Case cases[] = {
        {"inflated whole", deflated(patterned(300000)), 300000},
        {"inflated by blocks", largeEntry().packed, uint32_t(largeEntry().data.size())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTempFolder folder;
        const std::vector<uint8_t> package = cPackageBytes()
                                                 .header()
                                                 .file("small.dll", deflated(bytesOf("small")), 5)
                                                 .file("big.dll", c.packed, c.size)
                                                 .bytes;

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        // Only the soft limit is lowered, so the old limit can be set back below without
        // privileges.
        limited.rlim_cur = 64 * 1024;
        // Past the limit a write fails with EFBIG instead of ending the process.
        const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // From here until the limit is restored nothing may return early, or the rest of the tests
        // would run under the limit.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string error;
        const bool unpacked = extract(folder.path(), package, &error);
        // The limit and the handler are restored right after unpacking and before any check,
        // whatever the result.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(unpacked);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_NE(error.find("big.dll"), std::string::npos) << error;
        // The message carries the system's text for EFBIG, the reason the write failed.
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
        EXPECT_EQ(listTree(folder.path()), (std::vector<std::string>{"small.dll"}));
    }
}

TEST(ExtractPackage, RefusesWrongMagicAndCutHeaders)
{
    // A wrong magic, no bytes at all, the magic alone, and a header that stops after its third
    // word.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"wrong magic", cPackageBytes().u32(0x12345678).u32(2).bytes},
        {"empty", {}},
        {"magic only", cPackageBytes().u32(package::kMagic).bytes},
        {"header cut short", cPackageBytes().u32(package::kMagic).u32(2).u32(0).bytes},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        cTempFolder folder;
        std::string error;
        EXPECT_FALSE(extract(folder.path(), bytes, &error));
        EXPECT_FALSE(error.empty());
        // A refused header leaves the folder empty: nothing is created before the header is read
        // whole.
        EXPECT_TRUE(listTree(folder.path()).empty());
    }
}

TEST(ExtractPackage, FailsWhenAFileCannotBeCreated)
{
    cTempFolder folder;
    std::string error;
    // The target folder does not exist and is not made; the error must name the file it could not
    // create.
    EXPECT_FALSE(extract(folder / "missing",
                         tools::buildPackage({{cPackItem::File, "a.dll", bytesOf("a")}}), &error));
    EXPECT_NE(error.find("a.dll"), std::string::npos);
    EXPECT_TRUE(listTree(folder.path()).empty());
}

// A second unpacking into the same folder that may keep unchanged files: what happened to the
// folder in between decides whether "sub/a.dll" is written again. A file left alone keeps the
// old time stamp given to it after the first unpacking; either way it ends with the package's
// bytes.
TEST(ExtractPackage, KeepsOnlyFilesUnpackedFromTheSameBytesAndStillIntact)
{
    // meanwhile changes the folder between the two unpackings, packageChanges gives the second
    // package other bytes of the same size, and kept says whether sub/a.dll must keep its old time
    // stamp.
    struct cCase
    {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> meanwhile;
        bool packageChanges;
        ExistingFiles existing;
        bool kept;
    };
    const auto nothing = [](const std::filesystem::path&) {};
    const std::vector<cCase> cases = {
        {"nothing changed", nothing, false, ExistingFiles::KeepUnchanged, true},
        {"every file replaced on request", nothing, false, ExistingFiles::Replace, false},
        {"the package holds other bytes", nothing, true, ExistingFiles::KeepUnchanged, false},
        {"the file was damaged at the same size",
         [](const std::filesystem::path& folder)
         {
             std::vector<uint8_t> bytes = readBytes(folder / "sub/a.dll");
             bytes[bytes.size() / 2] ^= 0xFF;
             testing::writeBytes(folder / "sub/a.dll", bytes);
         },
         false, ExistingFiles::KeepUnchanged, false},
        {"the file was cut short",
         [](const std::filesystem::path& folder)
         { std::filesystem::resize_file(folder / "sub/a.dll", 100); },
         false, ExistingFiles::KeepUnchanged, false},
        {"the file was removed",
         [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "sub/a.dll"); },
         false, ExistingFiles::KeepUnchanged, false},
        {"the stamp was removed",
         [](const std::filesystem::path& folder)
         { std::filesystem::remove(folder / "sub/.a.dll.unpacked"); },
         false, ExistingFiles::KeepUnchanged, false},
        {"the stamp was cut short",
         [](const std::filesystem::path& folder)
         { std::filesystem::resize_file(folder / "sub/.a.dll.unpacked", 7); },
         false, ExistingFiles::KeepUnchanged, false},
    };
    const std::vector<uint8_t> first = patterned(30000);
    std::vector<uint8_t> second = first;
    // One changed byte at the same size, so a check by size alone would wrongly keep the old file.
    second[12345] ^= 0x5A; // same size, other bytes
    const auto packageOf = [](const std::vector<uint8_t>& library)
    {
        return tools::buildPackage({{cPackItem::Folder, "sub", {}},
                                    {cPackItem::File, "sub\\a.dll", library},
                                    {cPackItem::File, "b.dll", bytesOf("b")}});
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTempFolder folder;
        const std::vector<uint8_t> before = packageOf(first);
        cFileMemory firstSource(before.data(), before.size());
        ASSERT_TRUE(
            extractPackage(folder.path(), firstSource, {}, nullptr, ExistingFiles::KeepUnchanged));
        ASSERT_EQ(readBytes(folder / "sub/a.dll"), first);
        // The stamp time is 48 hours back; a file written again gets the present time, so
        // comparing with old tells whether it was kept.
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        std::filesystem::last_write_time(folder / "sub/a.dll", old);
        c.meanwhile(folder.path());

        const std::vector<uint8_t> after = packageOf(c.packageChanges ? second : first);
        cFileMemory secondSource(after.data(), after.size());
        std::string error;
        ASSERT_TRUE(extractPackage(folder.path(), secondSource, {}, &error, c.existing)) << error;
        EXPECT_EQ(readBytes(folder / "sub/a.dll"), c.packageChanges ? second : first);
        EXPECT_EQ(readBytes(folder / "b.dll"), bytesOf("b"));
        // b.dll is checked only for its bytes; it is rewritten or kept under the same rules.
        EXPECT_EQ(std::filesystem::last_write_time(folder / "sub/a.dll") == old, c.kept);
    }
}

TEST(ListPackage, ListsEntriesWithoutInflating)
{
    std::vector<uint8_t> package = tools::buildPackage(
        {{cPackItem::Folder, "sub", {}}, {cPackItem::File, "sub/a.dll", patterned(1000)}});
    cFileMemory source(package.data(), package.size());
    std::vector<cPackageEntryInfo> entries;
    // Only the entries' headers are read: type, name and both sizes, with nothing inflated or
    // written.
    ASSERT_TRUE(listPackage(source, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, package::Folder);
    EXPECT_EQ(entries[0].name, "sub");
    // The name is reported as stored, here with a slash.
    EXPECT_EQ(entries[1].name, "sub/a.dll");
    EXPECT_EQ(entries[1].unpackedSize, 1000u);
    // buildPackage is expected to deflate exactly as deflated does, so both give the same packed
    // size for the same bytes.
    EXPECT_EQ(entries[1].packedSize, deflated(patterned(1000)).size());
}

} // namespace
} // namespace qelt
