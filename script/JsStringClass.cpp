// The String class: the constructor, String.fromCharCode and the String prototype's methods.
// Every method but toString and valueOf reads its receiver through the string conversion, as a
// zero-terminated text; positions count UTF-16 units.
#include <algorithm>

#include "script/JsPrimitiveObjects.h"
#include "script/JsStandardLibrary.h"

namespace {

// A text read up to its first zero unit, holding its string.
struct Text {
    JsStringRef string;
    const char16_t* units = u"";
    int32_t length = 0;
};

Text ReadText(JsValue* v) {
    Text t;
    t.string = JsStringRef::Adopt(JsValue::ToString(v));
    if (t.string) {
        t.units = t.string->m_text;
        while (t.length < t.string->m_length && t.units[t.length] != 0) ++t.length;
    }
    return t;
}

// A position after the integer conversion: an int, or one of the infinities.
struct Position {
    enum Kind { kInt, kPosInfinity, kNegInfinity } kind = kInt;
    int32_t value = 0;
};

Position ReadPosition(JsContextRef* cx, JsValue* v) {
    JsValueRef integer;
    JsValue::ToInteger(&integer, v, cx);
    Position p;
    switch (integer.Type()) {
        case kJsInt: p.value = integer->m_int; break;
        case kJsPosInfinity: p.kind = Position::kPosInfinity; break;
        case kJsNegInfinity: p.kind = Position::kNegInfinity; break;
        default: break;
    }
    return p;
}

bool IsAbsentOrUndefined(int argc, JsValue** argv, int index) {
    return argc <= index || JsValue::TypeOf(argv[index]) == kJsUndefined;
}

void SetUnits(JsContextRef* cx, JsValueRef* result, const char16_t* units, int32_t length) {
    JsSetStringResult(cx, result, JsString::CreateN(units, std::max(length, 0)));
}

bool MatchesAt(const Text& text, const Text& search, int32_t at) {
    return std::equal(search.units, search.units + search.length, text.units + at);
}

// The search text of indexOf and lastIndexOf: the first argument, or the text of undefined.
Text ReadSearch(int argc, JsValue** argv) {
    return ReadText(argc > 0 ? argv[0] : nullptr);
}

int ToStringMethod(JsContextRef* cx, JsValue* self, JsValueRef* result, const char* message) {
    if (!JsValue::IsClass(self, JsStringObject::kClassName)) return JsThrowTypeError(cx, result, message);
    result->Set(JsContext::NewString(cx, static_cast<JsStringObject*>(self->m_object)->m_string.Get()));
    return 1;
}

int toString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return ToStringMethod(cx, self, result, "String.prototype.toString()");
}

int valueOf(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return ToStringMethod(cx, self, result, "String.prototype.valueOf()");
}

int charAt(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Text text = ReadText(self);
    Position pos = argc > 0 ? ReadPosition(cx, argv[0]) : Position{};
    if (pos.kind == Position::kInt && pos.value >= 0 && pos.value < text.length)
        SetUnits(cx, result, text.units + pos.value, 1);
    else
        SetUnits(cx, result, nullptr, 0);
    return 1;
}

int charCodeAt(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    JsStringRef string = JsStringRef::Adopt(JsValue::ToString(self));
    Position pos = argc > 0 ? ReadPosition(cx, argv[0]) : Position{};
    // Bounded by the stored length: inner zero units are readable here.
    if (string && pos.kind == Position::kInt && pos.value >= 0 && pos.value < string->m_length)
        result->Set(JsContext::NewInt(cx, string->m_text[pos.value]));
    else
        result->Set(JsContext::NewOfType(cx, kJsNaN));
    return 1;
}

int concat(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    constexpr int64_t kMaxLength = 0x3FFFFFF0;
    Text receiver = ReadText(self);
    int64_t total = receiver.length;
    // Each argument is converted once: a conversion may run script.
    JsSlotVector<Text> parts;
    for (int i = 0; i < argc; ++i) {
        if (!parts.Push(ReadText(argv[i]))) {
            SetUnits(cx, result, nullptr, 0);
            return 1;
        }
        total += parts.Back().length;
    }
    JsString* joined = total <= kMaxLength ? JsString::Allocate(static_cast<int32_t>(total)) : nullptr;
    if (joined) {
        char16_t* out = std::copy(receiver.units, receiver.units + receiver.length, joined->m_text);
        for (int32_t i = 0; i < parts.Count(); ++i)
            out = std::copy(parts[i].units, parts[i].units + parts[i].length, out);
    }
    JsSetStringResult(cx, result, joined);
    return 1;
}

int indexOf(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Text text = ReadText(self);
    Text search = ReadSearch(argc, argv);
    int32_t pos = 0;
    if (argc > 1) {
        Position p = ReadPosition(cx, argv[1]);
        if (p.kind == Position::kInt) pos = std::clamp(p.value, 0, text.length);
        if (p.kind == Position::kPosInfinity) pos = text.length;
    }
    int32_t found = -1;
    for (int32_t at = pos; at <= text.length - search.length; ++at) {
        if (MatchesAt(text, search, at)) {
            found = at;
            break;
        }
    }
    result->Set(JsContext::NewInt(cx, found));
    return 1;
}

