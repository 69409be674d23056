// zlib-format and raw deflate input through the bounded decoders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/Inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(1 << 18);
    // A destination just under the largest output also reaches the "no room" paths.
    const uint32_t room = size > 0 && (data[0] & 1) ? 4096 : static_cast<uint32_t>(out.size());
    uint32_t check = 0;
    qorGzipDecompressBounded(out.data(), room, data, size, &check);
    const void* end = nullptr;
    qorGzipInflateRawBounded(out.data(), room, data, size, &end);
    return 0;
}
