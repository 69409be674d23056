// The Float and Int classes: conversion and wrapping constructors, prototype methods, limits.
#include <bit>

#include "StdlibTestSupport.h"

// Drives Float and Int from the host through the fixture's helpers. V turns a short text such as
// "f:2.9" into a script value, CallGlobal or CallMethod makes the call and answers a text
// describing the result, and the tests compare texts. The value behind the latest CallGlobal stays
// in m_last, so a test that needs the wrapper object copies it out before it calls again. The
// limits are read as properties of the constructors, the float ones bit by bit.
class FloatIntTest : public StdlibTest {};

// Int cuts toward zero and clamps: -2.9 gives -2 and 3e9 gives 2147483647, while NaN and the
// infinities come back as they are. Float turns an int argument into a float but keeps the int
// that another type converts to: 3 gives float 3, yet "12" gives int 12.
TEST_F(FloatIntTest, PlainCallsConvert) {
    struct Case {
        const char* function;
        const char* arg;   // null: no argument
        const char* expected;
    };
    const Case cases[] = {
        {"Int", "f:2.9", "int:2"},
        {"Int", "f:-2.9", "int:-2"},
        {"Int", "s:12.7", "int:12"},
        {"Int", "s:12", "int:12"},
        {"Int", "true", "int:1"},
        {"Int", "u", "NaN"},
        {"Int", "+Inf", "Infinity"},
        {"Int", "-Inf", "-Infinity"},
        {"Int", "NaN", "NaN"},
        {"Int", "i:-7", "int:-7"},
        {"Int", nullptr, "int:0"},
        {"Int", "null", "int:0"},
        {"Int", "s:abc", "NaN"},
        {"Int", "f:3e9", "int:2147483647"},
        {"Int", "f:-3e9", "int:-2147483648"},
        {"Int", "-0", "int:0"},
        {"Float", "i:3", "float:3"},
        {"Float", "null", "int:0"},
        {"Float", "true", "int:1"},
        {"Float", "s:1.5", "float:1.5"},
        {"Float", "s:12", "int:12"},
        {"Float", "f:-0.25", "float:-0.25"},
        {"Float", "NaN", "NaN"},
        {"Float", "-Inf", "-Infinity"},
        {"Float", "u", "NaN"},
        {"Float", nullptr, "float:0"},
    };
    for (const Case& c : cases) {
        std::vector<JsValue*> args;
        // Passing nothing differs from passing script null: Float() gives float 0, but Float(null)
        // gives int 0.
        if (c.arg) args.push_back(V(c.arg));
        EXPECT_EQ(c.expected, CallGlobal(c.function, args)) << c.function << "(" << (c.arg ? c.arg : "") << ")";
        // A method call converts the same way.
        EXPECT_EQ(c.expected, CallGlobal(c.function, args, kJsCallMethod)) << c.function;
    }
}

TEST_F(FloatIntTest, NewMakesWrappers) {
    struct Case {
        const char* function;
        const char* arg;
        // This can differ from the function called: new Int(NaN) makes a Float object, as do the
        // infinities and undefined.
        const char* className;
        const char* text;   // the wrapper's toString
    };
    const Case cases[] = {
        {"Float", "i:5", "Float", "str:5"},
        {"Float", "s:2.5", "Float", "str:2.5"},
        {"Float", "+Inf", "Float", "str:Infinity"},
        {"Float", "-Inf", "Float", "str:-Infinity"},
        {"Float", "s:zz", "Float", "str:NaN"},
        {"Float", nullptr, "Float", "str:0"},
        {"Int", "f:7.8", "Int", "str:7"},
        {"Int", "s:-12", "Int", "str:-12"},
        {"Int", nullptr, "Int", "str:0"},
        {"Int", "NaN", "Float", "str:NaN"},
        {"Int", "+Inf", "Float", "str:Infinity"},
        {"Int", "-Inf", "Float", "str:-Infinity"},
        {"Int", "u", "Float", "str:NaN"},
    };
    for (const Case& c : cases) {
        std::vector<JsValue*> args;
        if (c.arg) args.push_back(V(c.arg));
        std::string what = std::string("new ") + c.function + "(" + (c.arg ? c.arg : "") + ")";
        // ASSERT rather than EXPECT, because the lines below take the wrapper from m_last and need
        // a successful construction.
        ASSERT_EQ(std::string("object:") + c.className, CallGlobal(c.function, args, kJsCallConstruct)) << what;
        JsValue* wrapper = Keep(JsContext::CopyValue(cx(), m_last.Get()));
        EXPECT_EQ(c.text, CallMethod(wrapper, u"toString", {})) << what;
    }
}

TEST_F(FloatIntTest, ValueOfGivesTheNumber) {
    CallGlobal("Float", Vs({"f:2.5"}), kJsCallConstruct);
    // Copied out now, since the second construction below puts its own result in m_last.
    JsValue* f = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    EXPECT_EQ("float:2.5", CallMethod(f, u"valueOf", {}));
    EXPECT_EQ("str:2.5", CallMethod(f, u"toLocaleString", {}));
    CallGlobal("Float", Vs({"-Inf"}), kJsCallConstruct);
    JsValue* inf = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    EXPECT_EQ("-Infinity", CallMethod(inf, u"valueOf", {}));
    // A bare number works as the receiver too, not only a wrapper object.
    EXPECT_EQ("int:-3", CallMethod(V("i:-3"), u"valueOf", {}));
    EXPECT_EQ("float:0.5", CallMethod(V("f:0.5"), u"valueOf", {}));
    EXPECT_EQ("NaN", CallMethod(V("NaN"), u"valueOf", {}));
}

