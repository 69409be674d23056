// The vector record: constructors, truth and equality, the component-wise arithmetic, bitwise
// and shift operations, and the per-context vector pool.
#include "script/JsVectorPool.h"

#include <cmath>
#include <new>

JsVector::JsVector(int32_t count) : m_values{} {
    m_header = count < 3 ? 0x222 : count == 3 ? 0x2223 : 0x22224;
}

JsVector JsVector::FromFloats(int32_t count, const float* values) {
    static const uint32_t kFinite[4] = {kJsComponentFinite, kJsComponentFinite, kJsComponentFinite,
                                        kJsComponentFinite};
    return FromFloatsAndStates(count, values, kFinite);
}

JsVector JsVector::FromFloatsAndStates(int32_t count, const float* values, const uint32_t* states) {
    JsVector v;
    int32_t components = count >= 0 && count <= 2 ? 2 : count == 3 ? 3 : 4;
    int32_t given = count == 0 ? 0 : count == 1 ? 1 : components;
    v.m_header = static_cast<uint32_t>(components);
    for (int32_t i = 0; i < components; ++i) {
        uint32_t state = i < given ? (states[i] & 15) : kJsComponentNaN;
        v.m_header |= state << (4 + 4 * i);
        v.m_values[i] = state == kJsComponentFinite ? values[i] : 0.0f;
    }
    return v;
}

int JsVector::SetComponent(int32_t index, uint32_t state, float value) {
    if (index < 0 || index >= Count()) return 0;
    int shift = 4 + 4 * index;
    m_header = (m_header & ~(15u << shift)) | ((state & 15) << shift);
    m_values[index] = state == kJsComponentFinite ? value : 0.0f;
    return 1;
}

bool JsVector::IsZero() const {
    for (int32_t i = 0; i < Count(); ++i) {
        uint32_t state = State(i);
        if (state == kJsComponentNaN) continue;
        if (state != kJsComponentFinite || m_values[i] != 0.0f) return false;
    }
    return true;
}

bool JsVector::Equals(const JsVector& other) const {
    if (m_header != other.m_header || (m_header & kNaNMask)) return false;
    for (int32_t i = 0; i < Count(); ++i)
        if (!(m_values[i] == other.m_values[i])) return false;
    return true;
}

// --- component rules ---

