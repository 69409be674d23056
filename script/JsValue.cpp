// Value cells, their pool, the constructors, copying and in-place assignment.
#include "hux/JsValue.h"

#include <new>

#include "script/JsContextState.h"
#include "hux/JsObject.h"

// --- cells ---

void JsValue::ClearPayload(JsValue* v) {
    switch (v->m_type) {
        case kJsString:
            JsString::Release(v->m_string);
            break;
        case kJsVector:
            JsVectorPool::Give(v->m_vector);
            break;
        case kJsObject:
            JsObject::Release(v->m_object);
            break;
        default:
            break;
    }
    v->m_type = kJsUndefined;
    v->m_int = 0;
    v->m_string = nullptr;
}

void JsValue::Release(JsValue* v) {
    if (v && --v->m_refCount <= 0) Free(v);
}

void JsValue::Free(JsValue* v) {
    // The cell is marked free before its payload goes: releasing an object may come back here.
    v->m_refCount = 0;
    ClearPayload(v);
    if (v->m_pool)
        v->m_pool->Give(v);
    else
        ::operator delete(v);
}

void JsValue::Drop(JsValue* v) {
    if (!v) return;
    ++v->m_refCount;
    Unref(v);
}

// The exported entries forward to the inline forms: exported functions are not inlined into
// each other, so nothing here calls another one.
void JsValueRef::Set(JsValue* v) {
    Store(v);
}

void JsValueRef::Assign(const JsValueRef* source) {
    Store(source ? source->m_value : nullptr);
}

// --- the pool ---

JsValue* JsValuePool::TakeFromNewBlock() {
    auto* block = static_cast<Block*>(JsMalloc(sizeof(Block)));
    if (!block) return nullptr;
    block->next = m_blocks;
    m_blocks = block;
    for (int i = kCellsPerBlock - 1; i >= 0; --i) {
        JsValue* cell = &block->cells[i];
        cell->m_refCount = 0;
        cell->m_type = kJsUndefined;
        cell->m_string = nullptr;
        cell->m_pool = this;
        cell->m_next = m_free;
        m_free = cell;
    }
    return Take();
}

int32_t JsValuePool::LiveCount() const {
    int32_t cells = 0;
    for (Block* b = m_blocks; b; b = b->next) cells += kCellsPerBlock;
    for (JsValue* c = m_free; c; c = c->m_next) --cells;
    return cells;
}

void JsValuePool::Destroy() {
    // First every live object lets go of what it refers to, which takes cycles apart while all
    // blocks are still there; objects freed on the way give their cells back normally.
    for (Block* b = m_blocks; b; b = b->next) {
        for (JsValue& cell : b->cells) {
            if (cell.m_type != kJsObject) continue;
            ++cell.m_refCount;
            JsObject* object = cell.m_object;
            JsObject::AddRef(object);
            object->ClearForTeardown();
            JsObject::Release(object);
            JsValue::Release(&cell);
        }
    }
    // Then whatever payload is left goes, whatever the counts. Objects hold no cells any more,
    // so nothing reaches back into a block freed here.
    while (m_blocks) {
        Block* next = m_blocks->next;
        for (int i = kCellsPerBlock - 1; i >= 0; --i) {
            JsValue* cell = &m_blocks->cells[i];
            if (cell->m_type != kJsUndefined) JsValue::ClearPayload(cell);
        }
        JsFree(m_blocks);
        m_blocks = next;
    }
    m_free = nullptr;
}

// --- constructors ---

namespace {

[[gnu::always_inline]] inline JsValue* TakeCellOf(JsContextRef* cx, int32_t type) {
    JsContextState* context = JsContextOf(cx);
    return context ? context->TakeCell(type) : nullptr;
}

}  // namespace

JsValue* JsContext::NewUndefined(JsContextRef* cx) {
    return TakeCellOf(cx, kJsUndefined);
}

JsValue* JsContext::NewOfType(JsContextRef* cx, int32_t type) {
    // Payload types need their constructors; only the types without one come from here.
    if (type == kJsString || type == kJsVector || type == kJsObject) type = kJsUndefined;
    return TakeCellOf(cx, type);
}

JsValue* JsContext::NewBoolean(JsContextRef* cx, int value) {
    JsValue* v = TakeCellOf(cx, kJsBoolean);
    if (v) v->m_boolean = (value & 0xFF) != 0 ? 1 : 0;
    return v;
}

JsValue* JsContext::NewInt(JsContextRef* cx, int32_t value) {
    JsValue* v = TakeCellOf(cx, kJsInt);
    if (v) v->m_int = value;
    return v;
}

JsValue* JsContext::NewFloat(JsContextRef* cx, float value) {
    JsValue* v = TakeCellOf(cx, kJsFloat);
    if (v) v->m_float = value;
    return v;
}

JsValue* JsContext::NewString(JsContextRef* cx, JsString* string) {
    JsValue* v = TakeCellOf(cx, string ? kJsString : kJsUndefined);
    if (v && string) {
        ++string->m_refCount;
        v->m_string = string;
    }
    return v;
}

JsValue* JsContextState::NewAsciiString(JsContextRef* cx, const char* text) {
    JsStringRef s = JsStringRef::Adopt(JsString::FromAscii(text));
    return s ? NewString(cx, s.Get()) : nullptr;
}

JsValue* JsContext::NewVector(JsContextRef* cx, const JsVector& vector) {
    JsValue* v = TakeCellOf(cx, kJsUndefined);
    if (!v) return nullptr;
    if (JsVectorSlot* slot = JsContextOf(cx)->m_vectorPool.Take(vector)) {
        v->m_type = kJsVector;
        v->m_vector = slot;
    }
    return v;
}

JsValue* JsContext::NewObjectValue(JsContextRef* cx, JsObject* object) {
    // Without a context or a cell, an object nobody holds yet is deleted rather than leaked.
    JsValue* v = TakeCellOf(cx, object ? kJsObject : kJsUndefined);
    if (!v) {
        if (object && object->m_refCount <= 0) delete object;
        return nullptr;
    }
    if (object) {
        JsObject::AddRef(object);
        v->m_object = object;
    }
    return v;
}

void JsValue::AssignInto(JsValueRef* dest, JsContextRef* cx, JsValue* src) {
    JsContextState* context = JsContextOf(cx);
    JsValue* to = dest->Get();
    if (!to) {
        to = context ? context->TakeCell(kJsUndefined) : nullptr;
        if (!to) {
            Drop(src);
            return;
        }
        dest->Store(to);
    }
    if (to == src) return;
    // Hold the source while the old payload goes: releasing it may free what src points into.
    if (src) ++src->m_refCount;
    if (to->m_type >= kJsString) ClearPayload(to);
    JsContextState::CopyPayload(context, to, src);
    Unref(src);
}
