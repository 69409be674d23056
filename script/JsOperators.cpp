// The interpreter's operators. Scalars follow 32-bit ints and floats with NaN and the
// infinities as types of their own; vectors go component-wise through JsVector.
#include "script/JsOperators.h"

#include <cstring>

#include "script/JsText.h"

namespace {

// Computes the script's arithmetic, bitwise and shift operators on value cells. The binary ones
// share a path: objects become primitives, left before right, vectors branch off to JsVector, and
// the rest is worked out as ints, floats or the special number types, with Add also joining
// strings. Converting an object may run script, so KeepLeft has to stand between the two
// conversions, and the holders declared first in each operator keep the operands alive until the
// result is built. A null answer means that a copy, a string or a result could not be made.
JsValue* Primitive(JsValue* v, JsValueRef& holder) {
    // A value that is no object comes back as the caller's own cell with the holder left empty.
    // Otherwise the holder owns the answer and must outlive every use of it.
    if (!JsValue::IsObject(v)) return v;
    JsValue::ToPrimitiveNumber(&holder, v);
    return holder.Get();
}

// The left operand's primitive, taken before the right operand's conversion runs: that runs
// script, which may reassign the variable whose cell `a` is and free its vector or string.
// False when the copy could not be made.
bool KeepLeft(JsContextRef* cx, JsValue*& a, JsValue* b, JsValueRef& holder) {
    // When b is no object its conversion runs no script, so the common case needs no copy.
    if (!JsValue::IsObject(b)) return true;
    // The copy is complete before Set replaces what the holder had, which matters because a may be
    // the holder's own cell from Primitive.
    holder.Set(JsContext::CopyValue(cx, a));
    a = holder.Get();
    return a != nullptr;
}

bool IsVector(JsValue* v) { return JsValue::TypeOf(v) == kJsVector; }
// Reads m_vector untested, so check with IsVector first. The reference is good only while the
// value's vector lives.
const JsVector& VectorOf(JsValue* v) { return v->m_vector->m_vector; }

JsValue* NewVector(JsContextRef* cx, const JsVector& v) { return JsContext::NewVector(cx, v); }
JsValue* NewType(JsContextRef* cx, int32_t type) { return JsContext::NewOfType(cx, type); }

bool IsInfinity(int32_t type) { return type == kJsPosInfinity || type == kJsNegInfinity; }
// Anything but the two infinities maps to NaN, which is how undefined added to a vector gives NaN
// components.
uint32_t SpecialState(int32_t type) {
    return type == kJsPosInfinity   ? kJsComponentPosInfinity
           : type == kJsNegInfinity ? kJsComponentNegInfinity
                                    : kJsComponentNaN;
}

// A number value: int, float, NaN or an infinity (the number conversion of anything).
struct Number {
    JsValueRef ref;
    int32_t type;
    // Types other than int, float and the infinities are folded into NaN, so the operators have
    // five cases to tell apart. Test type, not the type of ref, which is not folded.
    Number(JsContextRef* cx, JsValue* v) {
        JsValue::ToNumber(&ref, v, cx);
        type = ref.Type();
        if (type != kJsInt && type != kJsFloat && !IsInfinity(type)) type = kJsNaN;
    }
    bool Finite() const { return type == kJsInt || type == kJsFloat; }
    // Answers 0 for NaN and the infinities, so those must be ruled out first. Ints above 2^24 may
    // be rounded: 16777217 becomes 16777216.
    float F() const { return type == kJsInt ? static_cast<float>(ref->m_int) : type == kJsFloat ? ref->m_float : 0.0f; }
    // Without the Finite test an infinity would pass for zero, because F() answers 0 for it.
    // Negative zero counts as zero.
    bool IsZero() const { return Finite() && F() == 0.0f; }
    // Zero and NaN count as positive here, so Mul sorts both out before it compares signs.
    int Sign() const {   // of the value; infinities count
        if (type == kJsPosInfinity) return 1;
        if (type == kJsNegInfinity) return -1;
        return F() < 0.0f ? -1 : 1;
    }
};

using VectorOp = JsVector (*)(const JsVector&, const JsVector&);
using VectorScalarOp = JsVector (*)(const JsVector&, float);
using VectorSpecialOp = JsVector (*)(const JsVector&, uint32_t);

// A vector with anything: the number conversion of the other operand picks the form.
JsValue* VectorWith(JsContextRef* cx, const JsVector& v, JsValue* other, VectorOp vv, VectorScalarOp vs,
                    VectorSpecialOp vx) {
    // The vector v always goes in as the left operand. A caller whose vector stands on the right
    // may swap the two only if the operation commutes, as Mul does.
    if (IsVector(other)) return NewVector(cx, vv(v, VectorOf(other)));
    Number n(cx, other);
    if (n.Finite()) return NewVector(cx, vs(v, n.F()));
    return NewVector(cx, vx(v, SpecialState(n.type)));
}

// The text of one operand of a concatenation: an int's digits written here (no string made
// for them), anything else through its string conversion.
struct OperandText {
    // The longest int, -2147483648, fills all 11 characters and leaves no room for a terminator,
    // so the text is usable only together with length.
    char16_t digits[11];
    JsStringRef string;
    // Points into digits or into the string held above. A copied OperandText would still point
    // into the original's digits.
    const char16_t* text = nullptr;
    int32_t length = 0;

