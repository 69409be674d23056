// The Math object: its constants and functions over numbers and, component by component, over
// vectors. All arithmetic is single precision through the framework's own float math, so results
// are the same bit for bit everywhere; the special values follow fixed tables.
#include <bit>
#include <cmath>

#include "runtime/Math.h"
#include "script/JsStandardLibrary.h"

namespace {

// Arguments become Num values, one rule per function works out the answer, and the answer becomes
// a script value again. Unary and Binary are templates that carry a rule along either the number
// path (ReadNumber, rule, NewNumber) or the vector path (Component, rule, SetComponent), so the
// rules need no context and create no script values. A rule settles special values, zeros and
// out-of-range arguments first and hands what is left to the qorHux functions, so the order of its
// tests matters. Extreme and Random do without a rule. kJsMathMethods lists the natives by name,
// and JsPutMathConstants stores the constants on the object.
constexpr float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The seven-digit values that the special cases answer with.
constexpr float kHalfPi = FloatOfBits(0x3FC90FD8);
// Not exactly twice kHalfPi: the last bits differ (0x40490FDC against 0x40490FD8 for the doubled
// value). Deriving one constant from another would therefore change results. The bits equal those
// stored for PI below, so atan2(0, -1) compares equal to Math.PI.
constexpr float kPi = FloatOfBits(0x40490FDC);
constexpr float kQuarterPi = FloatOfBits(0x3F490FD8);
constexpr float kThreeQuarterPi = FloatOfBits(0x4016CBE2);

// A number as the tables see it: a state (finite, NaN, +Infinity, -Infinity) and, when finite,
// an int or a float.
struct Num {
    // The state alone decides whether the number is special; i and f mean something only when it
    // is finite. A default Num is NaN.
    uint32_t state = kJsComponentNaN;
    bool isInt = false;
    int32_t i = 0;
    float f = 0.0f;

