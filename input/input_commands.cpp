// The "input" shell group: mappings from input events to commands, the list of event types and
// the event trace.
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/log_manager.h"
#include "input/input_events.h"
#include "input/input_manager.h"
#include "platform/text_compare.h"
#include "shell/shell_entries.h"
#include "shell/shell_call.h"
#include "core/value_typed.h"

#include <algorithm>
#include <memory>

namespace qelt
{

namespace
{

// An argument that is text (a string or an identifier); false otherwise.
bool textArgument(const cShellCall& call, int index, std::string& out)
{
    // An index past the last argument fails without touching out.
    if (index >= call.argumentCount())
        return false;
    const cExpression& argument = call.argument(index);
    // Only string and identifier kinds pass; any other kind fails here, and otherwise the result
    // of getString is returned.
    if (argument.kind() != eValueString && argument.kind() != eValueIdentifier)
        return false;
    return argument.getString(out);
}

// A qualifier word forces the bits in mask to the bits in value and ORs options in; the pass, grab
// and ungrab words have a zero mask, so they change only options.
struct cQualifierWord
{
    const char* word;
    uint32_t mask;
    uint32_t value;
    uint32_t options;
};

constexpr cQualifierWord kQualifiers[] = {
    {"pass", 0, 0, eMappingPass},           {"grab", 0, 0, eMappingGrab},
    {"ungrab", 0, 0, eMappingUngrab},       {"shift", eQualifierShift, eQualifierShift, 0},
    {"noshift", eQualifierShift, 0, 0},     {"control", eQualifierControl, eQualifierControl, 0},
    {"nocontrol", eQualifierControl, 0, 0}, {"alt", eQualifierAlt, eQualifierAlt, 0},
    {"noalt", eQualifierAlt, 0, 0},         {"left", eQualifierLeft, eQualifierLeft, 0},
    {"noleft", eQualifierLeft, 0, 0},       {"middle", eQualifierMiddle, eQualifierMiddle, 0},
    {"nomiddle", eQualifierMiddle, 0, 0},   {"right", eQualifierRight, eQualifierRight, 0},
    {"noright", eQualifierRight, 0, 0},
};

void commandMap(cShellCall& call)
{
    std::string event, command;
    if (!textArgument(call, 0, event) || !textArgument(call, 1, command))
    {
        call.reportf("Expected <event>,<command>\n");
        return;
    }
    uint32_t mask = 0, value = 0, options = 0;
    // Qualifiers start at the third argument; each word is matched exactly, with case, against the
    // table.
    for (int i = 2; i < call.argumentCount(); ++i)
    {
        std::string word;
        call.argument(i).getString(word);
        const cQualifierWord* found = nullptr;
        for (const cQualifierWord& q : kQualifiers)
            if (word == q.word)
                found = &q;
        if (found == nullptr)
        {
            // One unknown word stops the command before any mapping is added.
            call.reportf("Unknown qualifier %s\n", word.c_str());
            return;
        }
        mask |= found->mask;
        // The last word on a bit wins: "shift noshift" gives mask=shift, value 0 (shift sets value
        // to shift, then noshift clears it), while "noshift shift" leaves the bit set in value.
        value = (value & ~found->mask) | found->value;
        options |= found->options;
    }
    inputManager().addMapping(event, command, mask, value, options);
}

void commandEvents(cShellCall& call)
{
    std::string prefix;
    // With no argument the prefix is empty and compare(0, 0, "") matches every type.
    if (call.argumentCount() > 0)
        call.argument(0).getString(prefix);
    const std::vector<cEventType*> all = eventDispatcher().types();
    std::vector<cEventType*> listed;
    for (cEventType* type : all)
        if (type->fullName().compare(0, prefix.size(), prefix) == 0)
            listed.push_back(type);
    std::sort(listed.begin(), listed.end(),
              [](const cEventType* a, const cEventType* b)
              {
                  return platform::lessIgnoringCase(a->fullName(), b->fullName());
              });
    // The total counts every type, not only those that matched the prefix.
    messagef("Events: %d Total\n", static_cast<int>(all.size()));
    int position = 0;
    // Positions count from 0 in the sorted order; the number in parentheses is the type's sink
    // count, and the type with an empty full name prints as <Root>.
    for (const cEventType* type : listed)
        messagef("%4d: (%d) %s\n", position++, static_cast<int>(type->sinks().size()),
                 type->fullName().empty() ? "<Root>" : type->fullName().c_str());
}

void commandMenu(cShellCall& call)
{
    // Only the argument is checked here; a missing or non-text name is reported.
    std::string name;
    if (!textArgument(call, 0, name))
        call.reportf("Exepcted menu name");
}

void commandMenuVar(cShellCall& call)
{
    std::string menu, variable;
    // The menu must be text, but the second argument only has to be present.
    if (!textArgument(call, 0, menu) || call.argumentCount() < 2)
        call.reportf("Exepcted <menu>, <var>");
}

// "unmap" and "list" are accepted and do nothing.
void commandNothing(cShellCall&) {}

// "input.trace": the dispatcher's event trace.
class cVariableInputTrace final : public cValueTyped<bool, cExpressionStatic>, public cShellName
{
  public:
    explicit cVariableInputTrace(cShell* shell)
        : cShellName("input", "trace", "Output log of events")
    {
        // The variable registers itself with the given shell as it is made.
        shell->registerName(*this);
    }
    ~cVariableInputTrace() override
    {
        // It is removed only from a shell it is still registered with.
        if (registeredShell())
            registeredShell()->unregisterName(*this);
    }
    cExpression* shellExpression() override { return this; }

  protected:
    bool read(bool& out) const override
    {
        // The value is read from the dispatcher each time, so it always reflects the current trace
        // setting.
        out = eventDispatcher().trace();
        return true;
    }
    bool write(const bool& value) override
    {
        eventDispatcher().setTrace(value);
        return true;
    }
};

// The entries live as long as the module and leave the shell when it unloads.
const cShellEntries entries(
    shell(),
    {
        shellGroup(nullptr, "input", "Input Commands"),
        shellMade([](cShell& shell) { return std::make_unique<cVariableInputTrace>(&shell); }),
        {"map", commandMap, "Map an event (key, mouse, button, ...) to a command"},
        {"unmap", commandNothing, "Clear an event mapping"},
        {"list", commandNothing, "Show current mappings"},
        {"events", commandEvents, "Shows all known event types"},
        {"menu", commandMenu, "Create an menu"},
        {"menuvar", commandMenuVar, "Create an menu variable"},
    });

} // namespace

} // namespace qelt
