/*
 * Checks the SHA-1 functions against known digests and against OpenSSL. Most tests hash the same
 * bytes both in one call and through init, update and final, and compare the digests as hex text.
 * The fixture repeats each test with two choices of block function, a process-wide setting that it
 * puts back afterwards.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hux/Sha1.h"
#include "runtime/Sha1.h"

namespace {

// The high four bits come first, so the byte 0xda gives "da".
std::string Hex(const uint8_t* digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < kSha1DigestSize; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

std::string OneShot(const void* data, size_t size) {
    uint8_t digest[kSha1DigestSize];
    EXPECT_EQ(qorSha1Digest(data, static_cast<uint32_t>(size), digest), 0);
    return Hex(digest);
}

// Feeds the data in pieces of the given sizes (cycled).
std::string Incremental(const uint8_t* data, size_t size, const std::vector<size_t>& pieces) {
    Sha1Context context;
    EXPECT_EQ(qorSha1Init(&context), 0);
    for (size_t at = 0, i = 0; at < size; ++i) {
        // The last piece is cut to what remains. A piece of 0 makes an empty update and moves on
        // to the next size, so the list needs at least one size above 0 or the loop would not end.
        const size_t n = std::min(pieces[i % pieces.size()], size - at);
        EXPECT_EQ(qorSha1Update(&context, data + at, static_cast<uint32_t>(n)), 0);
        at += n;
    }
    uint8_t digest[kSha1DigestSize];
    EXPECT_EQ(qorSha1Final(&context, digest), 0);
    EXPECT_EQ(std::memcmp(context.h, digest, kSha1DigestSize), 0);  // the context holds the digest bytes
    return Hex(digest);
}

std::string Reference(const uint8_t* data, size_t size) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(data, size, digest);
    return Hex(digest);
}

// Every test runs with the best block function this processor has and with the plain one,
// which would otherwise go untested on processors with the SHA instructions.
class Sha1 : public testing::TestWithParam<Sha1Blocks> {
protected:
    void SetUp() override { Sha1UseBlocks(GetParam()); }
    // Without this, code that runs later would keep the block function of the last test.
    void TearDown() override { Sha1UseBlocks(Sha1Blocks::kBest); }
};

INSTANTIATE_TEST_SUITE_P(Blocks, Sha1, testing::Values(Sha1Blocks::kBest, Sha1Blocks::kPlain),
                         [](const testing::TestParamInfo<Sha1Blocks>& info) {
                             return info.param == Sha1Blocks::kPlain ? std::string("Plain") : std::string("Best");
                         });

TEST_P(Sha1, PublishedVectors) {
    const std::pair<std::string, const char*> vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [message, expected] : vectors) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
        EXPECT_EQ(OneShot(bytes, message.size()), expected);
        // A piece larger than the message is cut to its size, so the message goes in with one
        // update. The empty message gets no update at all, and the final step works on a freshly
        // initialised context.
        EXPECT_EQ(Incremental(bytes, message.size(), {message.size() + 1}), expected);
        // One update per byte is kept to the short messages; the long one would need a million
        // calls.
        if (message.size() < 100) {
            EXPECT_EQ(Incremental(bytes, message.size(), {1}), expected);
        }
    }
}

TEST_P(Sha1, BlockEdgesAtAlignedAndUnalignedAddresses) {
    alignas(64) uint8_t buffer[256];
    // 7 is odd, so the 256 bytes are all different even after wrapping, and reading from a wrong
    // offset changes the digest.
    for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 1);
    // The padding needs 9 bytes, a marker and an 8-byte length. So 55 bytes still fit one 64-byte
    // block (55 + 9 = 64), while 56 need a second one; 119 and 120 are the same edge one block
    // later.
    for (size_t size : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        for (size_t offset : {0, 1, 3, 16}) {
            const uint8_t* data = buffer + offset;
            const std::string expected = Reference(data, size);
            EXPECT_EQ(OneShot(data, size), expected) << size << " at +" << offset;
            EXPECT_EQ(Incremental(data, size, {size}), expected);
            // Pieces of 1 and 63 complete a block exactly and 2 starts the next one, so 128 bytes
            // go in as 1, 63, 2, 1 and 61.
            EXPECT_EQ(Incremental(data, size, {1, 63, 2}), expected);
        }
    }
}

TEST_P(Sha1, MatchesOpenSslOnRandomInputsAndChunks) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(1);
    std::vector<uint8_t> data(10000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (int trial = 0; trial < 300; ++trial) {
        const size_t size = rng() % 10001;
        const size_t offset = rng() % 8;
        // The offset can be up to 7, so the length is cut to stay inside the 10000 bytes.
        const size_t n = std::min(size, data.size() - offset);
        const std::string expected = Reference(data.data() + offset, n);
        ASSERT_EQ(OneShot(data.data() + offset, n), expected) << n;
        std::vector<size_t> pieces;
        // Sizes run from 0 to 200, so empty updates occur too; the 1 added after the loop ensures
        // progress even if all five are 0.
        for (int i = 0; i < 5; ++i) pieces.push_back(rng() % 200 + (rng() % 4 == 0 ? 0 : 1));
        pieces.push_back(1);
        ASSERT_EQ(Incremental(data.data() + offset, n, pieces), expected) << n;
    }
}

TEST_P(Sha1, StateAndArgumentChecks) {
    uint8_t digest[kSha1DigestSize], again[kSha1DigestSize];
    Sha1Context context;
    EXPECT_EQ(qorSha1Init(nullptr), kSha1ErrorNullPointer);
    ASSERT_EQ(qorSha1Init(&context), 0);
    EXPECT_EQ(qorSha1Update(nullptr, "a", 1), kSha1ErrorNullPointer);
    // An update refuses null data even for 0 bytes, whereas the one-shot call below accepts null
    // with size 0.
    EXPECT_EQ(qorSha1Update(&context, nullptr, 0), kSha1ErrorNullPointer);
    EXPECT_EQ(qorSha1Update(&context, "abc", 3), 0);
    EXPECT_EQ(qorSha1Final(&context, nullptr), kSha1ErrorNullPointer);
    // The refused final step leaves the context open, so the retry still gives the digest of
    // "abc".
    EXPECT_EQ(context.finished, 0);
    EXPECT_EQ(qorSha1Final(&context, digest), 0);
    EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");

    const Sha1Context finished = context;
    EXPECT_EQ(qorSha1Update(&context, "more", 4), kSha1ErrorFinished);
    // A refused update must not change the context in any byte.
    EXPECT_EQ(std::memcmp(&context, &finished, sizeof context), 0);
    // Finishing again returns the same digest instead of padding a second time.
    EXPECT_EQ(qorSha1Final(&context, again), 0);
    EXPECT_EQ(std::memcmp(digest, again, sizeof digest), 0);

    EXPECT_EQ(qorSha1Digest(nullptr, 0, digest), 0);
    EXPECT_EQ(Hex(digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(qorSha1Digest("abc", 3, nullptr), kSha1ErrorNullPointer);
}

TEST_P(Sha1, OneShotCountsBitsBeyondThirtyTwo) {
#if defined(HUX_TSAN)
    GTEST_SKIP() << "half a gigabyte of hashing says nothing about threads";
#endif
    // The bit count is kept and stored outside the block functions: one of them is enough.
    if (GetParam() == Sha1Blocks::kPlain) GTEST_SKIP() << "the count does not depend on the block function";
    // 2^29 + 100 bytes: the bit count no longer fits 32 bits. Untouched anonymous pages read
    // as zeros and cost no memory.
    const size_t size = (size_t{1} << 29) + 100;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const auto* data = static_cast<const uint8_t*>(pages);
    // The message has 2^32 + 800 bits, so a count cut to 32 bits would store 800 and give another
    // digest. The byte size itself still fits the 32-bit parameter.
    EXPECT_EQ(OneShot(data, size), Reference(data, size));
    munmap(pages, size);
}

}  // namespace