    bool Finite() const { return state == kJsComponentFinite; }
    bool IsNaN() const { return state == kJsComponentNaN; }
    bool IsPosInfinity() const { return state == kJsComponentPosInfinity; }
    bool IsNegInfinity() const { return state == kJsComponentNegInfinity; }
    // Ints above 2^24 may round here: 16777217 reads as 16777216. For a special state this gives
    // 0, so rules test the state before they use the value.
    float Value() const { return isInt ? static_cast<float>(i) : f; }
    // A zero whose sign is negative (ints are never -0).
    bool IsNegativeZero() const { return !isInt && f == 0.0f && std::signbit(f); }
};

Num Special(uint32_t state) {
    Num n;
    n.state = state;
    return n;
}
Num NaN() { return Special(kJsComponentNaN); }
Num PosInfinity() { return Special(kJsComponentPosInfinity); }
Num NegInfinity() { return Special(kJsComponentNegInfinity); }

Num Int(int32_t i) {
    Num n;
    n.state = kJsComponentFinite;
    n.isInt = true;
    n.i = i;
    n.f = static_cast<float>(i);
    return n;
}

// A float value: finite in the tables' sense whatever its payload (only the NaN and infinity
// types are the special values).
Num Float(float f) {
    Num n;
    n.state = kJsComponentFinite;
    n.f = f;
    return n;
}

// The number conversion of a value. `failed` (when given) tells a conversion that made nothing.
Num ReadNumber(JsContextRef* cx, JsValue* v, bool* failed = nullptr) {
    // Anything that converts to none of the four types below reads as NaN, a failed conversion
    // included. A caller that must tell the two apart passes `failed`.
    JsValueRef number;
    JsValue::ToNumber(&number, v, cx);
    if (failed) *failed = !number.Get();
    switch (number.Type()) {
        case kJsInt: return Int(number->m_int);
        case kJsFloat: return Float(number->m_float);
        case kJsPosInfinity: return PosInfinity();
        case kJsNegInfinity: return NegInfinity();
        default: return NaN();
    }
}

// Keeps the int or float kind the rule chose, so Int(0) and Float(0.0f) give values of different
// types. A finite Num goes out as a float even if its payload is an infinity or NaN.
JsValue* NewNumber(JsContextRef* cx, const Num& n) {
    switch (n.state) {
        case kJsComponentFinite:
            return n.isInt ? JsContext::NewInt(cx, n.i) : JsContext::NewFloat(cx, n.f);
        case kJsComponentPosInfinity: return JsContext::NewOfType(cx, kJsPosInfinity);
        case kJsComponentNegInfinity: return JsContext::NewOfType(cx, kJsNegInfinity);
        default: return JsContext::NewOfType(cx, kJsNaN);
    }
}

// Components come out as floats or specials, not as ints, so the isInt branches of the rules do
// not run for them. A component without a state counts as NaN.
Num Component(const JsVector& v, int32_t index) {
    uint32_t state = v.State(index);
    if (state == kJsComponentFinite) return Float(v.m_values[index]);
    return Special(state == kJsComponentNone ? kJsComponentNaN : state);
}

void SetComponent(JsVector& v, int32_t index, const Num& n) {
    v.SetComponent(index, n.state, n.Value());
}

// One-argument functions: the argument and whether it is a vector component (a few cases
// differ there).
using UnaryRule = Num (*)(const Num& x, bool component);

// An int stays an int, except for the one whose negation would overflow. Both infinities give
// +Infinity.
Num Abs(const Num& x, bool component) {
    if (x.IsNaN()) return x;
    if (!x.Finite()) return PosInfinity();
    if (x.isInt) {
        // The one int without a positive int: its magnitude as a float.
        if (x.i == INT32_MIN) return Float(2147483648.0f);
        return Int(x.i < 0 ? -x.i : x.i);
    }
    if (component) return Float(x.f < 0 ? -x.f : x.f);   // -0 stays -0
    return Float(std::fabs(x.f));
}

Num Acos(const Num& x, bool) {
    if (!x.Finite()) return NaN();
    float f = x.Value();
    // The upper bound is exclusive because 1 is answered on the next line with an exact int 0.
    // Values outside -1 to 1, and a NaN payload, fail both tests and give NaN.
    if (f >= -1.0f && f < 1.0f) return Float(qorHuxAcosf(f));
    return f == 1.0f ? Int(0) : NaN();
}

Num Asin(const Num& x, bool) {
    if (!x.Finite()) return NaN();
    float f = x.Value();
    // Returning the argument itself keeps the sign of -0 and keeps an int 0 an int. Atan, Sin,
    // Sqrt and Tan do the same for zero.
    if (f == 0.0f) return x;
    return f >= -1.0f && f <= 1.0f ? Float(qorHuxAsinf(f)) : NaN();
}

Num Atan(const Num& x, bool) {
    if (x.IsPosInfinity()) return Float(kHalfPi);
    if (x.IsNegInfinity()) return Float(-kHalfPi);
    if (!x.Finite()) return NaN();
    return x.Value() == 0.0f ? x : Float(qorHuxAtanf(x.Value()));
}

Num Ceil(const Num& x, bool) {
    if (!x.Finite() || x.isInt || x.f == 0.0f) return x;
    // Keeps the sign for results that round up to zero: ceil(-0.3) is -0, not +0.
    if (x.f > -1.0f && x.f < 0.0f) return Float(-0.0f);
    return Float(qorHuxCeilf(x.f));
}

Num Cos(const Num& x, bool) {
    if (!x.Finite()) return NaN();
    return x.Value() == 0.0f ? Int(1) : Float(qorHuxCosf(x.Value()));
}

Num Exp(const Num& x, bool component) {
    if (x.IsNegInfinity()) return Int(0);
    if (!x.Finite()) return x;
    // Only a plain number gets the exact int 1; a zero component goes through qorHuxExpf like any
    // other component.
    if (x.Value() == 0.0f && !component) return Int(1);
    return Float(qorHuxExpf(x.Value()));
}

Num Floor(const Num& x, bool) {
    if (!x.Finite() || x.isInt || x.f == 0.0f) return x;
    if (x.f > 0.0f && x.f < 1.0f) return Float(0.0f);
    return Float(qorHuxFloorf(x.f));
}

Num Log(const Num& x, bool) {
    if (x.IsPosInfinity()) return x;
    if (!x.Finite()) return NaN();
    float f = x.Value();
    if (f < 0.0f) return NaN();
    // Reached by -0 as well, since -0 < 0 is false, so both zeros give -Infinity.
    if (f == 0.0f) return NegInfinity();
    return f == 1.0f ? Int(0) : Float(qorHuxLogf(f));
}

Num Round(const Num& x, bool) {
    if (!x.Finite() || x.isInt || x.f == 0.0f) return x;
    if (x.f > 0.0f && x.f < 0.5f) return Float(0.0f);
    // The bounds differ on purpose from the line above: -0.5 is answered here with -0, while 0.5
    // is left to qorHuxRoundf.
    if (x.f >= -0.5f && x.f < 0.0f) return Float(-0.0f);
    return Float(qorHuxRoundf(x.f));
}

Num Sin(const Num& x, bool) {
    if (!x.Finite()) return NaN();
    return x.Value() == 0.0f ? x : Float(qorHuxSinf(x.Value()));
}

Num Sqrt(const Num& x, bool) {
    if (x.IsPosInfinity()) return x;
    // Written as a negated >= so that a NaN payload is refused along with the negatives. -0 passes
    // and is returned unchanged below.
    if (!x.Finite() || !(x.Value() >= 0.0f)) return NaN();
    return x.Value() == 0.0f ? x : Float(qorHuxSqrtf(x.Value()));
}

Num Tan(const Num& x, bool) {
    if (!x.Finite()) return NaN();
    return x.Value() == 0.0f ? x : Float(qorHuxTanf(x.Value()));
}

// y counts as integral when it equals its truncation to a 32-bit int; odd when that
// truncation's lowest bit is set.
bool IsIntegral(const Num& y) {
    return y.isInt || static_cast<float>(JsTruncateFloat(y.f)) == y.f;
}
bool IsOddIntegral(const Num& y) {
    // The cast to unsigned makes the bit test work for negatives too: -3 has its lowest bit set
    // and counts as odd.
    return IsIntegral(y) && (static_cast<uint32_t>(y.isInt ? y.i : JsTruncateFloat(y.f)) & 1u);
}

// Tests run from the most special operand to the least. A NaN exponent wins over everything, while
// a zero exponent gives 1 even for a NaN base.
Num Pow(const Num& x, const Num& y) {
    if (y.IsNaN()) return NaN();
    if (x.IsNaN()) return y.Finite() && y.Value() == 0.0f ? Int(1) : NaN();
    if (x.Finite()) {
        float xf = x.Value();
        if (!y.Finite()) {
            float magnitude = std::fabs(xf);
            if (magnitude == 1.0f) return NaN();
            bool grows = magnitude > 1.0f;
            // Infinity comes out when the base grows and the exponent is +Infinity, or when it
            // shrinks and the exponent is -Infinity. pow(0.5, -Infinity) compares false with false
            // and gives +Infinity; pow(2, -Infinity) compares false with true and gives 0.
            return y.IsPosInfinity() == grows ? PosInfinity() : Int(0);
        }
        float yf = y.Value();
        if (xf > 0.0f) return Float(qorHuxPowf(xf, yf));
        // A negative base has a real power only for an integral exponent: pow(-2, 3) is computed,
        // pow(-8, 0.5) is NaN.
        if (xf < 0.0f) return IsIntegral(y) ? Float(qorHuxPowf(xf, yf)) : NaN();
        if (yf == 0.0f) return Int(1);
        if (!x.IsNegativeZero()) return yf > 0.0f ? Int(0) : PosInfinity();
        // From here the base is -0, and its sign survives only odd exponents: pow(-0, 3) is -0 but
        // pow(-0, 2) is 0. The next line mirrors this for negative exponents, with pow(-0, -3)
        // giving -Infinity and pow(-0, -2) giving +Infinity.
        if (yf > 0.0f) return IsOddIntegral(y) ? Float(-0.0f) : Int(0);
        return IsOddIntegral(y) ? NegInfinity() : PosInfinity();
    }
    // x is +Infinity or -Infinity.
    if (y.IsPosInfinity()) return PosInfinity();
    if (y.IsNegInfinity()) return Int(0);
    float yf = y.Value();
    if (yf == 0.0f) return Int(1);
    if (x.IsPosInfinity()) return yf > 0.0f ? PosInfinity() : Int(0);
    // A base of -Infinity keeps its sign for odd exponents only: 3 gives -Infinity, 2 gives
    // +Infinity, and -3 gives -0.
    if (yf > 0.0f) return IsOddIntegral(y) ? NegInfinity() : PosInfinity();
    return IsOddIntegral(y) ? Float(-0.0f) : Int(0);
}

// Takes y before x, as the script function does. Infinite operands are settled first, then zeros,
// so qorHuxAtan2f sees only nonzero values of finite state.
Num Atan2(const Num& y, const Num& x) {
    if (y.IsNaN() || x.IsNaN()) return NaN();
    if (y.IsPosInfinity() || y.IsNegInfinity()) {
        float sign = y.IsPosInfinity() ? 1.0f : -1.0f;
        if (x.IsPosInfinity()) return Float(sign * kQuarterPi);
        if (x.IsNegInfinity()) return Float(sign * kThreeQuarterPi);
        return Float(sign * kHalfPi);
    }
    float yf = y.Value();
    // The comparison with 0 cannot tell +0 from -0, so the sign bit decides for a zero. The result
    // lies on opposite sides of the axis for the two.
    bool yPositive = yf > 0.0f || (yf == 0.0f && !y.IsNegativeZero());
    if (x.IsPosInfinity()) return yPositive ? Int(0) : Float(-0.0f);
    if (x.IsNegInfinity()) return Float(yPositive ? kPi : -kPi);
    float xf = x.Value();
    if (yf != 0.0f) return xf == 0.0f ? Float(yf > 0.0f ? kHalfPi : -kHalfPi) : Float(qorHuxAtan2f(yf, xf));
    bool xPositive = xf > 0.0f || (xf == 0.0f && !x.IsNegativeZero());
    // With y zero the answer depends on signs alone: atan2(0, -0) is pi, atan2(-0, 0) is -0, and
    // atan2(-0, -1) is -pi.
    if (yPositive) return Float(xPositive ? 0.0f : kPi);
    return Float(xPositive ? -0.0f : -kPi);
}

// --- natives ---

template <UnaryRule Rule, bool kAbs = false>
int Unary(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) {
        result->Set(JsContext::NewOfType(cx, kJsNaN));
        return 1;
    }
    JsValue* x = argv[0];
    if (JsValue::TypeOf(x) == kJsVector) {
        // Works on a copy, so the script's argument vector stays as it was. Writing in place is
        // fine because each step reads and writes only its own component.
        JsVector v = x->m_vector->m_vector;
        for (int32_t i = 0; i < v.Count(); ++i) SetComponent(v, i, Rule(Component(v, i), true));
        result->Set(JsContext::NewVector(cx, v));
        return 1;
    }
    bool failed = false;
    Num n = ReadNumber(cx, x, &failed);
    // A conversion that made nothing: abs answers +Infinity, the others NaN.
    result->Set(NewNumber(cx, failed ? (kAbs ? PosInfinity() : NaN()) : Rule(n, false)));
    return 1;
}

