// The run loop: every opcode on known operands, calls and `this`, keys, exceptions, finally,
// the nesting limit, the watchdog and the memory-empty stop.
#include <cmath>
#include <functional>

#include "ScriptTestSupport.h"

// Assembles small bytecode programs, runs them in a script context and checks what they leave on
// the value stack, in the result slot and in the callbacks. Run loads an assembler's program,
// hooks up error output and calls RunMain; Depth, Top, TopText and TopType then read the context's
// stack. Tests that must set globals or a watchdog call Load first, change the context, and call
// RunMain themselves, because Run would load the program again. Native and watchdog callbacks
// report through file-level statics, which a test resets before the run it measures. The memory
// test uses no fixture, since it sets up and ends a heap of its own.
class InterpreterTest : public ScriptTest {
protected:
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }
    // Runs main code; answers RunMain's code and leaves the stack for inspection.
    int Run(const ZuptAssembler& z) {
        Load(z);
        // The callback is a setting of the context, so it has to follow Load.
        JsContext::SetErrorOutputCallback(cx(), OutputPieces::Collect, &m_errors);
        // Drops the value of an earlier run, so that a message read from the slot afterwards
        // belongs to this program.
        m_result.Clear();
        return JsContext::RunMain(cx(), &m_result);
    }
    int32_t Depth() { return context()->m_valueStack.Count(); }
    // Gives nullptr on an empty stack; TopText and TopType hand that on to Str and TypeOf, so a
    // test that cares whether a value is there checks Depth too.
    JsValue* Top() { return context()->m_valueStack.Empty() ? nullptr : context()->m_valueStack.Back().Get(); }
    std::string TopText() { return Str(Top()); }
    int32_t TopType() { return JsValue::TypeOf(Top()); }
    // Reads the error's message property through the context's own atom, so the error must come
    // from the fixture's context; a test with a second context does this lookup by hand.
    std::string Message(JsValue* error) {
        JsValueRef m;
        JsValue::GetProperty(error, cx(), context()->Atom(kAtomMessage), &m);
        return Str(m.Get());
    }

    OutputPieces m_errors;
    // After a run that answers -1 this holds the uncaught error, which the tests pass to Message.
    JsValueRef m_result;
};

