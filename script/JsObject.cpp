// The base object, its protocol, the Object constructor and the Object prototype's methods.
#include "hux/JsObject.h"

#include "script/JsContextState.h"
#include "script/JsKeys.h"

// Stores and finds script objects' properties in a map from atom to value cell. Reads that miss
// the object's own map go on to its prototype, while writes and deletes touch just the object
// itself. The index methods turn the number into its decimal atom and then call the named ones, so
// index 5 and the name "5" reach the same entry. JsResolveKey sorts a script key into an index or
// a name before such a call, and the natives at the end are built on these methods.
const char16_t kJsObjectClassName[] = u"Object";

JsObject::JsObject(JsContextRef* cx) {
    JsContextState* context = JsContextOf(cx);
    // Always the context's own handle: the caller's handle may be a temporary.
    m_context = context ? context->Handle() : nullptr;
    // Without a context the prototype stays unset, so lookups end at the object itself.
    if (context) m_prototype.Store(context->Prototype(kProtoObject));
}

JsObject::~JsObject() = default;

// Being noexcept, a null return here makes the new expression skip the constructor and answer
// null, so whoever creates an object has to test the pointer.
void* JsObject::operator new(size_t size) noexcept {
    return JsMalloc(size);
}

void JsObject::operator delete(void* block) noexcept {
    JsFree(block);
}

int JsObject::IsClass(const char16_t* className) {
    return className == kJsObjectClassName;
}

int JsObject::IsInstanceOf(const char16_t* className) {
    return className == kJsObjectClassName;
}

const char16_t* JsObject::GetClassName() {
    return kJsObjectClassName;
}

void JsObject::DefaultValue(JsValueRef* out, int hint) {
    // Any hint but the string one answers the object itself, so code asking for a primitive can
    // still be handed an object.
    if (hint != kJsHintString) {
        out->Store(JsContext::NewObjectValue(m_context, this));
        return;
    }
    static const char16_t kOpen[] = u"[object ";
    const char16_t* name = GetClassName();
    int32_t nameLength = JsWcsLen(name);
    // Eight characters for the opening, the class name, and one for the closing bracket: "Object"
    // needs 8 + 6 + 1 = 15.
    JsStringRef text = JsStringRef::Adopt(JsString::Allocate(8 + nameLength + 1));
    if (text) {
        char16_t* p = text->m_text;
        for (int i = 0; i < 8; ++i) *p++ = kOpen[i];
        for (int i = 0; i < nameLength; ++i) *p++ = name[i];
        *p = u']';
    } else {
        text = JsStringRef::Adopt(JsString::CreateN(nullptr, 0));
    }
    out->Store(JsContext::NewString(m_context, text.Get()));
}

// Get and put run for every property access: the map lookup, the cell's count and the pool
// stay inline, without calls to the exported value functions.
int JsObject::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    // A null out turns the call into a test for presence. A null atom skips the own map but still
    // goes down the chain, where it ends as a miss.
    if (JsPropertyMap::Node* node = atom ? m_properties.Find(atom) : nullptr) {
        if (out) out->Store(node->value.Get());
        return 1;
    }
    // The prototype's own GetProperty does the rest, so the walk recurses until an object has no
    // prototype object, and that last one writes undefined.
    if (m_prototype.IsObject()) return m_prototype->m_object->GetProperty(atom, out, cx);
    if (out) {
        JsContextState* context = JsContextOf(cx);
        out->Store(context ? context->TakeCell(kJsUndefined) : nullptr);
    }
    return 0;
}

// Works on the own map alone, so writing a name the prototype also has hides the inherited value
// and leaves it unchanged. Every path answers 1, which means the result does not tell whether the
// store happened.
int JsObject::PutProperty(JsAtom* atom, JsValue* value, int) {
    if (!atom) return 1;
    JsPropertyMap::Node* node = m_properties.Find(atom);
    // Noted before the insert, because afterwards a new node can't be told from an old one. If no
    // cell is left, a new node must go again, or reads would report a property that was never set.
    const bool existed = node != nullptr;
    if (!node) node = m_properties.FindOrInsert(atom);
    if (!node) return 1;
    JsContextState* context = JsContextOf(this);
    JsValue* copy = context ? context->m_valuePool.Take() : nullptr;
    if (!copy) {
        // Out of memory: the property stays as it was.
        if (!existed) m_properties.Erase(atom);
        return 1;
    }
    // The property gets a fresh cell from the pool, not the caller's cell, and the node lets go of
    // its old value only once the new one is filled.
    JsContextState::CopyPayload(context, copy, value);
    node->value.Store(copy);
    return 1;
}

int JsObject::DeleteProperty(JsAtom* atom, int) {
    // Afterwards an inherited property of the same name shows through again.
    if (atom) m_properties.Erase(atom);
    return 1;
}

namespace {

// The atom of an index's decimal text, interned in the object's context.
JsAtomRef IndexName(JsContextRef* cx, int32_t index) {
    JsStringRef text = JsStringRef::Adopt(JsString::FromInt(index));
    if (!text) return {};
    return JsAtomRef::Adopt(JsContext::InternText(cx, text->m_text));
}

}  // namespace

int JsObject::GetIndex(int32_t index, JsValueRef* out, JsContextRef* cx) {
    // The atom comes from the object's own context, while cx serves the result.
    JsAtomRef name = IndexName(m_context, index);
    if (!name) {
        if (out) out->Store(JsContext::NewUndefined(cx));
        return 0;
    }
    return GetProperty(name.Get(), out, cx);
}

