// The vector record of script vector values (2 to 4 single-precision components, each with a
// state of its own) and the per-context pool that holds the records of vector values.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/JsString.h"

// Component states (4 bits each, from bit 4 of the header).
enum JsComponentState : uint32_t {
    kJsComponentNone = 0,
    kJsComponentFinite = 1,
    kJsComponentNaN = 2,
    kJsComponentPosInfinity = 4,
    kJsComponentNegInfinity = 8,
};

struct JsVector {
    static constexpr uint32_t kNonFiniteMask = 0xEEEE0;
    static constexpr uint32_t kNaNMask = 0x22220;

    uint32_t m_header;   // bits 0-3 count, then 4 bits of state per component
    float m_values[4];   // 0.0 where the state is not finite

    JsVector() : m_header(0), m_values{} {}
    // Every component NaN: count < 3 gives 2 components, 3 gives 3, any other 4.
    explicit JsVector(int32_t count);
    HUX_EXPORT static JsVector FromFloats(int32_t count, const float* values);
    HUX_EXPORT static JsVector FromFloatsAndStates(int32_t count, const float* values,
                                                   const uint32_t* states);

    int32_t Count() const { return static_cast<int32_t>(m_header & 15); }
    uint32_t State(int32_t index) const { return (m_header >> (4 + 4 * index)) & 15; }
    // 0 when the index is not below the count; stores the value only for a finite state.
    int SetComponent(int32_t index, uint32_t state, float value);

    // True when every component is a finite 0 (either sign) or NaN.
    bool IsZero() const;
    // Same header, no NaN component and equal values compared as floats.
    bool Equals(const JsVector& other) const;
};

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
