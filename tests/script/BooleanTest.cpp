// The Boolean class.
#include "StdlibTestSupport.h"

class BooleanTest : public StdlibTest {};

TEST_F(BooleanTest, PlainCallConvertsNewWraps) {
    struct Case {
        const char* arg;
        const char* expected;
    };
    // A null arg means a call with no arguments at all. "s:0" is true because a string converts by
    // being non-empty, not by the number it spells.
    const Case cases[] = {
        {nullptr, "bool:false"}, {"i:0", "bool:false"},   {"s:", "bool:false"},  {"s:0", "bool:true"},
        {"NaN", "bool:false"},   {"-0", "bool:false"},    {"f:0.5", "bool:true"}, {"null", "bool:false"},
        {"u", "bool:false"},     {"-Inf", "bool:true"},
    };
    for (const Case& c : cases) {
        std::vector<JsValue*> args;
        if (c.arg) args.push_back(V(c.arg));
        EXPECT_EQ(c.expected, CallGlobal("Boolean", args)) << (c.arg ? c.arg : "()");
    }

    EXPECT_EQ("object:Boolean", CallGlobal("Boolean", Vs({"false"}), kJsCallConstruct));
    // Taken out of m_last before the calls below can put another result there.
    JsValue* wrapper = Keep(JsContext::CopyValue(cx(), m_last.Get()));
    // The wrapper keeps the converted value: the string "false" is not empty, but the argument
    // here is the boolean, so false comes back.
    EXPECT_EQ("bool:false", CallMethod(wrapper, u"valueOf", {}));
    EXPECT_EQ("str:false", CallMethod(wrapper, u"toString", {}));
    // The wrapper object itself converts to true.
    EXPECT_EQ("bool:true", CallGlobal("Boolean", {wrapper}));
    EXPECT_EQ("str:true", CallMethod(V("true"), u"toString", {}));
    EXPECT_EQ("bool:true", CallMethod(V("true"), u"valueOf", {}));
}

TEST_F(BooleanTest, MethodsRefuseOtherReceivers) {
    JsValue* prototype = context()->Prototype(kProtoBoolean);
    // The functions are fetched once and called directly, so receivers that could not look them
    // up, such as a number or null, still reach their checks. The prototype itself is refused as
    // well.
    JsValue* toString = Prop(prototype, u"toString");
    JsValue* valueOf = Prop(prototype, u"valueOf");
    for (JsValue* self : {prototype, V("i:1"), V("s:true"), static_cast<JsValue*>(nullptr)}) {
        JsValueRef result;
        EXPECT_EQ(0, Call(toString, self, kJsCallMethod, {}, &result));
        EXPECT_EQ("Boolean.prototype.toString()", ErrorMessage(result.Get()));
        EXPECT_EQ(0, Call(valueOf, self, kJsCallMethod, {}, &result));
        EXPECT_EQ("Boolean.prototype.valueOf()", ErrorMessage(result.Get()));
    }
}