// One row per opcode: the program pushes its operands, runs the opcode once and ends; the
// stack must then hold `depth` values with `top` (the string conversion) on top.
TEST_F(InterpreterTest, EveryOpcodeOnKnownOperands) {
    using Build = std::function<void(ZuptAssembler&)>;
    // Text and type are checked separately because the text alone is ambiguous: "5" could be an
    // int or a string. A depth of 0 means that the code before END leaves nothing.
    struct Row {
        const char* name;
        Build build;
        int32_t depth;
        const char* top;
        int32_t type;
    };
    // Pushes a, then b, so b is the right operand: SUB with 2 and 3 gives -1. The returned lambda
    // copies a, b and op, since it runs long after this call has ended.
    auto two = [](std::function<void(ZuptAssembler&)> a, std::function<void(ZuptAssembler&)> b, uint8_t op) {
        return [=](ZuptAssembler& z) {
            a(z);
            b(z);
            z.Raw(op);
        };
    };
    auto i = [](int32_t v) { return [v](ZuptAssembler& z) { z.PUSH_INT(v); }; };
    // Captures the bare pointer, so it must be given text that outlives the table, as string
    // literals do.
    auto s = [](const char* v) { return [v](ZuptAssembler& z) { z.PUSH_STRING(std::string_view(v)); }; };
    // Leaves the vector <1,2> on the stack, the starting point of the component rows.
    auto vec = [](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2); };
    // Some operands pick out an edge. 7 / 2 stays an int and truncates to 3; -7 % 2 keeps the
    // dividend's sign; NEG of int 0 becomes a float. SHL by 33 uses the count modulo 32, so 1
    // becomes 2, and SHR of -1 by 0 stays a signed int. POSTINC of "5" leaves the old value,
    // already converted to int. The KEEP and METHOD forms leave their operands below the value
    // read, hence the greater depths. Rows with a function put END before its body, so that main
    // code does not run into it.
    const Row rows[] = {
        {"NOP", [](ZuptAssembler& z) { z.NOP(); }, 0, "undefined", kJsUndefined},
        {"ASSIGN", [](ZuptAssembler& z) { z.PUSH_GLOBAL("g").PUSH_INT(7).ASSIGN(); }, 1, "7", kJsInt},
        {"ADD", two(i(2), i(3), kOp_ADD), 1, "5", kJsInt},
        {"SUB", two(i(2), i(3), kOp_SUB), 1, "-1", kJsInt},
        {"MUL", two(i(2), i(3), kOp_MUL), 1, "6", kJsInt},
        {"DIV", two(i(7), i(2), kOp_DIV), 1, "3", kJsInt},
        {"MOD", two(i(-7), i(2), kOp_MOD), 1, "-1", kJsInt},
        {"PLUS", [](ZuptAssembler& z) { z.PUSH_STRING("4").PLUS(); }, 1, "4", kJsInt},
        {"NEG", [](ZuptAssembler& z) { z.PUSH_INT(0).NEG(); }, 1, "0", kJsFloat},
        {"NOT", [](ZuptAssembler& z) { z.PUSH_INT(0).NOT(); }, 1, "true", kJsBoolean},
        {"PREINC", [](ZuptAssembler& z) { z.PUSH_INT(4).PREINC(); }, 1, "5", kJsInt},
        {"PREDEC", [](ZuptAssembler& z) { z.PUSH_INT(4).PREDEC(); }, 1, "3", kJsInt},
        {"POSTINC", [](ZuptAssembler& z) { z.PUSH_STRING("5").POSTINC(); }, 1, "5", kJsInt},
        {"POSTDEC", [](ZuptAssembler& z) { z.PUSH_FLOAT(1.5f).POSTDEC(); }, 1, "1.5", kJsFloat},
        {"EQ", two(s("1"), i(1), kOp_EQ), 1, "true", kJsBoolean},
        {"NE", two(s("1"), i(1), kOp_NE), 1, "false", kJsBoolean},
        {"STRICTEQ", two(s("1"), i(1), kOp_STRICTEQ), 1, "false", kJsBoolean},
        {"STRICTNE", two(s("1"), i(1), kOp_STRICTNE), 1, "true", kJsBoolean},
        {"LT", two(i(1), i(2), kOp_LT), 1, "true", kJsBoolean},
        {"LE", two(i(2), i(2), kOp_LE), 1, "true", kJsBoolean},
        {"GE", two(i(2), i(2), kOp_GE), 1, "true", kJsBoolean},
        {"GT", two(i(2), i(2), kOp_GT), 1, "false", kJsBoolean},
        {"INSTANCEOF", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.NEW_OBJECT().NEW_FUNCTION(f, 0, 1).INSTANCEOF().END().Bind(f).RETURN(); }, 1, "false", kJsBoolean},
        {"IN", [](ZuptAssembler& z) { z.PUSH_STRING("x").NEW_OBJECT().IN(); }, 1, "false", kJsBoolean},
        {"TYPEOF", [](ZuptAssembler& z) { z.PUSH_NULL().TYPEOF(); }, 1, "object", kJsString},
        {"BITAND", two(i(6), i(3), kOp_BITAND), 1, "2", kJsInt},
        {"BITXOR", two(i(6), i(3), kOp_BITXOR), 1, "5", kJsInt},
        {"BITOR", two(i(6), i(3), kOp_BITOR), 1, "7", kJsInt},
        {"BITNOT", [](ZuptAssembler& z) { z.PUSH_INT(0).BITNOT(); }, 1, "-1", kJsInt},
        {"SHL", two(i(1), i(33), kOp_SHL), 1, "2", kJsInt},
        {"SAR", two(i(-8), i(1), kOp_SAR), 1, "-4", kJsInt},
        {"SHR", two(i(-1), i(0), kOp_SHR), 1, "-1", kJsInt},
        {"DUP", [](ZuptAssembler& z) { z.PUSH_INT(1).DUP(); }, 2, "1", kJsInt},
        {"SWAP", [](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(2).SWAP(); }, 2, "1", kJsInt},
        {"POP", [](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(2).POP(); }, 1, "1", kJsInt},
        {"PUSH_UNDEFINED", [](ZuptAssembler& z) { z.PUSH_UNDEFINED(); }, 1, "undefined", kJsUndefined},
        {"PUSH_NULL", [](ZuptAssembler& z) { z.PUSH_NULL(); }, 1, "null", kJsNull},
        {"PUSH_BOOL", [](ZuptAssembler& z) { z.PUSH_BOOL(5); }, 1, "true", kJsBoolean},
        {"PUSH_INT", [](ZuptAssembler& z) { z.PUSH_INT(-9); }, 1, "-9", kJsInt},
        {"PUSH_FLOAT", [](ZuptAssembler& z) { z.PUSH_FLOAT(0.25f); }, 1, "0.25", kJsFloat},
        {"PUSH_STRING", [](ZuptAssembler& z) { z.PUSH_STRING("hi"); }, 1, "hi", kJsString},
        {"NEW_OBJECT", [](ZuptAssembler& z) { z.NEW_OBJECT(); }, 1, "[object Object]", kJsObject},
        {"NEW_FUNCTION", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.NEW_FUNCTION(f, 0, 1).TYPEOF().END().Bind(f).RETURN(); }, 1, "function", kJsString},
        {"NEW_ARRAY", [](ZuptAssembler& z) { z.NEW_ARRAY().PUSH_INT(1).APPEND().PUSH_INT(2).APPEND(); }, 1, "1,2", kJsObject},
        {"PUSH_THIS", [](ZuptAssembler& z) { z.PUSH_THIS(); }, 1, "undefined", kJsUndefined},
        {"PUSH_GLOBAL", [](ZuptAssembler& z) { z.PUSH_GLOBAL("g"); }, 1, "undefined", kJsUndefined},
        {"GET_PROP", [](ZuptAssembler& z) { z.PUSH_STRING("abc").GET_PROP("length"); }, 1, "3", kJsInt},
        {"GET_METHOD", [](ZuptAssembler& z) { z.NEW_OBJECT().GET_METHOD("x"); }, 2, "undefined", kJsUndefined},
        {"PUT_PROP", [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(4).PUT_PROP("x"); }, 1, "4", kJsInt},
        {"DELETE_PROP", [](ZuptAssembler& z) { z.NEW_OBJECT().DELETE_PROP("x"); }, 1, "true", kJsBoolean},
        {"INIT_PROP", [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(4).INIT_PROP("x").GET_PROP("x"); }, 1, "4", kJsInt},
        {"GET_ELEM", [](ZuptAssembler& z) { z.PUSH_STRING("abc").PUSH_STRING("length").GET_ELEM(); }, 1, "3", kJsInt},
        {"GET_ELEM_METHOD", [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(0).GET_ELEM_METHOD(); }, 2, "undefined", kJsUndefined},
        {"PUT_ELEM", [](ZuptAssembler& z) { z.NEW_ARRAY().PUSH_INT(2).PUSH_INT(8).PUT_ELEM(); }, 1, "8", kJsInt},
        {"DELETE_ELEM", [](ZuptAssembler& z) { z.NEW_ARRAY().PUSH_INT(0).DELETE_ELEM(); }, 1, "true", kJsBoolean},
        {"APPEND", [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(1).APPEND(); }, 1, "[object Object]", kJsObject},
        {"JUMP", [](ZuptAssembler& z) { auto l = z.NewLabel(); z.JUMP(l).PUSH_INT(1).Bind(l); }, 0, "undefined", kJsUndefined},
        {"JUMP_IF_TRUE", [](ZuptAssembler& z) { auto l = z.NewLabel(); z.PUSH_BOOL(1).JUMP_IF_TRUE(l).PUSH_INT(1).Bind(l); }, 0, "undefined", kJsUndefined},
        {"JUMP_IF_FALSE", [](ZuptAssembler& z) { auto l = z.NewLabel(); z.PUSH_BOOL(1).JUMP_IF_FALSE(l).PUSH_INT(1).Bind(l); }, 1, "1", kJsInt},
        {"CALL", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.NEW_FUNCTION(f, 1, 2).PUSH_INT(5).CALL(1).END().Bind(f).PUSH_LOCAL(1).RETURN(); }, 1, "5", kJsInt},
        {"CALL_METHOD", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.PUSH_INT(3).NEW_FUNCTION(f, 0, 1).CALL_METHOD(0).END().Bind(f).PUSH_THIS().RETURN(); }, 1, "3", kJsInt},
        {"NEW", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.NEW_FUNCTION(f, 0, 1).NEW(0).END().Bind(f).PUSH_INT(1).RETURN(); }, 1, "[object Object]", kJsObject},
        {"RETURN", [](ZuptAssembler& z) { z.PUSH_INT(1).RETURN(); }, 1, "1", kJsInt},
        {"TRY/THROW", [](ZuptAssembler& z) { auto h = z.NewLabel(); z.TRY(h).PUSH_INT(9).THROW().Bind(h); }, 1, "9", kJsInt},
        {"END_TRY", [](ZuptAssembler& z) { auto h = z.NewLabel(); z.TRY(h).END_TRY().Bind(h); }, 0, "undefined", kJsUndefined},
        {"FINALLY_TEST", [](ZuptAssembler& z) { auto f = z.NewLabel(); z.FINALLY_TEST(f).PUSH_INT(1).Bind(f); }, 0, "undefined", kJsUndefined},
        {"RETHROW", [](ZuptAssembler& z) { z.RETHROW(); }, 0, "undefined", kJsUndefined},
        {"SOURCE", [](ZuptAssembler& z) { z.SOURCE("file"); }, 0, "undefined", kJsUndefined},
        {"LINE", [](ZuptAssembler& z) { z.LINE(3); }, 0, "undefined", kJsUndefined},
        {"GET_ELEM_KEEP", [](ZuptAssembler& z) { z.PUSH_STRING("ab").PUSH_INT(0).GET_ELEM_KEEP(); }, 3, "undefined", kJsUndefined},
        {"NEW_VECTOR", vec, 1, "<1,2>", kJsVector},
        {"GET_COMPONENT", [=](ZuptAssembler& z) { vec(z); z.GET_COMPONENT(1); }, 1, "2", kJsFloat},
        {"GET_COMPONENT_KEEP", [=](ZuptAssembler& z) { vec(z); z.GET_COMPONENT_KEEP(0); }, 2, "1", kJsFloat},
        {"SET_VAR_COMPONENT", [=](ZuptAssembler& z) { z.PUSH_GLOBAL("g"); vec(z); z.ASSIGN().PUSH_INT(5).SET_VAR_COMPONENT(0).POP().PUSH_GLOBAL("g"); }, 1, "<5,2>", kJsVector},
        {"SET_PROP_COMPONENT", [=](ZuptAssembler& z) { z.NEW_OBJECT(); vec(z); z.INIT_PROP("v").DUP().PUSH_INT(6).SET_PROP_COMPONENT("v", 1).POP().GET_PROP("v"); }, 1, "<1,6>", kJsVector},
        {"SET_ELEM_COMPONENT", [=](ZuptAssembler& z) { z.NEW_ARRAY(); vec(z); z.APPEND().DUP().PUSH_INT(0).PUSH_INT(6).SET_ELEM_COMPONENT(0).POP().PUSH_INT(0).GET_ELEM(); }, 1, "<6,2>", kJsVector},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZuptAssembler z;
        // Declared for every row, so that a row can name g without declaring it; it starts out
        // undefined, which is what the PUSH_GLOBAL row expects.
        z.DeclareGlobal("g");
        row.build(z);
        // Also the landing place of the rows that bind their label last: JUMP, TRY/THROW and
        // FINALLY_TEST arrive here. In rows that end with a function body it merely follows that
        // body's RETURN.
        z.END();
        // The streamed text is evaluated only on failure. An ASSERT leaves the whole test, so the
        // rows after a failing one do not run.
        ASSERT_EQ(0, Run(z)) << Str(m_result.Get()) << " " << Message(m_result.Get());
        // END pushes undefined when the code left nothing.
        int32_t depth = row.depth == 0 ? 1 : row.depth;
        EXPECT_EQ(depth, Depth());
        EXPECT_EQ(row.top, TopText());
        EXPECT_EQ(row.type, TopType());
    }
}

