// The sound emitter's field setters: each stores its value through the type's field record and
// notes its own operation in the log; the two switches note only a change.
#include "scene/segment_emitter.h"

#include "core/component_type.h"
#include "core/field.h"

#include <gtest/gtest.h>

#include <string>

namespace qelt
{
namespace
{

// The emitter's field record of that name and type; null when there is none.
template <typename T> const cFieldDescriptionTyped<T>* emitterField(const char* name)
{
    const cComponentType& type = cSegmentEmitter::staticType();
    return dynamic_cast<const cFieldDescriptionTyped<T>*>(type.field(type.fieldIndex(name)));
}

// A field, the operation its setter notes, and the member it stores into.
template <typename T> struct cFieldCase
{
    const char* field;
    eEmitterOperation operation;
    T cSegmentEmitter::*member;
};

TEST(SegmentEmitter, NumberFieldsStoreTheirValueAndNoteTheirOwnOperation)
{
    const cFieldCase<float> cases[] = {
        {"volume", eEmitterVolume, &cSegmentEmitter::volume},
        {"frequency", eEmitterFrequency, &cSegmentEmitter::frequency},
        {"frequencyRandomize", eEmitterFrequencyRandomize, &cSegmentEmitter::frequencyRandomize},
        {"volumeRandomize", eEmitterVolumeRandomize, &cSegmentEmitter::volumeRandomize},
        {"innerCone", eEmitterInnerCone, &cSegmentEmitter::innerCone},
        {"outerCone", eEmitterOuterCone, &cSegmentEmitter::outerCone},
        {"outerConeGain", eEmitterOuterConeGain, &cSegmentEmitter::outerConeGain},
    };
    for (const cFieldCase<float>& c : cases)
    {
        SCOPED_TRACE(c.field);
        cRef<cSegmentEmitter> emitter(new cSegmentEmitter("Radio"));
        emitter->setLogging(true);
        const auto* field = emitterField<float>(c.field);
        ASSERT_NE(field, nullptr);
        // A number is noted even when it does not change.
        ASSERT_TRUE(field->set(*emitter, 0.25f));
        ASSERT_TRUE(field->set(*emitter, 0.25f));
        EXPECT_EQ((*emitter).*c.member, 0.25f);
        float read = 0;
        ASSERT_TRUE(field->get(*emitter, read));
        EXPECT_EQ(read, 0.25f);
        EXPECT_EQ(emitter->log(), (std::vector<int32_t>{c.operation, c.operation}));
    }
}

TEST(SegmentEmitter, SwitchesNoteOnlyAChange)
{
    const cFieldCase<bool> cases[] = {
        {"loop", eEmitterLoop, &cSegmentEmitter::loop},
        {"stereoOverlay", eEmitterStereoOverlay, &cSegmentEmitter::stereoOverlay},
    };
    for (const cFieldCase<bool>& c : cases)
    {
        SCOPED_TRACE(c.field);
        cRef<cSegmentEmitter> emitter(new cSegmentEmitter("Radio"));
        emitter->setLogging(true);
        const auto* field = emitterField<bool>(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->set(*emitter, false)); // already off: nothing
        ASSERT_TRUE(field->set(*emitter, true));
        ASSERT_TRUE(field->set(*emitter, true)); // already on: nothing
        EXPECT_TRUE((*emitter).*c.member);
        ASSERT_TRUE(field->set(*emitter, false));
        EXPECT_FALSE((*emitter).*c.member);
        EXPECT_EQ(emitter->log(), (std::vector<int32_t>{c.operation, c.operation}));
    }
}

TEST(SegmentEmitter, NothingIsNotedWhileLoggingIsOff)
{
    cRef<cSegmentEmitter> emitter(new cSegmentEmitter("Radio"));
    emitter->setVolume(0.5f);
    emitter->setLoop(true);
    EXPECT_EQ(emitter->volume, 0.5f);
    EXPECT_TRUE(emitter->loop);
    EXPECT_TRUE(emitter->log().empty());
}

} // namespace
} // namespace qelt
