// Function objects: native functions (a host callback) and script functions (code of an image).
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/JsObject.h"

// Call kinds passed to natives.
enum JsCallKind : int { kJsCallConstruct = 0, kJsCallPlain = 1, kJsCallMethod = 2 };

// Every native script function: answers 1 with its result in `result`, or 0 with the exception
// value in `result`.
using JsNativeCallback = int (*)(JsContextRef* cx, JsValue* self, int kind, int argc,
                                 JsValue** argv, JsValueRef* result);

class JsNativeFunction : public JsObject {
public:
    HUX_EXPORT static const char16_t* ClassName();

    // The engine's own (not exported): made through JsContext::NewNativeFunction.
    JsNativeFunction(JsContextRef* cx, JsNativeCallback callback, int32_t declaredCount);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;

    // Runs the callback as one nesting level; 0 without a callback (result untouched).
    int Invoke(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
               JsValueRef* result);

    JsNativeCallback m_callback;
    uint8_t m_declaredCount;
};

class JsScriptFunction : public JsObject {
public:
    HUX_EXPORT static const char16_t* ClassName();

    // The engine's own (not exported): made by the code of an image.
    JsScriptFunction(JsContextRef* cx, uint32_t entry, int32_t argCount, int32_t localsCount);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;

    uint32_t m_entry;
    uint8_t m_argCount;
    uint16_t m_localsCount;
};
