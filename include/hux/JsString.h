// Script text: reference-counted immutable UTF-16 strings and interned property names (atoms).
// Every record lives on the script heap. Counts are plain ints: one thread per context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "hux/Export.h"
#include "hux/JsHeap.h"

// Class-level allocation of every engine record: the script heap.
#define HUX_JS_HEAP_ALLOCATED                                               \
    static void* operator new(size_t size) noexcept { return JsMalloc(size); } \
    static void* operator new(size_t, void* where) noexcept { return where; }  \
    static void operator delete(void* block) noexcept { JsFree(block); }

// Holds one count of a JsString or JsAtom (anything with a static Release and m_refCount).
template <typename T>
class JsRef {
public:
    JsRef() = default;
    // Takes over a count the caller already holds (creation results come with count 1).
    static JsRef Adopt(T* p) {
        JsRef r;
        r.m_ptr = p;
        return r;
    }
    // Adds a count of its own.
    static JsRef Share(T* p) {
        if (p) ++p->m_refCount;
        return Adopt(p);
    }
    JsRef(const JsRef& o) : m_ptr(o.m_ptr) {
        if (m_ptr) ++m_ptr->m_refCount;
    }
    JsRef(JsRef&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    JsRef& operator=(JsRef o) noexcept {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }
    ~JsRef() { T::Release(m_ptr); }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    T* Detach() { return std::exchange(m_ptr, nullptr); }
    void Reset() { T::Release(std::exchange(m_ptr, nullptr)); }

private:
    T* m_ptr = nullptr;
};

struct JsString {
    int32_t m_refCount;
    int32_t m_length;   // units, terminator not counted; inner zero units allowed
    char16_t* m_text;   // m_length + 1 units, the last one 0

    // New string with count 1, or null when memory runs out. A null text gives the empty string.
    HUX_EXPORT static JsString* Create(const char16_t* text);
    // Drops one count; destroys at 0 or below. Null is ignored.
    HUX_EXPORT static void Release(JsString* s);
    // 0 equal, else first unequal unit of a minus that of b (see the .cpp for prefixes).
    HUX_EXPORT static int Compare(const JsString* a, const JsString* b);

    // The engine's own (not exported).
    static JsString* CreateN(const char16_t* text, int32_t length);
    // A string of `length` units (terminator set) whose text the caller fills before sharing it.
    static JsString* Allocate(int32_t length);
    static JsString* FromAscii(const char* text);
    static JsString* FromInt(int32_t value);
    static JsString* FromFloat(float value);
    // "<c0,c1,...>" with each component's number text (or NaN, Infinity, -Infinity).
    static JsString* FromVector(const struct JsVector& vector);

    HUX_JS_HEAP_ALLOCATED
};
using JsStringRef = JsRef<JsString>;

class JsNameTable;

// An interned property name of one context: two names are the same property exactly when they
// are the same atom, so property maps compare atom addresses only.
struct JsAtom {
    int32_t m_refCount;
    int32_t m_length;
    char16_t* m_text;       // zero-terminated copy
    JsNameTable* m_table;   // the table the atom is registered in (holds no count)

    // Drops one count; at 0 the atom unregisters itself and is freed. Null is ignored.
    HUX_EXPORT static void Release(JsAtom* atom);

    HUX_JS_HEAP_ALLOCATED
};
using JsAtomRef = JsRef<JsAtom>;
