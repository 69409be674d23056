// The Array constructor and prototype methods on arrays and array-like objects.
#include <cstring>

#include "ScriptTestSupport.h"
#include "script/JsArrayClass.h"

// Runs the natives of the method table directly and keeps their latest result or error in
// m_result, which Result() and Message() then read.
class ArrayTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        JsContext::DefineMethods(cx(), context()->Prototype(kProtoArray), kJsArrayMethods);
    }
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }
    JsValue* Array(std::vector<JsValue*> values) {
        return Keep(JsContext::NewArray(cx(), static_cast<int32_t>(values.size()), values.data()));
    }
    // Calls a prototype method by name; answers the native's answer.
    int Call(const char* name, JsValue* self, std::vector<JsValue*> args = {}) {
        // The table ends at the entry with a null name. Calling the callback straight from the
        // table needs no property lookup on self, so a number, a string or a plain object can be
        // the receiver.
        for (const JsMethodEntry* e = kJsArrayMethods; e->name; ++e)
            if (Ascii(std::u16string(e->name, static_cast<size_t>(e->nameLength))) == name) {
                // Emptied first, so that a value left by an earlier call can't pass for this
                // call's result.
                m_result.Clear();
                return e->callback(cx(), self, kJsCallMethod, static_cast<int>(args.size()), args.data(), &m_result);
            }
        // An unknown name is recorded as a failure, and -1 stays apart from the answers 0 and 1
        // that the tests expect.
        ADD_FAILURE() << name;
        return -1;
    }
    std::string Result() { return Str(m_result.Get()); }
    // Reads the message of the error object in m_result, so it is meant for use after a call that
    // answered 0.
    std::string Message() {
        JsValueRef m;
        JsValue::GetProperty(m_result.Get(), cx(), context()->Atom(kAtomMessage), &m);
        return Str(m.Get());
    }
    JsValue* U() { return Keep(Type(kJsUndefined)); }
    JsValueRef m_result;
};

TEST_F(ArrayTest, Constructor) {
    struct Case {
        std::vector<JsValue*> args;
        int answer;
        const char* text;
    };
    // A single number is a length and has to be a whole, non-negative one: 3 gives three empty
    // entries, joined as two commas. A single string, or more than one argument, gives the
    // elements themselves, so "3" is an array of one entry.
    const Case cases[] = {
        {{Keep(Int(3))}, 1, ",,"},
        {{Keep(Float(2.5f))}, 0, "Array()"},
        {{Keep(Int(-1))}, 0, "Array()"},
        {{Keep(Type(kJsNaN))}, 0, "Array()"},
        {{Keep(String("3"))}, 1, "3"},
        {{Keep(Int(1)), Keep(Int(2))}, 1, "1,2"},
        {{}, 1, ""},
    };
    for (const Case& c : cases) {
        for (int kind : {kJsCallPlain, kJsCallConstruct}) {
            // A copy, because data() of the const case would not convert to the JsValue** that
            // natives take.
            std::vector<JsValue*> args = c.args;
            m_result.Clear();
            int answer = JsArrayConstructor(cx(), nullptr, kind, static_cast<int>(args.size()), args.data(), &m_result);
            EXPECT_EQ(c.answer, answer);
            // Answer 0 leaves an error object in the slot instead of an array, so its message is
            // compared.
            EXPECT_EQ(c.text, answer ? Result() : Message());
        }
    }
}

TEST_F(ArrayTest, LengthAndJoin) {
    JsValue* a = Array({Keep(Int(1)), Keep(Type(kJsNull)), U(), Keep(Int(4))});
    EXPECT_EQ("1,,,4", Str(a));
    JsAtom* length = context()->Atom(kAtomLength);
    // Raising the length from 4 to 6 adds two entries that join as empty text. The later attempts
    // to set -1 and to delete the length leave the array as it is.
    JsValue::PutProperty(a, length, Keep(Int(6)));
    EXPECT_EQ("1,,,4,,", Str(a));
    JsValue::PutProperty(a, length, Keep(Int(-1)));
    JsValue::DeleteProperty(a, length);
    EXPECT_EQ("1,,,4,,", Str(a));
    // A separator passed as undefined is converted to the text "undefined"; the comma is used when
    // the argument is absent.
    Call("join", Array({Keep(Int(1)), Keep(Int(2))}), {U()});
    EXPECT_EQ("1undefined2", Result());
    Call("join", Array({Keep(Int(1)), Keep(Int(2))}));
    EXPECT_EQ("1,2", Result());
    EXPECT_EQ(0, Call("toString", Keep(Int(1))));
    EXPECT_EQ("Array.prototype.toString()", Message());
}

