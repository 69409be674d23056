// Script objects: the base JsObject with the twelve-operation object protocol, its property map
// keyed by atom address, and the growable arrays of references objects keep.
//
// Class identity is the address of a class's UTF-16 class-name text, never its characters:
// native and script functions both read "Function" and are different classes.
// An object's count is held by the cells that point at it and by engine-internal references;
// the release that takes it to 0 or below deletes it. Cycles are broken only when the context
// is destroyed (ClearForTeardown on every live object).
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "hux/Export.h"
#include "hux/JsString.h"
#include "hux/JsValue.h"

// Growable array on the script heap with the engine's growth rule: an append grows the capacity
// by 10 when full, removing the last element shrinks it by 10 once more than 20 slots are free.
// Elements hold their counts (JsValueRef, JsStringRef, JsAtomRef ...); destroying releases them
// from the last to the first.
template <typename T>
class JsSlotVector {
public:
    static constexpr int32_t kStep = 10;
    // Largest element count ever asked of the heap (the heap is far smaller anyway).
    static constexpr int64_t kMaxCount = 0x7FFFFFF0 / static_cast<int64_t>(sizeof(T));

    JsSlotVector() = default;
    JsSlotVector(const JsSlotVector&) = delete;
    JsSlotVector& operator=(const JsSlotVector&) = delete;
    ~JsSlotVector() { Free(); }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T& Back() { return m_data[m_count - 1]; }
    T* Data() { return m_data; }

