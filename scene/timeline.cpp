// The timeline's fields, reset and stored form, and the playing: the update that advances the
// position pass by pass and runs the actions keyed to the positions crossed.
#include "scene/timeline.h"

#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "core/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qelt
{
namespace
{

const cFieldDescriptionMember<cTimeline, bool> loopField("loop", &cTimeline::loop);
const cFieldDescriptionMember<cTimeline, bool> reverseField("reverse", &cTimeline::reverse);
const cFieldDescriptionMember<cTimeline, bool> bounceField("bounce", &cTimeline::bounce);
const cFieldDescriptionMethod<cTimeline, bool>
    freeRunningField("freeRunning", &cTimeline::setFreeRunning, &cTimeline::freeRunning);
const cFieldDescriptionMember<cTimeline, int32_t> inField("in", &cTimeline::in);
const cFieldDescriptionMember<cTimeline, int32_t> outField("out", &cTimeline::out);
const cFieldDescriptionMember<cTimeline, int32_t> speedField("speed", &cTimeline::speed);
const cFieldDescriptionMember<cTimeline, int32_t> inputField("input", &cTimeline::input);
const cFieldDescriptionROMethod<cTimeline, int32_t> outputField("output", &cTimeline::output);

[[maybe_unused]] const cComponentType& registered = cTimeline::staticType();

// Mathematical floor of a / b for b > 0, so positions before 0 fall in negative passes.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int32_t saturated(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The crossings keep their room from update to update, so playing allocates nothing.
cTimeline::cTimeline(std::string name) : cComponent(std::move(name))
{
    crossings.reserve(kMaxPassesPerUpdate + 2);
}

cTimeline::~cTimeline() = default;

cComponentType& cTimeline::staticType()
{
    static cComponentType type("Timeline", &cComponent::staticType(), &createComponentOf<cTimeline>,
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

void cTimeline::reverseSpeed()
{
    speed = speed == INT32_MIN ? INT32_MAX : -speed;
}

// ---- playing ------------------------------------------------------------------------------------

// Everything is computed in 64 bits: speed x delta, out - in and input + step cannot overflow
// there, and whatever is stored back into a 32-bit field fits by construction or is saturated.
void cTimeline::update(const cUpdateContext& context, cComponent* source)
{
    crossings.clear();
    if (isEnabled())
    {
        const int64_t step = int64_t{speed} * context.deltaMs / 1000;
        if (step != 0)
        {
            int64_t length = int64_t{out} - in;
            if (length < 0)
            {
                debugf("Timeline %s: out %d lies before in %d, played as an empty range\n",
                       name().c_str(), out, in);
                length = 0;
            }
            if (length == 0)
            {
                output_ = in;
                setEnabled(false);
            }
            else
                advance(input, int64_t{input} + step, length);
            runActions();
        }
    }
    cComponent::update(context, source);
}

bool cTimeline::passAllowed(int64_t pass) const
{
    if (loop)
        return true;
    if (bounce)
        return pass == 0 || pass == 1;
    return pass == 0;
}

// One pass is the range played once: positions [c x length, (c + 1) x length) of input are pass c,
// mapped onto the range forward, or backward when the pass is reversed. A forward step crosses
// from the current position to the end of its pass (or the target), a backward one down to the
// start of its pass; each crossing is recorded as the output interval it covered.
void cTimeline::advance(int64_t position, const int64_t target, const int64_t length)
{
    const bool forward = target > position;
    const int64_t targetPass = floorDiv(target, length);

    // A looping timeline crosses many passes only with a huge step: the passes in between are
    // skipped whole (an even number when bouncing), keeping the position inside the pass.
    if (loop)
    {
        const int64_t passes = std::abs(targetPass - floorDiv(position, length));
        if (passes > kMaxPassesPerUpdate)
        {
            int64_t skip = passes - kMaxPassesPerUpdate;
            if (bounce)
                skip &= ~int64_t{1};
            position += (forward ? skip : -skip) * length;
        }
    }

    const int64_t lastAllowed = bounce ? 1 : 0; // without loop, passes 0 .. lastAllowed play
    while (position != target)
    {
        const int64_t c = floorDiv(position, length);
        const int64_t r = position - c * length;
        if (!passAllowed(c))
        {
            // Passes that may not play are crossed without output or record, all in one step:
            // up to the first allowed pass ahead, or to the target when none lies ahead.
            setEnabled(false);
            if (forward)
                position = c < 0 ? std::min<int64_t>(target, 0) : target;
            else
                position =
                    c > lastAllowed ? std::max(target, (lastAllowed + 1) * length - 1) : target;
            continue;
        }
        const int64_t next =
            forward ? std::min(target, (c + 1) * length) : std::max(target, c * length - 1);
        const int64_t last = forward ? next - 1 : next + 1;
        const int64_t nc = floorDiv(next, length);
        const int64_t nr = next - nc * length;
        const int64_t lr = last - floorDiv(last, length) * length;
        const bool reversed = bounce ? (((c & 1) != 0) != reverse) : reverse;
        const int64_t landing = passAllowed(nc) ? nr : lr;
        if (!reversed)
        {
            crossings.push_back({static_cast<int32_t>(in + std::min(r, lr)),
                                 static_cast<int32_t>(in + std::max(r, lr))});
            output_ = static_cast<int32_t>(in + landing);
        }
        else
        {
            const int64_t top = int64_t{in} + length;
            crossings.push_back({static_cast<int32_t>(top - std::max(r, lr)),
                                 static_cast<int32_t>(top - std::min(r, lr))});
            output_ = static_cast<int32_t>(top - landing);
        }
        position = next;
    }

    // A looping timeline keeps playing however long it runs: a position beyond 32 bits is taken
    // back by whole periods (two passes when bouncing) to the one nearest 0, which changes no
    // output. Anything still out of range is saturated.
    if (loop && (position < INT32_MIN || position > INT32_MAX))
    {
        const int64_t period = bounce ? 2 * length : length;
        position -= floorDiv(position, period) * period;
        if (position > INT32_MAX)
            position -= period;
    }
    input = saturated(position);
}

// Actions at the keys inside each crossing, the first map before the second; an action may change
// anything, including this timeline's maps, which ends the walk.
void cTimeline::runActions()
{
    const uint32_t generation = actionsGeneration_;
    for (std::size_t i = 0; i < crossings.size(); ++i)
    {
        const cCrossing crossing = crossings[i];
        for (int map = 0; map < 2; ++map)
        {
            auto it = actions[map].lower_bound(crossing.lo);
            while (it != actions[map].end() && it->first <= crossing.hi)
            {
                const cRef<cExpression> action = it->second;
                ++it;
                if (action)
                    action->execute();
                if (generation != actionsGeneration_)
                    return;
            }
        }
    }
}

void cTimeline::dropReferences()
{
    std::array<ActionMap, 3> dropped;
    dropped.swap(actions);
    ++actionsGeneration_;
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
        {
            map.swap(read);
            ++actionsGeneration_;
        }
    }
}

} // namespace qelt
