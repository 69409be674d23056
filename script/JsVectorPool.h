// The arithmetic of one vector component and the per-context pool that holds the records of
// vector values.
#pragma once
#include <cstdint>

#include "hux/JsVector.h"

// One component as the arithmetic rules see it.
struct JsComponent {
    uint32_t state;
    float value;   // 0.0 unless finite
};
JsComponent JsComponentAdd(JsComponent a, JsComponent b);
JsComponent JsComponentSub(JsComponent a, JsComponent b);
JsComponent JsComponentMul(JsComponent a, JsComponent b);
JsComponent JsComponentDiv(JsComponent a, JsComponent b);
JsComponent JsComponentMod(JsComponent a, JsComponent b);

class JsVectorPool;

// One pool slot: the record, its pool and the free-list link.
struct JsVectorSlot {
    JsVector m_vector;
    JsVectorPool* m_pool;
    JsVectorSlot* m_next;
};

// Blocks of 100 vector slots on the script heap, owned by one context.
class JsVectorPool {
public:
    static constexpr int kSlotsPerBlock = 100;

    JsVectorPool() = default;
    JsVectorPool(const JsVectorPool&) = delete;
    JsVectorPool& operator=(const JsVectorPool&) = delete;
    ~JsVectorPool() { Destroy(); }

    // A slot holding a copy of the record, or null when no block can be allocated.
    JsVectorSlot* Take(const JsVector& record);
    static void Give(JsVectorSlot* slot);
    void Destroy();

private:
    struct Block {
        Block* previous;
        JsVectorSlot slots[kSlotsPerBlock];
    };
    Block* m_blocks = nullptr;
    JsVectorSlot* m_free = nullptr;
};
