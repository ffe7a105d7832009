// Tests of the texture and palette manager bases: slots, names, counts and the lines they log.
#include "render/texture_manager.h"

#include "render/avi_file.h"
#include "render/palette_manager.h"
#include "render/renderer_callback.h"
#include "render/renderer_none.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

// Keeps the renderer's log lines.
class cLogRecorder : public cRendererCallback
{
  public:
    void onLoad(const cRendererParams*, cRendererTargetHandle*) override {}
    void onUnload() override {}
    void onInvalidate() override {}
    void onRestore() override {}
    void log(const char* format, va_list args) override
    {
        // The buffer holds 511 characters plus the terminator, so vsnprintf cuts any longer line;
        // the tests compare whole lines, including the trailing newline, so every expected message
        // must fit.
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        lines.push_back(text);
    }
    // Lines are kept in call order, and tests compare the whole vector, so both the count and the
    // order of log lines are checked.
    std::vector<std::string> lines;
};

// The entry is allocated with new and handed to the manager's table; the test relies on the
// manager deleting it when its count reaches zero.
cTextureEntry* entryNamed(const char* name, int count)
{
    cTextureEntry* entry = new cTextureEntry;
    entry->name = name;
    entry->refCount = count;
    return entry;
}

TEST(TextureManager, SlotsAreReusedAndNamesMatchIgnoringCase)
{
    cLogRecorder log;
    CRenderer_None renderer(&log);
    cTextureManager& manager = *renderer.textureManager();

    // Each returned index is indexed straight away, so the call must leave the table long enough
    // to hold it; with slot 0 filled, the next call gives 1.
    EXPECT_EQ(manager.allocateSlot(), 0);
    manager.entries()[0] = entryNamed("wall.jpg", 1);
    EXPECT_EQ(manager.allocateSlot(), 1);
    manager.entries()[1] = entryNamed("floor.png", 2);
    // Names match as whole strings regardless of case: "WALL.JPG" finds "wall.jpg", but the prefix
    // "wall" does not, and a null name finds nothing.
    EXPECT_TRUE(manager.contains("WALL.JPG"));
    EXPECT_TRUE(manager.contains("floor.png"));
    EXPECT_FALSE(manager.contains("wall"));
    EXPECT_FALSE(manager.contains(nullptr));

    // The last reference deletes the entry and frees its slot for the next texture.
    manager.DecreaseReference(0);
    EXPECT_EQ(manager.entries()[0], nullptr);
    EXPECT_FALSE(manager.contains("wall.jpg"));
    // The freed slot 0 is handed out again rather than a new slot past the end.
    EXPECT_EQ(manager.allocateSlot(), 0);
    // The count of 2 only drops to 1, so the entry stays in its slot.
    manager.DecreaseReference(1);
    EXPECT_NE(manager.entries()[1], nullptr);
    EXPECT_EQ(manager.entries()[1]->refCount, 1);
    // Indices outside the table and free slots are ignored.
    manager.DecreaseReference(7);
    manager.DecreaseReference(-1);
    manager.DecreaseReference(0);
    // Only the deletion logs: the decrease from 2 to 1 and the ignored calls at 7, -1 and the
    // freed slot 0 add nothing.
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "cTextureManager::DecreaseReference Deleting texture wall.jpg\n"});
}

TEST(TextureManager, DestructionNamesTheTexturesStillReferenced)
{
    cLogRecorder log;
    {
        // The renderer lives in an inner scope so its destruction, which writes the log lines,
        // happens before the check.
        CRenderer_None renderer(&log);
        auto& textures = renderer.textureManager()->entries();
        // Entries are pushed directly, so the table holds a null slot and an entry with no
        // references; neither is named when the renderer goes.
        textures.push_back(entryNamed("busy.jpg", 2));
        textures.push_back(nullptr);
        textures.push_back(entryNamed("idle.jpg", 0));
        auto& palettes = renderer.paletteManager()->entries();
        palettes.push_back(new cPaletteEntry(&renderer));
        palettes.back()->name = "sky";
        palettes.back()->refCount = 1;
    }
    // Palettes are reported before textures, and only entries whose count is above zero appear,
    // each with its count in brackets.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Palette 'sky' released while still referenced (1)\n",
                             "Texture 'busy.jpg' released while still referenced (2)\n",
                         }));
}

