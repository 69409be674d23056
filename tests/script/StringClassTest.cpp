// The String class: constructor, fromCharCode and the prototype's methods, with inner zero units,
// empty texts and positions out of range.
#include "StdlibTestSupport.h"

// Table rows go through CallMethod, so a plain string receiver is first converted to an object, as
// in a script call.
class StringClassTest : public StdlibTest {
protected:
    // A string value of code units (inner zeros allowed).
    JsValue* Units(std::u16string units) {
        // The explicit length carries the zeros; V takes its text as a C string and would stop at
        // the first one.
        JsStringRef s = JsStringRef::Adopt(JsString::CreateN(units.data(), static_cast<int32_t>(units.size())));
        return Keep(JsContext::NewString(cx(), s.Get()));
    }

    // Expected text is in Describe's form, where a zero unit shows as a backslash and 0.
    struct Case {
        const char* receiver;   // "s:..." etc., or "z" for the text a\0bc
        const char16_t* method;
        std::vector<const char*> args;
        const char* expected;
    };

    void RunTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The count of 4 is needed: without it the string would end at the inner zero and hold
            // only "a".
            JsValue* receiver = std::string(c.receiver) == "z" ? Units(std::u16string(u"a\0bc", 4)) : V(c.receiver);
            std::vector<JsValue*> args;
            std::string what = std::string(c.receiver) + "." + Ascii(c.method) + "(";
            for (const char* a : c.args) {
                args.push_back(V(a));
                what += std::string(a) + " ";
            }
            EXPECT_EQ(c.expected, CallMethod(receiver, c.method, args)) << what << ")";
        }
    }
};

// A position is converted to a number and truncated, so 1.9 reads index 1, while NaN or a missing
// position reads index 0. Out of range, charAt gives an empty string and charCodeAt gives NaN. On
// a\0bc, charAt sees only the text before the zero, but charCodeAt reaches index 3 and finds 99,
// the code of c.
TEST_F(StringClassTest, CharAtAndCharCodeAt) {
    RunTable({
        {"s:abc", u"charAt", {"i:-1"}, "str:"},
        {"s:abc", u"charAt", {"i:3"}, "str:"},
        {"s:abc", u"charAt", {"+Inf"}, "str:"},
        {"s:abc", u"charAt", {"f:1.9"}, "str:b"},
        {"s:abc", u"charAt", {}, "str:a"},
        {"s:abc", u"charAt", {"NaN"}, "str:a"},
        {"s:abc", u"charAt", {"s:2"}, "str:c"},
        {"s:", u"charAt", {"i:0"}, "str:"},
        {"z", u"charAt", {"i:2"}, "str:"},   // past the inner zero
        {"s:abc", u"charCodeAt", {"i:5"}, "NaN"},
        {"s:abc", u"charCodeAt", {}, "int:97"},
        {"s:abc", u"charCodeAt", {"i:-1"}, "NaN"},
        {"s:abc", u"charCodeAt", {"-Inf"}, "NaN"},
        {"s:", u"charCodeAt", {}, "NaN"},
        {"z", u"charCodeAt", {"i:1"}, "int:0"},   // bounded by the stored length
        {"z", u"charCodeAt", {"i:3"}, "int:99"},
    });
}

