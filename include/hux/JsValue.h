// Script values: the reference-counted JsValue cell, the holder word JsValueRef and the
// conversions of values.
//
// Ownership: a new cell comes with count 0; the first holder that stores it (JsValueRef) takes
// the first count, and the release that takes it to 0 or below gives the cell back to its pool.
// Strings and objects are shared by count; a vector payload is copied into a slot per cell.
// Value arguments are JsValue pointers; a null pointer reads as undefined everywhere.
#pragma once
#include <cstdint>
#include <utility>

#include "hux/Export.h"
#include "hux/JsString.h"
#include "hux/JsVector.h"

class JsObject;
class JsContextRef;
struct JsValue;
struct JsVectorSlot;

enum JsType : int32_t {
    kJsUndefined = 0,
    kJsNull = 1,
    kJsBoolean = 2,
    kJsInt = 3,
    kJsFloat = 4,
    kJsNaN = 5,
    kJsPosInfinity = 6,
    kJsNegInfinity = 7,
    kJsString = 8,
    kJsVector = 9,
    kJsObject = 10,
};

// Hints of JsObject::DefaultValue.
enum JsHint : int { kJsHintNumber = 0, kJsHintString = 1 };

class JsValueRef;

// The head of a context's value pool: all of the pool that the inline release of a cell needs.
struct JsValueFreeList {
    JsValue* m_free = nullptr;

    inline void Give(JsValue* cell);
};

struct JsValue {
    int32_t m_refCount;
    int32_t m_type;
    union {
        uint32_t m_boolean;   // read as its low byte
        int32_t m_int;
        float m_float;
        JsString* m_string;   // one count held
        JsVectorSlot* m_vector;   // owned by this cell alone
        JsObject* m_object;   // one count held
    };
    JsValueFreeList* m_pool;   // the pool's free list; null for a cell on the main heap
    JsValue* m_next;       // free-list link while the cell is free

    static int32_t TypeOf(const JsValue* v) { return v ? v->m_type : kJsUndefined; }
    static bool IsObject(const JsValue* v) { return v && v->m_type == kJsObject; }
    static bool IsNumber(const JsValue* v) {
        return v && v->m_type >= kJsInt && v->m_type <= kJsNegInfinity;
    }
    bool BooleanValue() const { return (m_boolean & 0xFF) != 0; }

    // Drops one count; at 0 or below releases the payload and gives the cell back. Null ignored.
    HUX_EXPORT static void Release(JsValue* v);
    // Release inline: the count and a payload-free pooled cell without a call, the rest
    // through Release.
    static inline void Unref(JsValue* v);

    // In-place assignment (variables, properties): dest's cell takes a copy of src's value.
    HUX_EXPORT static void AssignInto(JsValueRef* dest, JsContextRef* cx, JsValue* src);

    HUX_EXPORT static int ToBoolean(JsValue* v);
    HUX_EXPORT static int32_t ToInt32(JsValue* v);
    HUX_EXPORT static uint32_t ToUint32(JsValue* v);
    HUX_EXPORT static float ToFloat(JsValue* v);
    HUX_EXPORT static void ToNumber(JsValueRef* out, JsValue* v, JsContextRef* cx);
    // The text of a value with one count for the caller (null only when memory runs out).
    HUX_EXPORT static JsString* ToString(JsValue* v);
    HUX_EXPORT static JsString* TypeText(int32_t type);

    // Object protocol forwarders; other values do what JsValue.cpp says.
    HUX_EXPORT static void SetPrototype(JsValue* v, JsValue* prototype);
    HUX_EXPORT static int IsClass(JsValue* v, const char16_t* className);
    HUX_EXPORT static int IsInstanceOf(JsValue* v, const char16_t* className);
    HUX_EXPORT static int GetProperty(JsValue* v, JsContextRef* cx, JsAtom* atom, JsValueRef* out);
    HUX_EXPORT static int PutProperty(JsValue* v, JsAtom* atom, JsValue* value);

