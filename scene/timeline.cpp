// The timeline's fields, reset and stored form.
#include "scene/timeline.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "core/stream.h"

namespace qelt
{
namespace
{

const cFieldDescriptionMember<cTimeline, bool> loopField("loop", &cTimeline::loop);
const cFieldDescriptionMember<cTimeline, bool> reverseField("reverse", &cTimeline::reverse);
const cFieldDescriptionMember<cTimeline, bool> bounceField("bounce", &cTimeline::bounce);
const cFieldDescriptionMethod<cTimeline, bool> freeRunningField("freeRunning",
                                                                &cTimeline::setFreeRunning,
                                                                &cTimeline::freeRunning);
const cFieldDescriptionMember<cTimeline, int32_t> inField("in", &cTimeline::in);
const cFieldDescriptionMember<cTimeline, int32_t> outField("out", &cTimeline::out);
const cFieldDescriptionMember<cTimeline, int32_t> speedField("speed", &cTimeline::speed);
const cFieldDescriptionMember<cTimeline, int32_t> inputField("input", &cTimeline::input);
const cFieldDescriptionROMethod<cTimeline, int32_t> outputField("output", &cTimeline::output);

[[maybe_unused]] const cComponentType& registered = cTimeline::staticType();

} // namespace

cTimeline::cTimeline(std::string name) : cComponent(std::move(name)) {}

cTimeline::~cTimeline() = default;

cComponentType& cTimeline::staticType()
{
    static cComponentType type("Timeline", &cComponent::staticType(),
                               &createComponentOf<cTimeline>,
                               {&loopField, &reverseField, &bounceField, &freeRunningField,
                                &inField, &outField, &speedField, &inputField, &outputField});
    return type;
}

const cComponentType& cTimeline::getType() const
{
    return staticType();
}

void cTimeline::reset()
{
    output_ = in;
    input = 0;
    setEnabled(freeRunning_);
}

void cTimeline::setFreeRunning(bool on)
{
    freeRunning_ = on;
    setEnabled(on);
}

void cTimeline::dropReferences()
{
    std::array<ActionMap, 3> dropped;
    dropped.swap(actions);
    setListeners({});
}

void cTimeline::serialise(cStream& stream)
{
    cComponent::serialise(stream);
    stream.io(loop).io(reverse).io(bounce).io(freeRunning_);
    stream.io(in).io(out).io(speed).io(stored[0]).io(stored[1]).io(input).io(output_);
    for (ActionMap& map : actions)
    {
        if (!stream.isLoading())
        {
            stream.writeCount(static_cast<uint32_t>(map.size()));
            for (auto& [time, action] : map)
            {
                int32_t key = time;
                stream.io(key);
                stream.writeExpression(action.get());
            }
            stream.endList();
            continue;
        }
        ActionMap read;
        for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        {
            int32_t time = 0;
            stream.io(time);
            cExpression* action = stream.readExpression(nullptr);
            if (!stream.failed())
                read.emplace(time, cRef<cExpression>(action));
        }
        stream.endList();
        if (!stream.failed())
            map.swap(read);
    }
}

} // namespace qelt
