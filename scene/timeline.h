// The timeline: the running position of a piece of the scene and its playing range, with the
// scripted actions keyed to positions. Its stored form and state live here; the playing itself
// (advancing, looping, bouncing, running the actions) is the animation work's.
#pragma once

#include "core/component.h"
#include "core/expression.h"
#include "core/ref_count.h"
#include "scene/scene_link.h"

#include <array>
#include <map>
#include <vector>

namespace qelt
{

class cExpression;

class cTimeline : public cComponent
{
  public:
    explicit cTimeline(std::string name = {});
    ~cTimeline() override;

    // "Component.Timeline": "loop", "reverse", "bounce", "freeRunning", "in", "out", "speed",
    // "input", "output" (read-only).
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    // Timelines run before the animators of the segment they listen to.
    int updateChannel() const override { return 1; }

    // output = in, input = 0, enabled = freeRunning.
    void reset();
    void setFreeRunning(bool on);
    bool freeRunning() const { return freeRunning_; }
    int32_t output() const { return output_; }
    // Drops the scripted actions (breaking cycles through them).
    void dropReferences();

    struct cCrossing
    {
        int32_t lo;
        int32_t hi;
    };
    using ActionMap = std::multimap<int32_t, cRef<cExpression>>;

    bool loop = true;
    bool reverse = false;
    bool bounce = false;
    int32_t in = 0;
    int32_t out = 2147483647;
    int32_t speed = 1000;
    int32_t stored[2] = {0, 0}; // stored, not interpreted
    int32_t input = 0;
    std::vector<cCrossing> crossings;
    std::array<ActionMap, 3> actions;

  protected:
    bool freeRunning_ = false;
    int32_t output_ = 0;

  private:
    cSceneLink link_{*this, eRegistryTimelines};
};

} // namespace qelt
