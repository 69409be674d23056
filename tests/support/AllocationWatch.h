// The largest single allocation a piece of code makes, on any thread, while a watch is alive:
// seen through AddressSanitizer's allocation hooks, so only in builds with it (Supported()
// says); elsewhere a watch sees nothing and Largest() stays 0.
#pragma once
#include <atomic>
#include <cstddef>

#if defined(HUX_ASAN)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

class AllocationWatch {
public:
    AllocationWatch() {
        Install();
        Largest().store(0);
        Watching().store(true);
    }
    ~AllocationWatch() { Watching().store(false); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    size_t LargestAllocation() const { return Largest().load(); }

    static bool Supported() {
#if defined(HUX_ASAN)
        return true;
#else
        return false;
#endif
    }

private:
    static std::atomic<size_t>& Largest() {
        static std::atomic<size_t> largest{0};
        return largest;
    }
    static std::atomic<bool>& Watching() {
        static std::atomic<bool> watching{false};
        return watching;
    }

    static void OnMalloc(const volatile void*, size_t size) {
        if (!Watching().load(std::memory_order_relaxed)) return;
        size_t seen = Largest().load(std::memory_order_relaxed);
        while (size > seen && !Largest().compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}

    // The hooks cannot be removed: they are put in once and look at Watching().
    static void Install() {
#if defined(HUX_ASAN)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        (void)installed;
#endif
    }
};
