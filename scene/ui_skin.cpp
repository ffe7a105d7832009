// The UI skin: stored form, pictures, composing and painting, the pointer, element rules and
// actions, and drawing the composite in the screen pass.
#include "scene/ui_skin.h"

#include "core/component_type.h"
#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "core/stream.h"
#include "platform/text_compare.h"
#include "render/load_image.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "scene/index.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_camera.h"
#include "scene/timeline.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace qelt
{
namespace
{
// Runs a skin segment that shows a full-view picture built from per-state images, with an id map
// that gives each pixel an element number (1 and up; 0 is none). Pointer calls look up the id
// under the pointer, change that element's state and repaint only its pixels into the composite,
// growing dirtyRect; render then uploads the dirty rectangle to the texture and draws a quad in
// the screen pass. Loading reads the elements, extent, size and picture names, loads and composes
// the pictures, then reads the run-length id map. refreshElement ties element states to the
// scene's style and material, activateElement runs each element's action, and the renderer
// invalidate and restore events release and rebuild the resources.
[[maybe_unused]] const cComponentType& registered = cUISkin::staticType();

constexpr uint32_t kEffectUI = 17;
// The single fan batch that both quads are drawn with.
const std::vector<cPrimitiveBatch> kFanBatch{{cPrimitiveBatch::TriangleFan, 0, 0, 2}};

// A full-view quad of position and texture coordinates (fan order), null when it cannot be made.
cRef<cRendererVBHandle> makeQuad(cRenderer& renderer, float su, float sv)
{
    cRef<cRendererVBHandle> quad(
        renderer.createVertexBuffer(eVertexPosition | eVertexTex0, 0, {{0, 3}}, false));
    if (!quad)
        return quad;
    // Corners in view space from top-left going clockwise, paired in the same order with coords,
    // so the picture's top-left lands at the view's top-left.
    static constexpr float kPositions[12] = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
    // su and sv stretch the coordinates to the scale buildResources gets from the texture manager;
    // 1 maps the whole texture.
    const float coords[8] = {0, 0, su, 0, su, sv, 0, sv};
    // A failed lock leaves that stream unfilled, but the quad is still returned.
    if (auto* p = static_cast<float*>(quad->lock(eVertexPosition, 0, 0, 3, 0)))
    {
        std::memcpy(p, kPositions, sizeof kPositions);
        quad->unlock(eVertexPosition, 0);
    }
    if (auto* t = static_cast<float*>(quad->lock(eVertexTex0, 0, 0, 3, 0)))
    {
        std::memcpy(t, coords, sizeof coords);
        quad->unlock(eVertexTex0, 0);
    }
    return quad;
}

// Runs a shell command, with a text in double quotes when one is named.
void runCommand(const char* command, const char* text = nullptr)
{
    cShell* s = shell();
    // Without a shell the command is dropped.
    if (s == nullptr)
        return;
    std::string line = command;
    // For example ("scene.styletoggle", "wireframe") becomes: scene.styletoggle "wireframe".
    if (text != nullptr)
        line += std::string(" \"") + text + "\"";
    s->executeText(line.c_str());
}

bool effectValid(int effect)
{
    cRenderer* renderer = currentRenderer();
    return renderer != nullptr && renderer->isEffectValid(effect);
}

std::string overrideName(const cScene& scene)
{
    // Empty when there is no override, so no kind's text ever matches a missing override.
    return scene.overrideMaterial() != nullptr ? scene.overrideMaterial()->name() : std::string();
}

// The material kinds: the text handed to "scene.material" and the override name that lights it.
const char* materialText(int32_t kind)
{
    switch (kind)
    {
    case eSkinTextured:
        return "default";
    case eSkinShaded:
        return "shaded";
    case eSkinBackground:
        return "background";
    case eSkinTransparent:
        return "transparent";
    case eSkinCartoon:
        return "cartoon";
    case eSkinPencil:
        return "pencil";
    case eSkinNone:
        return "none";
    default:
        // Non-material kinds get null; runCommand then sends no argument.
        return nullptr;
    }
}

void ioRect(cStream& stream, cSkinRect& r)
{
    // Reading and writing share this order, max before min, so the stored layout always matches.
    stream.io(r.maxX).io(r.maxY).io(r.minX).io(r.minY);
}

} // namespace

// ---- small pieces ----------------------------------------------------------------------------

void cSkinRect::include(const cSkinRect& other)
{
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

int32_t skinKindFromStored(int32_t stored)
{
    // Stored values below 4 and INT32_MAX pass unchanged, 24 becomes eSkinShaded, the rest shift
    // up by one: stored 5 gives kind 6. skinKindToStored undoes this.
    if (stored < 4 || stored == INT32_MAX)
        return stored;
    return stored == 24 ? eSkinShaded : stored + 1;
}

int32_t skinKindToStored(int32_t kind)
{
    if (kind < 4)
        return kind;
    return kind == eSkinShaded ? 24 : kind - 1;
}

bool skinSizeAllowed(uint64_t width, uint64_t height)
{
    // The operands are 64-bit, so width times height cannot wrap for any 32-bit sizes.
    return width <= cUISkin::kMaxSide && height <= cUISkin::kMaxSide &&
           width * height <= cUISkin::kMaxPixels;
}

cUISkin* sceneSkin(const cScene& scene)
{
    // Null when the scene has no segment named "Skin" or that segment is not a cUISkin.
    return dynamic_cast<cUISkin*>(scene.findSegment("Skin"));
}

cSkinElement::cSkinElement()
{
    material.effect = kEffectUI;
}

cUISkinServices& uiSkinServices()
{
    // One shared table, made at first use.
    static cUISkinServices services;
    return services;
}

// ---- the segment -----------------------------------------------------------------------------

cUISkin::cUISkin(std::string name) : cSegment(std::move(name))
{
    renderMaterial.effect = kEffectUI;
    cSegment::setEnabled(true);
    // The bounds cover any x and z with no height; the flag marks them as changed.
    localBounds_ = {{-1e30f, 0, -1e30f}, {1e30f, 0, 1e30f}};
    flags_ |= eSegmentBoundsChanged;
    uiUpdateEvent(); // registered before the sink looks it up by name
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
    attachSink("UI.Update", updateSink_);
}

cUISkin::~cUISkin()
{
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
    detachSink("UI.Update", updateSink_);
}

cComponentType& cUISkin::staticType()
{
    // Registered with cSegment as its base type and a factory for cUISkin.
    static cComponentType type("UISkin", &cSegment::staticType(), &createComponentOf<cUISkin>);
    return type;
}

const cComponentType& cUISkin::getType() const
{
    return staticType();
}

cIndex* cUISkin::getIndex()
{
    return scene() ? scene()->visibilityIndex() : nullptr;
}

// ---- stored form -----------------------------------------------------------------------------

void cUISkin::serialise(cStream& stream)
{
    // The layout is base segment, active, element count, elements, list end, extent, size, picture
    // names, then the id map; writer and reader must keep this order.
    cSegment::serialise(stream);
    const bool loading = stream.isLoading();
    stream.io(active);
    uint32_t count = loading ? stream.readCount() : static_cast<uint32_t>(elements.size());
    if (!loading)
        stream.writeCount(count);
    // A reader grows the list one element at a time, so a hostile count costs only what the
    // data really holds.
    if (loading)
        elements.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (loading)
            elements.emplace_back();
        // Index i is valid: loading has just appended it, and saving counts exactly
        // elements.size().
        cSkinElement& e = elements[i];
        int32_t stored = skinKindToStored(e.kind);
        stream.io(stored);
        if (loading)
            e.kind = skinKindFromStored(stored);
        ioRenderMaterial(stream, e.material);
        stream.io(e.target).io(e.secondTarget);
        ioRect(stream, e.rect);
        // A failed read stops the list early; the rest of the layout is still walked.
        if (stream.failed())
            break;
    }
    stream.endList();
    ioRect(stream, extent);
    // Read into locals so an oversized skin is refused before any map is allocated.
    uint32_t w = width_, h = height_;
    stream.io(w).io(h);
    for (std::string& file : imageFiles)
        stream.io(file);
    if (!loading)
    {
        ioIdMap(stream, false);
        return;
    }
    // A skin beyond the size limits stays inactive; its id map is still read past.
    width_ = w;
    height_ = h;
    const bool sizeOk = skinSizeAllowed(w, h);
    if (!sizeOk)
    {
        debugf("UISkin: %s is %u x %u, larger than a skin may be; left inactive\n", name().c_str(),
               w, h);
        active = false;
        width_ = height_ = 0;
    }
    const bool keep = active && !stream.failed();
    if (keep)
    {
        // Both maps start at zero, so until the id map is read no pixel belongs to an element.
        idMap.assign(std::size_t(width_) * height_, 0);
        composite.assign(std::size_t(width_) * height_, 0);
        for (int slot = 0; slot < kSlots; ++slot)
        {
            std::string& file = imageFiles[slot];
            if (file.empty())
                continue;
            if (const std::size_t cut = file.rfind('\\'); cut != std::string::npos)
                file = file.substr(cut + 1);
            loadPicture(slot, file);
        }
        compose();
    }
    // The map is read even when it is not kept, so the stream ends up after it.
    ioIdMap(stream, keep && !idMap.empty());
}

// Run-length coding of the id map: runs of one byte n (1 to 254, or 255 and an int length), then
// the int value; a 0 byte ends. The reader cuts runs at the end of the map and keeps counting in
// 64 bits, so no run moves it past the end.
void cUISkin::ioIdMap(cStream& stream, bool keep)
{
    if (!stream.isLoading())
    {
        // An inactive or empty skin writes only the end byte.
        const bool write = active && !idMap.empty();
        for (std::size_t i = 0; write && i < idMap.size();)
        {
            int32_t value = idMap[i];
            std::size_t run = 1;
            // Runs stop at INT32_MAX so their length fits the int that follows a 255.
            while (i + run < idMap.size() && idMap[i + run] == value && run < INT32_MAX)
                ++run;
            // For example 10 equal values give byte 10 then the value; 300 give 255, length 300,
            // then the value.
            uint8_t n = run <= 254 ? static_cast<uint8_t>(run) : 255;
            stream.io(n);
            if (n == 255)
            {
                int32_t length = static_cast<int32_t>(run);
                stream.io(length);
            }
            stream.io(value);
            i += run;
        }
        uint8_t end = 0;
        stream.io(end);
        return;
    }
    // With total 0 every run is read and dropped.
    const uint64_t total = keep ? idMap.size() : 0;
    uint64_t at = 0;
    while (!stream.failed())
    {
        uint8_t n = 0;
        stream.io(n);
        if (n == 0 || stream.failed())
            break;
        uint64_t length = n;
        if (n == 255)
        {
            int32_t stored = 0;
            stream.io(stored);
            // A zero or negative stored length counts as an empty run.
            length = stored > 0 ? static_cast<uint64_t>(stored) : 0;
        }
        int32_t value = 0;
        stream.io(value);
        // The value has already been read, so skipping keeps the stream in step.
        if (!keep || at >= total)
            continue;
        // With total 100, at 95 and a run of 10, only 95 to 99 are filled.
        const uint64_t end = std::min(total, at + length);
        std::fill(idMap.begin() + static_cast<std::ptrdiff_t>(at),
                  idMap.begin() + static_cast<std::ptrdiff_t>(end), value);
        at = end;
    }
}

// ---- pictures --------------------------------------------------------------------------------

bool cUISkin::resize(uint32_t w, uint32_t h)
{
    // The same size keeps everything; any other size clears it all.
    if (w == width_ && h == height_)
        return true;
    const bool allowed = skinSizeAllowed(w, h);
    // A refused size leaves the skin at 0 by 0 and returns false.
    width_ = allowed ? w : 0;
    height_ = allowed ? h : 0;
    idMap.clear();
    composite.clear();
    // Pointer state, elements, pictures and renderer resources all depend on the old size.
    captured = 0;
    hovered = 0;
    imageMask = 0;
    extent = {};
    elements.clear();
    for (auto& slot : stateImages)
        slot.clear();
    releaseResources();
    if (width_ != 0 && height_ != 0)
    {
        idMap.assign(std::size_t(width_) * height_, 0);
        composite.assign(std::size_t(width_) * height_, 0);
    }
    return allowed;
}

bool cUISkin::loadPicture(int slot, const std::string& name)
{
    if (slot < 0 || slot >= kSlots || name.empty())
        return false;
    // The decoder is chosen by the lower-cased extension; an unknown one fails here.
    std::unique_ptr<cLoadImage> decoder = makeImageLoader(platform::lowerExtension(name));
    if (!decoder)
        return false;
    cFileManager* files = fileManager();
    std::unique_ptr<cFile> file(files ? files->openFile(name.c_str(), kPictureExtensions)
                                      : nullptr);
    if (!file)
        return false;
    // A file error while decoding counts as a failed load.
    try
    {
        if (!decoder->load(*file))
            return false;
    }
    catch (const cFileException&)
    {
        return false;
    }
    return setPicture(slot, *decoder);
}

bool cUISkin::setPicture(int slot, cLoadImage& picture)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    const uint8_t* pixels = picture.getPixels();
    const int w = picture.width(), h = picture.height();
    if (pixels == nullptr || w <= 0 || h <= 0)
        return false;
    // Sizes to the picture when the skin has no size yet, or when this slot holds the only picture
    // and there are no elements, so that the sole picture can be replaced by one of another size.
    if (width_ == 0 || height_ == 0 || (imageMask == (1u << slot) && elements.empty()))
        resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // Otherwise a picture must match the skin's size exactly; a refused resize leaves 0 by 0 and
    // fails here.
    if (static_cast<uint32_t>(w) != width_ || static_cast<uint32_t>(h) != height_)
        return false;
    std::vector<uint32_t>& block = stateImages[slot];
    block.resize(std::size_t(width_) * height_);
    imageMask |= 1u << slot;
    // A 64-bit stride keeps stride times y from overflowing int on tall pictures.
    const int64_t stride = picture.stride();
    const bool alpha = picture.hasAlpha();
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* row = pixels + stride * y;
        uint32_t* out = block.data() + std::size_t(y) * width_;
        for (int x = 0; x < w; ++x)
        {
            // Four bytes per pixel with alpha, three without.
            const uint8_t* p = row + x * (alpha ? 4 : 3);
            // Bytes 0, 1 and 2 go to the low, middle and high bytes: {0x10, 0x20, 0x30} without
            // alpha gives 0xFF302010.
            const uint32_t bgr = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            // Without alpha, black is the transparent colour.
            const uint32_t a = alpha ? p[3] : (bgr != 0 ? 255u : 0u);
            out[x] = bgr | (a << 24);
        }
    }
    return true;
}

