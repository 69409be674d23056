// The Math object: the special-value tables (exact types and signed zeros), ordinary values
// against the framework's own float math bit for bit, vectors, max and min, and random.
#include <bit>

#include "StdlibTestSupport.h"
#include "hux/Libc.h"
#include "runtime/Math.h"

namespace {

// Arguments are the short descriptions that V parses and the expected text is what Describe
// prints, so a row checks the result's type as well as its value: "int:7" and "float:7" are
// different answers.
struct MathCase {
    const char16_t* function;
    std::vector<const char*> args;
    // An owned string, because some rows hold text computed by FloatText next to the literals.
    std::string expected;
};

}  // namespace

class MathObjectTest : public StdlibTest {
protected:
    // Looks the function up on Math and calls it with Math as receiver. The text is built while
    // the local result still holds the cell, so nothing has to outlive the return.
    std::string M(const char16_t* function, std::vector<JsValue*> args) {
        JsValue* math = Global("Math");
        JsValueRef result;
        // Call answers 0 for an exception and -1 for a property that is not a native function;
        // either one fails here before the text is compared.
        EXPECT_EQ(1, Call(Prop(math, function), math, kJsCallMethod, std::move(args), &result));
        return Describe(result.Get());
    }

    // V keeps each argument in the fixture, so the raw pointers stay valid through the call. A row
    // with no arguments makes a call with zero arguments, not one with undefined. The failure
    // label for pow of 2 and 3 reads "pow(i:2 i:3 )".
    void RunTable(const std::vector<MathCase>& cases) {
        for (const MathCase& c : cases) {
            std::vector<JsValue*> args;
            std::string what = Ascii(c.function) + "(";
            for (const char* a : c.args) {
                args.push_back(V(a));
                what += std::string(a) + " ";
            }
            EXPECT_EQ(c.expected, M(c.function, args)) << what << ")";
        }
    }
};

// The rows pin the result type: round, floor, ceil and abs keep an int an int, while fixed answers
// such as cos of 0 or exp of -Infinity are ints even for float or infinite input. A half rounds
// away from zero at 2.5 and -2.5, but -0.5 gives -0. For atan of an infinity the bits 0x3FC90FD8
// lie three float steps below the float nearest to half pi, 0x3FC90FDB, so a library constant
// would not match.
TEST_F(MathObjectTest, OneArgumentSpecialValues) {
    RunTable({
        {u"round", {"f:2.5"}, "float:3"},
        {u"round", {"f:-2.5"}, "float:-3"},
        {u"round", {"f:-0.5"}, "float:-0"},
        {u"round", {"f:0.49"}, "float:0"},
        {u"round", {"f:-0.2"}, "float:-0"},
        {u"round", {"-0"}, "float:-0"},
        {u"round", {"i:-7"}, "int:-7"},
        {u"round", {"+Inf"}, "Infinity"},
        {u"round", {"NaN"}, "NaN"},
        {u"floor", {"f:2.7"}, "float:2"},
        {u"floor", {"i:7"}, "int:7"},
        {u"floor", {"f:0.5"}, "float:0"},
        {u"floor", {"-0"}, "float:-0"},
        {u"floor", {"f:-0.5"}, "float:-1"},
        {u"floor", {"-Inf"}, "-Infinity"},
        {u"ceil", {"f:-0.5"}, "float:-0"},
        {u"ceil", {"f:0.5"}, "float:1"},
        {u"ceil", {"i:-3"}, "int:-3"},
        {u"ceil", {"-0"}, "float:-0"},
        {u"cos", {"i:0"}, "int:1"},
        {u"cos", {"-0"}, "int:1"},
        {u"cos", {"+Inf"}, "NaN"},
        {u"exp", {"i:0"}, "int:1"},
        {u"exp", {"-Inf"}, "int:0"},
        {u"exp", {"+Inf"}, "Infinity"},
        {u"acos", {"i:1"}, "int:0"},
        {u"acos", {"f:1.5"}, "NaN"},
        {u"acos", {"i:-2"}, "NaN"},
        {u"acos", {"-Inf"}, "NaN"},
        {u"log", {"i:1"}, "int:0"},
        {u"log", {"i:0"}, "-Infinity"},
        {u"log", {"-0"}, "-Infinity"},
        {u"log", {"i:-1"}, "NaN"},
        {u"log", {"+Inf"}, "Infinity"},
        {u"log", {"-Inf"}, "NaN"},
        {u"asin", {"-0"}, "float:-0"},
        {u"asin", {"i:0"}, "int:0"},
        {u"asin", {"f:1.01"}, "NaN"},
        {u"atan", {"-0"}, "float:-0"},
        {u"atan", {"+Inf"}, FloatText(std::bit_cast<float>(0x3FC90FD8u))},
        {u"atan", {"-Inf"}, FloatText(-std::bit_cast<float>(0x3FC90FD8u))},
        {u"sin", {"-0"}, "float:-0"},
        {u"sin", {"-Inf"}, "NaN"},
        {u"tan", {"i:0"}, "int:0"},
        {u"sqrt", {"-0"}, "float:-0"},
        {u"sqrt", {"f:-0.1"}, "NaN"},
        {u"sqrt", {"+Inf"}, "Infinity"},
        {u"sqrt", {"-Inf"}, "NaN"},
        {u"sqrt", {"s:16"}, "float:4"},
        {u"abs", {"-Inf"}, "Infinity"},
        {u"abs", {"i:-5"}, "int:5"},
        {u"abs", {"-0"}, "float:0"},
        {u"abs", {"f:-1.5"}, "float:1.5"},
        {u"abs", {"NaN"}, "NaN"},
        {u"abs", {"s:-3"}, "int:3"},
        {u"abs", {"u"}, "NaN"},
        {u"abs", {"null"}, "int:0"},
        // The one int whose negation does not fit: its magnitude as a float.
        {u"abs", {"i:-2147483648"}, "float:2.14748365e+09"},
        {u"abs", {}, "NaN"},
        {u"sin", {}, "NaN"},
    });
}

