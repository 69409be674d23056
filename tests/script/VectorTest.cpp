// Vector records: component rules, truth, equality, the constructor and the wrapper's methods.
#include <array>
#include <cmath>

#include "ScriptTestSupport.h"
#include "script/JsVectorClass.h"

// Checks vector arithmetic at three levels: single components as state and number pairs, whole
// vectors, and the script-facing constructor and method table. Whole-vector results are mostly
// turned into text, so one comparison covers size, states and numbers together. Constructor calls
// share one result slot that is cleared before each call, so a result needed later must first be
// copied into another slot.
class VectorTest : public ScriptTest {
protected:
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }
    // The lists run in parallel and the size comes from the states, so there must be at least as
    // many values. The number beside a non-finite state is just a 0 placeholder.
    JsVector Of(std::initializer_list<uint32_t> states, std::initializer_list<float> values) {
        return JsVector::FromFloatsAndStates(static_cast<int32_t>(states.size()), values.begin(), states.begin());
    }
    // Adopt takes over the reference that FromVector returns. The member hides the free function
    // of the same name, hence the `::`.
    std::string Text(const JsVector& v) {
        JsStringRef s = JsStringRef::Adopt(JsString::FromVector(v));
        return Ascii(::Text(s.Get()));
    }
    // A wrapper object and a plain vector print the same components, so the "object " prefix is
    // what tells them apart.
    std::string Construct(int kind, std::vector<JsValue*> args) {
        m_result.Clear();
        JsVectorConstructor(cx(), nullptr, kind, static_cast<int>(args.size()), args.data(), &m_result);
        return (m_result.IsObject() ? "object " : "") + Str(m_result.Get());
    }
    JsValueRef m_result;
};

TEST_F(VectorTest, ComponentRules) {
    const JsComponent nan{kJsComponentNaN, 0}, pos{kJsComponentPosInfinity, 0}, neg{kJsComponentNegInfinity, 0};
    auto f = [](float v) { return JsComponent{kJsComponentFinite, v}; };
    struct Case {
        const char* what;
        JsComponent r;
        uint32_t state;
        float value;
    };
    // The state is not recomputed from the number: 3e38 * 10 overflows a float, yet the result is
    // a finite state holding INFINITY. The sign of a zero divisor does not count, so -1 / -0 is
    // negative infinity, while the sign of a non-zero divisor does.
    const Case cases[] = {
        {"+Inf + -Inf", JsComponentAdd(pos, neg), kJsComponentNaN, 0},
        {"1 + -Inf", JsComponentAdd(f(1), neg), kJsComponentNegInfinity, 0},
        {"+Inf - +Inf", JsComponentSub(pos, pos), kJsComponentNaN, 0},
        {"1 - +Inf", JsComponentSub(f(1), pos), kJsComponentNegInfinity, 0},
        {"+Inf * 0", JsComponentMul(pos, f(0)), kJsComponentNaN, 0},
        {"-Inf * -2", JsComponentMul(neg, f(-2)), kJsComponentPosInfinity, 0},
        {"0 / 0", JsComponentDiv(f(0), f(0)), kJsComponentNaN, 0},
        {"-1 / -0", JsComponentDiv(f(-1), f(-0.0f)), kJsComponentNegInfinity, 0},
        {"1 / Inf", JsComponentDiv(f(1), pos), kJsComponentFinite, 0},
        {"+Inf / -0", JsComponentDiv(pos, f(-0.0f)), kJsComponentPosInfinity, 0},
        {"-Inf / -2", JsComponentDiv(neg, f(-2)), kJsComponentPosInfinity, 0},
        {"Inf % 2", JsComponentMod(pos, f(2)), kJsComponentNaN, 0},
        {"3 % Inf", JsComponentMod(f(3), neg), kJsComponentFinite, 3},
        {"MIN % -1", JsComponentMod(f(-2147483648.0f), f(-1)), kJsComponentFinite, 0},
        {"NaN + 1", JsComponentAdd(nan, f(1)), kJsComponentNaN, 0},
        {"overflow stays finite", JsComponentMul(f(3e38f), f(10)), kJsComponentFinite, INFINITY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state, c.r.state) << c.what;
        // `==` treats 0 and -0 as equal, so the sign of a zero result is not checked.
        EXPECT_EQ(c.value, c.r.value) << c.what;
    }
    // The fast paths agree with the rules.
    JsVector a = JsVector::FromFloats(3, std::array<float, 3>{1.5f, -2, 1e30f}.data());
    // The last product is 1e30 * 1e10, beyond the float range, so the overflow case is compared on
    // the fast path too.
    JsVector b = JsVector::FromFloats(3, std::array<float, 3>{0.25f, 4, 1e10f}.data());
    JsVector sum = JsVector::Add(a, b), product = JsVector::Mul(a, b), quotient = JsVector::DivScalar(a, 3);
    for (int i = 0; i < 3; ++i) {
        JsComponent x{a.State(i), a.m_values[i]}, y{b.State(i), b.m_values[i]};
        EXPECT_EQ(JsComponentAdd(x, y).value, sum.m_values[i]);
        EXPECT_EQ(JsComponentMul(x, y).value, product.m_values[i]);
        // The comparison is exact, so a fast path that rounds differently from a real division by
        // 3 can fail here.
        EXPECT_EQ(JsComponentDiv(x, {kJsComponentFinite, 3}).value, quotient.m_values[i]);
    }
}

