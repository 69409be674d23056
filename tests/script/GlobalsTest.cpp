// The standard globals: what the installer binds and builds, and the global functions parseInt,
// parseFloat, isNaN and isFinite.
#include "StdlibTestSupport.h"

namespace {

// Checks the installed globals from the host, without running script code. Conversions are written
// as tables: RunTable builds the arguments of each row, calls the named global and compares the
// described result. The other tests look into the context itself, at prototype slots and their
// chains, at the number of live value cells and at the free bytes of the script heap. Those two
// measurements hold only if the test first lets go of the values it made itself.
struct GlobalCase {
    std::vector<const char*> args;
    const char* expected;
};

}  // namespace

class GlobalsTest : public StdlibTest {
protected:
    // Uses EXPECT, so one bad row does not hide the rest. The label lists the function and the
    // argument texts, for example "parseInt s:ff i:16".
    void RunTable(const char* function, const std::vector<GlobalCase>& cases) {
        for (const GlobalCase& c : cases) {
            std::vector<JsValue*> args;
            for (const char* a : c.args) args.push_back(V(a));
            std::string what = function;
            for (const char* a : c.args) what += std::string(" ") + a;
            EXPECT_EQ(c.expected, CallGlobal(function, args)) << what;
        }
    }
};

// A leading 0 or 0x picks octal or hexadecimal even when the radix argument is 10: "010" gives 8
// and "0x1A" gives 26. In "09" the zero selects octal, the 9 is no octal digit, and reading stops
// at 0. Radix 0 or undefined means the default, while 1, 37 and -2 give NaN.
TEST_F(GlobalsTest, ParseIntReadsSignPrefixAndRadix) {
    // Large values wrap in 32 bits instead of clamping as Int() does: 4294967297 is 2^32 + 1 and
    // gives 1, and 2147483648 gives -2147483648. Arguments that are not strings are read through
    // their text, so 3.9 stops at the point and gives 3, and true gives NaN.
    RunTable("parseInt", {
        {{"s:  -0"}, "float:-0"},
        {{"s:-"}, "NaN"},
        {{"s:"}, "NaN"},
        {{"s:0"}, "int:0"},
        {{"s:010"}, "int:8"},
        {{"s:010", "i:10"}, "int:8"},
        {{"s:0x1A", "i:10"}, "int:26"},
        {{"s:0X1a"}, "int:26"},
        {{"s:0x"}, "NaN"},
        {{"s:09"}, "int:0"},
        {{"s:12abc"}, "int:12"},
        {{"s:z", "i:36"}, "int:35"},
        {{"s:Z", "i:36"}, "int:35"},
        {{"s:10", "i:1"}, "NaN"},
        {{"s:10", "i:37"}, "NaN"},
        {{"s:10", "i:-2"}, "NaN"},
        {{"s:10", "i:0"}, "int:10"},
        {{"s:10", "u"}, "int:10"},
        {{"s:ff", "i:16"}, "int:255"},
        {{"s:-ff", "f:16.9"}, "int:-255"},
        {{"s:102", "i:2"}, "int:2"},
        {{"s:4294967297"}, "int:1"},
        {{"s:2147483648"}, "int:-2147483648"},
        {{"s:-2147483648"}, "int:-2147483648"},
        {{"s:+42"}, "int:42"},
        {{"s:\t\n\v\f\r 7"}, "int:7"},
        {{"s:--1"}, "NaN"},
        {{"s:1e3"}, "int:1"},
        {{"f:3.9"}, "int:3"},
        {{"i:-12"}, "int:-12"},
        {{"u"}, "NaN"},
        {{"true"}, "NaN"},
    });
}

TEST_F(GlobalsTest, ParseIntStopsAtAnInnerZero) {
    // The text "1", zero, "2" is built by script code, because V takes a C string, which ends at
    // the first zero.
    JsValue* fromCharCode = Prop(Global("String"), u"fromCharCode");
    JsValueRef text;
    ASSERT_EQ(1, Call(fromCharCode, nullptr, kJsCallPlain, Vs({"i:49", "i:0", "i:50"}), &text));
    // The zero character ends the digits like any other character that is no digit: the result is
    // 1, neither 12 nor NaN.
    EXPECT_EQ("int:1", CallGlobal("parseInt", {text.Get()}));
    EXPECT_EQ("float:1", CallGlobal("parseFloat", {text.Get()}));
}

