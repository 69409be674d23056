// A fake sibling plug-in: installed under any name, its interface of version 1 has
// kQuillViewKitEntries entries, each handing its words to the test's kit record as a call of
// that plug-in's name. It has no pages.
#define QUILLVIEW_KIT_MODULE
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "hux/Module.h"
#include "hux/Plugin.h"
#include "hux/PluginAllocation.h"
#include "huxhost/kernel/ModuleService.h"
#include "support/QuillViewKit.h"

namespace {

char s_name[64];

template <int I>
intptr_t Entry(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
    const auto* kit = static_cast<const QuillViewKitRecord*>(ModuleService::FindLibrary(kQuillViewKitLibrary));
    if (kit == nullptr) return 0;
    const intptr_t args[kQuillViewKitWords] = {a, b, c, d, e, f};
    return kit->call(kit->self, s_name, I, args, kQuillViewKitWords);
}

using EntryFunction = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

template <size_t... I>
constexpr auto MakeTable(std::index_sequence<I...>) {
    return std::array<EntryFunction, sizeof...(I)>{Entry<static_cast<int>(I)>...};
}

const auto kTable = MakeTable(std::make_index_sequence<kQuillViewKitEntries>());

void Create(Plugin* plugin) {
    std::strncpy(s_name, plugin->m_name.CStr(), sizeof s_name - 1);
    plugin->SetInterface(1, kTable.data());
}
void Nothing(Plugin*) {}
const PluginModuleInterface kInterface = {Create, Nothing, Nothing, Nothing};

}  // namespace

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    if (argSize != sizeof(QorHuxModuleHandle*) || argBlock == nullptr) return 1;
    QorHuxModuleHandle* handle = *static_cast<QorHuxModuleHandle**>(argBlock);
    return qorHuxSetModuleInterface(handle, 1, &kInterface) == 0 ? 0 : 1;
}
