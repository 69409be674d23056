// Internal side of the character encodings: the Shift_JIS operations other parts of the
// framework use, a bounded full-width copy, and the one conversion loop every conversion runs.
#pragma once
#include <cstdint>

#include "hux/Charset.h"

extern "C" {
// Code point to JIS code through the installed Shift_JIS tables.
uint32_t qorHuxUcsToJis(uint32_t codePoint, uint32_t fallback);
// Writes one or two bytes for a one-byte value or a JIS code; nothing (returns 0) for a value
// that is neither.
int qorHuxSjisEncodeChar(char** cursor, uint32_t code);
// Characters of the text that fit in budget bytes (no budget when budget <= 0).
int qorHuxSjisCountCharsInBytes(const char* text, int budget);
// Cuts a lead byte left alone before the terminator; 1 when it cut.
int qorHuxSjisTrimLead(char* text);
}

namespace hux::charset {

// qorHuxUtf16ToFullwidth with a destination capacity in units (terminator included).
void Utf16ToFullwidth(const char16_t* source, char16_t* destination, unsigned capacity);

// The conversion loop. `step(cursor, scratch)` decodes one source character, maps and encodes
// it into scratch and returns the number of units it made, or 0 to end the conversion.
// Destination sizes are in bytes; one unit is kept for the terminator.
template <typename Unit, typename Source, typename Step>
inline int Convert(Unit* destination, unsigned size, const Source* source, Step step) {
    if (destination == nullptr || size < sizeof(Unit)) return 0;
    unsigned room = (size - static_cast<unsigned>(sizeof(Unit))) / static_cast<unsigned>(sizeof(Unit));
    Unit* out = destination;
    int count = 0;
    if (source != nullptr) {
        constexpr unsigned kMaxUnits = 6;  // the longest character any encoder writes
        // While every character fits, encode in place; near the end through a scratch copy, so
        // a character that does not fit is never split.
        for (;;) {
            if (room >= kMaxUnits) {
                const unsigned n = step(source, out);
                if (n == 0) break;
                out += n;
                room -= n;
                ++count;
                continue;
            }
            Unit scratch[kMaxUnits];
            const unsigned n = step(source, scratch);
            if (n == 0 || n > room) break;
            for (unsigned i = 0; i < n; ++i) out[i] = scratch[i];
            out += n;
            room -= n;
            ++count;
        }
    }
    *out = 0;
    return count;
}

// Decoders that never read or step past a zero: the terminator and a character it cuts short
// give 0 and leave the cursor on the zero.
inline uint32_t DecodeUtf8(const char*& cursor) {
    const auto* p = reinterpret_cast<const uint8_t*>(cursor);
    const uint32_t lead = *p;
    if (lead < 0x80) {
        if (lead != 0) cursor += 1;
        return lead;
    }
    ++p;
    uint32_t value = 0;  // the UTF-8 replacement
    if (lead >= 0xC2 && lead <= 0xF4) {
        value = lead & 0x7F;
        // The marker bit after the length bits stops the loop: one continuation byte for a
        // two-byte lead, three for a four-byte one.
        for (uint32_t limit = 0x40; value >= limit; limit <<= 5) {
            const uint32_t next = *p;
            if (next == 0) {
                cursor = reinterpret_cast<const char*>(p);
                return 0;
            }
            value = ((value & (limit - 1)) << 6) | (next & 0x3F);
            ++p;
        }
    }
    cursor = reinterpret_cast<const char*>(p);
    return value;
}

// Returns the number of bytes written (1 to 6).
inline unsigned EncodeUtf8(char* out, uint32_t value) {
    if (value >= 0x80000000u) value = 0;  // the UTF-8 replacement
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    const unsigned m = value < 0x800 ? 1 : value < 0x10000 ? 2 : value < 0x200000 ? 3 : value < 0x4000000 ? 4 : 5;
    for (unsigned i = m; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    const uint32_t mask = (1u << (7 - m)) - 1;
    out[0] = static_cast<char>((~mask & 0xFF) | (value & (mask >> 1)));
    return m + 1;
}

inline uint32_t DecodeUtf16(const char16_t*& cursor) {
    const uint32_t unit = cursor[0];
    if (unit == 0) return 0;
    if (unit < 0xD800 || unit > 0xDFFF) {
        cursor += 1;
        return unit;
    }
    if (unit >= 0xDC00) {
        cursor += 1;
        return 0;  // a low surrogate first: the UTF-16 replacement
    }
    const uint32_t low = cursor[1];
    if (low == 0) {
        cursor += 1;
        return 0;
    }
    cursor += 2;
    if (low < 0xDC00 || low > 0xDFFF) return 0;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// Returns the number of units written (1 or 2).
inline unsigned EncodeUtf16(char16_t* out, uint32_t value) {
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0;  // the UTF-16 replacement
    if (value <= 0xFFFF) {
        out[0] = static_cast<char16_t>(value);
        return 1;
    }
    const uint32_t w = value - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (w >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (w & 0x3FF));
    return 2;
}

uint32_t DecodeSjis(const char*& cursor);
unsigned EncodeSjis(char* out, uint32_t code);

}  // namespace hux::charset