TEST_F(ArrayTest, ArrayThatContainsItselfJoins) {
    JsValue* a = Array({Keep(Int(1))});
    // The array becomes its own second element. The inner occurrence joins as empty text, which
    // leaves "1," and ends the recursion.
    JsValue::PutIndex(a, 1, a);
    EXPECT_EQ("1,", Str(a));
    // A deep chain of distinct arrays stops at the nesting guard instead of the stack's end.
    JsValueRef inner(Array({Keep(Int(7))}));
    // Each pass makes the previous array the sole element of a new one. One-element arrays add no
    // commas, so without the guard the text would be "7" however deep the chain.
    for (int i = 0; i < 1000; ++i) {
        JsValue* e[1] = {inner.Get()};
        inner.Set(JsContext::NewArray(cx(), 1, e));
    }
    EXPECT_EQ("", Str(inner.Get()));
}

TEST_F(ArrayTest, MutatorsOnArrays) {
    auto abc = [&] { return Array({Keep(String("a")), Keep(String("b")), Keep(String("c"))}); };
    JsValue* a = abc();
    // With the delete count absent nothing is removed, unlike standard JavaScript, where the rest
    // of the array would go.
    Call("splice", a, {Keep(Int(1))});
    EXPECT_EQ("", Result());
    EXPECT_EQ("a,b,c", Str(a));
    Call("splice", a, {Keep(Int(1)), Keep(Int(1))});
    EXPECT_EQ("b", Result());
    EXPECT_EQ("a,c", Str(a));
    // A negative start counts from the end: -1 of 2 entries is index 1, so x goes in before c.
    Call("splice", a, {Keep(Int(-1)), Keep(Int(0)), Keep(String("x"))});
    EXPECT_EQ("a,x,c", Str(a));
    Call("splice", a, {Keep(Int(0)), Keep(Int(1)), Keep(String("p")), Keep(String("q"))});
    EXPECT_EQ("p,q,x,c", Str(a));
    // An end passed as undefined gives an empty slice, not the rest of the array.
    Call("slice", a, {Keep(Int(1)), U()});
    EXPECT_EQ("", Result());
    // The end -1 counts back from 4 entries to index 3, which is exclusive, so entries 1 and 2 are
    // taken.
    Call("slice", a, {Keep(Int(1)), Keep(Int(-1))});
    EXPECT_EQ("q,x", Result());
    JsValue* empty = Array({});
    Call("pop", empty);
    EXPECT_EQ("undefined", Result());
    Call("push", empty, {Keep(Int(1)), Keep(Int(2))});
    EXPECT_EQ("2", Result());
    Call("unshift", empty, {Keep(Int(0))});
    EXPECT_EQ("3", Result());
    EXPECT_EQ("0,1,2", Str(empty));
    Call("shift", empty);
    EXPECT_EQ("0", Result());
    Call("reverse", empty);
    EXPECT_EQ("2,1", Str(empty));
    Call("pop", empty);
    EXPECT_EQ("1", Result());
    // The string receiver becomes the first entry and array arguments contribute their entries.
    // The joined text reads the same whether the inner [2] stays nested or not.
    Call("concat", Keep(String("s")), {Array({Keep(Int(1)), Array({Keep(Int(2))})}), Keep(Int(3))});
    EXPECT_EQ("s,1,2,3", Result());
}

