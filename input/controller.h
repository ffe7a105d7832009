// The navigation controller: reads the control reader and walks a body segment with its camera
// through the scene, pushing the body's sphere out of the collision geometry and running the
// actions of the collision and trigger segments it touches.
#pragma once

#include "core/component.h"
#include "core/matrix.h"
#include "core/ref_count.h"
#include "core/vector.h"
#include "input/control_reader.h"
#include "scene/navigator.h"

#include <cstdint>

namespace qelt
{

class cControlReader;
class cSegment;
class cSegmentCamera;
class cSegmentCollision;

enum eControllerMode : int32_t
{
    eControllerWalk = 2,
    eControllerLook = 4,
};

// Lives with its scene and runs on the view thread (or under the viewer lock). The segments it
// refers to are counted; the reader is not owned: the view sets it and takes it away before the
// reader dies.
class cController : public cNavigator
{
  public:
    explicit cController(std::string name = {});
    ~cController() override;
    // "Component.Controller", no described fields.
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // The body of the enabled flag and listeners, then the fields below in their stored order.
    void serialise(cStream& stream) override;

    // One frame of walking or looking over context.deltaMs, then the listeners.
    void update(const cUpdateContext& context, cComponent* source) override;

    // The camera becomes this controller's, its parent the body, which this controller listens
    // to; the reader's look starts again at zero.
    void setCamera(cSegmentCamera* camera) override;
    // setCamera, then look mode.
    void lookFromCamera(cSegmentCamera* camera) override;
    // setCamera, walk mode, and the body at target's position raised by heightOffset, heading
    // along target's direction on the ground plane.
    void placeAt(cSegmentCamera* camera, cSegment* target, float heightOffset) override;
    // The camera the view draws from: this controller's camera.
    cSegmentCamera* currentCamera() const override { return camera_.get(); }
    float cameraHeight() const override { return eyeHeight; }

    // Moves the body by movement (world space), colliding when collide is set.
    void moveBody(const cVector3f& movement, bool collide);

    // Lets go of every segment it refers to (breaking the body-controller circle).
    void dropReferences();

    // The object view: the camera circles a centre and looks at it; dragging turns it round the
    // centre, the wheel brings it nearer, a middle drag moves the centre, the arrow keys turn and
    // come nearer; nothing collides. It is not stored: a scene starts in it when it holds a
    // segment named kOrbitCentreName (the builder adds one where the visitor starts outside the
    // model), and the reader's view toggle switches to and from walking in any scene.
    static constexpr const char* kOrbitCentreName = "Nav-Orbit-Centre";
    bool orbiting() const { return orbiting_; }
    void setOrbiting(bool on);
    cVector3f orbitCentre() const { return orbit_.centre; }
    float orbitDistance() const { return orbit_.distance; }
    // Back to where the scene started, in the view it started in.
    void resetToStart();

    // Radians of turn per pixel dragged, the distance's share per wheel notch, and the share of
    // the distance the centre moves per pixel dragged.
    static constexpr float kOrbitPerPixel = 0.01f;
    static constexpr float kZoomPerNotch = 0.8f;
    static constexpr float kPanPerPixel = 0.002f;

    void setReader(cControlReader* reader) { reader_ = reader; }
    cControlReader* reader() const { return reader_; }
    cSegment* body() const { return body_.get(); }
    void setBody(cSegment* body);
    cSegmentCamera* camera() const { return camera_.get(); }
    cSegmentCollision* ground() const { return ground_.get(); }
    cSegmentCollision* trigger() const { return trigger_.get(); }

    // The registered controller (the first one made and still alive); null when none.
    static cController* registered();

    // ---- the stored fields ---------------------------------------------------------------------
    cVector3f up{0, 0, 1};
    cVector3f forward{0, 1, 0};
    cVector3f side{-1, 0, 0}; // up x forward
    int32_t mode = eControllerWalk;
    float normalSpeed = 1;
    float fastSpeed = 2;
    float slowSpeed = 0.1f;
    float eyeHeight = 1.8f;
    float radius = 0.5f;
    bool collide = true;
    bool secondFlag = false;
    uint32_t counters[2] = {0, 0};
    float turnRate = 0;
    cVector3f spare;
    float pitchUpLimit = 0.7853981f;
    float pitchDownLimit = 0.7853981f;

  private:
    void walk(const cVector3f& move, float yawStep, cVector3f look);
    // The start as the first frame finds it, and the object view when the scene asks for it.
    void captureStart();
    // Takes up the object view around centre from where the camera is now.
    void enterOrbit(const cVector3f& centre);
    // One frame of the object view; move (this frame's) and yawStep as walking takes them.
    void orbit(const cViewRequests& requests, const cVector3f& move, float yawStep,
               const cVector3f& look);
    // Body and camera where the object view's centre, distance, yaw and pitch put them.
    void placeOrbitCamera();
    cVector3f cameraEye() const;
    void lookOnly(const cVector3f& look);
    // Runs action (counted while it runs); nothing for null.
    void runAction(cComponent* action);
    void changeGround(cSegmentCollision* hit);
    void changeTrigger(cSegmentCollision* found);

    cRef<cSegment> body_;
    cRef<cSegmentCamera> camera_;
    cRef<cSegmentCollision> ground_;
    cMatrix4f groundTransform_ = cMatrix4f::identity();
    cRef<cSegmentCollision> trigger_;
    cControlReader* reader_ = nullptr; // not owned

    struct cOrbit
    {
        cVector3f centre;
        float distance = 1;
        float yaw = 0;   // the heading turned from forward towards side
        float pitch = 0; // + above the centre, looking down
    };
    bool orbiting_ = false;
    cOrbit orbit_;
    bool startCaptured_ = false;
    bool startOrbiting_ = false;
    cMatrix4f startBody_ = cMatrix4f::identity();  // world
    cMatrix4f startMount_ = cMatrix4f::identity(); // the camera on the body
    cOrbit startOrbit_;
};

} // namespace qelt
