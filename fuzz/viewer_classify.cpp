// Content classification and the helper lookup over any extension and MIME type, and the
// download extension of any address: a known type always has its folder, and a found helper is
// a row of the table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "quillview/QuillViewContent.h"
#include "quillview/QuillViewHelperSessions.h"

// The input is the extension, a NUL byte, then the MIME type (also read as an address).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        QuillViewHelperTable().AppendDefaults();
        return true;
    }();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string extension = input.substr(0, split);
    const std::string mime = split == std::string::npos ? std::string() : input.substr(split + 1);
    int type = -1;
    const char* folder = nullptr;
    if (QuillViewClassifyContent(extension.c_str(), mime.c_str(), &type, &folder, 0) != 0) __builtin_trap();
    if (type < 0 || type >= kContentTypeCount || folder == nullptr) __builtin_trap();
    const char* name = nullptr;
    int keep = -1;
    if (QuillViewFindHelper(extension.c_str(), mime.c_str(), &name, &keep) == 0 &&
        (QuillViewHelperTable().FindByName(name) == nullptr || (keep != 0 && keep != 1)))
        __builtin_trap();
    char out[64];
    QuillViewDownloadExtension(mime.c_str(), out, sizeof out);
    if (std::strlen(out) >= sizeof out) __builtin_trap();
    return 0;
}
