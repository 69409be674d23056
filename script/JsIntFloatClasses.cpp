// The Int and Float classes: constructors that convert or wrap numbers, their prototype
// methods and the limits on the constructors.
#include <cstring>

#include "script/JsPrimitiveObjects.h"
#include "script/JsStandardLibrary.h"

namespace {

// SpecialKind indexes this table by type minus kJsFloat, so the rows must keep the order of the
// type constants from kJsFloat to kJsNegInfinity.
constexpr int32_t kWrapperKinds[] = {
    JsFloatObject::kFinite, JsFloatObject::kNaN, JsFloatObject::kPosInfinity, JsFloatObject::kNegInfinity,
};

// The Float object kind of a special number type (NaN for anything not numeric).
int32_t SpecialKind(int32_t type) {
    // The range test guards the table index as well as choosing the kind: a type outside the
    // special numbers gets NaN and never reaches the table.
    return type >= kJsNaN && type <= kJsNegInfinity ? kWrapperKinds[type - kJsFloat] : JsFloatObject::kNaN;
}

void SetObject(JsContextRef* cx, JsValueRef* result, JsObject* object) {
    result->Set(object ? JsContext::NewObjectValue(cx, object) : nullptr);
}

// The hold counts the new cell for the whole call, so it is released on return even when interning
// the name fails and no property takes it.
void PutConstant(JsContextRef* cx, JsValue* object, const char16_t* name, JsValue* value) {
    JsValueRef hold(value);
    JsAtomRef atom = JsAtomRef::Adopt(JsContext::InternText(cx, name));
    if (atom) JsValue::PutProperty(object, atom.Get(), hold.Get());
}

// Copies the bits instead of casting a pointer, which would break the aliasing rules.
float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PutCommonConstants(JsContextRef* cx, JsValue* constructor) {
    PutConstant(cx, constructor, u"NaN", JsContext::NewOfType(cx, kJsNaN));
    PutConstant(cx, constructor, u"NEGATIVE_INFINITY", JsContext::NewOfType(cx, kJsNegInfinity));
    PutConstant(cx, constructor, u"POSITIVE_INFINITY", JsContext::NewOfType(cx, kJsPosInfinity));
}

// A range test: it depends on the int, float, NaN and infinity types being numbered without
// another type between them.
bool IsSpecialOrNumber(int32_t type) { return type >= kJsInt && type <= kJsNegInfinity; }

}  // namespace

// --- Float ---

int JsFloatConstructor(JsContextRef* cx, JsValue*, int kind, int argc, JsValue** argv, JsValueRef* result) {
    JsValue* x = argc > 0 ? argv[0] : nullptr;
    // Called without new, the constructor answers a plain value; with new, it wraps the number in
    // an object.
    if (kind != kJsCallConstruct) {
        if (argc == 0) {
            result->Set(JsContext::NewFloat(cx, 0.0f));
        } else if (JsValue::TypeOf(x) == kJsInt) {
            // A float has 24 significant bits, so larger ints may round: 16777217 becomes
            // 16777216.
            result->Set(JsContext::NewFloat(cx, static_cast<float>(x->m_int)));
        } else if (IsSpecialOrNumber(JsValue::TypeOf(x))) {
            result->Set(JsContext::CopyValue(cx, x));
        } else {
            JsValue::ToNumber(result, x, cx);
        }
        // The interpreter takes 1 as success and pushes the result; any other answer makes it
        // raise the result as an exception.
        return 1;
    }
    if (argc == 0) {
        SetObject(cx, result, new JsFloatObject(cx, JsFloatObject::kFinite, 0.0f));
        return 1;
    }
    JsValueRef number;
    JsValue::ToNumber(&number, x, cx);
    int32_t type = number.Type();
    // Only an int or a float carries a value to wrap. For NaN and the infinities the kind says
    // everything, and the 0.0f is just a filler.
    if (type == kJsInt || type == kJsFloat)
        SetObject(cx, result, new JsFloatObject(cx, JsFloatObject::kFinite, JsValue::ToFloat(number.Get())));
    else
        SetObject(cx, result, new JsFloatObject(cx, SpecialKind(type), 0.0f));
    return 1;
}

namespace {

int FloatToString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (!JsValue::IsClass(self, JsFloatObject::kClassName))
        return JsThrowTypeError(cx, result, "Float.prototype.toString()");
    self->m_object->DefaultValue(result, kJsHintString);
    return 1;
}

int FloatValueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (!JsValue::IsClass(self, JsFloatObject::kClassName))
        return JsThrowTypeError(cx, result, "Float.prototype.valueOf()");
    self->m_object->DefaultValue(result, kJsHintNumber);
    return 1;
}

}  // namespace

