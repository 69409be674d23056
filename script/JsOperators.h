// The arithmetic, bitwise, shift and increment operators of the interpreter over every kind of
// value. Each answers a new cell with count 0 (null when memory runs out) and raises nothing:
// what cannot be converted becomes NaN or 0.
#pragma once
#include "script/JsContextState.h"

struct JsOperators {
    static JsValue* Add(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Sub(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Mul(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Div(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Mod(JsContextRef* cx, JsValue* a, JsValue* b);
    // Unary plus answers the operand's own cell for numbers and vectors.
    static JsValue* Plus(JsContextRef* cx, JsValue* a);
    static JsValue* Neg(JsContextRef* cx, JsValue* a);
    static JsValue* BitAnd(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* BitXor(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* BitOr(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* BitNot(JsContextRef* cx, JsValue* a);
    static JsValue* Shl(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Sar(JsContextRef* cx, JsValue* a, JsValue* b);
    static JsValue* Shr(JsContextRef* cx, JsValue* a, JsValue* b);
    // The increments: the cell takes its value plus `delta` (1 or -1) in place; the answer is a
    // new cell holding the old value converted to a number (a vector stays a vector), or null
    // when memory runs out. The conversion may run script that moves the value stack: `cell` is
    // a holder of the caller's own, never a slot of that stack.
    static JsValue* Increment(JsContextRef* cx, JsValueRef* cell, int delta);

    // Integer division and remainder without the processor's trap on INT32_MIN / -1.
    static int32_t IntDiv(int32_t a, int32_t b) {
        return b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b;
    }
    static int32_t IntMod(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
    static int32_t WrapAdd(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    static int32_t WrapSub(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }
    static int32_t WrapMul(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    }
    // Where two ints give an int by the int rules: a product with an int 0 may be -0.0 and a
    // remainder by 0 is NaN, which only the full rules give.
    static bool IntProduct(int32_t a, int32_t b) { return a != 0 && b != 0; }
    static bool IntRemainder(int32_t b) { return b != 0; }
};
