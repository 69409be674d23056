// The Array constructor and prototype methods. Real arrays are worked on in their store;
// any other object is treated as array-like through its "length" and indexed properties.
//
// Comparators and conversions run script that may change the receiver while a method runs,
// so every element access re-checks the bounds against the current count.
#include "script/JsArrayClass.h"

namespace {

// The receiver of a method: a real array, an array-like object, or nothing.
struct Receiver {
    // Without an object both pointers stay null; a real array sets both, so methods test array
    // first and object second.
    Receiver(JsContextRef* cx, JsValue* self) : cx(cx) {
        if (!JsValue::IsObject(self)) return;
        object = self->m_object;
        if (object->IsClass(kJsArrayClassName)) array = static_cast<JsArray*>(object);
    }
    JsAtom* LengthAtom() const {
        JsContextState* context = JsContextOf(cx);
        return context ? context->Atom(kAtomLength) : nullptr;
    }
    // The element count; array-likes read "length" (unsigned, or signed for join), kept in
    // the range of indexes.
    int32_t Count(bool signedLength = false) const {
        // The array's count is read live, so two calls can differ once script has run.
        if (array) return array->m_elements.Count();
        if (!object) return 0;
        JsValueRef length;
        object->GetProperty(LengthAtom(), &length, cx);
        if (signedLength) return JsValue::ToInt32(length.Get());
        uint32_t n = JsValue::ToUint32(length.Get());
        // An unsigned length such as 4294967295 is cut to 2147483647, the highest index an int32_t
        // can hold.
        return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    // The element (a hole or a missing element reads as no value); false when missing.
    bool Get(int32_t i, JsValueRef* out) const {
        // Needs an object unless the receiver is an array. For an array, true means within the
        // count, even if the slot is a hole.
        if (array) {
            if (i < 0 || i >= array->m_elements.Count()) {
                out->Clear();
                return false;
            }
            out->Assign(&array->m_elements[i]);
            return true;
        }
        return object->GetIndex(i, out, cx) != 0;
    }
    void Put(int32_t i, JsValue* v) const { object->PutIndex(i, v, 1); }
    void Delete(int32_t i) const { object->DeleteIndex(i, 1); }
    // Writes the element, or deletes it when the source was missing.
    void Move(int32_t to, bool found, JsValue* v) const {
        // Keeps gaps as gaps: a missing source must not turn into a present element at the target.
        if (found)
            Put(to, v);
        else
            Delete(to);
    }
    void SetLength(int64_t n) const {
        JsValueRef value(JsContext::NewInt(cx, static_cast<int32_t>(n)));
        object->PutProperty(LengthAtom(), value.Get(), 1);
    }

    JsContextRef* cx;
    JsObject* object = nullptr;
    JsArray* array = nullptr;
};

JsArray* NewArrayObject(JsContextRef* cx, JsValueRef* result) {
    // The result reference keeps the new array alive; the returned pointer is borrowed and lasts
    // only while result is not replaced.
    result->Set(JsContext::NewArray(cx, 0, nullptr));
    return result->IsObject() ? static_cast<JsArray*>(result->Object()) : nullptr;
}

bool IsHoleOrUndefined(const JsValueRef& v) { return v.Type() == kJsUndefined; }

// The 0 reports failure to the caller with the error object as the result; normal returns give 1.
int TypeError(JsContextRef* cx, JsValueRef* result, const char* name) {
    result->Set(JsContext::NewError(cx, kJsTypeError, name));
    return 0;
}

// start / end of slice and splice: the integer conversion of the argument (which may run
// script that changes the receiver, so all of them are made before the count is read), then
// clamped to 0..count.
void ToIntegers(JsContextRef* cx, int argc, JsValue** argv, int wanted, JsValueRef* out) {
    // Arguments that were not passed leave their entry untouched.
    for (int i = 0; i < wanted && i < argc; ++i) JsValue::ToInteger(&out[i], argv[i], cx);
}
int32_t ClampIndex(const JsValueRef& n, int32_t count) {
    switch (n.Type()) {
        case kJsInt: {
            int64_t i = n->m_int;
            // Negative values count from the end: with count 5, -2 becomes 3 and -9 becomes 0,
            // while 8 is cut to 5.
            if (i < 0) i = i + count < 0 ? 0 : i + count;
            return i > count ? count : static_cast<int32_t>(i);
        }
        case kJsPosInfinity:
            return count;
        default:   // -Infinity; NaN and undefined are already the int 0
            return 0;
    }
}

// The joined text of an array-like receiver: each element converted once.
JsString* JoinArrayLike(const Receiver& r, int32_t count, const JsString* separator) {
    // The texts are held until the copy, so the measured length and the copied characters come
    // from the same conversion.
    JsSlotVector<JsStringRef> texts;
    // Needs a count of at least 1, which join checks; there is one separator fewer than elements.
    int64_t total = static_cast<int64_t>(separator->m_length) * (count - 1);
    for (int32_t i = 0; i < count; ++i) {
        JsValueRef element;
        r.Get(i, &element);
        JsStringRef text;
        int32_t type = element.Type();
        if (type != kJsUndefined && type != kJsNull) {
            text = JsStringRef::Adopt(JsValue::ToString(element.Get()));
            if (text) total += text->m_length;
        }
        // Checked for each element, so a huge claimed length stops early: 2147483647 elements with
        // a one-character separator fail at the first.
        if (!texts.Push(std::move(text)) || total > 0x3FFFFFF0) return nullptr;
    }
    JsString* joined = JsString::Allocate(static_cast<int32_t>(total));
    if (!joined) return nullptr;
    char16_t* p = joined->m_text;
    for (int32_t i = 0; i < texts.Count(); ++i) {
        if (i > 0)
            for (int32_t k = 0; k < separator->m_length; ++k) *p++ = separator->m_text[k];
        if (const JsString* t = texts[i].Get())
            for (int32_t k = 0; k < t->m_length; ++k) *p++ = t->m_text[k];
    }
    *p = 0;
    return joined;
}

void SetString(JsContextRef* cx, JsValueRef* result, JsString* text) {
    // A null text, from a failed or empty join, becomes the empty string. The reference passed in
    // is taken over here.
    JsStringRef held = JsStringRef::Adopt(text ? text : JsString::CreateN(nullptr, 0));
    result->Set(JsContext::NewString(cx, held.Get()));
}

// --- the methods ---

int ToStringMethod(JsContextRef* cx, JsValue* self, JsValueRef* result, const char* name) {
    // Array-likes are refused, unlike in join; the error carries the name of the called method.
    if (!JsValue::IsClass(self, kJsArrayClassName)) return TypeError(cx, result, name);
    self->m_object->DefaultValue(result, kJsHintString);
    return 1;
}

int toString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return ToStringMethod(cx, self, result, "Array.prototype.toString()");
}

int toLocaleString(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return ToStringMethod(cx, self, result, "Array.prototype.toLocaleString()");
}

// Flattens one level: [1,2].concat([3],4) gives [1,2,3,4]. An array inside an argument array stays
// one element, and a receiver that is no array is appended whole.
int concat(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    JsArray* out = NewArrayObject(cx, result);
    if (!out) return 1;
    auto appendAll = [out](JsValue* v) {
        if (JsValue::IsClass(v, kJsArrayClassName)) {
            auto* source = static_cast<JsArray*>(v->m_object);
            for (int32_t i = 0; i < source->m_elements.Count(); ++i) out->AppendCopy(source->m_elements[i].Get());
        } else {
            out->AppendCopy(v);
        }
    };
    appendAll(self);
    for (int i = 0; i < argc; ++i) appendAll(argv[i]);
    return 1;
}

int join(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    // Converted before the receiver is looked at, as the conversion can run script that changes
    // it.
    JsStringRef separator = JsStringRef::Adopt(argc > 0 ? JsValue::ToString(argv[0]) : JsString::CreateN(u",", 1));
    if (!separator) return SetString(cx, result, nullptr), 1;
    Receiver r(cx, self);
    if (r.array) {
        SetString(cx, result, r.array->Join(separator->m_text, separator->m_length));
        return 1;
    }
    // Length is read as signed here, so a negative one gives the empty string.
    int32_t count = r.object ? r.Count(true) : 0;
    SetString(cx, result, count > 0 ? JoinArrayLike(r, count, separator.Get()) : nullptr);
    return 1;
}

int pop(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    Receiver r(cx, self);
    // Set first as the answer for an empty receiver; it also stays when the last slot is a hole.
    result->Set(JsContext::NewUndefined(cx));
    if (!r.object) return 1;
    int32_t count = r.Count();
    if (count == 0) {
        // An empty array-like still gets its length written, which creates the property where it
        // was missing.
        if (!r.array) r.SetLength(0);
        return 1;
    }
    // Holds the value across the removal, which drops the store's own reference.
    JsValueRef last;
    r.Get(count - 1, &last);
    if (r.array) {
        r.array->m_elements.Resize(count - 1);
    } else {
        // Resizing shortens a real array, but an array-like needs both the property deleted and
        // the length lowered.
        r.Delete(count - 1);
        r.SetLength(count - 1);
    }
    if (last.Get()) *result = std::move(last);
    return 1;
}

int push(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Receiver r(cx, self);
    if (!r.object) return result->Set(JsContext::NewUndefined(cx)), 1;
    // Held in 64 bits so that count + i cannot overflow in the index check below.
    int64_t count = r.Count();
    if (r.array) {
        for (int i = 0; i < argc; ++i) r.array->AppendCopy(argv[i]);
        // Read back from the store, so an append that failed is not counted.
        count = r.array->m_elements.Count();
    } else {
        for (int i = 0; i < argc && count + i <= INT32_MAX; ++i) r.Put(static_cast<int32_t>(count + i), argv[i]);
        count += argc;
        r.SetLength(count);
    }
    result->Set(JsContext::NewInt(cx, static_cast<int32_t>(count)));
    return 1;
}

int reverse(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    // Reverses in place and returns the receiver itself, not a copy.
    result->Set(self);
    Receiver r(cx, self);
    if (!r.object) return 1;
    int32_t count = r.Count();
    // Half the count is enough: five elements swap 0 with 4 and 1 with 3, and the middle one
    // stays.
    for (int32_t i = 0; i < count / 2; ++i) {
        int32_t j = count - 1 - i;
        if (r.array) {
            if (j >= r.array->m_elements.Count()) break;
            std::swap(r.array->m_elements[i], r.array->m_elements[j]);
            continue;
        }
        JsValueRef a, b;
        // Both ends are read before either is written. Presence travels with the value, so a gap
        // moves to the opposite end.
        bool hasA = r.Get(i, &a), hasB = r.Get(j, &b);
        r.Move(i, hasB, b.Get());
        r.Move(j, hasA, a.Get());
    }
    return 1;
}

int shift(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    Receiver r(cx, self);
    result->Set(JsContext::NewUndefined(cx));
    if (!r.object) return 1;
    int32_t count = r.Count();
    if (count == 0) {
        if (!r.array) r.SetLength(0);
        return 1;
    }
    JsValueRef first;
    // Taken before the shift, which overwrites slot 0.
    r.Get(0, &first);
    if (r.array) {
        JsSlotVector<JsValueRef>& e = r.array->m_elements;
        // Runs upwards, so each element is moved down before its own slot is overwritten.
        for (int32_t k = 1; k < e.Count(); ++k) e[k - 1] = std::move(e[k]);
        e.Resize(e.Count() - 1);
    } else {
        for (int32_t k = 1; k < count; ++k) {
            JsValueRef v;
            bool found = r.Get(k, &v);
            r.Move(k - 1, found, v.Get());
        }
        // The last element now also sits one place lower, so its old property has to go.
        r.Delete(count - 1);
        r.SetLength(count - 1);
    }
    if (first.Get()) *result = std::move(first);
    return 1;
}

int slice(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Receiver r(cx, self);
    JsArray* out = NewArrayObject(cx, result);
    if (!out) return 1;
    // The count comes before the conversions, which may change it: reads past the store are
    // bounded and give holes.
    int32_t count = r.object ? r.Count() : 0;
    JsValueRef bounds[2];
    ToIntegers(cx, argc, argv, 2, bounds);
    int32_t start = argc >= 1 ? ClampIndex(bounds[0], count) : 0;
    int32_t end = argc >= 2 ? ClampIndex(bounds[1], count) : count;
    // With five elements, slice(1, -1) gives bounds 1 and 4 and copies elements 1 to 3. A start at
    // or past the end copies nothing.
    for (int32_t i = start; i < end; ++i) {
        JsValueRef v;
        r.Get(i, &v);
        out->AppendCopy(v.Get());
    }
    return 1;
}

// Selection sort in the order of comparator calls scripts can observe.
int sort(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    // Sorts in place and returns the receiver. For [3,1,2] the first pass picks 1 and swaps to
    // [1,3,2]; the second picks 2 and gives [1,2,3].
    result->Set(self);
    Receiver r(cx, self);
    if (!r.object) return 1;
    // An array-like's length is read once, while an array's count is read again at each loop test
    // because a comparator can change it.
    const int32_t likeCount = r.array ? 0 : r.Count();
    auto count = [&] { return r.array ? r.array->m_elements.Count() : likeCount; };
    for (int32_t i = 0; i < count() - 1; ++i) {
        // Holds its own reference, so the candidate survives even if the comparator removes it
        // from the array.
        JsValueRef best;
        r.Get(i, &best);
        int32_t bestIndex = i;
        for (int32_t j = i + 1; j < count(); ++j) {
            JsValueRef element;
            r.Get(j, &element);
            // Undefined values and holes never reach the comparator; any following element
            // replaces them as candidate, which drives them to the end.
            if (IsHoleOrUndefined(best)) {
                best = std::move(element);
                bestIndex = j;
                continue;
            }
            if (IsHoleOrUndefined(element)) continue;
            int32_t order;
            // Without a comparator elements compare as text, so 10 sorts before 9. A failed
            // conversion counts as a tie.
            if (argc == 0) {
                JsStringRef a = JsStringRef::Adopt(JsValue::ToString(best.Get()));
                JsStringRef b = JsStringRef::Adopt(JsValue::ToString(element.Get()));
                order = a && b ? JsString::Compare(a.Get(), b.Get()) : 0;
            } else {
                JsValue* args[2] = {best.Get(), element.Get()};
                JsValueRef answer;
                // InvokeFunction gives 0 on success, the reverse of these methods. On failure its
                // answer becomes the result and the sort stops, keeping the swaps made so far.
                if (JsContext::InvokeFunction(cx, argv[0], self, 2, args, &answer) != 0) {
                    *result = std::move(answer);
                    return 0;
                }
                order = JsValue::ToInt32(answer.Get());
            }
            // On a tie the earlier candidate stays.
            if (order > 0) {
                best = std::move(element);
                bestIndex = j;
            }
        }
        if (bestIndex == i) continue;
        if (r.array) {
            // The comparator may have shrunk the array.
            if (bestIndex < r.array->m_elements.Count())
                std::swap(r.array->m_elements[i], r.array->m_elements[bestIndex]);
            continue;
        }
        JsValueRef a, b;
        // Read afresh instead of using the held candidate, since the comparator may have changed
        // either element.
        bool hasA = r.Get(i, &a), hasB = r.Get(bestIndex, &b);
        r.Move(i, hasB, b.Get());
        r.Move(bestIndex, hasA, a.Get());
    }
    return 1;
}

int splice(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    JsArray* out = NewArrayObject(cx, result);
    // With fewer than two arguments nothing is removed and the result is an empty array.
    if (!out || argc < 2) return 1;
    Receiver r(cx, self);
    if (!r.object) return 1;
    int32_t count = r.Count();
    JsValueRef numbers[2];
    ToIntegers(cx, argc, argv, 2, numbers);
    // The conversions may have shrunk the array below the count read before them: the missing
    // tail reads as holes, as it does for an array-like receiver.
    if (r.array && r.array->m_elements.Count() < count && !r.array->m_elements.Resize(count)) return 1;
    int32_t start = ClampIndex(numbers[0], count);
    const JsValueRef& n = numbers[1];
    int32_t room = count - start;
    // The delete count is limited to 0..room: with count 5 and start 3, a request for 9 removes 2,
    // and a negative one removes none.
    int32_t d = n.Type() == kJsPosInfinity ? room : n.Type() == kJsInt ? (n->m_int < 0 ? 0 : n->m_int > room ? room : n->m_int) : 0;
    int32_t k = argc - 2;
    if (r.array) {
        JsSlotVector<JsValueRef>& e = r.array->m_elements;
        // The removed elements are moved, not copied, so the result receives the original cells.
        for (int32_t t = 0; t < d; ++t) out->m_elements.Push(std::move(e[start + t]));
        if (k < d) {
            // Closing the gap runs upwards. For [a,b,c,d,e].splice(1, 2, x), d and e move from 3
            // and 4 to 2 and 3, the store shrinks to 4 and x goes into slot 1.
            for (int32_t idx = start + d; idx < count; ++idx) e[idx - (d - k)] = std::move(e[idx]);
            e.Resize(count - (d - k));
        } else if (k > d) {
            if (!e.Resize(static_cast<int64_t>(count) + (k - d))) return 1;
            // Opening a gap runs downwards from the end; the other direction would overwrite
            // elements not yet moved.
            for (int32_t idx = count - 1; idx >= start + d; --idx) e[idx + (k - d)] = std::move(e[idx]);
        }
        // The inserted values are copies, so the array does not share cells with the arguments.
        for (int32_t t = 0; t < k; ++t) e[start + t].Set(JsContext::CopyValue(cx, argv[2 + t]));
        return 1;
    }
    for (int32_t t = 0; t < d; ++t) {
        JsValueRef v;
        r.Get(start + t, &v);
        out->AppendCopy(v.Get());
    }
    if (k < d) {
        for (int32_t idx = start + d; idx < count; ++idx) {
            JsValueRef v;
            bool found = r.Get(idx, &v);
            r.Move(idx - (d - k), found, v.Get());
        }
        // Removes the old tail, whose elements now sit d - k places lower; setting length alone
        // need not delete properties on an array-like.
        for (int32_t idx = count - (d - k); idx < count; ++idx) r.Delete(idx);
        r.SetLength(count - (d - k));
    } else if (k > d) {
        r.SetLength(static_cast<int64_t>(count) + (k - d));
        for (int32_t idx = count - 1; idx >= start + d; --idx) {
            JsValueRef v;
            bool found = r.Get(idx, &v);
            // Elements whose new index would not fit an int32_t are not moved.
            if (static_cast<int64_t>(idx) + (k - d) <= INT32_MAX) r.Move(idx + (k - d), found, v.Get());
        }
    }
    for (int32_t t = 0; t < k; ++t)
        if (static_cast<int64_t>(start) + t <= INT32_MAX) r.Put(start + t, argv[2 + t]);
    return 1;
}

int unshift(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    Receiver r(cx, self);
    if (!r.object) return result->Set(JsContext::NewInt(cx, argc)), 1;
    int32_t count = r.Count();
    int64_t grown = static_cast<int64_t>(count) + argc;
    if (r.array) {
        JsSlotVector<JsValueRef>& e = r.array->m_elements;
        // If the store cannot grow, nothing moves and the unchanged count is returned.
        if (argc > 0 && e.Resize(grown)) {
            // Downwards, so that no element is overwritten before its move: [3,4].unshift(1, 2)
            // moves 4 to slot 3 and 3 to slot 2, then fills slots 0 and 1.
            for (int32_t idx = count - 1; idx >= 0; --idx) e[idx + argc] = std::move(e[idx]);
            for (int i = 0; i < argc; ++i) e[i].Set(JsContext::CopyValue(cx, argv[i]));
        }
        grown = e.Count();
    } else {
        r.SetLength(grown);
        // With no arguments every element would move onto itself, so the loop is skipped.
        for (int32_t idx = count - 1; idx >= 0 && argc > 0; --idx) {
            JsValueRef v;
            bool found = r.Get(idx, &v);
            if (idx + static_cast<int64_t>(argc) <= INT32_MAX) r.Move(idx + argc, found, v.Get());
        }
        for (int i = 0; i < argc; ++i) r.Put(i, argv[i]);
    }
    result->Set(JsContext::NewInt(cx, static_cast<int32_t>(grown)));
    return 1;
}

}  // namespace

