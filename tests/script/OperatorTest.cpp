// The operators on the listed edge cases, the matrix over every pair of value kinds, and the
// vector rules.
#include <array>
#include <cmath>

#include "ScriptTestSupport.h"
#include "script/JsOperators.h"

// The one-letter makers pass their cells through Keep, so the raw pointers in the tables stay
// valid until the fixture is torn down.
class OperatorTest : public ScriptTest {
protected:
    // "<type>:<text>" of a result, e.g. "int:3", "float:-0", "NaN:NaN".
    std::string Show(JsValue* v) {
        // Indexed directly by the type number, so the order has to follow the kJs type constants.
        static const char* kNames[] = {"undefined", "null", "boolean", "int", "float", "NaN",
                                       "+Inf", "-Inf", "string", "vector", "object"};
        // A fresh result has count 0; this reference holds it during the conversions and lets it
        // go on return.
        JsValueRef held(v);
        int32_t t = JsValue::TypeOf(v);
        std::string text = Str(v);
        // Both zeros compare equal to 0.0f, so only the sign bit tells them apart.
        if (t == kJsFloat && v->m_float == 0.0f && std::signbit(v->m_float)) text = "-0";
        return std::string(kNames[t]) + ":" + text;
    }
    JsValue* Inf(int sign) { return Keep(Type(sign > 0 ? kJsPosInfinity : kJsNegInfinity)); }
    JsValue* I(int32_t v) { return Keep(Int(v)); }
    JsValue* F(float v) { return Keep(Float(v)); }
    JsValue* S(const char* v) { return Keep(String(v)); }
    JsValue* V(std::initializer_list<float> v) { return Keep(Vector(v)); }
};

// Two ints divide as ints (7/2 is 3), yet a zero divisor gives an infinity or NaN. Int overflow
// wraps, and shift counts use five bits: 33 acts as 1, so 1<<33 is 2. Modulo truncates its
// operands first: 5.5%2 is the int 1, and a divisor of 0.5 becomes 0 and gives NaN. Infinity minus
// Infinity is expected to be Infinity, although adding -Infinity gives NaN.
TEST_F(OperatorTest, ScalarEdgeCases) {
    using Op = JsValue* (*)(JsContextRef*, JsValue*, JsValue*);
    struct Case {
        const char* what;
        Op op;
        JsValue* a;
        JsValue* b;
        const char* expected;
    };
    const Case cases[] = {
        {"7/2", JsOperators::Div, I(7), I(2), "int:3"},
        {"7.0/2", JsOperators::Div, F(7), I(2), "float:3.5"},
        {"1/0", JsOperators::Div, I(1), I(0), "+Inf:Infinity"},
        {"-1/0", JsOperators::Div, I(-1), I(0), "-Inf:-Infinity"},
        {"0/0", JsOperators::Div, I(0), I(0), "NaN:NaN"},
        {"5/Inf", JsOperators::Div, I(5), Inf(1), "int:0"},
        {"-Inf/0", JsOperators::Div, Inf(-1), I(0), "-Inf:-Infinity"},
        {"MIN/-1", JsOperators::Div, I(INT32_MIN), I(-1), "int:-2147483648"},
        {"MIN%-1", JsOperators::Mod, I(INT32_MIN), I(-1), "int:0"},
        {"0*-5", JsOperators::Mul, I(0), I(-5), "float:-0"},
        {"max+1", JsOperators::Add, I(INT32_MAX), I(1), "int:-2147483648"},
        {"5.5%2", JsOperators::Mod, F(5.5f), I(2), "int:1"},
        {"-7%2", JsOperators::Mod, I(-7), I(2), "int:-1"},
        {"5%0", JsOperators::Mod, I(5), I(0), "NaN:NaN"},
        {"5%Inf", JsOperators::Mod, I(5), Inf(1), "int:5"},
        {"'3'+4", JsOperators::Add, S("3"), I(4), "string:34"},
        {"'3'-4", JsOperators::Sub, S("3"), I(4), "int:-1"},
        {"true+1", JsOperators::Add, Keep(Bool(1)), I(1), "int:2"},
        {"null+1", JsOperators::Add, Keep(Type(kJsNull)), I(1), "int:1"},
        {"undefined+1", JsOperators::Add, Keep(Type(kJsUndefined)), I(1), "NaN:NaN"},
        {"Inf+-Inf", JsOperators::Add, Inf(1), Inf(-1), "NaN:NaN"},
        {"Inf--Inf", JsOperators::Sub, Inf(1), Inf(-1), "+Inf:Infinity"},
        {"Inf*0", JsOperators::Mul, Inf(1), I(0), "NaN:NaN"},
        {"-Inf*-2", JsOperators::Mul, Inf(-1), I(-2), "+Inf:Infinity"},
        {"-1>>>0", JsOperators::Shr, I(-1), I(0), "int:-1"},
        {"1<<33", JsOperators::Shl, I(1), I(33), "int:2"},
        {"(1,2,3)+(10,20)", JsOperators::Add, V({1, 2, 3}), V({10, 20}), "vector:<11,22>"},
        {"(1,2)/0", JsOperators::Div, V({1, 2}), I(0), "vector:<Infinity,Infinity>"},
        {"(0,-1)/0", JsOperators::Div, V({0, -1}), I(0), "vector:<NaN,-Infinity>"},
        {"(5,-5)%3", JsOperators::Mod, V({5, -5}), I(3), "vector:<2,-2>"},
        {"(5,5)%0.5", JsOperators::Mod, V({5, 5}), F(0.5f), "vector:<NaN,NaN>"},
        {"(1.9,-1.9)|0", JsOperators::BitOr, V({1.9f, -1.9f}), I(0), "vector:<1,-1>"},
        {"(-1,2)>>>0", JsOperators::Shr, V({-1, 2}), I(0), "vector:<4294967000,2>"},
        {"2*(1,2)", JsOperators::Mul, I(2), V({1, 2}), "vector:<2,4>"},
        {"(1,2)+'x'", JsOperators::Add, V({1, 2}), S("x"), "string:<1,2>x"},
        {"(1,2)-Inf", JsOperators::Sub, V({1, 2}), Inf(1), "vector:<-Infinity,-Infinity>"},
    };
    // The table holds only operands; the operators run here, and Show releases each result.
    for (const Case& c : cases) EXPECT_EQ(c.expected, Show(c.op(cx(), c.a, c.b))) << c.what;
    // An int has no negative zero, so negating the int 0 has to change the type to float.
    EXPECT_EQ("float:-0", Show(JsOperators::Neg(cx(), I(0))));
    // The smallest int wraps back to itself, where Math.abs answers with a float instead.
    EXPECT_EQ("int:-2147483648", Show(JsOperators::Neg(cx(), I(INT32_MIN))));
    // Both components count as 0 whatever their states, and the complement of 0 is -1. The
    // temporary arrays live until the end of the full expression, so their pointers hold for the
    // call.
    EXPECT_EQ("vector:<-1,-1>", Show(JsOperators::BitNot(cx(), Keep(JsContext::NewVector(cx(), JsVector::FromFloatsAndStates(2, std::array<float, 2>{0, 0}.data(), std::array<uint32_t, 2>{1, 2}.data()))))));
}

