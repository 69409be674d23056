// The runner's sound: it plays the audio service's channels on its own vertical-blank clock
// (manual pacing), so a run of N frames gives N frames' worth of sound, and writes what was
// heard as a 16-bit stereo 44,100 Hz WAV file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class AudioCapture {
public:
    // Takes over the audio service's pacing.
    AudioCapture();
    // Hands the channels back to real-time pacing.
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // One vertical blank has passed: plays the sound due by then.
    void Vblank();
    size_t Frames() const { return m_samples.size() / 2; }
    bool WriteWav(const std::string& path, std::string* error) const;

private:
    uint64_t m_vblanks = 0;
    std::vector<int16_t> m_samples;  // interleaved left, right
};