template <Num (*Rule)(const Num&, const Num&)>
int Binary(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 2) {
        result->Set(JsContext::NewOfType(cx, kJsNaN));
        return 1;
    }
    JsValue* a = argv[0];
    JsValue* b = argv[1];
    // The first argument alone picks the path: a number with a vector does not spread over the
    // components, while a vector with a number does.
    if (JsValue::TypeOf(a) != kJsVector) {
        // A vector second argument reads as NaN here.
        result->Set(NewNumber(cx, Rule(ReadNumber(cx, a), ReadNumber(cx, b))));
        return 1;
    }
    const JsVector& va = a->m_vector->m_vector;
    JsVector out = va;
    if (JsValue::TypeOf(b) == kJsVector) {
        const JsVector& vb = b->m_vector->m_vector;
        // Vectors of different sizes are paired up to the shorter one; with 3 and 2 components the
        // result has 2.
        int32_t count = vb.Count() < va.Count() ? vb.Count() : va.Count();
        out = JsVector(count);
        for (int32_t i = 0; i < count; ++i) SetComponent(out, i, Rule(Component(va, i), Component(vb, i)));
    } else {
        Num scalar = ReadNumber(cx, b);
        // Gives the rule a float on both sides, as components are floats. An exponent of 16777217
        // becomes 16777216 here and is judged even.
        if (scalar.isInt) scalar = Float(scalar.Value());
        for (int32_t i = 0; i < va.Count(); ++i) SetComponent(out, i, Rule(Component(va, i), scalar));
    }
    result->Set(JsContext::NewVector(cx, out));
    return 1;
}

