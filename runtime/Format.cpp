// The 8-bit and UTF-16 formatting engines and their buffer front ends. The engine is one
// template over the character type and the sink, so the front ends write straight into
// their buffers while qorHuxFormat/qorHuxFormat16 call the caller's output per character.
#include "runtime/Format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/Libc.h"

namespace {

// Conversion flags.
enum : unsigned {
    kLong = 0x01,
    kLongDouble = 0x02,
    kShort = 0x04,
    kAlternate = 0x08,
    kLeft = 0x10,
    kZeroPad = 0x20,
    // Set by Integer rather than by a format letter: '#' only asks for a prefix, and a zero value
    // gets none.
    kHexPrefix = 0x40,
};

// Kept apart from 0 because an explicit precision of 0 has its own meaning: it prints no digits
// for an integer zero and no characters for a string.
constexpr int kPrecisionUnset = -1;
constexpr int kDefaultFloatPrecision = 6;
// Digits asked for beyond this many are written as plain zeros, so "%.15f" computes 12 and appends
// 3. The limit also keeps the digits inside Floating's fixed buffer.
constexpr int kComputedFractionDigits = 12;
constexpr uint32_t kClampedIntegerPart = 2147483647u;
constexpr float kTwoPower31 = 2147483648.0f;

// Left undefined so that only the two character types specialised below can instantiate the
// engine.
template <typename Char>
struct Traits;

template <>
struct Traits<char> {
    using Unit = unsigned char;
    static constexpr int kBegin = kQorHuxFormatBegin;
    static constexpr int kEnd = kQorHuxFormatEnd;
    static constexpr bool kFloating = true;
    static constexpr char kNull[] = "(null)";
    // Sign-extends, so a byte such as 0xE9 reaches the caller's output as -23. The UTF-16 version
    // passes its unit on as a non-negative number instead.
    static int Code(Unit unit) { return static_cast<signed char>(unit); }
    static const char* Find(const char* s, int n) {
        return static_cast<const char*>(qorHuxMemchr(s, 0, n));
    }
    static int Length(const char* s) { return static_cast<int>(std::strlen(s)); }
};

template <>
struct Traits<char16_t> {
    using Unit = char16_t;
    static constexpr int kBegin = kQorHuxFormat16Begin;
    static constexpr int kEnd = kQorHuxFormat16End;
    static constexpr bool kFloating = false;
    static constexpr char16_t kNull[] = u"(null)";
    static int Code(Unit unit) { return unit; }
    static const char16_t* Find(const char16_t* s, int n) { return qorHuxWmemchr(s, 0, n); }
    static int Length(const char16_t* s) { return qorHuxWcslen(s); }
};

// ---- Sinks ----

// Hands every character and control code to the caller's output.
template <typename Char>
struct CallbackSink {
    QorHuxFormatOutput output;
    void* context;

    // Control codes travel through the same function as the characters but are not part of the
    // count that Run returns.
    void Control(int code) { output(context, code); }
    void Put(Char c) { output(context, Traits<Char>::Code(static_cast<typename Traits<Char>::Unit>(c))); }
    void PutText(const Char* text, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) Put(text[i]);
    }
    void Repeat(Char c, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) Put(c);
    }
};

// Stores everything; control codes store a terminator without advancing.
struct UnboundedSink {
    // The next place to write. There is no limit here, so the caller's buffer must hold the whole
    // result and its terminator.
    char* position;

    void Control(int) { *position = '\0'; }
    void Put(char c) { *position++ = c; }
    void PutText(const char* text, uint64_t n) {
        std::memcpy(position, text, n);
        position += n;
    }
    void Repeat(char c, uint64_t n) {
        std::memset(position, c, n);
        position += n;
    }
};

// Stores up to limit characters; past the limit, and on control codes, it stores a
// terminator at the position without advancing.
template <typename Char>
struct BoundedSink {
    // The number of characters that may be stored, one less than the buffer holds, so that
    // position still points at a valid element for the terminator when count reaches limit.
    int32_t limit;
    int32_t count;
    Char* position;

