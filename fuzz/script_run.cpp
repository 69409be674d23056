// Compiled script images from arbitrary bytes, loaded with the standard library and the Vector
// class (so that conversions and callbacks are reached) and run under an instruction budget
// (the watchdog) in a small arena of their own: never a crash, never a hang, nothing left
// alive. script_run.dict holds opcodes, global and method names for libFuzzer's -dict.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/Script.h"
#include "script/JsContextState.h"

namespace {

constexpr uint32_t kInstructionBudget = 20000;
constexpr uint32_t kArenaSize = 1024 * 1024;

int StopAtBudget(int32_t phase, void*) { return phase == 1 ? 1 : 0; }
void Ignore(const char16_t*, int32_t, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images come from containers at word-aligned addresses; keep the bytes so.
    std::vector<uint32_t> words((size + 3) / 4);
    if (size) std::memcpy(words.data(), data, size);
    static std::vector<uint64_t> arena(kArenaSize / 8);

    JsHeap::InitWithArena(0, arena.data(), kArenaSize);
    {
        JsContextRef cx;
        if (JsContextState::CreateFromImage(&cx, words.data(), size)) {
            JsContext::InstallStandardGlobals(&cx);
            JsContext::InstallVectorClass(&cx);
            JsContext::SetWatchdog(&cx, kInstructionBudget, StopAtBudget, nullptr);
            JsContext::SetErrorOutputCallback(&cx, Ignore, nullptr);
            JsValueRef result;
            JsContext::RunMain(&cx, &result);
            // Call whatever function the main code left on top of its stack.
            if (!JsContextOf(&cx)->m_valueStack.Empty()) {
                JsValueRef top(JsContextOf(&cx)->m_valueStack.Back());
                JsValueRef answer;
                JsValue* args[2] = {top.Get(), nullptr};
                JsContext::CallFunction(&cx, top.Get(), nullptr, 2, args, &answer);
            }
        }
    }
    JsHeap::Term();
    return 0;
}
