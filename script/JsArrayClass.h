// The Array constructor and the twelve methods of the Array prototype, for the standard
// globals to install.
#pragma once
#include "script/JsContextState.h"

int JsArrayConstructor(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result);
// toString, toLocaleString, concat, join, pop, push, reverse, shift, slice, sort, splice,
// unshift, in installation order; ends with an empty row.
extern const JsMethodEntry kJsArrayMethods[];
