// The runner's frame loop: makes the screen's display surfaces the way the widget system
// does, draws and flips frames through the display-list path, and can write each displayed
// frame as PNG and what the audio channels played as WAV.
#pragma once
#include <string>

namespace Frames {

struct Options {
    std::string framesDir;  // empty: write no pictures
    int count = 4;
    std::string audioFile;  // empty: no sound written
};

// Returns the process exit code; prints what went wrong.
int Run(const Options& options);

}  // namespace Frames
