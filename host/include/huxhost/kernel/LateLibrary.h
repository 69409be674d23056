// A library opened when a program first needs it rather than at its start, by the name its file
// carries, with its functions looked up by name.
#pragma once
#include <dlfcn.h>

namespace LateLibrary {

// The library's handle; null when it is missing.
inline void* Open(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Sets *entry to the library's function of that name; false when it has none.
template <typename F>
bool Find(void* handle, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(::dlsym(handle, name));
    return *entry != nullptr;
}

// A table of the library's functions, filled once by `findAll` (handle, table) -> whether it
// found them all, which the table's `loaded` then says; false too when the library is missing.
// Never closed: what the library makes lives until the process ends.
template <typename Table, typename FindAll>
Table Load(const char* soname, FindAll findAll) {
    Table table;
    if (void* handle = Open(soname)) table.loaded = findAll(handle, table);
    return table;
}

}  // namespace LateLibrary
