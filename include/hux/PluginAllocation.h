// Object allocation on the framework's main heap. Include this header in exactly one source file
// of a plug-in module (build it with -fcheck-new): the module's new and delete then take memory
// from the same heap as the framework's, so objects may cross between them. The operators are
// hidden, so the host process keeps its own allocator. They neither throw nor call a handler:
// a failed new gives null.
#pragma once
#include <cstddef>
#include <new>

#include "hux/Heap.h"

// <new> declares the operators with default visibility and an attribute cannot change that, so
// the symbols are hidden at the assembler level.
__asm__(
    ".hidden _Znwm\n.hidden _Znam\n"
    ".hidden _ZnwmRKSt9nothrow_t\n.hidden _ZnamRKSt9nothrow_t\n"
    ".hidden _ZnwmSt11align_val_t\n.hidden _ZnamSt11align_val_t\n"
    ".hidden _ZnwmSt11align_val_tRKSt9nothrow_t\n.hidden _ZnamSt11align_val_tRKSt9nothrow_t\n"
    ".hidden _ZdlPv\n.hidden _ZdaPv\n.hidden _ZdlPvm\n.hidden _ZdaPvm\n"
    ".hidden _ZdlPvRKSt9nothrow_t\n.hidden _ZdaPvRKSt9nothrow_t\n"
    ".hidden _ZdlPvSt11align_val_t\n.hidden _ZdaPvSt11align_val_t\n"
    ".hidden _ZdlPvmSt11align_val_t\n.hidden _ZdaPvmSt11align_val_t\n"
    ".hidden _ZdlPvSt11align_val_tRKSt9nothrow_t\n.hidden _ZdaPvSt11align_val_tRKSt9nothrow_t\n");

#define HUX_MODULE_LOCAL

HUX_MODULE_LOCAL void* operator new(std::size_t size) { return qorHuxMalloc(size); }
HUX_MODULE_LOCAL void* operator new[](std::size_t size) { return qorHuxMalloc(size); }
HUX_MODULE_LOCAL void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return qorHuxMalloc(size);
}
HUX_MODULE_LOCAL void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return qorHuxMalloc(size);
}
HUX_MODULE_LOCAL void* operator new(std::size_t size, std::align_val_t alignment) {
    return qorHuxMemalign(static_cast<std::size_t>(alignment), size);
}
HUX_MODULE_LOCAL void* operator new[](std::size_t size, std::align_val_t alignment) {
    return qorHuxMemalign(static_cast<std::size_t>(alignment), size);
}
HUX_MODULE_LOCAL void* operator new(std::size_t size, std::align_val_t alignment,
                                    const std::nothrow_t&) noexcept {
    return qorHuxMemalign(static_cast<std::size_t>(alignment), size);
}
HUX_MODULE_LOCAL void* operator new[](std::size_t size, std::align_val_t alignment,
                                      const std::nothrow_t&) noexcept {
    return qorHuxMemalign(static_cast<std::size_t>(alignment), size);
}

// Every form of delete, so that none falls through to the host allocator's.
HUX_MODULE_LOCAL void operator delete(void* block) noexcept { qorHuxFree(block); }
HUX_MODULE_LOCAL void operator delete[](void* block) noexcept { qorHuxFree(block); }
HUX_MODULE_LOCAL void operator delete(void* block, std::size_t) noexcept { qorHuxFree(block); }
HUX_MODULE_LOCAL void operator delete[](void* block, std::size_t) noexcept { qorHuxFree(block); }
HUX_MODULE_LOCAL void operator delete(void* block, const std::nothrow_t&) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete[](void* block, const std::nothrow_t&) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete(void* block, std::align_val_t) noexcept { qorHuxFree(block); }
HUX_MODULE_LOCAL void operator delete[](void* block, std::align_val_t) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    qorHuxFree(block);
}
HUX_MODULE_LOCAL void operator delete[](void* block, std::align_val_t,
                                        const std::nothrow_t&) noexcept {
    qorHuxFree(block);
}
