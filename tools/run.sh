#!/usr/bin/env bash
# Builds a release build and runs the framework headless; frames go to out/frames as PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUX_BENCH=OFF
cmake --build build/release -j "$(nproc)" --target huxrun
exec build/release/huxrun --frames out/frames "$@"