// Expected values come from the same qorHux functions instead of literals or the host's math,
// whose last bit may differ. FloatText prints nine significant digits, enough to tell any two
// finite floats apart, so equal text means equal value.
TEST_F(MathObjectTest, OrdinaryValuesComeFromTheFrameworkMath) {
    struct Lib {
        const char16_t* function;
        float x;
        float expected;
    };
    const Lib cases[] = {
        {u"sin", 1.0f, qorHuxSinf(1.0f)},       {u"cos", 2.0f, qorHuxCosf(2.0f)},
        {u"tan", 0.5f, qorHuxTanf(0.5f)},       {u"asin", 0.5f, qorHuxAsinf(0.5f)},
        {u"acos", -0.5f, qorHuxAcosf(-0.5f)},   {u"atan", 3.0f, qorHuxAtanf(3.0f)},
        {u"exp", 1.5f, qorHuxExpf(1.5f)},       {u"log", 10.0f, qorHuxLogf(10.0f)},
        {u"sqrt", 2.0f, qorHuxSqrtf(2.0f)},     {u"floor", -2.5f, qorHuxFloorf(-2.5f)},
        {u"ceil", 2.25f, qorHuxCeilf(2.25f)},   {u"round", 7.5f, qorHuxRoundf(7.5f)},
    };
    // A fresh cell starts with count 0, so the argument goes through Keep before the call uses it.
    for (const Lib& c : cases)
        EXPECT_EQ(FloatText(c.expected), M(c.function, {Keep(Float(c.x))})) << Ascii(c.function);
    // An int argument goes through the float conversion.
    EXPECT_EQ(FloatText(qorHuxSinf(2.0f)), M(u"sin", Vs({"i:2"})));
    // Both arguments reach the power function as floats, the int 2 as 2.0f.
    EXPECT_EQ(FloatText(qorHuxPowf(2.0f, 0.5f)), M(u"pow", Vs({"i:2", "f:0.5"})));
    // The first argument is y and the second x; swapping them would give the angle of 2 over 1.
    EXPECT_EQ(FloatText(qorHuxAtan2f(1.0f, 2.0f)), M(u"atan2", Vs({"i:1", "i:2"})));
    // A float is finite in the tables whatever its payload: only the NaN and infinity types are
    // the special values.
    EXPECT_EQ("float:inf", M(u"abs", {Keep(Float(-INFINITY))}));
    EXPECT_EQ("float:inf", M(u"floor", {Keep(Float(INFINITY))}));
    // The same infinity as a value type, not as a float payload, prints as "Infinity"; the two
    // forms stay distinct through floor.
    EXPECT_EQ("Infinity", M(u"floor", Vs({"+Inf"})));
}

