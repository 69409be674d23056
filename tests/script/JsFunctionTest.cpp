// Native functions, call and apply, the Arguments object and the nesting limit.
#include "ScriptTestSupport.h"

namespace {

// What the last call of Recorder saw.
struct Seen {
    int calls = 0;
    int kind = -1;
    // No real call can pass -1 arguments, so this value shows that Recorder has not run since the
    // last reset.
    int argc = -1;
    int32_t selfType = -1;
    std::string selfClass;
    std::vector<std::string> args;
};
// A native callback gets no user pointer, so Recorder has to leave its findings in a global.
Seen s_seen;

int Recorder(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result) {
    ++s_seen.calls;
    s_seen.kind = kind;
    s_seen.argc = argc;
    // Read through TypeOf because a plain call may have no object here; the tests expect
    // kJsUndefined in that case.
    s_seen.selfType = JsValue::TypeOf(self);
    // Stays empty for anything that is not an object, as m_object may be read only after the
    // IsObject check.
    s_seen.selfClass = JsValue::IsObject(self) ? Ascii(self->m_object->GetClassName()) : "";
    // Without this, the arguments of earlier calls would pile up in front of the new ones.
    s_seen.args.clear();
    for (int i = 0; i < argc; ++i) s_seen.args.push_back(Str(argv[i]));
    result->Set(JsContext::NewInt(cx, argc));
    // Natives return 1 for success; 0 means that result holds the error instead.
    return 1;
}

}  // namespace

class JsFunctionTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The global outlives a single test, so it has to be reset here or counts would leak from
        // one test into the next.
        s_seen = Seen{};
        // The 2 is only what "length" reports. It limits nothing: the tests call this function
        // with zero to three arguments.
        m_f = Keep(JsContext::NewNativeFunction(cx(), Recorder, 2));
    }
    // f.call(args...) / f.apply(args...) through the native Function prototype's methods.
    int CallVia(JsNativeCallback method, std::vector<JsValue*> args, JsValueRef* result) {
        // The function to run travels as self, so args begins with the "this" value for it,
        // followed by the arguments or, for apply, the list.
        return method(cx(), m_f, kJsCallMethod, static_cast<int>(args.size()), args.data(), result);
    }
    JsValue* m_f = nullptr;
};

TEST_F(JsFunctionTest, LengthIsTheDeclaredCountAndStaysSo) {
    JsValueRef length;
    JsAtom* lengthAtom = context()->Atom(kAtomLength);
    JsValue::GetProperty(m_f, cx(), lengthAtom, &length);
    EXPECT_EQ(2, JsValue::ToInt32(length.Get()));
    // Neither the write nor the delete is checked by its return value; what counts is that
    // "length" still reads 2 afterwards.
    JsValue::PutProperty(m_f, lengthAtom, Keep(Int(5)));
    JsValue::DeleteProperty(m_f, lengthAtom);
    JsValue::GetProperty(m_f, cx(), lengthAtom, &length);
    EXPECT_EQ(2, JsValue::ToInt32(length.Get()));
    // "call" comes from the native Function prototype.
    JsAtomRef call = Atom(u"call");
    // A null result pointer is allowed when only the found flag matters.
    EXPECT_EQ(1, JsValue::GetProperty(m_f, cx(), call.Get(), nullptr));
}

