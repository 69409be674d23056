// Calling function values from native code (InvokeFunction) and the frames of script functions.
#include "script/JsContextState.h"
#include "hux/Heap.h"
#include "script/JsOpcodes.h"

int32_t JsContextState::SetupFrame(JsContextRef* cx, int argc, JsValue** argv, JsValue* functionValue,
                              JsScriptFunction* function, JsArgumentCells cells) {
    const int32_t base = m_localsStack.Count();
    auto abandon = [this, base] {
        m_localsStack.Resize(base);
        return -1;
    };
    // Slot 0: the Arguments object, when the function can read it at all; nobody can tell an
    // empty slot from an object that is never read. The spare list holds Arguments objects only
    // (TeardownFrame checks them).
    JsValueRef arguments;
    JsArguments* object = nullptr;
    if (ReadsArguments(function->m_entry)) {
        if (!m_spareArguments.Empty()) {
            arguments = std::move(m_spareArguments.Back());
            m_spareArguments.Pop();
        } else if (auto* fresh = new JsArguments(cx)) {
            arguments.Set(NewObjectValue(cx, fresh));
        }
        object = arguments.Get() ? static_cast<JsArguments*>(arguments->m_object) : nullptr;
        if (!object || !object->Reset(argc, argv, functionValue, cells)) return abandon();
    }
    // The whole frame at once (the storage grows as the pushes one by one would grow it), then
    // filled in place.
    const int32_t declared = function->m_argCount;
    const int32_t shared = argc < declared ? argc : declared;
    const int32_t size = function->m_localsCount > declared + 1 ? function->m_localsCount : declared + 1;
    if (!m_localsStack.Resize(static_cast<int64_t>(base) + size)) return abandon();
    JsValueRef* slots = m_localsStack.Data() + base;
    slots[0] = std::move(arguments);
    // A parameter within the arguments shares its element's cell, as the indexed get hands it
    // out (without the object: the cell the element would have had); missing parameters and
    // the other locals start undefined.
    for (int32_t i = 0; i < shared; ++i) {
        JsValue* cell = object ? object->m_elements[i].Get() : JsArguments::CellFor(cx, argv[i], cells);
        if (!cell) return abandon();
        slots[i + 1].Store(cell);
    }
    for (int32_t i = shared + 1; i < size; ++i) {
        JsValue* local = m_valuePool.Take();
        if (!local) return abandon();
        slots[i].Store(local);
    }
    return base;
}

void JsContextState::TeardownFrame(int32_t frameBase) {
    if (frameBase < 0 || frameBase >= m_localsStack.Count()) return;
    JsValueRef& slot = m_localsStack[frameBase];
    if (slot.IsObject() && m_spareArguments.Count() < JsContextState::kMaxSpares && slot->m_refCount == 1 &&
        slot->m_object->m_refCount == 1 && slot->m_object->IsClass(JsArguments::kClassName)) {
        static_cast<JsArguments*>(slot->m_object)->ClearForReuse();
        m_spareArguments.Push(std::move(slot));
    }
    m_localsStack.Resize(frameBase);
}

void JsContextState::MoveTopDown(JsSlotVector<JsValueRef>& stack, int32_t base) {
    stack[base] = std::move(stack.Back());
    stack.Resize(base + 1);
}

int JsContext::InvokeFunction(JsContextRef* cx, JsValue* function, JsValue* self, int argc, JsValue** argv,
                              JsValueRef* result) {
    JsContextState* context = JsContextOf(cx);
    if (!context) {
        result->Clear();
        return -4;
    }
    JsObject* object = JsValue::IsObject(function) ? function->m_object : nullptr;
    if (object && object->IsClass(kJsScriptFunctionClassName)) {
        auto* script = static_cast<JsScriptFunction*>(object);
        int32_t base = context->SetupFrame(cx, argc, argv, function, script);
        if (base < 0) {
            result->Set(NewError(cx, kJsError, "memory is empty"));
            return -1;
        }
        JsValueRef receiver(self);
        const int32_t before = context->m_valueStack.Count();
        int answer = Interpret(cx, base, &receiver, static_cast<int32_t>(script->m_entry));
        if (context->m_valueStack.Count() <= before) {
            result->Clear();
        } else {
            JsContextState::KeepOnlyTop(context->m_valueStack, before);
            *result = std::move(context->m_valueStack.Back());
            context->m_valueStack.Pop();
        }
        context->TeardownFrame(base);
        return answer == 1 ? 0 : -1;
    }
    if (object && object->IsClass(kJsNativeFunctionClassName)) {
        int kind = JsValue::IsObject(self) ? kJsCallMethod : kJsCallPlain;
        result->Clear();
        return static_cast<JsNativeFunction*>(object)->Invoke(cx, self, kind, argc, argv, result) == 1 ? 0 : -1;
    }
    result->Set(NewError(cx, kJsError, "Scriptfunc exec error"));
    return -4;
}

void JsContextState::FindArgumentReads() {
    // Which instructions can reach a read of local 0 (the Arguments object), solved backwards
    // over straight-on flow and the targets of jumps, handlers and finally blocks. Each sweep
    // carries a read back across every forward edge, so loops need a few; code that has not
    // settled after kMaxSweeps is taken to read it everywhere, which is always safe.
    constexpr int kMaxSweeps = 32;
    auto* reads = static_cast<uint8_t*>(qorHuxMalloc(m_codeCount));
    if (!reads) return;
    for (uint32_t i = 0; i < m_codeCount; ++i) reads[i] = m_code[i].opcode == kOp_PUSH_LOCAL && m_code[i].w == 0;
    bool settled = false;
    for (int sweep = 0; sweep < kMaxSweeps && !settled; ++sweep) {
        settled = true;
        for (uint32_t i = m_codeCount; i-- > 0;) {
            if (reads[i]) continue;
            const JsInstruction& in = m_code[i];
            const bool next = !JsEndsFlow(in.opcode) && i + 1 < m_codeCount && reads[i + 1];
            const bool target =
                kJsOpcodeInfo[in.opcode].operand == JsOperandKind::Target && in.w < m_codeCount && reads[in.w];
            if (next || target) {
                reads[i] = 1;
                settled = false;
            }
        }
    }
    if (!settled) __builtin_memset(reads, 1, m_codeCount);
    m_argumentsUse = reads;
}