    bool Read(JsValue* v) {
        if (JsValue::TypeOf(v) == kJsInt) {
            length = JsIntText(v->m_int, digits);
            text = digits;
            return true;
        }
        string = JsStringRef::Adopt(JsValue::ToString(v));
        if (!string) return false;
        text = string->m_text;
        length = string->m_length;
        return true;
    }
};

JsValue* Concatenate(JsContextRef* cx, JsValue* a, JsValue* b) {
    // The left text is taken first: the right one's conversion may run script that changes a.
    OperandText ta, tb;
    if (!ta.Read(a) || !tb.Read(b)) return nullptr;
    // Summed in 64 bits, since two int32 lengths can overflow 32.
    int64_t length = static_cast<int64_t>(ta.length) + tb.length;
    // At two bytes a character this limit comes to 2147483616 bytes, just under 2^31.
    if (length > 0x3FFFFFF0) return nullptr;
    JsStringRef joined = JsStringRef::Adopt(JsString::Allocate(static_cast<int32_t>(length)));
    if (!joined) return nullptr;
    std::memcpy(joined->m_text, ta.text, sizeof(char16_t) * static_cast<size_t>(ta.length));
    std::memcpy(joined->m_text + ta.length, tb.text, sizeof(char16_t) * static_cast<size_t>(tb.length));
    return JsContext::NewString(cx, joined.Get());
}

// The numbering, 0 and, 1 xor, 2 or, must match the order of both tables in Bitwise. For 6 and 3
// the results are 2, 5 and 7.
int32_t BitOp(int op, int32_t x, int32_t y) {
    return op == 0 ? (x & y) : op == 1 ? (x ^ y) : (x | y);
}

JsValue* Bitwise(JsContextRef* cx, JsValue* a, JsValue* b, int op) {
    // op indexes these tables unchecked, so it must be 0, 1 or 2.
    static constexpr VectorOp kVectors[3] = {JsVector::And, JsVector::Xor, JsVector::Or};
    static constexpr JsVector (*kInts[3])(const JsVector&, int32_t) = {JsVector::AndInt, JsVector::XorInt,
                                                                      JsVector::OrInt};
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    if (IsVector(a)) {
        if (IsVector(b)) return NewVector(cx, kVectors[op](VectorOf(a), VectorOf(b)));
        return NewVector(cx, kInts[op](VectorOf(a), JsValue::ToInt32(b)));
    }
    // And, xor and or give the same result either way round, so a vector on the right can go
    // first.
    if (IsVector(b)) return NewVector(cx, kInts[op](VectorOf(b), JsValue::ToInt32(a)));
    return JsContext::NewInt(cx, BitOp(op, JsValue::ToInt32(a), JsValue::ToInt32(b)));
}

JsValue* Shift(JsContextRef* cx, JsValue* a, JsValue* b, int op) {
    static constexpr VectorOp kVectors[3] = {JsVector::Shl, JsVector::Sar, JsVector::Shr};
    static constexpr JsVector (*kInts[3])(const JsVector&, int32_t) = {JsVector::ShlInt, JsVector::SarInt,
                                                                      JsVector::ShrInt};
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    if (IsVector(a)) {
        if (IsVector(b)) return NewVector(cx, kVectors[op](VectorOf(a), VectorOf(b)));
        // The whole count is handed over here; the masking to 31 below is for scalars only.
        return NewVector(cx, kInts[op](VectorOf(a), static_cast<int32_t>(JsValue::ToUint32(b))));
    }
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the count wraps: 33 shifts by
    // 1. A vector as the count of a scalar shifts by 0.
    uint32_t count = IsVector(b) ? 0 : JsValue::ToUint32(b) & 31;
    int32_t result;
    // The left shift runs on unsigned bits to keep clear of signed overflow. For -8 shifted right
    // by 1, op 1 keeps the sign and gives -4, while op 2 fills with zero and gives 2147483644. The
    // result is an int even for op 2, so -1 shifted by 0 stays -1.
    if (op == 0)
        result = static_cast<int32_t>(static_cast<uint32_t>(JsValue::ToInt32(a)) << count);
    else if (op == 1)
        result = JsValue::ToInt32(a) >> count;
    else
        result = static_cast<int32_t>(JsValue::ToUint32(a) >> count);
    return JsContext::NewInt(cx, result);
}

}  // namespace