// A missing search text is searched for as "undefined". indexOf clamps its start to the text, so
// an empty search from 99 in "abc" answers 3. lastIndexOf reads a NaN or undefined position as the
// end of the text and a negative one as 0, so "abab" still finds the a at 0 while "bab" finds
// nothing. Position 4.9 truncates to 4, which still allows the match that starts there.
TEST_F(StringClassTest, IndexOfAndLastIndexOf) {
    RunTable({
        {"s:xundefinedx", u"indexOf", {}, "int:1"},
        {"s:abc", u"indexOf", {"s:", "i:99"}, "int:3"},
        {"s:abc", u"indexOf", {"s:", "i:-4"}, "int:0"},
        {"s:abcabc", u"indexOf", {"s:bc"}, "int:1"},
        {"s:abcabc", u"indexOf", {"s:bc", "i:2"}, "int:4"},
        {"s:abcabc", u"indexOf", {"s:bc", "+Inf"}, "int:-1"},
        {"s:abcabc", u"indexOf", {"s:bc", "-Inf"}, "int:1"},
        {"s:abc", u"indexOf", {"s:abcd"}, "int:-1"},
        {"s:", u"indexOf", {"s:"}, "int:0"},
        {"z", u"indexOf", {"s:b"}, "int:-1"},
        {"s:a1b1", u"indexOf", {"i:1"}, "int:1"},
        {"s:abab", u"lastIndexOf", {"s:a", "i:-5"}, "int:0"},
        {"s:bab", u"lastIndexOf", {"s:a", "i:-5"}, "int:-1"},
        {"s:abcabc", u"lastIndexOf", {"s:bc"}, "int:4"},
        {"s:abcabc", u"lastIndexOf", {"s:bc", "i:3"}, "int:1"},
        {"s:abcabc", u"lastIndexOf", {"s:bc", "f:4.9"}, "int:4"},
        {"s:abcabc", u"lastIndexOf", {"s:bc", "NaN"}, "int:4"},
        {"s:abcabc", u"lastIndexOf", {"s:bc", "u"}, "int:4"},
        {"s:abcabc", u"lastIndexOf", {"s:bc", "-Inf"}, "int:-1"},
        {"s:abcabc", u"lastIndexOf", {"s:", "i:2"}, "int:2"},
        {"s:ab", u"lastIndexOf", {"s:abc"}, "int:-1"},
        {"s:", u"lastIndexOf", {"s:"}, "int:0"},
        {"s:undefined", u"lastIndexOf", {}, "int:0"},
    });
}

// slice counts a negative position from the end: -2 in five units starts at 3 and gives "de".
// substring clamps it to 0 and then swaps reversed ends: 2 and -1 become 0 and 2, giving "ab". For
// both, an undefined end means the full length but a NaN end means 0. The smallest int checks that
// adding the length still lands below zero and clamps to the start. A text with an inner zero is
// cut at that zero.
TEST_F(StringClassTest, SliceAndSubstring) {
    RunTable({
        {"s:abcde", u"slice", {"i:-2"}, "str:de"},
        {"s:abcde", u"slice", {"i:2", "i:-1"}, "str:cd"},
        {"s:abcde", u"slice", {"i:0", "NaN"}, "str:"},
        {"s:abcde", u"slice", {"i:0", "u"}, "str:abcde"},
        {"s:abcde", u"slice", {}, "str:abcde"},
        {"s:abcde", u"slice", {"i:3", "i:1"}, "str:"},
        {"s:abcde", u"slice", {"i:-99", "i:99"}, "str:abcde"},
        {"s:abcde", u"slice", {"+Inf"}, "str:"},
        {"s:abcde", u"slice", {"-Inf", "i:2"}, "str:ab"},
        {"s:abcde", u"slice", {"i:1", "-Inf"}, "str:"},
        {"s:abcde", u"slice", {"i:1", "+Inf"}, "str:bcde"},
        {"s:abcde", u"slice", {"i:-2147483648"}, "str:abcde"},
        {"s:abcde", u"substring", {"i:4", "i:1"}, "str:bcd"},
        {"s:abcde", u"substring", {"i:1", "i:4"}, "str:bcd"},
        {"s:abcde", u"substring", {"i:-3"}, "str:abcde"},
        {"s:abcde", u"substring", {"i:2", "i:-1"}, "str:ab"},
        {"s:abcde", u"substring", {"i:2", "NaN"}, "str:ab"},
        {"s:abcde", u"substring", {"i:2", "u"}, "str:cde"},
        {"s:abcde", u"substring", {"+Inf", "i:3"}, "str:de"},
        {"s:abcde", u"substring", {"i:1", "-Inf"}, "str:a"},
        {"s:", u"substring", {"i:0", "i:5"}, "str:"},
        {"z", u"slice", {"i:0"}, "str:a"},
        {"z", u"substring", {"i:0", "i:4"}, "str:a"},
    });
}

