// Array objects: the element store and its object protocol. The Array prototype's methods and
// the Array constructor live with the standard library.
#include "hux/JsArray.h"

#include "script/JsContextState.h"

const char16_t kJsArrayClassName[] = u"Array";

JsArray::JsArray(JsContextRef* cx) : JsObject(cx) {
    if (JsContextState* context = JsContextOf(this)) m_prototype.Set(context->Prototype(kProtoArray));
}

JsArray::~JsArray() = default;

const char16_t* JsArray::ClassName() { return kJsArrayClassName; }
int JsArray::IsClass(const char16_t* name) { return name == kJsArrayClassName; }
int JsArray::IsInstanceOf(const char16_t* name) { return name == kJsArrayClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsArray::GetClassName() { return kJsArrayClassName; }

namespace {

bool IsLength(JsObject* o, JsAtom* atom) {
    JsContextState* context = JsContextOf(o);
    return atom && context && atom == context->Atom(kAtomLength);
}

// Arrays being joined on this thread's stack: an array that contains itself joins as empty the
// second time instead of recursing without end, and so does one nested deeper than the limit.
struct JoinGuard {
    static constexpr int kMaxDepth = 128;
    explicit JoinGuard(JsArray* array) : m_array(array), m_outer(s_innermost) {
        int depth = 0;
        for (JoinGuard* g = m_outer; g; g = g->m_outer, ++depth)
            if (g->m_array == array || depth >= kMaxDepth) m_nested = true;
        s_innermost = this;
    }
    ~JoinGuard() { s_innermost = m_outer; }
    JsArray* m_array;
    JoinGuard* m_outer;
    bool m_nested = false;
    static thread_local JoinGuard* s_innermost;
};
thread_local JoinGuard* JoinGuard::s_innermost = nullptr;

}  // namespace

bool JsArray::AppendCopy(JsValue* value) {
    JsValue* copy = JsContext::CopyValue(m_context, value);
    if (!copy) return false;
    JsValueRef ref(copy);
    return m_elements.Push(std::move(ref));
}

JsString* JsArray::Join(const char16_t* separator, int32_t separatorLength) {
    JoinGuard guard(this);
    int32_t count = m_elements.Count();
    if (count == 0 || guard.m_nested) return JsString::CreateN(nullptr, 0);
    // Each element is converted once; the texts are kept until the copy. (Converting twice, to
    // measure and then to copy, lets a toString that changes its answer overrun the buffer.)
    JsSlotVector<JsStringRef> texts;
    if (!texts.Reserve(count)) return nullptr;
    int64_t total = static_cast<int64_t>(separatorLength) * (count - 1);
    for (int32_t i = 0; i < count && i < m_elements.Count(); ++i) {
        // Held: the conversion may replace or remove the element.
        JsValueRef element(m_elements[i]);
        int32_t type = element.Type();
        JsStringRef text;
        if (type != kJsUndefined && type != kJsNull) {
            text = JsStringRef::Adopt(JsValue::ToString(element.Get()));
            if (text) total += text->m_length;
        }
        texts.Push(std::move(text));
    }
    if (total > 0x3FFFFFF0) return nullptr;
    JsString* joined = JsString::Allocate(static_cast<int32_t>(total));
    if (!joined) return nullptr;
    char16_t* p = joined->m_text;
    for (int32_t i = 0; i < texts.Count(); ++i) {
        if (i > 0)
            for (int32_t k = 0; k < separatorLength; ++k) *p++ = separator[k];
        if (const JsString* t = texts[i].Get())
            for (int32_t k = 0; k < t->m_length; ++k) *p++ = t->m_text[k];
    }
    // Elements removed by a conversion leave the text shorter than measured.
    *p = 0;
    joined->m_length = static_cast<int32_t>(p - joined->m_text);
    return joined;
}

void JsArray::DefaultValue(JsValueRef* out, int) {
    JsStringRef text = JsStringRef::Adopt(Join(u",", 1));
    if (!text) text = JsStringRef::Adopt(JsString::CreateN(nullptr, 0));
    out->Set(JsContext::NewString(m_context, text.Get()));
}

int JsArray::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (!IsLength(this, atom)) return JsObject::GetProperty(atom, out, cx);
    if (out) out->Set(JsContext::NewInt(m_context, m_elements.Count()));
    return 1;
}

int JsArray::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    if (!IsLength(this, atom)) return JsObject::PutProperty(atom, value, flag);
    int32_t n = JsValue::ToInt32(value);
    if (n >= 0 && n != m_elements.Count()) m_elements.Resize(n);
    return 1;
}

int JsArray::DeleteProperty(JsAtom* atom, int flag) {
    return IsLength(this, atom) ? 1 : JsObject::DeleteProperty(atom, flag);
}

int JsArray::GetIndex(int32_t index, JsValueRef* out, JsContextRef*) {
    if (index >= 0 && index < m_elements.Count()) {
        if (out) out->Assign(&m_elements[index]);
        return 1;
    }
    if (out) out->Set(JsContext::NewUndefined(m_context));
    return 0;
}

int JsArray::PutIndex(int32_t index, JsValue* value, int) {
    if (index < 0) return 1;
    // index + 1 in 64 bits; a store that cannot be allocated stores nothing.
    if (index >= m_elements.Count() && !m_elements.Resize(static_cast<int64_t>(index) + 1)) return 1;
    JsValue* copy = JsContext::CopyValue(m_context, value);
    if (copy) m_elements[index].Set(copy);
    return 1;
}

int JsArray::DeleteIndex(int32_t index, int) {
    if (index >= 0 && index < m_elements.Count()) m_elements[index].Set(JsContext::NewUndefined(m_context));
    return 1;
}

void JsArray::ClearForTeardown() {
    m_elements.Free();
    JsObject::ClearForTeardown();
}
