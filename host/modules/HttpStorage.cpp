// The cookie-storage module: while it is loaded, the HTTP library can load and save cookies.
#include <cstddef>

#include "huxhost/shell/Http.h"

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t, void*) {
    return qorHttpStorageAttach();
}

extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) {
    return qorHttpStorageDetach();
}
