// The standard library seen from scripts: assembled programs that call the globals, the
// constructors and the prototype methods through the interpreter.
#include <functional>

#include "StdlibTestSupport.h"

namespace {

// Runs small hand-assembled programs in a freshly loaded context and checks what they leave
// behind. The fixture's Run declares the globals, lets the test emit its instructions, installs
// the library and executes the main code. A test then reads the top of the value stack through
// Top, the error in m_result, or the pieces of text gathered by the output callback. This type is
// that callback's store: it keeps each call's text as a separate piece, so tests can see how
// output was split.
struct ScriptOutput {
    std::vector<std::string> pieces;
    // The text comes with an explicit length, so a call with length 0 still adds an empty piece.
    // The user pointer is the one handed to SetOutputCallback and must point to a ScriptOutput.
    static void Collect(const char16_t* text, int32_t length, void* user) {
        static_cast<ScriptOutput*>(user)->pieces.push_back(Ascii(std::u16string(text, static_cast<size_t>(length))));
    }
};

}  // namespace

class GlobalsScriptTest : public StdlibTest {
protected:
    // Result slots go before the context that made their cells.
    void ReleaseResults() override {
        StdlibTest::ReleaseResults();
        m_result.Clear();
    }

    // Declares every standard global, appends the program and END, installs the standard
    // globals and runs the main code: RunMain's answer.
    int Run(const std::function<void(ZuptAssembler&)>& program) {
        ZuptAssembler z;
        // Names must be declared in the image before the installer runs, because it binds only
        // declared ones.
        for (const char* g : kAllGlobals) z.DeclareGlobal(g);
        program(z);
        z.END();
        m_last.Clear();
        Load(z);
        // Installed between loading and running: the context must exist first, and the main code
        // reads the globals at once.
        JsContext::InstallStandardGlobals(cx());
        JsContext::SetOutputCallback(cx(), ScriptOutput::Collect, &m_output);
        m_result.Clear();
        return JsContext::RunMain(cx(), &m_result);
    }

    // The value the program left on top of the stack.
    std::string Top() {
        // The marker text turns a program that left nothing into a readable mismatch, and keeps
        // Back() from being called on an empty stack.
        return context()->m_valueStack.Empty() ? "<empty>" : Describe(context()->m_valueStack.Back().Get());
    }

    // Run does not clear this, so the pieces of several runs in one test would add up.
    ScriptOutput m_output;
    JsValueRef m_result;
};

TEST_F(GlobalsScriptTest, WritelnCallsTheOutputOncePerArgumentAndOnceForTheLineFeed) {
    ASSERT_EQ(0, Run([](ZuptAssembler& z) {
        // Two arguments and the line feed make three pieces: "a", "1" and "\n". POP drops the
        // call's own result.
        z.PUSH_GLOBAL("writeln").PUSH_STRING("a").PUSH_INT(1).CALL(2).POP();
        z.PUSH_GLOBAL("write").PUSH_FLOAT(2.5f).PUSH_STRING("").PUSH_NULL().CALL(3).POP();
        // Without arguments only the line feed is written. The result is not popped here, so Top
        // finds undefined.
        z.PUSH_GLOBAL("writeln").CALL(0);
    }));
    EXPECT_EQ((std::vector<std::string>{"a", "1", "\n", "2.5", "", "null", "\n"}), m_output.pieces);
    EXPECT_EQ("undefined", Top());
}

TEST_F(GlobalsScriptTest, WriteConvertsObjectsWhoseToStringWritesToo) {
    // o.toString = function () { write("inner"); return "outer"; }; write(o);
    // The conversion runs before the output lock is taken, so the nested write cannot block.
    JsOutputLock::Create();
    int answer = Run([](ZuptAssembler& z) {
        auto body = z.NewLabel();
        auto done = z.NewLabel();
        // DUP keeps the object on the stack while its copy takes the property; POP then drops the
        // value that PUT_PROP leaves.
        z.NEW_OBJECT().DUP().NEW_FUNCTION(body, 0, 1).PUT_PROP("toString").POP();
        z.PUSH_GLOBAL("write").SWAP().CALL(1).POP();
        // Skips the function body, which is emitted in the middle of the main code.
        z.JUMP(done);
        z.Bind(body).PUSH_GLOBAL("write").PUSH_STRING("inner").CALL(1).POP().PUSH_STRING("outer").RETURN();
        z.Bind(done).PUSH_INT(0);
    });
    // Deleted before the first ASSERT, which would leave the test on failure with the lock still
    // in place.
    JsOutputLock::Delete();
    ASSERT_EQ(0, answer);
    EXPECT_EQ((std::vector<std::string>{"inner", "outer"}), m_output.pieces);
}

