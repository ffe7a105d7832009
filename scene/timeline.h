// The timeline: the running position of a piece of the scene and its playing range, with the
// scripted actions keyed to positions; its stored form, and the playing (advancing, looping,
// bouncing, reversing, recording the crossed positions and running the actions keyed to them).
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
    // Advances by the context's milliseconds (when enabled), records the crossed output
    // intervals and runs the actions keyed inside them. The work is bounded whatever the speed,
    // range and elapsed time: about kMaxPassesPerUpdate passes are played one by one, the rest
    // are skipped whole.
    void update(const cUpdateContext& context, cComponent* source) override;
    // Negates the speed; the most negative speed becomes the most positive.
    void reverseSpeed();

    // output = in, input = 0, enabled = freeRunning.
    void reset();
    void setFreeRunning(bool on);
    bool freeRunning() const { return freeRunning_; }
    int32_t output() const { return output_; }
    // Puts the output where a recording had it (replay).
    void setOutput(int32_t output) { output_ = output; }
    // Drops the scripted actions (breaking cycles through them).
    void dropReferences();

    struct cCrossing
    {
        int32_t lo;
        int32_t hi;
    };
    using ActionMap = std::multimap<int32_t, cRef<cExpression>>;
    // About the most passes one update plays: more are skipped in whole passes (an even number
    // when bouncing, so the direction of play is kept); an update records at most
    // kMaxPassesPerUpdate + 2 crossings.
    static constexpr int64_t kMaxPassesPerUpdate = 64;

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
    // Moves input towards target (both 64-bit) pass by pass, recording crossings and output.
    void advance(int64_t position, int64_t target, int64_t length);
    bool passAllowed(int64_t pass) const;
    void runActions();

    // Changed whenever the action maps are replaced, so a walk over them that an action
    // interrupted this way stops instead of following dropped entries.
    uint32_t actionsGeneration_ = 0;
    cSceneLink link_{*this, eRegistryTimelines};
};

} // namespace qelt
