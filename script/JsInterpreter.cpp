// Skeleton of the bytecode interpreter: the run loop is built on top of the context, values and
// objects, and replaces this file. Until then every activation ends with an exception.
#include "hux/JsContext.h"

int JsContext::Interpret(JsContextRef* cx, int32_t, JsValueRef*, int32_t) {
    JsContext* context = JsContextOf(cx);
    if (!context) return 0;
    context->m_valueStack.Push(JsValueRef(NewError(cx, kJsError, "Invalid OP code")));
    return 0;
}
