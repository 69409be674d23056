// The decompressors and SHA-1.
#include "PluginCheck.h"
#include "hux/Decompress.h"
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/Sha1.h"

PLUGIN_FAMILY(Decompressors) {
    // zlib: one stored block holding "hello", then its Adler-32.
    const uint8_t zlib[] = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o',
                            0x06, 0x2C, 0x02, 0x15};
    char out[8] = {};
    // The array starts zeroed, so the five decoded bytes are followed by a terminator for the
    // string comparison.
    EXPECT_TRUE(qorHuxGzipDecompress(out, sizeof out, zlib, 0) == 5 && qorHuxStrcmp(out, "hello") == 0);
    // Three bytes cannot hold the five of output, which must come back as an error rather than as
    // a shortened result.
    EXPECT_TRUE(qorHuxGzipDecompress(out, 3, zlib, 0) == kDecompressErrorNoRoom);

    const PluginInput* lzrc = check.Input("lzrc");
    const PluginInput* plain = check.Input("lzrc-plain");
    EXPECT_TRUE(lzrc != nullptr && plain != nullptr);
    // Both inputs come from the host; without this return a missing one would be dereferenced
    // below.
    if (!lzrc || !plain) return;
    auto* decoded = static_cast<uint8_t*>(qorHuxMalloc(plain->size));
    const void* end = nullptr;
    EXPECT_TRUE(qorHuxDecompressLzrc(decoded, static_cast<uint32_t>(plain->size), lzrc->data, &end) ==
                static_cast<int>(plain->size));
    EXPECT_TRUE(qorHuxMemcmp(decoded, plain->data, static_cast<int>(plain->size)) == 0);
    // The end pointer must lie past the start and at most one past the last compressed byte.
    EXPECT_TRUE(end > lzrc->data && end <= static_cast<const uint8_t*>(lzrc->data) + lzrc->size);
    qorHuxFree(decoded);
}

PLUGIN_FAMILY(Sha1) {
    const uint8_t abc[] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                           0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    uint8_t digest[kSha1DigestSize];
    EXPECT_TRUE(qorSha1Digest("abc", 3, digest) == 0 && qorHuxMemcmp(digest, abc, 20) == 0);

    Sha1Context context;
    EXPECT_TRUE(qorSha1Init(&context) == 0);
    // Splitting the message into "a" and "bc" must give the same digest as hashing "abc" in one
    // call.
    EXPECT_TRUE(qorSha1Update(&context, "a", 1) == 0 && qorSha1Update(&context, "bc", 2) == 0);
    EXPECT_TRUE(qorSha1Final(&context, digest) == 0 && qorHuxMemcmp(digest, abc, 20) == 0);
    // Once finished, a context refuses further data.
    EXPECT_TRUE(qorSha1Update(&context, "d", 1) == kSha1ErrorFinished);
    EXPECT_TRUE(qorSha1Digest(nullptr, 3, digest) == kSha1ErrorNullPointer);
}
