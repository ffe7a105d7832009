// The capture's pure parts: the next capture name, the folders and names the save dialog starts
// from and answers, the tiling of a large picture and each tile's projection, and the band-by-band
// PNG stream with its cropping, cancel and failures.
#include "core/progress.h"
#include "platform/user_folders.h"
#include "platform/window/save_dialog.h"
#include "viewer/capture_estimate.h"
#include "viewer/capture_image.h"
#include "viewer/capture_name.h"
#include "viewer/capture_tiling.h"
#include "viewer/capture_video.h"

#include "tests/support/environment_override.h"
#include "tests/support/png_picture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

using testing::cPicture;
using testing::cTempFolder;

// ---- names ------------------------------------------------------------------------------------

TEST(CaptureName, AdvancesTheStemsNumber)
{
    // Each case pairs a name with what nextCaptureName must rewrite it to in place. The extension
    // is dropped, and a trailing run of digits is read as the counter and raised by one. When
    // there are no digits, or the counter reads zero, 0001 is appended after the whole stem.
    struct cCase
    {
        const char* name;
        const char* given;
        const char* next;
    };
    // Worked cases: "capture0001.png" loses ".png" and 1 becomes 0002. "take12345" keeps its
    // width, giving 12346. "frame0000" counts as unnumbered, so 0001 follows the zeros.
    // "capture9999" grows to five digits rather than wrapping. A slash, backslash or colon ends
    // the folder, so only what follows it is the stem.
    const cCase cases[] = {
        {"plain name", "capture", "capture0001"},
        {"folder and extension", "C:/shots/capture0001.png", "C:/shots/capture0002"},
        {"short stem", "shot", "shot0001"},
        {"four digits read from five", "take12345", "take12346"},
        {"zero reads as none", "frame0000", "frame00000001"},
        {"several dots", "/tmp/a.b/pic0007.tar.gz", "/tmp/a.b/pic0008"},
        {"carries into the pattern", "capture0012", "capture0013"},
        {"rolls over past four digits", "capture9999", "capture10000"},
        {"backslash folder", "D:\\shots\\x0041.png", "D:\\shots\\x0042"},
        {"colon ends a folder", "host:cap0002", "host:cap0003"},
        {"folder only", "/tmp/", "/tmp/0001"},
        {"digits not at the end", "shot12x", "shot12x0001"},
        {"long folder and stem kept whole",
         "/a-folder-name-of-some-length/another-rather-long-folder/"
         "a-stem-much-longer-than-thirty-one-characters0041.png",
         "/a-folder-name-of-some-length/another-rather-long-folder/"
         "a-stem-much-longer-than-thirty-one-characters0042"},
    };
    for (const cCase& c : cases)
    {
        std::string name = c.given;
        EXPECT_TRUE(nextCaptureName(name)) << c.name;
        EXPECT_EQ(name, c.next) << c.name;
    }
    // An empty name has no next name: the call reports failure and leaves the string empty.
    std::string empty;
    EXPECT_FALSE(nextCaptureName(empty));
    EXPECT_EQ(empty, "");
}

// ---- where captures go ------------------------------------------------------------------------

