// Frames of script functions: which cells a callee's parameters and Arguments object get, what
// the caller's cells keep, and the spare Arguments objects.
#include "ScriptTestSupport.h"

class CallFrameTest : public ScriptTest {
protected:
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }
    // Runs the main code of z, keeping the context for inspection.
    int Run(const ZuptAssembler& z) {
        Load(z);
        m_result.Clear();
        return JsContext::RunMain(cx(), &m_result);
    }
    std::string TopText() {
        return context()->m_valueStack.Empty() ? "<empty>" : Str(context()->m_valueStack.Back().Get());
    }
    // Every spare is cleared and nothing else the run made is still alive.
    void ExpectOnlySparesLeft(int32_t liveBefore) {
        context()->m_valueStack.Clear();
        for (int32_t i = 0; i < context()->m_spareArguments.Count(); ++i) {
            auto* spare = static_cast<JsArguments*>(context()->m_spareArguments[i]->m_object);
            for (int32_t e = 0; e < spare->m_elements.Count(); ++e) EXPECT_EQ(nullptr, spare->m_elements[e].Get());
            EXPECT_EQ(nullptr, spare->m_callee.Get());
        }
        EXPECT_EQ(liveBefore + context()->m_spareArguments.Count(), context()->m_valuePool.LiveCount());
    }

    JsValueRef m_result;
};

