// The vector record of script vector values: 2 to 4 single-precision components, each with a
// state of its own.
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
    HUX_EXPORT static JsVector FromFloats(int32_t count, const float* values);
    HUX_EXPORT static JsVector FromFloatsAndStates(int32_t count, const float* values,
                                                   const uint32_t* states);

    int32_t Count() const { return static_cast<int32_t>(m_header & 15); }
    uint32_t State(int32_t index) const { return (m_header >> (4 + 4 * index)) & 15; }

    // The engine's own (not exported).
    // Every component NaN: count < 3 gives 2 components, 3 gives 3, any other 4.
    explicit JsVector(int32_t count);
    // 0 when the index is not below the count; stores the value only for a finite state.
    int SetComponent(int32_t index, uint32_t state, float value);

    // True when every component is a finite 0 (either sign) or NaN.
    bool IsZero() const;
    // Same header, no NaN component and equal values compared as floats.
    bool Equals(const JsVector& other) const;

    // Component-wise arithmetic. Two vectors work on the smaller count; a number keeps the
    // vector's count. A special operand comes as its component state (2, 4 or 8).
    static JsVector Add(const JsVector& a, const JsVector& b);
    static JsVector Sub(const JsVector& a, const JsVector& b);
    static JsVector Mul(const JsVector& a, const JsVector& b);
    static JsVector Div(const JsVector& a, const JsVector& b);
    static JsVector Mod(const JsVector& a, const JsVector& b);
    static JsVector AddScalar(const JsVector& a, float b);
    static JsVector SubScalar(const JsVector& a, float b);
    static JsVector MulScalar(const JsVector& a, float b);
    static JsVector DivScalar(const JsVector& a, float b);
    static JsVector ModScalar(const JsVector& a, float b);
    static JsVector AddSpecial(const JsVector& a, uint32_t state);
    static JsVector SubSpecial(const JsVector& a, uint32_t state);
    static JsVector MulSpecial(const JsVector& a, uint32_t state);
    static JsVector DivSpecial(const JsVector& a, uint32_t state);
    static JsVector ModSpecial(const JsVector& a, uint32_t state);

    // Bitwise and shift operations: every result component is finite.
    static JsVector And(const JsVector& a, const JsVector& b);
    static JsVector Or(const JsVector& a, const JsVector& b);
    static JsVector Xor(const JsVector& a, const JsVector& b);
    static JsVector Shl(const JsVector& a, const JsVector& b);
    static JsVector Sar(const JsVector& a, const JsVector& b);
    static JsVector Shr(const JsVector& a, const JsVector& b);
    static JsVector AndInt(const JsVector& a, int32_t n);
    static JsVector OrInt(const JsVector& a, int32_t n);
    static JsVector XorInt(const JsVector& a, int32_t n);
    static JsVector ShlInt(const JsVector& a, int32_t n);
    static JsVector SarInt(const JsVector& a, int32_t n);
    static JsVector ShrInt(const JsVector& a, int32_t n);
    static JsVector Not(const JsVector& a);
};