    // False when the storage cannot be allocated (nothing changes then).
    bool Reserve(int64_t capacity) {
        return capacity <= m_capacity || Move(capacity);
    }
    // Push and Pop run for nearly every instruction: kept inline, growth and shrinking out of line.
    [[gnu::always_inline]] bool Push(T value) {
        if (m_count == m_capacity && !Move(static_cast<int64_t>(m_capacity) + kStep)) [[unlikely]]
            return false;
        new (&m_data[m_count]) T(std::move(value));
        ++m_count;
        return true;
    }
    [[gnu::always_inline]] void Pop() {
        m_data[--m_count].~T();
        if (m_count < m_capacity - 2 * kStep) [[unlikely]]
            Move(m_capacity - kStep);
    }
    // Shrinks by releasing from the last element, or grows with default (null) elements; the
    // capacity moves in steps of 10. False (nothing changed) when growing cannot be allocated.
    bool Resize(int64_t n) {
        if (n < 0) return false;
        if (n < m_count) {
            int64_t target = m_capacity;
            while (m_count > n) {
                m_data[--m_count].~T();
                if (m_count < target - 2 * kStep) target -= kStep;
            }
            if (target != m_capacity) Move(target);
            return true;
        }
        if (n > m_capacity) {
            int64_t steps = (n - m_capacity + kStep - 1) / kStep;
            if (!Move(m_capacity + steps * kStep)) return false;
        }
        while (m_count < n) new (&m_data[m_count++]) T();
        return true;
    }
    // Resize to Count() + n for the interpreter's frames, without constructing the n new
    // elements: the caller constructs each in place before anything else can see the vector.
    // The first of them, or null when growing cannot be allocated (nothing changed then).
    [[gnu::always_inline]] T* ExtendUnconstructed(int32_t n) {
        const int64_t count = static_cast<int64_t>(m_count) + n;
        if (count > m_capacity) {
            int64_t steps = (count - m_capacity + kStep - 1) / kStep;
            if (!Move(m_capacity + steps * kStep)) return nullptr;
        }
        T* first = m_data + m_count;
        m_count = static_cast<int32_t>(count);
        return first;
    }
    // For the interpreter, which keeps the top of its value stack in registers and constructs
    // and destroys elements in place: the count it ended with, and the shrinking that the pops
    // down to it would have done.
    void SetCount(int32_t n) { m_count = n; }
    void ShrinkAfterPop() {
        int64_t target = m_capacity;
        while (m_count < target - 2 * kStep) target -= kStep;
        if (target != m_capacity) Move(target);
    }
    void Clear() {
        while (m_count > 0) m_data[--m_count].~T();
    }
    // Releases every element (last first) and frees the storage.
    void Free() {
        Clear();
        JsFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    [[gnu::noinline]] bool Move(int64_t capacity) {
        if (capacity > kMaxCount) return false;
        T* data = nullptr;
        if (capacity > 0) {
            data = static_cast<T*>(JsMalloc(static_cast<size_t>(capacity) * sizeof(T)));
            if (!data) {
                // Shrinking is an optimisation: keep the old storage when it fails.
                return capacity < m_capacity && capacity >= m_count ? true : false;
            }
        }
        for (int32_t i = 0; i < m_count; ++i) {
            new (&data[i]) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        JsFree(m_data);
        m_data = data;
        m_capacity = static_cast<int32_t>(capacity);
        return true;
    }

    T* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// Own properties of an object: a red-black tree keyed by the full address of the atom. Nodes hold
// one count on their atom and their value cell. Its layout is part of every object's; its
// operations are the engine's (script/JsObjects.h).
class JsPropertyMap {
public:
    struct Node;

    JsPropertyMap() = default;
    JsPropertyMap(const JsPropertyMap&) = delete;
    JsPropertyMap& operator=(const JsPropertyMap&) = delete;
    inline ~JsPropertyMap();

    inline Node* Find(const JsAtom* atom) const;
    // The node of the atom, inserted with a null value when absent; null when memory runs out.
    Node* FindOrInsert(JsAtom* atom);
    // True when a node was removed.
    bool Erase(const JsAtom* atom);
    // Releases every value and atom; releasing values may destroy other objects.
    inline void Clear();
    int32_t Count() const { return m_count; }

    // In-order walk (by atom address); the callback must not change the map.
    template <typename F>
    void ForEach(F&& f) const;

private:
    // Atoms compare by their full address.
    static bool Less(const JsAtom* a, const JsAtom* b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
    void ClearNodes();
    Node* First() const;
    static Node* Next(Node* n);
    void RotateLeft(Node* x);
    void RotateRight(Node* x);
    void InsertFixup(Node* z);
    void EraseFixup(Node* x, Node* xParent);
    void Transplant(Node* u, Node* v);

    Node* m_root = nullptr;
    int32_t m_count = 0;
};

class JsObject {
public:
    HUX_EXPORT explicit JsObject(JsContextRef* cx);
    JsObject(const JsObject&) = delete;
    JsObject& operator=(const JsObject&) = delete;

    // Slots 0 and 1: drops the prototype and destroys the property map.
    virtual ~JsObject();
    // Slot 2: 1 only for this class's own class-name address.
    virtual int IsClass(const char16_t* className);
    // Slot 3: own address, else the base class's answer.
    HUX_EXPORT virtual int IsInstanceOf(const char16_t* className);
    // Slot 4 (the class-name text that DefaultValue shows).
    virtual const char16_t* GetClassName();
    // Slot 5: hint 1 "[object <GetClassName>]", other hints the object itself.
    HUX_EXPORT virtual void DefaultValue(JsValueRef* out, int hint);
    // Slot 6: own map, then the prototype chain; out (when given) gets the very stored cell,
    // or a new undefined cell when nothing is found (result 0).
    HUX_EXPORT virtual int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx);
    // Slot 7: stores a copy of the value in the own map. A class that refuses answers 0 and
    // leaves its exception with JsContext::SetPendingException.
    HUX_EXPORT virtual int PutProperty(JsAtom* atom, JsValue* value, int flag);
    // Slot 8.
    HUX_EXPORT virtual int DeleteProperty(JsAtom* atom, int flag);
    // Slots 9-11: the same under the decimal name of the index.
    HUX_EXPORT virtual int GetIndex(int32_t index, JsValueRef* out, JsContextRef* cx);
    HUX_EXPORT virtual int PutIndex(int32_t index, JsValue* value, int flag);
    HUX_EXPORT virtual int DeleteIndex(int32_t index, int flag);

    static void AddRef(JsObject* o) { ++o->m_refCount; }
    // Drops one count; deletes at 0 or below. Null is ignored.
    static void Release(JsObject* o) {
        if (o && --o->m_refCount <= 0) delete o;
    }

    HUX_EXPORT static void* operator new(size_t size) noexcept;
    HUX_EXPORT static void operator delete(void* block) noexcept;

    // The engine's own (not exported).
    // Context teardown: drops every reference the object holds to other cells (properties,
    // prototype; derived classes add what they hold), so that cycles come apart.
    virtual void ClearForTeardown();
    inline void ClearProperties();
    // The identity of the class: the address of its class-name text.
    static inline const char16_t* ClassName();

    int32_t m_refCount = 0;
    JsPropertyMap m_properties;
    JsValueRef m_prototype;
    JsContextRef* m_context;
    // Set for objects of this very class (made by JsContext::NewObject): their protocol is the
    // one above, so the interpreter may read a property from the own map without the call.
    bool m_plain = false;
};

