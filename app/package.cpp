// Unpacking the library package: folders and zlib-compressed files below a target folder.
#include "app/package.h"

#include "core/file.h"
#include "platform/atomic_write.h"
#include "platform/path.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace qelt
{

namespace
{

// Deflate cannot shrink data by more than about 1032:1, so a stated unpacked size beyond this
// is a lie that would otherwise cost a huge allocation.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Packed bytes are read in blocks of this size so that progress moves during a large entry.
constexpr std::size_t kBlockSize = 4096;
// Blocks of the larger entries: small enough to stay in the cache from inflate to write.
constexpr std::size_t kInflateBlockSize = 256 * 1024;

// A buffer reused from entry to entry; it grows but is never cleared, since every byte handed
// out is written before it is read.
class cScratch
{
  public:
    uint8_t* reserve(std::size_t size)
    {
        if (size > capacity_)
        {
            bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size);
            capacity_ = size;
        }
        return bytes_.get();
    }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
};

struct Unpacker
{
    Unpacker(const PackageProgress& progress, std::string* error, ExistingFiles existing)
        : progress(progress), error(error), existing(existing)
    {
    }

    const PackageProgress& progress;
    std::string* error;
    ExistingFiles existing;
    uint32_t totalPacked = 0;
    uint64_t packedRead = 0;
    cScratch packed;   // one entry's packed bytes
    cScratch unpacked; // one entry's unpacked bytes, or one block of a large entry's

    // Made on first use and kept for every later entry; null when it cannot be made.
    libdeflate_decompressor* inflater()
    {
        if (!inflater_)
            inflater_.reset(libdeflate_alloc_decompressor());
        return inflater_.get();
    }
    struct cFreeInflater
    {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, cFreeInflater> inflater_;

    bool fail(const std::string& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    void report(const std::string& path)
    {
        if (!progress)
            return;
        float percent = totalPacked ? float(double(packedRead) * 100.0 / totalPacked) : 0.0f;
        progress("Loading", path, std::min(percent, 100.0f));
    }
};

// A name is taken only when it stays below the target folder: no leading separator, no drive
// prefix, no ".." folder.
bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.find(':') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

int64_t bytesLeft(cFile& source)
{
    int64_t position = source.tell();
    int64_t size = source.size();
    return position < 0 || size < position ? 0 : size - position;
}

// ---------------------------------------------------------------------------------------------
// Stamps of unpacked files
// ---------------------------------------------------------------------------------------------

// What a file was unpacked from and what it then held: four little-endian 32-bit numbers.
struct cUnpackStamp
{
    uint32_t packedSize = 0;
    uint32_t packedChecksum = 0; // zlib's CRC-32
    uint32_t unpackedSize = 0;
    uint32_t unpackedChecksum = 0;

    static constexpr std::size_t kBytes = 16;

    bool operator==(const cUnpackStamp&) const = default;
};

// ".<name>.unpacked" in the folder of the file (path in the system's form).
std::string stampPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".unpacked";
}

std::optional<cUnpackStamp> readStamp(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::openFile(path, "rb"),
                                                          std::fclose);
    uint8_t bytes[cUnpackStamp::kBytes + 1];
    if (!file || std::fread(bytes, 1, sizeof bytes, file.get()) != cUnpackStamp::kBytes)
        return std::nullopt;
    auto word = [&](std::size_t at)
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    return cUnpackStamp{word(0), word(4), word(8), word(12)};
}

bool writeStamp(const std::string& path, const cUnpackStamp& stamp)
{
    uint8_t bytes[cUnpackStamp::kBytes];
    const uint32_t words[4] = {stamp.packedSize, stamp.packedChecksum, stamp.unpackedSize,
                               stamp.unpackedChecksum};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    platform::cAtomicFile output(path, platform::cAtomicFile::Durability::Flushed);
    return output.isOpen() && output.write(bytes, sizeof bytes) && output.commit();
}

// The size and CRC-32 of a file's content, when it can be read.
std::optional<std::pair<uint64_t, uint32_t>> contentChecksum(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::openFile(path, "rb"),
                                                          std::fclose);
    if (!file)
        return std::nullopt;
    uint8_t block[65536];
    uint64_t size = 0;
    uLong checksum = crc32(0, Z_NULL, 0);
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
    {
        checksum = crc32(checksum, block, uInt(got));
        size += got;
    }
    if (std::ferror(file.get()))
        return std::nullopt;
    return std::make_pair(size, uint32_t(checksum));
}

