// Well-formed programs written from the input bytes (support/ScriptProgramWriter), run with
// the standard library under an instruction budget in an arena of their own: never a crash,
// never a hang.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hux/Script.h"
#include "script/JsContextState.h"
#include "support/ScriptProgramWriter.h"

namespace {

constexpr uint32_t kInstructionBudget = 50000;
constexpr uint32_t kArenaSize = 1024 * 1024;

int StopAtBudget(int32_t phase, void*) { return phase == 1 ? 1 : 0; }
void Ignore(const char16_t*, int32_t, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = WriteScriptProgram(data, size);
    // Word-aligned, as images are.
    std::vector<uint32_t> words((image.size() + 3) / 4);
    std::copy(image.begin(), image.end(), reinterpret_cast<uint8_t*>(words.data()));
    static std::vector<uint64_t> arena(kArenaSize / 8);

    JsHeap::InitWithArena(0, arena.data(), kArenaSize);
    {
        JsContextRef cx;
        if (JsContextState::CreateFromImage(&cx, words.data(), image.size())) {
            JsContext::InstallStandardGlobals(&cx);
            JsContext::SetWatchdog(&cx, kInstructionBudget, StopAtBudget, nullptr);
            JsContext::SetErrorOutputCallback(&cx, Ignore, nullptr);
            JsValueRef result;
            JsContext::RunMain(&cx, &result);
        }
    }
    JsHeap::Term();
    return 0;
}