int lastIndexOf(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Text text = ReadText(self);
    Text search = ReadSearch(argc, argv);
    int32_t pos = text.length;
    if (argc > 1) {
        JsValueRef number;
        JsValue::ToNumber(&number, argv[1], cx);
        int32_t type = number.Type();
        if (type == kJsInt || type == kJsFloat) pos = std::clamp(JsValue::ToInt32(number.Get()), 0, text.length);
        if (type == kJsNegInfinity) pos = 0;
    }
    int32_t found = -1;
    for (int32_t at = std::min(pos, text.length - search.length); at >= 0; --at) {
        if (MatchesAt(text, search, at)) {
            found = at;
            break;
        }
    }
    result->Set(JsContext::NewInt(cx, found));
    return 1;
}

int localeCompare(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    // The whole texts, inner zero units included, as JsString::Compare sees them.
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(self));
    JsStringRef that = JsStringRef::Adopt(argc > 0 ? JsValue::ToString(argv[0]) : JsString::CreateN(nullptr, 0));
    const int diff = text && that ? JsString::Compare(text.Get(), that.Get()) : 0;
    result->Set(JsContext::NewInt(cx, diff < 0 ? -1 : diff > 0 ? 1 : 0));
    return 1;
}

// The end position of slice and substring: len when absent or undefined.
int32_t ReadEnd(JsContextRef* cx, int argc, JsValue** argv, int32_t length, bool fromEnd) {
    if (IsAbsentOrUndefined(argc, argv, 1)) return length;
    Position p = ReadPosition(cx, argv[1]);
    if (p.kind == Position::kNegInfinity) return 0;
    if (p.kind == Position::kPosInfinity) return length;
    int64_t end = p.value;
    if (fromEnd && end < 0) end += length;
    return static_cast<int32_t>(std::clamp<int64_t>(end, 0, length));
}

int32_t ReadStart(JsContextRef* cx, int argc, JsValue** argv, int32_t length, bool fromEnd) {
    if (argc < 1) return 0;
    Position p = ReadPosition(cx, argv[0]);
    if (p.kind == Position::kPosInfinity) return length;
    if (p.kind == Position::kNegInfinity) return 0;
    int64_t start = p.value;
    if (fromEnd && start < 0) start += length;
    return static_cast<int32_t>(std::clamp<int64_t>(start, 0, length));
}

int slice(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Text text = ReadText(self);
    int32_t start = ReadStart(cx, argc, argv, text.length, true);
    int32_t end = ReadEnd(cx, argc, argv, text.length, true);
    SetUnits(cx, result, text.units + start, end - start);
    return 1;
}

int substring(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Text text = ReadText(self);
    int32_t start = ReadStart(cx, argc, argv, text.length, false);
    int32_t end = ReadEnd(cx, argc, argv, text.length, false);
    if (start > end) std::swap(start, end);
    SetUnits(cx, result, text.units + start, end - start);
    return 1;
}

// ASCII letters only: from `from` to `from` + 25, shifted by delta.
int MapCase(JsContextRef* cx, JsValue* self, JsValueRef* result, char16_t from, int delta) {
    Text text = ReadText(self);
    JsString* mapped = JsString::Allocate(text.length);
    if (mapped) {
        for (int32_t i = 0; i < text.length; ++i) {
            char16_t c = text.units[i];
            mapped->m_text[i] = c >= from && c <= from + 25 ? static_cast<char16_t>(c + delta) : c;
        }
    }
    JsSetStringResult(cx, result, mapped);
    return 1;
}

int toLowerCase(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return MapCase(cx, self, result, u'A', 32);
}

int toUpperCase(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return MapCase(cx, self, result, u'a', -32);
}

}  // namespace

const JsMethodEntry kJsStringMethods[] = {
    {u"toString", 8, toString, 0},
    {u"valueOf", 7, valueOf, 0},
    {u"charAt", 6, charAt, 1},
    {u"charCodeAt", 10, charCodeAt, 1},
    {u"concat", 6, concat, 1},
    {u"indexOf", 7, indexOf, 1},
    {u"lastIndexOf", 11, lastIndexOf, 1},
    {u"localeCompare", 13, localeCompare, 1},
    {u"slice", 5, slice, 2},
    {u"substring", 9, substring, 2},
    {u"toLowerCase", 11, toLowerCase, 0},
    {u"toLocaleLowerCase", 17, toLowerCase, 0},
    {u"toUpperCase", 11, toUpperCase, 0},
    {u"toLocaleUpperCase", 17, toUpperCase, 0},
    {nullptr, 0, nullptr, 0},
};

int JsStringConstructor(JsContextRef* cx, JsValue*, int kind, int argc, JsValue** argv, JsValueRef* result) {
    JsStringRef s = JsStringRef::Adopt(argc > 0 ? JsValue::ToString(argv[0]) : JsString::Create(u""));
    if (kind != kJsCallConstruct) {
        JsSetStringResult(cx, result, s.Detach());
        return 1;
    }
    JsObject* object = s ? new JsStringObject(cx, s.Get()) : nullptr;
    result->Set(object ? JsContext::NewObjectValue(cx, object) : nullptr);
    return 1;
}

int JsStringFromCharCode(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    JsString* s = JsString::Allocate(std::max(argc, 0));
    if (s)
        for (int i = 0; i < argc; ++i) s->m_text[i] = JsValue::ToUint16(argv[i]);
    JsSetStringResult(cx, result, s);
    return 1;
}
