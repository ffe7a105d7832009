// Animations: keyframes over time of a float, a bool, a 3-vector or a quaternion, evaluated at a
// timeline's output by the animators.
#pragma once

#include "core/component.h"
#include "core/math.h"
#include "core/stream.h"

#include <cstdint>
#include <iterator>
#include <map>

namespace qelt
{

// The keys of every animation live in a map ordered by time with one key per time. Animations
// are used on the view thread or under the viewer lock; no lock of their own.
class cAnimation : public cComponent
{
  public:
    explicit cAnimation(std::string name = {}) : cComponent(std::move(name)) {}

    // "Component.Animation", abstract.
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // The component base, the stored int and three bools, then the keys: a count and the pairs in
    // ascending time. A stored second key at one time is dropped like any later addition.
    void serialise(cStream& stream) override;

    // True when a key lies at a time t with lo <= t <= hi.
    virtual bool hasKeyIn(int32_t lo, int32_t hi) const = 0;
    virtual bool hasKeyAt(int32_t time) const = 0;
    virtual void removeKey(int32_t time) = 0;

    // Stored and restored, not interpreted.
    int32_t storedInt = 1;
    bool storedFlags[3] = {true, true, false};

  protected:
    virtual void serialiseKeys(cStream& stream) = 0;
};

// Blends two key values at weight e (0 gives a, 1 gives b): linear for floats and vectors,
// spherical for quaternions. The weights are doubles so that keys far apart in time stay exact.
float blendKeys(float a, float b, double e);
cVector3f blendKeys(const cVector3f& a, const cVector3f& b, double e);
cQuaternionf blendKeys(const cQuaternionf& a, const cQuaternionf& b, double e);

// The keys of one value type and their evaluation.
template <typename T> class cAnimationKeyed : public cAnimation
{
  public:
    using Keys = std::map<int32_t, T>;
    using cAnimation::cAnimation;

    // Adds a key unless one exists at that time (the first key at a time stays); true when added.
    bool addKey(int32_t time, const T& value) { return keys_.emplace(time, value).second; }
    const Keys& keys() const { return keys_; }

    bool hasKeyIn(int32_t lo, int32_t hi) const override
    {
        const auto found = keys_.lower_bound(lo);
        return found != keys_.end() && found->first <= hi;
    }
    bool hasKeyAt(int32_t time) const override { return keys_.count(time) != 0; }
    void removeKey(int32_t time) override { keys_.erase(time); }

    // The value at time t into out; false (out untouched) without keys. Before the first key the
    // first key's value, after the last the last's, between two keys their blend.
    bool evaluate(int32_t t, T& out) const
    {
        if (keys_.empty())
            return false;
        const auto after = keys_.lower_bound(t);
        if (after == keys_.end())
        {
            out = std::prev(after)->second;
            return true;
        }
        if (after == keys_.begin() || after->first == t)
        {
            out = after->second;
            return true;
        }
        const auto before = std::prev(after);
        const double e = static_cast<double>(int64_t{t} - before->first) /
                         static_cast<double>(int64_t{after->first} - before->first);
        out = blendKeys(before->second, after->second, e);
        return true;
    }

  protected:
    void serialiseKeys(cStream& stream) override
    {
        if (!stream.isLoading())
        {
            stream.writeCount(static_cast<uint32_t>(keys_.size()));
            for (auto& [time, value] : keys_)
            {
                int32_t key = time;
                T copy = value;
                stream.io(key).io(copy);
            }
            stream.endList();
            return;
        }
        Keys read;
        for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        {
            int32_t time = 0;
            T value{};
            stream.io(time).io(value);
            if (!stream.failed())
                read.emplace(time, value);
        }
        stream.endList();
        if (!stream.failed())
            keys_.swap(read);
    }

    Keys keys_;
};

// "Component.Animation.Scalar": float keys, linear between them.
class cAnimationScalar final : public cAnimationKeyed<float>
{
  public:
    using cAnimationKeyed::cAnimationKeyed;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
};

// "Component.Animation.Bool": only the key times are used (by trigger animators).
class cAnimationBool final : public cAnimationKeyed<bool>
{
  public:
    using cAnimationKeyed::cAnimationKeyed;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
};

// "Component.Animation.Quaternion": rotations, spherical between keys.
class cAnimationQuaternion final : public cAnimationKeyed<cQuaternionf>
{
  public:
    using cAnimationKeyed::cAnimationKeyed;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
};

// "Component.Animation.Vector3": 3-vectors, linear per component between keys.
class cAnimationVector3 final : public cAnimationKeyed<cVector3f>
{
  public:
    using cAnimationKeyed::cAnimationKeyed;
    static cComponentType& staticType();
    const cComponentType& getType() const override;
};

} // namespace qelt
