// Writers of the library package and the scene archive.
#include "tools/pack_writer.h"

#include "app/package.h"
#include "platform/atomic_write.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace qelt::tools
{

namespace
{

// Appends the value as four bytes, lowest byte first, so 0x01020304 becomes 04 03 02 01.
void putUint32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Appends the text and then a zero byte, which marks where the name ends for a reader.
void putText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

// The records go into a separate body first because the header needs the file count and size
// totals, and these are only known after every item has been seen. Folder records hold only their
// tag and name.
std::vector<uint8_t> buildPackage(const std::vector<cPackItem>& items)
{
    std::vector<uint8_t> body;
    uint32_t fileCount = 0, totalUnpacked = 0, totalPacked = 0;
    for (const cPackItem& item : items)
    {
        if (item.kind == cPackItem::Folder)
        {
            putUint32(body, package::Folder);
            putText(body, item.name);
            continue;
        }
        uLongf packedSize = compressBound(uLong(item.data.size()));
        std::vector<uint8_t> packed(packedSize);
        // Throwing here means no partial package is ever returned.
        if (compress(packed.data(), &packedSize, item.data.data(), uLong(item.data.size())) != Z_OK)
            throw std::runtime_error("zlib cannot compress \"" + item.name + "\"");
        putUint32(body, package::File);
        putText(body, item.name);
        putUint32(body, package::kMethodZlib);
        putUint32(body, uint32_t(item.data.size()));
        putUint32(body, uint32_t(packedSize));
        body.insert(body.end(), packed.begin(), packed.begin() + packedSize);
        ++fileCount;
        totalUnpacked += uint32_t(item.data.size());
        totalPacked += uint32_t(packedSize);
    }
    // The End tag closes the record list after the last folder or file.
    putUint32(body, package::End);

    std::vector<uint8_t> out;
    putUint32(out, package::kMagic);
    putUint32(out, package::kVersion);
    // The third header word is always written as zero.
    putUint32(out, 0);
    putUint32(out, fileCount);
    putUint32(out, totalUnpacked);
    putUint32(out, totalPacked);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Each entry is its name with a trailing zero, then a four-byte size, then its data. A single zero
// byte ends the archive, where a reader would expect the next name.
std::vector<uint8_t> buildArchive(const std::vector<cArchiveItem>& items)
{
    std::vector<uint8_t> out;
    for (const cArchiveItem& item : items)
    {
        putText(out, item.name);
        putUint32(out, uint32_t(item.data.size()));
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
    out.push_back(0);
    return out;
}

// Reads in 64 KiB blocks until fread returns 0. The vector is cleared only once the file has
// opened, so a failed open leaves the caller's bytes as they were. A read error keeps what was
// read so far and returns false.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        if (error)
            *error = "cannot open \"" + path + "\"";
        return false;
    }
    bytes.clear();
    uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok && error)
        *error = "cannot read \"" + path + "\"";
    return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    // The write goes through a temporary name that is renamed once written (see -o in the usage
    // text).
    return platform::writeFileAtomically(path, bytes.data(), bytes.size(), error);
}

} // namespace qelt::tools
