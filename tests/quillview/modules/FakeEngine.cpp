// The fake browser engine: loaded by the engine's module names, it publishes the engine library
// and hands every operation to the test's kit record. Start also hands over the start block.
#define QUILLVIEW_KIT_MODULE
#include <cstddef>
#include <initializer_list>

#include "hux/PluginAllocation.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "support/QuillViewKit.h"

namespace {

// Looks the kit record up again on each call, so the engine follows whatever kit is published at
// that moment and answers 0 when there is none. The array behind args lives only until the calling
// expression ends, so the kit has to read the words before it returns.
intptr_t Call(int entry, std::initializer_list<intptr_t> args) {
    const auto* kit = static_cast<const QuillViewKitRecord*>(ModuleService::FindLibrary(kQuillViewKitLibrary));
    if (kit == nullptr) return 0;
    return kit->call(kit->self, "engine", entry, args.begin(), static_cast<int>(args.size()));
}

intptr_t P(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

// The table is filled by position, so its entries must stay in the order in which QorQVUIModule
// declares them, with the structure's own size first. The lambdas capture nothing, which lets them
// convert to plain function pointers. The last three entries answer 0 without reaching the kit.
const QorQVUIModule kModule = {
    sizeof(QorQVUIModule),
    [](EngineCallbackTable* block) { return static_cast<int>(Call(KitEngine::kStart, {P(block)})); },
    [] { return static_cast<int>(Call(KitEngine::kStop, {})); },
    [](int on) { return static_cast<int>(Call(KitEngine::kSetNetwork, {on})); },
    [](const char* address, const char* target, int flags) {
        // Only the two pointers travel in the words, not the text they point to.
        return static_cast<int>(Call(KitEngine::kOpenUrl, {P(address), P(target), flags}));
    },
    [](int one, EngineWord, EngineWord, EngineWord) { return static_cast<int>(Call(KitEngine::kUpdate, {one})); },
    [](void* argument, int field) { return static_cast<int>(Call(KitEngine::kDraw, {P(argument), field})); },
    [](int code, int pressed, int repeat) {
        return static_cast<int>(Call(KitEngine::kKey, {code, pressed, repeat}));
    },
    [](int x, int y) { return static_cast<int>(Call(KitEngine::kCursor, {x, y})); },
    [](int kind, EngineWord value, int flag) {
        return static_cast<int>(Call(KitEngine::kDialogResult, {kind, value, flag}));
    },
    [](int closing) { return static_cast<int>(Call(KitEngine::kSetClosing, {closing})); },
    [](const char* a, const char* b, const char*, void* row) {
        // The third string is not passed on, so the kit finds row as its third word, directly
        // after a and b.
        return static_cast<int>(Call(KitEngine::kAddBookmark, {P(a), P(b), P(row)}));
    },
    [](const void* block) { return static_cast<int>(Call(KitEngine::kSaveSettings, {P(block)})); },
    [](int query, EngineWord a, EngineWord b, EngineWord c) {
        // Unlike the entries around it, this one converts the kit's answer to EngineWord instead
        // of int.
        return static_cast<EngineWord>(Call(KitEngine::kQuery, {query, a, b, c}));
    },
    [](EngineWord*, EngineWord, EngineWord, EngineWord) { return 0; },
    [](EngineWord, EngineWord, EngineWord, EngineWord) { return 0; },
    [](int, const EngineWord*) { return 0; },
};

}  // namespace

// The result of publishing becomes the module's start result. kModule has static storage, so its
// address stays valid while the library is published.
extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t, void*) {
    return ModuleService::PublishLibrary(kQorQVUILibrary, &kModule);
}

extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) {
    // Withdrawing names the same table address that the start function published.
    ModuleService::WithdrawLibrary(kQorQVUILibrary, &kModule);
    return 0;
}

// The authentication module loads from the same file; the fake publishes no library for it.
extern "C" __attribute__((visibility("default"))) int hux_engine_auth_start(size_t, void*) { return 0; }
extern "C" __attribute__((visibility("default"))) int hux_engine_auth_stop(size_t, void*) { return 0; }
