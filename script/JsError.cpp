// Error objects, the seven Error constructors and the uncaught-exception report.
#include "hux/JsError.h"

#include "script/JsContextState.h"

// Makes error values from constructor calls and writes an uncaught error to the context's error
// output. A class is recognised by the address of its name array, not by the text, so a caller
// must pass this very array. Report sends one line in pieces and reads name and message as
// properties as it goes, converting each to text just before it is written.
const char16_t kJsErrorClassName[] = u"Error";

const char* const kJsErrorKindNames[kJsErrorKindCount] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

JsError::JsError(JsContextRef* cx) : JsObject(cx) {}

int JsError::IsClass(const char16_t* name) {
    return name == kJsErrorClassName;
}

int JsError::IsInstanceOf(const char16_t* name) {
    return name == kJsErrorClassName || JsObject::IsInstanceOf(name);
}

const char16_t* JsError::GetClassName() {
    return kJsErrorClassName;
}

void JsError::Report() {
    JsContextState* context = JsContextOf(this);
    if (!context) return;
    // The callback is read again for each piece, because converting a property can run script
    // between two pieces. Without a callback the piece is dropped.
    auto write = [context](const char16_t* text, int32_t length) {
        if (context->m_errorOutputCallback)
            context->m_errorOutputCallback(text, length, context->m_errorOutputUser);
    };
    auto writeString = [&](const JsString* s) {
        static const char16_t kEmpty[1] = {0};
        write(s ? s->m_text : kEmpty, s ? s->m_length : 0);
    };
    auto writeProperty = [&](JsStandardAtom which) {
        JsValueRef value;
        GetProperty(context->Atom(which), &value, m_context);
        JsStringRef text = JsStringRef::Adopt(JsValue::ToString(value.Get()));
        writeString(text.Get());
    };

    write(u"nujs runtime exception", 22);
    write(u" : ", 3);
    if (context->m_sourceLine > 0) {
        writeString(context->m_sourceName.Get());
        write(u" : ", 3);
        JsStringRef line = JsStringRef::Adopt(JsString::FromInt(context->m_sourceLine));
        writeString(line.Get());
        write(u" : ", 3);
    }
    writeProperty(kAtomName);
    write(u" : ", 3);
    writeProperty(kAtomMessage);
    write(u"\n", 1);
}

namespace {

// A template, since the callback signature has no room for the error kind: each kind needs a
// function address of its own.
template <int Kind>
int ErrorConstructor(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc < 1) {
        result->Set(JsContext::NewError(cx, Kind, nullptr));
        return 1;
    }
    JsStringRef message = JsStringRef::Adopt(JsValue::ToString(argv[0]));
    result->Set(JsContext::NewErrorWithString(cx, Kind, message.Get()));
    return 1;
}

}  // namespace

// The index is the error kind and must match kJsErrorKindNames: 5 is TypeError in both.
const JsNativeCallback JsErrorConstructor[kJsErrorKindCount] = {
    ErrorConstructor<0>, ErrorConstructor<1>, ErrorConstructor<2>, ErrorConstructor<3>,
    ErrorConstructor<4>, ErrorConstructor<5>, ErrorConstructor<6>,
};