namespace {

constexpr JsComponent kNaNComponent{kJsComponentNaN, 0.0f};

bool IsFinite(JsComponent c) { return c.state == kJsComponentFinite; }
bool IsNaN(JsComponent c) { return c.state == kJsComponentNaN; }
// +1 for +Infinity, -1 for -Infinity, 0 otherwise.
int InfinitySign(JsComponent c) {
    return c.state == kJsComponentPosInfinity ? 1 : c.state == kJsComponentNegInfinity ? -1 : 0;
}
JsComponent Finite(float value) { return {kJsComponentFinite, value}; }
JsComponent Infinity(int sign) {
    return {sign > 0 ? kJsComponentPosInfinity : kJsComponentNegInfinity, 0.0f};
}

// Truncation toward zero; out of range saturates and NaN gives 0, so nothing is undefined.
int32_t Truncate(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The unsigned 32-bit conversion: values from 2^31 up are reduced by 2^31 before truncation,
// negative values wrap in two's complement.
uint32_t TruncateUnsigned(float f) {
    if (f >= 2147483648.0f) return static_cast<uint32_t>(Truncate(f - 2147483648.0f)) | 0x80000000u;
    return static_cast<uint32_t>(Truncate(f));
}

JsComponent Get(const JsVector& v, int32_t i) { return {v.State(i), v.m_values[i]}; }

JsVector Make(int32_t count) {
    JsVector r;
    r.m_header = static_cast<uint32_t>(count);
    return r;
}

void Put(JsVector& r, int32_t i, JsComponent c) {
    r.m_header |= (c.state & 15) << (4 + 4 * i);
    r.m_values[i] = c.state == kJsComponentFinite ? c.value : 0.0f;
}

int32_t MinCount(const JsVector& a, const JsVector& b) {
    return a.Count() < b.Count() ? a.Count() : b.Count();
}

using Rule = JsComponent (*)(JsComponent, JsComponent);

JsVector Each(const JsVector& a, const JsVector& b, Rule rule) {
    int32_t n = MinCount(a, b);
    JsVector r = Make(n);
    for (int32_t i = 0; i < n; ++i) Put(r, i, rule(Get(a, i), Get(b, i)));
    return r;
}

JsVector EachWith(const JsVector& a, JsComponent b, Rule rule) {
    JsVector r = Make(a.Count());
    for (int32_t i = 0; i < a.Count(); ++i) Put(r, i, rule(Get(a, i), b));
    return r;
}

// All components finite on both sides: plain float arithmetic gives what the rules give.
bool AllFinite(const JsVector& v) { return (v.m_header & JsVector::kNonFiniteMask) == 0; }

template <typename F>
JsVector FastEach(const JsVector& a, const JsVector& b, F op) {
    int32_t n = MinCount(a, b);
    JsVector r = Make(n);
    for (int32_t i = 0; i < n; ++i) Put(r, i, Finite(op(a.m_values[i], b.m_values[i])));
    return r;
}

template <typename F>
JsVector FastEachWith(const JsVector& a, float b, F op) {
    JsVector r = Make(a.Count());
    for (int32_t i = 0; i < a.Count(); ++i) Put(r, i, Finite(op(a.m_values[i], b)));
    return r;
}

// Bitwise operations: ints of the finite components, results stored as floats of the int.
// A non-finite left component acts as 0; `rightNonFinite` is the result when the right one is
// not finite (given the left int).
template <typename F, typename G>
JsVector BitEach(const JsVector& a, const JsVector& b, F op, G rightNonFinite) {
    int32_t n = MinCount(a, b);
    JsVector r = Make(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t x = IsFinite(Get(a, i)) ? Truncate(a.m_values[i]) : 0;
        float result = IsFinite(Get(b, i)) ? op(x, b.m_values[i]) : rightNonFinite(x);
        Put(r, i, Finite(result));
    }
    return r;
}

template <typename F>
JsVector BitEachInt(const JsVector& a, F op, float nonFinite) {
    JsVector r = Make(a.Count());
    for (int32_t i = 0; i < a.Count(); ++i)
        Put(r, i, Finite(IsFinite(Get(a, i)) ? op(a.m_values[i]) : nonFinite));
    return r;
}

float IntFloat(int32_t v) { return static_cast<float>(v); }
float ShlBy(int32_t x, uint32_t s) { return IntFloat(static_cast<int32_t>(static_cast<uint32_t>(x) << (s & 31))); }
float SarBy(int32_t x, uint32_t s) { return IntFloat(x >> (s & 31)); }
float ShrBy(float component, uint32_t s) { return static_cast<float>(TruncateUnsigned(component) >> (s & 31)); }

}  // namespace

JsComponent JsComponentAdd(JsComponent a, JsComponent b) {
    if (IsFinite(a) && IsFinite(b)) return Finite(a.value + b.value);
    if (IsNaN(a) || IsNaN(b)) return kNaNComponent;
    int sa = InfinitySign(a), sb = InfinitySign(b);
    if (sa && sb && sa != sb) return kNaNComponent;
    return Infinity(sa ? sa : sb);
}

JsComponent JsComponentSub(JsComponent a, JsComponent b) {
    if (IsFinite(a) && IsFinite(b)) return Finite(a.value - b.value);
    if (IsNaN(a) || IsNaN(b)) return kNaNComponent;
    int sa = InfinitySign(a), sb = InfinitySign(b);
    if (sa && sa == sb) return kNaNComponent;
    return Infinity(sa > 0 || sb < 0 ? 1 : -1);
}

JsComponent JsComponentMul(JsComponent a, JsComponent b) {
    if (IsFinite(a) && IsFinite(b)) return Finite(a.value * b.value);
    if (IsNaN(a) || IsNaN(b)) return kNaNComponent;
    if ((IsFinite(a) && a.value == 0.0f) || (IsFinite(b) && b.value == 0.0f)) return kNaNComponent;
    int sa = IsFinite(a) ? (a.value < 0.0f ? -1 : 1) : InfinitySign(a);
    int sb = IsFinite(b) ? (b.value < 0.0f ? -1 : 1) : InfinitySign(b);
    return Infinity(sa * sb);
}

JsComponent JsComponentDiv(JsComponent a, JsComponent b) {
    if (IsNaN(a) || IsNaN(b)) return kNaNComponent;
    int sa = InfinitySign(a);
    if (IsFinite(b) && b.value == 0.0f) {
        float sign = sa ? static_cast<float>(sa) : a.value;
        return sign > 0.0f ? Infinity(1) : sign < 0.0f ? Infinity(-1) : kNaNComponent;
    }
    if (IsFinite(a) && IsFinite(b)) return Finite(a.value / b.value);
    if (IsFinite(a)) return Finite(0.0f);
    if (!IsFinite(b)) return kNaNComponent;
    // a an infinity, b finite and not 0 (a -0 divisor counts as not negative).
    int sb = b.value >= 0.0f ? 1 : -1;
    return Infinity(sa * sb);
}

JsComponent JsComponentMod(JsComponent a, JsComponent b) {
    if (IsNaN(a) || IsNaN(b) || !IsFinite(a)) return kNaNComponent;
    if (!IsFinite(b)) return a;
    int32_t x = Truncate(a.value), y = Truncate(b.value);
    if (y == 0) return kNaNComponent;
    // INT32_MIN % -1 overflows in the processor; the remainder is 0.
    if (y == -1) return Finite(0.0f);
    return Finite(static_cast<float>(x % y));
}

// --- vector operations ---

JsVector JsVector::Add(const JsVector& a, const JsVector& b) {
    if (AllFinite(a) && AllFinite(b)) return FastEach(a, b, [](float x, float y) { return x + y; });
    return Each(a, b, JsComponentAdd);
}
JsVector JsVector::Sub(const JsVector& a, const JsVector& b) {
    if (AllFinite(a) && AllFinite(b)) return FastEach(a, b, [](float x, float y) { return x - y; });
    return Each(a, b, JsComponentSub);
}
JsVector JsVector::Mul(const JsVector& a, const JsVector& b) {
    if (AllFinite(a) && AllFinite(b)) return FastEach(a, b, [](float x, float y) { return x * y; });
    return Each(a, b, JsComponentMul);
}
JsVector JsVector::Div(const JsVector& a, const JsVector& b) { return Each(a, b, JsComponentDiv); }
JsVector JsVector::Mod(const JsVector& a, const JsVector& b) { return Each(a, b, JsComponentMod); }

JsVector JsVector::AddScalar(const JsVector& a, float b) {
    if (AllFinite(a)) return FastEachWith(a, b, [](float x, float y) { return x + y; });
    return EachWith(a, Finite(b), JsComponentAdd);
}
JsVector JsVector::SubScalar(const JsVector& a, float b) {
    if (AllFinite(a)) return FastEachWith(a, b, [](float x, float y) { return x - y; });
    return EachWith(a, Finite(b), JsComponentSub);
}
JsVector JsVector::MulScalar(const JsVector& a, float b) {
    if (AllFinite(a)) return FastEachWith(a, b, [](float x, float y) { return x * y; });
    return EachWith(a, Finite(b), JsComponentMul);
}
JsVector JsVector::DivScalar(const JsVector& a, float b) {
    if (AllFinite(a) && b != 0.0f) return FastEachWith(a, b, [](float x, float y) { return x / y; });
    return EachWith(a, Finite(b), JsComponentDiv);
}
JsVector JsVector::ModScalar(const JsVector& a, float b) { return EachWith(a, Finite(b), JsComponentMod); }

JsVector JsVector::AddSpecial(const JsVector& a, uint32_t s) { return EachWith(a, {s, 0.0f}, JsComponentAdd); }
JsVector JsVector::SubSpecial(const JsVector& a, uint32_t s) { return EachWith(a, {s, 0.0f}, JsComponentSub); }
JsVector JsVector::MulSpecial(const JsVector& a, uint32_t s) { return EachWith(a, {s, 0.0f}, JsComponentMul); }
JsVector JsVector::DivSpecial(const JsVector& a, uint32_t s) { return EachWith(a, {s, 0.0f}, JsComponentDiv); }
JsVector JsVector::ModSpecial(const JsVector& a, uint32_t s) { return EachWith(a, {s, 0.0f}, JsComponentMod); }

JsVector JsVector::And(const JsVector& a, const JsVector& b) {
    return BitEach(a, b, [](int32_t x, float y) { return IntFloat(x & Truncate(y)); },
                   [](int32_t) { return 0.0f; });
}
JsVector JsVector::Or(const JsVector& a, const JsVector& b) {
    return BitEach(a, b, [](int32_t x, float y) { return IntFloat(x | Truncate(y)); },
                   [](int32_t x) { return IntFloat(x); });
}
JsVector JsVector::Xor(const JsVector& a, const JsVector& b) {
    return BitEach(a, b, [](int32_t x, float y) { return IntFloat(x ^ Truncate(y)); },
                   [](int32_t x) { return IntFloat(x); });
}
JsVector JsVector::Shl(const JsVector& a, const JsVector& b) {
    return BitEach(a, b, [](int32_t x, float y) { return ShlBy(x, TruncateUnsigned(y)); },
                   [](int32_t x) { return IntFloat(x); });
}
JsVector JsVector::Sar(const JsVector& a, const JsVector& b) {
    return BitEach(a, b, [](int32_t x, float y) { return SarBy(x, TruncateUnsigned(y)); },
                   [](int32_t x) { return IntFloat(x); });
}
JsVector JsVector::Shr(const JsVector& a, const JsVector& b) {
    // The unsigned shift reads the left component itself, not its signed int.
    int32_t n = MinCount(a, b);
    JsVector r = Make(n);
    for (int32_t i = 0; i < n; ++i) {
        float x = IsFinite(Get(a, i)) ? a.m_values[i] : 0.0f;
        uint32_t s = IsFinite(Get(b, i)) ? TruncateUnsigned(b.m_values[i]) : 0;
        Put(r, i, Finite(ShrBy(x, s)));
    }
    return r;
}

JsVector JsVector::AndInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return IntFloat(n & Truncate(x)); }, 0.0f);
}
JsVector JsVector::OrInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return IntFloat(n | Truncate(x)); }, IntFloat(n));
}
JsVector JsVector::XorInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return IntFloat(n ^ Truncate(x)); }, IntFloat(n));
}
JsVector JsVector::ShlInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return ShlBy(Truncate(x), static_cast<uint32_t>(n)); }, 0.0f);
}
JsVector JsVector::SarInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return SarBy(Truncate(x), static_cast<uint32_t>(n)); }, 0.0f);
}
JsVector JsVector::ShrInt(const JsVector& a, int32_t n) {
    return BitEachInt(a, [n](float x) { return ShrBy(x, static_cast<uint32_t>(n)); }, 0.0f);
}
JsVector JsVector::Not(const JsVector& a) {
    return BitEachInt(a, [](float x) { return IntFloat(~Truncate(x)); }, -1.0f);
}

// --- the pool ---

JsVectorSlot* JsVectorPool::Take(const JsVector& record) {
    if (!m_free) {
        auto* block = static_cast<Block*>(JsMalloc(sizeof(Block)));
        if (!block) return nullptr;
        block->previous = m_blocks;
        m_blocks = block;
        for (int i = kSlotsPerBlock - 1; i >= 0; --i) {
            JsVectorSlot* slot = new (&block->slots[i]) JsVectorSlot{};
            slot->m_pool = this;
            slot->m_next = m_free;
            m_free = slot;
        }
    }
    JsVectorSlot* slot = m_free;
    m_free = slot->m_next;
    slot->m_next = nullptr;
    slot->m_vector = record;
    return slot;
}

void JsVectorPool::Give(JsVectorSlot* slot) {
    if (!slot || !slot->m_pool) return;
    slot->m_next = slot->m_pool->m_free;
    slot->m_pool->m_free = slot;
}

void JsVectorPool::Destroy() {
    while (m_blocks) {
        Block* previous = m_blocks->previous;
        JsFree(m_blocks);
        m_blocks = previous;
    }
    m_free = nullptr;
}
