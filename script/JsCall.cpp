// Calling function values from native code (InvokeFunction) and the frames of script functions.
#include "hux/JsContext.h"

int32_t JsContext::SetupFrame(JsContextRef* cx, int argc, JsValue** argv, JsValue* functionValue,
                              JsScriptFunction* function, JsArgumentCells cells) {
    const int32_t base = m_localsStack.Count();
    auto abandon = [this, base] {
        m_localsStack.Resize(base);
        return -1;
    };
    // The spare list holds Arguments objects only (TeardownFrame checks them).
    JsValueRef arguments;
    if (!m_spareArguments.Empty()) {
        arguments = std::move(m_spareArguments.Back());
        m_spareArguments.Pop();
    } else if (auto* fresh = new JsArguments(cx)) {
        arguments.Set(NewObjectValue(cx, fresh));
    }
    auto* object = arguments.Get() ? static_cast<JsArguments*>(arguments->m_object) : nullptr;
    if (!object || !object->Reset(argc, argv, functionValue, cells) ||
        !m_localsStack.Push(std::move(arguments))) {
        return abandon();
    }
    // A parameter within the arguments shares its element's cell, as the indexed get hands it
    // out; missing parameters and the other locals start undefined.
    const int32_t declared = function->m_argCount;
    const int32_t shared = argc < declared ? argc : declared;
    for (int32_t i = 0; i < shared; ++i) {
        if (!m_localsStack.Push(JsValueRef(object->m_elements[i]))) return abandon();
    }
    const int32_t size = function->m_localsCount > declared + 1 ? function->m_localsCount : declared + 1;
    for (int32_t i = shared + 1; i < size; ++i) {
        JsValue* local = m_valuePool.Take();
        if (!local || !m_localsStack.Push(JsValueRef(local))) return abandon();
    }
    return base;
}

void JsContext::TeardownFrame(int32_t frameBase) {
    if (frameBase < 0 || frameBase >= m_localsStack.Count()) return;
    JsValueRef& slot = m_localsStack[frameBase];
    if (m_spareArguments.Count() < kMaxSpares && slot.IsObject() && slot->m_refCount == 1 &&
        slot->m_object->m_refCount == 1 && slot->m_object->IsClass(JsArguments::kClassName)) {
        static_cast<JsArguments*>(slot->m_object)->ClearForReuse();
        m_spareArguments.Push(std::move(slot));
    }
    m_localsStack.Resize(frameBase);
}

int JsContext::InvokeFunction(JsContextRef* cx, JsValue* function, JsValue* self, int argc, JsValue** argv,
                              JsValueRef* result) {
    JsContext* context = JsContextOf(cx);
    if (!context) {
        result->Clear();
        return -4;
    }
    JsObject* object = JsValue::IsObject(function) ? function->m_object : nullptr;
    if (object && object->IsClass(JsScriptFunction::kClassName)) {
        auto* script = static_cast<JsScriptFunction*>(object);
        int32_t base = context->SetupFrame(cx, argc, argv, function, script);
        if (base < 0) {
            result->Set(NewError(cx, kJsError, "memory is empty"));
            return -1;
        }
        JsValueRef receiver(self);
        int answer = Interpret(cx, base, &receiver, static_cast<int32_t>(script->m_entry));
        if (context->m_valueStack.Empty()) {
            result->Clear();
        } else {
            *result = std::move(context->m_valueStack.Back());
            context->m_valueStack.Pop();
        }
        context->TeardownFrame(base);
        return answer == 1 ? 0 : -1;
    }
    if (object && object->IsClass(JsNativeFunction::kClassName)) {
        int kind = JsValue::IsObject(self) ? kJsCallMethod : kJsCallPlain;
        result->Clear();
        return static_cast<JsNativeFunction*>(object)->Invoke(cx, self, kind, argc, argv, result) == 1 ? 0 : -1;
    }
    result->Set(NewError(cx, kJsError, "Scriptfunc exec error"));
    return -4;
}