// Increment writes the new value into the variable and returns the old one after number
// conversion: "5" leaves the int 6 behind and hands back the int 5, not the string.
TEST_F(OperatorTest, IncrementOfAStringVariable) {
    JsValueRef x(String("5"));
    JsValueRef old(JsOperators::Increment(cx(), &x, 1));
    EXPECT_EQ("int:6", Show(JsContext::CopyValue(cx(), x.Get())));
    EXPECT_EQ("int:5", Show(JsContext::CopyValue(cx(), old.Get())));
    JsValueRef v(Vector({1, 2}));
    // A step of -1 decrements each component, and the returned old vector must not change along
    // with the variable.
    old.Set(JsOperators::Increment(cx(), &v, -1));
    EXPECT_EQ("<0,1>", Str(v.Get()));
    EXPECT_EQ("<1,2>", Str(old.Get()));
}

// Every binary operator over every pair of value kinds: a result is always made, and nothing
// is left behind.
TEST_F(OperatorTest, MatrixOverEveryPairOfKinds) {
    // A null pointer takes part as an operand too. Twelve kinds on each side and eleven operators
    // make 1584 calls.
    JsValue* kinds[] = {
        Keep(Type(kJsUndefined)), Keep(Type(kJsNull)), Keep(Bool(1)), I(-3), F(2.5f), Keep(Type(kJsNaN)),
        Inf(1), Inf(-1), S("12"), V({1, -2, 3}), Keep(JsContext::NewObject(cx())), nullptr,
    };
    using Op = JsValue* (*)(JsContextRef*, JsValue*, JsValue*);
    const Op ops[] = {JsOperators::Add, JsOperators::Sub, JsOperators::Mul, JsOperators::Div,
                      JsOperators::Mod, JsOperators::BitAnd, JsOperators::BitXor, JsOperators::BitOr,
                      JsOperators::Shl, JsOperators::Sar, JsOperators::Shr};
    // Taken after the operands are made, since those stay alive to the end and must not count as a
    // difference.
    int32_t live = context()->m_valuePool.LiveCount();
    for (Op op : ops)
        for (JsValue* a : kinds)
            for (JsValue* b : kinds) {
                // The reference frees the result at the end of each round, so a later surplus
                // comes from cells an operator left behind.
                JsValueRef r(op(cx(), a, b));
                EXPECT_NE(nullptr, r.Get());
            }
    for (JsValue* a : kinds) {
        JsValueRef r1(JsOperators::Neg(cx(), a)), r2(JsOperators::BitNot(cx(), a)), r3(JsOperators::Plus(cx(), a));
        EXPECT_NE(nullptr, r1.Get());
        EXPECT_NE(nullptr, r2.Get());
    }
    // Catches leaked temporaries as well as results; a surplus of even one cell fails.
    EXPECT_EQ(live, context()->m_valuePool.LiveCount());
}
