// The standard globals of a context: the built-in prototypes with their methods, the global
// functions, the constructors and Math; and parseInt, parseFloat, isNaN and isFinite.
#include <cmath>

#include "script/JsContextState.h"
#include "script/JsArrayClass.h"
#include "script/JsPrimitiveObjects.h"
#include "script/JsStandardLibrary.h"
#include "script/JsVectorClass.h"

// Fills a context with its standard library and implements the global number functions. The order
// of installation matters: prototype objects are made and linked first, then get their methods
// from tables like this one, and the constructors that refer to them come last. InstallVectorClass
// adds one more class on top and needs the Object prototype to be in place. The parse functions
// read the longest valid start of the argument's text and give NaN when there is none, whereas a
// call without arguments is a TypeError.
const JsMethodEntry kJsObjectMethods[] = {
    {u"toString", 8, JsObjectProto::toString, 0},
    {u"toLocaleString", 14, JsObjectProto::toString, 0},
    {u"valueOf", 7, JsObjectProto::valueOf, 0},
    {u"hasOwnProperty", 14, JsObjectProto::hasOwnProperty, 1},
    {u"isPrototypeOf", 13, JsObjectProto::isPrototypeOf, 1},
    {nullptr, 0, nullptr, 0},
};

// The second field is the character count of the name and must change with it: "apply" has 5. The
// entry with a null name ends the table.
const JsMethodEntry kJsScriptFunctionMethods[] = {
    {u"call", 4, JsFunctionProto::scriptCall, 1},
    {u"apply", 5, JsFunctionProto::scriptApply, 2},
    {nullptr, 0, nullptr, 0},
};

// A separate table, because nativeCall and nativeApply reject a self that is not a native
// function.
const JsMethodEntry kJsNativeFunctionMethods[] = {
    {u"call", 4, JsFunctionProto::nativeCall, 1},
    {u"apply", 5, JsFunctionProto::nativeApply, 2},
    {nullptr, 0, nullptr, 0},
};

// Takes over the caller's reference to the string. A null string becomes an empty one, and if that
// cannot be made either, the result is set to null.
void JsSetStringResult(JsContextRef* cx, JsValueRef* result, JsString* adopted) {
    JsStringRef text = JsStringRef::Adopt(adopted ? adopted : JsString::Create(u""));
    result->Set(text ? JsContext::NewString(cx, text.Get()) : nullptr);
}

namespace {

// The prototypes in the order they are made.
constexpr JsPrototypeSlot kMadePrototypes[] = {
    kProtoObject, kProtoScriptFunction, kProtoNativeFunction, kProtoInt, kProtoFloat,
    kProtoString, kProtoBoolean, kProtoArray, kProtoError, kProtoEvalError, kProtoRangeError,
    kProtoReferenceError, kProtoSyntaxError, kProtoTypeError, kProtoURIError,
};

void PutNamed(JsContextRef* cx, JsValue* object, const char16_t* name, JsValue* value) {
    // Callers may pass a newly made value straight in; holding it keeps it alive while the name is
    // interned.
    JsValueRef hold(value);
    JsAtomRef atom = JsAtomRef::Adopt(JsContext::InternText(cx, name));
    if (atom) JsValue::PutProperty(object, atom.Get(), hold.Get());
}

// Binds a new native function to a global; the caller gets the function (held) back.
JsValueRef BindNative(JsContextRef* cx, const char* global, JsNativeCallback callback, int32_t count) {
    JsValueRef function(JsContext::NewNativeFunction(cx, callback, count));
    JsContext::SetGlobal(cx, global, function.Get());
    return function;
}

// A constructor bound to its global, with "prototype" put whether or not the global exists.
JsValueRef BindConstructor(JsContextRef* cx, const char* global, JsNativeCallback callback,
                           JsPrototypeSlot slot) {
    JsContextState* context = JsContextOf(cx);
    JsValueRef function = BindNative(cx, global, callback, 1);
    JsValue::PutProperty(function.Get(), context->Atom(kAtomPrototype), context->Prototype(slot));
    return function;
}

bool IsWhiteSpace(char16_t c) {
    // The range covers line feed, vertical tab, form feed and carriage return.
    return c == u' ' || c == u'\t' || (c >= 0x0A && c <= 0x0D);
}

// Digit value of a character in radixes up to 36, or 99.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than any radix, so a loop that tests for a value below the radix also stops at the
    // zero that ends the text.
    return 99;
}

// 1.0 multiplied by 10 n times in single precision. From 39 steps on the product is infinite
// and stays so; stopping there keeps the result and bounds the work for huge exponents.
float PowerOfTen(int64_t n) {
    float power = 1.0f;
    for (int64_t i = 0; i < n && i < 64; ++i) power *= 10.0f;
    return power;
}

// The type of a value's number conversion: a float is a float whatever its payload, as only the
// NaN and infinity types are the special values.
int32_t NumberKind(JsValue* v, JsContextRef* cx) {
    JsValueRef number;
    JsValue::ToNumber(&number, v, cx);
    // A conversion that yields no value counts as NaN, so isNaN answers true for it and isFinite
    // false.
    return number.Get() ? number.Type() : kJsNaN;
}

}  // namespace

