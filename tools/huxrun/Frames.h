// The runner's frame loop: constructs the framework, loads the plug-ins asked for, runs each
// host frame through it (input step, update with the vertical blanks since the last frame,
// frame begin, present), can write each displayed frame as PNG and what the audio channels
// played as WAV, then unloads the plug-ins and destroys the framework.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "huxhost/input/InputScript.h"

class Framework;

namespace Frames {

// What the run asks of the viewer: install its files (before the framework starts; false after
// saying why), start it (false after saying why), set it up once loaded, whether its page shows,
// whether it asked to close (the run then ends), writing what the engine drew, and why no page
// can show.
struct ViewerHooks {
    bool (*install)(const std::string& pluginDir);
    bool (*start)(Framework* framework, const std::string& pluginDir);
    void (*loaded)();
    bool (*pageShown)();
    bool (*closed)();
    bool (*writeEngineFrame)(const std::string& path, std::string* error);
    // Why no page can show (the page process cannot start), with what to do; empty otherwise.
    std::string (*pagesProblem)();
    // Whether the page is still being made within what the engine may take for it: its page
    // processes took processor time since the last ask, and less than a page's share in all.
    bool (*pageWorking)();
};

struct Options {
    std::string framesDir;  // empty: write no pictures
    int count = 4;
    std::string audioFile;  // empty: no sound written
    bool countGiven = false;  // without it a replayed script sets the count
    bool hasInput = false;    // replay `input`
    InputScript::Script input;
    bool logEvents = false;   // print the input callbacks of the scene the runner activates
    std::vector<std::string> plugins;  // loaded in this order
    // The HTML viewer over the runner's own start pages, when set (tools/huxrun/Viewer.h).
    const ViewerHooks* viewer = nullptr;
    std::string pluginDir;             // where the built plug-ins (NAME.zmo, NAME.rco) are
    int language = -1;                 // the framework's system language; -1 leaves it
    // Called after each frame of the run proper with its number (a caller watching the frames,
    // as a benchmark does); false ends the run after that frame.
    std::function<bool(int frame)> afterFrame;
};

// The frames a replay runs at most when no count is given.
constexpr int kMaxReplayFrames = 100000;

// Reads the input script to replay into options; false after printing why it does not parse.
bool LoadInput(const std::string& path, Options* options);
// Returns the process exit code; prints what went wrong.
int Run(const Options& options);

}  // namespace Frames