TEST_F(JsFunctionTest, CallChoosesThisAndKind) {
    struct Case {
        const char* what;
        std::vector<JsValue*> args;
        int kind;
        int32_t selfType;
        const char* selfClass;
        // Counts what is left once "this" is taken off: f.call(o, 'a', 'b') passes three values
        // and Recorder sees 2.
        int argc;
    };
    // A null, undefined or absent "this" turns the call into a plain one with no self. Anything
    // else makes it a method call, and a primitive is boxed first, so 3 arrives as an object of
    // class "Int". A null pointer in args stands for undefined.
    const Case cases[] = {
        {"f.call()", {}, kJsCallPlain, kJsUndefined, "", 0},
        {"f.call(null)", {Keep(Type(kJsNull))}, kJsCallPlain, kJsUndefined, "", 0},
        {"f.call(undefined, 1)", {nullptr, Keep(Int(1))}, kJsCallPlain, kJsUndefined, "", 1},
        {"f.call(3)", {Keep(Int(3))}, kJsCallMethod, kJsObject, "Int", 0},
        {"f.call(o, 'a', 'b')", {Keep(JsContext::NewObject(cx())), Keep(String("a")), Keep(String("b"))},
         kJsCallMethod, kJsObject, "Object", 2},
    };
    for (const Case& c : cases) {
        JsValueRef result;
        ASSERT_EQ(1, CallVia(JsFunctionProto::nativeCall, c.args, &result)) << c.what;
        EXPECT_EQ(c.kind, s_seen.kind) << c.what;
        EXPECT_EQ(c.selfType, s_seen.selfType) << c.what;
        EXPECT_EQ(c.selfClass, s_seen.selfClass) << c.what;
        EXPECT_EQ(c.argc, s_seen.argc) << c.what;
    }
    JsValueRef error;
    JsValue* notFunction = Keep(Int(1));
    // Here self is a number, so there is nothing to call: the return is 0 and the TypeError comes
    // back through the result slot.
    EXPECT_EQ(0, JsFunctionProto::nativeCall(cx(), notFunction, kJsCallMethod, 0, nullptr, &error));
    JsValueRef name;
    JsValue::GetProperty(error.Get(), cx(), context()->Atom(kAtomName), &name);
    EXPECT_EQ("TypeError", Str(name.Get()));
}

TEST_F(JsFunctionTest, ApplySpreadsArraysAndArguments) {
    JsValue* items[3] = {Keep(Int(1)), Keep(Int(2)), Keep(Int(3))};
    JsValue* array = Keep(JsContext::NewArray(cx(), 3, items));
    JsValueRef result;
    ASSERT_EQ(1, CallVia(JsFunctionProto::nativeApply, {Keep(JsContext::NewObject(cx())), array}, &result));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), s_seen.args);
    EXPECT_EQ(kJsCallMethod, s_seen.kind);

    auto* arguments = new JsArguments(cx());
    // The raw pointer stays in use below, so the value that holds the object has to be kept for as
    // long as the test needs it.
    JsValue* argumentsValue = Keep(JsContext::NewObjectValue(cx(), arguments));
    JsValue* two[2] = {Keep(String("x")), Keep(String("y"))};
    ASSERT_TRUE(arguments->Reset(2, two, m_f));
    // The "this" rule is the same as for call: undefined gives the plain kind, while the object
    // passed above gave the method kind.
    ASSERT_EQ(1, CallVia(JsFunctionProto::nativeApply, {nullptr, argumentsValue}, &result));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), s_seen.args);
    EXPECT_EQ(kJsCallPlain, s_seen.kind);

    // An undefined list and, below, a missing one both mean no arguments and are not errors.
    ASSERT_EQ(1, CallVia(JsFunctionProto::nativeApply, {nullptr, nullptr}, &result));
    EXPECT_EQ(0, s_seen.argc);
    ASSERT_EQ(1, CallVia(JsFunctionProto::nativeApply, {nullptr}, &result));
    EXPECT_EQ(0, s_seen.argc);

    // Reset so that the zero after the failed apply proves the target was never entered.
    s_seen.calls = 0;
    EXPECT_EQ(0, CallVia(JsFunctionProto::nativeApply, {nullptr, Keep(Int(5))}, &result));
    EXPECT_EQ(0, s_seen.calls);
    // Has to stop the test on failure, because the next line goes through m_object.
    ASSERT_TRUE(result.IsObject());
    EXPECT_EQ(1, result->m_object->IsClass(JsError::ClassName()));
    JsValueRef message;
    JsValue::GetProperty(result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("Function.prototype.apply()", Str(message.Get()));
}