int JsIsNaN(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) return JsThrowTypeError(cx, result, "isNaN()");
    result->Set(JsContext::NewBoolean(cx, NumberKind(argv[0], cx) == kJsNaN));
    return 1;
}

int JsIsFinite(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) return JsThrowTypeError(cx, result, "isFinite()");
    int32_t type = NumberKind(argv[0], cx);
    // The infinities and NaN are types of their own here, so testing for the two ordinary number
    // types is enough.
    result->Set(JsContext::NewBoolean(cx, type == kJsInt || type == kJsFloat));
    return 1;
}

int JsParseInt(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) return JsThrowTypeError(cx, result, "parseInt()");
    int32_t radix = 10;
    if (argc >= 2) {
        radix = JsValue::ToInt32(argv[1]);
        // A radix of 0 means the default of 10; 1 or 37 gives NaN before the text is even
        // converted.
        if (radix == 0) radix = 10;
        if (radix < 2 || radix > 36) {
            result->Set(JsContext::NewOfType(cx, kJsNaN));
            return 1;
        }
    }
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(argv[0]));
    const char16_t* p = text ? text->m_text : u"";
    while (IsWhiteSpace(*p)) ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+') ++p;
    int digits = 0;
    if (*p == u'0') {
        ++p;
        if (*p == u'x' || *p == u'X') {
            ++p;
            radix = 16;
        } else {
            radix = 8;
            // The zero just passed is itself a digit, so "0" gives 0 and not NaN. After "0x" the
            // count stays 0, so the prefix alone is not a number.
            digits = 1;
        }
    }
    // Wraps at 32 bits: unsigned, so overflow is defined.
    uint32_t value = 0;
    // Stops at the first character that is no digit in this radix: "12px" goes 1, then 1 * 10 + 2
    // = 12, and p, worth 25, ends it.
    for (int d; (d = DigitValue(*p)) < radix; ++p, ++digits) value = value * static_cast<uint32_t>(radix) + d;

    // An integer has no negative zero, so "-0" becomes a float. The negation is done unsigned,
    // which lets "-2147483648" through without signed overflow.
    if (digits == 0)
        result->Set(JsContext::NewOfType(cx, kJsNaN));
    else if (negative && value == 0)
        result->Set(JsContext::NewFloat(cx, -0.0f));
    else
        result->Set(JsContext::NewInt(cx, static_cast<int32_t>(negative ? 0u - value : value)));
    return 1;
}

int JsParseFloat(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) return JsThrowTypeError(cx, result, "parseFloat()");
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(argv[0]));
    const char16_t* p = text ? text->m_text : u"";
    while (IsWhiteSpace(*p)) ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+') ++p;

    static constexpr char16_t kInfinity[] = u"Infinity";
    // The comparison ends at the first difference, which includes the text's closing zero, so a
    // short text is not read past its end. Text after the eight letters is ignored.
    int matched = 0;
    while (matched < 8 && p[matched] == kInfinity[matched]) ++matched;
    if (matched == 8) {
        result->Set(JsContext::NewOfType(cx, negative ? kJsNegInfinity : kJsPosInfinity));
        return 1;
    }

    float acc = 0.0f;
    bool present = false;
    bool point = false;
    // Digits are gathered as one whole number and the places after the point are just counted:
    // "12.5" gives 125 with a fraction of 1, scaled back to 12.5 below.
    int64_t fraction = 0;
    for (;; ++p) {
        if (*p >= u'0' && *p <= u'9') {
            acc = acc * 10.0f + static_cast<float>(*p - u'0');
            present = true;
            if (point) ++fraction;
        } else if (*p == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Done even for zero, so "-0" keeps its sign as a negative zero.
    if (negative) acc *= -1.0f;
    if (*p == u'e' || *p == u'E') {
        ++p;
        bool negativeExponent = *p == u'-';
        if (*p == u'-' || *p == u'+') ++p;
        uint32_t exponent = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) exponent = exponent * 10u + static_cast<uint32_t>(*p - u'0');
        int32_t e = static_cast<int32_t>(exponent);
        // The exponent is merged into the count of decimal places with its sign reversed, so one
        // scaling does for both: "1.5e3" has 15 and 1 - 3 = -2, giving 15 * 100 = 1500. An
        // exponent without digits adds 0. The negation is in 64 bits because the lowest 32-bit
        // value has no positive counterpart.
        fraction += negativeExponent ? e : -static_cast<int64_t>(e);
    }
    if (fraction > 0) acc /= PowerOfTen(fraction);
    if (fraction < 0) acc *= PowerOfTen(-fraction);

    // Without a digit there is no number, so "." and "e5" give NaN although the loop accepted the
    // point.
    result->Set(present ? JsContext::NewFloat(cx, acc) : JsContext::NewOfType(cx, kJsNaN));
    return 1;
}

