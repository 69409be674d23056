// The Arguments object of a script call, and call and apply of the Function prototypes.
#pragma once
#include <cstdint>

#include "hux/JsFunction.h"

// What the caller of a script function does with its argument cells once the call is over.
enum class JsArgumentCells {
    // It keeps them (natives calling through InvokeFunction): each argument is copied into a
    // cell of the Arguments object's own.
    kKept,
    // It releases them at once (the call instructions, which detached them from the value
    // stack): a cell that only the argument array holds is nobody else's and becomes the
    // element itself, which nobody can tell from a copy.
    kReleased,
};

class JsArguments final : public JsObject {
public:
    JsArguments(JsContextRef* cx);
    ~JsArguments() override;
    // Expects the elements cleared (a new or ClearForReuse'd object). False when memory runs out.
    bool Reset(int32_t argc, JsValue** argv, JsValue* callee,
               JsArgumentCells cells = JsArgumentCells::kKept);
    // Keeps the element count, drops every element and the callee and the own properties.
    void ClearForReuse();
    // The cell that takes an argument: the argument's own when `cells` allows and nobody else
    // holds it, else a new cell with a copy (null when memory runs out). No count is added.
    static JsValue* CellFor(JsContextRef* cx, JsValue* value, JsArgumentCells cells);

    int IsClass(const char16_t* className) override;
    int IsInstanceOf(const char16_t* className) override;
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;
    int GetIndex(int32_t index, JsValueRef* out, JsContextRef* cx) override;
    int PutIndex(int32_t index, JsValue* value, int flag) override;
    int DeleteIndex(int32_t index, int flag) override;
    void ClearForTeardown() override;

    static const char16_t kClassName[];

    JsValueRef m_callee;
    JsSlotVector<JsValueRef> m_elements;
};

// call and apply of the two Function prototypes.
struct JsFunctionProto {
    static int nativeCall(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                          JsValueRef* result);
    static int nativeApply(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                           JsValueRef* result);
    static int scriptCall(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                          JsValueRef* result);
    static int scriptApply(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                           JsValueRef* result);
};