    uint64_t Room() const { return count < limit ? static_cast<uint64_t>(limit - count) : 0; }
    void Control(int) { *position = 0; }
    void Put(Char c) {
        if (count < limit) {
            *position++ = c;
            ++count;
        } else {
            *position = 0;
        }
    }
    // Stores what fits and drops the rest. With a buffer of 4 the limit is 3, so "hello" stores
    // "hel", puts the terminator in the fourth element, and the engine still counts 5.
    void PutText(const Char* text, uint64_t n) {
        const uint64_t stored = std::min(n, Room());
        std::memcpy(position, text, stored * sizeof(Char));
        Advance(stored, n);
    }
    void Repeat(Char c, uint64_t n) {
        const uint64_t stored = std::min(n, Room());
        std::fill_n(position, stored, c);
        Advance(stored, n);
    }
    void Advance(uint64_t stored, uint64_t asked) {
        position += stored;
        count += static_cast<int32_t>(stored);
        // Terminates at once when something was cut. Otherwise the terminator waits for the
        // closing control code.
        if (asked > stored) *position = 0;
    }
};

// Counts only (the engine keeps the count): for a buffer size of 0.
template <typename Char>
struct CountingSink {
    void Control(int) {}
    void Put(Char) {}
    void PutText(const Char*, uint64_t) {}
    void Repeat(Char, uint64_t) {}
};

// ---- Floating conversion helpers ----

// Double to single precision by cutting the mantissa to 23 bits; below the single range
// gives +0, above it infinity of the same sign (NaN included).
float CutToSingle(double value) {
    // Works on the bits because a normal cast would round. The double 0.1 keeps the mantissa
    // 0x4CCCCC here, where rounding to nearest would give 0x4CCCCD.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // Zero and subnormal doubles have the lowest exponent field and leave here too. A tiny
    // negative value loses its sign, so it later prints without a minus.
    if (exponent < -126) return 0.0f;
    if (exponent > 127) return std::bit_cast<float>(sign | 0x7F800000u);
    const uint32_t mantissa = static_cast<uint32_t>((bits >> 29) & 0x7FFFFF);
    return std::bit_cast<float>(sign | static_cast<uint32_t>(exponent + 127) << 23 | mantissa);
}

// ---- The engine ----

template <typename Char, typename Sink>
class Engine {
public:
    using T = Traits<Char>;
    using Unit = typename T::Unit;

    // Works on a copy of the argument list, which the destructor ends, so the caller still owns
    // its own list and must end it. The sink is held by reference and has to outlive the engine.
    Engine(Sink& sink, va_list args) : m_sink(sink) { va_copy(m_args, args); }
    ~Engine() { va_end(m_args); }

    int Run(const Char* format) {
        // Leaves before the opening control code, so a null format touches neither the buffer nor
        // the caller's output.
        if (format == nullptr) return 0;
        // For the buffer sinks this stores a terminator at the start, so an empty format still
        // gives a valid empty string.
        m_sink.Control(T::kBegin);
        const Unit* p = reinterpret_cast<const Unit*>(format);
        for (;;) {
            const Unit* run = p;
            while (*p != 0 && *p != '%') ++p;
            if (p != run) {
                // Literal text goes out as one run, which lets the buffer sinks copy it in a
                // block.
                m_sink.PutText(reinterpret_cast<const Char*>(run), static_cast<uint64_t>(p - run));
                m_count += static_cast<uint32_t>(p - run);
            }
            if (*p == 0) break;
            p = Directive(p + 1);
            // A format that ends inside a conversion, such as "abc%", stops here. The closing code
            // below is still sent, so "abc" is terminated and 3 is returned.
            if (p == nullptr) break;
        }
        m_sink.Control(T::kEnd);
        return static_cast<int>(m_count);
    }

private:
    struct Conversion {
        unsigned flags = 0;
        int32_t width = 0;
        int32_t precision = kPrecisionUnset;
        Char sign = 0;
    };

    // Reads a run of decimal digits (ASCII only), wrapping at 32 bits.
    static int32_t ReadNumber(const Unit*& p) {
        // Unsigned, so that a long run of digits wraps without undefined behaviour. The result may
        // come out negative: a negative width then pads nothing, and a negative precision counts
        // as unset.
        uint32_t value = 0;
        while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
        return static_cast<int32_t>(value);
    }

