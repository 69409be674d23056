/*
 * Builds the context that script tests run on and turns engine strings into plain text for
 * comparison. Loading an image drops the old context, creates the new one and then links its
 * prototypes, because the method tables and error names need those objects in place.
 */
#include "ScriptTestSupport.h"

#include "script/JsStandardLibrary.h"

std::string Ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

std::string Str(JsValue* v) {
    JsStringRef s = JsStringRef::Adopt(JsValue::ToString(v));
    return Ascii(Text(s.Get()));
}

uint64_t ScriptHeapFreeBytes() {
    uint64_t total = 0;
    JsHeap::Walk(
        [](void*, uint32_t size, uint32_t, void* user) {
            *static_cast<uint64_t*>(user) += size;
            return 1;
        },
        &total);
    return total;
}

void InstallTestPrototypes(JsContextRef* cx) {
    JsContextState* c = JsContextOf(cx);
    for (int slot = kProtoObject; slot <= kProtoURIError; ++slot)
        c->m_prototypes[slot].Set(JsContext::NewObject(cx));
    // Ends every prototype chain; the loop below links the other slots to this object.
    c->m_prototypes[kProtoObject]->m_object->m_prototype.Clear();
    for (int slot = kProtoScriptFunction; slot <= kProtoURIError; ++slot)
        JsValue::SetPrototype(c->m_prototypes[slot].Get(), c->m_prototypes[kProtoObject].Get());

    JsContext::DefineMethods(cx, c->Prototype(kProtoObject), kJsObjectMethods);
    JsContext::DefineMethods(cx, c->Prototype(kProtoScriptFunction), kJsScriptFunctionMethods);
    JsContext::DefineMethods(cx, c->Prototype(kProtoNativeFunction), kJsNativeFunctionMethods);

    for (int kind = 0; kind < kJsErrorKindCount; ++kind) {
        // Relies on the error slots following kProtoError in the same order as the error kinds and
        // their names.
        JsValue* proto = c->Prototype(static_cast<JsPrototypeSlot>(kProtoError + kind));
        JsValueRef name(JsContextState::NewAsciiString(cx, kJsErrorKindNames[kind]));
        JsValueRef empty(JsContextState::NewAsciiString(cx, ""));
        JsValue::PutProperty(proto, c->Atom(kAtomName), name.Get());
        JsValue::PutProperty(proto, c->Atom(kAtomMessage), empty.Get());
    }
}

void ScriptTest::SetUp() {
    ZuptAssembler z;
    z.END();
    Load(z);
}

void ScriptTest::TearDown() {
    ReleaseResults();
    m_kept.clear();
    m_cx = JsContextRef();
}

void ScriptTest::Load(const ZuptAssembler& z) {
    ReleaseResults();
    // Kept cells must go while the context that owns their pools still exists.
    m_kept.clear();
    m_cx = JsContextRef();
    m_image = z.Build();
    ASSERT_EQ(1, JsContextState::CreateFromImage(&m_cx, m_image.data(), m_image.size()));
    InstallTestPrototypes(&m_cx);
}