TEST_F(GlobalsTest, ParseFloatReadsSinglePrecisionDecimal) {
    // At least one digit is needed: "5." and ".5" are numbers, "." is NaN. An exponent without
    // digits is ignored, so "1e+" gives 1. The word Infinity must match in full and in case,
    // though text may follow it. The result is a float even for "5", where Float("12") keeps an
    // int.
    RunTable("parseFloat", {
        {{"s:3.25e2"}, "float:325"},
        {{"s:.5"}, "float:0.5"},
        {{"s:5."}, "float:5"},
        {{"s:5"}, "float:5"},
        {{"s:e5"}, "NaN"},
        {{"s:."}, "NaN"},
        {{"s:"}, "NaN"},
        {{"s:-"}, "NaN"},
        {{"s:-Infinityx"}, "-Infinity"},
        {{"s:  +Infinity"}, "Infinity"},
        {{"s:infinity"}, "NaN"},
        {{"s:Infinit"}, "NaN"},
        {{"s:-0"}, "float:-0"},
        {{"s:1e"}, "float:1"},
        {{"s:1e+"}, "float:1"},
        {{"s:25e-1"}, "float:2.5"},
        {{"s:1.5.5"}, "float:1.5"},
        {{"s:12abc"}, "float:12"},
        {{"s:0x10"}, "float:0"},
        // Overflow is not detected: the float itself is infinite or zero.
        {{"s:1e39"}, "float:inf"},
        {{"s:-1e39"}, "float:-inf"},
        {{"s:1e-50"}, "float:0"},
        {{"s:1e999999999"}, "float:inf"},
        {{"i:7"}, "float:7"},
        {{"u"}, "NaN"},
    });
}

TEST_F(GlobalsTest, ParseFloatAccumulatesInSinglePrecision) {
    // Each step rounds to single precision: 0.1 is 1 / 10 in floats.
    EXPECT_EQ(FloatText(1.0f / 10.0f), CallGlobal("parseFloat", Vs({"s:0.1"})));
    // 16777217 is not a float: the accumulator rounds at the last digit.
    EXPECT_EQ(FloatText(16777216.0f), CallGlobal("parseFloat", Vs({"s:16777217"})));
    // The digits gather to 123456, which a single holds exactly, and three decimals make the
    // divisor 10 * 10 * 10. Only the final division rounds, and the expected value has to repeat
    // exactly those steps.
    float expected = 123456.0f / (10.0f * 10.0f * 10.0f);
    EXPECT_EQ(FloatText(expected), CallGlobal("parseFloat", Vs({"s:123.456"})));
    // A negative exponent multiplies by the power of ten.
    EXPECT_EQ(FloatText(5.0f * 1000.0f), CallGlobal("parseFloat", Vs({"s:5e3"})));
}

TEST_F(GlobalsTest, IsNaNAndIsFiniteUseTheNumberConversion) {
    // The argument is converted first, so null counts as 0 and is a number, while "abc" converts
    // to NaN.
    RunTable("isNaN", {
        {{"u"}, "bool:true"},
        {{"null"}, "bool:false"},
        {{"true"}, "bool:false"},
        {{"s:12"}, "bool:false"},
        {{"s:abc"}, "bool:true"},
        {{"NaN"}, "bool:true"},
        {{"+Inf"}, "bool:false"},
        {{"f:1.5"}, "bool:false"},
    });
    RunTable("isFinite", {
        {{"s:abc"}, "bool:false"},
        {{"s:12"}, "bool:true"},
        {{"+Inf"}, "bool:false"},
        {{"-Inf"}, "bool:false"},
        {{"NaN"}, "bool:false"},
        {{"null"}, "bool:true"},
        {{"i:0"}, "bool:true"},
        {{"-0"}, "bool:true"},
    });
    // A vector of two components has no number value, so its conversion gives NaN.
    EXPECT_EQ("bool:true", CallGlobal("isNaN", {Keep(Vector({1, 2}))}));
    // Only the NaN and infinity types are special: a float is a float whatever its payload.
    EXPECT_EQ("bool:true", CallGlobal("isFinite", {Keep(Float(INFINITY))}));
    EXPECT_EQ("bool:false", CallGlobal("isNaN", {Keep(Float(NAN))}));
}

TEST_F(GlobalsTest, NumberFunctionsWithoutArgumentRaiseTypeError) {
    // A missing argument is not treated as undefined: isNaN(undefined) answers true, but isNaN()
    // raises an error whose message is the function name with "()".
    for (const char* name : {"isNaN", "isFinite", "parseInt", "parseFloat"})
        EXPECT_EQ(std::string("throws:") + name + "()", CallGlobal(name, {})) << name;
    // The error is a TypeError: its prototype is the TypeError prototype.
    CallGlobal("parseInt", {});
    EXPECT_EQ("TypeError", Str(Prop(m_last.Get(), u"name")));
}

TEST_F(GlobalsTest, InstallerBindsDeclaredGlobals) {
    EXPECT_EQ("undefined", Describe(Global("undefined")));
    EXPECT_EQ("NaN", Describe(Global("NaN")));
    EXPECT_EQ("Infinity", Describe(Global("Infinity")));
    for (const char* name : {"parseInt", "parseFloat", "isNaN", "isFinite", "Object", "String", "Boolean",
                             "Int", "Float", "Error", "EvalError", "RangeError", "ReferenceError",
                             "SyntaxError", "TypeError", "URIError"}) {
        EXPECT_TRUE(JsValue::IsClass(Global(name), kJsNativeFunctionClassName)) << name;
    }
    // The lengths are the declared parameter counts, and parseInt counts its optional radix.
    EXPECT_EQ("int:1", Describe(Prop(Global("parseFloat"), u"length")));
    EXPECT_EQ("int:2", Describe(Prop(Global("parseInt"), u"length")));

    // Each constructor's "prototype" is its class's prototype slot.
    struct Bound {
        const char* global;
        JsPrototypeSlot slot;
    };
    for (Bound b : {Bound{"Object", kProtoObject}, Bound{"String", kProtoString}, Bound{"Boolean", kProtoBoolean},
                    Bound{"Int", kProtoInt}, Bound{"Float", kProtoFloat}, Bound{"Error", kProtoError},
                    Bound{"URIError", kProtoURIError}}) {
        JsValue* prototype = Prop(Global(b.global), u"prototype");
        ASSERT_TRUE(JsValue::IsObject(prototype)) << b.global;
        // Both cells must refer to the same object; an equal copy would not pass.
        EXPECT_EQ(context()->Prototype(b.slot)->m_object, prototype->m_object) << b.global;
    }
}

