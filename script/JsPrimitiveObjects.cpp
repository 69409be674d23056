// Wrapper objects of primitive values: class identity, default values, "length".
#include "script/JsPrimitiveObjects.h"

// Boxes a primitive in an object that can hand the primitive back. Each constructor stores the
// payload and then links the object to its built-in prototype through UsePrototype. DefaultValue
// turns the payload into a cell again, as text for the string hint and otherwise as the primitive
// itself; the String wrapper gives its string for either hint. String and Vector objects also
// answer "length" from the payload before the ordinary property lookup runs. The kClassName arrays
// serve as identities: class tests compare their addresses, never their characters.
const char16_t JsBooleanObject::kClassName[] = u"Boolean";
const char16_t JsIntObject::kClassName[] = u"Int";
const char16_t JsFloatObject::kClassName[] = u"Float";
const char16_t JsStringObject::kClassName[] = u"String";
const char16_t JsVectorObject::kClassName[] = u"Vector";

namespace {

// Without a context the prototype stays as the JsObject constructor left it.
void UsePrototype(JsObject* o, JsPrototypeSlot slot) {
    if (JsContextState* context = JsContextOf(o)) o->m_prototype.Set(context->Prototype(slot));
}

// Atoms are compared by pointer, so the test costs no text comparison. A null atom or a missing
// context answers false, which sends the caller on to the JsObject behaviour.
bool IsLength(JsObject* o, JsAtom* atom) {
    JsContextState* context = JsContextOf(o);
    return atom && context && atom == context->Atom(kAtomLength);
}

}  // namespace

// --- Boolean ---

JsBooleanObject::JsBooleanObject(JsContextRef* cx, int value) : JsObject(cx), m_value(value ? 1 : 0) {
    // The initialiser has already reduced any non-zero value to 1, which DefaultValue relies on
    // when it tests for exactly 1.
    UsePrototype(this, kProtoBoolean);
}
// True only for this very array: an equal text stored elsewhere does not match, so callers must
// pass the pointer that ClassName() gives.
int JsBooleanObject::IsClass(const char16_t* name) { return name == kClassName; }
// Accepts its own class first and then whatever JsObject accepts, so a wrapper also counts as an
// instance of its base.
int JsBooleanObject::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsBooleanObject::GetClassName() { return kClassName; }
void JsBooleanObject::DefaultValue(JsValueRef* out, int hint) {
    if (hint == kJsHintString)
        out->Set(JsContextState::NewAsciiString(m_context, m_value == 1 ? "true" : "false"));
    else
        out->Set(JsContext::NewBoolean(m_context, m_value));
}

// --- Int ---

JsIntObject::JsIntObject(JsContextRef* cx, int32_t value) : JsObject(cx), m_value(value) {
    UsePrototype(this, kProtoInt);
}
int JsIntObject::IsClass(const char16_t* name) { return name == kClassName; }
int JsIntObject::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsIntObject::GetClassName() { return kClassName; }
void JsIntObject::DefaultValue(JsValueRef* out, int hint) {
    if (hint == kJsHintString) {
        JsStringRef text = JsStringRef::Adopt(JsString::FromInt(m_value));
        // When the text could not be made, the holder receives null rather than an empty string.
        out->Set(text ? JsContext::NewString(m_context, text.Get()) : nullptr);
    } else {
        out->Set(JsContext::NewInt(m_context, m_value));
    }
}

// --- Float ---

JsFloatObject::JsFloatObject(JsContextRef* cx, int32_t kind, float value)
    : JsObject(cx), m_kind(kind), m_value(kind == kFinite ? value : 0.0f) {
    UsePrototype(this, kProtoFloat);
}
int JsFloatObject::IsClass(const char16_t* name) { return name == kClassName; }
int JsFloatObject::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsFloatObject::GetClassName() { return kClassName; }
// The kind indexes the type table, so the table must keep the order of the Kind enum: kind 2 gives
// kJsPosInfinity. A kind outside 0 to 3 is treated as NaN; 7, for example, never reaches the
// table.
void JsFloatObject::DefaultValue(JsValueRef* out, int hint) {
    static constexpr int32_t kSpecialTypes[] = {kJsFloat, kJsNaN, kJsPosInfinity, kJsNegInfinity};
    int32_t type = m_kind >= 0 && m_kind <= 3 ? kSpecialTypes[m_kind] : kJsNaN;
    if (hint == kJsHintString) {
        // Only a finite value is formatted from m_value; for the other kinds that field is 0.0 and
        // the text comes from the type alone.
        JsStringRef text = JsStringRef::Adopt(type == kJsFloat ? JsString::FromFloat(m_value) : JsValue::TypeText(type));
        out->Set(text ? JsContext::NewString(m_context, text.Get()) : nullptr);
    } else {
        out->Set(type == kJsFloat ? JsContext::NewFloat(m_context, m_value) : JsContext::NewOfType(m_context, type));
    }
}

// --- String ---

JsStringObject::JsStringObject(JsContextRef* cx, JsString* string)
    : JsObject(cx), m_string(JsStringRef::Share(string)) {
    UsePrototype(this, kProtoString);
}
int JsStringObject::IsClass(const char16_t* name) { return name == kClassName; }
int JsStringObject::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsStringObject::GetClassName() { return kClassName; }
void JsStringObject::DefaultValue(JsValueRef* out, int) {
    out->Set(JsContext::NewString(m_context, m_string.Get()));
}
// "length" is computed from the string at each read and is not stored as a property. A null string
// gives 0, and a null `out` still gets the answer 1, so a caller can ask merely whether the
// property exists.
int JsStringObject::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (!IsLength(this, atom)) return JsObject::GetProperty(atom, out, cx);
    if (out) out->Set(JsContext::NewInt(cx, m_string ? m_string->m_length : 0));
    return 1;
}
// A write to "length" is dropped but reported as done. Passing it to JsObject would store a value
// that GetProperty could never show.
int JsStringObject::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    return IsLength(this, atom) ? 1 : JsObject::PutProperty(atom, value, flag);
}
// Deleting "length" also answers 1 and removes nothing; the next read still gives the length.
int JsStringObject::DeleteProperty(JsAtom* atom, int flag) {
    return IsLength(this, atom) ? 1 : JsObject::DeleteProperty(atom, flag);
}

// --- Vector ---

JsVectorObject::JsVectorObject(JsContextRef* cx, const JsVector& vector) : JsObject(cx), m_vector(vector) {
    UsePrototype(this, kProtoVector);
}
int JsVectorObject::IsClass(const char16_t* name) { return name == kClassName; }
int JsVectorObject::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsVectorObject::GetClassName() { return kClassName; }
void JsVectorObject::DefaultValue(JsValueRef* out, int hint) {
    if (hint == kJsHintString) {
        JsStringRef text = JsStringRef::Adopt(JsString::FromVector(m_vector));
        out->Set(text ? JsContext::NewString(m_context, text.Get()) : nullptr);
    } else {
        out->Set(JsContext::NewVector(m_context, m_vector));
    }
}
// Works as for strings, with the component count of the vector as the length.
int JsVectorObject::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (!IsLength(this, atom)) return JsObject::GetProperty(atom, out, cx);
    if (out) out->Set(JsContext::NewInt(cx, m_vector.Count()));
    return 1;
}
int JsVectorObject::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    return IsLength(this, atom) ? 1 : JsObject::PutProperty(atom, value, flag);
}
int JsVectorObject::DeleteProperty(JsAtom* atom, int flag) {
    return IsLength(this, atom) ? 1 : JsObject::DeleteProperty(atom, flag);
}