TEST_F(VectorTest, BitwiseAndShifts) {
    // Non-finite components act as integer 0 on the left: 6 & 3 is 2, but NaN & 5 is 0 and NaN | 5
    // is 5.
    JsVector v = Of({kJsComponentFinite, kJsComponentNaN, kJsComponentPosInfinity}, {6, 0, 0});
    JsVector w = JsVector::FromFloats(3, std::array<float, 3>{3, 5, 7}.data());
    EXPECT_EQ("<2,0,0>", Text(JsVector::And(v, w)));
    EXPECT_EQ("<7,5,7>", Text(JsVector::Or(v, w)));
    EXPECT_EQ("<7,5,7>", Text(JsVector::Or(w, v)));   // a non-finite right side leaves the left
    EXPECT_EQ("<2,0,0>", Text(JsVector::AndInt(v, 3)));
    EXPECT_EQ("<7,3,3>", Text(JsVector::OrInt(v, 3)));
    EXPECT_EQ("<-7,-1,-1>", Text(JsVector::Not(v)));
    // The shift count wraps at 32: 35 acts as 3, and 6 << 3 is 48.
    EXPECT_EQ("<48,0,0>", Text(JsVector::ShlInt(v, 35)));
    // A NaN count leaves the 6 unshifted.
    EXPECT_EQ("<6,0,0>", Text(JsVector::Shl(v, Of({kJsComponentNaN, kJsComponentFinite, kJsComponentFinite}, {0, 1, 1}))));
    // The component becomes an integer before the shift, so 2.9 gives 2 >> 1 = 1 and no fraction
    // survives.
    EXPECT_EQ("<1,2>", Text(JsVector::SarInt(JsVector::FromFloats(2, std::array<float, 2>{2.9f, 4}.data()), 1)));
}

TEST_F(VectorTest, TruthEqualityAndText) {
    EXPECT_TRUE(Of({kJsComponentNaN, kJsComponentFinite}, {0, -0.0f}).IsZero());
    // The infinity's stored number is 0, so the state has to be consulted as well as the number.
    EXPECT_FALSE(Of({kJsComponentPosInfinity, kJsComponentFinite}, {0, 0}).IsZero());
    JsVector nan1 = Of({kJsComponentFinite, kJsComponentNaN}, {1, 0});
    // One NaN component makes a vector unequal even to itself, so Equals cannot take a shortcut
    // for identical operands.
    EXPECT_FALSE(nan1.Equals(nan1));
    EXPECT_TRUE(JsVector::FromFloats(2, std::array<float, 2>{0, 1}.data()).Equals(JsVector::FromFloats(2, std::array<float, 2>{-0.0f, 1}.data())));
    // A size mismatch is unequal even when the extra component is 0.
    EXPECT_FALSE(JsVector::FromFloats(2, std::array<float, 2>{1, 2}.data()).Equals(JsVector::FromFloats(3, std::array<float, 3>{1, 2, 0}.data())));
    EXPECT_EQ("<1.5,Infinity,NaN>", Text(Of({kJsComponentFinite, kJsComponentPosInfinity, kJsComponentNaN}, {1.5f, 0, 0})));
}

TEST_F(VectorTest, ConstructorAndMethods) {
    // The result has two to four components: missing ones up to the second become NaN, and the
    // fifth argument below is dropped.
    EXPECT_EQ("<NaN,NaN>", Construct(kJsCallPlain, {}));
    EXPECT_EQ("<7,NaN>", Construct(kJsCallPlain, {Keep(Int(7))}));
    EXPECT_EQ("<NaN,1>", Construct(kJsCallPlain, {Keep(String("abc")), Keep(Int(1))}));
    std::vector<JsValue*> five;
    for (int i = 1; i <= 5; ++i) five.push_back(Keep(Int(i)));
    EXPECT_EQ("<1,2,3,4>", Construct(kJsCallPlain, five));
    EXPECT_EQ("object <1,2,3,4>", Construct(kJsCallConstruct, five));
    // Construct clears m_result before it calls the constructor, so this second reference keeps
    // the object alive as an argument.
    JsValueRef object = m_result;
    EXPECT_EQ("<1,2,3,4>", Construct(kJsCallPlain, {object.Get()}));
    EXPECT_EQ(kJsVector, m_result.Type());
    // With new, a Vector object argument is not unwrapped.
    EXPECT_EQ("object <NaN,NaN>", Construct(kJsCallConstruct, {object.Get()}));

    // Locals of the test body are destroyed before the fixture is torn down, so they need no entry
    // in ReleaseResults.
    JsValueRef result;
    // Methods are picked by their position in the table, so reordering its rows changes what is
    // called here.
    EXPECT_EQ(1, kJsVectorMethods[2].callback(cx(), object.Get(), kJsCallMethod, 0, nullptr, &result));
    EXPECT_EQ(kJsVector, result.Type());
    // With an integer as `this` the callback returns 0 and leaves an error object in the result
    // slot.
    EXPECT_EQ(0, kJsVectorMethods[0].callback(cx(), Keep(Int(1)), kJsCallMethod, 0, nullptr, &result));
    JsValueRef message;
    JsValue::GetProperty(result.Get(), cx(), context()->Atom(kAtomMessage), &message);
    EXPECT_EQ("Vector.prototype.toString()", Str(message.Get()));
}
