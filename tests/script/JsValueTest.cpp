// Value cells, their counts, and every conversion and comparison.
#include <cmath>
#include <functional>

#include "ScriptTestSupport.h"

using JsValueTest = ScriptTest;

// A new cell floats with a count of 0 until a JsValueRef takes it. Each holder adds one, and the
// cell goes back to the pool when the last one lets go.
TEST_F(JsValueTest, CellsAreCountedByTheirHolders) {
    JsValue* v = Int(7);
    EXPECT_EQ(0, v->m_refCount);
    JsValueRef a, b;
    a.Set(v);
    b.Set(v);
    EXPECT_EQ(2, v->m_refCount);
    a.Set(v);   // the same cell again changes nothing
    EXPECT_EQ(2, v->m_refCount);
    a.Clear();
    EXPECT_EQ(1, v->m_refCount);
    EXPECT_EQ(kJsInt, v->m_type);
    // Read while b still holds the cell. After b.Clear() v points to a returned cell, so the test
    // looks at the pool's count and no longer at v.
    int32_t live = context()->m_valuePool.LiveCount();
    b.Clear();
    EXPECT_EQ(live - 1, context()->m_valuePool.LiveCount());
}

// A copy is a new cell in each case; what differs is the payload. Strings and objects are shared
// and gain a reference, so a change to the object shows through both cells, while a vector is
// duplicated and can be changed through one cell alone.
TEST_F(JsValueTest, CopiesShareStringsAndObjectsButNotVectors) {
    JsValueRef s(String("abc"));
    JsValueRef copy(JsContext::CopyValue(cx(), s.Get()));
    EXPECT_EQ(s->m_string, copy->m_string);
    EXPECT_EQ(2, s->m_string->m_refCount);

    JsValueRef v(Vector({1, 2}));
    JsValueRef vcopy(JsContext::CopyValue(cx(), v.Get()));
    EXPECT_NE(v->m_vector, vcopy->m_vector);
    // Strict equality goes by components, so two vectors in different slots still match.
    EXPECT_TRUE(JsValue::StrictEquals(v.Get(), vcopy.Get()));

    JsValueRef o(JsContext::NewObject(cx()));
    JsValueRef ocopy(JsContext::CopyValue(cx(), o.Get()));
    EXPECT_EQ(o->m_object, ocopy->m_object);
    EXPECT_EQ(2, o->m_object->m_refCount);
}

TEST_F(JsValueTest, AssignIntoChangesTheCellInPlace) {
    JsValueRef variable(Int(1));
    // Remembered so that the test can tell a changed payload from a replaced cell. Anyone else
    // holding this cell sees the new value as well.
    JsValue* cell = variable.Get();
    JsValue::AssignInto(&variable, cx(), Keep(String("x")));
    EXPECT_EQ(cell, variable.Get());
    EXPECT_EQ("x", Str(cell));
    // A floating source is given back after the copy.
    int32_t live = context()->m_valuePool.LiveCount();
    // Float makes a cell that nobody holds. AssignInto copies 2.5 out of it and returns it to the
    // pool, so the live count ends where it began; a leak would leave it one higher.
    JsValue::AssignInto(&variable, cx(), Float(2.5f));
    EXPECT_EQ(live, context()->m_valuePool.LiveCount());
    EXPECT_EQ(2.5f, variable->m_float);
    // With no cell to change in place, AssignInto has to supply one for the empty reference.
    JsValueRef empty;
    JsValue::AssignInto(&empty, cx(), Keep(Int(3)));
    EXPECT_EQ(3, JsValue::ToInt32(empty.Get()));
}

