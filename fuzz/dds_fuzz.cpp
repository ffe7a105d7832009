// Feeds arbitrary bytes to the DDS loader: every stored level is read as kept, and the decoded
// picture (all slices) is read back whole.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::LoadDDS image;
    if (image.load(data, size))
    {
        unsigned sum = 0;
        for (int level = 0; level < image.levelCount(); ++level)
        {
            std::size_t bytes = 0;
            const uint8_t* stored = image.levelData(level, &bytes);
            if (!stored || stored < image.fileImage().data() ||
                stored + bytes > image.fileImage().data() + image.fileImage().size())
                __builtin_trap();
            for (std::size_t i = 0; i < bytes; ++i)
                sum += stored[i];
        }
        asm volatile("" : : "r"(sum));
    }
    qelt::LoadDDS decoded;
    qelt::fuzzImageLoader(decoded, data, size, image.depth() > 0 ? image.depth() : 1);
    return 0;
}
