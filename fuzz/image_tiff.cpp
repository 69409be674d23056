// The TIFF decoder over arbitrary bytes, with clip, size and cancel from the input.
#include "ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzImageKind(data, size, ImageKind::kTiff);
    return 0;
}