// Computed powers are floats even for two ints, so -2 to the 3 is "float:-8", while answers fixed
// by a special case are the ints 0 and 1. An exponent of zero wins over a NaN base. An odd
// integral exponent keeps the sign of -0 and -Infinity: -Infinity to the -3 is -0, to the -2 it is
// 0. A base of magnitude 1 with an infinite exponent is NaN. A missing exponent gives NaN and a
// third argument is ignored.
TEST_F(MathObjectTest, PowTable) {
    RunTable({
        // 1/3 of two ints is the int 0 in this engine; the non-integral exponent is a float.
        {u"pow", {"i:-8", "f:0.333333343"}, "NaN"},
        {u"pow", {"i:-2", "i:3"}, "float:-8"},
        {u"pow", {"i:-2", "f:2"}, "float:4"},
        {u"pow", {"i:0", "i:-1"}, "Infinity"},
        {u"pow", {"NaN", "i:0"}, "int:1"},
        {u"pow", {"NaN", "-0"}, "int:1"},
        {u"pow", {"NaN", "i:1"}, "NaN"},
        {u"pow", {"i:2", "NaN"}, "NaN"},
        {u"pow", {"i:0", "i:2"}, "int:0"},
        {u"pow", {"i:0", "i:0"}, "int:1"},
        {u"pow", {"-0", "i:3"}, "float:-0"},
        {u"pow", {"-0", "i:2"}, "int:0"},
        {u"pow", {"-0", "f:0.5"}, "int:0"},
        {u"pow", {"-0", "i:0"}, "int:1"},
        {u"pow", {"-0", "i:-3"}, "-Infinity"},
        {u"pow", {"-0", "i:-2"}, "Infinity"},
        {u"pow", {"i:2", "+Inf"}, "Infinity"},
        {u"pow", {"i:-2", "-Inf"}, "int:0"},
        {u"pow", {"f:0.5", "+Inf"}, "int:0"},
        {u"pow", {"f:-0.5", "-Inf"}, "Infinity"},
        {u"pow", {"i:0", "-Inf"}, "Infinity"},
        {u"pow", {"i:1", "+Inf"}, "NaN"},
        {u"pow", {"i:-1", "-Inf"}, "NaN"},
        {u"pow", {"+Inf", "+Inf"}, "Infinity"},
        {u"pow", {"+Inf", "-Inf"}, "int:0"},
        {u"pow", {"+Inf", "f:0.5"}, "Infinity"},
        {u"pow", {"+Inf", "i:0"}, "int:1"},
        {u"pow", {"+Inf", "i:-1"}, "int:0"},
        {u"pow", {"-Inf", "+Inf"}, "Infinity"},
        {u"pow", {"-Inf", "-Inf"}, "int:0"},
        {u"pow", {"-Inf", "i:3"}, "-Infinity"},
        {u"pow", {"-Inf", "i:2"}, "Infinity"},
        {u"pow", {"-Inf", "f:0.5"}, "Infinity"},
        {u"pow", {"-Inf", "i:0"}, "int:1"},
        {u"pow", {"-Inf", "i:-3"}, "float:-0"},
        {u"pow", {"-Inf", "i:-2"}, "int:0"},
        {u"pow", {"-Inf", "f:-0.5"}, "int:0"},
        {u"pow", {"i:2"}, "NaN"},
        {u"pow", {"i:2", "i:3", "i:4"}, "float:8"},
    });
    // A scalar base does not spread over a vector exponent; the reverse, a vector base with a
    // scalar exponent, works and is tested in VectorPowAndAtan2.
    EXPECT_EQ("NaN", M(u"pow", {V("i:2"), Keep(Vector({1, 2}))}));
}

