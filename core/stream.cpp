// Making streams, and the shell hook through which they name shell entries.
#include "core/stream.h"

#include "core/stream_load.h"
#include "core/stream_save.h"

namespace qelt
{
namespace
{

cStreamShellLink& shellLink()
{
    // Built on first use with empty functions, which readers treat as no shell installed.
    static cStreamShellLink link;
    return link;
}

} // namespace

cStream& cStream::ioRun(uint16_t* values, std::size_t count)
{
    // The base class handles a run as one io call per item, in order.
    for (std::size_t i = 0; i < count; ++i)
        io(values[i]);
    return *this;
}

std::unique_ptr<cStream> createStream(int mode, cFile& file)
{
    switch (mode)
    {
    case 0:
        return std::make_unique<cStreamSave>(file);
    case 1:
        return std::make_unique<cStreamLoad>(file);
    default:
        return nullptr;
    }
}

void setStreamShellLink(cStreamShellLink link)
{
    // Replaces any earlier link as a whole, so both functions come from the same install.
    shellLink() = std::move(link);
}

const cStreamShellLink& streamShellLink()
{
    return shellLink();
}

} // namespace qelt
