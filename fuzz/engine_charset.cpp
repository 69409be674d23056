// Page bytes in any encoding: detection from marks and <meta> declarations, and conversion to
// UTF-8 through iconv, including the encodings a declaration in the input names.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "EngineCharset.h"
#include "FuzzOptions.h"

// The 64 KiB it reads.
HUX_FUZZ_MAX_LEN(64 * 1024)

namespace {

constexpr size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = EngineCharset::ToUtf8(bytes);
    // Every input byte gives at most one character of at most four bytes, or three for U+FFFD.
    if (utf8.size() > size * 4) std::abort();
    // And through one of the stateful or multi-byte converters, whatever the bytes declare.
    static const char* const kNames[] = {"CP932", "UTF-16LE", "ISO-2022-JP", "GB18030", "EUC-JP", "BIG5-HKSCS"};
    if (size > 0) EngineCharset::Convert(bytes.substr(1), kNames[data[0] % std::size(kNames)]);
    return 0;
}
