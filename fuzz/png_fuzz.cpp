// Feeds arbitrary bytes to the PNG loader and reads back every pixel of what it accepts.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::LoadPNG image;
    qelt::fuzzImageLoader(image, data, size);
    return 0;
}
