// LZ range-coder input through the bounded decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/Lzrc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(1 << 18);
    // The low bit of the second byte cuts the room from 262,144 bytes to 4,096, so smaller outputs
    // can fill it too.
    const uint32_t room = size > 1 && (data[1] & 1) ? 4096 : static_cast<uint32_t>(out.size());
    const void* end = nullptr;
    qorHuxDecompressLzrcBounded(out.data(), room, data, size, &end);
    return 0;
}