// A single number is a length, anything else becomes elements: Array(3) has three slots, while
// Array("3") holds one string.
int JsArrayConstructor(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    if (argc == 1) {
        int32_t type = JsValue::TypeOf(argv[0]);
        if (type == kJsInt || type == kJsFloat) {
            int32_t n = JsValue::ToInt32(argv[0]);
            // Comparing with the original catches fractions and overflow: 2.5 converts to 2 and
            // 4294967296 to 0, and both differ from the argument.
            if (n < 0 || (type == kJsFloat && static_cast<float>(n) != argv[0]->m_float)) {
                result->Set(JsContext::NewError(cx, kJsRangeError, "Array()"));
                return 0;
            }
            result->Set(JsContext::NewArray(cx, n, nullptr));
            return 1;
        }
        // NaN and the infinities have types of their own and would otherwise pass as ordinary
        // elements.
        if (type == kJsNaN || type == kJsPosInfinity || type == kJsNegInfinity) {
            result->Set(JsContext::NewError(cx, kJsRangeError, "Array()"));
            return 0;
        }
    }
    result->Set(JsContext::NewArray(cx, argc, argv));
    return 1;
}

// The number after each name is its character count and must change with the name; a row with a
// null name ends the table.
const JsMethodEntry kJsArrayMethods[] = {
    {u"toString", 8, toString, 0},
    {u"toLocaleString", 14, toLocaleString, 0},
    {u"concat", 6, concat, 1},
    {u"join", 4, join, 1},
    {u"pop", 3, pop, 0},
    {u"push", 4, push, 1},
    {u"reverse", 7, reverse, 0},
    {u"shift", 5, shift, 0},
    {u"slice", 5, slice, 2},
    {u"sort", 4, sort, 1},
    {u"splice", 6, splice, 2},
    {u"unshift", 7, unshift, 1},
    {nullptr, 0, nullptr, 0},
};
