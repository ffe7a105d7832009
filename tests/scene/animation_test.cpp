// Animations and animators: key lookups and evaluation, every animator type writing its field
// through a segment's update, triggers once per crossing, the type names, and the stored forms.
#include "scene_fixture.h"

#include "core/component_type.h"
#include "core/field.h"
#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/timeline.h"

#include <cmath>
#include <numbers>

namespace qelt::testing
{
namespace
{

// A target with a bool field that counts the writes of true and a float field.
struct cProbeTarget final : cComponent
{
    using cComponent::cComponent;
    // The type is a function-local static, built on first use, so the fields defined below exist
    // before it.
    static cComponentType& staticType();
    const cComponentType& getType() const override { return staticType(); }
    // Writes of false are accepted but leave the count alone, so hits counts only the trigger's
    // writes of true.
    void setHit(bool on) { hits += on ? 1 : 0; }
    // Reads always give false, so only hits shows what was written.
    bool hit() const { return false; }
    int hits = 0;
    // Starts at -1 so a value never written stays recognisable.
    float value = -1;
};

// This field is reached through the setter and getter; valueField below reads and writes the
// member directly.
const cFieldDescriptionMethod<cProbeTarget, bool> hitField("hit", &cProbeTarget::setHit,
                                                           &cProbeTarget::hit);
const cFieldDescriptionMember<cProbeTarget, float> valueField("value", &cProbeTarget::value);

cComponentType& cProbeTarget::staticType()
{
    // The type carries its name, the parent type, a factory and the two fields that setTarget
    // looks up by name.
    static cComponentType type("AnimationProbe", &cComponent::staticType(),
                               &createComponentOf<cProbeTarget>, {&hitField, &valueField});
    return type;
}

// ---- evaluation ---------------------------------------------------------------------------------

TEST(Animation, ScalarIsLinearBetweenKeysAndHeldOutside)
{
    const cRef<cAnimationScalar> a(new cAnimationScalar("a"));
    float v = 42;
    // With no keys, evaluate reports false and leaves the output untouched.
    EXPECT_FALSE(a->evaluate(0, v));
    EXPECT_EQ(v, 42);
    a->addKey(1000, 3.0f);
    // Keys are added out of time order; evaluation still interpolates by time.
    a->addKey(0, 1.0f);
    const struct
    {
        int32_t t;
        float value;
    } cases[] = {{500, 2.0f}, {-100, 1.0f}, {2000, 3.0f}, {0, 1.0f}, {1000, 3.0f}, {250, 1.5f}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(a->evaluate(c.t, v));
        EXPECT_FLOAT_EQ(v, c.value) << "at " << c.t;
    }
}

TEST(Animation, FirstKeyAtATimeStays)
{
    const cRef<cAnimationScalar> a(new cAnimationScalar("a"));
    EXPECT_TRUE(a->addKey(10, 1.0f));
    // A second key at the same time is refused, and the first value stays.
    EXPECT_FALSE(a->addKey(10, 5.0f));
    float v = 0;
    a->evaluate(10, v);
    EXPECT_EQ(v, 1.0f);
    EXPECT_TRUE(a->hasKeyAt(10));
    a->removeKey(10);
    EXPECT_FALSE(a->hasKeyAt(10));
}

TEST(Animation, KeysFarApartInTimeStayExact)
{
    const cRef<cAnimationScalar> a(new cAnimationScalar("a"));
    // The span between these keys does not fit in int32_t, so an exact 0.5 at time 0 needs the
    // span taken without 32-bit overflow.
    a->addKey(INT32_MIN, 0.0f);
    a->addKey(INT32_MAX, 1.0f);
    float v = -1;
    ASSERT_TRUE(a->evaluate(0, v));
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    ASSERT_TRUE(a->evaluate(INT32_MAX - 1, v));
    EXPECT_NEAR(v, 1.0f, 1e-6f);
}

TEST(Animation, HasKeyInCountsBothEnds)
{
    const cRef<cAnimationBool> a(new cAnimationBool("b"));
    a->addKey(100, true);
    EXPECT_TRUE(a->hasKeyIn(100, 100));
    EXPECT_TRUE(a->hasKeyIn(0, 100));
    EXPECT_TRUE(a->hasKeyIn(100, 200));
    EXPECT_FALSE(a->hasKeyIn(0, 99));
    EXPECT_FALSE(a->hasKeyIn(101, 200));
    // A reversed range holds no key, even though 100 lies between its ends.
    EXPECT_FALSE(a->hasKeyIn(200, 0));
}

TEST(Animation, VectorsPerComponentAndQuaternionsAlongTheArc)
{
    const cRef<cAnimationVector3> v(new cAnimationVector3("v"));
    v->addKey(0, {0, 10, -2});
    v->addKey(100, {4, 20, 2});
    cVector3f p;
    // At 25, a quarter of the way: x = 0 + 4 x 0.25 = 1, y = 10 + 10 x 0.25 = 12.5, z = -2 + 4 x
    // 0.25 = -1.
    ASSERT_TRUE(v->evaluate(25, p));
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 12.5f);
    EXPECT_FLOAT_EQ(p.z, -1);