JsValue* JsOperators::Add(JsContextRef* cx, JsValue* a, JsValue* b) {
    int32_t ta = JsValue::TypeOf(a), tb = JsValue::TypeOf(b);
    // Two ints need no conversion and cannot be special, so they skip all the steps below.
    if (ta == kJsInt && tb == kJsInt) return JsContext::NewInt(cx, WrapAdd(a->m_int, b->m_int));
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    // Read again because Primitive may have replaced either operand.
    ta = JsValue::TypeOf(a);
    tb = JsValue::TypeOf(b);
    if (ta == kJsVector || tb == kJsVector) {
        // The pair is sorted for the scalar forms only. Concatenation below still takes a and b,
        // as the order of the text matters.
        JsValue* vector = ta == kJsVector ? a : b;
        JsValue* other = ta == kJsVector ? b : a;
        int32_t to = JsValue::TypeOf(other);
        switch (to) {
            case kJsVector:
                return NewVector(cx, JsVector::Add(VectorOf(a), VectorOf(b)));
            case kJsString:
            // An object can still turn up after Primitive, since DefaultValue may answer the
            // object itself; it is joined as text.
            case kJsObject:
                return Concatenate(cx, a, b);
            case kJsInt:
            case kJsFloat:
            case kJsBoolean:
            case kJsNull:
                return NewVector(cx, JsVector::AddScalar(VectorOf(vector), JsValue::ToFloat(other)));
            default:
                return NewVector(cx, JsVector::AddSpecial(VectorOf(vector), SpecialState(to)));
        }
    }
    // Strings come before the special numbers, so a string plus NaN is joined as text and does not
    // become NaN.
    if (ta == kJsString || tb == kJsString || ta == kJsObject || tb == kJsObject) return Concatenate(cx, a, b);
    if (ta == kJsNaN || tb == kJsNaN || ta == kJsUndefined || tb == kJsUndefined) return NewType(cx, kJsNaN);
    // Opposite infinities have to be caught before the next two tests, which would answer with
    // whichever sign they look for first.
    if ((ta == kJsPosInfinity && tb == kJsNegInfinity) || (ta == kJsNegInfinity && tb == kJsPosInfinity))
        return NewType(cx, kJsNaN);
    if (ta == kJsPosInfinity || tb == kJsPosInfinity) return NewType(cx, kJsPosInfinity);
    if (ta == kJsNegInfinity || tb == kJsNegInfinity) return NewType(cx, kJsNegInfinity);
    // With no float on either side the sum stays an int, which covers booleans and null too.
    if (ta != kJsFloat && tb != kJsFloat)
        return JsContext::NewInt(cx, WrapAdd(JsValue::ToInt32(a), JsValue::ToInt32(b)));
    return JsContext::NewFloat(cx, JsValue::ToFloat(a) + JsValue::ToFloat(b));
}

