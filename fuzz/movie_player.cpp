// The movie player over arbitrary video units: the input (after a flags byte) is the video
// elementary stream, packed into PES packets whose stamps repeat every few packets, so that the
// decoder stand-in sees loops and jumps back; the player decodes it through its ring and queue
// while the display ticks, looping or not, then is destroyed.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/MiconMoviePlayer.h"
#include "support/PackWriter.h"
#include "support/ZkmvWriter.h"

namespace {

constexpr size_t kMaxPacks = 64;
constexpr uint32_t kFirstStamp = 90000;
constexpr uint32_t kFrameStamps = 3003;
constexpr int kTicks = 150;

class FuzzMovie : public PhMiconData {
public:
    explicit FuzzMovie(std::vector<uint8_t> bytes)
        : PhMiconData(nullptr, 0), m_bytes(std::move(bytes)) {
        m_data = m_bytes.data();
        m_size = static_cast<uint32_t>(m_bytes.size());
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Flags: bit 0 loops the movie; bits 1-7 + 1 is the number of packets before stamps repeat.
std::vector<uint8_t> MovieFile(uint8_t flags, const uint8_t* data, size_t size) {
    const uint32_t period = (flags >> 1) + 1u;
    std::vector<uint8_t> stream;
    size_t at = 0;
    for (uint32_t i = 0; i < kMaxPacks && (at < size || i == 0); ++i) {
        const size_t chunk = std::min(size - at, PackWriter::kMaxPayload);
        const auto pack = PackWriter::Pack(PackWriter::kVideoId, 0, data + at, chunk, true,
                                           kFirstStamp + kFrameStamps * (i % period));
        stream.insert(stream.end(), pack.begin(), pack.end());
        at += chunk;
    }
    ZkmvWriter::File f;
    f.version = "0014";
    f.streamSize = static_cast<uint32_t>(stream.size());
    f.first = kFirstStamp;
    f.last = kFirstStamp + kFrameStamps * period;
    f.withStreamData = false;
    ZkmvWriter::Stream video;
    video.width16 = 4;
    video.height16 = 3;
    video.entries.push_back({1, 1, kFirstStamp, 0});
    f.streams.push_back(video);
    std::vector<uint8_t> file = ZkmvWriter::Write(f);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto* player = new MiconMoviePlayer(PhMiconDataRef(new FuzzMovie(MovieFile(data[0], data + 1, size - 1))),
                                        MiconMoviePlayer::kPlayVideo);
    MiconMoviePlayer::SetLoop(player, data[0] & 1);
    MiconMoviePlayer::Start(player);
    for (int tick = 0; tick < kTicks && player->IsActive(); ++tick) {
        MiconMoviePlayer::Tick(player, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    MiconMoviePlayer::Destroy(player);
    // Its thread frees it; the next input starts with no player left.
    while (MiconMoviePlayer::IsAnyActive()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 0;
}