// max (kMax) or min over the arguments, in order.
template <bool kMax>
int Extreme(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    // The infinity that nothing can beat. Reaching it, or a NaN, ends the loop at once, so
    // max(Infinity, NaN) is +Infinity while max(NaN, Infinity) is NaN, and later arguments are not
    // converted.
    const Num stop = kMax ? PosInfinity() : NegInfinity();
    bool taken = false;
    float best = 0.0f;
    for (int i = 0; i < argc; ++i) {
        Num n = ReadNumber(cx, argv[i]);
        if (n.IsNaN() || n.state == stop.state) {
            result->Set(NewNumber(cx, n));
            return 1;
        }
        // The opposite infinity loses to every finite number, so it is skipped; if nothing finite
        // follows, the final line answers with it. No arguments at all gives the same answer.
        if (!n.Finite()) continue;
        float f = n.Value();
        bool better = kMax ? f > best : f < best;
        // Zeros of the preferred sign: +0 over -0 for max, -0 over +0 for min.
        bool preferredZero = f == 0.0f && best == 0.0f && std::signbit(f) != kMax && std::signbit(best) == kMax;
        // `taken` is needed because best starts at 0: without it max(-5) would answer 0. The
        // result is a float even when all arguments are ints.
        if (!taken || better || preferredZero) best = f;
        taken = true;
    }
    result->Set(taken ? JsContext::NewFloat(cx, best) : JsContext::NewOfType(cx, kMax ? kJsNegInfinity : kJsPosInfinity));
    return 1;
}