    // Handles one conversion starting after '%'; returns the position after it, or
    // null when the format ended inside it.
    const Unit* Directive(const Unit* p) {
        Conversion conv;
        // Flags, width, precision and length letters are taken in any order until a conversion
        // letter returns. A later width or precision replaces an earlier one, and "%5-d" is
        // left-aligned just like "%-5d".
        for (;;) {
            const Unit c = *p++;
            switch (c) {
            case 0:
                return nullptr;
            case ' ':
                // A space gives way to a plus whichever comes first, since '+' below overwrites
                // without checking.
                if (conv.sign == 0) conv.sign = ' ';
                break;
            case '+':
                conv.sign = '+';
                break;
            case '#':
                conv.flags |= kAlternate;
                break;
            case '-':
                conv.flags |= kLeft;
                break;
            // Only a zero outside a number arrives here. In "%05d" it sets the flag and 5 is the
            // width, while the zero of "%10d" is consumed by ReadNumber.
            case '0':
                conv.flags |= kZeroPad;
                break;
            case 'h':
                conv.flags |= kShort;
                break;
            case 'l':
                conv.flags |= kLong;
                break;
            case 'L':
                conv.flags |= kLongDouble;
                break;
            case '*': {
                int32_t width = va_arg(m_args, int);
                if (width < 0) {
                    conv.flags |= kLeft;
                    // Negated as unsigned because the lowest int has no positive counterpart. That
                    // one value stays negative and so gives no padding.
                    width = static_cast<int32_t>(0u - static_cast<uint32_t>(width));
                }
                conv.width = width;
                break;
            }
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                // Steps back onto the digit already consumed, so that ReadNumber sees the whole
                // width.
                --p;
                conv.width = ReadNumber(p);
                break;
            case '.':
                if (*p == '*') {
                    ++p;
                    conv.precision = va_arg(m_args, int);
                } else {
                    // A dot with no digits after it reads as 0, so "%.d" has precision 0, not an
                    // unset one.
                    conv.precision = ReadNumber(p);
                }
                if (conv.precision < 0) conv.precision = kPrecisionUnset;
                break;
            case 'd': case 'i': case 'D': {
                // Reads an int whatever length letters came before; they do not change the size of
                // the argument taken here.
                const int32_t value = va_arg(m_args, int);
                uint32_t magnitude = static_cast<uint32_t>(value);
                if (value < 0) {
                    conv.sign = '-';
                    // Unsigned negation also covers the lowest int: -2147483648 becomes the
                    // magnitude 2147483648.
                    magnitude = 0u - magnitude;
                }
                Integer(conv, magnitude, 10, c);
                return p;
            }
            case 'u': case 'U':
                // Unsigned conversions drop a sign requested by '+' or a space, as do the
                // character and string cases.
                conv.sign = 0;
                Integer(conv, va_arg(m_args, unsigned), 10, c);
                return p;
            case 'o': case 'O':
                conv.sign = 0;
                Integer(conv, va_arg(m_args, unsigned), 8, c);
                return p;
            case 'x': case 'X':
                conv.sign = 0;
                Integer(conv, va_arg(m_args, unsigned), 16, c);
                return p;
            case 'p':
                // Pointer-sized on the host, so addresses are not cut to 32 bits.
                conv.sign = 0;
                Integer(conv, reinterpret_cast<uintptr_t>(va_arg(m_args, void*)), 16, c);
                return p;
            case 'c': {
                const Char ch = static_cast<Char>(va_arg(m_args, int));
                conv.sign = 0;
                Emit(conv, &ch, 1, 0, 0);
                return p;
            }
            case 's': {
                const Char* text = va_arg(m_args, const Char*);
                if (text == nullptr) text = T::kNull;
                int length;
                if (conv.precision != kPrecisionUnset) {
                    // Searches no further than the precision, so a string with a precision needs
                    // no terminator within that length. "%.3s" of "abcdef" finds none in the first
                    // three characters and takes 3. The null text is cut in the same way.
                    const Char* end = T::Find(text, conv.precision);
                    length = end != nullptr ? static_cast<int>(end - text) : conv.precision;
                } else {
                    length = T::Length(text);
                }
                conv.sign = 0;
                Emit(conv, text, static_cast<uint64_t>(length), 0, 0);
                return p;
            }
            case 'n':
                // Stores the characters produced so far, including those a bounded or counting
                // sink did not keep. It prints nothing itself.
                if (conv.flags & kShort) *va_arg(m_args, short*) = static_cast<short>(m_count);
                else *va_arg(m_args, int*) = static_cast<int>(m_count);
                return p;
            case 'e': case 'f': case 'g':
                // All three letters give the same fixed notation. The UTF-16 engine has no
                // floating output: it falls through, prints the letter and leaves the argument
                // unread.
                if constexpr (T::kFloating) {
                    Floating(conv, va_arg(m_args, double));
                    return p;
                }
                [[fallthrough]];
            default:
                // Prints the letter itself and ignores flags and width. This is also how "%%"
                // yields a single percent sign.
                m_sink.Put(static_cast<Char>(c));
                ++m_count;
                return p;
            }
        }
    }

