// The demo scene the build makes, read through the scene reader as the engine's loader reads it:
// every truncation of its "core.dat" fails cleanly, and a thousand loads in one process leave the
// heap as it was.
#include "core/archive.h"
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer allocator's count of live heap bytes (its allocator interface; g++ ships no
// header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qelt::testing
{
namespace
{

// "core.dat" of the demo archive, taken out through the archive index.
std::vector<uint8_t> demoCore()
{
    std::ifstream in(QELT_DEMO_ARCHIVE, std::ios::binary);
    const std::vector<uint8_t> archive{std::istreambuf_iterator<char>(in), {}};
    cFileMemory file(archive.data(), archive.size());
    cArchiveIndex index;
    std::string error;
    if (!index.build(file, nullptr, &error))
        return {};
    const cArchiveIndex::Entry* core = index.find("core.dat");
    if (core == nullptr)
        return {};
    return std::vector<uint8_t>(archive.begin() + core->offset,
                                archive.begin() + core->offset + core->size);
}

// Header and scene from the first size bytes, as the loader reads them; null with the reason in
// error on failure. An exception escaping the reader counts as a failure of the test.
cRef<cScene> loadScene(const std::vector<uint8_t>& core, std::size_t size, std::string& error)
{
    cFileMemory file(core.data(), size);
    cStreamLoad reader(file);
    cSceneFileHeader header;
    if (!readSceneHeader(reader, header, error))
        return {};
    cRef<cScene> scene = readScene(reader, error);
    if (scene)
        scene->makeCurrent(); // handed over, as the viewer does
    return scene;
}

// Bytes the program holds on its heap right now (the sanitizer's own count under one).
std::size_t liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class DemoScene : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        core_ = demoCore();
        ASSERT_GT(core_.size(), 4096u) << "the build makes " << QELT_DEMO_ARCHIVE;
    }
    std::vector<uint8_t> core_;
};

TEST_F(DemoScene, LoadsWhole)
{
    std::string error;
    const cRef<cScene> scene = loadScene(core_, core_.size(), error);
    ASSERT_TRUE(scene) << error;
    EXPECT_GT(scene->segments().size(), 10u);
    EXPECT_GT(scene->materials().size(), 3u);
    EXPECT_NE(scene->findSegment("Camera"), nullptr);
}

// Every offset of the first 4 KiB (header, the scene's own fields, the first segments), then a
// stride that gives about 1500 cuts through the rest (a full sweep reads the stream a quadratic
// number of times, too slow under the address checker), and the last 64 offsets.
TEST_F(DemoScene, EveryTruncationFailsCleanly)
{
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 4096; ++n)
        cuts.push_back(n);
    const std::size_t stride = std::max<std::size_t>(1, (core_.size() - 4096) / 1500);
    for (std::size_t n = 4096; n < core_.size() - 64; n += stride)
        cuts.push_back(n);
    for (std::size_t n = core_.size() - 64; n < core_.size(); ++n)
        cuts.push_back(n);

    int loaded = 0;
    for (std::size_t n : cuts)
    {
        std::string error;
        cRef<cScene> scene;
        try
        {
            scene = loadScene(core_, n, error);
        }
        catch (...)
        {
            ADD_FAILURE() << "an exception left the reader at " << n << " bytes";
            continue;
        }
        if (scene)
        {
            ++loaded;
            ADD_FAILURE() << "a scene from " << n << " of " << core_.size() << " bytes";
        }
        else
            EXPECT_FALSE(error.empty()) << "no reason given at " << n << " bytes";
        EXPECT_EQ(currentScene(), nullptr) << "at " << n << " bytes";
    }
    EXPECT_EQ(loaded, 0);
}

// Loads and drops the scene a thousand times after a warm-up (which fills the registries and
// caches that live as long as the process); the heap may not grow by more than 64 KiB, which a
// leak of even 100 bytes a load would exceed.
TEST_F(DemoScene, AThousandLoadsKeepTheHeapFlat)
{
    auto loadOnce = [this]
    {
        std::string error;
        const cRef<cScene> scene = loadScene(core_, core_.size(), error);
        return static_cast<bool>(scene);
    };
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(loadOnce());
    const std::size_t before = liveHeapBytes();
    int failed = 0;
    for (int i = 0; i < 1000; ++i)
        failed += loadOnce() ? 0 : 1;
    const std::size_t after = liveHeapBytes();
    EXPECT_EQ(failed, 0);
    EXPECT_LT(after, before + 64 * 1024) << "before " << before << ", after " << after;
    EXPECT_EQ(currentScene(), nullptr);
}

} // namespace
} // namespace qelt::testing