// localeCompare answers -1, 0 or 1 by unit values, so "B" (66) sorts before "a" (97). A missing
// argument counts as empty text here, not as "undefined", which would put "a" first. The
// characters @ [ ` { stand directly beside the letter ranges and catch a bound that is off by one.
TEST_F(StringClassTest, ConcatCompareAndCase) {
    RunTable({
        {"s:ab", u"concat", {"i:1", "s:", "NaN", "true"}, "str:ab1NaNtrue"},
        {"s:ab", u"concat", {}, "str:ab"},
        {"s:", u"concat", {"f:0.5"}, "str:0.5"},
        {"z", u"concat", {"s:x"}, "str:ax"},
        {"s:abc", u"localeCompare", {"s:abcd"}, "int:-1"},
        {"s:abcd", u"localeCompare", {"s:abc"}, "int:1"},
        {"s:abc", u"localeCompare", {"s:abc"}, "int:0"},
        {"s:B", u"localeCompare", {"s:a"}, "int:-1"},
        {"s:", u"localeCompare", {}, "int:0"},
        {"s:a", u"localeCompare", {}, "int:1"},
        {"z", u"localeCompare", {"s:a"}, "int:0"},
        {"s:aBc-Z@[`{z", u"toLowerCase", {}, "str:abc-z@[`{z"},
        {"s:aBc-Z@[`{z", u"toLocaleLowerCase", {}, "str:abc-z@[`{z"},
        {"s:aBc-z@[`{Z", u"toUpperCase", {}, "str:ABC-Z@[`{Z"},
        {"s:aBc-z@[`{Z", u"toLocaleUpperCase", {}, "str:ABC-Z@[`{Z"},
        {"s:", u"toUpperCase", {}, "str:"},
        {"z", u"toUpperCase", {}, "str:A"},
    });
    // Non-ASCII letters are left alone.
    EXPECT_EQ("str:?A", CallMethod(Units(u"\u00e9a"), u"toUpperCase", {}));
    // An inner zero unit does not end the comparison.
    EXPECT_EQ("int:-1", CallMethod(Units(std::u16string(u"a\0b", 3)), u"localeCompare",
                                   {Units(std::u16string(u"a\0c", 3))}));
    // At index 2 the b stands against the end of the shorter text, so the longer one sorts after
    // it.
    EXPECT_EQ("int:1", CallMethod(Units(std::u16string(u"a\0b", 3)), u"localeCompare", {Units(std::u16string(u"a\0", 2))}));
}

// CallMethod wraps the plain string in an object, which is why the first calls succeed; the table
// below hands raw receivers to Call and expects an exception.
TEST_F(StringClassTest, ToStringAndValueOfNeedAStringObject) {
    EXPECT_EQ("str:abc", CallMethod(V("s:abc"), u"toString", {}));
    EXPECT_EQ("str:abc", CallMethod(V("s:abc"), u"valueOf", {}));
    // Inner zeros survive: the held string is handed out whole.
    EXPECT_EQ("str:a\\0bc", CallMethod(Units(std::u16string(u"a\0bc", 4)), u"toString", {}));
    // Serves as the source of the methods and also as a receiver that is itself refused.
    JsValue* prototype = context()->Prototype(kProtoString);
    struct Case {
        const char16_t* method;
        JsValue* self;
        const char* message;
    };
    const Case cases[] = {
        {u"toString", prototype, "String.prototype.toString()"},
        {u"valueOf", V("s:abc"), "String.prototype.valueOf()"},
        {u"toString", Keep(JsContext::NewObject(cx())), "String.prototype.toString()"},
    };
    for (const Case& c : cases) {
        JsValueRef result;
        // An answer of 0 means the method threw, and result then holds the error object.
        EXPECT_EQ(0, Call(Prop(prototype, c.method), c.self, kJsCallMethod, {}, &result));
        EXPECT_EQ(c.message, ErrorMessage(result.Get()));
    }
    // The other methods read any receiver through the string conversion.
    JsValueRef result;
    // The int receiver 42 becomes the text "42", whose first unit is 4.
    ASSERT_EQ(1, Call(Prop(prototype, u"charAt"), V("i:42"), kJsCallMethod, Vs({"i:0"}), &result));
    EXPECT_EQ("str:4", Describe(result.Get()));
}