// The sign of a zero picks the half plane: y of 0 with x of -0 gives pi, and y of -0 with x of -0
// gives minus pi. Against x of +Infinity a positive y gives the int 0, but a negative y needs a
// float, since an int cannot hold -0.
TEST_F(MathObjectTest, Atan2Table) {
    const std::string halfPi = FloatText(std::bit_cast<float>(0x3FC90FD8u));
    const std::string minusHalfPi = FloatText(-std::bit_cast<float>(0x3FC90FD8u));
    // One float step above the float nearest to pi, 0x40490FDB. The texts differ, 3.14159298
    // against 3.14159274, so the comparison notices a swap.
    const std::string pi = FloatText(std::bit_cast<float>(0x40490FDCu));
    const std::string minusPi = FloatText(-std::bit_cast<float>(0x40490FDCu));
    RunTable({
        {u"atan2", {"i:1", "i:0"}, halfPi},
        {u"atan2", {"f:2.5", "-0"}, halfPi},
        {u"atan2", {"i:-1", "-0"}, minusHalfPi},
        {u"atan2", {"i:0", "i:1"}, "float:0"},
        {u"atan2", {"i:0", "i:0"}, "float:0"},
        {u"atan2", {"i:0", "i:-1"}, pi},
        {u"atan2", {"i:0", "-0"}, pi},
        {u"atan2", {"-0", "i:1"}, "float:-0"},
        {u"atan2", {"-0", "i:0"}, "float:-0"},
        {u"atan2", {"-0", "i:-1"}, minusPi},
        {u"atan2", {"-0", "-0"}, minusPi},
        {u"atan2", {"+Inf", "+Inf"}, FloatText(std::bit_cast<float>(0x3F490FD8u))},
        {u"atan2", {"+Inf", "-Inf"}, FloatText(std::bit_cast<float>(0x4016CBE2u))},
        {u"atan2", {"-Inf", "+Inf"}, FloatText(-std::bit_cast<float>(0x3F490FD8u))},
        {u"atan2", {"-Inf", "-Inf"}, FloatText(-std::bit_cast<float>(0x4016CBE2u))},
        {u"atan2", {"NaN", "i:1"}, "NaN"},
        {u"atan2", {"i:1", "NaN"}, "NaN"},
        {u"atan2", {"i:1", "+Inf"}, "int:0"},
        {u"atan2", {"i:0", "+Inf"}, "int:0"},
        {u"atan2", {"i:1", "-Inf"}, pi},
        {u"atan2", {"i:-1", "+Inf"}, "float:-0"},
        {u"atan2", {"-0", "+Inf"}, "float:-0"},
        {u"atan2", {"-0", "-Inf"}, minusPi},
        {u"atan2", {"+Inf", "i:-5"}, halfPi},
        {u"atan2", {"-Inf", "i:5"}, minusHalfPi},
        {u"atan2", {"i:1"}, "NaN"},
    });
}

