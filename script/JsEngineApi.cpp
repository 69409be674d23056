// Running code from outside the interpreter: the main code, function calls with and without
// reports, the uncaught-exception report, and the output lock with write and writeln.
#include <new>

#include "huxhost/kernel/ThreadService.h"
#include "script/JsContextState.h"
#include "hux/RefPtr.h"

namespace {

constexpr char kTooLong[] = "too long process";
constexpr char kIllegalFunction[] = "function exec error(illegal function value)";
constexpr char kMemoryEmpty[] = "memory is empty";

// The watchdog's phase-1 question at the start of a run or call: a "stop" answer is reported
// and the run goes ahead all the same.
void WatchdogNotice(JsContextRef* cx, JsContextState* context) {
    if (!context->m_watchdogCallback) return;
    context->m_watchdogCounter = 0;
    if ((context->m_watchdogCallback(1, context->m_watchdogUser) & 0xFF) != 0) return;
    JsValueRef error(JsContext::NewError(cx, kJsError, kTooLong));
    JsContext::ReportUncaught(cx, error.Get());
}

// Moves the top of the value stack into the result slot.
void TakeTop(JsContextState* context, JsValueRef* result) {
    if (context->m_valueStack.Empty()) return result->Clear();
    *result = std::move(context->m_valueStack.Back());
    context->m_valueStack.Pop();
}

bool IsFunction(JsObject* o, bool* script) {
    if (!o) return false;
    *script = o->IsClass(kJsScriptFunctionClassName) != 0;
    return *script || o->IsClass(kJsNativeFunctionClassName);
}

JsOutputLock* s_outputLock = nullptr;

}  // namespace

int JsContext::Run(JsContextRef* cx) {
    JsValueRef result;
    return RunMain(cx, &result);
}

int JsContext::RunMain(JsContextRef* cx, JsValueRef* result) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return -4;
    WatchdogNotice(cx, context);
    JsValueRef self(NewUndefined(cx));
    if (Interpret(cx, 0, &self, 0) == 1) return 0;
    TakeTop(context, result);
    ReportUncaught(cx, result->Get());
    return -1;
}

int JsContext::CallFunction(JsContextRef* cx, JsValue* function, JsValue* self, int argc, JsValue** argv,
                            JsValueRef* result) {
    JsContextState* context = JsContextOf(cx);
    if (!context) {
        result->Clear();
        return -4;
    }
    WatchdogNotice(cx, context);
    bool script = false;
    JsObject* object = JsValue::IsObject(function) ? function->m_object : nullptr;
    if (!IsFunction(object, &script)) {
        result->Set(NewError(cx, kJsError, kIllegalFunction));
        ReportUncaught(cx, result->Get());
        return -4;
    }
    int answer;
    if (script) {
        auto* f = static_cast<JsScriptFunction*>(object);
        int32_t frame = context->SetupFrame(cx, argc, argv, function, f);
        if (frame < 0) {
            result->Set(NewError(cx, kJsError, kMemoryEmpty));
            answer = 0;
        } else {
            JsValueRef receiver(self);
            const int32_t before = context->m_valueStack.Count();
            answer = Interpret(cx, frame, &receiver, static_cast<int32_t>(f->m_entry));
            JsContextState::KeepOnlyTop(context->m_valueStack, before);
            if (context->m_valueStack.Count() > before)
                TakeTop(context, result);
            else
                result->Clear();
            context->TeardownFrame(frame);
        }
    } else {
        int kind = JsValue::IsObject(self) ? kJsCallMethod : kJsCallPlain;
        result->Clear();
        answer = static_cast<JsNativeFunction*>(object)->Invoke(cx, self, kind, argc, argv, result);
    }
    if (answer == 1) return 0;
    ReportUncaught(cx, result->Get());
    return -1;
}

void JsContext::ReportUncaught(JsContextRef* cx, JsValue* exception) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return;
    if (JsValue::IsInstanceOf(exception, kJsErrorClassName)) {
        // The object itself is held: the report converts its name and message, which may run
        // script that reassigns the variable whose cell was thrown.
        RefPtr<JsObject> error = exception->m_object;
        static_cast<JsError*>(error.Get())->Report();
        return;
    }
    JsOutputCallback write = context->m_errorOutputCallback;
    void* user = context->m_errorOutputUser;
    auto piece = [&](const char16_t* text, int32_t length) {
        if (write) write(text, length, user);
    };
    piece(u"nujs runtime exception", 22);
    piece(u" : ", 3);
    if (context->m_sourceLine > 0) {
        JsStringRef name = context->m_sourceName;
        piece(name ? name->m_text : u"", name ? name->m_length : 0);
        piece(u" : ", 3);
        JsStringRef line = JsStringRef::Adopt(JsString::FromInt(context->m_sourceLine));
        piece(line ? line->m_text : u"", line ? line->m_length : 0);
        piece(u" : ", 3);
    }
    JsValueRef held(exception);
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(exception));
    piece(text ? text->m_text : u"", text ? text->m_length : 0);
    piece(u"\n", 1);
}

// --- the output lock ---

void JsOutputLock::Create() {
    if (s_outputLock) return;
    auto* lock = new (std::nothrow) JsOutputLock;
    if (!lock) return;
    lock->m_semaphore = ThreadService::CreateSema("QorHuxMutex", 0x100, 1, 1, nullptr);
    if (lock->m_semaphore < 0) {
        delete lock;
        return;
    }
    s_outputLock = lock;
}

void JsOutputLock::Delete() {
    JsOutputLock* lock = s_outputLock;
    if (!lock) return;
    s_outputLock = nullptr;
    ThreadService::DeleteSema(lock->m_semaphore);
    delete lock;
}

void JsOutputLock::Lock() {
    if (s_outputLock) ThreadService::WaitSema(s_outputLock->m_semaphore, 1, nullptr);
}

void JsOutputLock::Unlock() {
    if (s_outputLock) ThreadService::SignalSema(s_outputLock->m_semaphore, 1);
}

// --- write and writeln ---

namespace {

// The conversions run script (toString, valueOf) that may call write itself, so every text is
// made before the lock is taken: the lock does not count recursion.
int Write(JsContextRef* cx, int argc, JsValue** argv, JsValueRef* result, bool newline) {
    result->Clear();
    JsContextState* context = JsContextOf(cx);
    if (!context) return 1;
    JsSlotVector<JsStringRef> texts;
    if (argc > 0 && !texts.Reserve(argc)) return 1;
    for (int i = 0; i < argc; ++i) texts.Push(JsStringRef::Adopt(JsValue::ToString(argv[i])));

    JsOutputLock::Lock();
    // Read after the conversions: a conversion may have changed the callback.
    JsOutputCallback write = context->m_outputCallback;
    void* user = context->m_outputUser;
    if (write) {
        for (int32_t i = 0; i < texts.Count(); ++i) {
            const JsString* s = texts[i].Get();
            write(s ? s->m_text : u"", s ? s->m_length : 0, user);
        }
        if (newline) write(u"\n", 1, user);
    }
    JsOutputLock::Unlock();
    return 1;
}

}  // namespace

int JsWrite(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    return Write(cx, argc, argv, result, false);
}

int JsWriteln(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    return Write(cx, argc, argv, result, true);
}
