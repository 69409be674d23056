// zlib-format and raw deflate input through the bounded decoders. Whatever the bounded decoders
// decode, the unbounded ones (a byte at a time, no fast loop) must decode the same way: the data
// they read then lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/Inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(1 << 18), again(1 << 18);
    // A destination just under the largest output also reaches the "no room" paths.
    const uint32_t room = size > 0 && (data[0] & 1) ? 4096 : static_cast<uint32_t>(out.size());
    const auto same = [&](int bounded, int unbounded) {
        if (bounded != unbounded || (bounded > 0 && std::memcmp(out.data(), again.data(), bounded) != 0)) std::abort();
    };
    uint32_t check = 0, checkAgain = 0;
    int result = qorGzipDecompressBounded(out.data(), room, data, size, &check);
    if (result >= 0 || result == kDecompressErrorNoRoom) {
        same(result, qorGzipDecompress(again.data(), room, data, &checkAgain));
        if (result >= 0 && check != checkAgain) std::abort();
    }
    const void* end = nullptr;
    const void* endAgain = nullptr;
    result = qorGzipInflateRawBounded(out.data(), room, data, size, &end);
    if (result >= 0 || result == kDecompressErrorNoRoom) {
        same(result, qorGzipInflateRaw(again.data(), room, data, &endAgain));
        if (result >= 0 && end != endAgain) std::abort();
    }
    return 0;
}