// The order of arguments matters: max of +Infinity then NaN is Infinity, while NaN then +Infinity
// is NaN, so whichever decisive value comes first settles the answer. Finite answers are floats
// even when the arguments are ints. -0 counts as below 0 in either order, and an empty call gives
// the starting value, -Infinity for max and Infinity for min.
TEST_F(MathObjectTest, MaxAndMinExamineArgumentsInOrder) {
    RunTable({
        {u"max", {}, "-Infinity"},
        {u"min", {}, "Infinity"},
        {u"max", {"i:1", "i:2"}, "float:2"},
        {u"min", {"i:1", "i:2"}, "float:1"},
        {u"max", {"-0", "i:0"}, "float:0"},
        {u"max", {"i:0", "-0"}, "float:0"},
        {u"min", {"i:0", "-0"}, "float:-0"},
        {u"min", {"-0", "i:0"}, "float:-0"},
        {u"max", {"+Inf", "NaN"}, "Infinity"},
        {u"max", {"NaN", "+Inf"}, "NaN"},
        {u"max", {"-Inf"}, "-Infinity"},
        {u"max", {"-Inf", "i:3"}, "float:3"},
        {u"min", {"+Inf", "i:3"}, "float:3"},
        {u"min", {"i:3", "-Inf", "NaN"}, "-Infinity"},
        {u"max", {"s:7", "f:6.5", "true"}, "float:7"},
        {u"min", {"i:4", "i:-9", "i:2"}, "float:-9"},
        {u"max", {"u"}, "NaN"},
    });
    // A vector is not searched for its largest component; it counts as NaN.
    EXPECT_EQ("NaN", M(u"max", {Keep(Vector({1, 2}))}));
}

// Component text carries no type prefix, so these rows check values and signs but not int against
// float. A bad component turns only itself into NaN.
TEST_F(MathObjectTest, VectorsWorkComponentByComponent) {
    EXPECT_EQ("vec:<2,NaN,0>", M(u"sqrt", {Keep(Vector({4, -1, 0}))}));
    // A component of -0 keeps its sign here, unlike the scalar row in the first table, where abs
    // of -0 is 0.
    EXPECT_EQ("vec:<-0,2.5>", M(u"abs", {Keep(Vector({-0.0f, -2.5f}))}));
    EXPECT_EQ("vec:<1,1>", M(u"exp", {Keep(Vector({0, 0}))}));
    EXPECT_EQ("vec:<1,1>", M(u"cos", {Keep(Vector({0, -0.0f}))}));
    EXPECT_EQ("vec:<-0,0,3,-3>", M(u"round", {Keep(Vector({-0.5f, 0.25f, 2.5f, -2.5f}))}));
    EXPECT_EQ("vec:<0,-Infinity,NaN>", M(u"log", {Keep(Vector({1, 0, -1}))}));

    // Special components through a vector with states.
    float values[4] = {0, 0, 0, 5};
    // Describe prints a component by its state, so the zeros stored beside the three special
    // states never show; only the last component, 5, is read as a number.
    uint32_t states[4] = {kJsComponentNaN, kJsComponentPosInfinity, kJsComponentNegInfinity, kJsComponentFinite};
    JsValue* special = Keep(JsContext::NewVector(cx(), JsVector::FromFloatsAndStates(4, values, states)));
    EXPECT_EQ("vec:<NaN,Infinity,Infinity,5>", M(u"abs", {special}));
    // substr(6) drops the six characters of "float:", because components print without a type.
    EXPECT_EQ("vec:<NaN,Infinity,0," + FloatText(qorHuxExpf(5)).substr(6) + ">", M(u"exp", {special}));
    const std::string halfPi = FloatText(std::bit_cast<float>(0x3FC90FD8u)).substr(6);
    // With the prefix gone, a minus sign in front of the text is enough to write the negative
    // angle.
    EXPECT_EQ("vec:<NaN," + halfPi + ",-" + halfPi + "," + FloatText(qorHuxAtanf(5)).substr(6) + ">",
              M(u"atan", {special}));
    EXPECT_EQ("vec:<NaN,Infinity,NaN," + FloatText(qorHuxSqrtf(5)).substr(6) + ">", M(u"sqrt", {special}));
    EXPECT_EQ("vec:<NaN,Infinity,-Infinity,5>", M(u"floor", {special}));
}