// ---- composing and painting ------------------------------------------------------------------

cSkinRect cUISkin::clamped(const cSkinRect& rect) const
{
    // Clamps a rectangle to the map; a rectangle wholly outside comes back empty.
    if (width_ == 0 || height_ == 0 || rect.empty())
        return {};
    cSkinRect r;
    // With width 100, a rect from -5 to 120 in x becomes 0 to 99.
    r.minX = std::max(rect.minX, 0);
    r.minY = std::max(rect.minY, 0);
    r.maxX = std::min<int64_t>(rect.maxX, int64_t(width_) - 1);
    r.maxY = std::min<int64_t>(rect.maxY, int64_t(height_) - 1);
    return r.empty() ? cSkinRect{} : r;
}

void cUISkin::compose()
{
    // Only a composite that matches the current size is composed.
    if (composite.size() != std::size_t(width_) * height_ || composite.empty())
        return;
    // Slot 3 is the base picture; without it the composite keeps its old pixels under the painted
    // elements.
    if ((imageMask & 8u) != 0)
        composite = stateImages[3];
    // Element n is elements[n - 1], matching the id map's numbering; elements in the normal state
    // already show the base.
    for (int n = 1; n <= static_cast<int>(elements.size()); ++n)
        if (elements[n - 1].state != eSkinNormal)
            paintElement(n);
    // The whole map becomes dirty, so render uploads all of it.
    dirtyRect = {0, 0, int32_t(width_) - 1, int32_t(height_) - 1};
}

