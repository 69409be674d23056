// huxrun's frame at rest: the runner's default job (the HTML viewer on its start page) run in
// this process as huxrun runs it (set-up, framework, plug-ins, the frame loop paced by the
// vertical-blank clock at the display's rate), and, once the page has shown and settled, the CPU
// the whole process spends a frame (every host thread that stands in for hardware included) and
// the frame thread's own share. Beside it the simplest way to show the same frame: copy it into
// a display buffer and present that at the next vertical blank, on the same display and clock;
// that side builds no display list, runs no widget update, draws nothing and has no plug-in,
// engine or audio threads, which is what the figure of the viewer pays for.
// Both sides assert that frames were shown: every frame measured puts a buffer on show, and the
// display shows the page's pixels.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CharsetSetup.h"
#include "Frames.h"
#include "Language.h"
#include "Viewer.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Interrupt.h"
#include "tools/huxsetup/SetupFiles.h"

extern char** environ;

namespace {

// Frames after the page shows before measuring: the page's pictures and last layout land.
constexpr int kSettleFrames = 30;
// Frames a load may take before the run counts as failed (ten seconds at the display's rate).
constexpr int kLoadLimit = 600;
// The start page's background (#f4f1e8), which fills the left of the screen below its heading.
constexpr uint8_t kPageBackground[3] = {0xf4, 0xf1, 0xe8};
constexpr int kBackgroundX = 8;
constexpr int kBackgroundY = 250;

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The data folder, set up once by the runner itself (fonts converted, character-set tables and
// registry written): its first run is not measured.
bool DataReady() {
    static const bool ready = [] {
        std::filesystem::create_directories(BENCH_DATA_DIR);
        std::string path = HUXRUN_PATH, flag = "--data", data = BENCH_DATA_DIR;
        char* args[] = {path.data(), flag.data(), data.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        // What huxrun's start does before its frames, in this process.
        if (!HostControl::SetDataRoot(BENCH_DATA_DIR)) return false;
        DeviceWindow::EnsureMapped();
        return CharsetSetup::Install(SetupFiles::CharsetTablesFile());
    }();
    return ready;
}

// The frame the display shows, as 8-bit RGB, with its buffer's address.
struct Shown {
    uintptr_t address = 0;
    std::vector<uint8_t> rgb;
};

Shown DisplayedFrame() {
    const DisplayControl::State state = DisplayControl::GetState();
    Shown shown;
    shown.address = state.frameBuffer;
    if (state.frameBuffer != 0)
        DisplayCapture::ToRgb(reinterpret_cast<const void*>(state.frameBuffer), state.width, state.height,
                              state.bufferWidth, state.pixelFormat, &shown.rgb);
    return shown;
}

bool ShowsPage(const Shown& shown) {
    const size_t at = (size_t{kBackgroundY} * 480 + kBackgroundX) * 3;
    return shown.rgb.size() >= at + 3 && std::memcmp(&shown.rgb[at], kPageBackground, 3) == 0;
}

// What the last viewer run displayed, for the anchor to show.
Shown s_pageFrame;

struct Measure {
    int frames = 0;          // measured so far
    uint64_t shownAtStart = 0;
    double process = 0;      // CPU seconds at the start
    double thread = 0;
    double wall = 0;

    void Begin() {
        shownAtStart = DisplayControl::GetState().buffersShown;
        process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
        wall = Seconds(CLOCK_MONOTONIC);
    }
    // After each frame's present.
    void Frame() { ++frames; }
    // Reports per frame; false (the benchmark marked) unless every frame put a buffer on show
    // (the last one's shows at the next blank).
    bool End(benchmark::State& state) {
        const double processCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
        const double threadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
        const double elapsed = Seconds(CLOCK_MONOTONIC) - wall;
        const auto presented = static_cast<int>(DisplayControl::GetState().buffersShown - shownAtStart);
        if (frames == 0 || presented + 1 < frames) {
            state.SkipWithError("a frame measured put no buffer on show");
            return false;
        }
        state.SetIterationTime(processCpu / frames);
        state.counters["process_ms"] = 1e3 * processCpu / frames;
        state.counters["frame_thread_ms"] = 1e3 * threadCpu / frames;
        state.counters["fps"] = frames / elapsed;
        state.counters["presented"] = presented;
        return true;
    }
};

// The viewer as huxrun runs it by default, `range(0)` frames measured at rest.
void BM_ViewerAtRest(benchmark::State& state) {
    if (!DataReady()) return state.SkipWithError("the runner could not set up its data folder");
    const int wanted = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Frames::Options options;
        options.viewer = Viewer::Hooks();
        options.pluginDir = (std::filesystem::path(HUXRUN_PATH).parent_path() / "plugins").string();
        options.language = Language::Read();
        options.count = kLoadLimit + kSettleFrames + wanted;
        options.countGiven = true;
        int settled = -1;  // frames since the page showed
        Measure measure;
        bool measured = false;
        options.afterFrame = [&](int frame) {
            if (settled < 0 && !options.viewer->pageShown()) return frame < kLoadLimit;
            if (++settled == kSettleFrames) measure.Begin();
            if (settled <= kSettleFrames) return true;
            measure.Frame();
            if (measure.frames < wanted) return true;
            // Still inside the frame loop: the page is on the display.
            s_pageFrame = DisplayedFrame();
            measured = measure.End(state);
            return false;
        };
        // What the runner says goes where a quiet run's would, beside the benchmark's table.
        std::fflush(stdout);
        const int console = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        const int status = Frames::Run(options);
        std::fflush(stdout);
        dup2(console, STDOUT_FILENO);
        close(quiet);
        close(console);
        if (status != 0) return state.SkipWithError("the runner's frames failed");
        if (!measured) return state.SkipWithError(settled < 0 ? "the viewer showed no page" : "no frame measured");
        if (!ShowsPage(s_pageFrame)) return state.SkipWithError("the display does not show the start page");
    }
}

// The same frame copied into a display buffer in VRAM and presented at the next vertical blank.
void BM_CopyAndPresent(benchmark::State& state) {
    if (!DataReady()) return state.SkipWithError("the runner could not set up its data folder");
    constexpr int kWidth = 480, kHeight = 272, kBufferWidth = 512, kFormat8888 = 3;
    constexpr size_t kBufferBytes = size_t{kBufferWidth} * kHeight * 4;
    // The viewer's frame as 8888 pixels at the display's buffer width; a plain page when the
    // viewer has not run.
    std::vector<uint32_t> frame(size_t{kBufferWidth} * kHeight,
                                0xFF000000u | kPageBackground[2] << 16 | kPageBackground[1] << 8 | kPageBackground[0]);
    if (s_pageFrame.rgb.size() == size_t{kWidth} * kHeight * 3) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &s_pageFrame.rgb[(size_t{kWidth} * y + x) * 3];
                frame[size_t{kBufferWidth} * y + x] = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
            }
    }
    auto* vram = reinterpret_cast<uint8_t*>(DeviceWindow::kVramBase);
    uint8_t* buffers[2] = {vram, vram + kBufferBytes};
    qorDisplaySetMode(0, kWidth, kHeight);
    InterruptService::StartVblankClock(InterruptService::kVblankHz);
    const int wanted = static_cast<int>(state.range(0));
    // The buffer the display does not show now comes first.
    int next = DisplayControl::GetState().frameBuffer == reinterpret_cast<uintptr_t>(buffers[0]) ? 1 : 0;
    for (auto _ : state) {
        Measure measure;
        measure.Begin();
        for (int i = 0; i < wanted; ++i) {
            std::memcpy(buffers[next], frame.data(), kBufferBytes);
            qorDisplaySetFrameBuf(buffers[next], kBufferWidth, kFormat8888, kDisplaySyncNextFrame);
            qorDisplayWaitVblankStart();
            measure.Frame();
            next ^= 1;
        }
        if (!measure.End(state)) break;
        if (!ShowsPage(DisplayedFrame())) {
            state.SkipWithError("the display does not show the page");
            break;
        }
    }
    InterruptService::StopVblankClock();
    qorDisplaySetFrameBuf(nullptr, 0, 0, kDisplaySyncImmediate);
}

}  // namespace

// Three seconds at rest a run; the time column is the whole process's CPU a frame.
BENCHMARK(BM_ViewerAtRest)->Name("Rest/huxrun_viewer")->Arg(180)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPresent)->Name("Rest/copy_and_present")->Arg(180)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