TEST_F(InterpreterTest, AssignChangesTheGlobalCellInPlace) {
    ZuptAssembler z;
    z.DeclareGlobal("x");
    // The final 0 leaves something other than the assigned 1 on the stack, so the "1" checked
    // below has to come from the global's cell.
    z.PUSH_GLOBAL("x").PUSH_INT(1).ASSIGN().POP().PUSH_INT(0).END();
    Load(z);
    JsValueRef before;
    // Taken after Load, which creates the global, and before the run. The slot keeps hold of the
    // cell as it was then; if ASSIGN put a new cell into the global instead of writing into this
    // one, it would still read undefined.
    JsContext::GetGlobal(&before, cx(), "x");
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ(1, Depth());
    EXPECT_EQ("1", Str(before.Get()));
}

// The error that a short program raises, with its kind's name.
struct RaiseCase {
    const char* name;
    // Emits just the failing instructions; the test adds the try, the handler and END around them.
    std::function<void(ZuptAssembler&)> build;
    // Compared as the complete text, not as a part of it.
    const char* message;
};

TEST_F(InterpreterTest, InstructionErrorsCarryTheirMessages) {
    const RaiseCase cases[] = {
        {"null property", [](ZuptAssembler& z) { z.PUSH_NULL().GET_PROP("x"); }, "value has no properties."},
        {"undefined put", [](ZuptAssembler& z) { z.PUSH_UNDEFINED().PUSH_INT(1).PUT_PROP("x"); }, "value has no properties."},
        {"delete of primitive", [](ZuptAssembler& z) { z.PUSH_INT(1).DELETE_PROP("x"); }, "value has no properties."},
        {"instanceof primitive", [](ZuptAssembler& z) { z.PUSH_INT(1).NEW_OBJECT().INSTANCEOF(); }, "instanceof"},
        {"in primitive", [](ZuptAssembler& z) { z.PUSH_STRING("x").PUSH_INT(5).IN(); }, "in"},
        {"call int", [](ZuptAssembler& z) { z.PUSH_INT(1).CALL(0); }, "object is not func."},
        {"component of int", [](ZuptAssembler& z) { z.PUSH_INT(1).GET_COMPONENT(0); }, "value is not vector."},
        {"store past count", [](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2).PUSH_INT(1).SET_VAR_COMPONENT(3); }, "invalid vector type."},
        {"stack underflow", [](ZuptAssembler& z) { z.ADD(); }, "Invalid OP code"},
        {"local outside the frame", [](ZuptAssembler& z) { z.PUSH_LOCAL(4); }, "Invalid OP code"},
    };
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZuptAssembler z;
        auto handler = z.NewLabel();
        // The 42 lies below the TRY and is gone when the handler starts: the stack is cut back to
        // the activation's base and the exception pushed, giving depth 1. It also makes the
        // underflow case precise, as ADD then finds one operand where it needs two.
        z.PUSH_INT(42).TRY(handler);
        c.build(z);
        // The first END is for a case that raises nothing: main then ends without reaching the
        // handler, and the message check fails. The handler's own END leaves the exception on top.
        z.END().Bind(handler).END();
        ASSERT_EQ(0, Run(z));
        // The handler sees the activation's own values and the exception above them.
        EXPECT_EQ(1, Depth());
        EXPECT_EQ(c.message, Message(Top()));
        // Catching the exception must take the handler's entry off the stack, or a later throw
        // would come back to the same place.
        EXPECT_TRUE(context()->m_handlerStack.Empty());
    }
}

TEST_F(InterpreterTest, ComponentIndexAboveThreeReadsUndefined) {
    ZuptAssembler z;
    // Reading component 3 of a two-component vector answers undefined, whereas storing to it
    // raises "invalid vector type.", as the error cases above show.
    z.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2).GET_COMPONENT(3).END();
    ASSERT_EQ(0, Run(z));
    EXPECT_EQ(kJsUndefined, TopType());
    ZuptAssembler t;   // the trusted path does not check component indices at load
    // Raw writes the operand 200 as it is, so the index reaches the run loop, which has to do the
    // range check itself.
    t.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2).Raw(kOp_GET_COMPONENT, 0, 200).END();
    // The bytes are kept in the fixture's member, which outlives the local context made from them.
    m_image = t.Build();
    JsContextRef trusted;
    ASSERT_EQ(1, JsContext::CreateFromImage(&trusted, m_image.data()));
    ASSERT_EQ(0, JsContext::Run(&trusted));
    // Reads the second context's own stack; TopType would look at the fixture's.
    EXPECT_EQ(kJsUndefined, JsValue::TypeOf(JsContextOf(&trusted)->m_valueStack.Back().Get()));
}