// Every source type over every kind of destination: the destination keeps its cell, takes the
// source's type and payload exactly as CopyValue makes it (strings and objects shared, vectors in
// a slot of their own, booleans as their low byte), and lets go of its old payload.
TEST_F(JsValueTest, AssignIntoAndCopyValueAgreeForEveryType) {
    JsValueRef text(String("abc"));
    JsValueRef object(JsContext::NewObject(cx()));
    JsValueRef oldText(String("old"));
    JsValueRef oldObject(JsContext::NewObject(cx()));
    JsValue* wideBoolean = Bool(1);
    // Written straight into the field, bypassing NewBoolean, to put a stray bit above the low
    // byte. Both ways of copying must turn 0x101 into 1.
    wideBoolean->m_boolean = 0x101;   // only the low byte is the value
    std::vector<JsValueRef> sources;
    for (JsValue* v : {Type(kJsUndefined), Type(kJsNull), wideBoolean, Int(-5), Float(2.5f), Type(kJsNaN),
                       Type(kJsPosInfinity), Type(kJsNegInfinity), Vector({1, 2})})
        sources.emplace_back(v);
    // Adds a second holder of the same cell, not a copy, so the string's own count stays at 1. The
    // same goes for the object below, and the checks after the loops rely on it.
    sources.push_back(text);
    sources.push_back(object);
    sources.emplace_back();   // a null source reads as undefined

    // Checks one copy against its source. TypeOf is used for the source because it may be null,
    // which has to give an undefined cell. A failed ASSERT leaves just this lambda, so the loops
    // carry on with the next pair.
    auto expectCopyOf = [&](JsValue* source, JsValue* copy) {
        int32_t type = JsValue::TypeOf(source);
        ASSERT_EQ(type, copy->m_type);
        switch (type) {
            case kJsBoolean: EXPECT_EQ(1u, copy->m_boolean); break;
            case kJsInt:
            case kJsFloat: EXPECT_EQ(source->m_int, copy->m_int); break;
            case kJsString: EXPECT_EQ(source->m_string, copy->m_string); break;
            case kJsObject: EXPECT_EQ(source->m_object, copy->m_object); break;
            case kJsVector:
                // The slots must differ while the components agree: the same slot would mean the
                // two cells share one vector.
                EXPECT_NE(source->m_vector, copy->m_vector);
                EXPECT_TRUE(source->m_vector->m_vector.Equals(copy->m_vector->m_vector));
                break;
            default: break;
        }
    };
    // Taken once the sources and the old payloads exist. Each pass below has to return every cell
    // it takes, or the final comparison is off.
    const int32_t live = context()->m_valuePool.LiveCount();
    // The destination starts as 0 an empty reference, 1 an int, 2 a string, 3 a vector of three
    // components, or 4 an object. Together they cover payloads that must be released and ones that
    // need no release.
    for (int destination = 0; destination < 5; ++destination) {
        for (const JsValueRef& source : sources) {
            SCOPED_TRACE(testing::Message() << "destination " << destination << ", source type "
                                            << JsValue::TypeOf(source.Get()));
            {
                JsValueRef copy(JsContext::CopyValue(cx(), source.Get()));
                expectCopyOf(source.Get(), copy.Get());
            }
            JsValueRef dest;
            if (destination == 1) dest = JsValueRef(Int(1));
            // The copy shares oldText's string and raises its count to 2. AssignInto has to drop
            // that reference when it overwrites the cell, which is why the count is expected to be
            // 1 again below. Destination 4 does the same with oldObject.
            if (destination == 2) dest = JsValueRef(JsContext::CopyValue(cx(), oldText.Get()));
            if (destination == 3) dest = JsValueRef(Vector({3, 4, 5}));
            if (destination == 4) dest = JsValueRef(JsContext::CopyValue(cx(), oldObject.Get()));
            JsValue* cell = dest.Get();
            JsValue::AssignInto(&dest, cx(), source.Get());
            // cell is null for destination 0, where there is no earlier cell to keep.
            if (cell) {
                EXPECT_EQ(cell, dest.Get());
            }
            expectCopyOf(source.Get(), dest.Get());
            EXPECT_EQ(1, oldText->m_string->m_refCount);
            EXPECT_EQ(1, oldObject->m_object->m_refCount);
        }
    }
    // By now copy and dest from every pass are gone, so a count above 1 would mean that an
    // assignment or copy kept a reference to the shared payload.
    EXPECT_EQ(1, text->m_string->m_refCount);
    EXPECT_EQ(1, object->m_object->m_refCount);
    EXPECT_EQ(live, context()->m_valuePool.LiveCount());
}