    void Integer(Conversion& conv, uint64_t value, unsigned radix, Unit conversion) {
        static constexpr char kLowerDigits[] = "0123456789abcdef";
        static constexpr char kUpperDigits[] = "0123456789ABCDEF";
        const char* digits = conversion == 'X' ? kUpperDigits : kLowerDigits;
        // An explicit precision turns off zero padding, so "%08.3d" of 5 gives five spaces and
        // then "005".
        if (conv.precision != kPrecisionUnset) conv.flags &= ~kZeroPad;

        // Filled from the end backwards. The longest contents are 16 hex digits from a 64-bit
        // pointer, or 11 octal digits and a leading zero from a 32-bit value.
        Char buffer[32];
        Char* end = buffer + sizeof buffer / sizeof buffer[0];
        Char* text = end;
        const bool nonZero = value != 0;
        // Zero with an explicit precision of 0 gives no digits at all.
        if (nonZero || conv.precision != 0) {
            do {
                *--text = static_cast<Char>(digits[value % radix]);
                value /= radix;
            } while (value != 0);
        }
        if (conv.flags & kAlternate) {
            if ((conversion == 'x' || conversion == 'X') && nonZero) {
                conv.flags |= kHexPrefix;
            }
            // Adds a leading zero only where there is none: 8 becomes "010", while 0 stays "0".
            // With precision 0 the text is still empty at this point, so "%#.0o" of 0 prints "0".
            if (radix == 8 && (text == end || *text != '0')) *--text = '0';
        }
        const int64_t precision = conv.precision == kPrecisionUnset ? 0 : conv.precision;
        Emit(conv, text, static_cast<uint64_t>(end - text), 0, precision, static_cast<Char>(conversion));
    }

    void Floating(Conversion& conv, double argument) {
        float value = CutToSingle(argument);
        if (value < 0) {
            conv.sign = '-';
            value = -value;
        }
        uint32_t integer = kClampedIntegerPart;
        float fraction = 0;
        // Above 2 to the 31st, infinity included, the integer part stays clamped and the fraction
        // is 0, so "%f" prints 2147483647.000000. Leaving such values out also keeps the cast
        // within uint32_t.
        if (!(value > kTwoPower31)) {
            integer = static_cast<uint32_t>(value);
            fraction = value - static_cast<float>(integer);
        }
        const int32_t precision = conv.precision == kPrecisionUnset ? kDefaultFloatPrecision : conv.precision;

        Char buffer[32];
        // Splits the buffer in two: at most 10 integer digits grow down from the middle, and the
        // point with up to 12 fraction digits grows up from it.
        Char* end = buffer + 16;
        Char* text = end;
        do {
            *--text = static_cast<Char>('0' + integer % 10);
            integer /= 10;
        } while (integer != 0);
        if (precision > 0 || (conv.flags & kAlternate)) *end++ = '.';
        const int computed = std::min(precision, kComputedFractionDigits);
        for (int k = 0; k < computed; ++k) {
            // The fraction is scaled without removing digits already printed, and the remainder by
            // 10 picks out the newest. For 0.75 it goes 7.5 and then 75, giving 7 and 5. Digits
            // are cut, not rounded: "%.1f" of 3.75 prints 3.7.
            fraction *= 10;
            // After about nine steps the scaled fraction can exceed what uint32_t holds, so larger
            // values give the digit 0 instead of an out-of-range conversion.
            const uint32_t digit = fraction > kTwoPower31 ? 0 : static_cast<uint32_t>(fraction) % 10;
            *end++ = static_cast<Char>('0' + digit);
        }
        const uint64_t trailingZeros = static_cast<uint64_t>(precision - computed);
        // The precision of 1 passed here adds no fill, since the text has at least one digit. The
        // requested precision is already spent on the fraction.
        Emit(conv, text, static_cast<uint64_t>(end - text), trailingZeros, 1);
    }