TEST_F(GlobalsTest, PrototypeChainsAndErrorPrototypes) {
    JsValue* objectPrototype = context()->Prototype(kProtoObject);
    EXPECT_EQ(nullptr, objectPrototype->m_object->m_prototype.Object());
    // Relies on the slots being consecutive. Each slot in this range must be filled by the
    // installer. The Object slot is checked apart, because its chain ends in null.
    for (int slot = kProtoScriptFunction; slot <= kProtoURIError; ++slot) {
        JsValue* prototype = context()->Prototype(static_cast<JsPrototypeSlot>(slot));
        ASSERT_TRUE(JsValue::IsObject(prototype)) << slot;
        // The Error kinds inherit from the Object prototype directly, not from Error's.
        EXPECT_EQ(objectPrototype->m_object, prototype->m_object->m_prototype.Object()) << slot;
    }
    const char* names[] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError"};
    for (int kind = 0; kind < kJsErrorKindCount; ++kind) {
        // The slots of the error kinds must follow kProtoError in the same order as the names
        // above.
        JsValue* prototype = context()->Prototype(static_cast<JsPrototypeSlot>(kProtoError + kind));
        EXPECT_EQ(std::string("str:") + names[kind], Describe(Prop(prototype, u"name")));
        EXPECT_EQ("str:", Describe(Prop(prototype, u"message")));
    }
    // Methods of every prototype are there.
    EXPECT_TRUE(JsValue::IsObject(Prop(context()->Prototype(kProtoString), u"toLocaleUpperCase")));
    EXPECT_TRUE(JsValue::IsObject(Prop(context()->Prototype(kProtoNativeFunction), u"apply")));
    EXPECT_TRUE(JsValue::IsObject(Prop(context()->Prototype(kProtoInt), u"hasOwnProperty")));
    // One parameter, the radix.
    EXPECT_EQ("int:1", Describe(Prop(Prop(context()->Prototype(kProtoInt), u"toString"), u"length")));
}

TEST_F(GlobalsTest, StringConstructorCarriesFromCharCode) {
    JsValue* fromCharCode = Prop(Global("String"), u"fromCharCode");
    EXPECT_TRUE(JsValue::IsClass(fromCharCode, kJsNativeFunctionClassName));
    EXPECT_EQ("int:1", Describe(Prop(fromCharCode, u"length")));
}

TEST_F(GlobalsTest, MathIsMadeOnlyForAScriptThatNamesIt) {
    LoadWithGlobals({"Math"});
    JsValue* math = Global("Math");
    ASSERT_TRUE(JsValue::IsObject(math));
    JsValueRef result;
    ASSERT_EQ(1, Call(Prop(math, u"sqrt"), math, kJsCallMethod, Vs({"i:16"}), &result));
    EXPECT_EQ("float:4", Describe(result.Get()));
    // The image declares only Math, so the installer left parseInt unbound.
    EXPECT_EQ("undefined", Describe(Global("parseInt")));
    // The result slot and the kept values hold cells of the pool. They are released before
    // counting, or the number for Math would come out too high.
    result.Clear();
    m_kept.clear();
    int32_t withMath = context()->m_valuePool.LiveCount();

    LoadWithGlobals({"Unrelated"});
    int32_t withoutMath = context()->m_valuePool.LiveCount();
    // Each image has one global cell; the one naming Math also has its eighteen functions and
    // eight constants.
    EXPECT_EQ(18 + 8, withMath - withoutMath);
}

TEST_F(GlobalsTest, ContextWithStandardGlobalsFreesEverything) {
    // Read while the fixture's own context is alive. That context is in both readings, so only the
    // second one matters.
    uint64_t before = ScriptHeapFreeBytes();
    {
        ZuptAssembler z;
        for (const char* g : kAllGlobals) z.DeclareGlobal(g);
        z.END();
        std::vector<uint8_t> image = z.Build();
        // Declared in the inner block so that it is destroyed at the closing brace, before the
        // heap is read again.
        JsContextRef other;
        ASSERT_EQ(1, JsContextState::CreateFromImage(&other, image.data(), image.size()));
        JsContext::InstallStandardGlobals(&other);
    }
    EXPECT_EQ(before, ScriptHeapFreeBytes());
}
