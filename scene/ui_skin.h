// The UI skin: the scene's control panel, drawn over the finished picture from four state
// pictures, an id map that names the element under each pixel, and elements bound to actions.
#pragma once

#include "core/event_sink.h"
#include "render/render_material.h"
#include "scene/segment.h"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelt
{

class cLoadImage;
class cScene;
class cRendererVBHandle;
class cTextureHandle;

// Inclusive pixel bounds; empty when a minimum exceeds its maximum.
struct cSkinRect
{
    int32_t minX = INT32_MAX;
    int32_t minY = INT32_MAX;
    int32_t maxX = INT32_MIN;
    int32_t maxY = INT32_MIN;

    bool empty() const { return minX > maxX || minY > maxY; }
    // Grows to include the other rectangle's two corners.
    void include(const cSkinRect& other);
    bool operator==(const cSkinRect&) const = default;
};

// What an element does, as held in memory (the stored numbers differ, see skinKindFromStored).
enum eSkinKind : int32_t
{
    eSkinWireframe = 0,
    eSkinSketch,
    eSkinSilhouette,
    eSkinTextured,
    eSkinShaded,
    eSkinBackground,
    eSkinTransparent,
    eSkinCartoon,
    eSkinPencil,
    eSkinNone,
    eSkinViewpoint,
    eSkinPlay,
    eSkinStop,
    eSkinRewind,
    eSkinStepForward,
    eSkinStepBack,
    eSkinPicture,
    eSkinSound,
    eSkinFullscreen,
    eSkinExit,
    eSkinNavigationCamera,
    eSkinSwitch,
    eSkinSelection,
    eSkinInert,
    eSkinKindCount,
};

// The states an element shows; also the number of its state picture.
enum eSkinState : int32_t
{
    eSkinDisabled = 0,
    eSkinHover = 1,
    eSkinActive = 2,
    eSkinNormal = 3,
};

// The stored kind numbering: 0 to 3 as themselves, kind 4 as 24, kinds from 5 up one lower.
int32_t skinKindFromStored(int32_t stored);
int32_t skinKindToStored(int32_t kind);

struct cSkinElement
{
    cSkinElement();
    int32_t kind = eSkinInert; // a number outside the kind table does nothing
    cRenderMaterial material;  // the picture of a `picture` element ("tBAS")
    bool materialLoaded = false;
    std::string target;
    std::string secondTarget;
    cSkinRect rect; // as stored; clamped to the skin wherever it is used
    int32_t state = eSkinNormal;
};

// What the skin asks of the parts of the viewer it does not own (navigation, sound). Each may be
// left empty: the action then does only what the scene itself can do.
struct cUISkinServices
{
    // Moves the viewer to the segment, or back to the navigation camera for null.
    std::function<void(cSegment*)> teleport;
    // The name of the navigation controller's current camera and of that camera's parent.
    std::function<std::string()> currentCameraName;
    std::function<std::string()> currentCameraParentName;
    // The sound system's master volume; soundAvailable answers whether a sound system exists.
    std::function<bool()> soundAvailable;
    std::function<int()> masterVolume;
    std::function<void(int)> setMasterVolume;
};
// The process's services for every skin; set by the viewer on the view thread.
cUISkinServices& uiSkinServices();

// The skin lives on the view thread: the pointer calls come from the view window and the frame,
// events from the dispatcher on that thread, render from the scene's render. It takes no locks.
class cUISkin : public cSegment
{
  public:
    static constexpr int kSlots = 6;
    // Largest side and largest pixel count of a skin; a stored skin beyond them stays inactive.
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(64) << 20;
    static constexpr const char* kPictureExtensions = "jpg,tga,bmp,dds,png,avi,mpg";

    explicit cUISkin(std::string name = {});
    ~cUISkin() override;

    // "Component.Segment.UISkin".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    int renderClasses() override { return 32; }
    // Draws in the screen pass only.
    void render(cRenderContext& context) override;

    // ---- the pointer, as fractions of the view from its top-left corner ------------------------
    // Every frame: true when the skin claims the point (no picking under it).
    bool pointerMove(float x, float y);
    // Left button down: true when consumed.
    bool pointerPress(float x, float y);
    // Left button up: true when consumed (the element's action has run).
    bool pointerRelease(float x, float y);

    // ---- events --------------------------------------------------------------------------------
    // "UI.Update": re-derives every element's state and paints those that changed.
    void refreshAll();
    // "Renderer.Invalidate": drops every renderer object of the skin.
    void releaseResources();
    // "Renderer.Restore": builds them again.
    void buildResources();

    // ---- building ------------------------------------------------------------------------------
    // Sets the size; a new size drops the pictures, elements and id map. False when the size is
    // beyond the limits (the skin is then empty, 0 x 0).
    bool resize(uint32_t width, uint32_t height);
    // Loads a picture file into a slot as a stored skin does; false when it was skipped.
    bool loadPicture(int slot, const std::string& name);
    // Puts a decoded picture into a slot (resizing an empty skin to it); false when skipped.
    bool setPicture(int slot, cLoadImage& picture);
    // Copies the normal picture and paints every element not normal; all of it becomes dirty.
    void compose();
    // Paints element n (1-based) in its state, inside its clamped rectangle.
    void paintElement(int n);
    // Re-derives element n's state from its rule; true when it changed.
    bool refreshElement(int n);
    // Runs element n's action (a release on it).
    void activateElement(int n);
    // The id map entry under the point; 0 outside the map or for an id naming no element.
    int idAt(float x, float y) const;

    // ---- state ---------------------------------------------------------------------------------
    bool active = false;
    std::vector<cSkinElement> elements;
    std::vector<int32_t> idMap;      // width x height, top row first; empty when none
    std::vector<uint32_t> composite; // width x height blue-green-red-alpha pixels
    cSkinRect dirtyRect;
    cRenderMaterial renderMaterial;
    std::array<std::vector<uint32_t>, kSlots> stateImages;
    std::array<std::string, kSlots> imageFiles;
    uint32_t imageMask = 0;
    cSkinRect extent;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    int captured = 0;
    int hovered = 0;
    cTextureHandle* texture() const { return texture_.get(); }
    cRendererVBHandle* screenQuad() const { return screenQuad_.get(); }
    // How many pixels the last uploads copied, for the benchmarks and tests.
    int64_t uploadedPixels = 0;

  private:
    // The element's rectangle cut to the skin.
    cSkinRect clamped(const cSkinRect& rect) const;
    bool validElement(int n) const { return n >= 1 && n <= static_cast<int>(elements.size()); }
    void ioIdMap(cStream& stream, bool keep);

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    cRef<cTextureHandle> texture_;
    cRef<cRendererVBHandle> screenQuad_;
    cRef<cRendererVBHandle> pictureQuad_;
    float scaleU_ = 1;
    float scaleV_ = 1;
    cEventSinkMember<cUISkin> invalidateSink_{*this, &cUISkin::releaseResources};
    cEventSinkMember<cUISkin> restoreSink_{*this, &cUISkin::buildResources};
    cEventSinkMember<cUISkin> updateSink_{*this, &cUISkin::refreshAll};
};

// The scene's skin: its segment named "Skin" when that is a cUISkin; null otherwise. The viewer
// looks it up after loading and then, every frame, calls pointerMove with the pointer as
// fractions of the view, and pointerPress / pointerRelease on the left button.
cUISkin* sceneSkin(const cScene& scene);

// True when a picture of this size may be held by a skin: both sides at most kMaxSide, the
// product at most kMaxPixels, computed in 64 bits.
bool skinSizeAllowed(uint64_t width, uint64_t height);

} // namespace qelt