TEST_F(InterpreterTest, KeysChooseIndexOrName) {
    // o[7] = 1; then o["7"], o[7.0], o["07"] and o[-1] in turn.
    struct Case {
        std::function<void(ZuptAssembler&)> key;
        const char* value;
    };
    // A key is an index when it is a whole, non-negative number or the exact decimal text of one,
    // so "7" and 7.0 both find o[7]. "07" and "7.0" are not how 7 is written and stay plain names,
    // which the object lacks. -1 and 0.5 are turned into the names "-1" and "0.5".
    const Case cases[] = {
        {[](ZuptAssembler& z) { z.PUSH_STRING("7"); }, "1"},
        {[](ZuptAssembler& z) { z.PUSH_FLOAT(7.0f); }, "1"},
        {[](ZuptAssembler& z) { z.PUSH_STRING("07"); }, "undefined"},
        {[](ZuptAssembler& z) { z.PUSH_STRING("7.0"); }, "undefined"},
        {[](ZuptAssembler& z) { z.PUSH_INT(-1); }, "minus"},
        {[](ZuptAssembler& z) { z.PUSH_FLOAT(-1.0f); }, "minus"},
        {[](ZuptAssembler& z) { z.PUSH_FLOAT(0.5f); }, "half"},
    };
    for (const Case& c : cases) {
        ZuptAssembler z;
        z.NEW_OBJECT().PUSH_INT(7).PUSH_INT(1).PUT_ELEM().POP();
        z.NEW_OBJECT().PUSH_STRING("-1").PUSH_STRING("minus").PUT_ELEM().POP();
        // This is the object that the key is tried on. PUT_ELEM consumes object, key and value and
        // leaves the value, so DUP keeps a second reference for the next store and POP drops the
        // leftover.
        z.NEW_OBJECT().DUP().PUSH_INT(7).PUSH_INT(1).PUT_ELEM().POP();
        z.DUP().PUSH_STRING("-1").PUSH_STRING("minus").PUT_ELEM().POP();
        z.DUP().PUSH_STRING("0.5").PUSH_STRING("half").PUT_ELEM().POP();
        // The object is now alone on the stack; the case puts its key above it and GET_ELEM
        // consumes both.
        c.key(z);
        z.GET_ELEM().END();
        ASSERT_EQ(0, Run(z));
        EXPECT_EQ(c.value, TopText());
    }
}

TEST_F(InterpreterTest, ComparisonsWithNaNAreFalse) {
    for (uint8_t op : {kOp_LT, kOp_LE, kOp_GE, kOp_GT}) {
        ZuptAssembler z;
        // PLUS turns "x" into NaN, so the opcode compares 1 with NaN. Testing all four shows that
        // LE is not computed as "not GT", nor GE as "not LT": either would answer true here.
        z.PUSH_INT(1).PUSH_STRING("x").PLUS().Raw(op).END();
        ASSERT_EQ(0, Run(z));
        EXPECT_EQ("false", TopText()) << kJsOpcodeInfo[op].name;
    }
}

TEST_F(InterpreterTest, TypeofTable) {
    struct Case {
        std::function<void(ZuptAssembler&)> value;
        const char* type;
    };
    // The two divisions by zero give NaN and infinity, which are still numbers. Null and arrays
    // answer "object", while vectors have a type name of their own.
    const Case cases[] = {
        {[](ZuptAssembler& z) { z.PUSH_UNDEFINED(); }, "undefined"},
        {[](ZuptAssembler& z) { z.PUSH_NULL(); }, "object"},
        {[](ZuptAssembler& z) { z.PUSH_BOOL(0); }, "boolean"},
        {[](ZuptAssembler& z) { z.PUSH_INT(1); }, "number"},
        {[](ZuptAssembler& z) { z.PUSH_FLOAT(1.5f); }, "number"},
        {[](ZuptAssembler& z) { z.PUSH_INT(0).PUSH_INT(0).DIV(); }, "number"},
        {[](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(0).DIV(); }, "number"},
        {[](ZuptAssembler& z) { z.PUSH_STRING("s"); }, "string"},
        {[](ZuptAssembler& z) { z.PUSH_INT(1).PUSH_INT(1).NEW_VECTOR(2); }, "vector"},
        {[](ZuptAssembler& z) { z.NEW_ARRAY(); }, "object"},
        {[](ZuptAssembler& z) { z.PUSH_GLOBAL("native"); }, "function"},
    };
    for (const Case& c : cases) {
        ZuptAssembler z;
        z.DeclareGlobal("native");
        c.value(z);
        z.TYPEOF().END();
        Load(z);
        // The function has to be made in the loaded context and stored before RunMain, which is
        // why this test does not use Run. TYPEOF looks at the function without calling it, so its
        // body sets no result.
        JsValueRef native(JsContext::NewNativeFunction(cx(), [](JsContextRef*, JsValue*, int, int, JsValue**, JsValueRef*) { return 1; }, 0));
        JsContext::SetGlobal(cx(), "native", native.Get());
        ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
        EXPECT_EQ(c.type, TopText());
    }
}

namespace {
// The -1 defaults tell "was not called" apart from a call with no arguments or with a kind of 0.
struct CallSeen {
    int kind = -1;
    int argc = -1;
    std::string self;
    std::vector<std::string> args;
};
// A native function is a plain function pointer and cannot capture a test's locals, so the record
// is shared; tests assign {} to it before they run.
CallSeen s_call;
// Keeps text instead of the values themselves, so the record stays readable after the call's
// arguments are gone. The result is argc, which lets a test check the argument count on the stack
// as well. Returning 1 reports success.
int RecordCall(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result) {
    s_call.kind = kind;
    s_call.argc = argc;
    s_call.self = JsValue::IsObject(self) ? "object" : Str(self);
    s_call.args.clear();
    for (int i = 0; i < argc; ++i) s_call.args.push_back(Str(argv[i]));
    result->Set(JsContext::NewInt(cx, argc));
    return 1;
}
}  // namespace

TEST_F(InterpreterTest, MethodCallPassesThisAndLeavesOnlyTheResult) {
    ZuptAssembler z;
    z.DeclareGlobal("o");
    // The 99 is a marker below the call. GET_METHOD leaves the object and the function, PUSH_INT
    // adds the argument, and CALL_METHOD(1) has to replace all three by the result. What remains
    // is 99 and the result 1, hence depth 2.
    z.PUSH_INT(99).PUSH_GLOBAL("o").GET_METHOD("f").PUSH_INT(2).CALL_METHOD(1).END();
    Load(z);
    JsValueRef o(JsContext::NewObject(cx()));
    JsValueRef f(JsContext::NewNativeFunction(cx(), RecordCall, 1));
    JsAtomRef name = Atom(u"f");
    JsValue::PutProperty(o.Get(), name.Get(), f.Get());
    JsContext::SetGlobal(cx(), "o", o.Get());
    s_call = {};
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ(kJsCallMethod, s_call.kind);
    EXPECT_EQ("object", s_call.self);
    EXPECT_EQ(std::vector<std::string>{"2"}, s_call.args);
    EXPECT_EQ(2, Depth());
    EXPECT_EQ("1", TopText());
}