// A radix outside 2 to 36 falls back to decimal instead of raising, as do undefined and a missing
// one. A fraction is cut first, so 16.7 prints 255 as "ff". The lowest int is the delicate value:
// its magnitude, 2147483648, does not fit in a positive int32.
TEST_F(FloatIntTest, IntToStringInARadix) {
    struct Case {
        const char* value;
        // A list, so that no radix at all ({}) and an explicit undefined ({"u"}) are separate
        // cases.
        std::vector<const char*> radix;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"i:255", {"i:16"}, "str:ff"},
        {"i:-255", {"i:16"}, "str:-ff"},
        {"i:255", {"i:37"}, "str:255"},
        {"i:255", {"i:1"}, "str:255"},
        {"i:255", {"i:0"}, "str:255"},
        {"i:255", {"i:-16"}, "str:255"},
        {"i:255", {}, "str:255"},
        {"i:255", {"u"}, "str:255"},
        {"i:35", {"i:36"}, "str:z"},
        {"i:5", {"i:2"}, "str:101"},
        {"i:0", {"i:2"}, "str:0"},
        {"i:-2147483648", {"i:2"}, "str:-10000000000000000000000000000000"},
        {"i:-2147483648", {"i:10"}, "str:-2147483648"},
        {"i:2147483647", {"i:36"}, "str:zik0zj"},
        {"i:255", {"f:16.7"}, "str:ff"},
    };
    for (const Case& c : cases) {
        std::vector<JsValue*> args;
        for (const char* r : c.radix) args.push_back(V(r));
        EXPECT_EQ(c.expected, CallMethod(V(c.value), u"toString", args)) << c.value;
    }
    // toLocaleString is the same native.
    EXPECT_EQ("str:ff", CallMethod(V("i:255"), u"toLocaleString", Vs({"i:16"})));
}

TEST_F(FloatIntTest, MethodsRefuseOtherReceivers) {
    JsContextState* c = context();
    JsValue* intToString = Prop(c->Prototype(kProtoInt), u"toString");
    JsValue* intValueOf = Prop(c->Prototype(kProtoInt), u"valueOf");
    JsValue* floatToString = Prop(c->Prototype(kProtoFloat), u"toString");
    JsValue* floatLocale = Prop(c->Prototype(kProtoFloat), u"toLocaleString");
    JsValue* floatValueOf = Prop(c->Prototype(kProtoFloat), u"valueOf");

    // new Int(NaN) is a Float object.
    CallGlobal("Int", Vs({"NaN"}), kJsCallConstruct);
    JsValue* notAnInt = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    struct Case {
        JsValue* method;
        JsValue* self;
        const char* message;
    };
    const Case cases[] = {
        {intValueOf, notAnInt, "Int.prototype.valueOf()"},
        {intToString, V("i:3"), "Int.prototype.toString()"},
        {intToString, c->Prototype(kProtoInt), "Int.prototype.toString()"},
        {floatToString, c->Prototype(kProtoFloat), "Float.prototype.toString()"},
        {floatLocale, V("s:1"), "Float.prototype.toString()"},
        {floatValueOf, nullptr, "Float.prototype.valueOf()"},
    };
    for (const Case& k : cases) {
        JsValueRef result;
        // Call answers 0 when the method raises, and the slot then holds the error object instead
        // of a return value.
        EXPECT_EQ(0, Call(k.method, k.self, kJsCallMethod, {}, &result));
        EXPECT_EQ(k.message, ErrorMessage(result.Get()));
    }
}

TEST_F(FloatIntTest, ConstructorsCarryTheLimits) {
    JsValue* f = Global("Float");
    JsValue* i = Global("Int");
    JsValue* fmax = Prop(f, u"MAX_VALUE");
    JsValue* fmin = Prop(f, u"MIN_VALUE");
    // The type is checked before m_float is read below, since that field is meaningful only in a
    // float value.
    ASSERT_EQ(kJsFloat, JsValue::TypeOf(fmax));
    ASSERT_EQ(kJsFloat, JsValue::TypeOf(fmin));
    // Comparing bits makes the match exact: this is the largest finite single, about 3.4e38.
    EXPECT_EQ(0x7F7FFFFFu, std::bit_cast<uint32_t>(fmax->m_float));
    // The smallest positive denormal, not the smallest normal.
    EXPECT_EQ(0x00000001u, std::bit_cast<uint32_t>(fmin->m_float));
    EXPECT_EQ("int:2147483647", Describe(Prop(i, u"MAX_VALUE")));
    EXPECT_EQ("int:-2147483648", Describe(Prop(i, u"MIN_VALUE")));
    for (JsValue* ctor : {f, i}) {
        EXPECT_EQ("NaN", Describe(Prop(ctor, u"NaN")));
        EXPECT_EQ("-Infinity", Describe(Prop(ctor, u"NEGATIVE_INFINITY")));
        EXPECT_EQ("Infinity", Describe(Prop(ctor, u"POSITIVE_INFINITY")));
    }
    // Ordinary properties: a script may overwrite them.
    JsAtomRef max = Atom(u"MAX_VALUE");
    JsValue::PutProperty(i, max.Get(), V("i:1"));
    EXPECT_EQ("int:1", Describe(Prop(i, u"MAX_VALUE")));
}
