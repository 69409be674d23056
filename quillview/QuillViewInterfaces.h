// Calls into a sibling plug-in's interface table (version 1) by entry number. Each entry's
// signature is part of the sibling's contract, so every call names it.
#pragma once
#include <cstdint>

#include "hux/Plugin.h"

constexpr int32_t kSiblingInterfaceVersion = 1;

// The plug-in's version-1 table, or null when the plug-in or its table is missing.
inline void* const* QuillViewSiblingTable(Plugin* plugin) {
    return plugin ? static_cast<void* const*>(plugin->GetInterface(kSiblingInterfaceVersion)) : nullptr;
}

// Calls entry `index` as `Signature`; `missing` when the plug-in, its table or the entry is absent.
template <typename Signature, typename Result, typename... Args>
Result QuillViewCallEntry(Plugin* plugin, int index, Result missing, Args... args) {
    void* const* table = QuillViewSiblingTable(plugin);
    if (!table || !table[index]) return missing;
    return reinterpret_cast<Signature*>(table[index])(args...);
}

template <typename Signature, typename Result, typename... Args>
Result QuillViewCallByName(const char* name, int index, Result missing, Args... args) {
    return QuillViewCallEntry<Signature>(qorHuxFindPlugin(name), index, missing, args...);
}
