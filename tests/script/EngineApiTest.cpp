// RunMain, CallFunction and InvokeFunction: result codes, reports, call kinds, the watchdog
// notice, and write under the output lock.
#include "ScriptTestSupport.h"

namespace {

// The call kind last seen by Kind; -1 until it has run.
int s_kind = -1;
int Kind(JsContextRef* cx, JsValue*, int kind, int, JsValue**, JsValueRef* result) {
    s_kind = kind;
    result->Set(JsContext::NewInt(cx, kind));
    return 1;
}

}  // namespace

class EngineApiTest : public ScriptTest {
protected:
    // Loads first, because the error callback is set on the context that the rest of the test
    // uses. Collected pieces are not cleared here, so a test that runs several programs has to do
    // that itself.
    void Use(const ZuptAssembler& z) {
        Load(z);
        JsContext::SetErrorOutputCallback(cx(), OutputPieces::Collect, &m_errors);
    }
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }
    OutputPieces m_errors;
    JsValueRef m_result;
};

TEST_F(EngineApiTest, UncaughtStringIsReportedInPieces) {
    for (bool withLine : {false, true}) {
        ZuptAssembler z;
        if (withLine) z.SOURCE("main").LINE(12);
        z.PUSH_STRING("oops").THROW();
        Use(z);
        EXPECT_EQ(-1, JsContext::RunMain(cx(), &m_result));
        EXPECT_EQ("oops", Str(m_result.Get()));
        // One entry for each callback call: four pieces without a position, eight when SOURCE and
        // LINE add the name, the number and their separators.
        std::vector<std::string> expected = {"nujs runtime exception", " : "};
        if (withLine) expected.insert(expected.end(), {"main", " : ", "12", " : "});
        expected.insert(expected.end(), {"oops", "\n"});
        EXPECT_EQ(expected, m_errors.texts);
        m_errors.texts.clear();
    }
}

