// UTF-8 and UTF-16: single characters, counts and the conversions between the two.

#include "text/CharsetInternal.h"

using namespace hux::charset;

namespace hux::charset {

// Copies until the terminator or until capacity, which counts units with the terminator included,
// and cuts what does not fit. One unit in gives one unit out, so the result is as long as the
// source or shorter.
void Utf16ToFullwidth(const char16_t* source, char16_t* destination, unsigned capacity) {
    if (source == nullptr || destination == nullptr || capacity == 0) return;
    unsigned i = 0;
    // One place is kept back for the terminator; a capacity of 1 yields just that.
    for (; i + 1 < capacity && source[i] != 0; ++i) {
        const char16_t unit = source[i];
        // Printable ASCII moves up by a fixed distance: 'A' 0x41 becomes 0xFF21. The space, 0x20,
        // lies outside the range and stays as it is.
        destination[i] = unit >= 0x21 && unit <= 0x7E ? static_cast<char16_t>(unit + 0xFEE0) : unit;
    }
    destination[i] = 0;
}

}  // namespace hux::charset

extern "C" {

uint32_t qorHuxUtf8DecodeChar(const char** cursor) { return DecodeUtf8(*cursor); }

// The cursor moves past what was written, so repeated calls append to one buffer.
int qorHuxUtf8EncodeChar(char** cursor, uint32_t value) {
    const unsigned n = EncodeUtf8(*cursor, value);
    *cursor += n;
    return static_cast<int>(n);
}

// Tests bit 31 alone: surrogates and values above 0x10FFFF also count as valid.
int qorHuxUtf8IsValidChar(uint32_t value) { return value < 0x80000000u ? 1 : 0; }

// Counts decoded characters, not bytes; decoding moves the local pointer on. Null counts as empty.
int qorHuxUtf8CountChars(const char* text) {
    if (text == nullptr) return 0;
    int count = 0;
    while (DecodeUtf8(text) != 0) ++count;
    return count;
}

uint32_t qorHuxUtf16DecodeChar(const char16_t** cursor) { return DecodeUtf16(*cursor); }

int qorHuxUtf16EncodeChar(char16_t** cursor, uint32_t value) {
    const unsigned n = EncodeUtf16(*cursor, value);
    *cursor += n;
    return static_cast<int>(n);
}

int qorHuxUtf16CountChars(const char16_t* text) {
    if (text == nullptr) return 0;
    int count = 0;
    while (DecodeUtf16(text) != 0) ++count;
    return count;
}

int qorHuxUtf8ToUtf16(char16_t* destination, unsigned size, const char* utf8) {
    // The step returns the units it wrote, and 0 at the terminator, which it does not encode.
    return Convert(destination, size, utf8, [](const char*& cursor, char16_t* out) -> unsigned {
        const uint32_t c = DecodeUtf8(cursor);
        return c == 0 ? 0 : EncodeUtf16(out, c);
    });
}

int qorHuxUtf16ToUtf8(char* destination, unsigned size, const char16_t* utf16) {
    return Convert(destination, size, utf16, [](const char16_t*& cursor, char* out) -> unsigned {
        const uint32_t c = DecodeUtf16(cursor);
        return c == 0 ? 0 : EncodeUtf8(out, c);
    });
}

void qorHuxUtf16ToFullwidth(const char16_t* source, char16_t* destination) {
    // The caller vouches for the room; internal code uses the bounded form.
    Utf16ToFullwidth(source, destination, ~0u);
}

void qorHuxBytesToUtf16(const void* source, char16_t* destination, unsigned capacity) {
    if (source == nullptr || destination == nullptr || capacity == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(source);
    unsigned i = 0;
    for (; i + 1 < capacity; ++i) {
        // Low byte first and read bytewise, so the source needs no alignment: 0x41, 0x30 gives
        // 0x3041.
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0) break;
        destination[i] = unit;
    }
    destination[i] = 0;
}

}  // extern "C"
