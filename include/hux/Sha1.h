// SHA-1 digest (FIPS 180-1): an incremental context and a one-shot function. An integrity
// check only; SHA-1 does not resist deliberate collisions.
#pragma once
#include <cstdint>

#include "hux/Export.h"

inline constexpr int kSha1ErrorNullPointer = static_cast<int>(0x80000103u);
inline constexpr int kSha1ErrorFinished = static_cast<int>(0x80000021u);
inline constexpr unsigned kSha1DigestSize = 20;

// Owned by the caller. After qorSha1Final, `h` holds the digest bytes in order.
struct Sha1Context {
    uint32_t h[5];
    uint16_t bufferedBytes;  // 0..63
    uint16_t finished;       // 1 after qorSha1Final
    uint32_t lengthLow;      // total bytes given, 64 bits
    uint32_t lengthHigh;
    uint8_t block[64];
};

extern "C" {
HUX_EXPORT int qorSha1Init(Sha1Context* context);
HUX_EXPORT int qorSha1Update(Sha1Context* context, const void* data, uint32_t length);
HUX_EXPORT int qorSha1Final(Sha1Context* context, uint8_t* digest);
HUX_EXPORT int qorSha1Digest(const void* data, uint32_t length, uint8_t* digest);
}
