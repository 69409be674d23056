// The Vector constructor and prototype methods.
#include "script/JsVectorClass.h"

#include "script/JsPrimitiveObjects.h"

namespace {

// Turns script arguments into vector records and exposes them either as plain vector values or as
// Vector objects. The constructor reads its arguments through FromArguments, then wraps the record
// according to how it was called. The prototype methods first pass their receiver through
// VectorObject; a mismatch leaves a TypeError in the result and returns 0, while success returns
// 1.
constexpr int32_t kMaxComponents = 4;

// The record of the first min(argc, 4) arguments, each converted with the number conversion.
JsVector FromArguments(JsContextRef* cx, int argc, JsValue** argv) {
    float values[kMaxComponents] = {};
    // NaN is the starting state, so an argument that converts to neither a number nor an infinity
    // needs no case below. Infinities live in the state alone and leave the value at 0: (1,
    // Infinity) gives values 1, 0 and states finite, positive infinity.
    uint32_t states[kMaxComponents] = {kJsComponentNaN, kJsComponentNaN, kJsComponentNaN, kJsComponentNaN};
    // Bounds the reads of argv; a fifth argument is never even converted.
    int32_t count = argc < kMaxComponents ? argc : kMaxComponents;
    for (int32_t i = 0; i < count; ++i) {
        JsValueRef n;
        JsValue::ToNumber(&n, argv[i], cx);
        switch (n.Type()) {
            case kJsInt:
            case kJsFloat:
                states[i] = kJsComponentFinite;
                values[i] = JsValue::ToFloat(n.Get());
                break;
            case kJsPosInfinity: states[i] = kJsComponentPosInfinity; break;
            case kJsNegInfinity: states[i] = kJsComponentNegInfinity; break;
            default: break;
        }
    }
    return JsVector::FromFloatsAndStates(count, values, states);
}

JsVectorObject* VectorObject(JsValue* self) {
    // The class check must come before the cast; null tells callers the value is no Vector object.
    return JsValue::IsClass(self, JsVectorObject::kClassName) ? static_cast<JsVectorObject*>(self->m_object) : nullptr;
}

int Text(JsContextRef* cx, JsValue* self, JsValueRef* result, const char* name) {
    JsVectorObject* v = VectorObject(self);
    if (!v) {
        result->Set(JsContext::NewError(cx, kJsTypeError, name));
        return 0;
    }
    v->DefaultValue(result, kJsHintString);
    return 1;
}

int toString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Text(cx, self, result, "Vector.prototype.toString()");
}

int valueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    JsVectorObject* v = VectorObject(self);
    if (!v) {
        result->Set(JsContext::NewError(cx, kJsTypeError, "Vector.prototype.valueOf()"));
        return 0;
    }
    // Returns a new vector value made from the object's record, not the object itself.
    result->Set(JsContext::NewVector(cx, v->m_vector));
    return 1;
}

}  // namespace

int JsVectorConstructor(JsContextRef* cx, JsValue*, int kind, int argc, JsValue** argv, JsValueRef* result) {
    // True for a vector value only, not for a Vector object; argc is tested first so that argv[0]
    // exists.
    bool oneVector = argc == 1 && JsValue::TypeOf(argv[0]) == kJsVector;
    if (kind == kJsCallConstruct) {
        // A lone vector value passes its record on whole; FromArguments would treat it as a single
        // component.
        JsVector record = oneVector ? argv[0]->m_vector->m_vector : FromArguments(cx, argc, argv);
        auto* object = new JsVectorObject(cx, record);
        result->Set(object ? JsContext::NewObjectValue(cx, object) : nullptr);
        return 1;
    }
    if (oneVector) {
        result->Set(JsContext::CopyValue(cx, argv[0]));
    } else if (argc == 1 && VectorObject(argv[0])) {
        argv[0]->m_object->DefaultValue(result, kJsHintNumber);
    } else {
        result->Set(JsContext::NewVector(cx, FromArguments(cx, argc, argv)));
    }
    return 1;
}

// The second column is the name's length and must change with the name.
const JsMethodEntry kJsVectorMethods[] = {
    {u"toString", 8, toString, 0},
    {u"toLocaleString", 14, toString, 0},
    {u"valueOf", 7, valueOf, 0},
    {nullptr, 0, nullptr, 0},
};