namespace {

struct ConversionCase {
    const char* what;
    // A function rather than a ready value, so each cell is made on its row's turn, in the context
    // of the running test.
    std::function<JsValue*(ScriptTest&)> make;
    int boolean;
    int32_t int32;
    // Also gives the expected ToUint16 result, which is the low 16 bits of this value.
    uint32_t uint32;
    float toFloat;
    // The type of the cell that ToNumber produces; its value is not compared in this table.
    int32_t numberType;
    const char* text;
};

}  // namespace

class JsConversionTest : public ScriptTest {
public:
    JsValue* MakeFloat(float f) { return Float(f); }
};

TEST_F(JsConversionTest, Matrix) {
    using S = ScriptTest;
    auto obj = [](S& t) {
        JsValue* o = JsContext::NewObject(t.cx());
        return o;
    };
    // Fractions are cut toward zero, and values out of range stop at the limits: 3e9 becomes
    // INT32_MAX as a signed number but fits unsigned. Negative values reach uint32 through int32,
    // so -2.75 becomes -2 and then 0xFFFFFFFE, and -1e20 becomes INT32_MIN and then 0x80000000.
    // NaN and both infinities give 0 for the integers and for ToFloat alike, so only ToNumber
    // tells them apart. The string "0" is true because it is not empty, while a vector of zeros is
    // false.
    const ConversionCase cases[] = {
        {"null ref", [](S&) { return static_cast<JsValue*>(nullptr); }, 0, 0, 0, 0.0f, kJsNaN, "undefined"},
        {"undefined", [](S& t) { return JsContext::NewUndefined(t.cx()); }, 0, 0, 0, 0.0f, kJsNaN, "undefined"},
        {"null", [](S& t) { return JsContext::NewOfType(t.cx(), kJsNull); }, 0, 0, 0, 0.0f, kJsInt, "null"},
        {"true", [](S& t) { return JsContext::NewBoolean(t.cx(), 1); }, 1, 1, 1, 1.0f, kJsInt, "true"},
        {"false", [](S& t) { return JsContext::NewBoolean(t.cx(), 0); }, 0, 0, 0, 0.0f, kJsInt, "false"},
        {"int 0", [](S& t) { return JsContext::NewInt(t.cx(), 0); }, 0, 0, 0, 0.0f, kJsInt, "0"},
        {"int -5", [](S& t) { return JsContext::NewInt(t.cx(), -5); }, 1, -5, 0xFFFFFFFB, -5.0f, kJsInt, "-5"},
        {"float -0", [](S& t) { return JsContext::NewFloat(t.cx(), -0.0f); }, 0, 0, 0, -0.0f, kJsFloat, "0"},
        {"float 2.75", [](S& t) { return JsContext::NewFloat(t.cx(), 2.75f); }, 1, 2, 2, 2.75f, kJsFloat, "2.75"},
        {"float -2.75", [](S& t) { return JsContext::NewFloat(t.cx(), -2.75f); }, 1, -2, 0xFFFFFFFE, -2.75f, kJsFloat, "-2.75"},
        {"float 3e9", [](S& t) { return JsContext::NewFloat(t.cx(), 3e9f); }, 1, INT32_MAX, 3000000000u, 3e9f, kJsFloat, "3000000000"},
        {"float 1e20", [](S& t) { return JsContext::NewFloat(t.cx(), 1e20f); }, 1, INT32_MAX, 0xFFFFFFFF, 1e20f, kJsFloat, "100000000000000000000"},
        {"float -1e20", [](S& t) { return JsContext::NewFloat(t.cx(), -1e20f); }, 1, INT32_MIN, 0x80000000, -1e20f, kJsFloat, "-100000000000000000000"},
        {"NaN", [](S& t) { return JsContext::NewOfType(t.cx(), kJsNaN); }, 0, 0, 0, 0.0f, kJsNaN, "NaN"},
        {"+Inf", [](S& t) { return JsContext::NewOfType(t.cx(), kJsPosInfinity); }, 1, 0, 0, 0.0f, kJsPosInfinity, "Infinity"},
        {"-Inf", [](S& t) { return JsContext::NewOfType(t.cx(), kJsNegInfinity); }, 1, 0, 0, 0.0f, kJsNegInfinity, "-Infinity"},
        {"\"\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), ""); }, 0, 0, 0, 0.0f, kJsInt, ""},
        {"\"0\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), "0"); }, 1, 0, 0, 0.0f, kJsInt, "0"},
        {"\" 12 \"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), " 12 "); }, 1, 12, 12, 12.0f, kJsInt, " 12 "},
        {"\"2.5\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), "2.5"); }, 1, 2, 2, 2.5f, kJsFloat, "2.5"},
        {"\"abc\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), "abc"); }, 1, 0, 0, 0.0f, kJsNaN, "abc"},
        {"\"-Infinity\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), "-Infinity"); }, 1, 0, 0, 0.0f, kJsNegInfinity, "-Infinity"},
        {"\"4e9\"", [](S& t) { return JsContextState::NewAsciiString(t.cx(), "4e9"); }, 1, INT32_MAX, 4000000000u, 4e9f, kJsFloat, "4e9"},
        {"vector 0,0", [](S& t) { return t.Vector({0, 0}); }, 0, 0, 0, 0.0f, kJsNaN, "<0,0>"},
        {"vector 1,2.5", [](S& t) { return t.Vector({1, 2.5f}); }, 1, 0, 0, 0.0f, kJsNaN, "<1,2.5>"},
        {"object", obj, 1, 0, 0, 0.0f, kJsNaN, "[object Object]"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        JsValue* v = Keep(c.make(*this));
        EXPECT_EQ(c.boolean, JsValue::ToBoolean(v));
        EXPECT_EQ(c.int32, JsValue::ToInt32(v));
        EXPECT_EQ(c.uint32, JsValue::ToUint32(v));
        // For -5 this expects 0xFFFB, and for 3e9, which is 0xB2D05E00, it expects 0x5E00.
        EXPECT_EQ(static_cast<uint16_t>(c.uint32), JsValue::ToUint16(v));
        float f = JsValue::ToFloat(v);
        EXPECT_EQ(c.toFloat, f);
        // Plain equality cannot tell -0.0f from 0.0f, so the sign is compared on its own for the
        // "float -0" row.
        EXPECT_EQ(std::signbit(c.toFloat), std::signbit(f));
        JsValueRef number;
        JsValue::ToNumber(&number, v, cx());
        EXPECT_EQ(c.numberType, number.Type());
        EXPECT_EQ(c.text, Str(v));
    }
}

TEST_F(JsValueTest, ToNumberKeepsNumbersAndToIntegerTruncates) {
    JsValue* f = Keep(Float(-7.9f));
    JsValueRef same;
    JsValue::ToNumber(&same, f, cx());
    // A value that is already a number comes back as the very same cell, not as a copy. Changing
    // the result in place would therefore change the source too.
    EXPECT_EQ(f, same.Get());
    JsValueRef integer;
    JsValue::ToInteger(&integer, f, cx());
    EXPECT_EQ(kJsInt, integer.Type());
    // Truncation goes toward zero; rounding down would have given -8.
    EXPECT_EQ(-7, integer->m_int);
    // Infinity survives ToInteger as its own type, since no int can stand for it, whereas NaN
    // below becomes int 0. The same reference is reused, so each call also has to replace the
    // previous result.
    JsValue::ToInteger(&integer, Keep(String("Infinity")), cx());
    EXPECT_EQ(kJsPosInfinity, integer.Type());
    JsValue::ToInteger(&integer, Keep(Type(kJsNaN)), cx());
    EXPECT_EQ(0, integer->m_int);
}

// Each component carries a state beside its float, and a state other than finite decides the text.
// The middle component stores 0.0 but prints NaN, and further down the stored 1 and 0 print as the
// two infinities.
TEST_F(JsValueTest, VectorTextShowsEveryComponentState) {
    const float values[3] = {1.0f, 0.0f, 2.5f};
    const uint32_t states[3] = {kJsComponentFinite, kJsComponentNaN, kJsComponentFinite};
    JsValue* v = Keep(JsContext::NewVector(cx(), JsVector::FromFloatsAndStates(3, values, states)));
    EXPECT_EQ("<1,NaN,2.5>", Str(v));
    const uint32_t infinite[2] = {kJsComponentPosInfinity, kJsComponentNegInfinity};
    EXPECT_EQ("<Infinity,-Infinity>",
              Str(Keep(JsContext::NewVector(cx(), JsVector::FromFloatsAndStates(2, values, infinite)))));
}

TEST_F(JsValueTest, TypeTexts) {
    // Indexed by type code, so the order has to follow the constants from kJsUndefined to
    // kJsObject. Int and float share "number", while NaN and the infinities have texts of their
    // own. A new type needs an entry here, or the loop reads the wrong text.
    const char* expected[] = {"undefined", "null", "boolean", "number", "number", "NaN",
                              "Infinity", "-Infinity", "string", "vector", "object"};
    for (int32_t type = 0; type <= kJsObject; ++type) {
        JsStringRef text = JsStringRef::Adopt(JsValue::TypeText(type));
        EXPECT_EQ(expected[type], Ascii(Text(text.Get())));
    }
    const char16_t* text = u"untouched";
    int32_t length = -1;
    // 11 lies one past the last type. For an unknown code JsTypeText leaves the length alone, so
    // callers have to set it beforehand.
    JsTypeText(11, &text, &length);
    EXPECT_EQ(-1, length);
}

TEST_F(JsValueTest, ToObjectWrapsPrimitives) {
    struct Case {
        JsValue* value;
        const char16_t* className;
    };
    // NaN has a cell type of its own but no wrapper class of its own: it is wrapped as a Float.
    const Case cases[] = {
        {Keep(Bool(1)), u"Boolean"}, {Keep(Int(5)), u"Int"},     {Keep(Float(1.5f)), u"Float"},
        {Keep(Type(kJsNaN)), u"Float"}, {Keep(String("s")), u"String"}, {Keep(Vector({1, 2})), u"Vector"},
    };
    for (const Case& c : cases) {
        JsValueRef o;
        JsValue::ToObject(&o, c.value, cx());
        ASSERT_TRUE(o.IsObject());
        EXPECT_EQ(0, JsWcsCmp(c.className, o->m_object->GetClassName()));
        // The wrapper's primitive gives the value back.
        JsValueRef back;
        JsValue::ToPrimitiveNumber(&back, o.Get());
        // NaN does not equal itself even under strict equality, so that row is let through by its
        // type.
        EXPECT_TRUE(JsValue::StrictEquals(c.value, back.Get()) || c.value->m_type == kJsNaN);
    }
    JsValueRef none;
    JsValue::ToObject(&none, Keep(Type(kJsNull)), cx());
    // There is no wrapper for null; the result is an undefined cell rather than an object.
    EXPECT_EQ(kJsUndefined, none.Type());
    JsValueRef wrapped;
    JsValue::ToObject(&wrapped, Keep(String("abcd")), cx());
    JsValueRef length;
    // The return value 1 says the property was found. The wrapper answers length from the string
    // inside it, here 4 for "abcd".
    EXPECT_EQ(1, JsValue::GetProperty(wrapped.Get(), cx(), context()->Atom(kAtomLength), &length));
    EXPECT_EQ(4, JsValue::ToInt32(length.Get()));
}

TEST_F(JsValueTest, StrictAndLooseEquality) {
    struct Case {
        const char* what;
        JsValue* a;
        JsValue* b;
        int strict;
        int loose;
    };
    // One cell is used for both sides of the "obj == obj" row, which makes it a test of identity.
    JsValue* obj = Keep(JsContext::NewObject(cx()));
    // Int and float count as one type for strict equality, so 2 === 2.0 holds, but a boolean and a
    // number do not. Loosely, '1' == true holds because both sides become 1, and an object is
    // compared with a string through its text. Null matches undefined and a null reference, yet
    // not 0, although null converts to 0 elsewhere.
    const Case cases[] = {
        {"1 == '1'", Keep(Int(1)), Keep(String("1")), 0, 1},
        {"1 == '1.0'", Keep(Int(1)), Keep(String("1.0")), 0, 1},
        {"0 == ''", Keep(Int(0)), Keep(String("")), 0, 1},
        {"null == undefined", Keep(Type(kJsNull)), Keep(JsContext::NewUndefined(cx())), 0, 1},
        {"null == nullref", Keep(Type(kJsNull)), nullptr, 0, 1},
        {"NaN == NaN", Keep(Type(kJsNaN)), Keep(Type(kJsNaN)), 0, 0},
        {"'abc' === 'abc'", Keep(String("abc")), Keep(String("abc")), 1, 1},
        {"2 === 2.0", Keep(Int(2)), Keep(Float(2.0f)), 1, 1},
        {"0.0 === -0.0", Keep(Float(0.0f)), Keep(Float(-0.0f)), 1, 1},
        {"true == 1", Keep(Bool(1)), Keep(Int(1)), 0, 1},
        {"'1' == true", Keep(String("1")), Keep(Bool(1)), 0, 1},
        {"Infinity == 'Infinity'", Keep(Type(kJsPosInfinity)), Keep(String("Infinity")), 0, 1},
        {"-Infinity == 'Infinity'", Keep(Type(kJsNegInfinity)), Keep(String("Infinity")), 0, 0},
        {"null == 0", Keep(Type(kJsNull)), Keep(Int(0)), 0, 0},
        {"obj == obj", obj, obj, 1, 1},
        {"obj == '[object Object]'", obj, Keep(String("[object Object]")), 0, 1},
        {"vector == vector", Keep(Vector({1, 2})), Keep(Vector({1, 2})), 1, 1},
        {"vector == other", Keep(Vector({1, 2})), Keep(Vector({1, 2, 3})), 0, 0},
        {"undefined == 0", Keep(JsContext::NewUndefined(cx())), Keep(Int(0)), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.strict, JsValue::StrictEquals(c.a, c.b)) << c.what;
        EXPECT_EQ(c.loose, JsValue::LooseEquals(cx(), c.a, c.b)) << c.what;
        // Loose equality has to be symmetric, so each row is also tried with its sides exchanged
        // to reach the conversion of the other operand.
        EXPECT_EQ(c.loose, JsValue::LooseEquals(cx(), c.b, c.a)) << c.what << " (swapped)";
    }
}

TEST_F(JsValueTest, Compare) {
    struct Case {
        const char* what;
        JsValue* a;
        JsValue* b;
        int order;
    };
    // The answer has three states, and equal values count as kJsNotLess. The first row rules out
    // comparing by subtraction: 2147483647 - (-1) wraps to a negative number and would look like
    // less. Two strings compare as text, but one number is enough to make both sides numbers: '10'
    // against 9 is 10 < 9, although as text "10" sorts before "9". A side that becomes NaN, as 'x'
    // does, leaves the pair unordered.
    const Case cases[] = {
        {"2147483647 < -1", Keep(Int(INT32_MAX)), Keep(Int(-1)), kJsNotLess},
        {"'abc' < 'abd'", Keep(String("abc")), Keep(String("abd")), kJsLess},
        {"NaN", Keep(Type(kJsNaN)), Keep(Int(1)), kJsUnordered},
        {"1 < NaN", Keep(Int(1)), Keep(Type(kJsNaN)), kJsUnordered},
        {"'x' < 1 (NaN)", Keep(String("x")), Keep(Int(1)), kJsUnordered},
        {"1 < 1.5", Keep(Int(1)), Keep(Float(1.5f)), kJsLess},
        {"2 < 2", Keep(Int(2)), Keep(Int(2)), kJsNotLess},
        {"-Inf < -Inf", Keep(Type(kJsNegInfinity)), Keep(Type(kJsNegInfinity)), kJsNotLess},
        {"-Inf < 3", Keep(Type(kJsNegInfinity)), Keep(Int(3)), kJsLess},
        {"3 < +Inf", Keep(Int(3)), Keep(Type(kJsPosInfinity)), kJsLess},
        {"'10' < 9 (numbers)", Keep(String("10")), Keep(Int(9)), kJsNotLess},
        {"null < true", Keep(Type(kJsNull)), Keep(Bool(1)), kJsLess},
    };
    for (const Case& c : cases) EXPECT_EQ(c.order, JsValue::Compare(cx(), c.a, c.b)) << c.what;
}

// Values go through number conversion before they are stored: "4" becomes 4, "x" becomes NaN, and
// negative infinity is kept as a component state.
TEST_F(JsValueTest, SetComponentConvertsTheValue) {
    JsValueRef v(Vector({1, 2, 3}));
    EXPECT_EQ(1, JsValue::SetComponent(v.Get(), cx(), 1, Keep(String("4"))));
    EXPECT_EQ(1, JsValue::SetComponent(v.Get(), cx(), 2, Keep(Type(kJsNegInfinity))));
    EXPECT_EQ(1, JsValue::SetComponent(v.Get(), cx(), 0, Keep(String("x"))));
    // Index 3 is one past the last component. This call and the next, whose target is not a
    // vector, return 0, and the text at the end shows that the vector was left unchanged.
    EXPECT_EQ(0, JsValue::SetComponent(v.Get(), cx(), 3, Keep(Int(1))));
    EXPECT_EQ(0, JsValue::SetComponent(Keep(Int(1)), cx(), 0, Keep(Int(1))));
    EXPECT_EQ("<NaN,4,-Infinity>", Str(v.Get()));
}

TEST_F(JsValueTest, PrimitivesGoThroughValueOfAndToString) {
    // valueOf answering a number wins for numbers; toString wins for strings.
    static int s_calls;
    // The callback captures nothing, so it counts through a static. That outlives a single run of
    // the test, hence the reset here.
    s_calls = 0;
    JsValueRef o(JsContext::NewObject(cx()));
    JsValueRef valueOf(JsContext::NewNativeFunction(
        cx(),
        [](JsContextRef* c, JsValue*, int, int, JsValue**, JsValueRef* r) {
            ++s_calls;
            // A native function hands its result back through r and returns 1 for success; the
            // throwing one below puts an error in r and returns 0.
            r->Set(JsContext::NewInt(c, 42));
            return 1;
        },
        0));
    JsValue::PutProperty(o.Get(), context()->Atom(kAtomValueOf), valueOf.Get());
    EXPECT_EQ(42, JsValue::ToInt32(o.Get()));
    EXPECT_EQ("[object Object]", Str(o.Get()));
    // Still 1 after two conversions: ToInt32 made the single call, and the string conversion went
    // to toString without asking valueOf.
    EXPECT_EQ(1, s_calls);
    // A valueOf that throws is skipped: toString's text is read as a number (NaN here).
    JsValueRef thrower(JsContext::NewNativeFunction(
        cx(), [](JsContextRef* c, JsValue*, int, int, JsValue**, JsValueRef* r) {
            r->Set(JsContext::NewError(c, kJsTypeError, "no"));
            return 0;
        }, 0));
    // Replaces the earlier valueOf under the same atom. If the old one were still in place, the
    // number below would be 42 instead of NaN, which comes from reading "[object Object]" as a
    // number.
    JsValue::PutProperty(o.Get(), context()->Atom(kAtomValueOf), thrower.Get());
    JsValueRef number;
    JsValue::ToNumber(&number, o.Get(), cx());
    EXPECT_EQ(kJsNaN, number.Type());
}
