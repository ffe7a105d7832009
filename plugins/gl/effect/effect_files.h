// The 40 built-in effect files of the OpenGL plug-in, in effect-id order, assembled from
// data/effects at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt
{

struct cEffectFile
{
    const uint8_t* data; // the file's bytes, part of the plug-in
    std::size_t size;
    const char* fileName; // "effect0.sha" .. "effectWipe.sha"
};

constexpr int kEffectFileCount = 40;

extern const cEffectFile kEffectFiles[kEffectFileCount];

} // namespace qelt
