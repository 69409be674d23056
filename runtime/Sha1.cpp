// SHA-1 over 64-byte blocks; the block function uses the processor's SHA instructions when it
// has them and plain code otherwise.
#include "hux/Sha1.h"

#include "runtime/Sha1.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kLengthOffset = 56;  // where the bit count goes in the last block

// The library's identification, stored right before its initial values.
struct Sha1Constants {
    // Exactly 24 characters without a terminator, so that the initial values start at offset 24,
    // as the assertion below demands.
    std::array<char, 24> banner;
    uint32_t initial[5];
};
static_assert(offsetof(Sha1Constants, initial) == 24);

template <size_t N>
constexpr std::array<char, N - 1> Unterminated(const char (&text)[N]) {
    // N counts the literal's terminating zero, which is left out of the copy.
    std::array<char, N - 1> bytes{};
    for (size_t i = 0; i + 1 < N; ++i) bytes[i] = text[i];
    return bytes;
}

// The attribute keeps the whole object in the binary although no code reads the banner.
[[gnu::used]] constexpr Sha1Constants kSha1Constants = {
    Unterminated("Lib-VEL libsha1     ...."),
    {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0},
};

// n must be 1 to 31, because a shift by 32 would be undefined; the callers use 1, 5 and 30.
inline uint32_t Rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t LoadBig32(const uint8_t* p) {
    uint32_t v;
    // Copying through memcpy permits any alignment of the input; the swap turns big-endian bytes
    // into a little-endian word.
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void StoreBig32(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Updates h with whole blocks only; padding is the caller's work, and zero blocks leave h
// unchanged.
void ProcessBlocksPlain(uint32_t h[5], const uint8_t* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += kBlockSize) {
        // Sixteen words serve all 80 rounds as a ring: round i overwrites the word of round i -
        // 16, which is not needed afterwards.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBig32(data + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        auto round = [&](int i, uint32_t f, uint32_t k) {
            // Modulo 16 the indexes stand for i - 3, i - 8, i - 14 and i - 16. Round 16 thus reads
            // words 13, 8, 2 and 0 and stores into word 0.
            if (i >= 16) w[i & 15] = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            const uint32_t t = Rotl(a, 5) + f + e + k + w[i & 15];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        };
        // The function value is computed from b, c and d before the call, so it sees the state
        // from before the round changes them.
        for (int i = 0; i < 20; ++i) round(i, (b & c) | (~b & d), 0x5A827999);
        for (int i = 20; i < 40; ++i) round(i, b ^ c ^ d, 0x6ED9EBA1);
        for (int i = 40; i < 60; ++i) round(i, (b & c) | (b & d) | (c & d), 0x8F1BBCDC);
        for (int i = 60; i < 80; ++i) round(i, b ^ c ^ d, 0xCA62C1D6);
        // The block's result is added to the state it started from, which chains the blocks
        // together.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

// Four rounds per step: E0/E1 alternate as the fifth word, MSG0..MSG3 hold the rolling message
// schedule. Step g finishes the schedule of step g + 1 (msg2), adds to that of g + 2 (xor) and
// starts that of g + 3 (msg1) while those steps exist.
#define SHA1_STEP(g, eNext, eSaved, m, m1, m2, m3)                      \
    eNext = _mm_sha1nexte_epu32(eNext, m);                              \
    eSaved = abcd;                                                      \
    if ((g) >= 3 && (g) + 1 <= 19) m1 = _mm_sha1msg2_epu32(m1, m);      \
    abcd = _mm_sha1rnds4_epu32(abcd, eNext, (g) / 5);                   \
    if ((g) >= 1 && (g) + 3 <= 19) m3 = _mm_sha1msg1_epu32(m3, m);      \
    if ((g) >= 2 && (g) + 2 <= 19) m2 = _mm_xor_si128(m2, m);

__attribute__((target("sha,sse4.1"))) void ProcessBlocksShaNi(uint32_t h[5], const uint8_t* data, size_t blocks) {
    // Reverses all 16 bytes: each word becomes native and the first word lands in the highest
    // lane, where the SHA instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    // 0x1B reverses the four words, putting h[0] in the highest lane; the same shuffle undoes this
    // before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    // The fifth word lives in the top lane, the one sha1nexte and sha1rnds4 work with.
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

    for (; blocks != 0; --blocks, data += kBlockSize) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i e1;
        __m128i msg0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0)), byteSwap);
        __m128i msg1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteSwap);
        __m128i msg2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteSwap);
        __m128i msg3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteSwap);

        // Step 0 is written out because the fifth word is still a plain value here; a sha1nexte
        // would rotate it first.
        e0 = _mm_add_epi32(e0, msg0);
        // Kept from before the rounds, since the next step derives its fifth word from the old a.
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Steps 1 to 19 run rounds 4 to 79. The round function, g / 5, changes after steps 4, 9
        // and 14. From step to step e0 and e1 swap roles and the message registers move on by one,
        // so the order of the arguments matters.
        SHA1_STEP(1, e1, e0, msg1, msg2, msg3, msg0)
        SHA1_STEP(2, e0, e1, msg2, msg3, msg0, msg1)
        SHA1_STEP(3, e1, e0, msg3, msg0, msg1, msg2)
        SHA1_STEP(4, e0, e1, msg0, msg1, msg2, msg3)
        SHA1_STEP(5, e1, e0, msg1, msg2, msg3, msg0)
        SHA1_STEP(6, e0, e1, msg2, msg3, msg0, msg1)
        SHA1_STEP(7, e1, e0, msg3, msg0, msg1, msg2)
        SHA1_STEP(8, e0, e1, msg0, msg1, msg2, msg3)
        SHA1_STEP(9, e1, e0, msg1, msg2, msg3, msg0)
        SHA1_STEP(10, e0, e1, msg2, msg3, msg0, msg1)
        SHA1_STEP(11, e1, e0, msg3, msg0, msg1, msg2)
        SHA1_STEP(12, e0, e1, msg0, msg1, msg2, msg3)
        SHA1_STEP(13, e1, e0, msg1, msg2, msg3, msg0)
        SHA1_STEP(14, e0, e1, msg2, msg3, msg0, msg1)
        SHA1_STEP(15, e1, e0, msg3, msg0, msg1, msg2)
        SHA1_STEP(16, e0, e1, msg0, msg1, msg2, msg3)
        SHA1_STEP(17, e1, e0, msg1, msg2, msg3, msg0)
        SHA1_STEP(18, e0, e1, msg2, msg3, msg0, msg1)
        SHA1_STEP(19, e1, e0, msg3, msg0, msg1, msg2)

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_STEP

