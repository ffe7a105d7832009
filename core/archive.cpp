// The scene archive index and the file window onto one of its entries.
#include "core/archive.h"

#include "core/progress.h"

#include <algorithm>

namespace qelt
{

namespace
{

// Folds only the ASCII capitals A to Z, so "Scene.BIN" becomes "scene.bin"; every other byte,
// including those above 127, is kept as it is.
std::string foldCase(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

} // namespace

// ---- cArchiveIndex ---------------------------------------------------------------------------

bool cArchiveIndex::build(cFile& file, cProgress* progress, std::string* error)
{
    // Both containers are emptied first, so a second build starts clean and a failed one keeps
    // only the entries read before the failure.
    entries_.clear();
    firstByFoldedName_.clear();

    auto fail = [&](const std::string& reason)
    {
        if (error)
            *error = reason;
        return false;
    };

    int64_t fileSize = file.size();
    // A negative size means the length is unknown, and the bounds check below needs it.
    if (fileSize < 0 || !file.seek(0, cFile::Begin))
        return fail("archive cannot be read");
    if (progress)
        progress->setTotal(float(fileSize));

    try
    {
        for (;;)
        {
            std::string name = file.readText();
            // A name read back empty ends the directory with success.
            if (name.empty())
                return true;
            uint32_t size = file.readUint32();
            // The position right after the size field is the first data byte of the entry.
            int64_t offset = file.tell();
            // Offsets are 32-bit in the index, and an entry must lie inside the file.
            if (offset < 0 || offset > int64_t(UINT32_MAX) || offset + int64_t(size) > fileSize)
                return fail("archive entry \"" + name + "\" runs past the end of the archive");
            // With a file size of 100, an entry at offset 90 of size 20 ends at 110 and is refused
            // above. try_emplace keeps the first index under a folded name, so a later "SCENE"
            // after "scene" is still listed in entries_ but is never found.
            firstByFoldedName_.try_emplace(foldCase(name), entries_.size());
            entries_.push_back({std::move(name), uint32_t(offset), size});
            // Steps over the data to the next name.
            if (!file.seek(size, cFile::Current))
                return fail("archive cannot be read");
        }
    }
    catch (const cFileException&)
    {
        // Any cFileException thrown by a read in the loop ends the build with false.
        return fail("archive ends inside the size of an entry");
    }
}

const cArchiveIndex::Entry* cArchiveIndex::find(const std::string& name) const
{
    auto found = firstByFoldedName_.find(foldCase(name));
    // The pointer points into entries_ and lasts until the next build clears it.
    return found == firstByFoldedName_.end() ? nullptr : &entries_[found->second];
}

// ---- cArchiveFile ----------------------------------------------------------------------------

cArchiveFile::cArchiveFile(std::unique_ptr<cFile> source, uint32_t offset, uint32_t size,
                           cProgress* progress)
    : source_(std::move(source)), offset_(offset), size_(size), progress_(progress)
{
}

cFile* cArchiveFile::clone() const
{
    cFile* sourceClone = source_->clone();
    if (!sourceClone)
        return nullptr;
    // The copy shares offset, size and progress, but its position starts at 0 and its source
    // position starts unknown.
    auto* copy = new cArchiveFile(std::unique_ptr<cFile>(sourceClone), offset_, size_, progress_);
    return copy;
}

std::size_t cArchiveFile::read(void* buffer, std::size_t n)
{
    // With size_ 10 and position_ 8, a request for 5 bytes becomes 2; past the end it becomes 0.
    n = std::min<std::size_t>(n, size_ - position_);
    if (n == 0)
        return 0;
    const int64_t at = int64_t(offset_) + position_;
    // The source is sought only when the last read or seek did not leave it at this byte.
    if (sourcePosition_ != at && !source_->seek(at, Begin))
    {
        sourcePosition_ = -1;
        return 0;
    }
    std::size_t got = source_->read(buffer, n);
    position_ += uint32_t(got);
    // A short read may have left the source anywhere.
    sourcePosition_ = got == n ? at + int64_t(got) : -1;
    // Progress counts only the bytes actually read.
    if (progress_)
        progress_->advance(float(got));
    return got;
}

bool cArchiveFile::write(const void*, std::size_t)
{
    // Entries are read-only.
    return false;
}

bool cArchiveFile::seek(int64_t offset, Origin origin)
{
    // End is measured from the entry's size, not the archive's.
    int64_t base = origin == Begin ? 0 : origin == Current ? int64_t(position_) : int64_t(size_);
    int64_t target = base + offset;
    if (target < 0)
        return false;
    // A target past the end is clamped: from position 4, Current plus 20 on a 10-byte entry lands
    // at 10.
    position_ = uint32_t(std::min<int64_t>(target, size_));
    const bool sought = source_->seek(int64_t(offset_) + position_, Begin);
    sourcePosition_ = sought ? int64_t(offset_) + position_ : -1;
    return sought;
}

bool cArchiveFile::flush()
{
    return false;
}

int64_t cArchiveFile::tell()
{
    return position_;
}

int64_t cArchiveFile::size()
{
    return size_;
}

bool cArchiveFile::eof()
{
    // An entry of size 0 is at its end from the start.
    return position_ == size_;
}

std::unique_ptr<cArchiveFile> openArchiveEntry(const cArchiveIndex& index, const cFile& archiveFile,
                                               const std::string& name, cProgress* progress)
{
    const cArchiveIndex::Entry* entry = index.find(name);
    if (!entry)
        return nullptr;
    // The entry reads through its own clone, so a failed clone also gives null.
    std::unique_ptr<cFile> source(archiveFile.clone());
    if (!source)
        return nullptr;
    return std::make_unique<cArchiveFile>(std::move(source), entry->offset, entry->size, progress);
}

} // namespace qelt
