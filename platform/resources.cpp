// The resource block appended to a program file: finding and checking it, reading it through a
// read-only mapping, and rewriting it beside an appended scene.
//
// Block layout, all numbers little-endian, offsets from the start of the file:
//   entries' bytes, one after another
//   directory: per entry u16 type length, type, u16 name length, name, u16 language,
//              u64 offset, u64 size
//   footer (40 bytes): u64 block start, u64 directory offset, u64 directory size,
//                      u32 entry count, u32 format version, 8-byte magic
// The footer ends the block. The magic's last byte is not the scene filler byte, so the block's
// end can be found by skipping the filler back from an appended scene.
#include "platform/resources.h"

#include "platform/atomic_write.h"
#include "platform/path.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qelt::platform
{

namespace
{

// The last eight bytes of every footer; parseResourceLayout compares them at the block's end
// before it trusts any other footer field.
constexpr uint8_t kMagic[8] = {'Q', 'E', 'L', 'T', 'R', 'E', 'S', '1'};
// If this byte could be filler, the backward skip over filler in parseResourceLayout could run
// into the footer and the magic would never be found.
static_assert(kMagic[7] != cSceneTrailer::kFiller, "the block's end must not look like filler");
constexpr uint32_t kVersion = 1;
// 8 block start + 8 directory offset + 8 directory size + 4 count + 4 version + 8 magic = 40.
constexpr uint64_t kFooterSize = 40;
// Two empty strings with their lengths, the language, the offset and the size.
constexpr uint64_t kSmallestDirectoryEntry = 2 + 2 + 2 + 8 + 8;
// The largest gap that rounding a scene offset up to the alignment can leave: for an alignment of
// N, at most N - 1 filler bytes. The filler skip in parseResourceLayout stops after this many.
constexpr uint64_t kMaxFiller = cSceneTrailer::kAlignment - 1;

// ---------------------------------------------------------------------------------------------
// Little-endian numbers
// ---------------------------------------------------------------------------------------------

uint64_t readLittle(const uint8_t* bytes, int count)
{
    // Builds the value from the highest byte down, so {0x34, 0x12} with count 2 gives 0x1234;
    // count is at most 8.
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
    {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Writes the lowest byte first; bits above count * 8 are dropped, so callers must keep value
// within count bytes.
void appendLittle(std::vector<uint8_t>* out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
    {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Callers may pass a null error when they do not want the text.
void setError(std::string* error, const std::string& text)
{
    if (error != nullptr)
    {
        *error = text;
    }
}

// Reads the directory one field at a time; every read is checked against the directory's end.
class cDirectoryCursor
{
  public:
    // Reads only within [position, end); parseResourceLayout passes the footer's start as end, so
    // the directory cannot be read past into the footer.
    cDirectoryCursor(const uint8_t* file, uint64_t position, uint64_t end)
        : file_(file), position_(position), end_(end)
    {
    }

    bool number(int count, uint64_t* value)
    {
        // Compared as end minus position rather than position plus count, so a large count cannot
        // overflow; position never passes end because every advance is checked first.
        if (end_ - position_ < static_cast<uint64_t>(count))
        {
            return false;
        }
        *value = readLittle(file_ + position_, count);
        position_ += count;
        return true;
    }

    bool text(std::string* value)
    {
        uint64_t length = 0;
        // The two-byte length is at most 65535, and the text must fit wholly in what is left of
        // the directory.
        if (!number(2, &length) || end_ - position_ < length)
        {
            return false;
        }
        value->assign(reinterpret_cast<const char*>(file_ + position_), length);
        position_ += length;
        return true;
    }

    // parseResourceLayout needs this to be 0 after the last entry.
    uint64_t left() const { return end_ - position_; }

  private:
    const uint8_t* file_;
    uint64_t position_;
    uint64_t end_;
};

// ---------------------------------------------------------------------------------------------
// A read-only mapping of a whole file
// ---------------------------------------------------------------------------------------------

class cMappedFile
{
  public:
    cMappedFile() = default;
    cMappedFile(const cMappedFile&) = delete;
    cMappedFile& operator=(const cMappedFile&) = delete;
    // An empty file is never mapped, so there may be nothing to unmap.
    ~cMappedFile()
    {
        if (data_ != nullptr)
        {
            ::munmap(const_cast<uint8_t*>(data_), size_);
        }
    }

    bool open(const std::string& path, std::string* error)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            setError(error, "cannot open " + path + ": " + std::strerror(errno));
            return false;
        }
        // fstat on the opened descriptor, so the size belongs to the file actually opened even if
        // the path is replaced meanwhile.
        bool ok = ::fstat(fd, &info_) == 0 && S_ISREG(info_.st_mode);
        if (!ok)
        {
            setError(error, path + " is not a regular file");
        }
        // An empty regular file succeeds with no mapping and size 0; parseResourceLayout accepts a
        // null image only when its size is 0.
        size_ = ok ? static_cast<uint64_t>(info_.st_size) : 0;
        if (ok && size_ > 0)
        {
            // The mapping stays valid after the descriptor is closed below.
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            ok = data != MAP_FAILED;
            if (ok)
            {
                data_ = static_cast<const uint8_t*>(data);
            }
            else
            {
                setError(error, "cannot map " + path + ": " + std::strerror(errno));
            }
        }
        ::close(fd);
        return ok;
    }

    // Hands the mapping over; the caller unmaps it.
    const uint8_t* release()
    {
        // After this the destructor no longer unmaps, so the mapping outlives this object.
        const uint8_t* data = data_;
        data_ = nullptr;
        return data;
    }

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    // Kept so the modification time can be compared when an update commits.
    const struct stat& info() const { return info_; }

  private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    struct stat info_
    {
    };
};

int64_t modifiedNanoseconds(const struct stat& info)
{
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Finding and checking the block
// ---------------------------------------------------------------------------------------------

bool parseResourceLayout(const uint8_t* file, uint64_t size, cResourceLayout* layout,
                         std::string* error)
{
    *layout = cResourceLayout{};
    // A null image is only accepted when it is empty.
    if (file == nullptr && size > 0)
    {
        setError(error, "no file image");
        return false;
    }
    // The scene is found first because the block's end depends on where the scene starts.
    layout->scene = findSceneTrailer(file, size);

    // The block ends at the file's end, or in front of the filler before an appended scene.
    uint64_t end = size;
    if (layout->scene)
    {
        end = layout->scene->offset;
        // The loop stops at the first byte that is not filler or after kMaxFiller bytes; since the
        // magic's last byte is never filler, it cannot eat into a footer.
        for (uint64_t skipped = 0;
             skipped < kMaxFiller && end > 0 && file[end - 1] == cSceneTrailer::kFiller; ++skipped)
        {
            --end;
        }
    }
    // Without a block these mark an empty block where one would go: in front of the scene or at
    // the file's end. commit builds the new block from blockStart, so everything before it is
    // kept.
    layout->blockStart = layout->scene ? layout->scene->offset : size;
    layout->blockEnd = layout->blockStart;
    // No magic at the end means no block, which is not an error; the size check also keeps the
    // comparison from reading before the file's start.
    if (end < kFooterSize || std::memcmp(file + end - sizeof kMagic, kMagic, sizeof kMagic) != 0)
    {
        return true;
    }

    // Footer fields sit at offsets 0, 8, 16, 24 and 28 from its start; the magic fills 32 to 40.
    const uint64_t footer = end - kFooterSize;
    const uint64_t blockStart = readLittle(file + footer, 8);
    const uint64_t directoryOffset = readLittle(file + footer + 8, 8);
    const uint64_t directorySize = readLittle(file + footer + 16, 8);
    const uint64_t count = readLittle(file + footer + 24, 4);
    const uint64_t version = readLittle(file + footer + 28, 4);
    if (version != kVersion)
    {
        setError(error, "resource block has unknown format version " + std::to_string(version));
        return false;
    }
    // The directory must start inside the block and run exactly up to the footer.
    if (blockStart > directoryOffset || directoryOffset > footer ||
        directorySize != footer - directoryOffset)
    {
        setError(error, "resource block footer is damaged (offsets outside the block)");
        return false;
    }
    // Checked before anything is allocated for the entries.
    if (count > directorySize / kSmallestDirectoryEntry)
    {
        setError(error, "resource directory claims " + std::to_string(count) +
                            " entries but holds only " + std::to_string(directorySize) + " bytes");
        return false;
    }

    layout->entries.reserve(static_cast<std::size_t>(count));
    cDirectoryCursor cursor(file, directoryOffset, footer);
    for (uint64_t i = 0; i < count; ++i)
    {
        cResourceEntry entry;
        uint64_t language = 0;
        if (!cursor.text(&entry.type) || !cursor.text(&entry.name) ||
            !cursor.number(2, &language) || !cursor.number(8, &entry.offset) ||
            !cursor.number(8, &entry.size))
        {
            setError(error, "resource directory entry " + std::to_string(i) + " is truncated");
            return false;
        }
        entry.language = static_cast<uint16_t>(language);
        // Entry data must lie between the block's start and the directory; the size is compared
        // against a difference so offset plus size cannot overflow. An empty entry may sit right
        // at the directory.
        if (entry.offset < blockStart || entry.offset > directoryOffset ||
            entry.size > directoryOffset - entry.offset)
        {
            setError(error, "resource \"" + entry.type + "/" + entry.name +
                                "\" lies outside the resource block");
            return false;
        }
        layout->entries.push_back(std::move(entry));
    }
    // Leftover bytes would mean the count and the directory disagree.
    if (cursor.left() != 0)
    {
        setError(error, "resource directory has " + std::to_string(cursor.left()) +
                            " bytes after its last entry");
        return false;
    }
    layout->hasBlock = true;
    layout->blockStart = blockStart;
    // The end lies before any filler, so blockEnd to the scene's offset is only filler.
    layout->blockEnd = end;
    return true;
}

// ---------------------------------------------------------------------------------------------
// cResourceReader
// ---------------------------------------------------------------------------------------------

cResourceReader::~cResourceReader()
{
    if (mapping_ != nullptr)
    {
        ::munmap(const_cast<uint8_t*>(mapping_), mappingSize_);
    }
}

std::unique_ptr<cResourceReader> cResourceReader::open(const std::string& path, std::string* error)
{
    cMappedFile file;
    // The file is looked up without regard to case; error texts still name the path as given.
    if (!file.open(resolvePath(path), error))
    {
        return nullptr;
    }
    cResourceLayout layout;
    std::string why;
    if (!parseResourceLayout(file.data(), file.size(), &layout, &why))
    {
        setError(error, path + ": " + why);
        return nullptr;
    }
    std::unique_ptr<cResourceReader> reader(new cResourceReader);
    reader->mappingSize_ = file.size();
    // The reader keeps the mapping for its lifetime, so pointers from bytes stay valid until the
    // reader is destroyed.
    reader->mapping_ = file.release();
    reader->entries_ = std::move(layout.entries);
    return reader;
}

// A linear search that ignores the language; with duplicate type and name the first entry in
// directory order wins.
const cResourceEntry* cResourceReader::find(const std::string& type, const std::string& name) const
{
    for (const cResourceEntry& entry : entries_)
    {
        if (entry.type == type && entry.name == name)
        {
            return &entry;
        }
    }
    return nullptr;
}

const uint8_t* cResourceReader::bytes(const cResourceEntry& entry) const
{
    // Checked again against the mapping so an entry not taken from this reader gives null instead
    // of a pointer outside the file.
    if (mapping_ == nullptr || entry.offset > mappingSize_ ||
        entry.size > mappingSize_ - entry.offset)
    {
        return nullptr;
    }
    return mapping_ + entry.offset;
}

// ---------------------------------------------------------------------------------------------
// cResourceUpdate
// ---------------------------------------------------------------------------------------------

bool cResourceUpdate::begin(const std::string& path, bool deleteExisting)
{
    // Reset first, so a failed begin leaves begun_ false and commit refuses to run.
    begun_ = false;
    entries_.clear();
    error_.clear();

    // Follow links so the rename in commit replaces the file, not the link.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(resolvePath(path), ec);
    // When canonical fails, the resolved path is used as it is and the open below reports any
    // error.
    path_ = ec ? resolvePath(path) : real.string();

    cMappedFile file;
    if (!file.open(path_, &error_))
    {
        return false;
    }
    std::string why;
    if (!parseResourceLayout(file.data(), file.size(), &layout_, &why))
    {
        error_ = path + ": " + why;
        return false;
    }
    // Size and modification time let commit notice if the file changed in between.
    fileSize_ = file.size();
    fileModified_ = modifiedNanoseconds(file.info());
    if (!deleteExisting)
    {
        for (const cResourceEntry& entry : layout_.entries)
        {
            // Kept entries are not read now; commit copies their bytes from the file at the
            // recorded offsets.
            Pending kept;
            kept.type = entry.type;
            kept.name = entry.name;
            kept.language = entry.language;
            kept.kept = true;
            kept.oldOffset = entry.offset;
            kept.oldSize = entry.size;
            entries_.push_back(std::move(kept));
        }
    }
    // Only the old entries are dropped; blockStart and the scene stay for commit.
    layout_.entries.clear();
    begun_ = true;
    return true;
}

void cResourceUpdate::update(const std::string& type, const std::string& name, uint16_t language,
                             std::vector<uint8_t> data)
{
    // Entries match on type, name and language; empty data deletes a match, other data replaces
    // it. New entries go last, and this order is the order of the data and the directory.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
    {
        if (it->type == type && it->name == name && it->language == language)
        {
            if (data.empty())
            {
                entries_.erase(it);
            }
            else
            {
                it->data = std::move(data);
                it->kept = false;
            }
            return;
        }
    }
    if (!data.empty())
    {
        // New data has no old offset or size to copy from.
        entries_.push_back({type, name, language, std::move(data), false, 0, 0});
    }
}

bool cResourceUpdate::commit()
{
    if (!begun_)
    {
        error_ = "resource update committed without a successful begin";
        return false;
    }
    for (const Pending& entry : entries_)
    {
        // Both must be non-empty and fit the two-byte length the directory stores.
        if (entry.type.empty() || entry.name.empty() || entry.type.size() > UINT16_MAX ||
            entry.name.size() > UINT16_MAX)
        {
            error_ = "resource type and name must be 1 to 65535 bytes long";
            return false;
        }
    }

    cMappedFile old;
    if (!old.open(path_, &error_))
    {
        return false;
    }
    // The kept entries' old offsets are only valid in the file begin read, so any change in size
    // or time aborts the commit.
    if (old.size() != fileSize_ || modifiedNanoseconds(old.info()) != fileModified_)
    {
        error_ = path_ + " changed since the resource update began";
        return false;
    }

    // The directory is laid out first, so the footer and the scene's new place are known.
    const uint64_t blockStart = layout_.blockStart;
    // Entries are packed back to back from the old block's start; the directory follows the last
    // one.
    uint64_t position = blockStart;
    std::vector<uint8_t> directory;
    for (const Pending& entry : entries_)
    {
        const uint64_t size = entry.kept ? entry.oldSize : entry.data.size();
        appendLittle(&directory, entry.type.size(), 2);
        directory.insert(directory.end(), entry.type.begin(), entry.type.end());
        appendLittle(&directory, entry.name.size(), 2);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
        appendLittle(&directory, entry.language, 2);
        appendLittle(&directory, position, 8);
        appendLittle(&directory, size, 8);
        position += size;
    }
    std::vector<uint8_t> footer;
    appendLittle(&footer, blockStart, 8);
    // Where the entries end is where the directory begins.
    appendLittle(&footer, position, 8);
    appendLittle(&footer, directory.size(), 8);
    appendLittle(&footer, entries_.size(), 4);
    appendLittle(&footer, kVersion, 4);
    footer.insert(footer.end(), kMagic, kMagic + sizeof kMagic);
    const uint64_t blockEnd = position + directory.size() + footer.size();

    cSceneTrailer newScene;
    if (layout_.scene)
    {
        // Rounds blockEnd up to the alignment: with an alignment of 16, a blockEnd of 1000 gives
        // (1000 + 15) / 16 * 16 = 1008, so 8 filler bytes.
        const uint64_t offset =
            (blockEnd + kMaxFiller) / cSceneTrailer::kAlignment * cSceneTrailer::kAlignment;
        // The trailer stores the scene offset in 32 bits.
        if (offset > UINT32_MAX)
        {
            error_ = "program and resources too large to keep the appended scene";
            return false;
        }
        newScene = {static_cast<uint32_t>(offset), layout_.scene->size};
    }

    // Beside the program and renamed over it: the old program stays whole until the new one is.
    cAtomicFile writer(path_);
    if (!writer.isOpen())
    {
        error_ = writer.error();
        return false;
    }
    // The program bytes before the old block; the old block and scene are replaced by what
    // follows.
    writer.write(old.data(), blockStart);
    for (const Pending& entry : entries_)
    {
        if (entry.kept)
        {
            // Read from the old mapping, which is still open and was checked unchanged above.
            writer.write(old.data() + entry.oldOffset, entry.oldSize);
        }
        else
        {
            writer.write(entry.data);
        }
    }
    writer.write(directory);
    writer.write(footer);
    if (layout_.scene)
    {
        // Between 0 and kMaxFiller bytes, so parseResourceLayout's skip finds the footer again.
        const std::vector<uint8_t> filler(newScene.offset - blockEnd, cSceneTrailer::kFiller);
        writer.write(filler);
        // The scene's bytes are copied as they were; only the trailer gets the new offset.
        writer.write(old.data() + layout_.scene->offset, layout_.scene->size);
        uint8_t trailer[cSceneTrailer::kSize];
        encodeSceneTrailer(newScene, trailer);
        writer.write(trailer, sizeof trailer);
    }
    // Errors from the writes above are reported here, and the original file is only replaced when
    // this succeeds.
    if (!writer.commit())
    {
        error_ = writer.error();
        return false;
    }
    // The old offsets are gone with the old file; another update starts with begin.
    begun_ = false;
    entries_.clear();
    return true;
}

} // namespace qelt::platform