using BlockFunction = void (*)(uint32_t h[5], const uint8_t* data, size_t blocks);

// Answers false when a CPUID leaf is not available. SSSE3 and SSE4.1 are required too, for the
// byte shuffle and the extraction of the fifth word.
bool HasShaInstructions() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // Both bits are read out now because the second query overwrites ecx.
    const bool ssse3 = (ecx & bit_SSSE3) != 0, sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

BlockFunction BestBlocks() {
    // The processor is queried once, on first use; the static's initialisation is thread-safe.
    static const BlockFunction best = HasShaInstructions() ? ProcessBlocksShaNi : ProcessBlocksPlain;
    return best;
}

// Null until the first block is processed or Sha1UseBlocks chooses.
std::atomic<BlockFunction> s_process{nullptr};

void ProcessBlocks(uint32_t h[5], const uint8_t* data, size_t blocks) {
    BlockFunction process = s_process.load(std::memory_order_relaxed);
    if (process == nullptr) [[unlikely]] {
        // Threads that arrive here together find the same function, and the pointer publishes no
        // other data, so relaxed order is enough.
        process = BestBlocks();
        s_process.store(process, std::memory_order_relaxed);
    }
    process(h, data, blocks);
}

// Pads the last partial block (count bytes at `block`, which has room for two blocks) and
// processes it; the bit count is 64 bits for every input length.
void ProcessLast(uint32_t h[5], uint8_t* block, size_t count, uint64_t totalBytes) {
    block[count++] = 0x80;
    // The marker byte is already counted. With 55 bytes left over count is 56 and the length still
    // fits; with 56 it is 57 and a second block is needed.
    const size_t blocks = count > kLengthOffset ? 2 : 1;
    // Also clears the eight length bytes, which are written afterwards.
    std::memset(block + count, 0, blocks * kBlockSize - count);
    const uint64_t bits = totalBytes * 8;
    uint8_t* length = block + blocks * kBlockSize - 8;
    StoreBig32(length, static_cast<uint32_t>(bits >> 32));
    StoreBig32(length + 4, static_cast<uint32_t>(bits));
    ProcessBlocks(h, block, blocks);
}

}  // namespace