TEST(CaptureFolder, UserDirsValuesAreReadAsTheDesktopWritesThem)
{
    // Each case is the text of a user-dirs file and the folder expected for XDG_PICTURES_DIR after
    // $HOME is replaced by the home passed in.
    struct cCase
    {
        const char* name;
        const char* text;
        const char* found; // null: none
    };
    // The value must be double-quoted and closed. After substitution it must be absolute and must
    // not be home itself. $HOME counts only as a whole word followed by a slash. A later valid
    // line overrides an earlier one, but a malformed later line is skipped rather than clearing
    // it.
    const cCase cases[] = {
        {"below home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/shots\"\n", "/srv/shots"},
        {"among others, comments and blanks",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n\n  "
         "XDG_PICTURES_DIR=\"$HOME/P\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/V\"\n",
         "/home/u/P"},
        {"the last setting counts", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"",
         "/home/u/b"},
        {"escapes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\\\"\n", "/home/u/My \"Shots\\"},
        {"trailing slashes dropped", "XDG_PICTURES_DIR=\"$HOME/Bilder//\"\n", "/home/u/Bilder"},
        {"home itself means none", "XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr},
        {"home without slash means none", "XDG_PICTURES_DIR=\"$HOME\"\n", nullptr},
        {"a longer variable is not home", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", nullptr},
        {"relative", "XDG_PICTURES_DIR=\"Bilder\"\n", nullptr},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Bilder\n", nullptr},
        {"unclosed", "XDG_PICTURES_DIR=\"$HOME/Bilder\n", nullptr},
        {"escape at the end", "XDG_PICTURES_DIR=\"$HOME/x\\", nullptr},
        {"another key alone", "XDG_VIDEOS_DIR=\"$HOME/V\"\n", nullptr},
        {"a key that only starts the same", "XDG_PICTURES_DIRS=\"$HOME/x\"\n", nullptr},
        {"empty file", "", nullptr},
        {"a malformed later line leaves the earlier one",
         "XDG_PICTURES_DIR=\"$HOME/ok\"\nXDG_PICTURES_DIR=broken\n", "/home/u/ok"},
    };
    for (const cCase& c : cases)
    {
        // The home folder is passed as an argument, so these cases do not depend on the test
        // machine's environment.
        const std::optional<std::string> found =
            platform::userDirsValue(c.text, "XDG_PICTURES_DIR", "/home/u");
        // The printed value_or("") shows what was returned when nothing was expected.
        if (c.found == nullptr)
            EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or("");
        else
            EXPECT_EQ(found.value_or("(none)"), c.found) << c.name;
    }
    // sizeof minus one drops only the literal's terminator, keeping the NUL inside the quoted
    // value; such a value must be rejected.
    const char withNul[] = "XDG_PICTURES_DIR=\"$HOME/a\0b\"\n";
    const std::string nul(withNul, sizeof withNul - 1);
    EXPECT_FALSE(platform::userDirsValue(nul, "XDG_PICTURES_DIR", "/home/u").has_value());
}

// The folder named only when it exists, else the home folder; HOME and XDG_CONFIG_HOME are set for
// the test and put back after.
TEST(CaptureFolder, TheNamedFolderWhenItExistsElseHome)
{
    // Two temporary folders stand in for the home folder and the configuration folder.
    const cTempFolder home;
    const cTempFolder config;
    // Only Bilder is created, so the file names one existing folder (pictures) and one missing
    // folder (Filme for videos).
    std::filesystem::create_directories(home / "Bilder");
    std::ofstream(config / "user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    // The inner block restores XDG_CONFIG_HOME before the outer scope overrides it again, so the
    // two overrides of the same variable never nest in the wrong order.
    const testing::cEnvironmentOverride setHome("HOME", home.path());
    {
        const testing::cEnvironmentOverride setConfig("XDG_CONFIG_HOME", config.path());
        // The folders returned end in a slash, both the named one and the home fallback.
        EXPECT_EQ(platform::userFolder(platform::UserFolder::Pictures), home / "Bilder/");
        // Named but not there: home.
        EXPECT_EQ(platform::userFolder(platform::UserFolder::Videos), home.path() + "/");
    }
    // No file where the configuration is looked for: home.
    const testing::cEnvironmentOverride setConfig("XDG_CONFIG_HOME", home / "nowhere");
    // Home has no "nowhere" folder, so no user-dirs file is found and pictures fall back to home.
    EXPECT_EQ(platform::userFolder(platform::UserFolder::Pictures), home.path() + "/");
}

// Any existing extension is kept, whatever its case or type. A dot inside a folder name or at the
// start of a name does not count as an extension. A name ending in a slash, or an empty default
// extension, leaves the name unchanged.
TEST(CaptureSaveDialog, NamesTakeTheDefaultExtensionOnlyWithoutOneOfTheirOwn)
{
    struct cCase
    {
        const char* name;
        const char* extension;
        const char* result;
    };
    const cCase cases[] = {
        {"walk", "avi", "walk.avi"},
        {"/v/walk", "avi", "/v/walk.avi"},
        {"/v/walk.avi", "avi", "/v/walk.avi"},
        {"/v/walk.AVI", "avi", "/v/walk.AVI"},
        {"/v/walk.mp4", "avi", "/v/walk.mp4"},
        {"/v.d/walk", "avi", "/v.d/walk.avi"},
        {".hidden", "png", ".hidden.png"},
        {"/v/", "png", "/v/"},
        {"shot", "", "shot"},
    };
    for (const cCase& c : cases)
        EXPECT_EQ(platform::withDefaultExtension(c.name, c.extension), c.result) << c.name;

    // The proposed path joins folder and name with a slash if needed, then applies the default
    // extension. An empty folder yields the bare name, and an absolute name ignores the folder.
    struct cProposal
    {
        const char* folder;
        const char* name;
        const char* path;
    };
    const cProposal proposals[] = {
        {"/home/u/Videos/", "capture0001", "/home/u/Videos/capture0001.avi"},
        {"/home/u/Videos", "capture0001.avi", "/home/u/Videos/capture0001.avi"},
        {"", "capture0001", "capture0001.avi"},
        {"/ignored", "/abs/take", "/abs/take.avi"},
    };
    for (const cProposal& p : proposals)
    {
        platform::cSaveDialogRequest request;
        request.folder = p.folder;
        request.name = p.name;
        request.extension = "avi";
        EXPECT_EQ(platform::proposedPath(request), p.path) << p.folder << " + " << p.name;
    }
}

// ---- the capture dialog's fields ---------------------------------------------------------------

TEST(CaptureDialogTexts, TimeAndSizeOfTheRecording)
{
    struct cCase
    {
        uint32_t ms;
        const char* time;
    };
    // Minutes are not capped at 59, and seconds are padded to two characters with a space. The
    // largest value, 4,294,967,295 ms, is 4,294,967 whole seconds, that is 71,582 minutes
    // (4,294,920 s) plus 47 s.
    const cCase times[] = {
        {0, "0m: 0s"},        {999, "0m: 0s"},      {1000, "0m: 1s"},
        {59999, "0m:59s"},    {60000, "1m: 0s"},    {65000, "1m: 5s"},
        {3599999, "59m:59s"}, {3600000, "60m: 0s"}, {4294967295u, "71582m:47s"},
    };
    for (const cCase& c : times)
        EXPECT_EQ(captureTimeText(c.ms), c.time) << c.ms;

    // Per second: 30 x 4096 + 30 x height x width x 4 bytes, and 192,000 more with sound; the
    // megabytes of the whole seconds, rounded down.
    struct cSize
    {
        uint32_t ms;
        int width, height;
        bool sound;
        const char* size;
    };
    // A megabyte is 1,048,576 bytes. For example, 30 × 4096 + 30 × 800 × 600 × 4 = 57,722,880
    // bytes, which is 55.05 MB and shows as 55. Adding sound gives 57,914,880 bytes, still 55. For
    // 1 × 1 pixels, 100 × 123,000 = 12,300,000 bytes is 11.7 MB and shows as 11.
    const cSize sizes[] = {
        {999, 800, 600, true, "0 MB"},      // no whole second yet
        {1000, 800, 600, false, "55 MB"},   // 57,722,880 bytes
        {1999, 800, 600, false, "55 MB"},   // still one second
        {1000, 800, 600, true, "55 MB"},    // 57,914,880 bytes
        {10000, 800, 600, false, "550 MB"}, // 577,228,800 bytes
        {10000, 800, 600, true, "552 MB"},  // 579,148,800 bytes
        {60000, 320, 240, true, "545 MB"},  // 60 x 9,530,880 bytes
        {100000, 1, 1, false, "11 MB"},     // 100 x 123,000 bytes
    };
    for (const cSize& c : sizes)
        EXPECT_EQ(captureSizeText(c.ms, c.width, c.height, c.sound), c.size)
            << c.ms << " ms " << c.width << "x" << c.height << (c.sound ? " with sound" : "");
}

// ---- tiling -----------------------------------------------------------------------------------

TEST(CaptureTiling, TilesFromTheSizeGrantedWithCentredOverhang)
{
    // A frame size of zero means no tile was granted, so the case derives its tile size from the
    // maximum instead.
    struct cCase
    {
        const char* name;
        int width, height;     // asked of the picture
        int maximum;           // largest off-screen tile, 0 for the frame's size
        int frameW, frameH;    // tile granted (the frame, or less than asked)
        int across, down;      // tiles
        int tileW, tileH;      // tile size used
        int cropLeft, cropTop; // where the picture starts in the first tiles
    };
    // Worked cases: 7919 split under 2048 takes 4 tiles of ceil(7919 / 4) = 1980. With 800-wide
    // tiles, 10 tiles cover 8000, overhanging by 81, and the crop is 40, the floor of half of it.
    // For heights, 14 × 600 = 8400 overhangs 7907 by 493, giving a crop of 246. Granted 1500 ×
    // 1024: 6 × 1500 = 9000 gives crop 500, and 6 × 1024 = 6144 gives crop 72.
    const cCase cases[] = {
        {"off-screen 2048 evens 8000 x 6000", 8000, 6000, 2048, 0, 0, 4, 3, 2000, 2000, 0, 0},
        {"frame tiles of an 800 x 600 view", 8000, 6000, 0, 800, 600, 10, 10, 800, 600, 0, 0},
        {"frame tiles overhang", 1000, 300, 0, 300, 300, 4, 1, 300, 300, 100, 0},
        {"prime sizes off-screen", 7919, 7907, 2048, 0, 0, 4, 4, 1980, 1977, 0, 0},
        {"prime sizes in frame tiles", 7919, 7907, 0, 800, 600, 10, 14, 800, 600, 40, 246},
        {"granted smaller than asked", 8000, 6000, 2048, 1500, 1024, 6, 6, 1500, 1024, 500, 72},
        {"zero takes the tile", 0, 0, 0, 640, 480, 1, 1, 640, 480, 0, 0},
        {"one pixel", 1, 1, 2048, 0, 0, 1, 1, 1, 1, 0, 0},
    };
    for (const cCase& c : cases)
    {
        // The granted tile is used as is unless only a maximum was given; then balancedTileSize
        // spreads each side evenly over the fewest tiles, as 8000 under 2048 becomes 4 × 2000.
        int tileW = c.frameW, tileH = c.frameH;
        if (c.maximum > 0 && c.frameW == 0)
        {
            tileW = balancedTileSize(c.width, c.maximum);
            tileH = balancedTileSize(c.height, c.maximum);
        }
        const cCaptureTiling t = planCaptureTiles(c.width, c.height, tileW, tileH);
        ASSERT_TRUE(t.valid()) << c.name;
        EXPECT_EQ(t.tilesAcross, c.across) << c.name;
        EXPECT_EQ(t.tilesDown, c.down) << c.name;
        EXPECT_EQ(t.tileWidth, c.tileW) << c.name;
        EXPECT_EQ(t.tileHeight, c.tileH) << c.name;
        EXPECT_EQ(t.cropLeft, c.cropLeft) << c.name;
        EXPECT_EQ(t.cropTop, c.cropTop) << c.name;
        // The tiles cover the picture and overhang it by less than a tile.
        EXPECT_GE(t.overhangX(), 0) << c.name;
        EXPECT_LT(t.overhangX(), t.tileWidth) << c.name;
        EXPECT_GE(t.overhangY(), 0) << c.name;
        EXPECT_LT(t.overhangY(), t.tileHeight) << c.name;
    }
    // A zero tile side or a negative picture side gives an invalid plan, and balancedTileSize
    // returns 0 for a zero size or a zero maximum.
    EXPECT_FALSE(planCaptureTiles(800, 600, 0, 600).valid());
    EXPECT_FALSE(planCaptureTiles(-1, 600, 800, 600).valid());
    EXPECT_EQ(balancedTileSize(0, 2048), 0);
    EXPECT_EQ(balancedTileSize(8000, 0), 0);
}

// The camera's projection: row vectors, w = -z.
cMatrix4f lens(float c, float aspect)
{
    // The depth terms only shape clip z, which pixelOf never reads; only the focal scale and the w
    // = -z column decide pixel positions.
    cMatrix4f m;
    m(0, 0) = c / aspect;
    m(1, 1) = c;
    m(2, 2) = -1.0002f;
    m(2, 3) = -1;
    m(3, 2) = -0.20002f;
    return m;
}

// A view-space point as (column, row) in a picture of width x height through projection.
std::pair<double, double> pixelOf(const cMatrix4f& p, double x, double y, double z, int width,
                                  int height)
{
    // The point is a row vector times the matrix, so clip x, y and w are the dot products with
    // columns 0, 1 and 3.
    const double cx = x * p(0, 0) + y * p(1, 0) + z * p(2, 0) + p(3, 0);
    const double cy = x * p(0, 1) + y * p(1, 1) + z * p(2, 1) + p(3, 1);
    const double w = x * p(0, 3) + y * p(1, 3) + z * p(2, 3) + p(3, 3);
    // Normalised x in -1..1 maps to 0..width; y is flipped because rows count downward. A point
    // with cx / w = 0 lands at width / 2.
    return {(cx / w + 1) / 2 * width, (1 - cy / w) / 2 * height};
}

// Every point seen in the picture is seen by the tile that holds its pixel, at the place the
// tile's pixels take in the picture (column i * tileWidth - cropLeft and so on).
TEST(CaptureTiling, EachTileProjectionShowsItsPartOfThePicture)
{
    struct cCase
    {
        const char* name;
        int width, height, tileW, tileH;
        float offCentreX; // a lens shifted already
    };
    const cCase cases[] = {
        {"exact tiles", 8000, 6000, 2000, 2000, 0},
        {"overhang both ways", 1000, 700, 300, 300, 0},
        {"prime picture, odd overhang", 7919, 7907, 800, 600, 0},
        {"off-centre lens", 1000, 700, 300, 300, 0.25f},
    };
    for (const cCase& c : cases)
    {
        // The aspect comes from the picture's own size, so the tiles must reproduce the whole
        // picture's framing.
        cMatrix4f projection = lens(1.7f, float(c.width) / float(c.height));
        // Entry (2, 0) adds z × offCentreX to clip x. At z = -1.5 with 0.25 that is -0.375 over w
        // = 1.5, shifting every point by a quarter of the normalised width.
        projection(2, 0) = c.offCentreX;
        const cCaptureTiling t = planCaptureTiles(c.width, c.height, c.tileW, c.tileH);
        // A 7 × 5 grid of view-space points at one depth; points that project outside the picture
        // are skipped.
        for (double x = -0.9; x <= 0.9; x += 0.3)
            for (double y = -0.6; y <= 0.6; y += 0.3)
            {
                const double z = -1.5;
                const auto [px, py] = pixelOf(projection, x, y, z, c.width, c.height);
                if (px < 0 || py < 0 || px >= c.width || py >= c.height)
                    continue;
                // Tile 0 starts cropLeft pixels left of the picture, so the crop is added back
                // before dividing by the tile size.
                const int i = int((px + t.cropLeft) / t.tileWidth);
                const int j = int((py + t.cropTop) / t.tileHeight);
                const auto [tx, ty] = pixelOf(tileProjection(projection, t, i, j), x, y, z,
                                              t.tileWidth, t.tileHeight);
                // The tile-local position, moved to where that tile sits in the picture, must
                // match the whole-picture pixel to within 0.05 px.
                EXPECT_NEAR(tx + i * t.tileWidth - t.cropLeft, px, 0.05) << c.name;
                EXPECT_NEAR(ty + j * t.tileHeight - t.cropTop, py, 0.05) << c.name;
            }
    }
}

// ---- video frame times
// ----------------------------------------------------------------------------

// Frame k stands at first + k x 1000 / rate exactly (rounded down): no frame drifts from the time
// it shows, however long the video.
TEST(CaptureVideoTimes, FramesFallOnExactTimes)
{
    struct cCase
    {
        const char* name;
        int32_t first, last;
        int rate;
        int64_t frames;
        int64_t probe;   // a frame number
        int32_t probeAt; // its time
    };
    const cCase cases[] = {
        {"a second at 30", 0, 1000, 30, 31, 30, 1000},
        {"third of a millisecond rounds down", 0, 1000, 30, 31, 1, 33},
        {"ten minutes at 30 end on time", 0, 600000, 30, 18001, 18000, 600000},
        {"late start", 5000, 6000, 25, 26, 25, 6000},
        {"one snapshot", 700, 700, 30, 1, 0, 700},
        {"just short of the next frame", 0, 32, 30, 1, 0, 0},
        {"15 a second", 100, 1100, 15, 16, 3, 300},
    };
    for (const cCase& c : cases)
    {
        // Frame k falls at first + floor(k × 1000 / rate). From 0 at 30 fps, frame 30 is at
        // exactly 1000, so 0..1000 holds 31 frames; frame 1 is at 33. From 100 at 15 fps, frame 3
        // is at 100 + 200 = 300.
        EXPECT_EQ(captureFrameCount(c.first, c.last, c.rate), c.frames) << c.name;
        EXPECT_EQ(captureFrameTime(c.first, c.probe, c.rate), c.probeAt) << c.name;
        // The last frame counted lies within the span, and the next one would fall past it, so the
        // count is exact.
        EXPECT_LE(captureFrameTime(c.first, c.frames - 1, c.rate), c.last) << c.name;
        EXPECT_GT(captureFrameTime(c.first, c.frames, c.rate), c.last) << c.name;
    }
    // A span ending before it starts holds no frames.
    EXPECT_EQ(captureFrameCount(1000, 0, 30), 0);
}

// ---- the PNG stream ---------------------------------------------------------------------------

// The colour of picture pixel (x, y): every pixel differs from its neighbours.
uint8_t channel(int x, int y, int c)
{
    // The sum is truncated to a byte.
    return static_cast<uint8_t>((x * 7 + y * 13 + c * 101) ^ (x >> 3) ^ (y << 2));
}

// Tiles cut from that picture as a renderer would draw them: tile (i, j) pixel (x, y) shows
// picture pixel (i * tileWidth + x - cropLeft, j * tileHeight + y - cropTop); what lies outside
// the picture is a colour the picture never has in alpha.
cTileDrawer drawFromPicture(const cCaptureTiling& t, int pixelBytes, int* drawn = nullptr)
{
    // The tiling is captured by copy so the drawer does not depend on the caller's object; drawn,
    // when given, counts every tile request.
    return [t, pixelBytes, drawn](int i, int j, uint8_t* destination, int pitch)
    {
        if (drawn)
            ++*drawn;
        for (int y = 0; y < t.tileHeight; ++y)
            for (int x = 0; x < t.tileWidth; ++x)
            {
                // Picture coordinates of this tile pixel; negative values or values past the size
                // fall in the crop or overhang.
                const int px = i * t.tileWidth + x - t.cropLeft;
                const int py = j * t.tileHeight + y - t.cropTop;
                uint8_t* p = destination + std::size_t(y) * pitch + std::size_t(x) * pixelBytes;
                for (int c = 0; c < 3; ++c)
                    p[c] = px >= 0 && py >= 0 && px < t.width && py < t.height ? channel(px, py, c)
                                                                               : 0xEE;
                if (pixelBytes == 4)
                    p[3] = 7; // the frame's alpha says nothing; the picture is opaque
            }
        // Returning true tells writeTiledPicture the tile was drawn; returning false makes the
        // write fail, as the failing drawer below shows.
        return true;
    };
}

void writeText(const std::string& path, const std::string& text)
{
    // Binary mode keeps the bytes as written, so the old file's content can be compared exactly
    // after a failed write.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(CaptureStream, StitchesTheTilesIntoThePictureCropped)
{
    struct cCase
    {
        const char* name;
        int width, height, tileW, tileH, pixelBytes;
    };
    const cCase cases[] = {
        {"exact tiles", 120, 90, 40, 30, 4},
        {"overhang both ways", 100, 70, 30, 30, 4},
        {"prime sizes", 97, 61, 16, 9, 4},
        {"tile larger than the picture", 37, 23, 64, 64, 4},
        {"three bytes a pixel", 53, 41, 20, 20, 3},
    };
    for (const cCase& c : cases)
    {
        cTempFolder folder;
        const std::string path = folder / "picture.png";
        const cCaptureTiling t = planCaptureTiles(c.width, c.height, c.tileW, c.tileH);
        // No progress object is given, so nothing can cancel this write.
        ASSERT_EQ(writeTiledPicture(path, t, c.pixelBytes, drawFromPicture(t, c.pixelBytes),
                                    nullptr, false),
                  eCaptureResult::Saved)
            << c.name;
        // Only the finished picture is left in the folder, with no temporary files beside it.
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"picture.png"}) << c.name;
        cPicture picture;
        ASSERT_TRUE(testing::readPng(path, picture)) << c.name;
        ASSERT_EQ(picture.width, c.width) << c.name;
        ASSERT_EQ(picture.height, c.height) << c.name;
        // Only the three colour channels are compared; the drawn alpha of 7 must not reach the
        // opaque picture.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    wrong += picture.at(x, y)[k] != channel(x, y, k) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// Cancels before the tile after `after` tiles.
class cCancelAfter : public cProgress
{
  public:
    explicit cCancelAfter(int after) : after_(after) {}
    // Called before each tile: it returns false for the first `after` calls and true from then on.
    // With 5, tiles 0 to 4 are drawn and the sixth query cancels. The counter is mutable because
    // query is const.
    bool query() const override { return asked_++ >= after_; }

  private:
    int after_;
    mutable int asked_ = 0;
};

TEST(CaptureStream, CancelAndFailureLeaveNoFileAndKeepAnOldOne)
{
    cTempFolder folder;
    const std::string path = folder / "picture.png";
    // An existing file must survive a cancelled or failed write unchanged.
    writeText(path, "an earlier picture");
    // 100 × 70 in 30-pixel tiles needs 4 × 3 = 12 tiles, so cancelling after 5 and failing on the
    // 7th both stop part way.
    const cCaptureTiling t = planCaptureTiles(100, 70, 30, 30);

    int drawn = 0;
    cCancelAfter cancel(5);
    EXPECT_EQ(writeTiledPicture(path, t, 4, drawFromPicture(t, 4, &drawn), &cancel, false),
              eCaptureResult::Cancelled);
    EXPECT_EQ(drawn, 5);
    EXPECT_EQ(readText(path), "an earlier picture");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"picture.png"});

    int calls = 0;
    // Succeeds for calls 1 to 6 and fails on the 7th; the write must stop at that first failure,
    // so calls stays at 7.
    auto failing = [&calls](int, int, uint8_t*, int) { return ++calls < 7; };
    EXPECT_EQ(writeTiledPicture(path, t, 4, failing, nullptr, false), eCaptureResult::Failed);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(readText(path), "an earlier picture");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"picture.png"});

    // Writing into a folder that does not exist fails.
    EXPECT_EQ(writeTiledPicture(folder / "missing/picture.png", t, 4, drawFromPicture(t, 4),
                                nullptr, false),
              eCaptureResult::Failed);
}

// A file-size limit reached part way: the write fails and no part of the picture stays.
TEST(CaptureStream, FileSizeLimitLeavesNoPartialFile)
{
    cTempFolder folder;
    const std::string path = folder / "big.png";
    auto writeUnderTheLimit = [&path, &folder]
    {
        // With SIGXFSZ ignored, passing the size limit makes the write return an error instead of
        // killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 16 KiB; the test expects the 600 × 500 picture's write to
        // fail at this limit.
        const rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const cCaptureTiling t = planCaptureTiles(600, 500, 256, 256);
        const eCaptureResult result =
            writeTiledPicture(path, t, 4, drawFromPicture(t, 4), nullptr, false);
        const bool clean = filesIn(folder.path()).empty();
        // _Exit ends the child at once, so the result travels only through the exit code, without
        // gtest's teardown or destructors running in the child.
        std::_Exit(result == eCaptureResult::Failed && clean ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the file-size limit and the ignored
    // signal never affect the test process.
    EXPECT_EXIT(writeUnderTheLimit(), ::testing::ExitedWithCode(0), "");
    // The parent checks again that the failed write left no file.
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

} // namespace
} // namespace qelt
