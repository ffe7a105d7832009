// The camera segment: view and projection from its place in the world, its render target,
// background and fog, stereo eyes, and the pick segment under the pointer.
#pragma once

#include "core/colour.h"
#include "core/event_sink.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "scene/segment.h"

namespace qelt
{

class cRendererTargetHandle;
class cSegmentCollision;

// Cameras live on the view thread; the renderer events reach them there or under the viewer lock.
class cSegmentCamera : public cSegment
{
  public:
    explicit cSegmentCamera(std::string name = {});
    ~cSegmentCamera() override;

    // "Component.Segment.Camera": "fov", "hither", "yon", "aspect", "backgroundColour",
    // "backgroundColour2", "backgroundGradient", "fogEnabled", "fogColour", "fogHither", "fogYon".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    // The view matrices follow the world transform.
    void computeWorldTransform(const cUpdateContext& context, cComponent* source) override;
    int renderClasses() override { return 0; }
    uint32_t roles() override { return eSegmentRoleViewpoint; }
    void dropReferences() override;

    // Copies projection, lens, target, fog, background and stereo settings from other.
    void copySettings(const cSegmentCamera& other);
    // Sets the renderer's projection, eye view, stereo buffer, fog and background: eye 0 left,
    // 1 right, 2 both.
    void selectEye(int eye);
    // Hands the renderer this camera's fog and background colour; the frame's clear uses them, so
    // the scene calls it before the frame begins.
    void applyClearSettings();
    // Hover and click handling for the pointer at (x, y) in normalised device coordinates.
    void trackPointer(float x, float y, bool buttonDown);
    // The projection that makes screen pictures follow this camera's cropping and scaling.
    cMatrix4f screenProjection() const;
    // The ray under the pointer at (x, y), near plane to far plane.
    cRay pointerRay(float x, float y) const;
    // Where this camera draws from: its matrices, its place and its target's size.
    cViewPoint viewPoint() const;
    // Makes the context draw from this camera (the camera and its view point).
    void aim(cRenderContext& context);

    // Recomputes the projection when the lens is valid (fov in (0, pi), aspect > 0, hither !=
    // yon, all finite); otherwise keeps the previous matrices with a debug line. False then.
    bool computeProjection();
    // Replaces the projection (a large picture's tiles draw through scaled and shifted copies of
    // it) and recomputes what follows from it. False, projection kept, when it cannot be inverted.
    bool setProjection(const cMatrix4f& projection);

    // ---- field setters -------------------------------------------------------------------------
    void setFov(float fov);
    void setHither(float hither);
    void setYon(float yon);
    void setAspect(float aspect);
    float fov() const { return fov_; }
    float hither() const { return hither_; }
    float yon() const { return yon_; }
    float aspect() const { return aspect_; }

    const cMatrix4f& projection() const { return projection_; }
    const cMatrix4f& inverseProjection() const { return inverseProjection_; }
    const cMatrix4f& view() const { return view_; }
    const cMatrix4f& viewProjection() const { return viewProjection_; }
    const cMatrix4f& unproject() const { return unproject_; }
    const cMatrix4f& eyeView() const { return eyeView_; }
    cRendererTargetHandle* target() const { return target_.get(); }
    const cRendererParams& targetParameters() const { return targetParameters_; }
    cSegmentCollision* hover() const { return hover_.get(); }

    cColouri backgroundColour = cColouri::fromBytes(144, 144, 224, 0);
    cColouri backgroundColour2 = cColouri::fromBytes(200, 200, 200, 0);
    bool backgroundGradient = false;
    bool fogEnabled = false;
    cColouri fogColour{0};
    float fogHither = 0.1f;
    float fogYon = 100000.0f;
    bool storedFlag = false; // stored; not read by the engine
    float eyeSeparation = 0.05f;
    float focalDistance = 10000000.0f;

  private:
    // Takes the current renderer's first target, with its parameters.
    void takeTarget();
    void dropTarget();
    // T: the world transform turned so that the camera looks down its own y axis.
    cMatrix4f turnedWorld() const;

    bool flag_ = false; // not stored
    float fov_ = 1.0471976f;
    float hither_ = 0.1f;
    float yon_ = 100000.0f;
    float aspect_ = 1.0f;
    cMatrix4f projection_ = cMatrix4f::identity();
    cMatrix4f inverseProjection_ = cMatrix4f::identity();
    cMatrix4f view_ = cMatrix4f::identity();
    cMatrix4f viewProjection_ = cMatrix4f::identity();
    cMatrix4f unproject_ = cMatrix4f::identity();
    cMatrix4f eyeView_ = cMatrix4f::identity();
    cRendererParams targetParameters_;
    cRef<cRendererTargetHandle> target_;
    cRef<cSegmentCollision> hover_;
    bool buttonDown_ = false;
    cEventSinkMember<cSegmentCamera> loadSink_{*this, &cSegmentCamera::takeTarget};
    cEventSinkMember<cSegmentCamera> unloadSink_{*this, &cSegmentCamera::dropTarget};
    cSceneLink cameraLink_{*this, eRegistryCameras};
};

} // namespace qelt