TEST_F(ArrayTest, SortOrders) {
    JsValue* a = Array({Keep(Int(10)), U(), Keep(Int(9)), Keep(Int(1))});
    // Without a comparator the order is by text, so "10" comes before "9". The undefined entry
    // goes last and joins as the empty text after the final comma.
    Call("sort", a);
    EXPECT_EQ("1,10,9,", Str(a));
    // A comparator answering 0.5 converts to 0 and changes nothing.
    JsValue* b = Array({Keep(Int(3)), Keep(Int(1)), Keep(Int(2))});
    JsValue* half = Keep(JsContext::NewNativeFunction(
        cx(), [](JsContextRef* cx, JsValue*, int, int, JsValue**, JsValueRef* r) { return r->Set(JsContext::NewFloat(cx, 0.5f)), 1; }, 2));
    Call("sort", b, {half});
    EXPECT_EQ("3,1,2", Str(b));
    // A comparator passed as undefined is an error, unlike one left out.
    EXPECT_EQ(0, Call("sort", b, {U()}));
    EXPECT_EQ("Scriptfunc exec error", Message());
}

namespace {
std::vector<std::string> s_compared;
// The array to empty at the next comparison, or null for none. ShrinkingComparator resets it, so
// the emptying happens once.
JsValue* s_shrink = nullptr;
// Records the pairs and empties the array on its first call.
int ShrinkingComparator(JsContextRef* cx, JsValue*, int, int, JsValue** argv, JsValueRef* result) {
    // Joins the texts of both arguments, so comparing 1 with 2 is recorded as "12".
    s_compared.push_back(Str(argv[0]) + Str(argv[1]));
    if (s_shrink) {
        JsValueRef zero(JsContext::NewInt(cx, 0));
        JsValue::PutProperty(s_shrink, JsContextOf(cx)->Atom(kAtomLength), zero.Get());
        s_shrink = nullptr;
    }
    result->Set(JsContext::NewInt(cx, 1));
    return 1;
}
}  // namespace

TEST_F(ArrayTest, SortKeepsTheComparatorOrderAndSurvivesShrinking) {
    JsValue* compare = Keep(JsContext::NewNativeFunction(cx(), ShrinkingComparator, 2));
    JsValue* a = Array({Keep(Int(1)), Keep(Int(2)), Keep(Int(3))});
    // Both variables outlive a test, so they are reset before each sort that uses them.
    s_compared.clear();
    s_shrink = nullptr;
    Call("sort", a, {compare});
    // Selection order: (best, j) with the best candidate replaced whenever the answer is > 0.
    EXPECT_EQ((std::vector<std::string>{"12", "23", "21"}), s_compared);
    // Traced: 12 and 23 make 3 the best, and swapping it with 1 gives 3,2,1. Then 21 makes 1 the
    // best of the rest, giving 3,1,2.
    EXPECT_EQ("3,1,2", Str(a));
    JsValue* b = Array({Keep(Int(1)), Keep(Int(2)), Keep(Int(3)), Keep(Int(4))});
    s_compared.clear();
    // The length drops from 4 to 0 inside the first comparison. The sort has to notice this, stop
    // after that one pair and still answer success.
    s_shrink = b;
    EXPECT_EQ(1, Call("sort", b, {compare}));
    EXPECT_EQ(1u, s_compared.size());
    EXPECT_EQ("", Str(b));
}

TEST_F(ArrayTest, ArrayLikeReceivers) {
    JsValue* o = Keep(JsContext::NewObject(cx()));
    JsAtom* length = context()->Atom(kAtomLength);
    // The object starts without a length; push counts it as 0, stores entries 0 and 1 and writes
    // the length 2 back.
    Call("push", o, {Keep(String("x")), Keep(String("y"))});
    EXPECT_EQ("2", Result());
    JsValueRef n;
    JsValue::GetProperty(o, cx(), length, &n);
    EXPECT_EQ("2", Str(n.Get()));
    Call("join", o, {Keep(String("-"))});
    EXPECT_EQ("x-y", Result());
    Call("reverse", o);
    Call("join", o);
    EXPECT_EQ("y,x", Result());
    Call("unshift", o, {Keep(String("w"))});
    Call("join", o);
    EXPECT_EQ("w,y,x", Result());
    Call("shift", o);
    EXPECT_EQ("w", Result());
    Call("pop", o);
    EXPECT_EQ("x", Result());
    JsValue::GetProperty(o, cx(), length, &n);
    EXPECT_EQ("1", Str(n.Get()));
    // A number as receiver gives undefined from push, whereas toString above answers with an
    // error.
    Call("push", Keep(Int(5)), {Keep(Int(1))});
    EXPECT_EQ("undefined", Result());
}
