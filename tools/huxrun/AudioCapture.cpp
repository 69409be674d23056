/*
 * Turns counted vertical blanks into pulled audio samples and serialises them as a WAV file. Each
 * Vblank call pulls the frames newly due and appends them to m_samples, which WriteWav later reads
 * without changing. Manual pacing lasts as long as the object, so the pulls set how much sound is
 * made.
 */
#include "AudioCapture.h"

#include "huxhost/kernel/HostFile.h"
#include "huxhost/media/Audio.h"

namespace {

// The display's vertical blank runs at 60000/1001 Hz.
constexpr uint64_t kVblankNumerator = 60000;
constexpr uint64_t kVblankDenominator = 1001;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kWavHeaderBytes = 44;

// Total frames due since the start, rounded down. Vblank subtracts two totals so the fraction is
// never lost: at 44,100 Hz one blank gives 735 and two give 1471, so the second pull asks for 736.
uint64_t FramesDue(uint64_t vblanks) {
    return vblanks * AudioControl::kSampleRate * kVblankDenominator / kVblankNumerator;
}

// Low byte first, as WAV requires, whatever the host's byte order.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

AudioCapture::AudioCapture() { AudioControl::SetPacing(AudioControl::Pacing::kManual); }

AudioCapture::~AudioCapture() { AudioControl::SetPacing(AudioControl::Pacing::kRealTime); }

void AudioCapture::Vblank() {
    const uint64_t before = FramesDue(m_vblanks);
    const uint64_t after = FramesDue(++m_vblanks);
    const auto heard = AudioControl::Pull(static_cast<int>(after - before));
    m_samples.insert(m_samples.end(), heard.begin(), heard.end());
}

bool AudioCapture::WriteWav(const std::string& path, std::string* error) const {
    const uint64_t dataBytes = uint64_t(m_samples.size()) * sizeof(int16_t);
    // The sizes in the header are 32-bit, so a longer capture is refused before anything is
    // written.
    if (dataBytes > UINT32_MAX - kWavHeaderBytes) {
        *error = "too much sound for one WAV file";
        return false;
    }
    const uint32_t blockAlign = kChannels * kBitsPerSample / 8;
    std::vector<uint8_t> header;
    PutTag(header, "RIFF");
    // The RIFF size leaves out its own tag and size field: 36 plus the data bytes.
    Put32(header, uint32_t(kWavHeaderBytes - 8 + dataBytes));
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    Put32(header, 16);
    Put16(header, 1);  // PCM
    Put16(header, kChannels);
    Put32(header, AudioControl::kSampleRate);
    Put32(header, AudioControl::kSampleRate * blockAlign);
    Put16(header, uint16_t(blockAlign));
    Put16(header, kBitsPerSample);
    PutTag(header, "data");
    Put32(header, uint32_t(dataBytes));
    std::vector<uint8_t> data;
    data.reserve(dataBytes);
    for (int16_t sample : m_samples) Put16(data, uint16_t(sample));

    // A new file renamed into place: nothing planted at the name or beside it is written through.
    header.insert(header.end(), data.begin(), data.end());
    const int result = HostFile::Replace(path, header.data(), header.size());
    if (result != 0) *error = "cannot write " + path;
    return result == 0;
}
