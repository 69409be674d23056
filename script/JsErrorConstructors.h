// The engine's side of Error objects: the class identity and the seven constructors.
#pragma once

#include "hux/JsError.h"
#include "hux/JsFunction.h"
#include "script/JsObjects.h"

inline const char16_t* JsError::ClassName() { return kJsErrorClassName; }

// The seven constructors (Error, EvalError ... URIError), bound with declared count 1.
extern const JsNativeCallback JsErrorConstructor[kJsErrorKindCount];
// The global names of the kinds ("Error" ... "URIError").
extern const char* const kJsErrorKindNames[kJsErrorKindCount];