int JsObject::PutIndex(int32_t index, JsValue* value, int flag) {
    JsAtomRef name = IndexName(m_context, index);
    // A name that could not be made answers 1, the same as PutProperty with a null atom.
    return name ? PutProperty(name.Get(), value, flag) : 1;
}

int JsObject::DeleteIndex(int32_t index, int flag) {
    JsAtomRef name = IndexName(m_context, index);
    return name ? DeleteProperty(name.Get(), flag) : 1;
}

// Drops the counted references to values and prototype, so objects that refer to each other in a
// ring no longer keep one another alive.
void JsObject::ClearForTeardown() {
    m_properties.Clear();
    m_prototype.Clear();
}

// --- keys ---

JsKey JsResolveKey(JsContextRef* cx, JsValue* key) {
    JsKey result;
    int32_t type = JsValue::TypeOf(key);
    // Negative ints are names: -1 falls through to the string conversion at the end and becomes
    // "-1".
    if (type == kJsInt && key->m_int >= 0) {
        result.isIndex = true;
        result.index = key->m_int;
        return result;
    }
    JsStringRef text;
    if (type == kJsFloat) {
        // The range test has to precede the cast, which is undefined for a float outside int. 3.0
        // becomes index 3, -2.0 the name "-2", and 2.5 goes to the general conversion.
        float f = key->m_float;
        // Integral and inside the int range (2^31 itself is not).
        if (f >= -2147483648.0f && f < 2147483648.0f && static_cast<float>(static_cast<int32_t>(f)) == f) {
            int32_t i = static_cast<int32_t>(f);
            if (i >= 0) {
                result.isIndex = true;
                result.index = i;
                return result;
            }
            text = JsStringRef::Adopt(JsString::FromInt(i));
        }
    } else if (type == kJsString) {
        int32_t i = 0;
        float f = 0;
        JsString* s = key->m_string;
        if (JsParseNumberText(s->m_text, s->m_length, &i, &f) == kJsParseInt && i >= 0) {
            // Only text spelled just as the int prints counts as an index. "7" matches, but "07"
            // is longer than "7" and stays a name of its own.
            JsStringRef digits = JsStringRef::Adopt(JsString::FromInt(i));
            if (digits && digits->m_length == s->m_length && JsString::Compare(digits.Get(), s) == 0) {
                result.isIndex = true;
                result.index = i;
                return result;
            }
        }
        text = JsStringRef::Share(s);
    }
    // If the conversion fails, the key is neither index nor name, so callers test both.
    if (!text) text = JsStringRef::Adopt(JsValue::ToString(key));
    if (text) result.name = JsAtomRef::Adopt(JsContext::InternName(cx, text->m_text, text->m_length));
    return result;
}

// --- Object constructor and prototype ---

int JsObjectConstructor(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    // A call without arguments counts as undefined. The >= test below relies on the order of the
    // type constants, with undefined under boolean, or argv[0] would be read when absent.
    int32_t type = argc >= 1 ? JsValue::TypeOf(argv[0]) : kJsUndefined;
    if (type == kJsObject)
        result->Store(argv[0]);
    else if (type >= kJsBoolean)
        JsValue::ToObject(result, argv[0], cx);
    else
        result->Store(JsContext::NewObject(cx));
    return 1;
}

int JsObjectProto::toString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (JsValue::IsObject(self))
        self->m_object->DefaultValue(result, kJsHintString);
    else
        result->Store(JsContext::NewUndefined(cx));
    return 1;
}

int JsObjectProto::valueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    if (JsValue::IsObject(self))
        self->m_object->DefaultValue(result, kJsHintNumber);
    else
        result->Store(JsContext::NewUndefined(cx));
    return 1;
}

int JsObjectProto::hasOwnProperty(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                  JsValueRef* result) {
    int found = 0;
    if (argc >= 1 && JsValue::IsObject(self)) {
        JsObject* o = self->m_object;
        // The key first: its conversion runs script, which must see the prototype in place.
        JsKey key = JsResolveKey(cx, argv[0]);
        // With the prototype set aside, lookups see own properties only.
        JsValueRef prototype = std::move(o->m_prototype);
        // The null out asks for presence only. The prototype must be put back on leaving, whatever
        // the lookup found.
        if (key.isIndex)
            found = o->GetIndex(key.index, nullptr, cx);
        else if (key.name)
            found = o->GetProperty(key.name.Get(), nullptr, cx);
        o->m_prototype = std::move(prototype);
    }
    result->Store(JsContext::NewBoolean(cx, found));
    return 1;
}

int JsObjectProto::isPrototypeOf(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                 JsValueRef* result) {
    int found = 0;
    if (argc >= 1 && JsValue::IsObject(argv[0]) && JsValue::IsObject(self)) {
        // Starts at the argument's prototype, so an object is not its own prototype. Objects are
        // compared, not cells, as several cells can refer to one object.
        for (JsValue* p = argv[0]->m_object->m_prototype.Get(); JsValue::IsObject(p);
             p = p->m_object->m_prototype.Get()) {
            if (p->m_object == self->m_object) {
                found = 1;
                break;
            }
        }
    }
    result->Store(JsContext::NewBoolean(cx, found));
    return 1;
}