void cUISkin::paintElement(int n)
{
    if (!validElement(n) || composite.empty() || idMap.empty())
        return;
    const cSkinElement& e = elements[n - 1];
    const cSkinRect r = clamped(e.rect);
    if (r.empty())
        return;
    const int s = e.state;
    const std::vector<uint32_t>* source = nullptr;
    // The element's state picks its picture, falling back to slot 3 and then to 0.
    if (s >= 0 && s < kSlots && (imageMask & (1u << s)) != 0)
        source = &stateImages[s];
    else if ((imageMask & 8u) != 0)
        source = &stateImages[3];
    for (int32_t y = r.minY; y <= r.maxY; ++y)
    {
        const std::size_t row = std::size_t(y) * width_;
        for (int32_t x = r.minX; x <= r.maxX; ++x)
            if (idMap[row + x] == n)
                composite[row + x] = source ? (*source)[row + x] : 0u;
    }
    // render uploads everything inside dirtyRect.
    dirtyRect.include(r);
}

// ---- the id map and the pointer --------------------------------------------------------------

// Row and column in double, each clamped to the map, so the last row never reads past the end.
int cUISkin::idAt(float x, float y) const
{
    // Coordinates run from 0 up to but not including 1; anything outside, NaN included, is no
    // element.
    if (!(x >= 0 && x < 1 && y >= 0 && y < 1) || idMap.empty())
        return 0;
    // With height 480 and y 0.999999, floor(479.99952) gives row 479.
    const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(std::floor(double(y) * height_)),
                                            0, int64_t(height_) - 1);
    const int64_t column = std::clamp<int64_t>(static_cast<int64_t>(std::floor(double(x) * width_)),
                                               0, int64_t(width_) - 1);
    const int id = idMap[std::size_t(row) * width_ + std::size_t(column)];
    // Ids above the element count are treated as none.
    return id > static_cast<int>(elements.size()) ? 0 : id;
}

