// FFmpeg's libraries loaded when a video is first read or written.
#include "render/ffmpeg_library.h"

#include "core/log_manager.h"

#include <dlfcn.h>
#include <string>

namespace qelt
{

namespace
{

// The library's file name for the major version the headers describe: its programming
// interface, and so the table's function types, hold within one major version.
std::string fileName(const char* library, int major)
{
    return "lib" + std::string(library) + ".so." + std::to_string(major);
}

void* openLibrary(const char* library, int major)
{
    const std::string name = fileName(library, major);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        debugf("Videos cannot be read or written: %s\n", ::dlerror());
    return handle;
}

// Kept to the end of the process: FFmpeg's libraries are never unloaded.
const cFFmpeg* load()
{
    void* const avformat = openLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR);
    void* const avcodec = openLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* const avutil = openLibrary("avutil", LIBAVUTIL_VERSION_MAJOR);
    void* const swscale = openLibrary("swscale", LIBSWSCALE_VERSION_MAJOR);
    if (!avformat || !avcodec || !avutil || !swscale)
        return nullptr;
    static cFFmpeg functions;
    bool complete = true;
#define QELT_FFMPEG_FIND(library, name)                                                            \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                 \
    if (functions.name == nullptr)                                                                 \
    {                                                                                              \
        debugf("Videos cannot be read or written: FFmpeg has no %s\n", #name);                     \
        complete = false;                                                                          \
    }
    QELT_FFMPEG_FUNCTIONS(QELT_FFMPEG_FIND)
#undef QELT_FFMPEG_FIND
    if (!complete)
        return nullptr;
    functions.av_log_set_level(AV_LOG_QUIET);
    return &functions;
}

} // namespace

const cFFmpeg* ffmpeg()
{
    static const cFFmpeg* const loaded = load();
    return loaded;
}

std::jthread loadFFmpegAhead()
{
    return std::jthread([] { ffmpeg(); });
}

} // namespace qelt
