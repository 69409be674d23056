// The Boolean class: the constructor that converts or wraps a boolean, and its prototype
// methods.
#include "script/JsPrimitiveObjects.h"
#include "script/JsStandardLibrary.h"

int JsBooleanConstructor(JsContextRef* cx, JsValue*, int kind, int argc, JsValue** argv, JsValueRef* result) {
    // argc is tested before argv[0] is read, so a call without arguments gives 0, which is false.
    int value = argc > 0 ? JsValue::ToBoolean(argv[0]) : 0;
    if (kind == kJsCallConstruct) {
        JsObject* object = new JsBooleanObject(cx, value);
        result->Set(object ? JsContext::NewObjectValue(cx, object) : nullptr);
    } else {
        result->Set(JsContext::NewBoolean(cx, value));
    }
    return 1;
}

namespace {

int BooleanToString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    // The class test also guards the m_object access below: a self that is not a Boolean object
    // ends in a TypeError instead.
    if (!JsValue::IsClass(self, JsBooleanObject::kClassName))
        return JsThrowTypeError(cx, result, "Boolean.prototype.toString()");
    self->m_object->DefaultValue(result, kJsHintString);
    return 1;
}

int BooleanValueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (!JsValue::IsClass(self, JsBooleanObject::kClassName))
        return JsThrowTypeError(cx, result, "Boolean.prototype.valueOf()");
    // The hint is all that separates this from BooleanToString, apart from the error text.
    self->m_object->DefaultValue(result, kJsHintNumber);
    return 1;
}

}  // namespace

// The second number is the name's length without its terminator, so 8 for toString. The null row
// ends the table.
const JsMethodEntry kJsBooleanMethods[] = {
    {u"toString", 8, BooleanToString, 0},
    {u"valueOf", 7, BooleanValueOf, 0},
    {nullptr, 0, nullptr, 0},
};