TEST_F(EngineApiTest, UncaughtErrorReportsItself) {
    ZuptAssembler z;
    // Reading a property of null raises an error object, reported as its name and message where a
    // thrown string is reported as its text.
    z.PUSH_NULL().GET_PROP("x").END();
    Use(z);
    EXPECT_EQ(-1, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ((std::vector<std::string>{"nujs runtime exception", " : ", "TypeError", " : ",
                                        "value has no properties.", "\n"}),
              m_errors.texts);
    // A null context is answered with -4, apart from the -1 of an uncaught error.
    EXPECT_EQ(-4, JsContext::RunMain(nullptr, &m_result));
    EXPECT_EQ(-1, JsContext::Run(cx()));
}

TEST_F(EngineApiTest, CallFunctionKindsAndIllegalValues) {
    JsContext::SetErrorOutputCallback(cx(), OutputPieces::Collect, &m_errors);
    JsValue* f = Keep(JsContext::NewNativeFunction(cx(), Kind, 0));
    JsValue* o = Keep(JsContext::NewObject(cx()));
    // The receiver decides the kind: an object makes it a method call, null a plain one. Kind
    // itself answers 1 for success, which CallFunction turns into 0.
    EXPECT_EQ(0, JsContext::CallFunction(cx(), f, o, 0, nullptr, &m_result));
    EXPECT_EQ(kJsCallMethod, s_kind);
    EXPECT_EQ(0, JsContext::CallFunction(cx(), f, nullptr, 0, nullptr, &m_result));
    EXPECT_EQ(kJsCallPlain, s_kind);

    // A value that is no function gives -4 and leaves an error object in the result. CallFunction
    // and InvokeFunction put different messages in it.
    EXPECT_EQ(-4, JsContext::CallFunction(cx(), Keep(Int(3)), nullptr, 0, nullptr, &m_result));
    JsValueRef message;
    JsValue::GetProperty(m_result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("function exec error(illegal function value)", Str(message.Get()));
    EXPECT_FALSE(m_errors.texts.empty());

    EXPECT_EQ(-4, JsContext::InvokeFunction(cx(), Keep(Int(3)), nullptr, 0, nullptr, &m_result));
    JsValue::GetProperty(m_result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("Scriptfunc exec error", Str(message.Get()));
    EXPECT_EQ(-4, JsContext::CallFunction(nullptr, f, nullptr, 0, nullptr, &m_result));
    // The slot still held the error of the call before, so this shows that a null context empties
    // it.
    EXPECT_EQ(nullptr, m_result.Get());
}

TEST_F(EngineApiTest, ScriptFunctionThrowsLoudlyOrQuietly) {
    ZuptAssembler z;
    auto f = z.NewLabel();
    // Main ends with the function on the value stack, where the test picks it up. Local 1 is the
    // first parameter, so the function throws its argument.
    z.NEW_FUNCTION(f, 1, 2).END().Bind(f).PUSH_LOCAL(1).THROW();
    Use(z);
    ASSERT_EQ(0, JsContext::RunMain(cx(), &m_result));
    JsValueRef function(context()->m_valueStack.Back());
    JsValue* args[1] = {Keep(String("bad"))};
    // InvokeFunction must come first: it reports nothing, and m_errors is not cleared before
    // CallFunction, which does report, adds its pieces.
    EXPECT_EQ(-1, JsContext::InvokeFunction(cx(), function.Get(), nullptr, 1, args, &m_result));
    EXPECT_EQ("bad", Str(m_result.Get()));
    EXPECT_TRUE(m_errors.texts.empty());
    EXPECT_EQ(-1, JsContext::CallFunction(cx(), function.Get(), nullptr, 1, args, &m_result));
    EXPECT_EQ("bad", Str(m_result.Get()));
    EXPECT_FALSE(m_errors.texts.empty());
    // Throwing out of the function must unwind its locals and the nesting count, or later calls
    // would start from leftovers.
    EXPECT_EQ(0, context()->m_localsStack.Count());
    EXPECT_EQ(0, context()->m_nestingDepth);
}

namespace {
int s_notices = 0;
// Answers 0 in phase 1 and 1 in other phases, counting the phase 1 calls so the test can tell that
// the notice came exactly once.
int RefuseAtStart(int32_t phase, void*) {
    if (phase == 1) ++s_notices;
    return phase == 1 ? 0 : 1;
}
}  // namespace

TEST_F(EngineApiTest, WatchdogNoticeReportsAndRunsAnyway) {
    ZuptAssembler z;
    z.PUSH_INT(5).END();
    Use(z);
    JsContext::SetWatchdog(cx(), 1000, RefuseAtStart, nullptr);
    s_notices = 0;
    // The refusal does not stop the run: it still succeeds and leaves 5 on the stack, with the
    // report as the sole trace.
    EXPECT_EQ(0, JsContext::RunMain(cx(), &m_result));
    EXPECT_EQ(1, s_notices);
    EXPECT_EQ("5", Str(context()->m_valueStack.Back().Get()));
    // The size check turns a missing report into a failed comparison instead of a read past the
    // end.
    EXPECT_EQ("too long process", m_errors.texts.size() > 4 ? m_errors.texts[4] : "");
}

namespace {
std::string s_writtenOutput;
void WrittenOutput(const char16_t* text, int32_t length, void*) {
    // The text comes with a length, so that length is used instead of looking for a terminator.
    s_writtenOutput += Ascii(std::u16string(text, static_cast<size_t>(length)));
}
// A toString that writes while its own value is being written.
int WritingToString(JsContextRef* cx, JsValue*, int, int, JsValue**, JsValueRef* result) {
    JsValueRef inner(JsContextState::NewAsciiString(cx, "inner"));
    JsValue* args[1] = {inner.Get()};
    JsValueRef ignored;
    // A nested write during conversion; its text goes out before the outer value's text exists.
    JsWrite(cx, nullptr, kJsCallPlain, 1, args, &ignored);
    result->Set(JsContextState::NewAsciiString(cx, "outer"));
    return 1;
}
}  // namespace

TEST_F(EngineApiTest, WriteConvertsBeforeTakingTheLock) {
    JsContext::SetOutputCallback(cx(), WrittenOutput, nullptr);
    JsValue* o = Keep(JsContext::NewObject(cx()));
    JsValueRef f(JsContext::NewNativeFunction(cx(), WritingToString, 0));
    JsValue::PutProperty(o, context()->Atom(kAtomToString), f.Get());
    JsValue* args[2] = {o, Keep(Int(7))};
    s_writtenOutput.clear();
    JsValueRef result;
    // Without the framework there is no lock at all.
    EXPECT_EQ(1, JsWriteln(cx(), nullptr, kJsCallPlain, 2, args, &result));
    // Converting the object writes "inner" first; then its text "outer", the 7 and the newline
    // follow.
    EXPECT_EQ("innerouter7\n", s_writtenOutput);
    // With a lock in place, converting while holding it would make the nested write ask for the
    // same lock on the same thread. The same output as before shows that conversion comes first.
    JsOutputLock::Create();
    s_writtenOutput.clear();
    EXPECT_EQ(1, JsWriteln(cx(), nullptr, kJsCallPlain, 2, args, &result));
    // The lock is shared state outside the context, so it is removed before the test ends.
    JsOutputLock::Delete();
    EXPECT_EQ("innerouter7\n", s_writtenOutput);
    EXPECT_EQ(nullptr, result.Get());
}
