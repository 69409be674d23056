// The engine's own number text: formatting floats (7 significant digits) and ints, and reading
// number texts. Both work in single precision, step by step, so results are exact and repeatable.
#include <cmath>
#include <cstring>

#include "script/JsText.h"

namespace {

// The single-precision powers of ten 10^-38 ... 10^38.
constexpr float kPowersOfTen[77] = {
    1e-38f, 1e-37f, 1e-36f, 1e-35f, 1e-34f, 1e-33f, 1e-32f, 1e-31f, 1e-30f, 1e-29f, 1e-28f,
    1e-27f, 1e-26f, 1e-25f, 1e-24f, 1e-23f, 1e-22f, 1e-21f, 1e-20f, 1e-19f, 1e-18f, 1e-17f,
    1e-16f, 1e-15f, 1e-14f, 1e-13f, 1e-12f, 1e-11f, 1e-10f, 1e-9f,  1e-8f,  1e-7f,  1e-6f,
    1e-5f,  1e-4f,  1e-3f,  1e-2f,  1e-1f,  1e0f,   1e1f,   1e2f,   1e3f,   1e4f,   1e5f,
    1e6f,   1e7f,   1e8f,   1e9f,   1e10f,  1e11f,  1e12f,  1e13f,  1e14f,  1e15f,  1e16f,
    1e17f,  1e18f,  1e19f,  1e20f,  1e21f,  1e22f,  1e23f,  1e24f,  1e25f,  1e26f,  1e27f,
    1e28f,  1e29f,  1e30f,  1e31f,  1e32f,  1e33f,  1e34f,  1e35f,  1e36f,  1e37f,  1e38f,
};
// Index of 10^0 in the table, so 10^e sits at e + 38.
constexpr int kPowerBias = 38;

// Does no range check: e must lie between -38 and 38, which the search bounds used below
// guarantee.
float PowerOfTen(int e) {
    return kPowersOfTen[e + kPowerBias];
}

// The largest e in [lo, hi] with 10^e <= x (lo when x is below 10^lo).
int DecimalExponent(float x, int lo, int hi) {
    while (lo < hi) {
        // Rounds the middle up. Rounding down would leave lo unchanged when hi is lo + 1 and loop
        // forever. For x = 50 in 0 to 7, mid goes 4, 2, 1 and the answer is 1.
        int mid = lo + (hi - lo + 1) / 2;
        if (PowerOfTen(mid) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Collects characters into a caller's buffer and drops what does not fit. The destructor writes
// the terminator, so every early return of JsFormatNumber still leaves a finished string.
class Writer {
public:
    Writer(char16_t* buffer, int32_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    ~Writer() {
        if (m_capacity > 0) m_buffer[m_written] = 0;
    }
    void Put(char c) {
        // Holds back one place for the terminator.
        if (m_written < m_capacity - 1) m_buffer[m_written++] = static_cast<char16_t>(c);
    }
    void Put(const char* text) {
        while (*text) Put(*text++);
    }

private:
    char16_t* m_buffer;
    int32_t m_capacity;
    int32_t m_written = 0;
};

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An exponent this large already turns every power of ten into infinity or zero.
constexpr int64_t kExponentCap = 100000;

}  // namespace

// Scales the value to a seven-digit integer m and a decimal exponent e, strips trailing zeros,
// then picks a layout from the digit count k and the point position n. For 1234.5, e is 3 and m is
// 1234500, which strips to 12345; k = 5 and n = 4 give "1234.5".
void JsFormatNumber(char16_t* buffer, int32_t capacity, float value) {
    if (capacity <= 0) return;
    Writer out(buffer, capacity);
    // Catches -0 too, so its sign is not printed.
    if (value == 0.0f) return out.Put('0');
    if (std::isnan(value)) return out.Put("NaN");
    if (std::isinf(value)) return out.Put(value > 0 ? "Infinity" : "-Infinity");
    if (value < 0) {
        out.Put('-');
        value = -value;
    }

    uint32_t m;
    int e;
    if (std::isnormal(value)) {
        e = DecimalExponent(value, -kPowerBias, kPowerBias);
        m = static_cast<uint32_t>(value / PowerOfTen(e) * 1000000.0f + 0.5f);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        // Subnormals lie below the table's reach, so the raw mantissa is scaled to units of
        // 10^-45. The smallest one gives s = 1.4012985, e1 = 0 and m = 1401299, printed as
        // "1.401299e-45".
        float s = static_cast<float>(bits & 0x7FFFFF) * 1.4012985f;
        int e1 = DecimalExponent(s, 0, 7);
        m = static_cast<uint32_t>(s * PowerOfTen(6 - e1) + 0.5f);
        e = e1 - 45;
    }
    if (m == 0) m = 1000000;   // cannot happen for a non-zero value; keeps the loops finite
    // Rounding can carry m to 10000000; it then becomes 1000000 with e one higher. This loop and
    // the next restore exactly seven digits while m and e keep describing the same value.
    while (m > 9999999) {
        m = (m + 5) / 10;
        ++e;
    }
    while (m < 1000000) {
        m *= 10;
        --e;
    }
    while (m % 10 == 0) m /= 10;

    char digits[8];
    int k = 0;
    for (uint32_t t = m; t; t /= 10) ++k;
    for (int i = k - 1, t = static_cast<int>(m); i >= 0; --i, t /= 10) digits[i] = static_cast<char>('0' + t % 10);
    // Number of digits before the decimal point; zero or negative means leading zeros after it.
    int n = e + 1;

    // Whole numbers are padded with zeros up to 21 digits: 1e20 is written out, while 1e21 has n =
    // 22 and becomes "1e+21".
    if (k <= n && n <= 21) {
        for (int i = 0; i < k; ++i) out.Put(digits[i]);
        for (int i = k; i < n; ++i) out.Put('0');
    } else if (0 < n && n <= 21) {
        for (int i = 0; i < n; ++i) out.Put(digits[i]);
        out.Put('.');
        for (int i = n; i < k; ++i) out.Put(digits[i]);
    } else if (-6 < n && n <= 0) {
        // For 0.05, n is -1, so one zero goes in before the 5. The limit lets 0.000001 (n = -5)
        // through, while 1e-7 takes the exponent form.
        out.Put("0.");
        for (int i = 0; i < -n; ++i) out.Put('0');
        for (int i = 0; i < k; ++i) out.Put(digits[i]);
    } else {
        out.Put(digits[0]);
        if (k > 1) {
            out.Put('.');
            for (int i = 1; i < k; ++i) out.Put(digits[i]);
        }
        out.Put('e');
        int exponent = n - 1;
        out.Put(exponent < 0 ? '-' : '+');
        if (exponent < 0) exponent = -exponent;
        // Exponents reach at most two digits here (-45 to 38); they are produced last digit first
        // and written out in reverse.
        char text[4];
        int len = 0;
        do {
            text[len++] = static_cast<char>('0' + exponent % 10);
            exponent /= 10;
        } while (exponent);
        while (len) out.Put(text[--len]);
    }
}

// Returns the length and writes no terminator. Eleven characters are just enough for
// "-2147483648".
int32_t JsIntText(int32_t value, char16_t out[11]) {
    char16_t reversed[11];
    int32_t len = 0;
    // Through unsigned arithmetic, so the most negative int has a magnitude too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Runs at least once so that 0 yields a digit.
    do {
        reversed[len++] = static_cast<char16_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) reversed[len++] = '-';
    for (int32_t i = 0; i < len; ++i) out[i] = reversed[len - 1 - i];
    return len;
}

JsString* JsString::FromInt(int32_t value) {
    char16_t text[11];
    return CreateN(text, JsIntText(value, text));
}

JsString* JsString::FromFloat(float value) {
    char16_t text[64];
    JsFormatNumber(text, 64, value);
    return Create(text);
}

// Digit runs that overflow 32 bits wrap around (the accumulators are unsigned, so nothing is
// undefined): "4294967297" reads as the int 1, "4294967296.5" as the float 0.5.
int JsParseNumberText(const char16_t* text, int32_t length, int32_t* outInt, float* outFloat) {
    int32_t i = 0;
    // Reads as 0 past the end, which is no digit, point or exponent letter, so the scans below
    // stop without their own length checks and the text needs no terminator.
    auto at = [&](int32_t k) -> char16_t { return k < length ? text[k] : 0; };
    auto onlyBlanksLeft = [&](int32_t k) {
        while (k < length && IsBlank(text[k])) ++k;
        return k >= length;
    };

    while (i < length && IsBlank(text[i])) ++i;
    if (i >= length) {
        *outInt = 0;
        return kJsParseInt;
    }
    // Stays 0 when no sign was written, because hex is accepted only unsigned: "-0x10" reads the 0
    // as decimal and fails at the x.
    int sign = 0;
    if (text[i] == '-' || text[i] == '+') sign = text[i++] == '-' ? -1 : 1;

    if (sign == 0 && i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        if (i >= length || HexDigit(text[i]) < 0) return kJsParseFailed;
        // Wraps like the decimal digits, so "0xFFFFFFFF" reads as -1.
        uint32_t value = 0;
        for (; i < length && HexDigit(text[i]) >= 0; ++i) value = value * 16 + static_cast<uint32_t>(HexDigit(text[i]));
        if (!onlyBlanksLeft(i)) return kJsParseFailed;
        *outInt = static_cast<int32_t>(value);
        return kJsParseInt;
    }

    static const char16_t kInfinity[] = u"Infinity";
    if (length - i == 8 && std::memcmp(text + i, kInfinity, 8 * sizeof(char16_t)) == 0)
        return sign < 0 ? kJsParseNegInfinity : kJsParsePosInfinity;

    if (!(IsDigit(at(i)) || at(i) == '.')) return kJsParseFailed;
    if (sign == 0) sign = 1;
    uint32_t integer = 0;
    for (; IsDigit(at(i)); ++i) integer = integer * 10 + static_cast<uint32_t>(at(i) - '0');

    // Without a point or exponent the result is an int, so "7" and "7.0" differ in kind.
    if (at(i) != '.' && at(i) != 'e' && at(i) != 'E') {
        if (!onlyBlanksLeft(i)) return kJsParseFailed;
        // An int cannot hold -0, so "-0" comes back as a float.
        if (integer == 0 && sign < 0) {
            *outFloat = -0.0f;
            return kJsParseFloat;
        }
        *outInt = static_cast<int32_t>(sign < 0 ? 0u - integer : integer);
        return kJsParseInt;
    }

    float f = static_cast<float>(static_cast<int32_t>(integer));
    // Counts the decimal places still to divide out; the exponent is subtracted later. "1.25"
    // gives f = 125 and 2, so 125 / 100; "1.5e3" gives f = 15 and 1 - 3 = -2, so 15 * 100.
    int64_t fraction = 0;
    if (at(i) == '.') {
        for (++i; IsDigit(at(i)); ++i) {
            f = f * 10.0f + static_cast<float>(at(i) - '0');
            ++fraction;
        }
    }
    // Applied by multiplication so that "-0.0" keeps its negative zero.
    f *= static_cast<float>(sign);
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        int exponentSign = 1;
        if (at(i) == '+' || at(i) == '-') exponentSign = at(i++) == '-' ? -1 : 1;
        if (!IsDigit(at(i))) return kJsParseFailed;
        int64_t exponent = 0;
        // Digits beyond the cap are still consumed but no longer counted, so a very long exponent
        // neither overflows nor fails the trailing check.
        for (; IsDigit(at(i)); ++i)
            if (exponent < kExponentCap) exponent = exponent * 10 + (at(i) - '0');
        fraction -= exponentSign * exponent;
    }
    if (fraction != 0) {
        int64_t count = fraction > 0 ? fraction : -fraction;
        float power = 1.0f;
        // Stops once the power is infinite, so a huge exponent costs few steps; "1e-50" then
        // divides by infinity and gives 0. Each step rounds, so a table lookup could change the
        // last bits of results.
        for (int64_t k = 0; k < count && !std::isinf(power); ++k) power *= 10.0f;
        f = fraction > 0 ? f / power : f * power;
    }
    // Checked before the output is written, so a failed parse leaves both outputs untouched.
    if (!onlyBlanksLeft(i)) return kJsParseFailed;
    *outFloat = f;
    return kJsParseFloat;
}