bool cUISkin::pointerMove(float x, float y)
{
    // While a picture is captured, moves are swallowed.
    if (captured != 0)
        return true;
    if (!active || idMap.empty())
        return false;
    const int id = idAt(x, y);
    // States change only when the pointer enters or leaves an element, and hover only replaces
    // normal, so active and disabled elements keep their state.
    if (!elements.empty() && id != hovered)
    {
        if (validElement(hovered))
        {
            cSkinElement& left = elements[hovered - 1];
            if (left.state == eSkinHover)
                left.state = eSkinNormal;
            paintElement(hovered);
        }
        // Negative ids are treated as none.
        hovered = id < 1 ? 0 : id;
        if (hovered != 0)
        {
            cSkinElement& entered = elements[hovered - 1];
            if (entered.state == eSkinNormal)
                entered.state = eSkinHover;
            paintElement(hovered);
        }
    }
    // True whenever the pointer is over an element.
    return id != 0;
}

bool cUISkin::pointerPress(float x, float y)
{
    if (captured != 0)
        return true;
    if (!active || idMap.empty())
        return false;
    const int id = idAt(x, y);
    // idAt only returns ids up to elements.size(), so elements[id - 1] exists.
    if (elements.empty() || id < 1)
        return false;
    cSkinElement& e = elements[id - 1];
    // A disabled element is repainted but stays disabled, and the press still counts as handled.
    if (e.state != eSkinDisabled)
        e.state = eSkinActive;
    paintElement(id);
    return true;
}