    // The engine's own (not exported).
    // The release at 0 or below of a cell with a payload or without a pool.
    static void Free(JsValue* v);
    // Releases the payload and leaves the cell undefined; the count is untouched.
    static void ClearPayload(JsValue* v);
    // A count taken and dropped: frees a cell that nobody holds.
    static void Drop(JsValue* v);
    static uint16_t ToUint16(JsValue* v);
    static void ToInteger(JsValueRef* out, JsValue* v, JsContextRef* cx);
    static void ToObject(JsValueRef* out, JsValue* v, JsContextRef* cx);
    static void ToPrimitiveNumber(JsValueRef* out, JsValue* object);
    static void ToPrimitiveString(JsValueRef* out, JsValue* object);
    static int LooseEquals(JsContextRef* cx, JsValue* a, JsValue* b);
    static int StrictEquals(JsValue* a, JsValue* b);
    static int Compare(JsContextRef* cx, JsValue* a, JsValue* b);
    static int SetComponent(JsValue* vector, JsContextRef* cx, int32_t index, JsValue* value);
    static int DeleteProperty(JsValue* v, JsAtom* atom);
    static int GetIndex(JsValue* v, JsContextRef* cx, int32_t index, JsValueRef* out);
    static int PutIndex(JsValue* v, int32_t index, JsValue* value);
    static int DeleteIndex(JsValue* v, int32_t index);
};

inline void JsValueFreeList::Give(JsValue* cell) {
    cell->m_type = kJsUndefined;
    cell->m_next = m_free;
    m_free = cell;
}

// One word holding a cell with one count, or null (undefined). Copying adds a count.
class JsValueRef {
public:
    JsValueRef() = default;
    explicit JsValueRef(JsValue* v) : m_value(v) {
        if (v) ++v->m_refCount;
    }
    JsValueRef(const JsValueRef& o) : JsValueRef(o.m_value) {}
    JsValueRef(JsValueRef&& o) noexcept : m_value(std::exchange(o.m_value, nullptr)) {}
    JsValueRef& operator=(const JsValueRef& o) {
        Assign(&o);
        return *this;
    }
    // The move, the destructor and Unref run for nearly every script instruction: kept inline.
    [[gnu::always_inline]] JsValueRef& operator=(JsValueRef&& o) noexcept {
        if (this != &o) {
            JsValue::Unref(m_value);
            m_value = std::exchange(o.m_value, nullptr);
        }
        return *this;
    }
    [[gnu::always_inline]] ~JsValueRef() { JsValue::Unref(m_value); }

    // Stores the cell: nothing when it is the held cell, else the old one is released and the
    // new one counted.
    HUX_EXPORT void Set(JsValue* v);
    HUX_EXPORT void Assign(const JsValueRef* source);
    // Set, inline.
    [[gnu::always_inline]] void Store(JsValue* v) {
        if (v == m_value) return;
        if (v) ++v->m_refCount;
        JsValue::Unref(std::exchange(m_value, v));
    }
    void Clear() { JsValue::Unref(std::exchange(m_value, nullptr)); }
    // Hands the held count to the caller.
    JsValue* Detach() { return std::exchange(m_value, nullptr); }

    JsValue* Get() const { return m_value; }
    JsValue* operator->() const { return m_value; }
    int32_t Type() const { return JsValue::TypeOf(m_value); }
    bool IsObject() const { return JsValue::IsObject(m_value); }
    JsObject* Object() const { return IsObject() ? m_value->m_object : nullptr; }

private:
    JsValue* m_value = nullptr;
};

[[gnu::always_inline]] inline void JsValue::Unref(JsValue* v) {
    if (!v) return;
    if (v->m_refCount > 1) {
        --v->m_refCount;
        return;
    }
    if (v->m_type < kJsString && v->m_pool) {
        // No payload to release: the same steps as Release without the call.
        v->m_refCount = 0;
        v->m_string = nullptr;
        v->m_pool->Give(v);
        return;
    }
    Release(v);
}
