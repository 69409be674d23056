// Error objects: every exception the engine raises itself, and those made by the seven Error
// constructors. The kind shows only through the prototype.
#pragma once
#include "hux/Export.h"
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
    HUX_EXPORT int IsInstanceOf(const char16_t* className) override;

    // The engine's own (not exported).
    int IsClass(const char16_t* className) override;
    const char16_t* GetClassName() override;
    // Writes the uncaught-exception report through the context's error output callback.
    virtual void Report();
    static inline const char16_t* ClassName();
};