// True when the file at path is what an earlier unpacking of the same packed bytes wrote.
bool unpackedAlready(const std::string& path, const cUnpackStamp& expected)
{
    const std::optional<cUnpackStamp> stamp = readStamp(stampPath(path));
    if (!stamp || stamp->packedSize != expected.packedSize ||
        stamp->packedChecksum != expected.packedChecksum ||
        stamp->unpackedSize != expected.unpackedSize)
        return false;
    const auto content = contentChecksum(path);
    return content && content->first == stamp->unpackedSize &&
           content->second == stamp->unpackedChecksum;
}

// ---------------------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------------------

// What inflating an entry came to. produced counts the bytes of an ended stream; checksum is
// their CRC-32 when it was asked for.
struct cInflated
{
    enum Outcome
    {
        Ended,      // the stream ended within the stated size
        TooLong,    // it inflates to more than the stated size
        Damaged,    // it is not a whole, valid zlib stream
        NotWritten, // the file refused the bytes
        NoInflater, // the inflater could not be made
    };
    Outcome outcome = Ended;
    uint64_t produced = 0;
    uint32_t checksum = 0;
};

// Inflated whole in one call into a buffer reused from entry to entry, then written in one go:
// the whole-buffer inflater runs about twice as fast as zlib's stream inflater.
cInflated inflateWhole(Unpacker& unpacker, const uint8_t* packed, uint32_t packedSize,
                       uint32_t unpackedSize, platform::cAtomicFile& output, bool keepChecksum)
{
    libdeflate_decompressor* inflater = unpacker.inflater();
    if (inflater == nullptr)
        return {cInflated::NoInflater};
    uint8_t* out = unpacker.unpacked.reserve(std::max<std::size_t>(unpackedSize, 1));
    // Bytes after the end of the stream are let be, as zlib does.
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress(inflater, packed, packedSize, out, unpackedSize, &produced))
    {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return {cInflated::TooLong};
    default:
        return {cInflated::Damaged};
    }
    if (produced != unpackedSize)
        return {cInflated::Ended, produced};
    if (!output.write(out, produced))
        return {cInflated::NotWritten};
    const uint32_t checksum =
        keepChecksum ? uint32_t(crc32(crc32(0, Z_NULL, 0), out, uInt(produced))) : 0;
    return {cInflated::Ended, produced, checksum};
}

// Inflated a block at a time straight into the file being written, so a stated size costs no
// memory before the data has produced it.
cInflated inflateByBlocks(Unpacker& unpacker, const uint8_t* packed, uint32_t packedSize,
                          uint32_t unpackedSize, platform::cAtomicFile& output, bool keepChecksum)
{
    uint8_t* block = unpacker.unpacked.reserve(kInflateBlockSize);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return {cInflated::NoInflater};
    zs.next_in = const_cast<uint8_t*>(packed);
    zs.avail_in = packedSize;
    uLong checksum = crc32(0, Z_NULL, 0);
    // One byte more than stated catches a stream that inflates to more.
    uint64_t room = uint64_t(unpackedSize) + 1;
    int result = Z_OK;
    bool written = true;
    while (result == Z_OK && room > 0 && written)
    {
        const std::size_t blockRoom = std::size_t(std::min<uint64_t>(room, kInflateBlockSize));
        zs.next_out = block;
        zs.avail_out = uInt(blockRoom);
        result = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = blockRoom - zs.avail_out;
        room -= produced;
        // Nothing more can come once the input is used up and the block has room left.
        if (result == Z_BUF_ERROR || (result == Z_OK && zs.avail_in == 0 && zs.avail_out > 0))
            result = Z_DATA_ERROR;
        if (room == 0 || produced == 0)
            continue;
        written = output.write(block, produced);
        if (keepChecksum)
            checksum = crc32(checksum, block, uInt(produced));
    }
    const uint64_t produced = zs.total_out;
    inflateEnd(&zs);
    if (produced > unpackedSize)
        return {cInflated::TooLong};
    if (!written)
        return {cInflated::NotWritten};
    if (result != Z_STREAM_END)
        return {cInflated::Damaged};
    return {cInflated::Ended, produced, uint32_t(checksum)};
}

