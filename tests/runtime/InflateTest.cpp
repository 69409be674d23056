/*
 * Checks a decompressor for zlib-wrapped deflate data against streams made by zlib itself and
 * against a few blocks written by hand. Generators seeded with fixed numbers build the input, a
 * helper compresses it, and a round-trip check decodes each stream twice: first with the form that
 * is told the source size, then with the form that is not. The later tests turn to failure:
 * destinations that are too small, streams cut short and streams with flipped bits, where a
 * definite error code or a result within the buffer is expected.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "StreamFixtures.h"
#include "hux/Decompress.h"
#include "runtime/Inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Words from a small vocabulary with numbers mixed in: compresses like text.
Bytes TextLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ", "frame ", "widget ", "plug-in ", "surface ", "of ", "and ",
                                         "texture ", "<div>", "</div>\n", "page ", "script ", "0x", "menu "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[rng() % std::size(kWords)];
        if (rng() % 7 == 0) text += std::to_string(rng() % 1000);
    }
    // The loop stops at or past the requested size, usually inside a word, so the tail is cut to
    // make the size exact. A size of 0 skips the loop and gives an empty buffer.
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Runs of bytes, short repeats and noise: exercises short distances and long matches.
Bytes Structured(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data;
    while (data.size() < size) {
        // Case 1 repeats the last 1 to 9 bytes by copying from one period back. Its size test
        // keeps the index from going below zero: while the buffer is shorter than the period
        // nothing is added and the outer loop draws again.
        switch (rng() % 3) {
            case 0: data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>(rng())); break;
            case 1: {
                const size_t period = 1 + rng() % 9, count = rng() % 200;
                for (size_t i = 0; i < count && data.size() >= period; ++i) data.push_back(data[data.size() - period]);
                break;
            }
            default:
                for (int i = rng() % 40; i > 0; --i) data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    data.resize(size);
    return data;
}

// Window bits of 15 select the zlib wrapper, so the result has a two-byte header and a four-byte
// trailer. With flushEvery set, the input is fed in chunks of that size and each chunk but the
// last ends in a sync flush.
Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, size_t flushEvery = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    // deflateBound does not count the extra blocks that flushes write, so 16 bytes are added per
    // chunk. For 200,000 bytes flushed every 5,000 that is 16 * 41 = 656 more. The room matters
    // because deflate is called once per chunk and never again for leftover output.
    Bytes out(deflateBound(&z, data.size()) + 64 + (flushEvery ? 16 * (data.size() / flushEvery + 1) : 0));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    do {
        const size_t chunk = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        z.next_in = const_cast<Bytes::value_type*>(data.data()) + at;
        z.avail_in = static_cast<uInt>(chunk);
        at += chunk;
        // Only the chunk that reaches the end of the data is finished. The do loop runs once even
        // for empty data, where 0 == 0 selects Z_FINISH at once and a complete stream still comes
        // out.
        const int flush = at == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END);
    } while (at < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib stores its Adler-32 with the high byte first, but the decompressor hands back the trailer
// bytes read low byte first, so this reads them the same way: 00 00 00 01 becomes 0x01000000. The
// cast keeps a top byte of 0x80 or more from shifting into the sign of an int. The stream must
// hold at least four bytes.
uint32_t TrailerLittleEndian(const Bytes& stream) {
    const uint8_t* t = stream.data() + stream.size() - 4;
    return t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24);
}

void ExpectRoundTrip(const Bytes& data, const Bytes& stream) {
    auto source = ExactCopy(stream);
    Bytes out(data.size());
    uint32_t check = 0;
    // A fatal failure here leaves only this helper; the calling test goes on with its next stream.
    ASSERT_EQ(qorGzipDecompressBounded(out.data(), static_cast<uint32_t>(out.size()), source.get(), stream.size(),
                                       &check),
              static_cast<int>(data.size()));
    EXPECT_EQ(out, data);
    EXPECT_EQ(check, TrailerLittleEndian(stream));
    // The unbounded form reads only what the stream describes.
    std::fill(out.begin(), out.end(), 0);
    // The buffer was zeroed first, so bytes left by the bounded call cannot make the second
    // comparison pass.
    EXPECT_EQ(qorGzipDecompress(out.data(), static_cast<uint32_t>(out.size()), source.get(), &check),
              static_cast<int>(data.size()));
    EXPECT_EQ(out, data);
}

// A header is well formed when its two bytes, read as a big-endian number, divide by 31. 0x789C is
// 30876 = 31 * 996 and passes, while 0x789D leaves 1. 0x78BB and 0x7918 also divide evenly, so
// they get past that check and are refused for what they ask for.
TEST(Inflate, HeaderChecks) {
    struct Case {
        uint8_t cmf, flg;
        int expected;
    } cases[] = {
        {0x78, 0x9C, 0},
        {0x78, 0x9D, kDecompressErrorMalformed},
        {0x78, 0xBB, kDecompressErrorUnsupported},  // preset dictionary
        {0x79, 0x18, kDecompressErrorUnsupported},  // method 9
    };
    for (const Case& c : cases) {
        // Header, then an empty fixed block and a trailer.
        const Bytes stream = {c.cmf, c.flg, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
        // The block is empty, so success is a result of 0 bytes and the one-byte buffer is ample.
        uint8_t out[1];
        const int result = qorGzipDecompressBounded(out, 1, stream.data(), stream.size(), nullptr);
        EXPECT_EQ(result, c.expected) << std::hex << int(c.cmf) << " " << int(c.flg);
        // Validity covers the check value alone: the two unsupported headers still count as valid
        // here.
        EXPECT_EQ(qorGzipIsValidHeader(stream.data()), c.expected == kDecompressErrorMalformed ? 0 : 1);
    }
    const uint8_t good[] = {0x78, 0x9C};
    EXPECT_EQ(qorGzipGetDataStart(good), good + 2);
    const uint8_t bad[] = {0x78, 0x9D};
    EXPECT_EQ(qorGzipGetDataStart(bad), nullptr);
    uint8_t method = 0, flags = 0;
    // Starts at 1 so that the 0 expected below proves the call wrote it. The method comes back as
    // the whole first byte, 0x78, not just its low four bits.
    uint32_t dictionary = 1;
    EXPECT_EQ(qorGzipParseHeader(good, &method, &flags, &dictionary, nullptr), 0);
    EXPECT_EQ(method, 0x78);
    EXPECT_EQ(flags, 0x9C);
    EXPECT_EQ(dictionary, 0u);
}

// Five inputs with ten levels and four strategies give 70 round trips. Level 0 writes stored
// blocks, Z_FIXED forces the fixed codes and Z_HUFFMAN_ONLY leaves out matches, so the decoder
// meets each kind of block. The empty input covers a result of 0.
TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
    const std::pair<const char*, Bytes> inputs[] = {
        {"empty", {}},
        {"random", RandomBytes(70000, 1)},
        {"text", TextLike(100000, 2)},
        {"structured", Structured(90000, 3)},
        {"small", TextLike(37, 4)},
    };
    for (const auto& [name, data] : inputs) {
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(std::string(name) + " level " + std::to_string(level));
            ExpectRoundTrip(data, Deflate(data, level));
        }
        for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
            SCOPED_TRACE(std::string(name) + " strategy " + std::to_string(strategy));
            ExpectRoundTrip(data, Deflate(data, 6, strategy));
        }
    }
}

TEST(Inflate, MultiBlockStreams) {
    // Several stored blocks (inputs above 65,535 bytes at level 0), and sync flushes that end
    // blocks and write empty stored blocks between them.
    const Bytes big = RandomBytes(300000, 5);
    ExpectRoundTrip(big, Deflate(big, 0));
    const Bytes text = TextLike(200000, 6);
    // Flushing every 17 bytes cuts the text into 11,765 chunks, the last of 12 bytes, so the
    // decoder has to realign to a byte boundary thousands of times.
    for (size_t every : {1000u, 17u}) ExpectRoundTrip(text, Deflate(text, 6, Z_DEFAULT_STRATEGY, every));
    ExpectRoundTrip(text, Deflate(text, 0, Z_DEFAULT_STRATEGY, 5000));
    ExpectRoundTrip(text, Deflate(text, 1, Z_FIXED, 3000));
}

// A buffer of exactly the decoded size must be enough, and one byte less must report no room. The
// level 0 stream repeats the short case for stored blocks, which hold plain bytes instead of
// codes.
TEST(Inflate, DestinationSize) {
    const Bytes data = TextLike(5000, 7);
    const Bytes stream = Deflate(data, 9);
    Bytes out(data.size());
    EXPECT_EQ(qorHuxGzipDecompress(out.data(), static_cast<uint32_t>(data.size()), stream.data(), 0),
              static_cast<int>(data.size()));
    EXPECT_EQ(out, data);
    EXPECT_EQ(qorHuxGzipDecompress(out.data(), static_cast<uint32_t>(data.size() - 1), stream.data(), 0),
              kDecompressErrorNoRoom);
    const Bytes stored = Deflate(data, 0);
    EXPECT_EQ(qorGzipDecompressBounded(out.data(), static_cast<uint32_t>(data.size() - 1), stored.data(),
                                       stored.size(), nullptr),
              kDecompressErrorNoRoom);
}

// The raw calls start at the first block, so the two header bytes are skipped. The end must point
// at the four-byte trailer, which means that input the decoder has read ahead must not be counted
// as used.
TEST(Inflate, RawEndIsFirstByteAfterTheData) {
    const Bytes data = TextLike(3000, 8);
    const Bytes stream = Deflate(data, 6);
    Bytes out(data.size());
    const void* end = nullptr;
    ASSERT_EQ(qorGzipInflateRawBounded(out.data(), static_cast<uint32_t>(out.size()), stream.data() + 2,
                                       stream.size() - 2, &end),
              static_cast<int>(data.size()));
    EXPECT_EQ(end, stream.data() + stream.size() - 4);
    ASSERT_EQ(qorGzipInflateRaw(out.data(), static_cast<uint32_t>(out.size()), stream.data() + 2, &end),
              static_cast<int>(data.size()));
    EXPECT_EQ(end, stream.data() + stream.size() - 4);
}

TEST(Inflate, HandMadeBlocks) {
    uint8_t out[16] = {};
    // A stored block of length 0, then a final stored block "ab".
    const Bytes stored = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b'};
    EXPECT_EQ(qorGzipInflateRawBounded(out, sizeof out, stored.data(), stored.size(), nullptr), 2);
    EXPECT_EQ(std::memcmp(out, "ab", 2), 0);
    // A stored block whose length check fails.
    const Bytes badCheck = {0x01, 0x02, 0x00, 0xFD, 0xFE, 'a', 'b'};
    // The second length must be the complement of the first: for 2 that is 0xFFFD, stored as FD
    // FF. Here the bytes FD FE read as 0xFEFD.
    EXPECT_EQ(qorGzipInflateRawBounded(out, sizeof out, badCheck.data(), badCheck.size(), nullptr),
              kDecompressErrorMalformed);
    // Block type 3.
    const Bytes reserved = {0x07, 0x00};
    // 0x07 has its low three bits set: the final flag, then both type bits.
    EXPECT_EQ(qorGzipInflateRawBounded(out, sizeof out, reserved.data(), reserved.size(), nullptr),
              kDecompressErrorMalformed);
    // Fixed block whose first symbol is a copy of 3 at distance 1: nothing to copy from.
    // Bits: final 1, type 01, length code 257 = 0000001, distance code 0 = 00000, end 0000000.
    const Bytes earlyCopy = {0x03, 0x02, 0x00, 0x00};
    EXPECT_EQ(qorGzipInflateRawBounded(out, sizeof out, earlyCopy.data(), earlyCopy.size(), nullptr),
              kDecompressErrorMalformed);
}

TEST(Inflate, TruncatedStreamsFailCleanly) {
    const Bytes data = Structured(20000, 9);
    for (int level : {0, 1, 6, 9}) {
        const Bytes stream = Deflate(data, level);
        Bytes out(data.size());
        // The first 64 cuts go byte by byte, starting with an empty source, and later ones mostly
        // 97 apart to limit the number of decodes. The output buffer has the full size, so lack of
        // room can never be the reason for a failure.
        for (size_t cut = 0; cut < stream.size(); cut += (cut < 64 || stream.size() - cut < 64) ? 1 : 97) {
            auto source = ExactCopy(Bytes(stream.begin(), stream.begin() + cut));
            const int result = qorGzipDecompressBounded(out.data(), static_cast<uint32_t>(out.size()), source.get(),
                                                        cut, nullptr);
            ASSERT_EQ(result, kDecompressErrorMalformed) << "level " << level << " cut " << cut;
        }
    }
}

TEST(Inflate, CorruptedStreamsNeverReadOrWriteOutOfBounds) {
    const Bytes data = TextLike(8000, 10);
    std::mt19937 rng(11);
    for (int level : {1, 6, 9}) {
        const Bytes stream = Deflate(data, level);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = stream;
            // Flips one to three bits but leaves the first two bytes alone; otherwise many trials
            // would stop at the header check and never reach the block decoder.
            for (int flips = 1 + rng() % 3; flips > 0; --flips) damaged[2 + rng() % (damaged.size() - 2)] ^= 1 << (rng() % 8);
            auto source = ExactCopy(damaged);
            auto out = std::make_unique<uint8_t[]>(data.size());
            const int result = qorGzipDecompressBounded(out.get(), static_cast<uint32_t>(data.size()), source.get(),
                                                        damaged.size(), nullptr);
            // Damage may still decode to something, for instance when it only changes a literal,
            // so a byte count up to the buffer size is accepted as well as the two errors.
            EXPECT_TRUE(result == kDecompressErrorMalformed || result == kDecompressErrorNoRoom ||
                        (result >= 0 && result <= static_cast<int>(data.size())))
                << result;
            // What the bounded form decodes lies inside the source, so the unbounded form (no fast
            // loop) may read it and must agree byte for byte.
            if (result >= 0 || result == kDecompressErrorNoRoom) {
                // A malformed result is left out because it can mean that the source ran out, and
                // the unbounded form has no size to stop at.
                auto again = std::make_unique<uint8_t[]>(data.size());
                ASSERT_EQ(qorGzipDecompress(again.get(), static_cast<uint32_t>(data.size()), source.get(), nullptr),
                          result);
                if (result > 0) {
                    EXPECT_EQ(std::memcmp(out.get(), again.get(), result), 0);
                }
            }
        }
    }
}

}  // namespace
