// Conversions and comparisons of values. None raises: what cannot be converted becomes NaN, 0,
// 0.0, undefined or the type text, and exceptions of valueOf and toString are dropped.
#include <cmath>
#include <cstring>

#include "script/JsContextState.h"
#include "hux/RefPtr.h"
#include "script/JsPrimitiveObjects.h"

namespace {

// ToString hands these same texts out as the string values of undefined, null, NaN and the
// infinities, and FromVector uses the last three kinds for its components, so a changed spelling
// shows up in script output as well as in type names.
constexpr char16_t kTypeUndefined[] = u"undefined";
constexpr char16_t kTypeNull[] = u"null";
constexpr char16_t kTypeBoolean[] = u"boolean";
constexpr char16_t kTypeNumber[] = u"number";
constexpr char16_t kTypeNaN[] = u"NaN";
constexpr char16_t kTypePosInfinity[] = u"Infinity";
constexpr char16_t kTypeNegInfinity[] = u"-Infinity";
constexpr char16_t kTypeString[] = u"string";
constexpr char16_t kTypeVector[] = u"vector";
constexpr char16_t kTypeObject[] = u"object";

struct TypeTextEntry {
    const char16_t* text;
    int32_t length;
};
// Indexed directly by type code, so the rows must stay in the order of the codes, with the object
// row last because JsTypeText accepts codes up to kJsObject. The two number rows serve int and
// float. Lengths leave out the terminator and must be kept in step with the texts by hand.
constexpr TypeTextEntry kTypeTexts[] = {
    {kTypeUndefined, 9}, {kTypeNull, 4},   {kTypeBoolean, 7},     {kTypeNumber, 6},
    {kTypeNumber, 6},    {kTypeNaN, 3},    {kTypePosInfinity, 8}, {kTypeNegInfinity, 9},
    {kTypeString, 6},    {kTypeVector, 6}, {kTypeObject, 6},
};

// An object whose valueOf keeps answering other objects would otherwise be chased for ever.
constexpr int kMaxPrimitiveRounds = 8;

// Replaces an object by its number primitive until it is not an object (or gives up, leaving
// undefined). `holder` keeps the result alive.
JsValue* NumberPrimitive(JsValue* v, JsValueRef& holder) {
    // The object test comes before the round test, so a value that turns primitive on the eighth
    // conversion is still accepted; only a ninth would be refused with null.
    for (int round = 0; JsValue::IsObject(v); ++round) {
        if (round == kMaxPrimitiveRounds) return nullptr;
        // From the second round on, v points at the cell that `holder` keeps alive. The answer
        // therefore goes into a separate reference first, and `holder` is replaced only when the
        // conversion no longer needs the old cell.
        JsValueRef next;
        JsValue::ToPrimitiveNumber(&next, v);
        holder = std::move(next);
        v = holder.Get();
    }
    // The result may be the caller's own cell or one owned by `holder`, so `holder` must live as
    // long as the result is used. It can also be null, which callers have to test before reading
    // the type.
    return v;
}

// Float to int by truncation toward zero. Out of range saturates (NaN gives 0), so no value is
// undefined behaviour and nothing traps.
int32_t TruncateToInt32(float f) {
    // NaN fails both range comparisons below and would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(f)) return 0;
    // The bound is written as 2^31 because INT32_MAX has no exact float. What passes both tests
    // fits: 3.9 gives 3 and -3.9 gives -3.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Floats of 2^31 and above: (f - 2^31) truncated with bit 31 set; others as int32 bit for bit.
uint32_t TruncateToUint32(float f) {
    // For 3000000000 the difference is 852516352, and setting bit 31 brings back 3000000000. From
    // 2^32 upward the difference itself saturates to 0x7FFFFFFF, so the result stays at
    // 0xFFFFFFFF.
    if (f >= 2147483648.0f) return static_cast<uint32_t>(TruncateToInt32(f - 2147483648.0f)) | 0x80000000u;
    // Negative floats keep their int32 bit pattern: -1.0 becomes 0xFFFFFFFF, and anything below
    // -2^31 becomes 0x80000000.
    return static_cast<uint32_t>(TruncateToInt32(f));
}

JsValue* NewTyped(JsContextRef* cx, int32_t type) {
    return JsContext::NewOfType(cx, type);
}

// The cell must be a string, since its text is read without a check. The returned parse kind tells
// which output counts: `i` for kJsParseInt, `f` for kJsParseFloat, neither for the other kinds.
int ParseString(JsValue* v, int32_t* i, float* f) {
    return JsParseNumberText(v->m_string->m_text, v->m_string->m_length, i, f);
}

// Calls a named method of the object with no arguments and `this` as given; true with the
// result when it ran and answered something other than the object itself.
bool CallMethod(JsContextRef* cx, JsObject* o, JsValue* self, JsStandardAtom name, JsValueRef* out) {
    JsValueRef method;
    // The handle must lead to a context, because the atom is read from it unchecked; Primitive
    // calls here only after finding one. `out` is written only on success, so a failed first
    // method leaves it untouched for the second.
    if (!o->GetProperty(JsContextOf(cx)->Atom(name), &method, cx)) return false;
    JsValueRef result;
    if (JsContext::InvokeFunction(cx, method.Get(), self, 0, nullptr, &result) != 0) return false;
    // An object that answers itself would bring the conversion no further, so this counts as no
    // answer and the next method gets its turn. A different object is accepted here, and the
    // bounded loops of the callers convert it again.
    if (result.IsObject() && result->m_object == o) return false;
    *out = std::move(result);
    return true;
}

// The primitive of an object: the first method, then the second, then the default value. The
// cell may be a variable that the methods reassign, freeing the object, so the object is held
// and the methods see `this` in a cell of its own.
void Primitive(JsValueRef* out, JsValue* object, JsStandardAtom first, JsStandardAtom second, int hint) {
    RefPtr<JsObject> o(object->m_object);
    // The context is the one that made the object, since the ToPrimitive functions receive none.
    // An object made without a context runs no methods and goes straight to its default value.
    if (JsContextState* context = JsContextOf(o.Get())) {
        JsContextRef* cx = context->Handle();
        JsValueRef self(JsContext::CopyValue(cx, object));
        // The copy is empty when the value pool has no cell left, and then both methods are
        // skipped. The second method runs only if the first gave nothing usable.
        if (self.IsObject() && (CallMethod(cx, o.Get(), self.Get(), first, out) ||
                                CallMethod(cx, o.Get(), self.Get(), second, out)))
            return;
    }
    JsValueRef value;
    o->DefaultValue(&value, hint);
    // If the number hint only gave the object back, the string hint is tried once more, so that a
    // text form can still serve as the primitive.
    if (hint == kJsHintNumber && value.IsObject() && value->m_object == o.Get())
        o->DefaultValue(&value, kJsHintString);
    *out = std::move(value);
}

}  // namespace

void JsTypeText(int32_t type, const char16_t** text, int32_t* length) {
    // A code outside the table leaves both outputs as they were, so callers must set them
    // beforehand, as TypeText does with null and 0.
    if (type < 0 || type > kJsObject) return;
    *text = kTypeTexts[type].text;
    *length = kTypeTexts[type].length;
}

JsString* JsValue::TypeText(int32_t type) {
    const char16_t* text = nullptr;
    int32_t length = 0;
    JsTypeText(type, &text, &length);
    return JsString::CreateN(text, length);
}

int JsParseNumber(JsValue* v, int32_t* outInt, float* outFloat) {
    if (!v) return 0;
    // Only a string yields a parse kind. Any other cell returns its type code and leaves both
    // outputs unwritten, and a null pointer returns 0.
    if (v->m_type != kJsString) return v->m_type;
    return ParseString(v, outInt, outFloat);
}

// --- primitives of objects ---

void JsValue::ToPrimitiveNumber(JsValueRef* out, JsValue* object) {
    if (!IsObject(object)) return out->Store(object);
    Primitive(out, object, kAtomValueOf, kAtomToString, kJsHintNumber);
}

void JsValue::ToPrimitiveString(JsValueRef* out, JsValue* object) {
    if (!IsObject(object)) return out->Store(object);
    Primitive(out, object, kAtomToString, kAtomValueOf, kJsHintString);
}

// --- scalar conversions ---

int JsValue::ToBoolean(JsValue* v) {
    // Runs no script: an object is true whatever its valueOf would answer. Text counts by length
    // alone, so "0" and "false" are true. Undefined, null and NaN end in the default and are
    // false.
    if (!v) return 0;
    switch (v->m_type) {
        case kJsBoolean:
            return v->BooleanValue() ? 1 : 0;
        case kJsInt:
            return v->m_int != 0;
        case kJsFloat:
            return v->m_float != 0.0f;
        case kJsPosInfinity:
        case kJsNegInfinity:
        case kJsObject:
            return 1;
        case kJsString:
            return v->m_string->m_length != 0;
        case kJsVector:
            return v->m_vector->m_vector.IsZero() ? 0 : 1;
        default:
            return 0;
    }
}

namespace {

// The integer conversion shared by ToInt32 and ToUint32; floats go through the given truncation.
template <typename T, T (*Truncate)(float)>
T IntegerOf(JsValue* v) {
    // Declared before the conversion and kept to the end of the function, because v may point into
    // it after the next line.
    JsValueRef holder;
    v = NumberPrimitive(v, holder);
    if (!v) return 0;
    int32_t i = 0;
    float f = 0;
    switch (v->m_type) {
        case kJsBoolean:
            return v->BooleanValue() ? 1 : 0;
        case kJsInt:
            // For the unsigned version a negative int wraps modulo 2^32, so -1 becomes 4294967295.
            return static_cast<T>(v->m_int);
        case kJsFloat:
            return Truncate(v->m_float);
        case kJsString:
            // Text that parses as an infinity gives 0, just as the infinity types do below, while
            // a finite float beyond the range goes through Truncate and saturates.
            switch (ParseString(v, &i, &f)) {
                case kJsParseInt: return static_cast<T>(i);
                case kJsParseFloat: return Truncate(f);
                default: return 0;
            }
        default:
            return 0;
    }
}

}  // namespace

int32_t JsValue::ToInt32(JsValue* v) {
    return IntegerOf<int32_t, TruncateToInt32>(v);
}

uint32_t JsValue::ToUint32(JsValue* v) {
    return IntegerOf<uint32_t, TruncateToUint32>(v);
}

uint16_t JsValue::ToUint16(JsValue* v) {
    // Keeps the low 16 bits of the unsigned result: 65537 gives 1 and -1 gives 65535.
    return static_cast<uint16_t>(ToUint32(v) & 0xFFFF);
}

float JsValue::ToFloat(JsValue* v) {
    JsValueRef holder;
    v = NumberPrimitive(v, holder);
    if (!v) return 0.0f;
    int32_t i = 0;
    float f = 0;
    switch (v->m_type) {
        case kJsBoolean:
            return v->BooleanValue() ? 1.0f : 0.0f;
        case kJsInt:
            // A float holds whole numbers exactly only up to 2^24, so 16777217 comes out as
            // 16777216.
            return static_cast<float>(v->m_int);
        case kJsFloat:
            return v->m_float;
        case kJsString:
            switch (ParseString(v, &i, &f)) {
                case kJsParseInt: return static_cast<float>(i);
                case kJsParseFloat: return f;
                default: return 0.0f;
            }
        // NaN and the infinities are type codes rather than float payloads, so they are lost here
        // as 0.0. Code that has to tell them apart goes through ToNumber first, as Compare and
        // SetComponent do.
        default:
            return 0.0f;
    }
}

void JsValue::ToNumber(JsValueRef* out, JsValue* v, JsContextRef* cx) {
    JsValueRef holder;
    if (IsObject(v)) {
        v = NumberPrimitive(v, holder);
        // An object that never settles on a primitive counts as NaN here, but as 0 in ToInteger.
        if (!v) return out->Store(NewTyped(cx, kJsNaN));
    }
    int32_t i = 0;
    float f = 0;
    switch (TypeOf(v)) {
        case kJsNull:
            // Null is 0, while undefined and vectors fall to the default and become NaN.
            return out->Store(JsContext::NewInt(cx, 0));
        case kJsBoolean:
            return out->Store(JsContext::NewInt(cx, v->BooleanValue() ? 1 : 0));
        case kJsInt:
        case kJsFloat:
        case kJsNaN:
        case kJsPosInfinity:
        case kJsNegInfinity:
            // A value that is already a number is stored as it is, without taking a new cell from
            // the pool.
            return out->Store(v);
        case kJsString:
            switch (ParseString(v, &i, &f)) {
                case kJsParseInt: return out->Store(JsContext::NewInt(cx, i));
                case kJsParseFloat: return out->Store(JsContext::NewFloat(cx, f));
                case kJsParsePosInfinity: return out->Store(NewTyped(cx, kJsPosInfinity));
                case kJsParseNegInfinity: return out->Store(NewTyped(cx, kJsNegInfinity));
                default: return out->Store(NewTyped(cx, kJsNaN));
            }
        default:
            return out->Store(NewTyped(cx, kJsNaN));
    }
}

// Differs from ToInt32 in keeping the infinities, whether they come as a type or as text; NaN,
// undefined, null and vectors become 0. Finite floats saturate, so 1e10 gives 2147483647.
void JsValue::ToInteger(JsValueRef* out, JsValue* v, JsContextRef* cx) {
    JsValueRef holder;
    if (IsObject(v)) {
        v = NumberPrimitive(v, holder);
        if (!v) return out->Store(JsContext::NewInt(cx, 0));
    }
    int32_t i = 0;
    float f = 0;
    switch (TypeOf(v)) {
        case kJsBoolean:
            return out->Store(JsContext::NewInt(cx, v->BooleanValue() ? 1 : 0));
        case kJsInt:
        case kJsPosInfinity:
        case kJsNegInfinity:
            return out->Store(v);
        case kJsFloat:
            return out->Store(JsContext::NewInt(cx, TruncateToInt32(v->m_float)));
        case kJsString:
            switch (ParseString(v, &i, &f)) {
                case kJsParseInt: return out->Store(JsContext::NewInt(cx, i));
                case kJsParseFloat: return out->Store(JsContext::NewInt(cx, TruncateToInt32(f)));
                case kJsParsePosInfinity: return out->Store(NewTyped(cx, kJsPosInfinity));
                case kJsParseNegInfinity: return out->Store(NewTyped(cx, kJsNegInfinity));
                default: return out->Store(JsContext::NewInt(cx, 0));
            }
        default:
            return out->Store(JsContext::NewInt(cx, 0));
    }
}

// --- text ---

JsString* JsString::FromVector(const JsVector& vector) {
    constexpr int32_t kBuffer = 256;
    constexpr int32_t kComponent = 62;
    char16_t text[kBuffer];
    int32_t length = 0;
    // Stops at 255 characters, so an overlong vector text is cut, possibly losing its closing
    // bracket, rather than running past the buffer. No terminator is written; CreateN gets the
    // length instead.
    auto append = [&](const char16_t* piece) {
        while (*piece && length < kBuffer - 1) text[length++] = *piece++;
    };
    append(u"<");
    for (int32_t c = 0; c < vector.Count(); ++c) {
        if (c > 0) append(u",");
        char16_t number[kComponent];
        // Starts as empty text so that a component state without a case below adds nothing.
        // Components of NaN and positive infinity give "<NaN,Infinity>".
        number[0] = 0;
        switch (vector.State(c)) {
            case kJsComponentFinite: JsFormatNumber(number, kComponent, vector.m_values[c]); break;
            case kJsComponentNaN: JsWcsCpy(number, kTypeNaN); break;
            case kJsComponentPosInfinity: JsWcsCpy(number, kTypePosInfinity); break;
            case kJsComponentNegInfinity: JsWcsCpy(number, kTypeNegInfinity); break;
            default: break;
        }
        append(number);
    }
    append(u">");
    return CreateN(text, length);
}

JsString* JsValue::ToString(JsValue* v) {
    JsValueRef holder;
    if (IsObject(v)) {
        for (int round = 0; IsObject(v); ++round) {
            // An object that still answers objects after eight rounds gets the text "object"
            // instead of failing.
            if (round == kMaxPrimitiveRounds) return TypeText(kJsObject);
            JsValueRef next;
            ToPrimitiveString(&next, v);
            holder = std::move(next);
            v = holder.Get();
        }
    }
    if (!v) return TypeText(kJsUndefined);
    switch (v->m_type) {
        case kJsBoolean:
            return JsString::FromAscii(v->BooleanValue() ? "true" : "false");
        case kJsInt:
            return JsString::FromInt(v->m_int);
        case kJsFloat:
            return JsString::FromFloat(v->m_float);
        case kJsString:
            // The value's own string is returned, not a copy. The added count belongs to the
            // caller and keeps the string alive when `holder` lets go of its cell on return.
            ++v->m_string->m_refCount;
            return v->m_string;
        case kJsVector:
            return JsString::FromVector(v->m_vector->m_vector);
        default:
            // Reached by undefined, null, NaN and the infinities, whose type text is also their
            // string value. Ints and floats were handled above, so "number" is not produced here.
            return TypeText(v->m_type);
    }
}

// --- objects of values ---

void JsValue::ToObject(JsValueRef* out, JsValue* v, JsContextRef* cx) {
    JsObject* o = nullptr;
    switch (TypeOf(v)) {
        case kJsBoolean:
            o = new JsBooleanObject(cx, v->BooleanValue());
            break;
        case kJsInt:
            o = new JsIntObject(cx, v->m_int);
            break;
        case kJsFloat:
            // The wrapper takes its kind apart from its float, so NaN and the infinities below
            // pass 0.0f merely to fill the argument.
            o = new JsFloatObject(cx, JsFloatObject::kFinite, v->m_float);
            break;
        case kJsNaN:
            o = new JsFloatObject(cx, JsFloatObject::kNaN, 0.0f);
            break;
        case kJsPosInfinity:
            o = new JsFloatObject(cx, JsFloatObject::kPosInfinity, 0.0f);
            break;
        case kJsNegInfinity:
            o = new JsFloatObject(cx, JsFloatObject::kNegInfinity, 0.0f);
            break;
        case kJsString:
            o = new JsStringObject(cx, v->m_string);
            break;
        case kJsVector:
            o = new JsVectorObject(cx, v->m_vector->m_vector);
            break;
        case kJsObject:
            // An object is its own object form: the same value is stored and no wrapper is made.
            return out->Store(v);
        default:
            // Undefined and null have no wrapper and raise nothing; the result is an undefined
            // value, which the caller must expect.
            return out->Store(JsContext::NewUndefined(cx));
    }
    // No object (memory) leaves an empty reference: callers read it as undefined.
    out->Store(o ? JsContext::NewObjectValue(cx, o) : nullptr);
}

// --- equality and order ---

int JsValue::StrictEquals(JsValue* a, JsValue* b) {
    int32_t ta = TypeOf(a), tb = TypeOf(b);
    // Int and float are one number type to a script, so they are compared as floats before the
    // type check. Rounding applies: int 16777217 equals float 16777216.0.
    if (ta == kJsInt && tb == kJsFloat) return static_cast<float>(a->m_int) == b->m_float;
    if (ta == kJsFloat && tb == kJsInt) return a->m_float == static_cast<float>(b->m_int);
    if (ta != tb) return 0;
    switch (ta) {
        // These types carry no payload, so equal types already mean equal values.
        case kJsUndefined:
        case kJsNull:
        case kJsPosInfinity:
        case kJsNegInfinity:
            return 1;
        case kJsBoolean:
            return a->BooleanValue() == b->BooleanValue();
        case kJsInt:
            return a->m_int == b->m_int;
        case kJsFloat:
            return a->m_float == b->m_float;
        case kJsString:
            // The length test settles most unequal strings without reading their text.
            return a->m_string->m_length == b->m_string->m_length &&
                   JsString::Compare(a->m_string, b->m_string) == 0;
        case kJsVector:
            return a->m_vector->m_vector.Equals(b->m_vector->m_vector);
        case kJsObject:
            // Objects are equal only when both cells refer to the same object; contents are not
            // compared.
            return a->m_object == b->m_object;
        default:
            return 0;   // NaN
    }
}

int JsValue::LooseEquals(JsContextRef* cx, JsValue* a, JsValue* b) {
    JsValueRef holdA, holdB;
    // Each round either decides or converts one side and starts again with the new types. For true
    // against "1", the boolean becomes int 1, and the second round parses the text and finds them
    // equal. The bound ends chains of objects that keep answering objects.
    for (int round = 0; round <= kMaxPrimitiveRounds; ++round) {
        int32_t ta = TypeOf(a), tb = TypeOf(b);
        // Two objects end here by identity, so neither has its valueOf called.
        if (ta == tb) return StrictEquals(a, b);
        if ((ta == kJsNull && tb == kJsUndefined) || (ta == kJsUndefined && tb == kJsNull)) return 1;
        if ((ta == kJsInt && tb == kJsFloat) || (ta == kJsFloat && tb == kJsInt)) return StrictEquals(a, b);

        auto numberAgainstString = [](JsValue* number, JsValue* string) {
            int32_t i = 0;
            float f = 0;
            switch (ParseString(string, &i, &f)) {
                case kJsParseInt:
                    // An int is compared with whole-number text exactly, without passing through
                    // float; only a float operand makes the parsed int convert.
                    return number->m_type == kJsInt ? number->m_int == i
                                                    : number->m_float == static_cast<float>(i);
                case kJsParseFloat:
                    return (number->m_type == kJsInt ? static_cast<float>(number->m_int) : number->m_float) == f;
                default:
                    return false;
            }
        };
        if ((ta == kJsInt || ta == kJsFloat) && tb == kJsString) return numberAgainstString(a, b);
        if (ta == kJsString && (tb == kJsInt || tb == kJsFloat)) return numberAgainstString(b, a);

        auto infinityAgainstString = [](int32_t infinity, JsValue* string) {
            int32_t i = 0;
            float f = 0;
            int parsed = ParseString(string, &i, &f);
            return infinity == kJsPosInfinity ? parsed == kJsParsePosInfinity : parsed == kJsParseNegInfinity;
        };
        if ((ta == kJsPosInfinity || ta == kJsNegInfinity) && tb == kJsString) return infinityAgainstString(ta, b);
        if (ta == kJsString && (tb == kJsPosInfinity || tb == kJsNegInfinity)) return infinityAgainstString(tb, a);

        // Booleans are converted before objects are considered, so an object against true is later
        // compared with 1. Null against false ends unequal: false becomes 0, and null matches no
        // rule for numbers.
        if (ta == kJsBoolean) {
            JsValueRef n;
            // As in NumberPrimitive, the result is built apart from the holder, since `a` may
            // already live in holdA.
            ToNumber(&n, a, cx);
            holdA = std::move(n);
            a = holdA.Get();
            continue;
        }
        if (tb == kJsBoolean) {
            JsValueRef n;
            ToNumber(&n, b, cx);
            holdB = std::move(n);
            b = holdB.Get();
            continue;
        }
        // The kinds that make an object on the other side give up its primitive. NaN, null and
        // undefined are left out, so comparing an object with them runs no script and is simply
        // unequal.
        auto primitiveKind = [](int32_t t) {
            return t == kJsInt || t == kJsFloat || t == kJsPosInfinity || t == kJsNegInfinity ||
                   t == kJsString || t == kJsVector;
        };
        if (primitiveKind(ta) && tb == kJsObject) {
            JsValueRef p;
            ToPrimitiveNumber(&p, b);
            holdB = std::move(p);
            b = holdB.Get();
            continue;
        }
        if (ta == kJsObject && primitiveKind(tb)) {
            JsValueRef p;
            ToPrimitiveNumber(&p, a);
            holdA = std::move(p);
            a = holdA.Get();
            continue;
        }
        // Pairs with no rule are unequal, such as a vector against a number or NaN against an int.
        return 0;
    }
    return 0;
}

int JsValue::Compare(JsContextRef* cx, JsValue* a, JsValue* b) {
    JsValueRef holdA, holdB;
    // The left operand is converted before the right one, which scripts can observe when both have
    // a valueOf.
    a = NumberPrimitive(a, holdA);
    b = NumberPrimitive(b, holdB);
    // Two strings compare as text, so "10" is less than "9". With a number on either side both
    // become numbers, and 10 against "9" is not less.
    if (TypeOf(a) == kJsString && TypeOf(b) == kJsString)
        return JsString::Compare(a->m_string, b->m_string) < 0 ? kJsLess : kJsNotLess;

    JsValueRef na, nb;
    ToNumber(&na, a, cx);
    ToNumber(&nb, b, cx);
    int32_t ta = na.Type(), tb = nb.Type();
    // ToNumber makes only number kinds, so undefined here stands for a result that could not be
    // made; like NaN, it leaves the pair unordered.
    if (ta == kJsNaN || tb == kJsNaN || ta == kJsUndefined || tb == kJsUndefined) return kJsUnordered;
    // The infinities have no usable float payload, so they are settled by type before any number
    // is read. The order matters: with equal infinities out of the way, each following test needs
    // to look at one side only.
    if (ta == tb && (ta == kJsPosInfinity || ta == kJsNegInfinity)) return kJsNotLess;
    if (ta == kJsPosInfinity) return kJsNotLess;
    if (tb == kJsPosInfinity) return kJsLess;
    if (tb == kJsNegInfinity) return kJsNotLess;
    if (ta == kJsNegInfinity) return kJsLess;
    // Two ints stay ints to keep full precision: 16777216 is less than 16777217 here, though as
    // floats they would be equal.
    if (ta == kJsInt && tb == kJsInt) return na->m_int < nb->m_int ? kJsLess : kJsNotLess;
    float fa = ta == kJsInt ? static_cast<float>(na->m_int) : na->m_float;
    float fb = tb == kJsInt ? static_cast<float>(nb->m_int) : nb->m_float;
    // Equal and greater both give kJsNotLess; a caller that must tell them apart has to ask again
    // with the operands swapped.
    return fa - fb < 0.0f ? kJsLess : kJsNotLess;
}

int JsValue::SetComponent(JsValue* vector, JsContextRef* cx, int32_t index, JsValue* value) {
    if (TypeOf(vector) != kJsVector) return 0;
    JsValueRef number;
    ToNumber(&number, value, cx);
    // NaN is the starting state, so text that is no number, undefined and a failed conversion all
    // store a NaN component. The float matters only with the finite state.
    uint32_t state = kJsComponentNaN;
    float f = 0.0f;
    switch (number.Type()) {
        case kJsInt:
        case kJsFloat:
            state = kJsComponentFinite;
            f = ToFloat(number.Get());
            break;
        case kJsPosInfinity:
            state = kJsComponentPosInfinity;
            break;
        case kJsNegInfinity:
            state = kJsComponentNegInfinity;
            break;
        default:
            break;
    }
    // Changes the slot in place. CopyPayload gives each copied vector a slot of its own, so copies
    // made earlier keep their old components.
    return vector->m_vector->m_vector.SetComponent(index, state, f);
}

// --- object protocol forwarders ---

void JsValue::SetPrototype(JsValue* v, JsValue* prototype) {
    if (IsObject(v)) v->m_object->m_prototype.Store(prototype);
}

int JsValue::IsClass(JsValue* v, const char16_t* className) {
    return IsObject(v) ? v->m_object->IsClass(className) : 0;
}

int JsValue::IsInstanceOf(JsValue* v, const char16_t* className) {
    return IsObject(v) ? v->m_object->IsInstanceOf(className) : 0;
}

int JsValue::GetProperty(JsValue* v, JsContextRef* cx, JsAtom* atom, JsValueRef* out) {
    if (IsObject(v)) return v->m_object->GetProperty(atom, out, cx);
    // Reading from a non-object runs no lookup and makes no wrapper: the answer is undefined with
    // result 0. `out` may be null on this path.
    if (out) out->Store(JsContext::NewUndefined(cx));
    return 0;
}

int JsValue::PutProperty(JsValue* v, JsAtom* atom, JsValue* value) {
    // Writing to a non-object changes nothing yet returns 1, so the result does not prove that a
    // property was stored. DeleteProperty, PutIndex and DeleteIndex answer non-objects the same
    // way.
    return IsObject(v) ? v->m_object->PutProperty(atom, value, 1) : 1;
}

int JsValue::DeleteProperty(JsValue* v, JsAtom* atom) {
    return IsObject(v) ? v->m_object->DeleteProperty(atom, 1) : 1;
}

int JsValue::GetIndex(JsValue* v, JsContextRef* cx, int32_t index, JsValueRef* out) {
    // The index goes to the object as an integer, without being turned into an atom here;
    // non-objects are answered as in GetProperty.
    if (IsObject(v)) return v->m_object->GetIndex(index, out, cx);
    if (out) out->Store(JsContext::NewUndefined(cx));
    return 0;
}

int JsValue::PutIndex(JsValue* v, int32_t index, JsValue* value) {
    return IsObject(v) ? v->m_object->PutIndex(index, value, 1) : 1;
}

int JsValue::DeleteIndex(JsValue* v, int32_t index) {
    return IsObject(v) ? v->m_object->DeleteIndex(index, 1) : 1;
}