TEST_F(JsFunctionTest, ArgumentsLengthCalleeAndIndices) {
    auto* arguments = new JsArguments(cx());
    JsValue* value = Keep(JsContext::NewObjectValue(cx(), arguments));
    JsValue* three[3] = {Keep(Int(1)), Keep(Int(2)), Keep(Int(3))};
    ASSERT_TRUE(arguments->Reset(3, three, m_f));
    JsAtom* length = context()->Atom(kAtomLength);
    JsAtom* callee = context()->Atom(kAtomCallee);
    JsValueRef out;

    // Writing "length" really truncates: of the three elements only index 0 is left.
    JsValue::PutProperty(value, length, Keep(Int(1)));
    EXPECT_EQ(1, arguments->m_elements.Count());
    // Writing past the end grows the list to index + 1, here from 1 element to 6, and fills the
    // gap with undefined.
    JsValue::PutIndex(value, 5, Keep(String("x")));
    JsValue::GetProperty(value, cx(), length, &out);
    EXPECT_EQ(6, JsValue::ToInt32(out.Get()));
    for (int i = 2; i <= 4; ++i) {
        // The gap elements exist, so the lookup returns 1 with an undefined value. Index 2 held 3
        // before the truncation, and that old value must not come back.
        EXPECT_EQ(1, JsValue::GetIndex(value, cx(), i, &out));
        EXPECT_EQ(kJsUndefined, out.Type());
    }
    JsValue::GetIndex(value, cx(), 5, &out);
    EXPECT_EQ("x", Str(out.Get()));
    // Index 6 equals the count and is the first one outside, so it is reported as not found.
    EXPECT_EQ(0, JsValue::GetIndex(value, cx(), 6, &out));

    JsValue::GetProperty(value, cx(), callee, &out);
    // The lookup hands out the stored cell itself. That cell is compared with m_f by object on the
    // next line, not by cell.
    EXPECT_EQ(arguments->m_callee.Get(), out.Get());
    EXPECT_EQ(m_f->m_object, out->m_object);
    JsValue::DeleteProperty(value, callee);
    JsValue::GetProperty(value, cx(), callee, &out);
    // After the delete, "callee" reads as undefined and no longer gives the function.
    EXPECT_EQ(kJsUndefined, out.Type());

    // The largest index would need 2^31 elements: refused, nothing changes, nothing traps.
    JsValue::PutIndex(value, INT32_MAX, Keep(Int(1)));
    EXPECT_EQ(6, arguments->m_elements.Count());
    EXPECT_EQ("[object Object]", Str(value));
}

TEST_F(JsFunctionTest, NestingStopsAt128) {
    context()->m_nestingDepth = 128;
    JsValueRef result;
    EXPECT_EQ(0, static_cast<JsNativeFunction*>(m_f->m_object)->Invoke(cx(), nullptr, kJsCallPlain, 0, nullptr, &result));
    // The refused call must leave the counter as it was; if it changed the depth, later calls
    // would be judged against a wrong limit.
    EXPECT_EQ(128, context()->m_nestingDepth);
    JsValueRef message;
    JsValue::GetProperty(result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("function call nesting reached to limit.", Str(message.Get()));
    // The last depth at which a call may still start: it runs as level 128, and the counter is
    // back at 127 once it returns.
    context()->m_nestingDepth = 127;
    EXPECT_EQ(1, static_cast<JsNativeFunction*>(m_f->m_object)->Invoke(cx(), nullptr, kJsCallPlain, 0, nullptr, &result));
    EXPECT_EQ(127, context()->m_nestingDepth);
    context()->m_nestingDepth = 0;
}

TEST_F(JsFunctionTest, InvokeFunctionRefusesNonFunctions) {
    JsValueRef result;
    // The return codes differ from those of natives: 0 is success and -4 a refusal, with the error
    // left in result.
    EXPECT_EQ(-4, JsContext::InvokeFunction(cx(), Keep(Int(1)), nullptr, 0, nullptr, &result));
    JsValueRef message;
    JsValue::GetProperty(result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("Scriptfunc exec error", Str(message.Get()));
    JsContextRef none;
    EXPECT_EQ(-4, JsContext::InvokeFunction(&none, m_f, nullptr, 0, nullptr, &result));
    // With no context there is nothing to build an error from, so result ends up null and does not
    // keep the error of the earlier call.
    EXPECT_EQ(nullptr, result.Get());
    JsValue* self = Keep(JsContext::NewObject(cx()));
    EXPECT_EQ(0, JsContext::InvokeFunction(cx(), m_f, self, 0, nullptr, &result));
    // Passing a self object is enough to make this a method call; the caller gives no kind.
    EXPECT_EQ(kJsCallMethod, s_seen.kind);
}