// Plain and method calls return a string value, with no argument giving empty text; only a
// construct call returns an object.
TEST_F(StringClassTest, ConstructorAndLength) {
    EXPECT_EQ("str:", CallGlobal("String", {}));
    EXPECT_EQ("str:5", CallGlobal("String", Vs({"i:5"})));
    EXPECT_EQ("str:undefined", CallGlobal("String", Vs({"u"})));
    EXPECT_EQ("str:-Infinity", CallGlobal("String", Vs({"-Inf"}), kJsCallMethod));

    ASSERT_EQ("object:String", CallGlobal("String", Vs({"i:5"}), kJsCallConstruct));
    // Copied because the CallMethod below overwrites m_last.
    JsValue* object = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    EXPECT_EQ("int:1", Describe(Prop(object, u"length")));
    JsAtomRef length = Atom(u"length");
    // Writing and deleting length both report success yet change nothing, so the length still
    // reads 1 afterwards.
    EXPECT_EQ(1, JsValue::PutProperty(object, length.Get(), V("i:9")));
    EXPECT_EQ(1, JsValue::DeleteProperty(object, length.Get()));
    EXPECT_EQ("int:1", Describe(Prop(object, u"length")));
    EXPECT_EQ("str:5", CallMethod(object, u"valueOf", {}));

    ASSERT_EQ("object:String", CallGlobal("String", {}, kJsCallConstruct));
    JsValue* empty = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    EXPECT_EQ("int:0", Describe(Prop(empty, u"length")));
}

// Each argument is truncated to an integer and reduced to its low 16 bits: 66.7 gives 66, or B,
// and 65601 - 65536 = 65 gives A. NaN and infinities become the unit 0, and no arguments give
// empty text.
TEST_F(StringClassTest, FromCharCodeTakes16BitUnits) {
    JsValue* fromCharCode = Prop(Global("String"), u"fromCharCode");
    struct Case {
        std::vector<const char*> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"i:65", "f:66.7"}, "str:AB"},
        {{"i:65601"}, "str:A"},   // 65536 + 65
        {{"i:-65471"}, "str:A"},  // -65536 + 65
        {{}, "str:"},
        {{"i:104", "i:0", "i:105"}, "str:h\\0i"},
        {{"s:72", "true"}, "str:H\x01"},
        {{"NaN", "+Inf"}, "str:\\0\\0"},
    };
    for (const Case& c : cases) {
        std::vector<JsValue*> args;
        for (const char* a : c.args) args.push_back(V(a));
        JsValueRef result;
        // The null receiver shows that fromCharCode works without a String object.
        ASSERT_EQ(1, Call(fromCharCode, nullptr, kJsCallPlain, args, &result));
        EXPECT_EQ(c.expected, Describe(result.Get()));
    }
    // The inner zero stays in the stored length; charCodeAt reads past it, charAt does not.
    JsValueRef text;
    Call(fromCharCode, nullptr, kJsCallPlain, Vs({"i:104", "i:0", "i:105"}), &text);
    EXPECT_EQ("int:105", CallMethod(text.Get(), u"charCodeAt", Vs({"i:2"})));
    EXPECT_EQ("str:", CallMethod(text.Get(), u"charAt", Vs({"i:2"})));
    // The search ends at the inner zero, so the i at index 2 is not found.
    EXPECT_EQ("int:-1", CallMethod(text.Get(), u"indexOf", Vs({"s:i"})));
}
