/*
 * Tests the decompressor on streams from a matching encoder: whole buffers go through Compress or
 * Store, and chosen symbol sequences through Writer. Decode runs the bounded decoder on a copy of
 * the stream and hands back its result and stopping point. Good streams must reproduce the source
 * and, where the end is checked, stop at the last stream byte. Bad copies, cut streams and short
 * destinations must give the matching error code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "StreamFixtures.h"
#include "hux/Decompress.h"
#include "runtime/Lzrc.h"
#include "support/LzrcEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The size of out is the room the decoder is given, so callers size it beforehand.
int Decode(const Bytes& stream, Bytes& out, const void** end = nullptr) {
    auto source = ExactCopy(stream);
    const void* at = nullptr;
    const int result = qorHuxDecompressLzrcBounded(out.data(), static_cast<uint32_t>(out.size()), source.get(),
                                                   stream.size(), &at);
    // The decoder's end pointer points into the copy, which dies on return. Its offset is carried
    // over to the caller's stream: stopping 7 bytes into the copy becomes stream.data() + 7. Null
    // stays null.
    if (end != nullptr) *end = at == nullptr ? nullptr : stream.data() + (static_cast<const uint8_t*>(at) - source.get());
    return result;
}

// Builds compressible data that is the same for the same seed. A quarter of the steps add one
// random byte. Once more than 300 bytes exist, another quarter copy 2 to 301 earlier bytes from at
// most 60000 back, and the rest append a phrase.
Bytes Repetitive(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data;
    const std::string phrases[] = {"abc", "menu item ", "\x00\x00\x00\x01", "texture.gim", "zzzzzzzzzzzzzzzzzz"};
    while (data.size() < size) {
        if (rng() % 4 == 0) {
            data.push_back(static_cast<uint8_t>(rng()));
        } else if (rng() % 3 == 0 && data.size() > 300) {
            const size_t distance = 1 + rng() % (data.size() < 60000 ? data.size() : 60000);
            // Appending one byte at a time lets a copy run past its own start: with distance 1 it
            // repeats the last byte n times.
            for (size_t n = 2 + rng() % 300; n > 0; --n) data.push_back(data[data.size() - distance]);
        } else {
            const std::string& p = phrases[rng() % std::size(phrases)];
            data.insert(data.end(), p.begin(), p.end());
        }
    }
    // The last phrase or copy may overshoot the requested size.
    data.resize(size);
    return data;
}

TEST(Lzrc, RoundTrips) {
    const std::pair<std::string, Bytes> inputs[] = {
        {"empty", {}},
        {"one", {0x42}},
        {"random", RandomBytes(20000, 1)},
        {"repetitive", Repetitive(200000, 2)},
        {"zeros", Bytes(100000, 0)},
    };
    for (const auto& [name, data] : inputs) {
        // The decoder isn't told the shift, so it has to cope with each value from the stream
        // alone.
        for (unsigned shift : {0u, 3u, 5u, 8u, 31u}) {
            SCOPED_TRACE(name + " shift " + std::to_string(shift));
            const Bytes stream = lzrc::Compress(data, shift);
            Bytes out(data.size());
            const void* end = nullptr;
            ASSERT_EQ(Decode(stream, out, &end), static_cast<int>(data.size()));
            EXPECT_EQ(out, data);
            EXPECT_EQ(end, stream.data() + stream.size());
            // The unbounded form reads exactly as far.
            std::fill(out.begin(), out.end(), 0);
            EXPECT_EQ(qorHuxDecompressLzrc(out.data(), static_cast<uint32_t>(out.size()), stream.data(), &end),
                      static_cast<int>(data.size()));
            EXPECT_EQ(out, data);
            EXPECT_EQ(end, stream.data() + stream.size());
        }
    }
    const Bytes repetitive = Repetitive(100000, 3);
    // Round trips would also pass with an encoder that never shortened anything, so this demands
    // fewer than 33333 bytes for 100000.
    EXPECT_LT(lzrc::Compress(repetitive).size(), repetitive.size() / 3);
}

TEST(Lzrc, EverySymbolShape) {
    // Copies of every length at distances of every slot the window reaches.
    lzrc::Writer writer(4);
    std::mt19937 rng(4);
    // These 300 literals come first so that the distances of up to 300 in the next loop stay
    // inside written output.
    for (int i = 0; i < 300; ++i) writer.Literal(static_cast<uint8_t>(rng()));
    for (uint32_t length = 2; length <= 255; ++length) {
        writer.Copy(length, length <= 3 ? 1 + rng() % 255 : 1 + rng() % 300);
        writer.Literal(static_cast<uint8_t>(length));
    }
    // Distances run 1, 3, 7, 15 and so on, each one below a power of two. Output grows with each
    // copy, and the loop's limit grows with it. Lengths vary along the way: distance 255 gives 4 +
    // 55 = 59.
    for (uint32_t distance = 1; distance < writer.Output().size(); distance = distance * 2 + 1) {
        writer.Copy(4 + distance % 200, distance);
    }
    // The writer tracks the bytes its symbols stand for, so it supplies the expected result
    // itself.
    const Bytes expected = writer.Output();
    const Bytes stream = writer.Finish();
    Bytes out(expected.size());
    ASSERT_EQ(Decode(stream, out), static_cast<int>(expected.size()));
    EXPECT_EQ(out, expected);
}

TEST(Lzrc, CopiesRepeatShortPatterns) {
    lzrc::Writer writer;
    for (char c : std::string("xyz")) writer.Literal(static_cast<uint8_t>(c));
    // Distance 1 repeats the z ten times. Distance 3 then reads bytes that are all z by now, so
    // the total is 3 + 10 + 10 = 23 bytes.
    writer.Copy(10, 1);
    writer.Copy(10, 3);
    const Bytes stream = writer.Finish();
    Bytes out(23);
    ASSERT_EQ(Decode(stream, out), 23);
    EXPECT_EQ(std::string(out.begin(), out.end()), "xyz" + std::string(20, 'z'));
    lzrc::Writer pattern;
    for (char c : std::string("abc")) pattern.Literal(static_cast<uint8_t>(c));
    // Ten bytes at distance 3 outrun their source, so the decoder must reread what it has just
    // written. A block copy of the old bytes would not do.
    pattern.Copy(10, 3);
    Bytes out2(13);
    ASSERT_EQ(Decode(pattern.Finish(), out2), 13);
    EXPECT_EQ(std::string(out2.begin(), out2.end()), "abcabcabcabca");
}

TEST(Lzrc, CopyBeforeTheStartIsMalformed) {
    // Nothing has been output yet, so even distance 1 points before the start.
    for (uint32_t distance : {1u, 2u, 200u}) {
        lzrc::Writer writer;
        writer.Copy(5, distance);
        const Bytes stream = writer.Finish();
        Bytes out(16, 0xEE);
        EXPECT_EQ(Decode(stream, out), kDecompressErrorMalformed);
        EXPECT_EQ(out, Bytes(16, 0xEE));  // nothing written
    }
    lzrc::Writer writer;
    writer.Literal('a');
    writer.Literal('b');
    // Two bytes are out, so distance 3 is one too many.
    writer.Copy(4, 3);
    Bytes out(16);
    EXPECT_EQ(Decode(writer.Finish(), out), kDecompressErrorMalformed);
}

TEST(Lzrc, DestinationLimit) {
    const Bytes data = {'h', 'e', 'l', 'l', 'o', 'h', 'e', 'l', 'l', 'o'};
    const Bytes stream = lzrc::Compress(data);
    Bytes exact(data.size());
    EXPECT_EQ(Decode(stream, exact), static_cast<int>(data.size()));
    Bytes shortOut(data.size() - 1);
    EXPECT_EQ(Decode(stream, shortOut), kDecompressErrorNoRoom);

    // Uses literals alone, to check that the limit holds for them and not just for copies.
    lzrc::Writer literals;
    for (int i = 0; i < 5; ++i) literals.Literal('q');
    const Bytes five = literals.Finish();
    Bytes four(4);
    EXPECT_EQ(Decode(five, four), kDecompressErrorNoRoom);
}

TEST(Lzrc, StoredStreams) {
    const Bytes data = RandomBytes(1000, 5);
    const Bytes stream = lzrc::Store(data);
    Bytes out(data.size());
    const void* end = nullptr;
    EXPECT_EQ(Decode(stream, out, &end), 1000);
    EXPECT_EQ(out, data);
    EXPECT_EQ(end, stream.data() + stream.size());
    Bytes small(999);
    EXPECT_EQ(Decode(stream, small), kDecompressErrorNoRoom);
    // out has room for the full 1000 bytes, so the missing last byte must be reported as a
    // malformed stream and not as lack of room.
    EXPECT_EQ(Decode(Bytes(stream.begin(), stream.end() - 1), out), kDecompressErrorMalformed);
    EXPECT_EQ(Decode(Bytes{0x80, 0, 0}, out), kDecompressErrorMalformed);
}

TEST(Lzrc, TruncatedAndCorruptedStreamsFailCleanly) {
    const Bytes data = Repetitive(20000, 6);
    const Bytes stream = lzrc::Compress(data);
    Bytes out(data.size());
    // Cuts advance one byte at a time near both ends and 53 at a time in between, which keeps the
    // number of decodes down.
    for (size_t cut = 0; cut < stream.size(); cut += cut < 40 || stream.size() - cut < 40 ? 1 : 53) {
        EXPECT_EQ(Decode(Bytes(stream.begin(), stream.begin() + cut), out), kDecompressErrorMalformed) << cut;
    }
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = stream;
        // The first byte is left alone. The mask runs from 1 to 255 and is never 0, so the chosen
        // byte really changes.
        damaged[1 + rng() % (damaged.size() - 1)] ^= static_cast<uint8_t>(1 + rng() % 255);
        const int result = Decode(damaged, out);
        // Some damage still decodes to something, so a count that fits in out is accepted along
        // with the two error codes.
        EXPECT_TRUE(result == kDecompressErrorMalformed || result == kDecompressErrorNoRoom ||
                    (result >= 0 && result <= static_cast<int>(out.size())));
    }
}

TEST(Lzrc, DistancesAboveThirtyTwoBitsAreMalformed) {
    // Slot 31 gives 2^32: in 32 bits that would be distance 0, a copy of unwritten bytes.
    lzrc::Writer writer;
    writer.Literal('a');
    writer.Copy(4, uint64_t{1} << 32);
    Bytes out(8, 0xEE);
    EXPECT_EQ(Decode(writer.Flush(), out), kDecompressErrorMalformed);
    // The literal ahead of the bad copy is written and the other seven bytes keep their fill.
    EXPECT_EQ(out, (Bytes{'a', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
