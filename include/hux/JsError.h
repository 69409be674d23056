// Error objects: every exception the engine raises itself, and those made by the seven Error
// constructors. The kind shows only through the prototype.
#pragma once
#include "hux/Export.h"
#include "hux/JsFunction.h"
#include "hux/JsObject.h"

enum JsErrorKind : int {
    kJsError = 0,
    kJsEvalError = 1,
    kJsRangeError = 2,
    kJsReferenceError = 3,
    kJsSyntaxError = 4,
    kJsTypeError = 5,
    kJsURIError = 6,
    kJsErrorKindCount = 7,
};

class JsError : public JsObject {
public:
    HUX_EXPORT explicit JsError(JsContextRef* cx);

    int IsClass(const char16_t* className) override;
    HUX_EXPORT int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    // Writes the uncaught-exception report through the context's error output callback.
    virtual void Report();

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
};

// The seven constructors (Error, EvalError ... URIError), bound with declared count 1.
extern const JsNativeCallback JsErrorConstructor[kJsErrorKindCount];
// The global names of the kinds ("Error" ... "URIError").
extern const char* const kJsErrorKindNames[kJsErrorKindCount];
