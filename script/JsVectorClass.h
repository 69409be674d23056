// The Vector constructor and the Vector prototype's methods, for the standard globals to
// install.
#pragma once
#include "script/JsContextState.h"

int JsVectorConstructor(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result);
// toString, toLocaleString, valueOf; ends with an empty row.
extern const JsMethodEntry kJsVectorMethods[];
