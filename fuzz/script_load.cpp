// Compiled script images from arbitrary bytes: loading must refuse or accept, never crash, and
// a loaded context must come apart cleanly.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/Script.h"
#include "script/JsContextState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images come from containers at word-aligned addresses; keep the bytes so.
    std::vector<uint32_t> words((size + 3) / 4);
    if (size) std::memcpy(words.data(), data, size);

    JsContextRef cx;
    if (!JsContextState::CreateFromImage(&cx, words.data(), size)) return 0;
    JsContextState* context = JsContextOf(&cx);
    // Touch what the load produced: every global by name, every literal and name.
    for (int32_t i = 0; i < context->m_globals.Count(); ++i) {
        JsValueRef value;
        JsContext::GetGlobal(&value, &cx, context->m_globals[i].m_name);
        JsContext::SetGlobalInt(&cx, context->m_globals[i].m_name, i);
    }
    JsValueRef object(JsContext::NewObject(&cx));
    for (int32_t i = 0; i < context->m_names.Count(); ++i) {
        JsValueRef text(JsContext::NewString(&cx, i < context->m_literals.Count() ? context->m_literals[i].Get() : nullptr));
        JsValue::PutProperty(object.Get(), context->m_names[i].Get(), text.Get());
    }
    for (int32_t i = 0; i < context->m_literals.Count(); ++i) {
        JsValueRef text(JsContext::NewString(&cx, context->m_literals[i].Get()));
        JsValueRef number;
        JsValue::ToNumber(&number, text.Get(), &cx);
        JsStringRef back = JsStringRef::Adopt(JsValue::ToString(number.Get()));
    }
    return 0;
}