JsValue* JsOperators::Sub(JsContextRef* cx, JsValue* a, JsValue* b) {
    if (JsValue::TypeOf(a) == kJsInt && JsValue::TypeOf(b) == kJsInt)
        return JsContext::NewInt(cx, WrapSub(a->m_int, b->m_int));
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    // Only a vector on the left goes component by component, because the operands can't be
    // swapped. A scalar minus a vector goes through the number conversion of the vector.
    if (IsVector(a)) return VectorWith(cx, VectorOf(a), b, JsVector::Sub, JsVector::SubScalar, JsVector::SubSpecial);
    Number x(cx, a), y(cx, b);
    if (x.type == kJsNaN || y.type == kJsNaN) return NewType(cx, kJsNaN);
    if (IsInfinity(x.type) || IsInfinity(y.type)) {
        // Equal infinities cancel to NaN. Past this test the sign follows from either side: 5
        // minus negative infinity is positive infinity.
        if (x.type == y.type) return NewType(cx, kJsNaN);
        if (x.type == kJsPosInfinity || y.type == kJsNegInfinity) return NewType(cx, kJsPosInfinity);
        return NewType(cx, kJsNegInfinity);
    }
    if (x.type == kJsInt && y.type == kJsInt) return JsContext::NewInt(cx, WrapSub(x.ref->m_int, y.ref->m_int));
    return JsContext::NewFloat(cx, x.F() - y.F());
}

JsValue* JsOperators::Mul(JsContextRef* cx, JsValue* a, JsValue* b) {
    // Pairs that IntProduct turns down take the long way and reach the int case at the end, with
    // its test for negative zero.
    if (JsValue::TypeOf(a) == kJsInt && JsValue::TypeOf(b) == kJsInt && IntProduct(a->m_int, b->m_int))
        return JsContext::NewInt(cx, WrapMul(a->m_int, b->m_int));
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    if (IsVector(a)) return VectorWith(cx, VectorOf(a), b, JsVector::Mul, JsVector::MulScalar, JsVector::MulSpecial);
    if (IsVector(b)) return VectorWith(cx, VectorOf(b), a, JsVector::Mul, JsVector::MulScalar, JsVector::MulSpecial);
    Number x(cx, a), y(cx, b);
    if (x.type == kJsNaN || y.type == kJsNaN) return NewType(cx, kJsNaN);
    if (IsInfinity(x.type) || IsInfinity(y.type)) {
        // Infinity times zero has no value, and this must come before the signs, where zero would
        // count as positive.
        if (x.IsZero() || y.IsZero()) return NewType(cx, kJsNaN);
        return NewType(cx, x.Sign() == y.Sign() ? kJsPosInfinity : kJsNegInfinity);
    }
    if (x.type == kJsInt && y.type == kJsInt) {
        int32_t p = x.ref->m_int, q = y.ref->m_int;
        // An int cannot hold negative zero, so 0 times -5 answers the float -0.0.
        if ((p == 0 && q < 0) || (q == 0 && p < 0)) return JsContext::NewFloat(cx, -0.0f);
        return JsContext::NewInt(cx, WrapMul(p, q));
    }
    return JsContext::NewFloat(cx, x.F() * y.F());
}

