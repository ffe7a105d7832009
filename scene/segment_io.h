// ioTyped: a type-checked counted reference through a stream.
#pragma once

#include "core/component_type.h"
#include "core/log_manager.h"
#include "core/stream.h"

namespace qelt
{

// On writing the reference is stored as it is; on loading a component of the wrong class is logged
// and dropped, so the variable ends up null, and a stream already failed leaves the variable
// untouched.
template <class T> void ioTyped(cStream& stream, cRef<T>& variable, const char* what)
{
    if (!stream.isLoading())
    {
        stream.writeComponent(variable.get());
        return;
    }
    if (stream.failed())
        return;
    cComponent* read = stream.readComponent(variable.get());
    if (stream.failed())
        return;
    T* typed = dynamic_cast<T*>(read);
    if (read != nullptr && typed == nullptr)
        debugf("Stored %s is a %s, not the class expected: ignored\n", what,
               read->getType().fullName().c_str());
    variable = typed;
}

} // namespace qelt
