// The engine's standard library: the natives and method tables that the standard globals
// install (global functions, Boolean, Int, Float, String and Math), and the small helpers they
// share.
#pragma once
#include <cstdint>

#include "script/JsContextState.h"

#define HUX_JS_NATIVE(name) \
    int name(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result)

// Global functions.
HUX_JS_NATIVE(JsParseInt);
HUX_JS_NATIVE(JsParseFloat);
HUX_JS_NATIVE(JsIsNaN);
HUX_JS_NATIVE(JsIsFinite);

// Constructors (declared argument count 1).
HUX_JS_NATIVE(JsBooleanConstructor);
HUX_JS_NATIVE(JsIntConstructor);
HUX_JS_NATIVE(JsFloatConstructor);
HUX_JS_NATIVE(JsStringConstructor);
HUX_JS_NATIVE(JsStringFromCharCode);

// Prototype method tables, ended by a null row.
extern const JsMethodEntry kJsBooleanMethods[];
extern const JsMethodEntry kJsIntMethods[];
extern const JsMethodEntry kJsFloatMethods[];
extern const JsMethodEntry kJsStringMethods[];
extern const JsMethodEntry kJsObjectMethods[];
extern const JsMethodEntry kJsScriptFunctionMethods[];
extern const JsMethodEntry kJsNativeFunctionMethods[];
// The functions of the Math object.
extern const JsMethodEntry kJsMathMethods[];

// The limits put on the Int and Float constructors, and the constants of Math.
void JsPutIntConstants(JsContextRef* cx, JsValue* constructor);
void JsPutFloatConstants(JsContextRef* cx, JsValue* constructor);
void JsPutMathConstants(JsContextRef* cx, JsValue* math);

// Float to int by truncation toward zero; out of range saturates and NaN gives 0, the same rule
// as the value conversions.
inline int32_t JsTruncateFloat(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Raises a TypeError with the given message: the native's answer 0.
inline int JsThrowTypeError(JsContextRef* cx, JsValueRef* result, const char* message) {
    result->Set(JsContext::NewError(cx, kJsTypeError, message));
    return 0;
}

// A string value of a string the caller holds one count of (the count passes to the value);
// a null string gives the empty string.
void JsSetStringResult(JsContextRef* cx, JsValueRef* result, JsString* adopted);