// Each component pair follows the scalar tables, including the signs of zeros.
TEST_F(MathObjectTest, VectorPowAndAtan2) {
    // Vector with vector: up to the smaller count.
    EXPECT_EQ("vec:<8,9>", M(u"pow", {Keep(Vector({2, 3, 4})), Keep(Vector({3, 2}))}));
    // 0 to the 0 is 1, and -0 to the odd power 3 stays -0.
    EXPECT_EQ("vec:<1,-0>", M(u"pow", {Keep(Vector({0, -0.0f})), Keep(Vector({0, 3}))}));
    // Vector with scalar: the scalar for every component.
    EXPECT_EQ("vec:<4,9,16>", M(u"pow", {Keep(Vector({2, 3, 4})), V("i:2")}));
    // The infinite exponent applies to both components: the base above 1 grows to Infinity, the
    // base below 1 falls to 0.
    EXPECT_EQ("vec:<Infinity,0>", M(u"pow", {Keep(Vector({2, 0.5f})), V("+Inf")}));
    // The string "x" converts to NaN, which then spoils every component.
    EXPECT_EQ("vec:<NaN,NaN>", M(u"pow", {Keep(Vector({2, 3})), V("s:x")}));
    const std::string pi = FloatText(std::bit_cast<float>(0x40490FDCu)).substr(6);
    // The pairs are (0, 1), (0, -1) and (-0, 1), giving 0, pi and -0.
    EXPECT_EQ("vec:<0," + pi + ",-0>", M(u"atan2", {Keep(Vector({0, 0, -0.0f})), Keep(Vector({1, -1, 1}))}));
    EXPECT_EQ("vec:<0,-0>", M(u"atan2", {Keep(Vector({1, -1})), V("+Inf")}));
}

// random draws from the sequence that qorHuxSrand seeds, so each expected value depends on the
// seeding just before it.
TEST_F(MathObjectTest, RandomFollowsTheSharedSequence) {
    qorHuxSrand(1);
    // One step from seed 1 is 1103515245 + 12345 = 1103527590; its bits above the low 16 are
    // 16838, and random divides that by 32767.
    EXPECT_EQ(FloatText(16838.0f / 32767.0f), M(u"random", {}));
    // A seed whose next value is 0x7FFF: random answers exactly 1.
    uint32_t inverse = 1103515245u;
    // Newton's iteration for the inverse of an odd number modulo 2 to the 32. The number itself is
    // right in the low 3 bits and each round doubles that: 6, 12, 24, 48, so five rounds are more
    // than enough. It relies on unsigned wraparound.
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
    // Solves seed * 1103515245 + 12345 = 0x7FFF0000 for the seed, so the next value is 32767 and
    // the quotient is 1.
    qorHuxSrand((0x7FFF0000u - 12345u) * inverse);
    EXPECT_EQ("float:1", M(u"random", {}));
    // The same inversion with a next state of 0 gives the lower end of the range, which is also
    // reachable.
    qorHuxSrand((0u - 12345u) * inverse);
    EXPECT_EQ("float:0", M(u"random", {}));
    // Leaves a known seed behind, since the sequence outlives this test.
    qorHuxSrand(1);
}

// Compares bit patterns, so a constant that is off by one float step fails. PI has the same bits
// as the pi that atan2 returns.
TEST_F(MathObjectTest, Constants) {
    struct Constant {
        const char16_t* name;
        uint32_t bits;
    };
    const Constant constants[] = {
        {u"E", 0x402DF855},      {u"LN10", 0x40135D8D}, {u"LN2", 0x3F317215},     {u"LOG2E", 0x3FB8AA3B},
        {u"LOG10E", 0x3EDE5BC8}, {u"PI", 0x40490FDC},   {u"SQRT1_2", 0x3F3504F7}, {u"SQRT2", 0x3FB504F7},
    };
    for (const Constant& c : constants) {
        JsValue* v = Prop(Global("Math"), c.name);
        // Stops before m_float is read from a cell that does not hold a float.
        ASSERT_EQ(kJsFloat, JsValue::TypeOf(v)) << Ascii(c.name);
        EXPECT_EQ(c.bits, std::bit_cast<uint32_t>(v->m_float)) << Ascii(c.name);
    }
}
