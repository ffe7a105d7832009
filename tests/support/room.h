// A room built in memory for the navigation tests and benchmarks: solid boxes (the builder's box
// meshes) with collision segments standing for them, a body with its camera, a scripted control
// reader and a counting action. No test framework here; tests/input/room_fixture.h adds the
// GoogleTest fixture.
#pragma once

#include "core/expression.h"
#include "input/control_reader.h"
#include "input/controller.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_collision.h"
#include "scene/segment_dummy.h"
#include "scene/segment_mesh.h"
#include "scene/segment_trigger.h"
#include "scene/tri_mesh.h"
#include "tools/scene_builder/box_mesh.h"

#include <cmath>
#include <functional>

namespace qelt::testing
{

// Values a test sets; update changes nothing.
class cScriptedReader final : public cControlReader
{
  public:
    cVector3f moveValue, turnValue, lookValue;
    int speed = eSpeedNormal;
    cVector3f move() const override { return moveValue; }
    cVector3f turn() const override { return turnValue; }
    int speedMode() const override { return speed; }
    cVector3f look() const override { return lookValue; }
    void setLook(const cVector3f& look) override { lookValue = look; }
    void setActionState(int, bool) override {}
    bool isActionHeld(int) const override { return false; }
    void update(uint32_t) override {}
    // What the next frame takes as the view's requests.
    cViewRequests requests;
    cViewRequests takeViewRequests() override
    {
        const cViewRequests taken = requests;
        requests = {};
        return taken;
    }
};

// An action that counts its runs and may do more.
class cCountingAction final : public cExpression
{
  public:
    int runs = 0;
    std::function<void()> also;
    int kind() const override { return eValueVoid; }
    bool execute() override
    {
        ++runs;
        if (also)
            also();
        return true;
    }
    bool executeWith(cEvent*) override { return execute(); }
};

// The room and its body; RoomTest (tests/input/room_fixture.h) runs one per test, tables and
// benchmarks make their own.
struct cRoom
{
    static constexpr int32_t kFrameMs = 16;

    cRef<cScene> scene{new cScene("Room")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    cRef<cSegmentDummy> body{new cSegmentDummy("Nav-Body")};
    cRef<cSegmentCamera> camera{new cSegmentCamera("Nav-Camera")};
    cRef<cController> controller{new cController("Nav-Controller")};
    cScriptedReader reader;

    void setUp() { scene->setWorldRoot(world.get()); }

    // Call after the room is built, so the geometry is updated before the body each frame.
    void placeBody(cVector3f feet)
    {
        body->setTransform(translationMatrix(feet));
        world->addChild(body.get());
        body->addChild(camera.get());
        controller->setReader(&reader);
        controller->setCamera(camera.get());
        scene->update(kFrameMs);
    }

    void tearDown()
    {
        if (controller)
            controller->dropReferences();
        scene->dissolve();
    }

    // A solid box under parent (the world when null) with a collision segment standing for it.
    cSegmentCollision* addBox(const char* name, cVector3f low, cVector3f high,
                              cSegment* parent = nullptr)
    {
        cRef<cSegmentMesh> mesh(new cSegmentMesh(std::string(name) + "-mesh"));
        mesh->setMesh(builder::boxMesh(name, low, high).get());
        mesh->setEnabled(true);
        (parent != nullptr ? parent : world.get())->addChild(mesh.get());
        cRef<cSegmentCollision> standIn(new cSegmentCollision(name));
        standIn->setSegment(mesh.get());
        standIn->setEnabled(true);
        world->addChild(standIn.get());
        return standIn.get();
    }

    // A one-sided quad across the room at y, facing -y, as a trigger: entered when the sphere
    // reaches it from the front, left when its centre has passed it.
    cSegmentCollision* addGate(const char* name, float y)
    {
        cRef<cTriMesh> quad(new cTriMesh(name));
        for (cVector3f p :
             {cVector3f{-5, y, 0}, cVector3f{5, y, 0}, cVector3f{5, y, 2}, cVector3f{-5, y, 2}})
        {
            cTriMeshVertex v;
            v.position = p;
            quad->vertices.push_back(v);
        }
        quad->ranges.push_back({0, 3});
        cTriMeshFaceGroup& group = quad->faceGroups.emplace_back();
        group.faces.push_back({{0, 2, 1}, 0, 0});
        group.faces.push_back({{0, 3, 2}, 0, 0});
        quad->vertexFormat = eVertexPosition;
        cRef<cSegmentMesh> mesh(new cSegmentMesh(std::string(name) + "-mesh"));
        mesh->setMesh(quad.get());
        mesh->setEnabled(true);
        world->addChild(mesh.get());
        cRef<cSegmentTrigger> trigger(new cSegmentTrigger(name));
        trigger->setSegment(mesh.get());
        trigger->setEnabled(true);
        world->addChild(trigger.get());
        return trigger.get();
    }

    // Floor top at z = 0 and four walls 2 high around [-5, 5] x [-5, 5].
    void buildRoom()
    {
        addBox("floor", {-6, -6, -1}, {6, 6, 0});
        addBox("north", {-6, 5, 0}, {6, 6, 2});
        addBox("south", {-6, -6, 0}, {6, -5, 2});
        addBox("east", {5, -6, 0}, {6, 6, 2});
        addBox("west", {-6, -6, 0}, {-5, 6, 2});
    }

    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            reader.update(0);
            scene->update(kFrameMs);
        }
    }

    cVector3f feet() const { return translationOf(body->worldTransform()); }
};

} // namespace qelt::testing
