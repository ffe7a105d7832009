// The texture manager base: slots, shared entries, reference counts and video streams.
#include "render/texture_manager.h"

#include "core/file_manager.h"
#include "platform/text_compare.h"
#include "platform/path.h"
#include "render/avi_file.h"
#include "render/renderer.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace qelt
{

// Both are defaulted so that the destructor of the owned AVI reader runs where its type is
// complete.
cTextureEntry::cTextureEntry() = default;
cTextureEntry::~cTextureEntry() = default;

cTextureManager::~cTextureManager()
{
    for (cTextureEntry*& entry : entries_)
    {
        if (!entry)
            continue;
        if (entry->refCount != 0 && renderer_)
            renderer_->logf("Texture '%s' released while still referenced (%d)\n",
                            entry->name.c_str(), entry->refCount);
        // The slot is nulled after deletion, so the vector never holds a dangling pointer while
        // the loop continues.
        delete entry;
        entry = nullptr;
    }
}

// This is a linear scan over every slot that skips free ones. A null name matches nothing.
bool cTextureManager::contains(const char* name)
{
    if (!name)
        return false;
    for (const cTextureEntry* entry : entries_)
    {
        if (entry && platform::equalIgnoringCase(entry->name.c_str(), name))
            return true;
    }
    return false;
}

// The lowest free index is reused first: for [A, null, B] this gives 1, and for [A, B] it appends
// and gives 2. The slot stays null until the caller fills it, so two calls without filling it
// return the same index.
int cTextureManager::allocateSlot()
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
    {
        if (!entries_[i])
            return static_cast<int>(i);
    }
    entries_.push_back(nullptr);
    return static_cast<int>(entries_.size() - 1);
}

void cTextureManager::DecreaseReference(int index)
{
    if (index < 0 || index >= static_cast<int>(entries_.size()) || !entries_[index])
        return;
    cTextureEntry* entry = entries_[index];
    // The count is decremented first. A count of 1 reaches 0 and deletes the entry, and a count
    // already at 0 or below is deleted as well.
    if (--entry->refCount > 0)
        return;
    if (renderer_)
        renderer_->logf("cTextureManager::DecreaseReference Deleting texture %s\n",
                        entry->name.c_str());
    delete entry;
    entries_[index] = nullptr;
}

// The video texture's stream: the file, its first video stream, a decoder, the stream timing and
// the picture size, and the moment it started playing.
bool cTextureManager::openAviStream(const char* name, cTextureEntry& entry)
{
    // The flag is set before any check, so the entry is marked as video even when opening fails.
    entry.flags |= cTextureEntry::FlagAviVideo;
    if (!name)
        return false;
    std::string path;
    cFileManager* files = fileManager();
    // Without a file manager, or when the search finds nothing, the name is used as given.
    if (!files || !files->findFile(name, nullptr, path))
        path = name;

    // The search answers with scene-style names ("dir\\name"); the decoder needs the disk's.
    path = platform::resolvePath(path);
    std::unique_ptr<cAviReader> reader = createAviReader();
    cAviFileInfo fileInfo;
    cAviStreamInfo streamInfo;
    // Each step needs the one before it. The first failure returns false, leaves the entry's
    // timing and size untouched, and destroys the reader.
    if (reader->open(path) != kAviOk || reader->openVideoStream() != kAviOk ||
        reader->openDecoder() != kAviOk || !reader->streamInfo(streamInfo) ||
        !reader->fileInfo(fileInfo))
        return false;

    entry.aviRate = static_cast<int>(streamInfo.rate);
    entry.aviScale = static_cast<int>(streamInfo.scale);
    entry.aviStart = streamInfo.start;
    entry.aviLength = streamInfo.length;
    entry.width = fileInfo.width;
    entry.height = fileInfo.height;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // This is the start time in seconds, at millisecond resolution, from the steady clock.
    entry.aviStartTime = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 0.001;
    entry.avi = std::move(reader);
    return true;
}

int cTextureManager::videoFrameAt(int64_t timeMs, int64_t rate, int64_t scale, int64_t start,
                                  int64_t length)
{
    // A stream without length or with a zero scale has no frame of any time.
    if (length <= 0 || scale <= 0 || rate <= 0 || timeMs < 0)
        return -1;
    const int64_t frame = timeMs * rate / (scale * 1000);
    // For timeMs 2500, rate 30, scale 1 and length 50, the frame is 75. With start 0 this gives
    // (75 + 50) % 50 = 25, and with start 10 it gives 115 % 50 = 15.
    int64_t shown = (frame + length - start % length) % length;
    if (shown < 0)
        shown += length;
    return int(shown);
}

int cTextureManager::videoFrameShownAt(const cTextureEntry& entry, int64_t timeMs)
{
    if (!entry.avi)
        return -1;
    // The entry's int timing fields widen to int64, so timeMs x rate does not overflow.
    return videoFrameAt(timeMs, entry.aviRate, entry.aviScale, entry.aviStart, entry.aviLength);
}

bool cTextureManager::videoFrameOf(const uint8_t* packed, cVideoFrame& out)
{
    if (!packed)
        return false;
    cBitmapHeader header;
    // Copying the header means packed needs no alignment.
    std::memcpy(&header, packed, sizeof header);
    if (header.bitCount != 24 || header.width < 1 || header.height == 0 ||
        header.height == INT32_MIN || header.size < sizeof header)
        return false;
    out.width = header.width;
    out.height = header.height < 0 ? -header.height : header.height;
    out.bottomUp = header.height > 0;
    // Rows round up to a multiple of 4 bytes: a width of 5 gives 15 bytes, padded to 16.
    out.pitch = (std::size_t(out.width) * 3 + 3) & ~std::size_t(3);
    out.rows = packed + header.size;
    return true;
}

} // namespace qelt