namespace {

// Classes of their own that derive from a native function and from Array: the class test
// answers only for their own names, the instance test for the base's too.
const char16_t kDerivedNativeName[] = u"DerivedNative";
const char16_t kDerivedArrayName[] = u"DerivedArray";
struct DerivedNative : JsNativeFunction {
    using JsNativeFunction::JsNativeFunction;
    // Compares addresses, not characters: it answers yes for this very array and no for another
    // array with the same text.
    int IsClass(const char16_t* name) override { return name == kDerivedNativeName; }
    // Asking the base as well is what lets the run loop's test for a native function succeed on
    // this class.
    int IsInstanceOf(const char16_t* name) override {
        return name == kDerivedNativeName || JsNativeFunction::IsInstanceOf(name);
    }
};
struct DerivedArray : JsArray {
    using JsArray::JsArray;
    int IsClass(const char16_t* name) override { return name == kDerivedArrayName; }
    int IsInstanceOf(const char16_t* name) override { return name == kDerivedArrayName || JsArray::IsInstanceOf(name); }
};

}  // namespace

// Calls and APPEND recognise functions and arrays by the instance test.
TEST_F(InterpreterTest, CallsAndAppendAcceptDerivedClasses) {
    ZuptAssembler z;
    z.DeclareGlobal("f");
    z.DeclareGlobal("a");
    // APPEND leaves the array on the stack, so POP clears it before the call begins.
    z.PUSH_GLOBAL("a").PUSH_INT(4).APPEND().POP();
    z.PUSH_GLOBAL("f").PUSH_INT(7).PUSH_INT(8).CALL(2).END();
    Load(z);
    // The test does not delete the raw objects; it goes on with the values that NewObjectValue
    // makes from them.
    JsValueRef f(JsContext::NewObjectValue(cx(), new DerivedNative(cx(), RecordCall, 2)));
    JsValueRef a(JsContext::NewObjectValue(cx(), new DerivedArray(cx())));
    JsContext::SetGlobal(cx(), "f", f.Get());
    JsContext::SetGlobal(cx(), "a", a.Get());
    s_call = {};
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ((std::vector<std::string>{"7", "8"}), s_call.args);
    EXPECT_EQ("2", TopText());
    // The array is read through the test's own reference, which shows that APPEND changed that
    // object and not a copy.
    EXPECT_EQ("4", Str(a.Get()));
}

TEST_F(InterpreterTest, SixArgumentsReachTheCallee) {
    ZuptAssembler z;
    z.DeclareGlobal("f");
    z.PUSH_GLOBAL("f");
    // Pushed from left to right, so argv[0] is 1 and argv[5] is 6.
    for (int i = 1; i <= 6; ++i) z.PUSH_INT(i);
    z.CALL(6).END();
    Load(z);
    // Made with 0 as its last argument, and still given all six values by the call.
    JsValueRef f(JsContext::NewNativeFunction(cx(), RecordCall, 0));
    JsContext::SetGlobal(cx(), "f", f.Get());
    s_call = {};
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ(kJsCallPlain, s_call.kind);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "6"}), s_call.args);
    EXPECT_EQ("6", TopText());
}

TEST_F(InterpreterTest, ParametersAndArguments) {
    // function f(a, b) { return [b, arguments[2]] } called with 1 and with 3 arguments.
    for (int argc : {1, 3}) {
        ZuptAssembler z;
        auto f = z.NewLabel();
        // Two parameters and three variable slots: slot 0 holds the arguments object, slot 1 is a
        // and slot 2 is b. The slot count therefore includes slot 0, and a function without
        // variables passes 1.
        z.NEW_FUNCTION(f, 2, 3);
        for (int i = 1; i <= argc; ++i) z.PUSH_INT(i * 10);
        z.CALL(static_cast<uint32_t>(argc)).END();
        z.Bind(f).NEW_ARRAY().PUSH_LOCAL(2).APPEND().PUSH_LOCAL(0).PUSH_INT(2).GET_ELEM().APPEND().RETURN();
        ASSERT_EQ(0, Run(z));
        // With one argument both elements are undefined and join as empty text, leaving the comma.
        // With 10, 20 and 30, b is 20 and arguments[2] is 30, beyond the declared parameters but
        // still reachable.
        EXPECT_EQ(argc == 1 ? "," : "20,30", TopText());
    }
}

TEST_F(InterpreterTest, NewKeepsObjectResultsAndDropsPrimitives) {
    for (bool returnsObject : {false, true}) {
        ZuptAssembler z;
        auto f = z.NewLabel();
        // Sets f.prototype.p to 5. The DUP keeps the function on the stack for the NEW that
        // follows.
        z.NEW_FUNCTION(f, 0, 1).DUP().GET_PROP("prototype").PUSH_INT(5).PUT_PROP("p").POP();
        // The two cases read different names so that the wrong object shows up as undefined: p is
        // found through the prototype of the fresh object, q exists on the returned object alone.
        z.NEW(0).GET_PROP(returnsObject ? "q" : "p").END();
        z.Bind(f);
        if (returnsObject)
            z.NEW_OBJECT().PUSH_INT(8).INIT_PROP("q").RETURN();
        else
            z.PUSH_INT(1).RETURN();
        ASSERT_EQ(0, Run(z));
        EXPECT_EQ(returnsObject ? "8" : "5", TopText());
    }
}