void JsContext::InstallStandardGlobals(JsContextRef* cx) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return;

    // All these slots are filled before the first function is made, since a native function takes
    // its prototype from its slot in the constructor. Made earlier, it would lack call and apply.
    for (JsPrototypeSlot slot : kMadePrototypes) context->m_prototypes[slot].Set(NewObject(cx));
    JsValue* objectPrototype = context->Prototype(kProtoObject);
    // The Object prototype ends the chain, so its own link is cleared before the others are linked
    // to it.
    if (JsValue::IsObject(objectPrototype)) objectPrototype->m_object->m_prototype.Clear();
    for (JsPrototypeSlot slot : kMadePrototypes)
        if (slot != kProtoObject) JsValue::SetPrototype(context->Prototype(slot), objectPrototype);

    DefineMethods(cx, context->Prototype(kProtoBoolean), kJsBooleanMethods);
    DefineMethods(cx, context->Prototype(kProtoInt), kJsIntMethods);
    DefineMethods(cx, context->Prototype(kProtoFloat), kJsFloatMethods);
    DefineMethods(cx, objectPrototype, kJsObjectMethods);
    DefineMethods(cx, context->Prototype(kProtoArray), kJsArrayMethods);
    DefineMethods(cx, context->Prototype(kProtoString), kJsStringMethods);
    DefineMethods(cx, context->Prototype(kProtoScriptFunction), kJsScriptFunctionMethods);
    DefineMethods(cx, context->Prototype(kProtoNativeFunction), kJsNativeFunctionMethods);

    BindNative(cx, "write", JsWrite, 1);
    BindNative(cx, "writeln", JsWriteln, 1);
    BindNative(cx, "parseInt", JsParseInt, 2);
    BindNative(cx, "parseFloat", JsParseFloat, 1);
    BindNative(cx, "isNaN", JsIsNaN, 1);
    BindNative(cx, "isFinite", JsIsFinite, 1);

    BindConstructor(cx, "Object", JsObjectConstructor, kProtoObject);
    BindConstructor(cx, "Array", JsArrayConstructor, kProtoArray);
    {
        // The constructor is held because fromCharCode goes on String itself, not on the prototype
        // that strings inherit from.
        JsValueRef string = BindConstructor(cx, "String", JsStringConstructor, kProtoString);
        PutNamed(cx, string.Get(), u"fromCharCode", NewNativeFunction(cx, JsStringFromCharCode, 1));
    }
    BindConstructor(cx, "Boolean", JsBooleanConstructor, kProtoBoolean);
    // The temporary reference lives until the end of the full statement, so the pointer from Get
    // stays valid during the call.
    JsPutIntConstants(cx, BindConstructor(cx, "Int", JsIntConstructor, kProtoInt).Get());
    JsPutFloatConstants(cx, BindConstructor(cx, "Float", JsFloatConstructor, kProtoFloat).Get());
    for (int kind = 0; kind < kJsErrorKindCount; ++kind) {
        // Relies on the error slots being consecutive and in the order of the kinds: kind 5 must
        // land on the TypeError prototype.
        auto slot = static_cast<JsPrototypeSlot>(kProtoError + kind);
        BindConstructor(cx, kJsErrorKindNames[kind], JsErrorConstructor[kind], slot);
        JsValue* prototype = context->Prototype(slot);
        JsValueRef name(JsContextState::NewAsciiString(cx, kJsErrorKindNames[kind]));
        // An error without a message of its own can then inherit an empty text, where the report
        // would otherwise convert a missing property.
        JsValueRef empty(JsContextState::NewAsciiString(cx, ""));
        JsValue::PutProperty(prototype, context->Atom(kAtomName), name.Get());
        JsValue::PutProperty(prototype, context->Atom(kAtomMessage), empty.Get());
    }

    // Math's methods are made only for a script that names Math.
    JsValueRef math(NewObject(cx));
    if (SetGlobal(cx, "Math", math.Get())) {
        DefineMethods(cx, math.Get(), kJsMathMethods);
        JsPutMathConstants(cx, math.Get());
    }

    SetGlobal(cx, "undefined", NewUndefined(cx));
    SetGlobal(cx, "NaN", NewOfType(cx, kJsNaN));
    SetGlobal(cx, "Infinity", NewOfType(cx, kJsPosInfinity));
}

// Must run after InstallStandardGlobals, which makes the Object prototype linked here and the one
// that the new native functions take.
void JsContext::InstallVectorClass(JsContextRef* cx) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return;
    context->m_prototypes[kProtoVector].Set(NewObject(cx));
    JsValue* prototype = context->Prototype(kProtoVector);
    JsValue::SetPrototype(prototype, context->Prototype(kProtoObject));
    DefineMethods(cx, prototype, kJsVectorMethods);
    // Bound by hand, because BindConstructor always declares one argument and this constructor
    // declares two.
    JsValueRef constructor = BindNative(cx, "Vector", JsVectorConstructor, 2);
    JsValue::PutProperty(constructor.Get(), context->Atom(kAtomPrototype), prototype);
}
