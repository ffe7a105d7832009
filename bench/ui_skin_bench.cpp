// The UI skin's per-frame costs on an 800 x 600 skin with seven buttons: a pointer move (within a
// button, and across two buttons with their repaint), and the pixels one changed button puts
// through to the texture against those of the whole skin.
#include "render/load_image.h"
#include "render/render_context.h"
#include "render/renderer_loader.h"
#include "scene/ui_skin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A picture of one colour in the loaders' layout.
class cSolidPicture final : public qelt::cLoadImage
{
  public:
    cSolidPicture(uint8_t value)
    {
        allocatePixels(kWidth, kHeight, false);
        std::memset(pixels_.get(), value, std::size_t(stride() * kHeight));
    }
    bool load(qelt::cFile&) override { return false; }
};

// Seven 100 x 40 buttons along the bottom, the panel behind them -1, the rest of the view 0.
qelt::cRef<qelt::cUISkin> makeSkin()
{
    qelt::cRef<qelt::cUISkin> skin(new qelt::cUISkin("Skin"));
    for (int slot = 0; slot < 4; ++slot)
    {
        cSolidPicture picture(uint8_t(0x20 * (slot + 1)));
        skin->setPicture(slot, picture);
    }
    for (int n = 0; n < 7; ++n)
    {
        qelt::cSkinElement e;
        e.kind = qelt::eSkinStop;
        e.rect = {20 + n * 110, 540, 119 + n * 110, 579};
        skin->elements.push_back(e);
    }
    for (int y = 520; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            int id = -1;
            for (int n = 0; n < 7; ++n)
            {
                const qelt::cSkinRect& r = skin->elements[n].rect;
                if (x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY)
                    id = n + 1;
            }
            skin->idMap[std::size_t(y) * kWidth + x] = id;
        }
    skin->active = true;
    skin->compose();
    return skin;
}

// The dirty rectangle copied row by row into a system copy, as a renderer's texture update does.
void copyDirty(const qelt::cUISkin& skin, std::vector<uint32_t>& copy)
{
    const qelt::cSkinRect& r = skin.dirtyRect;
    if (r.empty())
        return;
    for (int y = r.minY; y <= r.maxY; ++y)
        std::memcpy(&copy[std::size_t(y) * kWidth + r.minX],
                    &skin.composite[std::size_t(y) * kWidth + r.minX],
                    sizeof(uint32_t) * std::size_t(r.maxX - r.minX + 1));
}

void BM_SkinPointerMoveWithinAButton(benchmark::State& state)
{
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    const float y = 560.5f / kHeight;
    float x[2] = {40.5f / kWidth, 90.5f / kWidth};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(skin->pointerMove(x[i ^= 1], y));
}
BENCHMARK(BM_SkinPointerMoveWithinAButton);

void BM_SkinPointerMoveOverTheView(benchmark::State& state)
{
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    float x[2] = {0.25f, 0.75f};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(skin->pointerMove(x[i ^= 1], 0.3f));
}
BENCHMARK(BM_SkinPointerMoveOverTheView);

void BM_SkinPointerMoveAcrossButtons(benchmark::State& state)
{
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    const float y = 560.5f / kHeight;
    float x[2] = {40.5f / kWidth, 150.5f / kWidth};
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(skin->pointerMove(x[i ^= 1], y));
        skin->dirtyRect = {};
    }
}
BENCHMARK(BM_SkinPointerMoveAcrossButtons);

void BM_SkinUploadOneChangedButton(benchmark::State& state)
{
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    std::vector<uint32_t> copy(std::size_t(kWidth) * kHeight);
    int s = 0;
    for (auto _ : state)
    {
        skin->elements[3].state = (s ^= 1) != 0 ? qelt::eSkinHover : qelt::eSkinNormal;
        skin->dirtyRect = {};
        skin->paintElement(4);
        copyDirty(*skin, copy);
    }
    state.SetBytesProcessed(state.iterations() * 100 * 40 * 4);
}
BENCHMARK(BM_SkinUploadOneChangedButton);

void BM_SkinUploadWholeSkin(benchmark::State& state)
{
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    std::vector<uint32_t> copy(std::size_t(kWidth) * kHeight);
    int s = 0;
    for (auto _ : state)
    {
        skin->elements[3].state = (s ^= 1) != 0 ? qelt::eSkinHover : qelt::eSkinNormal;
        skin->compose();
        copyDirty(*skin, copy);
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_SkinUploadWholeSkin);

// The draw of a frame through the null renderer after one button changed.
void BM_SkinRenderAfterHover(benchmark::State& state)
{
    qelt::setRenderer("none");
    qelt::cRef<qelt::cUISkin> skin = makeSkin();
    qelt::cRenderContext context;
    context.pass = qelt::eRenderPassScreen;
    skin->render(context);
    const float y = 560.5f / kHeight;
    float x[2] = {40.5f / kWidth, 150.5f / kWidth};
    int i = 0;
    for (auto _ : state)
    {
        skin->pointerMove(x[i ^= 1], y);
        skin->render(context);
    }
}
BENCHMARK(BM_SkinRenderAfterHover);

} // namespace
