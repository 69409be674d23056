// The exported long jump: tells the address sanitizer that the frames in between are gone
// (their stack poisoning must be dropped), then restores the registers saved by setjmp.
#include "hux/Libc.h"

#if defined(HUX_ASAN)
#include <sanitizer/asan_interface.h>
#endif

extern "C" [[noreturn]] void qorHuxLongjmpRaw(QorHuxJmpBuf buffer, int value);

static_assert(sizeof(QorHuxJmpBuf) == 448, "callers reserve 448 bytes for a jump buffer");

extern "C" void qorHuxLongjmp(QorHuxJmpBuf buffer, int value) {
#if defined(HUX_ASAN)
    __asan_handle_no_return();
#endif
    qorHuxLongjmpRaw(buffer, value);
}