    // Pads and outputs one converted field: text then trailingZeros zeros make its length
    // L; precision is the zero-fill target that counts the sign and the prefix.
    void Emit(const Conversion& conv, const Char* text, uint64_t length, uint64_t trailingZeros, int64_t precision,
              Char conversion = 0) {
        const bool prefix = (conv.flags & kHexPrefix) != 0;
        const int64_t base = static_cast<int64_t>(length + trailingZeros) + (conv.sign != 0 ? 1 : 0) + (prefix ? 2 : 0);
        // Because the target counts the sign and prefix, "%.3d" of -5 has a base of 2 and gets one
        // zero, printing "-05".
        const int64_t needed = std::max(base, precision);
        const int64_t pad = conv.width > needed ? conv.width - needed : 0;
        const bool left = (conv.flags & kLeft) != 0;
        const bool zeroPad = (conv.flags & kZeroPad) != 0;
        // Padding goes out in one of three places. Spaces come before the sign, zeros come after
        // the sign and prefix, and left alignment puts spaces at the end and overrides zero
        // padding. "%#06x" of 255 therefore prints "0x00ff".
        if (!left && !zeroPad) m_sink.Repeat(' ', static_cast<uint64_t>(pad));
        if (conv.sign != 0) m_sink.Put(conv.sign);
        if (prefix) {
            m_sink.Put('0');
            m_sink.Put(conversion);
        }
        if (zeroPad && !left) m_sink.Repeat('0', static_cast<uint64_t>(pad));
        if (precision > base) m_sink.Repeat('0', static_cast<uint64_t>(precision - base));
        m_sink.PutText(text, length);
        m_sink.Repeat('0', trailingZeros);
        if (left) m_sink.Repeat(' ', static_cast<uint64_t>(pad));
        // Equals everything handed to the sink above, padding included, and does not depend on how
        // much the sink stored.
        m_count += static_cast<uint32_t>(std::max<int64_t>(needed, conv.width));
    }

    Sink& m_sink;
    va_list m_args;
    // Unsigned so that a huge width wraps the count instead of overflowing a signed integer.
    uint32_t m_count = 0;
};

template <typename Char, typename Sink>
int Format(Sink& sink, const Char* format, va_list args) {
    return Engine<Char, Sink>(sink, args).Run(format);
}

}  // namespace

extern "C" {

// Returns the number of characters passed to output, without the opening and closing control
// codes.
int qorHuxFormat(QorHuxFormatOutput output, void* context, const char* format, va_list args) {
    CallbackSink<char> sink{output, context};
    return Format(sink, format, args);
}

int qorHuxFormat16(QorHuxFormatOutput output, void* context, const char16_t* format, va_list args) {
    CallbackSink<char16_t> sink{output, context};
    return Format(sink, format, args);
}

int qorHuxVsprintf(char* buffer, const char* format, va_list args) {
    UnboundedSink sink{buffer};
    return Format(sink, format, args);
}

int qorHuxSprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qorHuxVsprintf(buffer, format, args);
    va_end(args);
    return result;
}

// Returns the length the full text would have, so a result of size or more means it was cut. The
// size includes the terminator.
int qorHuxVsnprintf(char* buffer, int size, const char* format, va_list args) {
    // The buffer is not touched in this case and may be null, which lets a caller measure the text
    // first.
    if (size <= 0) {
        CountingSink<char> sink;
        return Format(sink, format, args);
    }
    BoundedSink<char> sink{size - 1, 0, buffer};
    return Format(sink, format, args);
}

int qorHuxSnprintf(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qorHuxVsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

// Here count is in UTF-16 units, not bytes, and includes the terminator.
int qorHuxVswprintf(char16_t* buffer, int count, const char16_t* format, va_list args) {
    if (count <= 0) {
        CountingSink<char16_t> sink;
        return Format(sink, format, args);
    }
    BoundedSink<char16_t> sink{count - 1, 0, buffer};
    return Format(sink, format, args);
}

int qorHuxSwprintf(char16_t* buffer, int count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qorHuxVswprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

}  // extern "C"
