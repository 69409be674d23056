// The runner's frame loop: starts the widget system and the controller input the way the
// framework does, runs each host frame through them (input step, pad and remote update behind
// one gate, one sub-frame, present) and can write each displayed frame as PNG and what the
// audio channels played as WAV.
#pragma once
#include <cstdint>
#include <string>

#include "huxhost/InputScript.h"

namespace Frames {

struct Options {
    std::string framesDir;  // empty: write no pictures
    int count = 4;
    std::string audioFile;  // empty: no sound written
    bool countGiven = false;  // without it a replayed script sets the count
    bool hasInput = false;    // replay `input`
    InputScript::Script input;
    bool logEvents = false;   // print the input callbacks of the scene the runner activates
};

// The frames a replay runs at most when no count is given.
constexpr int kMaxReplayFrames = 100000;

// Reads the input script to replay into options; false after printing why it does not parse.
bool LoadInput(const std::string& path, Options* options);
// Returns the process exit code; prints what went wrong.
int Run(const Options& options);

}  // namespace Frames
