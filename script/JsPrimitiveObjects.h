// The wrapper objects that the object conversion makes of primitive values: Boolean, Int,
// Float, String and Vector objects. Their constructors' natives and prototype methods live with
// the standard library; here is what values need of them.
#pragma once
#include "script/JsContextState.h"
#include "hux/JsObject.h"

class JsBooleanObject : public JsObject {
public:
    JsBooleanObject(JsContextRef* cx, int value);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    // String hint: "true" or "false"; number hint: the boolean.
    void DefaultValue(JsValueRef* out, int hint) override;

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
    uint8_t m_value;
};

class JsIntObject : public JsObject {
public:
    JsIntObject(JsContextRef* cx, int32_t value);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    void DefaultValue(JsValueRef* out, int hint) override;

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
    int32_t m_value;
};

class JsFloatObject : public JsObject {
public:
    enum Kind : int32_t { kFinite = 0, kNaN = 1, kPosInfinity = 2, kNegInfinity = 3 };
    JsFloatObject(JsContextRef* cx, int32_t kind, float value);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    void DefaultValue(JsValueRef* out, int hint) override;

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
    int32_t m_kind;
    float m_value;   // 0.0 unless the kind is finite
};

class JsStringObject : public JsObject {
public:
    JsStringObject(JsContextRef* cx, JsString* string);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    void DefaultValue(JsValueRef* out, int hint) override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
    JsStringRef m_string;
};

class JsVectorObject : public JsObject {
public:
    JsVectorObject(JsContextRef* cx, const JsVector& vector);
    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    // String hint: the text form; number hint: a vector value holding a copy.
    void DefaultValue(JsValueRef* out, int hint) override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;

    static const char16_t* ClassName() { return kClassName; }
    static const char16_t kClassName[];
    JsVector m_vector;
};