int Random(JsContextRef* cx, JsValue*, int, int, JsValue**, JsValueRef* result) {
    result->Set(JsContext::NewFloat(cx, JsRandom()));
    return 1;
}

void PutConstant(JsContextRef* cx, JsValue* object, const char16_t* name, uint32_t bits) {
    JsValueRef value(JsContext::NewFloat(cx, FloatOfBits(bits)));
    // Adopt takes over the reference that InternText returns. If the name could not be interned,
    // this constant is left out and the others are still stored.
    JsAtomRef atom = JsAtomRef::Adopt(JsContext::InternText(cx, name));
    if (atom) JsValue::PutProperty(object, atom.Get(), value.Get());
}

}  // namespace

// The second field is the length of the name and has to follow it when a name changes. The last is
// 2 for max and min although Extreme accepts any number of arguments. The null entry ends the
// table.
const JsMethodEntry kJsMathMethods[] = {
    {u"abs", 3, Unary<Abs, true>, 1},
    {u"acos", 4, Unary<Acos>, 1},
    {u"asin", 4, Unary<Asin>, 1},
    {u"atan", 4, Unary<Atan>, 1},
    {u"atan2", 5, Binary<Atan2>, 2},
    {u"ceil", 4, Unary<Ceil>, 1},
    {u"cos", 3, Unary<Cos>, 1},
    {u"exp", 3, Unary<Exp>, 1},
    {u"floor", 5, Unary<Floor>, 1},
    {u"log", 3, Unary<Log>, 1},
    {u"max", 3, Extreme<true>, 2},
    {u"min", 3, Extreme<false>, 2},
    {u"pow", 3, Binary<Pow>, 2},
    {u"random", 6, Random, 0},
    {u"round", 5, Unary<Round>, 1},
    {u"sin", 3, Unary<Sin>, 1},
    {u"sqrt", 4, Unary<Sqrt>, 1},
    {u"tan", 3, Unary<Tan>, 1},
    {nullptr, 0, nullptr, 0},
};

void JsPutMathConstants(JsContextRef* cx, JsValue* math) {
    // Values are given as bits so that no decimal conversion can alter the last digit.
    PutConstant(cx, math, u"E", 0x402DF855);
    PutConstant(cx, math, u"LN10", 0x40135D8D);
    PutConstant(cx, math, u"LN2", 0x3F317215);
    PutConstant(cx, math, u"LOG2E", 0x3FB8AA3B);
    PutConstant(cx, math, u"LOG10E", 0x3EDE5BC8);
    PutConstant(cx, math, u"PI", 0x40490FDC);
    PutConstant(cx, math, u"SQRT1_2", 0x3F3504F7);
    PutConstant(cx, math, u"SQRT2", 0x3FB504F7);
}
