// Reading the typed arguments of the scene's shell commands: texts, components of one class,
// reals, bools and transforms, each failing conversion counting as a missing argument.
#pragma once

#include "core/expression.h"
#include "scene/scene.h"
#include "shell/shell_call.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace qelt
{

// True when argument index is given (not past the end of the list).
inline bool hasArgument(const cShellCall& call, int index)
{
    return index < call.argumentCount();
}

// A quoted text or a bare word.
inline bool textArgument(const cShellCall& call, int index, std::string& out)
{
    if (!hasArgument(call, index))
        return false;
    const cExpression& argument = call.argument(index);
    return (argument.kind() == eValueString || argument.kind() == eValueIdentifier) &&
           argument.getString(out);
}

// A component of class T (a component of another class counts as missing).
template <class T> T* componentArgument(const cShellCall& call, int index)
{
    if (!hasArgument(call, index))
        return nullptr;
    cComponent* component = nullptr;
    if (!call.argument(index).getComponent(component))
        return nullptr;
    return dynamic_cast<T*>(component);
}

// A component of class T, or a text naming one in the current scene (the first of class T with
// that name): for the commands a user types, since typed texts cannot hold components.
template <class T> T* componentOrNamedArgument(const cShellCall& call, int index)
{
    if (T* component = componentArgument<T>(call, index))
        return component;
    std::string name;
    cScene* scene = currentScene();
    if (scene == nullptr || !textArgument(call, index, name))
        return nullptr;
    for (cComponent* named : scene->findComponents(name))
        if (T* object = dynamic_cast<T*>(named))
            return object;
    return nullptr;
}

// A finite real (an integer converts).
inline bool realArgument(const cShellCall& call, int index, double& out)
{
    float value = 0;
    if (!hasArgument(call, index) || !call.argument(index).getFloat(value) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// value x 1000 truncated toward zero and saturated to 32 bits; value must be finite.
inline int32_t thousandths(double value)
{
    const double scaled = std::trunc(value * 1000.0);
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

} // namespace qelt
