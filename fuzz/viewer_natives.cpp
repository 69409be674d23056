// Page-native calls as a page makes them: any method of the slot table, any argument count and
// texts, and any slot address. The dispatch refuses what is not a slot; a method answers 0 or -1
// and never reads past its arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDataRoot.h"
#include "quillview/QuillViewContent.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewNatives.h"
#include "viewer_services/ViewerCoreStub.h"

namespace {

struct Setup {
    FuzzDataRoot root;
    Setup() {
        ViewerCoreStub::Reset();
        QuillViewResetNatives();
        QuillViewHelperSetUp(nullptr);
        QuillViewRegisterBuiltinNatives(0);
    }
};

}  // namespace

// Byte 0: the slot (low 7 bits) and, with bit 7, an address inside it; byte 1: the argument
// count; the rest: argument texts parted by NUL bytes (missing ones are null).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 2) return 0;
    void* tableWord = nullptr;
    int count = 0;
    if (QuillViewGetNativeTable(&tableWord, &count) != 0 || count == 0) __builtin_trap();
    auto* table = static_cast<ExtNativeSlot**>(tableWord);
    ExtNativeSlot* slot = table[(data[0] & 0x7f) % count];
    EngineWord address = reinterpret_cast<EngineWord>(slot) + ((data[0] & 0x80) ? 1 + (data[1] & 7) : 0);
    const int argumentCount = static_cast<int8_t>(data[1]);
    std::vector<std::string> texts;
    std::string current;
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);
    std::vector<const char*> pointers(16, nullptr);
    for (size_t i = 0; i < texts.size() && i < pointers.size(); ++i) pointers[i] = texts[i].c_str();
    const int passed = argumentCount > 16 ? 16 : argumentCount;
    int kind = -1;
    EngineWord value = 0;
    const int result = slot->dispatch(0, passed, pointers.data(), address, &kind, &value, 0, 0, 0);
    if ((data[0] & 0x80) && result != -1) __builtin_trap();
    if (result != 0 && result != -1) __builtin_trap();
    return 0;
}