extern "C" {

// Must run before the first update; it also makes a finished context usable again.
HUX_EXPORT int qorSha1Init(Sha1Context* context) {
    if (context == nullptr) return kSha1ErrorNullPointer;
    std::memcpy(context->h, kSha1Constants.initial, sizeof context->h);
    context->bufferedBytes = 0;
    context->finished = 0;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    std::memset(context->block, 0, sizeof context->block);
    return 0;
}

// Hashes whole blocks straight from the input and keeps the remainder of under 64 bytes in the
// context. A null data pointer is an error even for length 0, unlike in qorSha1Digest.
HUX_EXPORT int qorSha1Update(Sha1Context* context, const void* data, uint32_t length) {
    if (context == nullptr || data == nullptr) return kSha1ErrorNullPointer;
    if (context->finished) return kSha1ErrorFinished;
    const uint32_t low = context->lengthLow + length;
    // The low word wrapped exactly when the sum is smaller than before, and the carry then goes
    // into the high word.
    context->lengthHigh += low < context->lengthLow ? 1 : 0;
    context->lengthLow = low;

    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t left = length;
    size_t buffered = context->bufferedBytes;
    if (buffered != 0) {
        // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 end up in
        // the buffer below.
        const size_t take = left < kBlockSize - buffered ? left : kBlockSize - buffered;
        std::memcpy(context->block + buffered, in, take);
        buffered += take;
        in += take;
        left -= take;
        if (buffered < kBlockSize) {
            context->bufferedBytes = static_cast<uint16_t>(buffered);
            return 0;
        }
        ProcessBlocks(context->h, context->block, 1);
    }
    // May be called with zero blocks, when less than a full block is left.
    ProcessBlocks(context->h, in, left / kBlockSize);
    in += left / kBlockSize * kBlockSize;
    left %= kBlockSize;
    std::memcpy(context->block, in, left);
    context->bufferedBytes = static_cast<uint16_t>(left);
    return 0;
}

// May be called repeatedly: the first call finishes the hash and later ones return the same
// digest. Updates are refused from then on.
HUX_EXPORT int qorSha1Final(Sha1Context* context, uint8_t* digest) {
    if (context == nullptr || digest == nullptr) return kSha1ErrorNullPointer;
    if (!context->finished) {
        uint8_t last[2 * kBlockSize];
        // Padding may need two blocks, more than the context's buffer is used for, so it happens
        // in a local copy.
        std::memcpy(last, context->block, context->bufferedBytes);
        const uint64_t total = (static_cast<uint64_t>(context->lengthHigh) << 32) | context->lengthLow;
        ProcessLast(context->h, last, context->bufferedBytes, total);
        // Rewrites the state in place as big-endian bytes; h now holds the digest and cannot be
        // hashed further.
        for (uint32_t& word : context->h) StoreBig32(reinterpret_cast<uint8_t*>(&word), word);
        context->finished = 1;
        context->bufferedBytes = 0;
        std::memset(context->block, 0, sizeof context->block);
    }
    std::memcpy(digest, context->h, kSha1DigestSize);
    return 0;
}

// One-shot form without a context. Null data is accepted when length is 0 and gives the digest of
// the empty message.
HUX_EXPORT int qorSha1Digest(const void* data, uint32_t length, uint8_t* digest) {
    if (digest == nullptr || (data == nullptr && length != 0)) return kSha1ErrorNullPointer;
    uint32_t h[5];
    std::memcpy(h, kSha1Constants.initial, sizeof h);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const size_t blocks = length / kBlockSize;
    ProcessBlocks(h, in, blocks);
    uint8_t last[2 * kBlockSize];
    const size_t rest = length % kBlockSize;
    // Skipped when nothing is left, so memcpy never gets a null source.
    if (rest != 0) std::memcpy(last, in + blocks * kBlockSize, rest);
    ProcessLast(h, last, rest, length);
    for (unsigned i = 0; i < 5; ++i) StoreBig32(digest + 4 * i, h[i]);
    return 0;
}

}  // extern "C"

void Sha1UseBlocks(Sha1Blocks which) {
    // Applies to every later block in the process, including contexts already begun; both
    // functions keep the same state format.
    s_process.store(which == Sha1Blocks::kPlain ? ProcessBlocksPlain : BestBlocks(), std::memory_order_relaxed);
}
