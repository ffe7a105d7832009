// The OpenGL renderer's palettes: files, swaps, and applying them to palettised textures.
#include "plugins/gl/texture/palette_manager_gl.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "plugins/gl/gl_device.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/renderer.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qelt::gl
{

namespace
{
// Palette and list files are small; anything longer is not one.
constexpr int64_t kMaxPaletteFile = 1 << 20;

// Finds the file by name with "pal" passed to findFile and reads it whole into text; path receives
// where it was found, for logging. False on no file manager, a null name, no such file, a failed
// open, a negative size, a size over 1 MiB or a short read.
bool readText(const char* name, std::string& text, std::string& path)
{
    cFileManager* files = fileManager();
    if (!files || !name || !files->findFile(name, "pal", path))
        return false;
    std::unique_ptr<cFile> file(files->openFile(path.c_str()));
    if (!file)
        return false;
    const int64_t size = file->size();
    if (size < 0 || size > kMaxPaletteFile)
        return false;
    text.resize(std::size_t(size));
    // An empty file reads nothing and still succeeds, leaving text empty.
    return size == 0 || file->read(text.data(), text.size()) == text.size();
}

// The integers of a text in order; false at anything that is not one.
bool readIntegers(const std::string& text, std::vector<long>& numbers)
{
    const char* at = text.c_str();
    while (true)
    {
        // isspace takes unsigned char values; a negative char would be out of its range.
        while (*at && std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        if (!*at)
            return true;
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        // strtol consumed nothing, so the next word is not an integer; numbers keeps what was read
        // before it.
        if (end == at)
            return false;
        numbers.push_back(value);
        at = end;
    }
}

} // namespace

// The first integer is the entry count, then four integers per entry. Example: "2 255 0 0 255 0 0
// 255 255" gives count 2, needs 2*4+1=9 numbers and fills two colours; numbers past the last entry
// are ignored.
bool parsePaletteText(const std::string& text, cPaletteColour* colours)
{
    std::vector<long> numbers;
    if (!readIntegers(text, numbers) || numbers.empty())
        return false;
    const long count = numbers[0];
    // Everything is checked before any colour is written, so a false return leaves colours
    // untouched; entries past count keep their old values.
    if (count < 0 || count > kPaletteSize || std::size_t(count) * 4 + 1 > numbers.size())
        return false;
    for (long i = 0; i < count; ++i)
    {
        const long* entry = &numbers[std::size_t(1 + i * 4)];
        // Values outside 0..255 are clamped, not rejected: 300 becomes 255 and -5 becomes 0.
        colours[i] = {uint8_t(std::clamp(entry[0], 0L, 255L)),
                      uint8_t(std::clamp(entry[1], 0L, 255L)),
                      uint8_t(std::clamp(entry[2], 0L, 255L)),
                      uint8_t(std::clamp(entry[3], 0L, 255L))};
    }
    return true;
}

void cPaletteEntryGL::changed()
{
    // One atomic counter shared by all entries, so two increments never yield the same version;
    // the first entry built gets 1 from its constructor.
    static std::atomic<uint64_t> counter{0};
    version = ++counter;
}

// ---- handles ----------------------------------------------------------------------------------

cPaletteHandleGL::cPaletteHandleGL(cGlDevice& device, cPaletteEntryGL* entry)
    : cPaletteHandle(&device.owner()), gl_(device), entry_(entry)
{
}

cPaletteHandleGL::~cPaletteHandleGL()
{
    // Each handle on an entry holds one count; only the last one removes it through the manager,
    // and only when the owner still has a palette manager.
    if (--entry_->refCount > 0)
        return;
    if (auto* manager = static_cast<cPaletteManagerGL*>(gl_.owner().paletteManager()))
        manager->forget(entry_);
}

const cPaletteColour* cPaletteHandleGL::entries() const
{
    return entry_->colours;
}

bool cPaletteHandleGL::setEntries(const cPaletteColour* entries)
{
    if (!entries)
        return false;
    // Copies kPaletteSize colours, so entries must hold that many; the new version then goes out
    // through apply.
    std::copy(entries, entries + kPaletteSize, entry_->colours);
    entry_->changed();
    return apply();
}

bool cPaletteHandleGL::loadPalette(const char* name)
{
    gl_.logf("Palette Loading: %s", name ? name : "");
    std::string text, path;
    if (!readText(name, text, path))
    {
        gl_.logf("  ... NOT FOUND\n");
        return false;
    }
    gl_.logf("  from: %s", path.c_str());
    // On a parse failure the colours are untouched and the version stays as it was.
    if (!parsePaletteText(text, entry_->colours))
    {
        gl_.logf("  ... ERROR\n");
        return false;
    }
    gl_.logf("  ... OK\n");
    entry_->changed();
    return apply();
}

bool cPaletteHandleGL::swap(const char* listName, eSwap which)
{
    static const char* const kMessages[3] = {
        "Swapping Red and Green values for some of the palette entries: %s",
        "Swapping Green and Blue values for some of the palette entries: %s",
        "Swapping Blue and Red values for some of the palette entries: %s",
    };
    // which indexes the messages in enum order: RedGreen, GreenBlue, BlueRed.
    gl_.logf(kMessages[int(which)], listName ? listName : "");
    std::string text, path;
    std::vector<long> numbers;
    // A missing list or one holding anything but integers changes nothing; an empty list still
    // bumps the version and applies.
    if (!readText(listName, text, path) || !readIntegers(text, numbers))
        return false;
    bool done[kPaletteSize] = {};
    for (const long number : numbers)
    {
        // Out-of-range numbers are skipped, and a repeated number would swap the pair back, so
        // done lets each entry swap at most once.
        if (number < 0 || number >= kPaletteSize || done[number])
            continue; // each entry listed is swapped once
        done[number] = true;
        cPaletteColour& colour = entry_->colours[number];
        switch (which)
        {
        case eSwap::RedGreen: std::swap(colour.red, colour.green); break;
        case eSwap::GreenBlue: std::swap(colour.green, colour.blue); break;
        case eSwap::BlueRed: std::swap(colour.blue, colour.red); break;
        }
    }
    entry_->changed();
    return apply();
}

bool cPaletteHandleGL::swapRandom(const char* listName)
{
    // rand() % 3 picks one of the three eSwap values.
    return swap(listName, eSwap(std::rand() % 3));
}
bool cPaletteHandleGL::swapRedGreen(const char* listName)
{
    return swap(listName, eSwap::RedGreen);
}
bool cPaletteHandleGL::swapGreenBlue(const char* listName)
{
    return swap(listName, eSwap::GreenBlue);
}
bool cPaletteHandleGL::swapBlueRed(const char* listName)
{
    return swap(listName, eSwap::BlueRed);
}

bool cPaletteHandleGL::apply()
{
    // Outside a draw nothing is bound: the palette shows when a draw applies it.
    if (!gl_.holdsContext())
        return true;
    auto* textures = static_cast<cTextureManagerGL*>(gl_.owner().textureManager());
    // Walks units 0 up to the smaller of the device's unit count and 8; each bound palettised
    // texture has its indices expanded through these colours and is bound again on its unit.
    for (int unit = 0; textures && unit < gl_.caps().textureUnits && unit < 8; ++unit)
    {
        if (cTextureEntryGL* bound = textures->boundEntry(unit); bound && bound->palettised)
        {
            textures->expandIndices(*bound, entry_->colours, entry_->version);
            gl_.state().bindTexture(unit, bound->target, bound->texture);
        }
    }
    return true;
}

// ---- manager ----------------------------------------------------------------------------------

cPaletteManagerGL::cPaletteManagerGL(cGlDevice& device)
    : cPaletteManager(&device.owner()), gl_(device)
{
}

// Names compare ignoring case, so "Sky" and "SKY" share one entry with its count raised; a null
// name is the empty name. A new entry is listed and counted before loading, and the handle is
// returned even when the load fails.
cPaletteHandle* cPaletteManagerGL::palette(const char* name)
{
    const std::string wanted = name ? name : "";
    for (cPaletteEntry* entry : entries_)
    {
        if (entry && platform::equalIgnoringCase(entry->name, wanted))
        {
            ++entry->refCount;
            return new cPaletteHandleGL(gl_, static_cast<cPaletteEntryGL*>(entry));
        }
    }
    auto* entry = new cPaletteEntryGL(&gl_.owner());
    entry->refCount = 1;
    entry->name = wanted;
    entries_.push_back(entry);
    auto* handle = new cPaletteHandleGL(gl_, entry);
    handle->loadPalette(name);
    return handle;
}

cPaletteHandle* cPaletteManagerGL::createPalette()
{
    // Creates and lists an entry without loading any file.
    auto* entry = new cPaletteEntryGL(&gl_.owner());
    entry->refCount = 1;
    entries_.push_back(entry);
    return new cPaletteHandleGL(gl_, entry);
}

void cPaletteManagerGL::forget(cPaletteEntryGL* entry)
{
    // An entry not in the list is still deleted.
    const auto found = std::find(entries_.begin(), entries_.end(), entry);
    if (found != entries_.end())
        entries_.erase(found);
    // Textures that show this palette must not compare against a dead entry.
    delete entry;
}

} // namespace qelt::gl
