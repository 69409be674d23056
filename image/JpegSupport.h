// The error manager every libjpeg use here shares: library errors jump back to a buffer of the
// caller's with the library's message code, and no message is printed.
#pragma once
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

#include "hux/Libc.h"

namespace JpegSupport {

// Our own refusal raised through the same path: too many progressive scans.
constexpr int kScanLimitCode = 100000;

struct ErrorManager {
    jpeg_error_mgr manager;  // first: the library hands us its address
    QorHuxJmpBuf jump;
    int code = 0;
};

[[noreturn]] inline void Fail(j_common_ptr info, int code) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    error->code = code;
    qorHuxLongjmp(error->jump, 1);
}

[[noreturn]] inline void OnError(j_common_ptr info) { Fail(info, info->err->msg_code); }
inline void Silent(j_common_ptr) {}

inline jpeg_error_mgr* InitError(ErrorManager* error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = OnError;
    error->manager.output_message = Silent;
    return &error->manager;
}

}  // namespace JpegSupport
