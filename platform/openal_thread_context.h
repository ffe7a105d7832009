// A thread's current OpenAL context. The voices and the playback stream are used from the view,
// loader and streaming threads, each of which makes the context current for itself; a thread that
// ends with a context still current makes OpenAL Soft warn and keep the context's memory.
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES // the thread-context calls are an extension's
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace qelt::platform
{

// Makes context current on the calling thread, which lets go of it again when it ends.
inline void bindThreadContext(ALCcontext* context)
{
    struct ReleaseAtThreadEnd
    {
        bool bound = false;
        ~ReleaseAtThreadEnd()
        {
            if (bound && alcGetThreadContext() != nullptr)
                alcSetThreadContext(nullptr);
        }
    };
    thread_local ReleaseAtThreadEnd release;
    if (alcGetThreadContext() == context)
        return;
    alcSetThreadContext(context);
    release.bound = true;
}

} // namespace qelt::platform