JsValue* JsOperators::Div(JsContextRef* cx, JsValue* a, JsValue* b) {
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    if (IsVector(a)) return VectorWith(cx, VectorOf(a), b, JsVector::Div, JsVector::DivScalar, JsVector::DivSpecial);
    Number x(cx, a), y(cx, b);
    if (x.type == kJsNaN || y.type == kJsNaN) return NewType(cx, kJsNaN);
    if (IsInfinity(x.type)) {
        if (IsInfinity(y.type)) return NewType(cx, kJsNaN);
        // The divisor is finite here, so its sign alone decides whether the infinity flips:
        // positive infinity over -4 is negative infinity.
        bool negative = y.F() < 0.0f;
        bool positive = x.type == kJsPosInfinity ? !negative : negative;
        return NewType(cx, positive ? kJsPosInfinity : kJsNegInfinity);
    }
    // A finite number over an infinity is the int 0, whatever the signs.
    if (IsInfinity(y.type)) return JsContext::NewInt(cx, 0);
    // Must come before IntDiv, so that no int is divided by zero. 5 / 0 is positive infinity, -5 /
    // 0 negative infinity and 0 / 0 NaN.
    if (y.IsZero()) {
        float f = x.F();
        return NewType(cx, f > 0.0f ? kJsPosInfinity : f < 0.0f ? kJsNegInfinity : kJsNaN);
    }
    // Two ints give an int, so 7 / 2 cannot answer 3.5; one side has to be a float for that.
    if (x.type == kJsInt && y.type == kJsInt) return JsContext::NewInt(cx, IntDiv(x.ref->m_int, y.ref->m_int));
    return JsContext::NewFloat(cx, x.F() / y.F());
}

JsValue* JsOperators::Mod(JsContextRef* cx, JsValue* a, JsValue* b) {
    JsValueRef ha, hb;
    a = Primitive(a, ha);
    if (!KeepLeft(cx, a, b, ha)) return nullptr;
    b = Primitive(b, hb);
    if (IsVector(a)) return VectorWith(cx, VectorOf(a), b, JsVector::Mod, JsVector::ModScalar, JsVector::ModSpecial);
    Number x(cx, a), y(cx, b);
    if (x.type == kJsNaN || y.type == kJsNaN || IsInfinity(x.type)) return NewType(cx, kJsNaN);
    // A finite number modulo an infinity is itself. It is copied because x lets go of its cell on
    // return.
    if (IsInfinity(y.type)) return JsContext::CopyValue(cx, x.ref.Get());
    // The remainder is taken on ints even for floats: 7.5 % 2 works on 7 and 2, and a divisor of
    // 0.5 becomes 0 and answers NaN.
    int32_t p = JsValue::ToInt32(x.ref.Get()), q = JsValue::ToInt32(y.ref.Get());
    if (q == 0) return NewType(cx, kJsNaN);
    return JsContext::NewInt(cx, IntMod(p, q));
}

JsValue* JsOperators::Plus(JsContextRef* cx, JsValue* a) {
    int32_t t = JsValue::TypeOf(a);
    // Numbers and vectors come back as the same cell, not a new one, so the caller must not treat
    // the answer as fresh. The range test relies on the number types lying together from int to
    // negative infinity.
    if ((t >= kJsInt && t <= kJsNegInfinity) || t == kJsVector) return a;
    JsValueRef ha;
    a = Primitive(a, ha);
    // This vector came out of an object and lives in ha, which is released on return, hence the
    // copy.
    if (IsVector(a)) return JsContext::CopyValue(cx, a);
    JsValueRef n;
    JsValue::ToNumber(&n, a, cx);
    // The number may be the primitive's own cell, which `ha` still holds: then the answer is a
    // copy, or the release of `ha` would give back the cell being answered.
    if (n.Get() && n->m_refCount > 1) return JsContext::CopyValue(cx, n.Get());
    return JsContextState::Unhold(n);
}

