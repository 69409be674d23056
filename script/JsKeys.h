// How a computed key picks between an indexed element and a named property: non-negative
// integers (ints, integral floats, and strings whose integer text reads back exactly: "7" but not
// "07" or "7.0") are indices, everything else a name interned for the one access.
#pragma once
#include "script/JsContextState.h"

struct JsKey {
    bool isIndex = false;
    int32_t index = 0;
    JsAtomRef name;   // null for an index, or when the name could not be made
};

JsKey JsResolveKey(JsContextRef* cx, JsValue* key);