bool cUISkin::pointerRelease(float x, float y)
{
    // The release that ends a capture runs no action.
    if (captured != 0)
    {
        captured = 0;
        return true;
    }
    if (!active || idMap.empty())
        return false;
    const int id = idAt(x, y);
    if (elements.empty() || !validElement(id))
        return false;
    // Capturing a picture element makes render show its material in place of the composite until
    // the next release.
    if (elements[id - 1].kind == eSkinPicture)
        captured = id;
    // The action runs first so that the state it leaves is what gets painted.
    activateElement(id);
    paintElement(id);
    return true;
}

// ---- rules and actions -----------------------------------------------------------------------

bool cUISkin::refreshElement(int n)
{
    if (!validElement(n))
        return false;
    cSkinElement& e = elements[n - 1];
    const int32_t before = e.state;
    // States go back to normal (hover is kept), then the rule below may set disabled or active;
    // the result tells whether the state changed.
    if (e.state != eSkinHover)
        e.state = eSkinNormal;
    const cScene* s = currentScene();
    // Without a scene the reset state stands.
    if (s == nullptr)
        return e.state != before;
    const auto rule = [&](bool disabled, bool lit)
    {
        // Disabled wins over lit.
        if (disabled)
            e.state = eSkinDisabled;
        else if (lit)
            e.state = eSkinActive;
    };
    const std::string material = overrideName(*s);
    const cUISkinServices& services = uiSkinServices();
    switch (e.kind)
    {
    case eSkinWireframe:
        // Each style kind is disabled when the renderer lacks its effect and lit while its style
        // bit is set.
        rule(!effectValid(33), (s->style() & eStyleWireframe) != 0);
        break;
    case eSkinSketch:
        rule(!effectValid(35), (s->style() & eStyleSketch) != 0);
        break;
    case eSkinSilhouette:
        rule(!effectValid(34) || material == "none", (s->style() & eStyleSilhouette) != 0);
        break;
    case eSkinTextured:
        // Textured is lit when the scene has no override material.
        rule(false, s->overrideMaterial() == nullptr);
        break;
    case eSkinCartoon:
        rule(!effectValid(37), material == "cartoon");
        break;
    case eSkinPencil:
        rule(!effectValid(38), material == "pencil");
        break;
    case eSkinShaded:
    case eSkinBackground:
    case eSkinTransparent:
    case eSkinNone:
        // These are lit when the override's name equals the text they send to "scene.material".
        rule(false, material == materialText(e.kind));
        break;
    case eSkinViewpoint:
        // The service callbacks may be unset, so each is checked before it is called.
        rule(false,
             services.currentCameraParentName && services.currentCameraParentName() == e.target);
        break;
    case eSkinPlay:
        // Play is disabled while the world timeline runs and never lit.
        rule(s->worldTimeline() != nullptr && s->worldTimeline()->isEnabled(), false);
        break;
    case eSkinNavigationCamera:
        rule(false, services.currentCameraName && services.currentCameraName() == "Nav-Camera");
        break;
    case eSkinSelection:
        rule(false, s->skinSelection() == e.target);
        break;
    default:
        break;
    }
    return e.state != before;
}