JsValue* JsOperators::Neg(JsContextRef* cx, JsValue* a) {
    JsValueRef ha;
    a = Primitive(a, ha);
    // Each component is negated by multiplying with -1.
    if (IsVector(a)) return NewVector(cx, JsVector::MulScalar(VectorOf(a), -1.0f));
    Number x(cx, a);
    switch (x.type) {
        case kJsInt:
            // Negated int 0 has to become a float, as only a float can carry the minus sign.
            if (x.ref->m_int == 0) return JsContext::NewFloat(cx, -0.0f);
            // Plain negation of -2147483648 would overflow an int, so the subtraction goes through
            // WrapSub.
            return JsContext::NewInt(cx, WrapSub(0, x.ref->m_int));
        case kJsFloat:
            return JsContext::NewFloat(cx, -x.ref->m_float);
        case kJsPosInfinity:
            return NewType(cx, kJsNegInfinity);
        case kJsNegInfinity:
            return NewType(cx, kJsPosInfinity);
        default:
            return NewType(cx, kJsNaN);
    }
}

// The last argument picks the operation in Bitwise; the shifts further down use the same three
// numbers for different operations in Shift.
JsValue* JsOperators::BitAnd(JsContextRef* cx, JsValue* a, JsValue* b) { return Bitwise(cx, a, b, 0); }
JsValue* JsOperators::BitXor(JsContextRef* cx, JsValue* a, JsValue* b) { return Bitwise(cx, a, b, 1); }
JsValue* JsOperators::BitOr(JsContextRef* cx, JsValue* a, JsValue* b) { return Bitwise(cx, a, b, 2); }

JsValue* JsOperators::BitNot(JsContextRef* cx, JsValue* a) {
    JsValueRef ha;
    a = Primitive(a, ha);
    if (IsVector(a)) return NewVector(cx, JsVector::Not(VectorOf(a)));
    // Inverts the 32 bits of the int conversion: 5 gives -6.
    return JsContext::NewInt(cx, ~JsValue::ToInt32(a));
}

JsValue* JsOperators::Shl(JsContextRef* cx, JsValue* a, JsValue* b) { return Shift(cx, a, b, 0); }
JsValue* JsOperators::Sar(JsContextRef* cx, JsValue* a, JsValue* b) { return Shift(cx, a, b, 1); }
JsValue* JsOperators::Shr(JsContextRef* cx, JsValue* a, JsValue* b) { return Shift(cx, a, b, 2); }

// Adds delta to the value in cell, stores the sum there and answers the old value after its number
// conversion, so a string "5" answers the int 5.
JsValue* JsOperators::Increment(JsContextRef* cx, JsValueRef* cell, int delta) {
    JsValueRef hold;
    JsValue* v = Primitive(cell->Get(), hold);
    // The old value always gets a cell of its own: the number conversion may answer the very
    // cell or the primitive's, which others still hold.
    JsValueRef old, updated;
    if (IsVector(v)) {
        old.Set(JsContext::CopyValue(cx, v));
        updated.Set(NewVector(cx, JsVector::AddScalar(VectorOf(v), static_cast<float>(delta))));
    } else {
        JsValueRef number;
        JsValue::ToNumber(&number, v, cx);
        switch (number.Type()) {
            case kJsInt:
                old.Set(JsContext::NewInt(cx, number->m_int));
                updated.Set(JsContext::NewInt(cx, WrapAdd(number->m_int, delta)));
                break;
            case kJsFloat:
                old.Set(JsContext::NewFloat(cx, number->m_float));
                updated.Set(JsContext::NewFloat(cx, number->m_float + static_cast<float>(delta)));
                break;
            default:
                old.Set(JsContext::CopyValue(cx, number.Get()));
                // NaN and the infinities do not change when delta is added, so both references
                // share one cell.
                updated = old;
                break;
        }
    }
    // Both cells must exist before the variable is touched, so running out of memory here leaves
    // it as it was.
    if (!old.Get() || !updated.Get()) return nullptr;
    JsValue::AssignInto(cell, cx, updated.Get());
    // In the shared case updated holds the same cell as old. It has to let go first, so that old
    // hands out a cell without this extra count.
    updated.Clear();
    return JsContextState::Unhold(old);
}
