// Writes the seed corpus of the music decoder fuzz target with the test FLAC writer:
//   music_seeds <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FlacWriter.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    // An existing folder is no error here, so the tool can run again; opening the stream then
    // empties an old seed of that name before writing.
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: music_seeds <fuzz/corpus folder>\n");
        return 2;
    }
    const fs::path folder = fs::path(argv[1]) / "music_decode";
    FlacWriter::Format stereo;
    stereo.blockSize = 192;
    // 500 is not a multiple of 192, so the last block is a short one.
    Write(folder, "stereo", FlacWriter::Encode(FlacWriter::Pattern(500), stereo));
    std::vector<int32_t> samples(300);
    // The cast keeps the low 16 bits, so the ramp wraps into negative values: i = 34 gives 33218,
    // stored as -32318.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 977);
    FlacWriter::Format mono;
    mono.channels = 1;
    // 300 mono samples make two full blocks of 128 and leave 44 over.
    mono.blockSize = 128;
    Write(folder, "mono", FlacWriter::Encode(samples, mono));
    FlacWriter::Format refused;  // read up to its header only
    refused.sampleRate = 48000;
    refused.blockSize = 64;
    Write(folder, "48000", FlacWriter::Encode(FlacWriter::Pattern(64), refused));
    return 0;
}
