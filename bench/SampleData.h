// Sample data for the decompression benches: 1 MiB of text-like and of binary data.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
// Builds two 1 MiB inputs from random generators with fixed seeds, so repeated runs of one build
// work on the same bytes. TextLike strings words and numbers together, Binary mixes blocks of four
// kinds, and both append until the target is reached, then cut off the overshoot. Each call builds
// its data anew.
constexpr size_t kSampleSize = 1 << 20;

inline Bytes TextLike() {
    static const char* const kWords[] = {"the ",    "frame ", "widget ", "plug-in ", "surface ", "of ",    "and ",
                                         "texture ", "<div>", "</div>\n", "page ",   "script ",  "value=", "menu "};
    std::mt19937 rng(1);
    std::string text;
    while (text.size() < kSampleSize) {
        text += kWords[rng() % std::size(kWords)];
        if (rng() % 5 == 0) text += std::to_string(rng() % 100000);
    }
    text.resize(kSampleSize);
    return Bytes(text.begin(), text.end());
}

// Picture-like rows: a gradient with noise, runs and repeated tiles.
inline Bytes Binary() {
    std::mt19937 rng(2);
    Bytes data;
    while (data.size() < kSampleSize) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i + rng() % 8));
                break;
            case 1: data.insert(data.end(), rng() % 512, static_cast<uint8_t>(rng())); break;
            case 2:
                if (data.size() > 4096) {
                    // More than 4096 bytes are present here, so a start at most 4095 before the
                    // last byte stays inside the data. The copy may read bytes it has just
                    // appended: from the last byte, it repeats that byte n times.
                    const size_t from = data.size() - 1 - rng() % 4096;
                    for (size_t n = 64 + rng() % 512, i = 0; i < n; ++i) data.push_back(data[from + i]);
                }
                break;
            default:
                for (int i = 0; i < 128; ++i) data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    data.resize(kSampleSize);
    return data;
}

}  // namespace bench
