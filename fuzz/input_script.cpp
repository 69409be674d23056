// Input scripts as the runner reads them with --input: a parse, and on success a replay of the
// spans through the input source.
#include <cstddef>
#include <cstdint>

#include "huxhost/input/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputScript::Script script;
    InputScript::Error error;
    if (!InputScript::Parse(reinterpret_cast<const char*>(data), size, &script, &error)) {
        if (error.message.empty()) __builtin_trap();
        return 0;
    }
    uint64_t frames = 0;
    for (const InputScript::Span& span : script.spans) {
        if (span.frames == 0 || span.sample.stickX < -128 || span.sample.stickX > 127 ||
            span.sample.stickY < -128 || span.sample.stickY > 127)
            __builtin_trap();
        frames += span.frames;
    }
    if (frames != script.totalFrames || frames > InputScript::kMaxTotalFrames) __builtin_trap();
    // Replaying millions of frames would only measure the queue: step a few.
    InputSource::Reset();
    InputSource::Load(script);
    for (int i = 0; i < 64 && InputSource::NextFrame(); ++i) {
    }
    InputSource::Reset();
    return 0;
}
