// Error objects, the seven constructors and the uncaught-exception report.
#include "ScriptTestSupport.h"

// Checks error objects from creation to printing. Construct runs an entry of the constructor table
// with a chosen call kind, and Property reads the result back by ordinary lookup, so inherited
// values count too. The uncaught-exception report arrives in fragments through an output callback
// that appends to m_pieces, and the tests compare that list whole, so the way the text is split
// matters as much as its wording. A test that reports more than once has to empty the list in
// between.
class JsErrorTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        m_pieces.clear();
        JsContext::SetErrorOutputCallback(cx(), Collect, &m_pieces);
    }
    static void Collect(const char16_t* text, int32_t length, void* user) {
        // The length comes from the caller, so the text is cut by count and needs no terminator.
        static_cast<std::vector<std::string>*>(user)->push_back(Ascii(std::u16string(text, static_cast<size_t>(length))));
    }
    JsValue* Construct(int kind, std::vector<JsValue*> args, int callKind = kJsCallConstruct) {
        JsValueRef result;
        EXPECT_EQ(1, JsErrorConstructor[kind](cx(), nullptr, callKind, static_cast<int>(args.size()), args.data(), &result));
        return Keep(result.Get());
    }
    std::string Property(JsValue* v, JsStandardAtom which) {
        JsValueRef out;
        JsValue::GetProperty(v, cx(), context()->Atom(which), &out);
        return Str(out.Get());
    }
    std::vector<std::string> m_pieces;
};

TEST_F(JsErrorTest, ConstructorsWithAndWithoutNew) {
    for (int callKind : {kJsCallConstruct, kJsCallPlain}) {
        JsValue* e = Construct(kJsTypeError, {Keep(String("x"))}, callKind);
        EXPECT_EQ(1, JsValue::IsInstanceOf(e, JsError::ClassName()));
        EXPECT_EQ(1, JsValue::IsInstanceOf(e, JsObject::ClassName()));
        EXPECT_EQ("TypeError", Property(e, kAtomName));
        EXPECT_EQ("x", Property(e, kAtomMessage));
    }
    struct Case {
        int kind;
        JsValue* arg;
        // Tells a missing argument from an undefined one, since both have a null arg: false passes
        // argc 0 and gives the message "", true passes one null pointer and gives "undefined".
        bool hasArg;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {kJsError, nullptr, false, "Error", ""},
        {kJsRangeError, Keep(Int(5)), true, "RangeError", "5"},
        {kJsError, nullptr, true, "Error", "undefined"},
        {kJsEvalError, Keep(String("e")), true, "EvalError", "e"},
        {kJsReferenceError, Keep(String("r")), true, "ReferenceError", "r"},
        {kJsSyntaxError, Keep(String("s")), true, "SyntaxError", "s"},
        {kJsURIError, Keep(String("u")), true, "URIError", "u"},
    };
    for (const Case& c : cases) {
        JsValue* e = c.hasArg ? Construct(c.kind, {c.arg}) : Construct(c.kind, {});
        EXPECT_EQ(c.name, Property(e, kAtomName));
        EXPECT_EQ(c.message, Property(e, kAtomMessage));
    }
    // Without a message the error has no own "message": the prototype's empty one shows.
    JsValue* bare = Construct(kJsError, {});
    // Zero own properties also means that "name" is inherited, not stored on the instance.
    EXPECT_EQ(0, bare->m_object->m_properties.Count());
    EXPECT_EQ("[object Error]", Str(bare));
}

TEST_F(JsErrorTest, ReportPieces) {
    JsValue* e = Keep(JsContext::NewError(cx(), kJsTypeError, "value has no properties."));
    static_cast<JsError*>(e->m_object)->Report();
    EXPECT_EQ((std::vector<std::string>{"nujs runtime exception", " : ", "TypeError", " : ",
                                        "value has no properties.", "\n"}),
              m_pieces);

    m_pieces.clear();
    // With a source name and a non-zero line, two more values and their separators go in before
    // the error name, so six pieces become ten.
    context()->m_sourceName = JsStringRef::Adopt(JsString::Create(u"main"));
    context()->m_sourceLine = 12;
    static_cast<JsError*>(e->m_object)->Report();
    EXPECT_EQ((std::vector<std::string>{"nujs runtime exception", " : ", "main", " : ", "12", " : ", "TypeError",
                                        " : ", "value has no properties.", "\n"}),
              m_pieces);

    m_pieces.clear();
    // A zero line drops the source name as well, although m_sourceName still holds "main".
    context()->m_sourceLine = 0;
    // Report takes the name from the property at the time of printing and converts it to text, so
    // the number 42 replaces "TypeError".
    JsValue::PutProperty(e, context()->Atom(kAtomName), Keep(Int(42)));
    static_cast<JsError*>(e->m_object)->Report();
    EXPECT_EQ((std::vector<std::string>{"nujs runtime exception", " : ", "42", " : ", "value has no properties.", "\n"}),
              m_pieces);
}

TEST_F(JsErrorTest, KindsOutsideTheTableAreErrors) {
    JsValue* e = Keep(JsContext::NewError(cx(), 99, "m"));
    EXPECT_EQ("Error", Property(e, kAtomName));
    // An empty context reference yields no error object at all, so callers of NewError have to
    // expect null.
    JsContextRef none;
    EXPECT_EQ(nullptr, JsContext::NewError(&none, kJsError, "m"));
}