// The second column is the length of the name and must change with it. The row of nulls marks the
// end, as the table carries no count.
const JsMethodEntry kJsFloatMethods[] = {
    {u"toString", 8, FloatToString, 0},
    {u"toLocaleString", 14, FloatToString, 0},
    {u"valueOf", 7, FloatValueOf, 0},
    {nullptr, 0, nullptr, 0},
};

void JsPutFloatConstants(JsContextRef* cx, JsValue* constructor) {
    PutConstant(cx, constructor, u"MAX_VALUE", JsContext::NewFloat(cx, FloatOfBits(0x7F7FFFFF)));
    // The smallest positive float, about 1.4e-45, not the most negative one; MIN_VALUE of Int is
    // the most negative int.
    PutConstant(cx, constructor, u"MIN_VALUE", JsContext::NewFloat(cx, FloatOfBits(0x00000001)));
    PutCommonConstants(cx, constructor);
}

// --- Int ---

int JsIntConstructor(JsContextRef* cx, JsValue*, int kind, int argc, JsValue** argv, JsValueRef* result) {
    JsValue* x = argc > 0 ? argv[0] : nullptr;
    if (kind != kJsCallConstruct) {
        if (argc == 0) {
            result->Set(JsContext::NewInt(cx, 0));
        } else if (JsValue::TypeOf(x) == kJsFloat) {
            result->Set(JsContext::NewInt(cx, JsValue::ToInt32(x)));
        } else if (IsSpecialOrNumber(JsValue::TypeOf(x))) {
            // NaN and the infinities pass through unchanged, as an int cell could not represent
            // them.
            result->Set(JsContext::CopyValue(cx, x));
        } else {
            JsValueRef number;
            JsValue::ToNumber(&number, x, cx);
            // Only a float still needs narrowing here; an int or a special number moves to the
            // result as it is.
            if (number.Type() == kJsFloat)
                result->Set(JsContext::NewInt(cx, JsValue::ToInt32(number.Get())));
            else
                *result = std::move(number);
        }
        return 1;
    }
    if (argc == 0) {
        SetObject(cx, result, new JsIntObject(cx, 0));
        return 1;
    }
    JsValueRef number;
    JsValue::ToNumber(&number, x, cx);
    int32_t type = number.Type();
    // JsIntObject stores just an int32, so a special number is wrapped in a JsFloatObject instead.
    // Such an object fails the class test of IntToString and IntValueOf.
    if (type == kJsInt || type == kJsFloat)
        SetObject(cx, result, new JsIntObject(cx, JsValue::ToInt32(number.Get())));
    else
        SetObject(cx, result, new JsFloatObject(cx, SpecialKind(type), 0.0f));
    return 1;
}

namespace {

int IntToString(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    if (!JsValue::IsClass(self, JsIntObject::kClassName))
        return JsThrowTypeError(cx, result, "Int.prototype.toString()");
    int32_t radix = argc > 0 ? JsValue::ToInt32(argv[0]) : 10;
    // A radix out of range falls back to decimal without raising; 36 is the limit because the
    // digits are 0-9 and a-z.
    if (radix < 2 || radix > 36) radix = 10;
    int32_t value = static_cast<JsIntObject*>(self->m_object)->m_value;

    // A sign and 32 binary digits at most.
    char16_t buffer[34];
    // Digits are written backwards from the terminator at index 33. For -255 in radix 16, f goes
    // to 32 and 31 and the sign to 30, so the text is "-ff" with length 33 - 30 = 3. INT32_MIN in
    // radix 2 fills the buffer down to index 0.
    int32_t at = 33;
    buffer[at] = 0;
    // Negated as unsigned because -INT32_MIN overflows an int32; here it gives 2147483648.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The test comes last so that zero still yields one digit.
    do {
        uint32_t digit = magnitude % static_cast<uint32_t>(radix);
        buffer[--at] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    if (value < 0) buffer[--at] = u'-';
    JsSetStringResult(cx, result, JsString::CreateN(buffer + at, 33 - at));
    return 1;
}

int IntValueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (!JsValue::IsClass(self, JsIntObject::kClassName))
        return JsThrowTypeError(cx, result, "Int.prototype.valueOf()");
    result->Set(JsContext::NewInt(cx, static_cast<JsIntObject*>(self->m_object)->m_value));
    return 1;
}

}  // namespace

// toLocaleString shares IntToString, so it also reads a radix from its first argument.
const JsMethodEntry kJsIntMethods[] = {
    {u"toString", 8, IntToString, 1},
    {u"toLocaleString", 14, IntToString, 0},
    {u"valueOf", 7, IntValueOf, 0},
    {nullptr, 0, nullptr, 0},
};

void JsPutIntConstants(JsContextRef* cx, JsValue* constructor) {
    PutConstant(cx, constructor, u"MAX_VALUE", JsContext::NewInt(cx, INT32_MAX));
    PutConstant(cx, constructor, u"MIN_VALUE", JsContext::NewInt(cx, INT32_MIN));
    PutCommonConstants(cx, constructor);
}