// A video texture's stream: its timing and picture size come from the file.
TEST(TextureManager, OpensTheVideoStreamOfAnAviFile)
{
    testing::cTempFolder folder;
    const std::string path = folder / "clip.avi";
    {
        std::unique_ptr<cAviWriter> writer = createAviWriter();
        ASSERT_EQ(writer->create(path), kAviOk);
        cAviStreamInfo info;
        info.rate = 15;
        info.right = 32;
        info.bottom = 16;
        int stream = -1;
        ASSERT_EQ(writer->createStream(info, stream), kAviOk);
        cBitmapHeader format;
        format.width = 32;
        format.height = 16;
        ASSERT_EQ(writer->setFormat(stream, format), kAviOk);
        // 32 pixels of 3 bytes is 96 bytes per row, already a multiple of 4, so 1536 bytes make
        // one frame with no padding.
        std::vector<uint8_t> pixels(32 * 3 * 16, 0x40);
        for (int frame = 0; frame < 3; ++frame)
        {
            int written = 0;
            ASSERT_EQ(writer->write(stream, frame, pixels.data(), static_cast<int>(pixels.size()),
                                    kAviKeyFrame, written),
                      kAviOk);
        }
        // Releasing the writer completes the file before the renderer reads it.
        ASSERT_EQ(writer->release(), kAviOk);
    }

    CRenderer_None renderer(nullptr);
    cTextureEntry entry;
    ASSERT_TRUE(renderer.textureManager()->openAviStream(path.c_str(), entry));
    // The flag is tested against 1u, so FlagAviVideo must be the lowest bit.
    EXPECT_EQ(entry.flags & cTextureEntry::FlagAviVideo, 1u);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 16);
    EXPECT_EQ(entry.aviRate, 15);
    // Rate 15 over scale 1 gives 15 frames per second; the length counts the three frames written.
    EXPECT_EQ(entry.aviScale, 1);
    EXPECT_EQ(entry.aviLength, 3);
    EXPECT_GT(entry.aviStartTime, 0.0);
    ASSERT_TRUE(entry.avi);
    // Frame 2 is the last of the three written.
    EXPECT_NE(entry.avi->frame(2), nullptr);

    cTextureEntry missing;
    EXPECT_FALSE(renderer.textureManager()->openAviStream((folder / "none.avi").c_str(), missing));
    // The video flag is set even though the open fails, while no stream is kept.
    EXPECT_EQ(missing.flags & cTextureEntry::FlagAviVideo, 1u);
    EXPECT_FALSE(missing.avi);
}

// A decoded video frame is read from its bitmap header: 24-bit pictures only, either row order,
// rows padded to 4 bytes; headers that would send the reader past the frame are refused.
TEST(cVideoFrameOfTest, ReadsTheHeaderAndRefusesWhatIsNotShown)
{
    struct cCase
    {
        const char* name;
        int32_t width, height;
        uint16_t bitCount;
        uint32_t headerSize;
        bool shown;
        int frameHeight;
        bool bottomUp;
        std::size_t pitch;
    };
    // Worked pitches: width 5 gives 15 bytes per row, padded to 16; width 4 gives 12. A negative
    // height means top-down rows, and INT32_MIN cannot be negated in 32 bits.
    const cCase cases[] = {
        {"bottom-up", 5, 3, 24, 40, true, 3, true, 16},
        {"top-down", 4, -2, 24, 40, true, 2, false, 12},
        {"32-bit", 4, 2, 32, 40, false, 0, false, 0},
        {"no width", 0, 2, 24, 40, false, 0, false, 0},
        {"no height", 4, 0, 24, 40, false, 0, false, 0},
        {"height that cannot be negated", 4, INT32_MIN, 24, 40, false, 0, false, 0},
        {"header shorter than itself", 4, 2, 24, 8, false, 0, false, 0},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cBitmapHeader header;
        header.width = c.width;
        header.height = c.height;
        header.bitCount = c.bitCount;
        header.size = c.headerSize;
        // 64 spare bytes cover the rows of the shown cases: 3 x 16 = 48 and 2 x 12 = 24.
        std::vector<uint8_t> packed(sizeof header + 64);
        std::memcpy(packed.data(), &header, sizeof header);
        cTextureManager::cVideoFrame frame;
        ASSERT_EQ(cTextureManager::videoFrameOf(packed.data(), frame), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.frameHeight);
        EXPECT_EQ(frame.bottomUp, c.bottomUp);
        EXPECT_EQ(frame.pitch, c.pitch);
        // Rows start header.size bytes in, as the header says, not after sizeof header.
        EXPECT_EQ(frame.rows, packed.data() + c.headerSize);
    }
    cTextureManager::cVideoFrame none;
    EXPECT_FALSE(cTextureManager::videoFrameOf(nullptr, none));
}

} // namespace
} // namespace qelt
