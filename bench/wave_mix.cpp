// The wave mixer: eight voices (four looping ADPCM, three looping stereo PCM, one mono PCM
// fading again and again) mixed for one second of audio, slice by slice as the mixer thread
// does. The counter gives the CPU time spent per second of sound in percent.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "media/Wave.h"

namespace {

constexpr int kSlicesPerSecond = 44100 / kWaveSliceFrames;  // 1,575

void BM_WaveMixOneSecond(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<uint8_t> adpcm(16 * 256);
    for (size_t i = 0; i < adpcm.size(); ++i) adpcm[i] = static_cast<uint8_t>(random());
    for (size_t b = 0; b < adpcm.size(); b += 16) {
        adpcm[b] = static_cast<uint8_t>((random() % 5) << 4 | (random() % 13));
        adpcm[b + 1] = 0;
    }
    std::vector<uint8_t> pcm(4 * 4410);
    for (auto& byte : pcm) byte = static_cast<uint8_t>(random());

    WaveBank bank{};
    for (int i = 0; i < kWaveVoiceCount; ++i) {
        WaveVoice& v = bank.voices[i];
        bool isAdpcm = i < 4;
        v.data = isAdpcm ? adpcm.data() : pcm.data();
        v.size = static_cast<int32_t>(isAdpcm ? adpcm.size() : pcm.size());
        v.flags = 1 | (isAdpcm ? 0 : kWavePcm) | (i >= 4 && i < 7 ? kWaveStereo : 0);
        v.leftVolume = 3000;
        v.rightVolume = 2000;
        v.fadeLength = kWaveFadeLength;
        v.playing = 1;
        bank.pending[i].playing = 1;
        bank.pending[i].leftVolume = bank.pending[i].rightVolume = 4096;
    }
    int16_t slice[kWaveSliceFrames * 2];
    for (auto _ : state) {
        for (int s = 0; s < kSlicesPerSecond; ++s) {
            WaveVoice& fading = bank.voices[7];
            if (!(fading.flags & kWaveFading)) fading.flags |= kWavePendingRestart | kWaveFading;
            benchmark::DoNotOptimize(WaveMixSlice(bank, slice));
            benchmark::ClobberMemory();
        }
    }
    // Seconds per iteration (one second of sound) as a percentage.
    state.counters["cpu_percent_of_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaveMixOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