    const cRef<cAnimationQuaternion> q(new cAnimationQuaternion("q"));
    const float half = std::numbers::pi_v<float> / 4; // half of 90 degrees about z
    q->addKey(0, {0, 0, 0, 1});
    q->addKey(100, {0, 0, std::sin(half), std::cos(half)});
    cQuaternionf r;
    ASSERT_TRUE(q->evaluate(50, r));
    // Halfway along a 90-degree turn is 45 degrees, whose half-angle is half of half.
    EXPECT_NEAR(r.z, std::sin(half / 2), 1e-6f);
    EXPECT_NEAR(r.w, std::cos(half / 2), 1e-6f);
    // The shorter arc: a key stored with the opposite sign gives the same rotation.
    const cRef<cAnimationQuaternion> flipped(new cAnimationQuaternion("f"));
    flipped->addKey(0, {0, 0, 0, 1});
    flipped->addKey(100, {0, 0, -std::sin(half), -std::cos(half)});
    cQuaternionf s;
    ASSERT_TRUE(flipped->evaluate(50, s));
    EXPECT_NEAR(s.z, r.z, 1e-6f);
    EXPECT_NEAR(s.w, r.w, 1e-6f);
}

// ---- animators on a segment ---------------------------------------------------------------------

struct AnimatorTest : ::testing::Test
{
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    cRef<cSegmentDummy> node{new cSegmentDummy("Node")};
    cRef<cTimeline> timeline{new cTimeline("T")};
    cRef<cProbeTarget> probe{new cProbeTarget("P")};