TEST_F(GlobalsScriptTest, MathPowWithAnIntegerDivisionExponent) {
    // Math.pow(-8, 1/3): 1/3 of two ints is the int 0, so the result is powf(-8, 0), the float 1.
    ASSERT_EQ(0, Run([](ZuptAssembler& z) {
        z.PUSH_GLOBAL("Math").GET_METHOD("pow").PUSH_INT(-8).PUSH_INT(1).PUSH_INT(3).DIV().CALL_METHOD(2);
    }));
    EXPECT_EQ("float:1", Top());
    // Math.pow(-8, 1.0/3) has a non-integral exponent: NaN.
    ASSERT_EQ(0, Run([](ZuptAssembler& z) {
        z.PUSH_GLOBAL("Math").GET_METHOD("pow").PUSH_INT(-8).PUSH_FLOAT(1.0f).PUSH_INT(3).DIV().CALL_METHOD(2);
    }));
    EXPECT_EQ("NaN", Top());
}

TEST_F(GlobalsScriptTest, PrimitivesReachTheirPrototypes) {
    using Program = std::function<void(ZuptAssembler&)>;
    struct Case {
        const char* what;
        Program program;
        const char* expected;
    };
    // Some rows turn on number types. parseInt of "  -0" answers a float because an int has no
    // negative zero, and Math.max(-0, 0) must pick the positive zero. Math.sqrt works on each
    // component of a vector, so <4,-1,0> gives <2,NaN,0>.
    const Case cases[] = {
        {"(255).toString(16)", [](ZuptAssembler& z) { z.PUSH_INT(255).GET_METHOD("toString").PUSH_INT(16).CALL_METHOD(1); }, "str:ff"},
        {"(2.5).toString()", [](ZuptAssembler& z) { z.PUSH_FLOAT(2.5f).GET_METHOD("toString").CALL_METHOD(0); }, "str:2.5"},
        {"NaN.toString()", [](ZuptAssembler& z) { z.PUSH_GLOBAL("NaN").GET_METHOD("toString").CALL_METHOD(0); }, "str:NaN"},
        {"true.toString()", [](ZuptAssembler& z) { z.PUSH_BOOL(1).GET_METHOD("toString").CALL_METHOD(0); }, "str:true"},
        {"'abc'.charAt(1)", [](ZuptAssembler& z) { z.PUSH_STRING("abc").GET_METHOD("charAt").PUSH_INT(1).CALL_METHOD(1); }, "str:b"},
        {"'abcde'.slice(-2)", [](ZuptAssembler& z) { z.PUSH_STRING("abcde").GET_METHOD("slice").PUSH_INT(-2).CALL_METHOD(1); }, "str:de"},
        {"'aBc'.toUpperCase()", [](ZuptAssembler& z) { z.PUSH_STRING("aBc").GET_METHOD("toUpperCase").CALL_METHOD(0); }, "str:ABC"},
        {"new String(5).length", [](ZuptAssembler& z) { z.PUSH_GLOBAL("String").PUSH_INT(5).NEW(1).GET_PROP("length"); }, "int:1"},
        {"new Boolean(false).valueOf()", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Boolean").PUSH_BOOL(0).NEW(1).GET_METHOD("valueOf").CALL_METHOD(0); }, "bool:false"},
        {"Int('12.7')", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Int").PUSH_STRING("12.7").CALL(1); }, "int:12"},
        {"Float(3)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Float").PUSH_INT(3).CALL(1); }, "float:3"},
        {"Float.MIN_VALUE > 0", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Float").GET_PROP("MIN_VALUE").PUSH_INT(0).GT(); }, "bool:true"},
        {"parseInt('  -0')", [](ZuptAssembler& z) { z.PUSH_GLOBAL("parseInt").PUSH_STRING("  -0").CALL(1); }, "float:-0"},
        {"String.fromCharCode(72, 105)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("String").GET_METHOD("fromCharCode").PUSH_INT(72).PUSH_INT(105).CALL_METHOD(2); }, "str:Hi"},
        {"Math.floor(7)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Math").GET_METHOD("floor").PUSH_INT(7).CALL_METHOD(1); }, "int:7"},
        {"Math.max(-0, 0)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Math").GET_METHOD("max").PUSH_FLOAT(-0.0f).PUSH_INT(0).CALL_METHOD(2); }, "float:0"},
        {"Math.sqrt(<4,-1,0>)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("Math").GET_METHOD("sqrt").PUSH_INT(4).PUSH_INT(-1).PUSH_INT(0).NEW_VECTOR(3).CALL_METHOD(1); }, "vec:<2,NaN,0>"},
        {"isNaN(undefined)", [](ZuptAssembler& z) { z.PUSH_GLOBAL("isNaN").PUSH_GLOBAL("undefined").CALL(1); }, "bool:true"},
        {"new Error().name", [](ZuptAssembler& z) { z.PUSH_GLOBAL("RangeError").NEW(0).GET_PROP("name"); }, "str:RangeError"},
    };
    for (const Case& c : cases) {
        // Each row gets an image and a context of its own, so no row sees values left by an
        // earlier one.
        ASSERT_EQ(0, Run(c.program)) << c.what;
        EXPECT_EQ(c.expected, Top()) << c.what;
    }
}