void cUISkin::refreshAll()
{
    // An inactive skin keeps its states unchanged.
    if (!active)
        return;
    for (int n = 1; n <= static_cast<int>(elements.size()); ++n)
        if (refreshElement(n))
            paintElement(n);
}

void cUISkin::activateElement(int n)
{
    if (!validElement(n) || elements[n - 1].state == eSkinDisabled)
        return;
    // Hover is set before the action; material kinds switch to active afterwards.
    elements[n - 1].state = eSkinHover;
    // The action may run shell commands that change this skin; work on copies.
    const int32_t kind = elements[n - 1].kind;
    const std::string target = elements[n - 1].target;
    const std::string second = elements[n - 1].secondTarget;
    cScene* s = currentScene();
    const cUISkinServices& services = uiSkinServices();
    switch (kind)
    {
    case eSkinWireframe:
        runCommand("scene.styletoggle", "wireframe");
        break;
    case eSkinSketch:
        runCommand("scene.styletoggle", "sketch");
        break;
    case eSkinSilhouette:
        runCommand("scene.styletoggle", "silhouette");
        break;
    case eSkinTextured:
    case eSkinShaded:
    case eSkinBackground:
    case eSkinTransparent:
    case eSkinCartoon:
    case eSkinPencil:
    case eSkinNone:
        runCommand("scene.material", materialText(kind));
        // The command may have changed the elements, so n is checked again before use.
        if (validElement(n))
            elements[n - 1].state = eSkinActive;
        break;
    case eSkinViewpoint:
        if (services.teleport)
            services.teleport(s != nullptr ? s->findSegment(target) : nullptr);
        break;
    case eSkinPlay:
        if (s != nullptr)
            s->restartWorld();
        break;
    case eSkinStop:
        if (s != nullptr)
            s->stopTimelines();
        break;
    case eSkinRewind:
        if (s != nullptr)
            s->restart();
        break;
    case eSkinStepForward:
        // 1000 divided by frames per second: at 25 that gives 40; zero or less counts as 1.
        if (s != nullptr)
            s->stepFrames(1000 / std::max(1, s->framesPerSecond()));
        break;
    case eSkinStepBack:
        if (s != nullptr)
            s->stepFrames(-1000 / std::max(1, s->framesPerSecond()));
        break;
    case eSkinSound:
        if (services.soundAvailable && services.soundAvailable() && services.masterVolume &&
            services.setMasterVolume)
            services.setMasterVolume(services.masterVolume() != 0 ? 0 : 65535);
        break;
    case eSkinFullscreen:
        runCommand("toggleFullscreen");
        break;
    case eSkinExit:
        runCommand("Exit");
        break;
    case eSkinNavigationCamera:
        if (services.teleport)
            services.teleport(nullptr);
        break;
    case eSkinSwitch:
        // The second target is switched off before the first is switched on, so a name given in
        // both ends enabled.
        if (s != nullptr && !second.empty())
            if (cSegment* off = s->findSegment(second))
                off->setEnabled(false);
        if (s != nullptr && !target.empty())
            if (cSegment* on = s->findSegment(target))
                on->setEnabled(true);
        break;
    case eSkinSelection:
        if (s != nullptr)
            s->setSkinSelection(target);
        break;
    default:
        break; // `picture`, `inert` and numbers outside the table
    }
}