    void SetUp() override
    {
        scene->setWorldRoot(world.get());
        world->addChild(node.get());
        // A non-looping range of 0 to 1000, so the times reached below stay inside it.
        timeline->loop = false;
        timeline->in = 0;
        timeline->out = 1000;
        timeline->setEnabled(true);
        timeline->attachTo(*world);
        // The timeline is both attached to the world and registered with it as its timeline.
        world->addTimeline(timeline.get());
    }
};

TEST_F(AnimatorTest, ScalarWritesItsFloatOnlyWhenTheTimeChanges)
{
    const cRef<cAnimatorScalar> animator(new cAnimatorScalar("A"));
    animator->animation = new cAnimationScalar("a");
    animator->animation->addKey(0, 0.0f);
    animator->animation->addKey(1000, 10.0f);
    ASSERT_TRUE(animator->setTarget(probe.get(), "value"));
    animator->attachTo(*node);

    scene->update(100); // the world timeline becomes current after its first update
    // 100 + 400 reaches time 500, halfway between the keys 0 and 10, giving 5.
    scene->update(400);
    EXPECT_FLOAT_EQ(probe->value, 5.0f);
    EXPECT_EQ(animator->lastTime, 500);

    probe->value = -7;
    // A disabled timeline does not move, so the animator writes nothing and the -7 set by hand
    // stays.
    timeline->setEnabled(false);
    scene->update(100);
    EXPECT_EQ(probe->value, -7) << "a timeline that does not move causes no write";
    timeline->setEnabled(true);
    // Re-enabled, the time goes from 500 to 600, giving 6.
    scene->update(100);
    EXPECT_FLOAT_EQ(probe->value, 6.0f);
}

TEST_F(AnimatorTest, AnimatorsWithoutTimelineTargetOrKeysWriteNothing)
{
    const cRef<cSegmentDummy> loose(new cSegmentDummy("Loose"));
    const cRef<cAnimatorScalar> noTimeline(new cAnimatorScalar("A"));
    noTimeline->animation = new cAnimationScalar("a");
    noTimeline->animation->addKey(0, 3.0f);
    noTimeline->setTarget(probe.get(), "value");
    noTimeline->attachTo(*loose);
    // The loose segment is updated directly, outside any scene, so its animator finds no timeline.
    loose->update({1, 100}, nullptr);
    EXPECT_EQ(probe->value, -1);

    const cRef<cAnimatorScalar> noKeys(new cAnimatorScalar("B"));
    noKeys->animation = new cAnimationScalar("b");
    noKeys->setTarget(probe.get(), "value");
    noKeys->attachTo(*node);
    const cRef<cAnimatorPRS> noTarget(new cAnimatorPRS("C"));
    // An unknown field name is refused and leaves the animator without a target.
    EXPECT_FALSE(noTarget->setTarget(node.get(), "noSuchField"));
    noTarget->attachTo(*node);
    scene->update(100);
    scene->update(100);
    EXPECT_EQ(probe->value, -1);
    // The PRS animator has no target and no animations, so the transform stays the identity.
    EXPECT_EQ(node->transform(), cMatrix4f::identity());
}

TEST_F(AnimatorTest, TriggerWritesTrueOncePerCrossingHoldingAKey)
{
    const cRef<cAnimatorTrigger> animator(new cAnimatorTrigger("A"));
    animator->animation = new cAnimationBool("b");
    animator->animation->addKey(120, true);
    // The false key at 150 still counts as a key within the range.
    animator->animation->addKey(150, false); // only the time counts
    animator->animation->addKey(900, true);
    ASSERT_TRUE(animator->setTarget(probe.get(), "hit"));
    animator->attachTo(*node);

    scene->update(100); // [0, 99]
    EXPECT_EQ(probe->hits, 0);
    // Keys at 120 and 150 both fall in this range, yet the target gets one true.
    scene->update(100); // [100, 199] holds two keys
    EXPECT_EQ(probe->hits, 1);
    scene->update(100); // [200, 299]
    EXPECT_EQ(probe->hits, 1);
    timeline->speed = -1000;
    scene->update(200); // back over [101, 300]
    // Running backwards crosses the keys again and adds one more hit.
    EXPECT_EQ(probe->hits, 2);
    timeline->setEnabled(false);
    scene->update(100);
    EXPECT_EQ(probe->hits, 2);
}

TEST_F(AnimatorTest, PRSScalesAlongItsAxesRotatesAndTranslates)
{
    const cRef<cAnimatorPRS> animator(new cAnimatorPRS("A"));
    const float half = std::numbers::pi_v<float> / 4;
    const cQuaternionf quarterTurn{0, 0, std::sin(half), std::cos(half)};
    animator->position = new cAnimationVector3("p");
    animator->position->addKey(0, {10, 0, 0});
    animator->scale = new cAnimationVector3("s");
    // A single key holds its value at every time.
    animator->scale->addKey(0, {2, 1, 1});
    ASSERT_TRUE(animator->setTarget(node.get(), "transform"));
    animator->attachTo(*node);

    // Scale then translate: (1, 0, 0) -> (2, 0, 0) -> (12, 0, 0).
    scene->update(100);
    EXPECT_EQ(transformPoint({1, 0, 0}, node->transform()), (cVector3f{12, 0, 0}));
    // The world root's transform is the identity, so the node's world transform matches its local
    // one.
    EXPECT_EQ(transformPoint({1, 0, 0}, node->worldTransform()), (cVector3f{12, 0, 0}));

    // The rotation row 0 is (1 - 2(y² + z²), 2(xy - wz), 2(xz + wy)): x goes to -y.
    animator->rotation = new cAnimationQuaternion("r");
    animator->rotation->addKey(0, quarterTurn);
    scene->update(100);
    const cVector3f rotated = transformPoint({1, 0, 0}, node->transform());
    EXPECT_NEAR(rotated.x, 10, 1e-5f);
    // The scaled point (2, 0, 0) turns to (0, -2, 0), and the translation by 10 along x gives (10,
    // -2).
    EXPECT_NEAR(rotated.y, -2, 1e-5f);

    // Scale axes turned a quarter: the doubling now acts along y.
    const cMatrix4f axes = [&]
    {
        // A free-standing animator evaluated at time 0 gives its matrix without a segment or
        // timeline.
        cAnimatorPRS only;
        only.scaleRotation = new cAnimationQuaternion("u");
        only.scaleRotation->addKey(0, quarterTurn);
        only.scale = new cAnimationVector3("s");
        only.scale->addKey(0, {2, 1, 1});
        return only.evaluate(0);
    }();
    const cVector3f alongY = transformPoint({0, 1, 0}, axes);
    const cVector3f alongX = transformPoint({1, 0, 0}, axes);
    EXPECT_NEAR(alongY.y, 2, 1e-5f);
    EXPECT_NEAR(alongX.x, 1, 1e-5f);
    // The doubling has moved to the y axis: (1, 0, 0) keeps length 1 and (0, 1, 0) does not lean
    // towards x.
    EXPECT_NEAR(alongY.x, 0, 1e-5f);
}

TEST(AnimatorMath, RotationRowsFollowTheStoredFormula)
{
    // This quaternion is not unit length (0.01 + 0.04 + 0.09 + 0.81 = 0.95); the expected rows use
    // its products as they are, e.g. wz = 0.27, xy = 0.02.
    const cQuaternionf q{0.1f, 0.2f, 0.3f, 0.9f};
    const cMatrix4f r = animatorRotation(q);
    EXPECT_NEAR(r.m[0], 1 - 2 * (0.04f + 0.09f), 1e-6f);
    EXPECT_NEAR(r.m[1], 2 * (0.02f - 0.27f), 1e-6f);
    EXPECT_NEAR(r.m[2], 2 * (0.03f + 0.18f), 1e-6f);
    EXPECT_NEAR(r.m[4], 2 * (0.02f + 0.27f), 1e-6f);
    EXPECT_NEAR(r.m[6], 2 * (0.06f - 0.09f), 1e-6f);
    EXPECT_NEAR(r.m[9], 2 * (0.06f + 0.09f), 1e-6f);
    EXPECT_FLOAT_EQ(r.m[15], 1);
}

// ---- names and stored forms ---------------------------------------------------------------------

TEST(AnimationTypes, RegisteredByDottedNames)
{
    const struct
    {
        const char* name;
        bool creatable;
    } cases[] = {
        {"Component.Animation", false},        {"Component.Animation.Scalar", true},
        {"Component.Animation.Bool", true},    {"Component.Animation.Quaternion", true},
        {"Component.Animation.Vector3", true}, {"Component.Animator", false},
        {"Component.Animator.Trigger", true},  {"Component.Animator.Scalar", true},
        {"Component.Animator.Bool", false},    {"Component.Animator.PRS", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cComponentType* type = findComponentType(c.name);
        ASSERT_NE(type, nullptr);
        const cRef<cComponent> made(createComponent(c.name, "x"));
        EXPECT_EQ(made != nullptr, c.creatable);
        if (made)
        {
            EXPECT_EQ(made->getType().fullName(), c.name);
        }
    }
}

TEST(AnimationStream, AnimatorsWithTheirAnimationsAndTargetReadBack)
{
    const cRef<cSegmentDummy> node(new cSegmentDummy("Node"));
    const cRef<cAnimatorPRS> prs(new cAnimatorPRS("Move"));
    prs->position = new cAnimationVector3("p");
    prs->position->addKey(5, {1, 2, 3});
    // Added after the key at 5, this key still comes first in the read-back keys, which are kept
    // in time order.
    prs->position->addKey(-5, {4, 5, 6});
    prs->position->storedInt = 7;
    prs->position->storedFlags[2] = true;
    prs->rotation = new cAnimationQuaternion("r");
    prs->rotation->addKey(0, {0.5f, 0.5f, 0.5f, 0.5f});
    prs->setTarget(node.get(), "transform");
    prs->attachTo(*node);
    const cRef<cAnimatorTrigger> trigger(new cAnimatorTrigger("Ring"));
    trigger->animation = new cAnimationBool("b");
    trigger->animation->addKey(3, true);
    // The trigger has no target, and the copy must read back without one too.
    trigger->attachTo(*node);

    const std::vector<uint8_t> bytes = writeStream(node.get());
    cFileBuffer file(bytes);
    cRef<cComponent> read;
    {
        cStreamLoad reader(file);
        // The reader is scoped so it has finished before the copy is inspected.
        ASSERT_TRUE(reader.readRoot(read));
    }
    auto* copy = dynamic_cast<cSegmentDummy*>(read.get());
    ASSERT_NE(copy, nullptr);
    // Both animators are read back in the order they were attached.
    ASSERT_EQ(copy->listeners(0).size(), 2u);
    auto* prsCopy = dynamic_cast<cAnimatorPRS*>(copy->listeners(0)[0].get());
    ASSERT_NE(prsCopy, nullptr);
    ASSERT_NE(prsCopy->target(), nullptr);
    // The target is rewired to the copy's own segment, not the original node.
    EXPECT_EQ(prsCopy->target()->owner(), copy);
    EXPECT_STREQ(prsCopy->target()->description().name(), "transform");
    ASSERT_TRUE(prsCopy->position);
    EXPECT_EQ(prsCopy->position->keys().size(), 2u);
    EXPECT_EQ(prsCopy->position->keys().begin()->first, -5);
    EXPECT_EQ(prsCopy->position->storedInt, 7);
    EXPECT_TRUE(prsCopy->position->storedFlags[2]);
    // An animation that was never set stays absent after reading.
    EXPECT_FALSE(prsCopy->scale);
    auto* triggerCopy = dynamic_cast<cAnimatorTrigger*>(copy->listeners(0)[1].get());
    ASSERT_NE(triggerCopy, nullptr);
    EXPECT_EQ(triggerCopy->target(), nullptr);
    ASSERT_TRUE(triggerCopy->animation);
    EXPECT_TRUE(triggerCopy->animation->hasKeyAt(3));
    // Written again, the copy gives the same bytes.
    EXPECT_EQ(writeStream(copy), bytes);
    // Each animator holds the segment it moves, which lists it: outside a scene, which would
    // dissolve them, the cycles are broken by hand.
    copy->dropReferences();
    // The original node holds the same kind of cycle with its animators and is broken the same
    // way.
    node->dropReferences();
}

} // namespace
} // namespace qelt::testing
