// The vector record's constructors, truth and equality, and the per-context vector pool.
// The component arithmetic lives with the Vector class.
#include "hux/JsVector.h"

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