// Property reads on plain objects take the own map directly; everything else goes through the
// object's own get. Both hand out the stored cell itself, so an assignment to it is seen by the
// property.
TEST_F(InterpreterTest, PropertyReadsOnPlainAndOtherObjects) {
    using Build = std::function<void(ZuptAssembler&)>;
    // These programs write their own END, because some of them place a function body after it.
    struct Row {
        const char* name;
        Build build;
        const char* top;
    };
    // The receiver's code must leave exactly one object on the stack. INIT_PROP keeps that object
    // there, so GET_METHOD can read m back from it at once. The jump to done passes over the
    // method's body.
    auto method = [](ZuptAssembler& z, Build receiver, const char* name) {
        // receiver.m = function () { return this.<name> }; receiver.m()
        auto m = z.NewLabel(), done = z.NewLabel();
        receiver(z);
        z.NEW_FUNCTION(m, 0, 1).INIT_PROP("m").GET_METHOD("m").CALL_METHOD(0).JUMP(done);
        z.Bind(m).PUSH_THIS().GET_PROP(name).RETURN();
        z.Bind(done).END();
    };
    const Row rows[] = {
        {"own", [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(1).INIT_PROP("x").GET_PROP("x").END(); }, "1"},
        {"missing", [](ZuptAssembler& z) { z.NEW_OBJECT().GET_PROP("x").END(); }, "undefined"},
        {"method keeps the object",
         [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(2).INIT_PROP("x").GET_METHOD("x").SWAP().POP().END(); }, "2"},
        {"deleted own falls to the prototype",
         [](ZuptAssembler& z) {
             auto f = z.NewLabel(), done = z.NewLabel();
             // The prototype has x = 3 and the new object gets its own x = 4. Once the own x is
             // deleted, the read must go on to the prototype and find 3, not stop at the place
             // where the own one was.
             z.NEW_FUNCTION(f, 0, 1).DUP().GET_PROP("prototype").PUSH_INT(3).PUT_PROP("x").POP().NEW(0);
             z.PUSH_INT(4).INIT_PROP("x").DUP().DELETE_PROP("x").POP().GET_PROP("x").JUMP(done);
             z.Bind(f).PUSH_UNDEFINED().RETURN().Bind(done).END();
         },
         "3"},
        {"array length", [](ZuptAssembler& z) { z.NEW_ARRAY().PUSH_INT(5).APPEND().PUSH_INT(6).APPEND().GET_PROP("length").END(); }, "2"},
        {"function length",
         [](ZuptAssembler& z) { auto f = z.NewLabel(); z.NEW_FUNCTION(f, 2, 3).GET_PROP("length").END().Bind(f).RETURN(); }, "2"},
        {"this.x of a plain object", [=](ZuptAssembler& z) { method(z, [](ZuptAssembler& z) { z.NEW_OBJECT().PUSH_INT(7).INIT_PROP("x"); }, "x"); }, "7"},
        {"this.length of an array", [=](ZuptAssembler& z) { method(z, [](ZuptAssembler& z) { z.NEW_ARRAY().PUSH_INT(8).APPEND(); }, "length"); }, "1"},
        {"the stored cell, plain",
         [](ZuptAssembler& z) {
             z.DeclareGlobal("o");
             // ASSIGN leaves the object, GET_PROP then hands out the cell of x, and the second
             // ASSIGN writes 9 into it. Had the read given a copy, the fresh read of o.x on the
             // next line would still show 1.
             z.PUSH_GLOBAL("o").NEW_OBJECT().PUSH_INT(1).INIT_PROP("x").ASSIGN().GET_PROP("x").PUSH_INT(9).ASSIGN().POP();
             z.PUSH_GLOBAL("o").GET_PROP("x").END();
         },
         "9"},
        {"the stored cell, function object",
         [](ZuptAssembler& z) {
             auto f = z.NewLabel();
             z.DeclareGlobal("o");
             // The same steps on a function object, which is read through the object's own get and
             // not through the direct map lookup.
             z.PUSH_GLOBAL("o").NEW_FUNCTION(f, 0, 1).PUSH_INT(1).INIT_PROP("x").ASSIGN().GET_PROP("x").PUSH_INT(9).ASSIGN().POP();
             z.PUSH_GLOBAL("o").GET_PROP("x").END().Bind(f).RETURN();
         },
         "9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZuptAssembler z;
        row.build(z);
        ASSERT_EQ(0, Run(z)) << TopText();
        EXPECT_EQ(row.top, TopText());
    }
}

TEST_F(InterpreterTest, ExceptionLeavesTheCalleeAndReachesTheCallersHandler) {
    ZuptAssembler z;
    auto f = z.NewLabel(), handler = z.NewLabel();
    // The 1 was pushed before the try and is dropped on the way to the handler, so depth 1 means
    // the exception and nothing else.
    z.PUSH_INT(1).TRY(handler).NEW_FUNCTION(f, 0, 1).CALL(0).END();
    z.Bind(handler).END();
    z.Bind(f).PUSH_STRING("boom").THROW();
    ASSERT_EQ(0, Run(z));
    // The handler sees the exception alone above the activation's stack base.
    EXPECT_EQ(1, Depth());
    EXPECT_EQ("boom", TopText());
}

// A callee that returns from inside its try must not leave its handler to the caller.
TEST_F(InterpreterTest, ReturnFromInsideTryDropsTheCalleesHandlers) {
    ZuptAssembler z;
    auto f = z.NewLabel(), outer = z.NewLabel(), stale = z.NewLabel();
    // After the call has returned normally, main throws on its own. The nearest live handler must
    // be outer; an entry left behind by f would send "late" to stale.
    z.TRY(outer).NEW_FUNCTION(f, 0, 1).CALL(0).POP().PUSH_STRING("late").THROW();
    z.Bind(outer).PUSH_STRING("outer").END();
    z.Bind(stale).PUSH_STRING("stale").END();
    // RETURN comes while the try is still open: there is no END_TRY, so RETURN itself has to
    // remove the entry.
    z.Bind(f).TRY(stale).PUSH_INT(1).RETURN();
    ASSERT_EQ(0, Run(z));
    EXPECT_EQ("outer", TopText());
    EXPECT_TRUE(context()->m_handlerStack.Empty());
}

TEST_F(InterpreterTest, FinallyResumesAfterNormalAndThrownPaths) {
    // try { if (throwIt) throw "e" } finally { log += "f" } ; rethrow when thrown.
    for (bool throwIt : {false, true}) {
        ZuptAssembler z;
        z.DeclareGlobal("log");
        auto handler = z.NewLabel(), fin = z.NewLabel(), skip = z.NewLabel(), after = z.NewLabel(), outer = z.NewLabel();
        // Catches what RETHROW throws again, so that the thrown path also ends with code 0 and can
        // be inspected.
        z.TRY(outer);
        // Both paths arrive at the handler label: the normal one runs through END_TRY and falls
        // into it, the other gets there by the throw of "e".
        z.TRY(handler).PUSH_BOOL(throwIt).JUMP_IF_FALSE(skip).PUSH_STRING("e").THROW().Bind(skip).END_TRY();
        z.Bind(handler).FINALLY_TEST(fin);
        // RETHROW throws the pending exception again, and does nothing if there is none. "done" is
        // therefore pushed on the normal path alone, while on the other "e" goes on to outer. The
        // log is assigned, not appended to, so it shows that the block ran but not how often.
        z.Bind(fin).PUSH_GLOBAL("log").PUSH_STRING("f").ASSIGN().POP().RETHROW();
        z.PUSH_STRING("done").END();
        z.Bind(outer).JUMP(after);
        z.Bind(after).END();
        ASSERT_EQ(0, Run(z));
        JsValueRef log;
        JsContext::GetGlobal(&log, cx(), "log");
        EXPECT_EQ("f", Str(log.Get()));
        EXPECT_EQ(throwIt ? "e" : "done", TopText());
    }
}

TEST_F(InterpreterTest, NestingStopsAt128) {
    // function f() { return f() } : the 129th activation is refused.
    ZuptAssembler z;
    z.DeclareGlobal("f");
    auto f = z.NewLabel();
    // ASSIGN leaves the function on the stack, where CALL(0) picks it up directly.
    z.PUSH_GLOBAL("f").NEW_FUNCTION(f, 0, 1).ASSIGN().CALL(0).END();
    z.Bind(f).PUSH_GLOBAL("f").CALL(0).RETURN();
    // No handler is set, so the error ends the run with -1 and arrives in m_result.
    ASSERT_EQ(-1, Run(z));
    EXPECT_EQ("function call nesting reached to limit.", Message(m_result.Get()));
    // Every refused or abandoned activation must give back its depth and its variables; otherwise
    // the next run in this context would start closer to the limit.
    EXPECT_EQ(0, context()->m_nestingDepth);
    EXPECT_EQ(0, context()->m_localsStack.Count());
}

namespace {
// Shared by the watchdog callbacks below; set to 0 before a run whose questions are counted.
int s_watchdogCalls = 0;
// Agrees to the opening call with phase 1 and answers 0 to the question at the limit, which stops
// the run.
int StopAtLimit(int32_t phase, void*) {
    ++s_watchdogCalls;
    return phase == 1 ? 1 : 0;
}
}  // namespace

TEST_F(InterpreterTest, WatchdogStopsTheWholeRunDespiteHandlers) {
    ZuptAssembler z;
    auto loop = z.NewLabel(), f = z.NewLabel(), handler = z.NewLabel();
    z.TRY(handler).NEW_FUNCTION(f, 0, 1).CALL(0).END();
    z.Bind(handler).PUSH_STRING("handled").END();
    // Both labels mark the same instruction, a jump to itself, so nothing but the watchdog can end
    // the function.
    z.Bind(f).Bind(loop).JUMP(loop);
    Load(z);
    JsContext::SetErrorOutputCallback(cx(), OutputPieces::Collect, &m_errors);
    s_watchdogCalls = 0;
    JsContext::SetWatchdog(cx(), 1000, StopAtLimit, nullptr);
    // The try in main surrounds the call, yet the stop is not an exception that it can catch: the
    // run answers -1 and "handled" is not pushed.
    ASSERT_EQ(-1, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ("too long process", Message(m_result.Get()));
    EXPECT_EQ(2, s_watchdogCalls);   // phase 1, then once at the limit
    EXPECT_EQ(0, context()->m_nestingDepth);
}

namespace {
// Leaves the opening call of phase 1 out of the count, so the number equals the questions asked at
// the limit.
int CountAndGoOn(int32_t phase, void*) {
    if (phase == 0) ++s_watchdogCalls;
    return 1;
}

// Stops at its s_watchStopAt-th question, noting the variables as they are before that instruction.
int s_watchStopAt = 0;
std::string s_seenAtStop;
// The user pointer must be the context state being run. Up to the chosen question it answers 1;
// then it writes down every live variable slot and o.n, and stops the run. Two stops with equal
// text came at the same state of the program.
int StopAtQuestion(int32_t phase, void* user) {
    // The order of the tests matters: for another phase the counter is not touched.
    if (phase != 0 || ++s_watchdogCalls < s_watchStopAt) return 1;
    auto* c = static_cast<JsContextState*>(user);
    for (int32_t i = 0; i < c->m_localsStack.Count(); ++i) s_seenAtStop += Str(c->m_localsStack[i].Get()) + " ";
    JsValueRef n;
    // Relies on o being the first global and "n" the first name of the program, which the test
    // below arranges by declaring them first.
    JsValue::GetProperty(c->m_globals[0].m_value.Get(), c->Handle(), c->m_names[0].Get(), &n);
    s_seenAtStop += "o.n=" + Str(n.Get());
    return 0;
}
}  // namespace

// Pairs of instructions the loop runs as one (a constant operand, a comparison and its jump, a
// statement's POP, this.name, a call statement, a bare return) still count one watchdog question
// each: with limit 1 the callback sees every instruction, with a limit L once every L
// instructions, and the result never changes. A limit that falls inside a pair stops the run
// before the same instruction as the question one by one does.
TEST_F(InterpreterTest, WatchdogCountsEveryInstructionOfCombinedPairs) {
    // o = {n: 0, step() { this.n = this.n + 1 }}
    // s = 0; for (i = 0; i < 40; i++) { t = i * 3 - 1; s = (s + t % 7) * 1; if (i <= t) s++; s -= 2 > 1; o.step() }
    ZuptAssembler z;
    z.DeclareGlobal("o");
    z.Name("n");   // name 0, read by StopAtQuestion
    auto body = z.NewLabel(), loop = z.NewLabel(), done = z.NewLabel(), skip = z.NewLabel(), step = z.NewLabel();
    z.PUSH_GLOBAL("o").NEW_OBJECT().PUSH_INT(0).INIT_PROP("n").NEW_FUNCTION(step, 0, 1).INIT_PROP("step").ASSIGN().POP();
    z.NEW_FUNCTION(body, 0, 4).CALL(0).END();
    // In the body, slot 1 is s, slot 2 is i and slot 3 is t.
    z.Bind(body).PUSH_LOCAL(1).PUSH_INT(0).ASSIGN().POP();
    z.PUSH_LOCAL(2).PUSH_INT(0).ASSIGN().POP();
    z.Bind(loop).PUSH_LOCAL(2).PUSH_INT(40).LT().JUMP_IF_FALSE(done);
    z.PUSH_LOCAL(3).PUSH_LOCAL(2).PUSH_INT(3).MUL().PUSH_INT(1).SUB().ASSIGN().POP();
    z.PUSH_LOCAL(1).PUSH_LOCAL(1).PUSH_LOCAL(3).PUSH_INT(7).MOD().ADD().PUSH_INT(1).MUL().ASSIGN().POP();
    z.PUSH_LOCAL(2).PUSH_LOCAL(3).LE().JUMP_IF_FALSE(skip).PUSH_LOCAL(1).POSTINC().POP();
    // The comparison's result is used as a number here, with no jump after it: 2 > 1 is true, so s
    // goes down by 1.
    z.Bind(skip).PUSH_LOCAL(1).PUSH_LOCAL(1).PUSH_INT(2).PUSH_INT(1).GT().SUB().ASSIGN().POP();
    z.PUSH_GLOBAL("o").GET_METHOD("step").CALL_METHOD(0).POP();
    z.PUSH_LOCAL(2).POSTINC().POP().JUMP(loop);
    z.Bind(done).PUSH_LOCAL(1).RETURN();
    z.Bind(step).PUSH_THIS().PUSH_THIS().GET_PROP("n").PUSH_INT(1).ADD().PUT_PROP("n").POP().PUSH_UNDEFINED().RETURN();
    Load(z);

    // Runs the same loaded program again, so values left on the stack by the last run are cleared
    // first. Main builds o anew and the other variables are locals, so each run starts from the
    // same state. A limit of 0 goes with a null callback and runs without a watchdog.
    auto run = [&](uint32_t limit) {
        s_watchdogCalls = 0;
        JsContext::SetWatchdog(cx(), limit, limit ? CountAndGoOn : nullptr, nullptr);
        context()->m_valueStack.Clear();
        m_result.Clear();
        EXPECT_EQ(0, JsContext::RunMain(cx(), &m_result)) << Message(m_result.Get());
        return TopText();
    };
    const std::string expected = run(1);
    // Must be read before the next run sets the counter back to 0. With limit 1 there is one
    // question per instruction, so this is the program's length in executed instructions.
    const int instructions = s_watchdogCalls;
    // main 11; body's start 8 and end 2; 41 loop tests of 4; 40 loop bodies of 34, with the
    // s++ of 3 taken for i >= 1 (39 times), and the call of 4 into step's 9.
    EXPECT_EQ(11 + 8 + 2 + 41 * 4 + 40 * (34 + 4 + 9) + 39 * 3, instructions);
    for (uint32_t limit : {2u, 3u, 4u, 5u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(expected, run(limit));
        // A remainder asks no question: 2182 instructions give 311 questions at limit 7, 34 at
        // limit 64 and 2 at limit 1000.
        EXPECT_EQ(instructions / static_cast<int>(limit), s_watchdogCalls);
    }
    EXPECT_EQ(expected, run(0));

    // Runs until the stopAt-th question at the given limit and returns the state noted there. The
    // text is cleared first because the callback appends to it.
    auto stop = [&](uint32_t limit, int stopAt) {
        s_watchdogCalls = 0;
        s_watchStopAt = stopAt;
        s_seenAtStop.clear();
        JsContext::SetWatchdog(cx(), limit, StopAtQuestion, context());
        context()->m_valueStack.Clear();
        m_result.Clear();
        EXPECT_EQ(-1, JsContext::RunMain(cx(), &m_result));
        EXPECT_EQ("too long process", Message(m_result.Get()));
        return s_seenAtStop;
    };
    // Every stop in the first iterations, past every offset of every pair.
    for (int n = 1; n <= 300; ++n) {
        SCOPED_TRACE(n);
        // The n-th question at limit 1 and the first question at limit n must fall before the same
        // instruction. 300 instructions reach into the sixth pass of the loop, so the s++ branch
        // is covered both skipped and taken.
        ASSERT_EQ(stop(1, n), stop(static_cast<uint32_t>(n), 1));
    }
}

namespace {
// The callback is registered with a null user pointer and finds the context here instead.
JsContextRef* s_watchedContext = nullptr;
// Calls the first global, g, without arguments and drops its result. The return code is ignored as
// well: at limit 1 the first questions come before main has stored a function in g.
int RunScriptAndGoOn(int32_t phase, void*) {
    if (phase != 0) return 1;
    JsContextState* c = JsContextOf(s_watchedContext);
    JsValueRef result;
    JsContext::InvokeFunction(s_watchedContext, c->m_globals[0].m_value.Get(), nullptr, 0, nullptr, &result);
    return 1;
}
}  // namespace

// A watchdog callback may run script on the same stacks while values of the run wait on them:
// with the callback asked every other instruction, the run still adds up right.
TEST_F(InterpreterTest, WatchdogCallbackMayRunScript) {
    ZuptAssembler z;
    auto g = z.NewLabel();
    z.DeclareGlobal("g");
    z.PUSH_GLOBAL("g").NEW_FUNCTION(g, 0, 2).ASSIGN().POP();
    // Each number stays on the stack while g is pushed and popped, so the callback's calls run
    // above an ever taller pile of waiting values. Any of them overwritten or lost would change
    // the sum 1 + 2 + ... + 6 = 21.
    for (int i = 1; i <= 6; ++i) z.PUSH_INT(i).PUSH_GLOBAL("g").POP();
    z.ADD().ADD().ADD().ADD().ADD().END();
    // function g() { var a = [7, 8]; return a.length + 1 }
    z.Bind(g).PUSH_LOCAL(1).NEW_ARRAY().PUSH_INT(7).APPEND().PUSH_INT(8).APPEND().ASSIGN().POP();
    z.PUSH_LOCAL(1).GET_PROP("length").PUSH_INT(1).ADD().RETURN();
    Load(z);
    s_watchedContext = cx();
    for (uint32_t limit : {1u, 2u, 3u}) {
        SCOPED_TRACE(limit);
        JsContext::SetWatchdog(cx(), limit, RunScriptAndGoOn, nullptr);
        context()->m_valueStack.Clear();
        ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
        // A single value shows that the calls made from the callback left nothing of their own
        // behind.
        EXPECT_EQ(1, Depth());
        EXPECT_EQ("21", TopText());
    }
    // The context ends with the fixture, so the static must not keep pointing to it.
    s_watchedContext = nullptr;
}

namespace {
int s_oomCalls = 0;
}

TEST(InterpreterMemoryTest, MemoryEmptyStopsAtOnceAndCallsBackOnce) {
    // A small arena of our own; the loop appends arrays until the heap gives up its reserve.
    static uint64_t arena[64 * 1024 / 8];
    JsHeap::InitWithArena(0, arena, sizeof arena);
    {
        // The inner block matters: the context and the result slot are destroyed at its end, while
        // the heap they live in still exists. Term comes after it.
        ZuptAssembler z;
        auto loop = z.NewLabel(), handler = z.NewLabel();
        z.DeclareGlobal("a");
        z.PUSH_GLOBAL("a").NEW_ARRAY().ASSIGN().POP();
        // Every new array stays reachable through a, so no memory can be won back and the loop
        // must run dry. The try around it shows that this stop, like the watchdog's, passes
        // handlers by: the run answers -1.
        z.TRY(handler).Bind(loop).PUSH_GLOBAL("a").NEW_ARRAY().APPEND().POP().JUMP(loop);
        z.Bind(handler).PUSH_STRING("handled").END();
        std::vector<uint8_t> image = z.Build();
        JsContextRef cx;
        ASSERT_EQ(1, JsContextState::CreateFromImage(&cx, image.data(), image.size()));
        s_oomCalls = 0;
        JsContext::SetOutOfMemoryCallback(&cx, [](void*) { ++s_oomCalls; }, nullptr);
        JsValueRef result;
        EXPECT_EQ(-1, JsContext::RunMain(&cx, &result));
        EXPECT_TRUE(JsHeap::IsMemoryEmpty());
        EXPECT_EQ(1, s_oomCalls);
        // Every later run stops at its first instruction, without a second callback.
        EXPECT_EQ(-1, JsContext::RunMain(&cx, &result));
        EXPECT_EQ(1, s_oomCalls);
    }
    JsHeap::Term();
}

TEST_F(InterpreterTest, UnknownOpcodeRaisesInTrustedImages) {
    ZuptAssembler z;
    auto handler = z.NewLabel();
    // The unknown byte is written raw inside a try, so the test also shows that the error is an
    // ordinary exception which script can catch.
    z.TRY(handler).Raw(0x4F).END().Bind(handler).END();
    m_image = z.Build();
    JsContextRef trusted;
    // Loading succeeds although the byte is no opcode; the error is raised when the run loop
    // reaches it.
    ASSERT_EQ(1, JsContext::CreateFromImage(&trusted, m_image.data()));
    ASSERT_EQ(0, JsContext::Run(&trusted));
    JsValueRef message;
    // Looks the message up with this context's own handle and atom, since the fixture's Message
    // works on the fixture's context.
    JsValue::GetProperty(JsContextOf(&trusted)->m_valueStack.Back().Get(), &trusted, JsContextOf(&trusted)->Atom(kAtomMessage), &message);
    EXPECT_EQ("Invalid OP code", Str(message.Get()));
}
