// huxrun from its start to the first shown page of the viewer (its default run), on a data folder
// whose set-up is done (fonts converted, the character-set table file written): a process
// started and timed until it says the page shows. Beside it, the floor under any start (the same
// program started for its help text, which maps the same libraries and ends), and the tables the
// start loads from their file, beside building them from iconv as each start did before.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tables/CharsetFile.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs huxrun with `arguments`, reading its standard output; the seconds from the start until a
// line beginning with `marker` (or until it ended, for an empty marker), or -1 when it never came
// or the run failed.
double TimedRun(const std::vector<std::string>& arguments, const char* marker) {
    std::vector<std::string> words = {HUXRUN_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    double seconds = -1;
    FILE* out = ::fdopen(pipe[0], "r");
    char line[512];
    while (out && std::fgets(line, sizeof line, out)) {
        if (seconds < 0 && *marker && std::strncmp(line, marker, std::strlen(marker)) == 0)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (out) std::fclose(out);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (!*marker) seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds;
}

const std::vector<std::string>& DataArguments() {
    static const std::vector<std::string> arguments = [] {
        std::filesystem::create_directories(BENCH_DATA_DIR);
        std::vector<std::string> a = {"--data", BENCH_DATA_DIR};
        // The first run sets the folder up (fonts, tables); it is not timed.
        TimedRun(a, "");
        return a;
    }();
    return arguments;
}

void Start(benchmark::State& state, const std::vector<std::string>& arguments, const char* marker) {
    for (auto _ : state) {
        const double seconds = TimedRun(arguments, marker);
        if (seconds < 0) return state.SkipWithError("the run failed or never said so");
        state.SetIterationTime(seconds);
    }
}

void BM_FirstPage(benchmark::State& state) { Start(state, DataArguments(), "viewer: page shown"); }
void BM_Help(benchmark::State& state) { Start(state, {"--help"}, ""); }

void BM_TablesFromFile(benchmark::State& state) {
    DataArguments();
    const std::string path = std::string(BENCH_DATA_DIR) + "/flash0/charset/tables.bin";
    for (auto _ : state) {
        // As the runner takes them: mapped, checked and read where they lie.
        hux::tables::MappedTableFile file;
        if (file.Open(path) != hux::tables::TableFileCheck::kOk) return state.SkipWithError("no table file");
        benchmark::DoNotOptimize(file.Tables()[0]);
    }
}

void BM_TablesFromIconv(benchmark::State& state) {
    for (auto _ : state) {
        hux::tables::CharsetTableSet tables;
        if (!hux::tables::BuildAllTables(&tables)) return state.SkipWithError("iconv");
        benchmark::DoNotOptimize(tables.sjis.jisToUcs.data());
    }
}

}  // namespace

BENCHMARK(BM_FirstPage)->Name("Start/huxrun_first_page")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Help)->Name("Start/huxrun_help")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablesFromFile)->Name("Tables/file")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablesFromIconv)->Name("Tables/iconv")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