TEST_F(GlobalsScriptTest, RefusedReceiversRaiseTypeErrors) {
    // new Int(NaN) is a Float object: Int.prototype.valueOf.call(it) raises.
    ASSERT_EQ(-1, Run([](ZuptAssembler& z) {
        // GET_METHOD makes valueOf the receiver of call, and the single argument pushed next
        // becomes the receiver of valueOf.
        z.PUSH_GLOBAL("Int").GET_PROP("prototype").GET_PROP("valueOf").GET_METHOD("call");
        z.PUSH_GLOBAL("Int").PUSH_GLOBAL("NaN").NEW(1).CALL_METHOD(1);
    }));
    EXPECT_EQ("Int.prototype.valueOf()", ErrorMessage(m_result.Get()));
    EXPECT_EQ("str:TypeError", Describe(Prop(m_result.Get(), u"name")));

    // A script catches the error of parseInt() like any other.
    ASSERT_EQ(0, Run([](ZuptAssembler& z) {
        auto handler = z.NewLabel();
        auto done = z.NewLabel();
        // If parseInt raised nothing, the string "no error" would reach the end and show up in the
        // comparison.
        z.TRY(handler).PUSH_GLOBAL("parseInt").CALL(0).POP().END_TRY().PUSH_STRING("no error").JUMP(done);
        // The handler starts with the caught error on the stack, and GET_PROP replaces it with the
        // message. Both ways therefore reach the last label with one value.
        z.Bind(handler).GET_PROP("message");
        z.Bind(done).NOP();
    }));
    EXPECT_EQ("str:parseInt()", Top());
}

TEST_F(GlobalsScriptTest, VectorClassIsInstalledOnRequest) {
    // Declaring the name is not enough for this class: after the standard install the global is
    // still undefined and the prototype slot null.
    ASSERT_EQ(0, Run([](ZuptAssembler& z) { z.DeclareGlobal("Vector"); }));
    EXPECT_EQ(nullptr, context()->Prototype(kProtoVector));
    EXPECT_EQ("undefined", Describe(Global("Vector")));

    JsContext::InstallVectorClass(cx());
    JsValue* prototype = context()->Prototype(kProtoVector);
    ASSERT_TRUE(JsValue::IsObject(prototype));
    EXPECT_EQ(context()->Prototype(kProtoObject)->m_object, prototype->m_object->m_prototype.Object());
    JsValue* vector = Global("Vector");
    ASSERT_TRUE(JsValue::IsClass(vector, kJsNativeFunctionClassName));
    EXPECT_EQ("int:2", Describe(Prop(vector, u"length")));
    // Compares the objects, not the value cells, since two cells can refer to one object.
    EXPECT_EQ(prototype->m_object, Prop(vector, u"prototype")->m_object);
    // A vector value reaches the prototype's methods.
    EXPECT_EQ("str:<1,2>", CallMethod(Keep(Vector({1, 2})), u"toString", {}));
}
