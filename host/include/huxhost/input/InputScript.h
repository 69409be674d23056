// The one scripted input source behind the controller service and the shell bridge's remote
// keys. A script is text, one span a line:
//
//     <frames> <buttons> [stick <x> <y>] [remote <word>]   # comment
//
// buttons: "-" for none, names joined by '+' (up down left right face1 face2 face3 face4
// lshoulder rshoulder home select start) or a hex word (0x...); stick -128..127 each way,
// centred when left out; remote: the bridge's key word (hex or decimal), read as "no new
// record" when left out, so the last word stays. Samples are queued a frame each; the runner
// and the frame driver step the source once per host frame, and both reads answer from the
// frame stepped to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

namespace InputScript {

// Controller button bits of the names a script may use.
constexpr uint32_t kSelect = 0x1;
constexpr uint32_t kStart = 0x8;
constexpr uint32_t kUp = 0x10;
constexpr uint32_t kRight = 0x20;
constexpr uint32_t kDown = 0x40;
constexpr uint32_t kLeft = 0x80;
constexpr uint32_t kLeftShoulder = 0x100;
constexpr uint32_t kRightShoulder = 0x200;
constexpr uint32_t kFace3 = 0x1000;
constexpr uint32_t kFace1 = 0x2000;
constexpr uint32_t kFace2 = 0x4000;
constexpr uint32_t kFace4 = 0x8000;
constexpr uint32_t kHome = 0x10000;

// Limits on what a script may ask for, so that a stray file cannot make the source hold
// more than a runner would ever replay.
constexpr size_t kMaxTextBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 256;
constexpr size_t kMaxSpans = 65536;
constexpr uint32_t kMaxSpanFrames = 1000000;
constexpr uint64_t kMaxTotalFrames = 10000000;

// One frame's input as the services report it.
struct Sample {
    uint32_t buttons = 0;
    int32_t stickX = 0;  // -128..127, 0 centred
    int32_t stickY = 0;
    bool hasRemote = false;  // false: the bridge has no new remote record this frame
    uint32_t remote = 0;
};

struct Span {
    uint32_t frames = 0;
    Sample sample;
};

struct Script {
    std::vector<Span> spans;
    uint64_t totalFrames = 0;
};

struct Error {
    int line = 0;         // 1-based; 0 for a fault of the whole text
    std::string message;  // "line N: ..." ready to print
    int cause = 0;        // the errno of a script file that could not be opened or read; the
                          // message then names the file and the system's reason
};

// Parses a whole script; on failure `script` is left empty and `error` says where.
HOST_API bool Parse(const char* text, size_t size, Script* script, Error* error);
// Reads and parses a file (at most kMaxTextBytes).
HOST_API bool ParseFile(const std::string& path, Script* script, Error* error);

}  // namespace InputScript

// The source the controller service and the bridge read from.
namespace InputSource {

// Queues `frames` frames of the sample behind what is queued (tests push samples this way).
HOST_API void Push(const InputScript::Sample& sample, uint32_t frames = 1);
// Queues every span of a script.
HOST_API void Load(const InputScript::Script& script);
// Makes the next queued frame the current one; with nothing queued the current frame becomes
// the idle one (no buttons, stick centred, no remote record). Returns false in that case.
HOST_API bool NextFrame();
HOST_API InputScript::Sample Current();
// Frames still queued, and frames stepped since the last reset.
HOST_API uint64_t Queued();
HOST_API uint64_t FrameNumber();
// Drops everything queued; the current frame becomes the idle one.
HOST_API void Reset();

}  // namespace InputSource
