// Music data through the music decoder stand-in: open, then decode with repeats until the end,
// an error or a bounded number of calls; no call may write past its 16,384 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "huxhost/media/Vennic3plus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const int id = qorVennic3plusSetDataAndGetID(data, static_cast<uint32_t>(size));
    if (id < 0) return 0;
    qorVennic3plusSetLoopNum(id, 1);
    constexpr size_t kBytes = kVennic3plusMaxFramesPerCall * kVennic3plusBytesPerFrame;
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> out(kBytes + 64, kGuard);
    for (int call = 0; call < 256; ++call) {
        uint32_t samples = 0;
        int32_t end = 0;
        uint32_t remaining = 0;
        if (qorVennic3plusDecode(id, out.data(), &samples, &end, &remaining) < 0 || end) break;
        if (samples > kVennic3plusMaxFramesPerCall) std::abort();
    }
    for (size_t i = kBytes; i < out.size(); ++i)
        if (out[i] != kGuard) std::abort();
    qorVennic3plusReleaseID(id);
    return 0;
}
