// The OpenGL renderer's palettes. There is no paletted-texture extension here: a palette is
// applied by showing the indices of the palettised textures bound for the draw through it, again
// only when the palette or the texture changed since. Used by the thread that holds the context.
#pragma once

#include "render/palette_manager.h"
#include "render/renderer_handle.h"

#include <cstdint>
#include <string>

namespace qelt::gl
{

class cGlDevice;

class cPaletteEntryGL final : public cPaletteEntry
{
  public:
    explicit cPaletteEntryGL(cRenderer* renderer) : cPaletteEntry(renderer) { changed(); }
    // Marks the colours changed. Versions are unique in the process, so a texture that showed a
    // palette since deleted never mistakes a new one for it.
    void changed();
    uint64_t version = 0;
};

class cPaletteHandleGL final : public cPaletteHandle
{
  public:
    cPaletteHandleGL(cGlDevice& device, cPaletteEntryGL* entry);
    // Drops one count of the entry; the last deletes it.
    ~cPaletteHandleGL() override;
    bool setEntries(const cPaletteColour* entries) override;
    bool loadPalette(const char* name) override;
    bool swapRandom(const char* listName) override;
    bool swapRedGreen(const char* listName) override;
    bool swapGreenBlue(const char* listName) override;
    bool swapBlueRed(const char* listName) override;
    bool apply() override;
    const cPaletteColour* entries() const override;

    cPaletteEntryGL* entry() const { return entry_; }

  private:
    enum class eSwap
    {
        RedGreen,
        GreenBlue,
        BlueRed,
    };
    bool swap(const char* listName, eSwap which);

    cGlDevice& gl_;
    cPaletteEntryGL* entry_; // counted through its refCount; owned by the manager
};

class cPaletteManagerGL final : public cPaletteManager
{
  public:
    explicit cPaletteManagerGL(cGlDevice& device);
    cPaletteHandle* palette(const char* name) override;
    cPaletteHandle* createPalette() override;

    // Removes and deletes an entry whose count reached 0.
    void forget(cPaletteEntryGL* entry);

  private:
    cGlDevice& gl_;
};

// Reads "count, then count lines of red green blue flags" into the colours; false on a damaged
// text (nothing changed then).
bool parsePaletteText(const std::string& text, cPaletteColour* colours);

} // namespace qelt::gl
