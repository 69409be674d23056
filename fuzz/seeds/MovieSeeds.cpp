// Writes the seed corpus of the movie player fuzz target: the video elementary streams of
// movies from the test movie writer, each after its flags byte.
//   movie_seeds <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "huxhost/media/Mpeg.h"
#include "support/MovieWriter.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AppendVideo(const MpegPack::Pes& pes, void* argument) {
    if (pes.streamId != 0xE0) return;
    auto* out = static_cast<std::vector<uint8_t>*>(argument);
    out->insert(out->end(), pes.payload, pes.payload + pes.size);
}

// The flags byte, then the movie's video units.
std::vector<uint8_t> Seed(uint8_t flags, const MovieWriter::Recipe& recipe) {
    const MovieWriter::Movie movie = MovieWriter::Make(recipe);
    std::vector<uint8_t> seed{flags};
    for (uint32_t p = 0; p < movie.packets; ++p)
        MpegPack::Read(movie.file.data() + movie.headerSize + size_t(p) * MovieWriter::kPacketSize,
                       MovieWriter::kPacketSize, AppendVideo, &seed);
    return seed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: movie_seeds <fuzz/corpus folder>\n");
        return 2;
    }
    const fs::path folder = fs::path(argv[1]) / "movie_player";
    MovieWriter::Recipe recipe;
    recipe.frames = 6;
    recipe.gop = 3;
    Write(folder, "low-delay", Seed(0x00, recipe));
    recipe.lowDelay = false;
    Write(folder, "held-back-looping", Seed(0x01 | (2 << 1), recipe));
    recipe.bFrames = 2;
    Write(folder, "b-frames", Seed(0x0F << 1, recipe));
    return 0;
}
