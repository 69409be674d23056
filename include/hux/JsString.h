// Script text: reference-counted immutable UTF-16 strings, interned property names (atoms) and
// the per-context name table, the UTF-16 helpers and the engine's number text.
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
    static JsString* CreateN(const char16_t* text, int32_t length);
    // A string of `length` units (terminator set) whose text the caller fills before sharing it.
    static JsString* Allocate(int32_t length);
    static JsString* FromAscii(const char* text);
    // Drops one count; destroys at 0 or below. Null is ignored.
    HUX_EXPORT static void Release(JsString* s);
    // 0 equal, else first unequal unit of a minus that of b (see the .cpp for prefixes).
    HUX_EXPORT static int Compare(const JsString* a, const JsString* b);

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

// Hash table of the atoms of one context. Holds no counts: a dying atom removes its own node.
class JsNameTable {
public:
    JsNameTable() = default;
    JsNameTable(const JsNameTable&) = delete;
    JsNameTable& operator=(const JsNameTable&) = delete;
    ~JsNameTable() { Clear(); }

    // The atom of the name with one count for the caller; null for an empty or null text or
    // when memory runs out (the table is then unchanged).
    JsAtom* InternName(const char16_t* text, int32_t length);
    JsAtom* InternText(const char16_t* text);
    // Frees every node and the bucket array; atoms are not touched.
    void Clear();

    int32_t BucketCount() const { return m_bucketCount; }
    int32_t EntryCount() const { return m_entryCount; }

private:
    friend struct JsAtom;
    struct Node {
        Node* previous;
        Node* next;
        const char16_t* key;
        JsAtom* atom;
        uint32_t hash;
    };
    Node* Find(const char16_t* text, uint32_t hash) const;
    bool Insert(JsAtom* atom, uint32_t hash);
    void Remove(Node* node);
    bool Rehash(int32_t buckets);

    Node** m_buckets = nullptr;
    int32_t m_bucketCount = 0;
    int32_t m_entryCount = 0;
};

// Zero-terminated UTF-16 helpers.
int32_t JsWcsLen(const char16_t* text);
char16_t* JsWcsCpy(char16_t* destination, const char16_t* source);
char16_t* JsWcsCat(char16_t* destination, const char16_t* source);
int JsWcsCmp(const char16_t* a, const char16_t* b);
int JsWcsCmpAscii(const char* a, const char16_t* b);
// New copies on the script heap (free with JsFree), or null when memory runs out.
char16_t* JsWidenAscii(const char* text);
char* JsNarrowToAscii(const char16_t* text);
void JsDebugPrint16(const char16_t* text);

// The number text of the engine: at most 7 significant digits, exponent form outside
// 1e-6 .. 1e21. Writes at most capacity - 1 units and a terminator; capacity 0 writes nothing.
void JsFormatNumber(char16_t* buffer, int32_t capacity, float value);

// A random float from 0.0 to 1.0, both included (the framework's shared generator / 32767).
float JsRandom();

// Result codes of JsParseNumberText (the value type codes of the engine).
enum JsParseResult : int {
    kJsParseInt = 3,
    kJsParseFloat = 4,
    kJsParsePosInfinity = 6,
    kJsParseNegInfinity = 7,
    kJsParseFailed = 8,
};
// Reads a whole text as a number (decimal, hexadecimal, "Infinity"); see JsParseNumber.
int JsParseNumberText(const char16_t* text, int32_t length, int32_t* outInt, float* outFloat);