// ---- renderer resources and drawing ----------------------------------------------------------

void cUISkin::releaseResources()
{
    // Picture elements are marked unloaded so their textures are resolved again after a restore.
    screenQuad_.reset();
    pictureQuad_.reset();
    texture_.reset();
    renderMaterial.releaseTextures();
    for (cSkinElement& e : elements)
        if (e.kind == eSkinPicture)
        {
            e.material.releaseTextures();
            e.materialLoaded = false;
        }
}

void cUISkin::buildResources()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    for (cSkinElement& e : elements)
        if (e.kind == eSkinPicture && !e.materialLoaded)
        {
            e.material.resolveTextures(*renderer);
            e.materialLoaded = true;
        }
    // The scale is reset first; without a texture manager the screen quad uses 1.
    scaleU_ = scaleV_ = 1;
    if (!composite.empty() && renderer->textureManager() != nullptr)
    {
        texture_.reset(renderer->textureManager()->createPadded(
            nullptr, composite.data(), int(width_), int(height_), 1, scaleU_, scaleV_));
        renderMaterial.textures["tBAS"].handle = texture_;
        // uploadedPixels totals the pixels sent to the renderer.
        uploadedPixels += int64_t(width_) * height_;
    }
    // The screen quad uses the texture's scale; the picture quad always maps whole textures.
    screenQuad_ = makeQuad(*renderer, scaleU_, scaleV_);
    pictureQuad_ = makeQuad(*renderer, 1, 1);
    // The new texture holds the whole composite already.
    dirtyRect = {};
}

void cUISkin::render(cRenderContext& context)
{
    if (!active || idMap.empty() || context.pass != eRenderPassScreen)
        return;
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    // Resources are built lazily at the first screen pass after a release.
    if (!screenQuad_)
        buildResources();
    if (!screenQuad_)
        return;
    const cSkinRect dirty = clamped(dirtyRect);
    if (!dirty.empty() && texture_)
    {
        // The texture rect's max edge is exclusive: dirty 10 to 19 in both axes becomes 10 to 20,
        // 100 pixels.
        const cTextureRect rect{dirty.minX, dirty.minY, dirty.maxX + 1, dirty.maxY + 1};
        // The renderer reads the rectangle's own pixels: they start at its top-left corner and
        // run on with the composite's pitch.
        const uint32_t* corner =
            composite.data() + std::size_t(dirty.minY) * width_ + std::size_t(dirty.minX);
        // The pitch is in bytes, four per pixel.
        texture_->updateRectPixels(corner, true, rect, int(4 * width_));
        uploadedPixels += int64_t(dirty.maxX - dirty.minX + 1) * (dirty.maxY - dirty.minY + 1);
    }
    dirtyRect = {};
    const cMatrix4f identity = cMatrix4f::identity();
    // Screen projection with identity view and world makes the quad's -1 to 1 corners fill the
    // view.
    if (context.camera != nullptr)
        renderer->setTransform(cRenderer::TransformProjection,
                               context.camera->screenProjection().m);
    renderer->setTransform(cRenderer::TransformView, identity.m);
    renderer->setTransform(cRenderer::TransformWorld, identity.m);
    // A captured picture replaces the composite for as long as the capture lasts.
    if (validElement(captured))
    {
        cSkinElement& e = elements[captured - 1];
        if (!e.materialLoaded)
        {
            e.material.resolveTextures(*renderer);
            e.materialLoaded = true;
        }
        renderer->draw(nullptr, pictureQuad_.get(), nullptr, e.material, kFanBatch);
    }
    else if (imageMask != 0)
        renderer->draw(nullptr, screenQuad_.get(), nullptr, renderMaterial, kFanBatch);
    // The camera's own transforms are put back for whatever draws after the skin.
    if (context.camera != nullptr)
    {
        renderer->setTransform(cRenderer::TransformProjection, context.camera->projection().m);
        renderer->setTransform(cRenderer::TransformView, context.camera->eyeView().m);
    }
}

} // namespace qelt
