#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests,
# then runs the tests of the threaded subsystems (runtime, text, media, the widget calls
# that other threads may make, the script threads, the viewer and the browser engine stand-in)
# again under ThreadSanitizer, then builds the release build that tools/run.sh uses and runs
# every test on it in a shuffled order. HUX_JOBS limits the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=${HUX_JOBS:-$(nproc)}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DHUX_SANITIZE=address,undefined -DHUX_WERROR=ON -UHUX_TEST_FOLDERS
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600

# The threaded subsystems' tests again under ThreadSanitizer, so that data races fail the run
# (only their test binaries are built there; the fuzz replays run in the build above).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHUX_SANITIZE=thread \
      -DHUX_TEST_FOLDERS="runtime;text;media;widget_threads;shell;script_threads;quillview;viewer_services;engine" -DHUX_BENCH=OFF -DHUX_WERROR=ON
cmake --build build/tsan -j "$jobs" --target tests_runtime tests_text tests_media tests_widget_threads tests_shell tests_script_threads \
      tests_quillview tests_viewer_services tests_engine
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -E "^fuzz_replay_"

# What users run: the release build of tools/run.sh (the same folder and options, so either
# command reuses what the other built; -Werror changes no code), every test on it, in a
# shuffled order. Frame sizes are checked here (the sanitizers grow frames past the bound).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUX_BENCH=OFF -DHUX_WERROR=ON -UHUX_TEST_FOLDERS
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600 --schedule-random
