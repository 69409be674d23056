// Patterns of the date and time formatter and the message formatter, as UTF-16 text. The input
// is split at zero units: the pattern, then the %x, %X and %c patterns, then message arguments.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/FileUtil.h"

namespace {
const char16_t* Letter(char16_t letter) { return letter == u'L' ? u"%L%1" : nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> units(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(units.data(), data, size / 2 * 2);
    std::vector<const char16_t*> parts;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i == 0 || units[i - 1] == 0) parts.push_back(&units[i]);
    }
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : nullptr; };

    qorHuxSetDateFormat(part(1));
    qorHuxSetTimeFormat(part(2));
    qorHuxSetDateTimeFormat(part(3));
    const DateTime record = {2024, 2, 29, 23, 59, 58, 999999};
    char16_t out[80];
    for (int capacity : {0, 1, 2, 7, 80}) qorHuxFormatDateTime(&record, out, capacity, part(0));

    qorHuxSetMessageLetterHook(Letter);
    String16 message = qorHuxFormatMessage(part(0), part(4), part(5), part(6), nullptr, part(7));
    (void)message;
    qorHuxSetMessageLetterHook(nullptr);
    return 0;
}