// The file's own reason (a full disk, a size limit) follows the entry's path.
std::string cannotWrite(const std::string& path, const platform::cAtomicFile& output)
{
    return "cannot write \"" + path + "\"" +
           (output.error().empty() ? "" : " (" + output.error() + ")");
}

// Reads packedSize bytes in blocks (so progress moves during a large entry), inflates them and
// writes the result, which must be exactly unpackedSize bytes.
bool unpackEntry(Unpacker& unpacker, cFile& source, const std::string& path, uint32_t packedSize,
                 uint32_t unpackedSize)
{
    uint8_t* packed = unpacker.packed.reserve(packedSize);
    for (uint32_t done = 0; done < packedSize;)
    {
        std::size_t n = std::min<std::size_t>(kBlockSize, packedSize - done);
        if (source.read(packed + done, n) != n)
            return unpacker.fail("package entry \"" + path + "\" is cut short");
        done += uint32_t(n);
        unpacker.packedRead += n;
        unpacker.report(path);
    }

    const std::string native = platform::toNativeSeparators(path);
    cUnpackStamp stamp;
    if (unpacker.existing == ExistingFiles::KeepUnchanged)
    {
        stamp.packedSize = packedSize;
        stamp.packedChecksum = uint32_t(crc32(crc32(0, Z_NULL, 0), packed, uInt(packedSize)));
        stamp.unpackedSize = unpackedSize;
        if (unpackedAlready(native, stamp))
            return true;
    }

    platform::cAtomicFile output(native, platform::cAtomicFile::Durability::Flushed);
    if (!output.isOpen())
        return unpacker.fail("cannot create \"" + path + "\"");
    const bool keepChecksum = unpacker.existing == ExistingFiles::KeepUnchanged;
    const cInflated inflated =
        unpackedSize <= package::kWholeInflateMax
            ? inflateWhole(unpacker, packed, packedSize, unpackedSize, output, keepChecksum)
            : inflateByBlocks(unpacker, packed, packedSize, unpackedSize, output, keepChecksum);
    switch (inflated.outcome)
    {
    case cInflated::TooLong:
        return unpacker.fail("package entry \"" + path + "\" inflates to more than " +
                             std::to_string(unpackedSize) + " bytes");
    case cInflated::NotWritten:
        return unpacker.fail(cannotWrite(path, output));
    case cInflated::Damaged:
        return unpacker.fail("package entry \"" + path + "\" holds a damaged zlib stream");
    case cInflated::NoInflater:
        return unpacker.fail("cannot start inflating \"" + path + "\"");
    case cInflated::Ended:
        break;
    }
    if (inflated.produced != unpackedSize)
        return unpacker.fail("package entry \"" + path + "\" inflates to " +
                             std::to_string(inflated.produced) + " bytes instead of " +
                             std::to_string(unpackedSize));

    // Written whole or not at all, so a failure never leaves a cut library and a reader never sees
    // a half-written one. The folder is rewritten at every start, so no sync.
    if (!output.commit())
        return unpacker.fail(cannotWrite(path, output));
    // A stamp that cannot be written only means the next start writes the file again.
    if (unpacker.existing == ExistingFiles::KeepUnchanged)
    {
        stamp.unpackedChecksum = inflated.checksum;
        writeStamp(stampPath(native), stamp);
    }
    return true;
}

