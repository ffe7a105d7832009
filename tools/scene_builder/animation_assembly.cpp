// Node animations into timelines and PRS animators.
#include "tools/scene_builder/animation_assembly.h"

#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/segment.h"
#include "scene/timeline.h"

#include <algorithm>
#include <cmath>

namespace qelt::builder
{

namespace
{

int32_t milliseconds(float seconds)
{
    return static_cast<int32_t>(std::lround(std::clamp(seconds, 0.0f, 86400.0f) * 1000.0f));
}

// The rotation part of a transform (rows scaled to unit length) as the quaternion the animators
// turn back into it (see animatorRotation).
cQuaternionf rotationOf(const cMatrix4f& transform, cVector3f scale)
{
    // The 3x3 part with each row divided by its own length, which removes the scale; a row of
    // length zero becomes the identity row instead of being divided by zero.
    float m[3][3];
    const float sizes[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[row][col] = sizes[row] > 0 ? transform(row, col) / sizes[row] : float(row == col);
    cQuaternionf q;
    // Takes the branch whose term under the root is largest (the trace, or the largest diagonal
    // entry), so s stays well away from zero. For the identity the trace is 3, s = 2 * sqrt(4) = 4
    // and q = (0, 0, 0, 1).
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0)
    {
        const float s = 2 * std::sqrt(1 + trace);
        q = {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4};
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        q = {s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
    }
    else
    {
        const float s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[1][0] - m[0][1]) / s};
    }
    // Normalising absorbs the rounding left by the matrix terms.
    return normalised(q);
}

// Each row's length is the scale on that axis, e.g. a row (0, 2, 0) gives 2; rotationOf divides by
// the same lengths.
cVector3f scaleOf(const cMatrix4f& m)
{
    auto row = [&](int r) { return length(cVector3f{m(r, 0), m(r, 1), m(r, 2)}); };
    return {row(0), row(1), row(2)};
}

// A channel with no keys gets a single key at time 0 holding the node's rest value, so that part
// of the transform stays as the model placed it.
template <typename T, typename A>
void addKeys(A& animation, const std::vector<std::pair<float, T>>& keys, const T& still)
{
    for (const auto& [seconds, value] : keys)
        animation.addKey(milliseconds(seconds), value);
    if (keys.empty())
        animation.addKey(0, still);
}

} // namespace

bool addAnimation(const cImportedModel& model, const std::vector<cSegment*>& nodeSegments,
                  const cImportedAnimation& animation)
{
    // Node 0's segment is the root; an empty list or a null root adds nothing and returns false.
    cSegment* root = nodeSegments.empty() ? nullptr : nodeSegments.front();
    if (root == nullptr)
        return false;
    cRef<cTimeline> timeline(new cTimeline(animation.name));
    timeline->in = 0;
    // At least 1 ms, so an animation of zero seconds still has a range to loop over.
    timeline->out = std::max(1, milliseconds(animation.seconds));
    // The same value a description speed of 1 gives through milliseconds in the description
    // assembly.
    timeline->speed = 1000;
    timeline->loop = true;
    timeline->attachTo(*root);
    root->addTimeline(timeline.get());
    for (const cImportedChannel& channel : animation.channels)
    {
        // Channels whose node index is out of range or whose node made no segment are skipped; the
        // rest still animate.
        cSegment* segment =
            channel.node < nodeSegments.size() ? nodeSegments[channel.node] : nullptr;
        if (segment == nullptr)
            continue;
        // The node's rest transform supplies the value of every channel part the animation leaves
        // without keys.
        const cMatrix4f& still = model.nodes[channel.node].transform;
        const cVector3f scale = scaleOf(still);
        // Names join the animation and the segment, e.g. "walk-Arm-animator", "walk-Arm-position".
        const std::string name = animation.name + "-" + segment->name();
        cRef<cAnimatorPRS> animator(new cAnimatorPRS(name + "-animator"));
        animator->position = new cAnimationVector3(name + "-position");
        animator->rotation = new cAnimationQuaternion(name + "-rotation");
        animator->scale = new cAnimationVector3(name + "-scale");
        addKeys(*animator->position, channel.positions, translationOf(still));
        addKeys(*animator->rotation, channel.rotations, rotationOf(still, scale));
        addKeys(*animator->scale, channel.scales, scale);
        animator->setTarget(segment, "transform");
        animator->attachTo(*segment);
    }
    // The segment's current timeline is stored; one pass at a standstill makes it current.
    timeline->setEnabled(true);
    root->update({1, 0}, nullptr);
    // After the pass the timeline runs by itself from the start; reset puts it back at its first
    // frame.
    timeline->setFreeRunning(true);
    timeline->reset();
    return true;
}

const cImportedAnimation* chooseAnimation(const cImportedModel& model, const std::string& choice,
                                          std::string& error)
{
    // An empty choice with no animations returns null without setting error.
    if (choice.empty())
        return model.animations.empty() ? nullptr : &model.animations.front();
    // Each index is checked by name and then by its number from 1, in order, so an animation named
    // "2" at index 0 wins over the second one.
    for (std::size_t i = 0; i < model.animations.size(); ++i)
        if (model.animations[i].name == choice || std::to_string(i + 1) == choice)
            return &model.animations[i];
    // Lists what the model has, e.g. "no animation 'run' in the model (1 'walk', 2 'idle')".
    error = "no animation '" + choice + "' in the model (";
    if (model.animations.empty())
        error += "it has none";
    for (std::size_t i = 0; i < model.animations.size(); ++i)
        error += (i ? ", " : "") + std::to_string(i + 1) + " '" + model.animations[i].name + "'";
    error += ")";
    return nullptr;
}

} // namespace qelt::builder
