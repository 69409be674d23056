// Array objects: a dense store of value references answering "length" from the element count.
// The Array prototype's methods and the Array constructor live with the standard library.
#pragma once
#include "hux/Export.h"
#include "hux/JsObject.h"

class JsArray : public JsObject {
public:
    HUX_EXPORT static const char16_t* ClassName();

    // The engine's own (not exported): made through JsContext::NewArray.
    explicit JsArray(JsContextRef* cx);
    ~JsArray() override;

    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    const char16_t* GetClassName() override;
    // The elements joined with "," whatever the hint.
    void DefaultValue(JsValueRef* out, int hint) override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;
    int GetIndex(int32_t index, JsValueRef* out, JsContextRef* cx) override;
    int PutIndex(int32_t index, JsValue* value, int flag) override;
    int DeleteIndex(int32_t index, int flag) override;
    void ClearForTeardown() override;

    // Appends a new cell holding a copy of the value; false when memory runs out.
    bool AppendCopy(JsValue* value);
    // The joined text ("," between elements; holes, undefined and null write nothing).
    JsString* Join(const char16_t* separator, int32_t separatorLength);

    // A slot may hold no cell (a hole), read as undefined.
    JsSlotVector<JsValueRef> m_elements;
};