bool extractFile(Unpacker& unpacker, cFile& source, const std::string& base)
{
    std::string name = source.readText();
    uint32_t method = source.readUint32();
    uint32_t unpackedSize = source.readUint32();
    uint32_t packedSize = source.readUint32();
    if (method != package::kMethodZlib)
        return unpacker.fail("package entry \"" + name + "\" uses unknown method " +
                             std::to_string(method));
    if (!isSafeEntryName(name))
        return unpacker.fail("package entry name \"" + name + "\" leaves the target folder");
    std::string path = base + name;
    if (path.size() > package::kMaxPath)
        return unpacker.fail("package entry path \"" + path + "\" is too long");
    if (packedSize > bytesLeft(source))
        return unpacker.fail("package entry \"" + name + "\" runs past the end of the package");
    if (unpackedSize > uint64_t(packedSize) * kMaxDeflateRatio + 64)
        return unpacker.fail("package entry \"" + name + "\" states an impossible size");
    if (!unpackEntry(unpacker, source, path, packedSize, unpackedSize))
        return false;
    unpacker.report(path);
    return true;
}

bool extractFolder(Unpacker& unpacker, cFile& source, const std::string& base)
{
    std::string name = source.readText();
    if (!isSafeEntryName(name))
        return unpacker.fail("package folder name \"" + name + "\" leaves the target folder");
    std::string path = base + name;
    if (path.size() > package::kMaxPath)
        return unpacker.fail("package folder path \"" + path + "\" is too long");
    // An existing folder is fine; a failure shows when a file is written into it.
    platform::createFolder(path);
    unpacker.report(path);
    return true;
}

// Reads the magic and, for version 2, the header words; returns the total packed size, or
// nothing when the magic is wrong.
std::optional<uint32_t> readHeader(cFile& source)
{
    if (source.readUint32() != package::kMagic)
        return std::nullopt;
    uint32_t totalPacked = 0;
    if (source.readUint32() == package::kVersion)
    {
        source.readUint32(); // reserved
        source.readUint32(); // file entry count
        source.readUint32(); // total unpacked size
        totalPacked = source.readUint32();
    }
    return totalPacked;
}

} // namespace

bool extractPackage(const std::string& targetFolder, cFile& source, const PackageProgress& progress,
                    std::string* error, ExistingFiles existing)
{
    Unpacker unpacker{progress, error, existing};
    std::string base = targetFolder;
    if (!base.empty() && base.back() != '/' && base.back() != ':' && base.back() != '\\')
        base += '/';

    try
    {
        std::optional<uint32_t> totalPacked = readHeader(source);
        if (!totalPacked)
            return unpacker.fail("not a package (wrong magic)");
        unpacker.totalPacked = *totalPacked;
        while (!source.eof())
        {
            uint32_t type = source.readUint32();
            switch (type)
            {
            case package::End:
                return true;
            case package::Folder:
                if (!extractFolder(unpacker, source, base))
                    return false;
                break;
            case package::File:
                if (!extractFile(unpacker, source, base))
                    return false;
                break;
            default:
                return unpacker.fail("unknown package entry type " + std::to_string(type));
            }
        }
        return true;
    }
    catch (const cFileException& exception)
    {
        return unpacker.fail("package is cut short (a read of " +
                             std::to_string(exception.byteCount) + " bytes failed)");
    }
}

bool listPackage(cFile& source, std::vector<cPackageEntryInfo>& entries, std::string* error)
{
    auto fail = [&](const std::string& reason)
    {
        if (error)
            *error = reason;
        return false;
    };
    try
    {
        if (!readHeader(source))
            return fail("not a package (wrong magic)");
        while (!source.eof())
        {
            cPackageEntryInfo entry;
            entry.type = source.readUint32();
            if (entry.type == package::End)
                return true;
            if (entry.type != package::Folder && entry.type != package::File)
                return fail("unknown package entry type " + std::to_string(entry.type));
            entry.name = source.readText();
            if (entry.type == package::File)
            {
                source.readUint32(); // method
                entry.unpackedSize = source.readUint32();
                entry.packedSize = source.readUint32();
                if (entry.packedSize > bytesLeft(source))
                    return fail("package entry \"" + entry.name +
                                "\" runs past the end of the package");
                source.seek(entry.packedSize, cFile::Current);
            }
            entries.push_back(std::move(entry));
        }
        return true;
    }
    catch (const cFileException&)
    {
        return fail("package is cut short");
    }
}

} // namespace qelt