// function h(a, b) { <body> } called with two arguments from several kinds of cells; main
// leaves [h's result, x, y] with x = 3 and y = 4 before the call.
TEST_F(CallFrameTest, ParametersAreTheCalleesOwnCells) {
    enum Source { kTemporaries, kVariables, kOneTemporaryTwice, kOneVariableTwice };
    enum Body { kAssignParameterReadElement, kAssignElementReadParameter, kAssignFirstReadSecond };
    struct Case {
        Source source;
        Body body;
        const char* expected;
    };
    const Case cases[] = {
        {kTemporaries, kAssignParameterReadElement, "7,3,4"},
        {kVariables, kAssignParameterReadElement, "7,3,4"},
        {kOneTemporaryTwice, kAssignParameterReadElement, "7,3,4"},
        {kOneVariableTwice, kAssignParameterReadElement, "7,3,4"},
        {kTemporaries, kAssignElementReadParameter, "9,3,4"},
        {kVariables, kAssignElementReadParameter, "9,3,4"},
        {kOneTemporaryTwice, kAssignElementReadParameter, "9,3,4"},
        {kOneVariableTwice, kAssignElementReadParameter, "9,3,4"},
        {kTemporaries, kAssignFirstReadSecond, "4,3,4"},
        {kVariables, kAssignFirstReadSecond, "4,3,4"},
        // The same cell passed twice still gives two parameters of their own.
        {kOneTemporaryTwice, kAssignFirstReadSecond, "3,3,4"},
        {kOneVariableTwice, kAssignFirstReadSecond, "3,3,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << ", body " << c.body);
        ZuptAssembler z;
        z.DeclareGlobal("x");
        z.DeclareGlobal("y");
        auto h = z.NewLabel();
        z.PUSH_GLOBAL("x").PUSH_INT(3).ASSIGN().POP().PUSH_GLOBAL("y").PUSH_INT(4).ASSIGN().POP();
        z.NEW_ARRAY().NEW_FUNCTION(h, 2, 3);
        switch (c.source) {
            case kTemporaries: z.PUSH_INT(3).PUSH_INT(4); break;
            case kVariables: z.PUSH_GLOBAL("x").PUSH_GLOBAL("y"); break;
            case kOneTemporaryTwice: z.PUSH_INT(3).DUP(); break;
            case kOneVariableTwice: z.PUSH_GLOBAL("x").PUSH_GLOBAL("x"); break;
        }
        z.CALL(2).APPEND().PUSH_GLOBAL("x").APPEND().PUSH_GLOBAL("y").APPEND().END();
        z.Bind(h);
        switch (c.body) {
            case kAssignParameterReadElement:
                z.PUSH_LOCAL(1).PUSH_INT(7).ASSIGN().POP().PUSH_LOCAL(0).PUSH_INT(0).GET_ELEM().RETURN();
                break;
            case kAssignElementReadParameter:
                z.PUSH_LOCAL(0).PUSH_INT(0).PUSH_INT(9).PUT_ELEM().POP().PUSH_LOCAL(1).RETURN();
                break;
            case kAssignFirstReadSecond:
                z.PUSH_LOCAL(1).PUSH_INT(7).ASSIGN().POP().PUSH_LOCAL(2).RETURN();
                break;
        }
        Load(z);
        const int32_t live = context()->m_valuePool.LiveCount();
        ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
        EXPECT_EQ(c.expected, TopText());
        ExpectOnlySparesLeft(live);
    }
}

// Natives keep the argument cells they pass, even ones nobody else holds: the callee changes
// only its own copies.
TEST_F(CallFrameTest, NativeCallersKeepTheirArgumentCells) {
    using Entry = int (*)(JsContextRef*, JsValue*, JsValue*, int, JsValue**, JsValueRef*);
    const Entry entries[] = {JsContext::InvokeFunction, JsContext::CallFunction};
    for (Entry call : entries) {
        // function h(a, b) { a = 7; arguments[1] = 8; return a + b }
        ZuptAssembler z;
        auto h = z.NewLabel();
        z.NEW_FUNCTION(h, 2, 3).END();
        z.Bind(h).PUSH_LOCAL(1).PUSH_INT(7).ASSIGN().POP();
        z.PUSH_LOCAL(0).PUSH_INT(1).PUSH_INT(8).PUT_ELEM().POP();
        z.PUSH_LOCAL(1).PUSH_LOCAL(2).ADD().RETURN();
        ASSERT_EQ(0, Run(z));
        JsValueRef function(context()->m_valueStack.Back());
        context()->m_valueStack.Clear();
        const int32_t live = context()->m_valuePool.LiveCount();
        {
            JsValueRef a(Int(3)), b(Int(4));
            JsValue* argv[2] = {a.Get(), b.Get()};
            ASSERT_EQ(0, call(cx(), function.Get(), nullptr, 2, argv, &m_result));
            EXPECT_EQ("15", Str(m_result.Get()));
            EXPECT_EQ("3", Str(a.Get()));
            EXPECT_EQ("4", Str(b.Get()));
            EXPECT_EQ(1, a->m_refCount);
            EXPECT_EQ(1, b->m_refCount);
        }
        m_result.Clear();
        ExpectOnlySparesLeft(live);
    }
}

// function h() { return arguments } keeps its Arguments object out of the spares, with the
// temporaries it was called with as elements.
TEST_F(CallFrameTest, EscapedArgumentsObjectIsNeverReused) {
    ZuptAssembler z;
    z.DeclareGlobal("s");
    auto h = z.NewLabel();
    z.PUSH_GLOBAL("s").NEW_FUNCTION(h, 0, 1).PUSH_INT(1).PUSH_INT(2).CALL(2).ASSIGN().POP();
    z.NEW_FUNCTION(h, 0, 1).PUSH_INT(5).CALL(1).POP();
    z.NEW_ARRAY().PUSH_GLOBAL("s").GET_PROP("length").APPEND();
    z.PUSH_GLOBAL("s").PUSH_INT(0).GET_ELEM().APPEND().PUSH_GLOBAL("s").PUSH_INT(1).GET_ELEM().APPEND().END();
    z.Bind(h).PUSH_LOCAL(0).RETURN();
    ASSERT_EQ(0, Run(z));
    EXPECT_EQ("2,1,2", TopText());
}

// function fib(n) { arguments; return n < 2 ? n : fib(n - 1) + fib(n - 2) }: deep enough to
// make more Arguments objects than the five spares kept.
TEST_F(CallFrameTest, RecursionKeepsFiveClearedSpares) {
    ZuptAssembler z;
    z.DeclareGlobal("fib");
    auto fib = z.NewLabel(), recurse = z.NewLabel();
    z.PUSH_GLOBAL("fib").NEW_FUNCTION(fib, 1, 2).ASSIGN().POP();
    z.PUSH_GLOBAL("fib").PUSH_INT(12).CALL(1).END();
    z.Bind(fib).PUSH_LOCAL(0).POP();
    z.PUSH_LOCAL(1).PUSH_INT(2).LT().JUMP_IF_FALSE(recurse).PUSH_LOCAL(1).RETURN();
    z.Bind(recurse).PUSH_GLOBAL("fib").PUSH_LOCAL(1).PUSH_INT(1).SUB().CALL(1);
    z.PUSH_GLOBAL("fib").PUSH_LOCAL(1).PUSH_INT(2).SUB().CALL(1).ADD().RETURN();
    Load(z);
    // The function left in the global keeps the cell of its "prototype" property.
    const int32_t live = context()->m_valuePool.LiveCount() + 1;
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ("144", TopText());
    EXPECT_EQ(JsContextState::kMaxSpares, context()->m_spareArguments.Count());
    EXPECT_EQ(0, context()->m_localsStack.Count());
    ExpectOnlySparesLeft(live);
}

// A frame gets its Arguments object exactly when some path of the function can read local 0,
// run or not: straight on, after a jump, in a handler or in a finally block. One call each;
// the object made goes to the spares afterwards.
TEST_F(CallFrameTest, ArgumentsObjectOnlyForFunctionsThatCanReadIt) {
    enum Reach { kNever, kStraight, kAfterJump, kBackwards, kInHandler, kInFinally, kOnlyAnotherFunction };
    struct Case {
        Reach reach;
        int32_t spares;
    };
    const Case cases[] = {
        {kNever, 0},     {kStraight, 1},  {kAfterJump, 1},           {kBackwards, 1},
        {kInHandler, 1}, {kInFinally, 1}, {kOnlyAnotherFunction, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reach);
        // function f(a) { <reach>; return a + 1 }  f(41)
        ZuptAssembler z;
        auto f = z.NewLabel(), other = z.NewLabel(), body = z.NewLabel(), side = z.NewLabel();
        z.NEW_FUNCTION(f, 1, 2).PUSH_INT(41).CALL(1).END();
        auto back = z.NewLabel();
        if (c.reach == kBackwards) z.Bind(back).NOP().PUSH_LOCAL(0).POP().JUMP(body);
        z.Bind(f);
        switch (c.reach) {
            case kNever: break;
            case kStraight: z.PUSH_LOCAL(0).POP(); break;
            case kAfterJump: z.PUSH_BOOL(0).JUMP_IF_TRUE(side).JUMP(body).Bind(side).PUSH_LOCAL(0).POP(); break;
            case kInHandler: z.TRY(side).END_TRY().JUMP(body).Bind(side).PUSH_LOCAL(0).POP().POP(); break;
            case kInFinally: z.FINALLY_TEST(side).Bind(side).PUSH_LOCAL(0).POP(); break;
            case kOnlyAnotherFunction: z.NEW_FUNCTION(other, 0, 1).POP(); break;
            case kBackwards: z.PUSH_BOOL(1).JUMP_IF_TRUE(back); break;
        }
        z.Bind(body).PUSH_LOCAL(1).PUSH_INT(1).ADD().RETURN();
        z.Bind(other).PUSH_LOCAL(0).RETURN();
        ASSERT_EQ(0, Run(z));
        EXPECT_EQ("42", TopText());
        EXPECT_EQ(c.spares, context()->m_spareArguments.Count());
        EXPECT_EQ(0, context()->m_localsStack.Count());
    }
}

// An image taken without verification has no known end to search: every frame gets one.
TEST_F(CallFrameTest, UnverifiedImagesAlwaysGetTheArgumentsObject) {
    ZuptAssembler z;
    auto f = z.NewLabel();
    z.NEW_FUNCTION(f, 1, 2).PUSH_INT(41).CALL(1).END();
    z.Bind(f).PUSH_LOCAL(1).PUSH_INT(1).ADD().RETURN();
    m_image = z.Build();
    m_cx = JsContextRef();
    ASSERT_EQ(1, JsContext::CreateFromImage(&m_cx, m_image.data()));
    InstallTestPrototypes(cx());
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ("42", TopText());
    EXPECT_EQ(1, context()->m_spareArguments.Count());
}

// function h() { this = 5; return [typeof this, this] }: a plain call's `this` is undefined,
// and each PUSH_THIS is a copy of its own.
TEST_F(CallFrameTest, PlainCallsSeeAnUndefinedThis) {
    ZuptAssembler z;
    auto h = z.NewLabel();
    z.NEW_FUNCTION(h, 0, 1).CALL(0).END();
    z.Bind(h).PUSH_THIS().PUSH_INT(5).ASSIGN().POP();
    z.NEW_ARRAY().PUSH_THIS().TYPEOF().APPEND().PUSH_THIS().APPEND().RETURN();
    ASSERT_EQ(0, Run(z));
    EXPECT_EQ("undefined,", TopText());
}
