// Command texts of a scene description turned into the stored actions of timelines, triggers and
// picks: parsed by the shell, checked against the commands it really has, component names bound.
#pragma once

#include "core/expression.h"
#include "core/ref_count.h"

#include <functional>
#include <string>

namespace qelt
{
class cComponent;
}

namespace qelt::builder
{

// Finds a component of the scene being built by its name; null when none has it.
using cComponentFinder = std::function<cComponent*(const std::string& name)>;

// The action of a command text. Every call in it must name a command the shell has; the
// arguments of the scene actions that take a component (a timeline, an emitter, a segment) must
// name one that find knows, and are stored as references to it. Null with a one-line error
// otherwise.
cRef<cExpression> compileAction(const std::string& text, const cComponentFinder& find,
                                std::string& error);

} // namespace qelt::builder
