// The run loop executes some instruction sequences as one step and builds frames without an
// Arguments object where none can be read. Seeded random programs run once with all of that
// and once instruction by instruction (a watchdog of limit 1 never lets a pair combine), and
// everything a script or its host can observe must agree: the answer, the result, the globals,
// the stack, the cells left alive, and where a watchdog stop lands.
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <set>

#include "ScriptTestSupport.h"
#include "hux/Heap.h"
#include "script/JsInterpreter.h"
#include "support/ScriptProgramWriter.h"

namespace {

constexpr int32_t kInts[] = {0, 1, -1, 2, 3, 7, -7, 65536, 46341, INT_MIN, INT_MAX};
constexpr float kFloats[] = {0.5f, -0.0f, 2.5f, -3.75f, 1e30f};
constexpr const char* kStrings[] = {"07", "7", "", "abc", "-1"};
constexpr const char* kVariables[] = {"g0", "g1", "g2", "g3"};
constexpr uint8_t kImmediateOps[] = {kOp_ADD, kOp_SUB, kOp_MUL, kOp_MOD, kOp_LT, kOp_LE, kOp_GE, kOp_GT};
constexpr uint8_t kBinaryOps[] = {kOp_ADD, kOp_SUB, kOp_MUL, kOp_MOD, kOp_LT, kOp_LE, kOp_GE, kOp_GT,
                                  kOp_DIV, kOp_EQ, kOp_STRICTEQ, kOp_BITAND, kOp_SHL};
constexpr uint8_t kCompareOps[] = {kOp_LT, kOp_LE, kOp_GE, kOp_GT};
constexpr uint8_t kStepOps[] = {kOp_PREINC, kOp_PREDEC, kOp_POSTINC, kOp_POSTDEC};

// Local slots of every generated function: 0 the Arguments object, 1-2 the parameters, 1-4 the
// variables, 5-6 the counters of (at most two) nested loops, which nothing else writes.
constexpr uint8_t kParameters = 2;
constexpr uint32_t kFirstCounter = 5;
constexpr uint16_t kLocals = 7;

// Writes one program: main code that fills the globals and calls `body`, which may call a
// function that reads `arguments` (fA), one that does not (fN), the method o.m and the
// constructor C. Loops count a counter of their own up or down to a small bound, every jump
// out of a loop goes forward, and only `body` calls, so every program ends.
class ProgramGenerator {
public:
    explicit ProgramGenerator(uint32_t seed) : m_rng(seed) {}

    ZuptAssembler Generate() {
        for (const char* name : {"g0", "g1", "g2", "g3", "o", "fA", "fN", "C", "body", "r", "e"}) m_z.DeclareGlobal(name);
        const Label body = m_z.NewLabel(), fA = m_z.NewLabel(), fN = m_z.NewLabel(), method = m_z.NewLabel(),
                    ctor = m_z.NewLabel();
        m_role = kMain;
        for (const char* g : kVariables) {
            m_z.PUSH_GLOBAL(g);
            Leaf();
            m_z.ASSIGN().POP();
        }
        m_z.PUSH_GLOBAL("o").NEW_OBJECT();
        Leaf();
        m_z.INIT_PROP("p");
        Leaf();
        m_z.INIT_PROP("q").NEW_FUNCTION(method, kParameters, kLocals).INIT_PROP("m").ASSIGN().POP();
        m_z.PUSH_GLOBAL("fA").NEW_FUNCTION(fA, kParameters, kLocals).ASSIGN().POP();
        m_z.PUSH_GLOBAL("fN").NEW_FUNCTION(fN, kParameters, kLocals).ASSIGN().POP();
        m_z.PUSH_GLOBAL("C").NEW_FUNCTION(ctor, kParameters, kLocals).ASSIGN().POP();
        m_z.PUSH_GLOBAL("body").NEW_FUNCTION(body, kParameters, kLocals).ASSIGN().POP();
        m_z.PUSH_GLOBAL("r").PUSH_GLOBAL("body");
        Leaf();
        Leaf();
        m_z.CALL(2).ASSIGN().POP();
        Finish(Pick(2) ? "r" : nullptr);

        Function(body, kBody, 5 + Pick(6));
        Function(fA, kReadsArguments, 1 + Pick(3));
        Function(fN, kIgnoresArguments, 1 + Pick(3));
        Function(method, kMethod, 1 + Pick(3));
        Function(ctor, kConstructor, 1 + Pick(3));
        return m_z;
    }

private:
    using Label = ZuptAssembler::Label;
    enum Role { kMain, kBody, kReadsArguments, kIgnoresArguments, kMethod, kConstructor };

    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    template <typename T, size_t N>
    T Any(const T (&table)[N]) { return table[Pick(static_cast<int>(N))]; }
    bool InFunction() const { return m_role != kMain; }
    bool HasThis() const { return m_role == kMethod || m_role == kConstructor; }

    void Function(Label entry, Role role, int statements) {
        m_role = role;
        m_z.Bind(entry);
        // Only fA reads `arguments`: at once, or only on some paths (after a jump, in a handler).
        if (role == kReadsArguments && Pick(2)) m_z.PUSH_LOCAL(3).PUSH_LOCAL(0).GET_PROP("length").ASSIGN().POP();
        Block(0, statements);
        switch (Pick(5)) {
            case 0: Expression(1); m_z.RETURN(); break;
            case 1: m_z.PUSH_UNDEFINED().RETURN(); break;
            case 2: m_z.PUSH_NULL().RETURN(); break;
            case 3: m_z.PUSH_UNDEFINED().END(); break;
            default: m_z.PUSH_LOCAL(1).RETURN(); break;
        }
    }

    // Main code's last words: a global, or a constant returned as one step.
    void Finish(const char* global) {
        if (global)
            m_z.PUSH_GLOBAL(global).END();
        else if (Pick(2))
            m_z.PUSH_UNDEFINED().END();
        else
            m_z.PUSH_NULL().END();
    }

    // A variable's own cell: a writable local or a global.
    void Variable() {
        if (InFunction() && Pick(2))
            m_z.PUSH_LOCAL(1 + static_cast<uint32_t>(Pick(4)));
        else
            m_z.PUSH_GLOBAL(Any(kVariables));
    }

    // A local for reading, the loop counters included.
    uint32_t ReadableLocal() { return 1 + static_cast<uint32_t>(Pick(4 + m_loops)); }

    void Leaf() {
        switch (Pick(InFunction() ? 14 : 9)) {
            case 0:
            case 1: m_z.PUSH_INT(Any(kInts)); break;
            case 2: m_z.PUSH_FLOAT(Any(kFloats)); break;
            case 3: m_z.PUSH_INT(Pick(2)).PUSH_INT(0).DIV(); break;   // NaN or +Infinity
            case 4: m_z.PUSH_STRING(std::string_view(Any(kStrings))); break;
            case 5: m_z.PUSH_BOOL(Pick(2)); break;
            case 6: Pick(2) ? m_z.PUSH_UNDEFINED() : m_z.PUSH_NULL(); break;
            case 7: m_z.PUSH_GLOBAL(Any(kVariables)); break;
            case 8:
                // Main code fills o only after the variables.
                InFunction() && Pick(2) ? m_z.PUSH_GLOBAL("o").GET_PROP(Pick(2) ? "p" : "q") : m_z.NEW_OBJECT();
                break;
            case 9:
            case 10: m_z.PUSH_LOCAL(ReadableLocal()); break;
            case 11:
                if (HasThis()) {
                    m_z.PUSH_THIS().GET_PROP(Pick(2) ? "p" : "q");
                    break;
                }
                [[fallthrough]];
            case 12:
                if (m_role == kReadsArguments) {
                    m_z.PUSH_LOCAL(0).PUSH_INT(Pick(4)).GET_ELEM();
                    break;
                }
                [[fallthrough]];
            default: m_z.PUSH_INT(Any(kInts)); break;
        }
    }

    // Code that pushes one value.
    void Expression(int depth) {
        if (depth >= 3) return Leaf();
        switch (Pick(13)) {
            case 0:
            case 1: return Leaf();
            case 2: Expression(depth + 1); m_z.PUSH_INT(Any(kInts)).Raw(Any(kImmediateOps)); return;
            case 3:
                if (!InFunction()) return Leaf();
                m_z.PUSH_LOCAL(ReadableLocal()).PUSH_INT(Any(kInts)).Raw(Any(kImmediateOps));
                return;
            case 4: Expression(depth + 1); Expression(depth + 1); m_z.Raw(Any(kBinaryOps)); return;
            case 5: Variable(); m_z.Raw(Any(kStepOps)); return;
            case 6: Variable(); Expression(depth + 1); m_z.ASSIGN(); return;
            case 7: Expression(depth + 1); m_z.DUP().Raw(Any(kBinaryOps)); return;
            case 8: Expression(depth + 1); m_z.Raw(Pick(2) ? kOp_NEG : kOp_NOT); return;
            case 9: m_z.PUSH_GLOBAL("o"); Expression(depth + 1); m_z.PUT_PROP(Pick(2) ? "p" : "q"); return;
            default:
                if (m_role != kBody) return Leaf();
                return Call(depth);
        }
    }

    void Arguments(int depth, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Expression(depth + 1);
    }

    void Call(int depth) {
        const uint32_t argc = static_cast<uint32_t>(Pick(4));
        switch (Pick(4)) {
            case 0: m_z.PUSH_GLOBAL("fA"); Arguments(depth, argc); m_z.CALL(argc); break;
            case 1: m_z.PUSH_GLOBAL("fN"); Arguments(depth, argc); m_z.CALL(argc); break;
            case 2: m_z.PUSH_GLOBAL("o").GET_METHOD("m"); Arguments(depth, argc); m_z.CALL_METHOD(argc); break;
            default: m_z.PUSH_GLOBAL("C"); Arguments(depth, argc); m_z.NEW(argc); break;
        }
    }

    // Jumps to `skip` on a random condition.
    void Condition(Label skip) {
        switch (Pick(4)) {
            case 0: Expression(1); m_z.PUSH_INT(Any(kInts)).Raw(Any(kCompareOps)); break;
            case 1:
                if (InFunction()) {
                    m_z.PUSH_LOCAL(ReadableLocal()).PUSH_INT(Any(kInts)).Raw(Any(kCompareOps));
                    break;
                }
                [[fallthrough]];
            case 2: Expression(1); Expression(1); m_z.Raw(Any(kCompareOps)); break;
            default: Expression(1); break;
        }
        Pick(2) ? m_z.JUMP_IF_TRUE(skip) : m_z.JUMP_IF_FALSE(skip);
    }

    void Block(int depth, int statements) {
        for (int i = 0; i < statements; ++i) Statement(depth + 1);
    }

    // Code that leaves the stack as it found it.
    void Statement(int depth) {
        switch (Pick(depth >= 3 ? 4 : 9)) {
            case 0: Variable(); Expression(1); m_z.ASSIGN().POP(); return;
            case 1: Variable(); m_z.Raw(Any(kStepOps)).POP(); return;
            case 2:
                HasThis() && Pick(2) ? m_z.PUSH_THIS() : m_z.PUSH_GLOBAL("o");
                Expression(1);
                m_z.PUT_PROP(Pick(2) ? "p" : "q").POP();
                return;
            case 3:
                if (m_role == kBody) {
                    Call(1);
                    m_z.POP();
                } else if (m_role == kReadsArguments) {
                    m_z.PUSH_LOCAL(0).PUSH_INT(Pick(3));
                    Expression(1);
                    m_z.PUT_ELEM().POP();
                } else {
                    Variable();
                    m_z.PUSH_INT(Any(kInts)).Raw(Any(kImmediateOps)).POP();
                }
                return;
            case 4: {
                const Label skip = m_z.NewLabel(), end = m_z.NewLabel();
                Condition(skip);
                Block(depth, 1 + Pick(2));
                if (Pick(2)) {
                    // Both branches jump to the end: what follows is reached by jumps alone.
                    m_z.JUMP(end).Bind(skip);
                    Block(depth, 1 + Pick(2));
                    m_z.JUMP(end).Bind(end);
                } else {
                    m_z.Bind(skip);
                }
                return;
            }
            case 5: return InFunction() && m_loops < 2 ? Loop(depth) : Statement(depth);
            case 6: return Try(depth);
            case 7: {
                // Unless the condition jumps over it: a throw, or (mostly inside a try) what
                // cannot be read or called. Rare where nothing catches it.
                if (m_tries == 0 && Pick(m_role == kBody ? 4 : 2)) return Statement(depth + 1);
                const Label skip = m_z.NewLabel();
                Condition(skip);
                switch (m_tries > 0 || Pick(4) == 0 ? Pick(3) : 0) {
                    case 0: Expression(1); m_z.THROW(); break;
                    case 1: Expression(1); m_z.GET_PROP("p").POP(); break;
                    default: m_z.PUSH_GLOBAL(Any(kVariables)).CALL(0).POP(); break;
                }
                m_z.Bind(skip);
                return;
            }
            default: return Statement(depth + 1);
        }
    }

    void Loop(int depth) {
        const uint32_t counter = kFirstCounter + static_cast<uint32_t>(m_loops++);
        const int32_t bound = 1 + Pick(4);
        const Label top = m_z.NewLabel(), end = m_z.NewLabel();
        switch (Pick(3)) {
            case 0:   // for (c = 0; c < bound; c++)
                m_z.PUSH_LOCAL(counter).PUSH_INT(0).ASSIGN().POP();
                m_z.Bind(top).PUSH_LOCAL(counter).PUSH_INT(bound).LT().JUMP_IF_FALSE(end);
                Block(depth, 1 + Pick(3));
                m_z.PUSH_LOCAL(counter).Raw(Pick(2) ? kOp_POSTINC : kOp_PREINC).POP().JUMP(top).Bind(end);
                break;
            case 1:   // for (c = bound; !(c <= 0); --c)
                m_z.PUSH_LOCAL(counter).PUSH_INT(bound).ASSIGN().POP();
                m_z.Bind(top).PUSH_LOCAL(counter).PUSH_INT(0).LE().JUMP_IF_TRUE(end);
                Block(depth, 1 + Pick(3));
                m_z.PUSH_LOCAL(counter).Raw(Pick(2) ? kOp_POSTDEC : kOp_PREDEC).POP().JUMP(top).Bind(end);
                break;
            default:   // c = 0; do { ... } while (++c < bound)
                m_z.PUSH_LOCAL(counter).PUSH_INT(0).ASSIGN().POP().Bind(top);
                Block(depth, 1 + Pick(3));
                m_z.PUSH_LOCAL(counter).PREINC().PUSH_INT(bound).LT().JUMP_IF_TRUE(top);
                break;
        }
        --m_loops;
    }

    // try { ...; [throw x] } catch (x) { e = x (fA: e = arguments[0]); ... }
    void Try(int depth) {
        const Label handler = m_z.NewLabel(), end = m_z.NewLabel();
        m_z.TRY(handler);
        ++m_tries;
        Block(depth, 1 + Pick(3));
        --m_tries;
        if (Pick(2)) {
            Expression(2);
            m_z.THROW();
        }
        m_z.END_TRY().JUMP(end);
        m_z.Bind(handler).PUSH_GLOBAL("e").SWAP().ASSIGN().POP();
        if (m_role == kReadsArguments) m_z.PUSH_GLOBAL("e").PUSH_LOCAL(0).PUSH_INT(0).GET_ELEM().ASSIGN().POP();
        if (Pick(2)) Block(depth, 1);
        m_z.Bind(end);
    }

    std::mt19937 m_rng;
    ZuptAssembler m_z;
    Role m_role = kMain;
    int m_loops = 0;
    int m_tries = 0;
};

// The instructions of an image, one a line, for failure messages.
std::string Listing(const std::vector<uint8_t>& image) {
    std::string out;
    const uint32_t begin = ZuptAssembler::HeaderWord(image, 0x08), end = ZuptAssembler::HeaderWord(image, 0x10);
    for (uint32_t at = begin, i = 0; at + sizeof(JsInstruction) <= end; at += sizeof(JsInstruction), ++i) {
        const uint8_t op = image[at];
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w |= static_cast<uint32_t>(image[at + 4 + k]) << (8 * k);
        out += std::to_string(i) + ": " + (op < kOpcodeCount ? kJsOpcodeInfo[op].name : "?") + " " +
               std::to_string(static_cast<int32_t>(w)) + "\n";
    }
    return out;
}

// Everything of a finished run that a script or its host can see.
struct Outcome {
    int answer = 0;
    std::string result;   // main's result, or the exception that left it
    int32_t depth = 0;    // the value stack afterwards
    std::vector<std::string> globals;
    int32_t leaked = 0;   // cells still alive once everything is dropped
    int32_t instructions = -1;   // counted by the watchdog, when it runs to the end
    std::string atStop;          // the variables the watchdog saw when it stopped the run
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "answer " << o.answer << ", result " << o.result << ", depth " << o.depth << ", leaked " << o.leaked
        << ", instructions " << o.instructions << ", at stop " << o.atStop << ", globals";
    for (const std::string& g : o.globals) out << " " << g;
    return out;
}

// How a run is watched.
struct Mode {
    uint32_t limit = 0;   // 0: no watchdog
    int32_t stopAt = 0;   // the callback's question that answers stop (0: never)
    bool everyFrameWithArguments = false;
    bool generalStepsOnly = false;   // no fast handler at all: every instruction by the full rules
};
const Mode kCombined{};
const Mode kOneByOne{1};

// A value as the watchdog may look at it between two instructions: without running any code.
std::string Peek(const JsValue* v) {
    const int32_t type = JsValue::TypeOf(v);
    if (type == kJsString) return "'" + Ascii(Text(v->m_string)) + "'";
    if (type == kJsObject || type == kJsVector) return "obj";
    return Str(const_cast<JsValue*>(v));
}

int32_t s_questions = 0;
int32_t s_equivalenceStopAt = 0;
std::string s_atStop;   // the variables when the watchdog said stop
int Watch(int32_t phase, void* user) {
    if (phase != 0) return 1;
    ++s_questions;
    if (s_equivalenceStopAt == 0 || s_questions < s_equivalenceStopAt) return 1;
    auto* c = static_cast<JsContextState*>(user);
    for (int32_t i = 0; i < c->m_globals.Count(); ++i) s_atStop += Peek(c->m_globals[i].m_value.Get()) + " ";
    s_atStop += "|";
    for (int32_t i = 0; i < c->m_localsStack.Count(); ++i) s_atStop += " " + Peek(c->m_localsStack[i].Get());
    return 0;
}

class InterpreterEquivalenceTest : public ScriptTest {
protected:
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_result.Clear(); }

    int32_t LiveCells() {
        return context()->m_valuePool.LiveCount() - context()->m_spareArguments.Count() -
               context()->m_spareObjects.Count();
    }

    JsValue* Property(JsValue* v, const char16_t* name) {
        JsValueRef value;
        JsValue::GetProperty(v, cx(), Atom(name).Get(), &value);
        m_kept.push_back(std::move(value));
        return m_kept.back().Get();
    }

    // Type, text and the contents reachable through p, q, message and indexed elements, without
    // identities; cycles end at a fixed depth.
    std::string Describe(JsValue* v, int depth = 0) {
        const int32_t type = JsValue::TypeOf(v);
        std::string text = std::to_string(type) + ":" + Str(v);
        if (type == kJsFloat && std::signbit(v->m_float)) text += "(-)";
        if (type != kJsObject || depth > 2) return text;
        JsObject* o = v->m_object;
        if (o->IsClass(kJsScriptFunctionClassName)) return text;
        text += "{";
        for (const char16_t* name : {u"p", u"q", u"message"}) text += Describe(Property(v, name), depth + 1) + ",";
        if (o->IsClass(JsArguments::kClassName)) {
            auto* arguments = static_cast<JsArguments*>(o);
            for (int32_t i = 0; i < arguments->m_elements.Count(); ++i)
                text += Describe(arguments->m_elements[i].Get(), depth + 1) + ",";
        }
        return text + "}";
    }

    // Drops every link between the objects a run left reachable, so that what remains must go.
    void Unlink(JsValue* v, std::set<JsObject*>& seen) {
        if (!JsValue::IsObject(v) || !seen.insert(v->m_object).second) return;
        JsObject* o = v->m_object;
        for (const char16_t* name : {u"p", u"q", u"m"}) {
            JsValueRef held(Property(v, name));
            Unlink(held.Get(), seen);
            JsValueRef undefined(JsContext::NewUndefined(cx()));
            o->PutProperty(Atom(name).Get(), undefined.Get(), 1);
        }
        if (o->IsClass(JsArguments::kClassName)) {
            auto* arguments = static_cast<JsArguments*>(o);
            for (int32_t i = 0; i < arguments->m_elements.Count(); ++i) {
                JsValueRef held(arguments->m_elements[i]);
                arguments->m_elements[i].Clear();
                Unlink(held.Get(), seen);
            }
        }
    }

    Outcome Run(const std::vector<uint8_t>& image, const Mode& mode) {
        m_kept.clear();
        m_cx = JsContextRef();
        m_image = image;
        Outcome out;
        if (JsContextState::CreateFromImage(&m_cx, m_image.data(), m_image.size()) != 1) {
            ADD_FAILURE() << "image refused\n" << Listing(image);
            return out;
        }
        InstallTestPrototypes(cx());
        JsContextState* c = context();
        if (mode.everyFrameWithArguments) {
            // Without the load's answers every function may read its Arguments object.
            qorHuxFree(c->m_argumentsUse);
            c->m_argumentsUse = nullptr;
        }
        s_questions = 0;
        s_equivalenceStopAt = mode.stopAt;
        s_atStop.clear();
        if (mode.limit) JsContext::SetWatchdog(cx(), mode.limit, Watch, c);
        // Globals get their cells when first pushed.
        for (int32_t i = 0; i < c->m_globals.Count(); ++i) c->m_globals[i].m_value.Clear();
        const int32_t live = LiveCells();

        m_result.Clear();
        JsSetGeneralStepsOnly(mode.generalStepsOnly);
        out.answer = JsContext::RunMain(cx(), &m_result);
        JsSetGeneralStepsOnly(false);
        out.depth = c->m_valueStack.Count();
        JsValue* result = out.answer != 0 ? m_result.Get() : out.depth ? c->m_valueStack.Back().Get() : nullptr;
        out.result = Describe(result);
        for (int32_t i = 0; i < c->m_globals.Count(); ++i)
            out.globals.push_back(std::string(c->m_globals[i].m_name) + "=" + Describe(c->m_globals[i].m_value.Get()));
        // One question an instruction; below the limit, the counter counts them all the same.
        if (mode.limit == 1 && mode.stopAt == 0) out.instructions = s_questions;
        if (mode.limit > 1 && s_questions == 0) out.instructions = static_cast<int32_t>(c->m_watchdogCounter);
        out.atStop = s_atStop;
        EXPECT_EQ(0, c->m_localsStack.Count());
        EXPECT_EQ(0, c->m_nestingDepth);
        EXPECT_TRUE(c->m_handlerStack.Empty());

        std::set<JsObject*> seen;
        Unlink(result, seen);
        for (int32_t i = 0; i < c->m_globals.Count(); ++i) Unlink(c->m_globals[i].m_value.Get(), seen);
        m_kept.clear();
        m_result.Clear();
        c->m_valueStack.Clear();
        for (int32_t i = 0; i < c->m_globals.Count(); ++i) c->m_globals[i].m_value.Clear();
        out.leaked = LiveCells() - live;
        return out;
    }

    JsValueRef m_result;
};

TEST_F(InterpreterEquivalenceTest, RandomProgramsRunAlikeCombinedAndOneByOne) {
    int ended = 0, raised = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const std::vector<uint8_t> image = ProgramGenerator(seed).Generate().Build();
        SCOPED_TRACE(testing::Message() << "seed " << seed << "\n" << Listing(image));
        Outcome plain = Run(image, kOneByOne);
        ASSERT_GT(plain.instructions, 0);
        EXPECT_EQ(0, plain.leaked);
        (plain.answer == 0 ? ended : raised)++;

        // A limit far beyond the program's length lets every pair combine, and still ends a
        // run that would loop for ever; then no watchdog at all.
        const Mode farLimit{static_cast<uint32_t>(4 * plain.instructions + 1000), 1};
        ASSERT_EQ(plain, Run(image, farLimit));
        Outcome combined = Run(image, kCombined);
        combined.instructions = plain.instructions;
        EXPECT_EQ(plain, combined);

        // Frames made with an Arguments object everywhere: no function can tell.
        EXPECT_EQ(plain, Run(image, Mode{1, 0, true}));
        // The loop's own handlers and the general step follow the same rules.
        EXPECT_EQ(plain, Run(image, Mode{1, 0, false, true}));

        // A watchdog that stops at its first question with limit n stops where the one-by-one
        // run stops at its n-th question, inside a pair or not.
        std::mt19937 rng(seed);
        for (int k = 0; k < 3; ++k) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(plain.instructions));
            SCOPED_TRACE(testing::Message() << "stop at " << n);
            Outcome stopped = Run(image, Mode{static_cast<uint32_t>(n), 1});
            Outcome reference = Run(image, Mode{1, n});
            EXPECT_EQ(-1, reference.answer);
            EXPECT_NE(std::string::npos, reference.result.find("too long process")) << reference.result;
            EXPECT_EQ(reference, stopped);
        }
        if (HasFailure()) break;
    }
    // The programs both end and raise often enough to cover both ways out.
    EXPECT_GT(ended, 50);
    EXPECT_GT(raised, 20);
}

// Programs of int arithmetic on locals, the loop's one-step statements among them: chains and
// expressions that need a stack, operands that stop being ints (floats, strings, undefined,
// a product of -0.0, a remainder by 0) so that a statement falls back halfway through the
// loop, and comparisons with their jumps. Run as above, they must agree in every way.
class IntStatementGenerator {
public:
    explicit IntStatementGenerator(uint32_t seed) : m_rng(seed) {}

    ZuptAssembler Generate() {
        for (const char* g : kVariables) m_z.DeclareGlobal(g);
        m_z.DeclareGlobal("body");
        const auto body = m_z.NewLabel(), loop = m_z.NewLabel(), done = m_z.NewLabel();
        m_z.PUSH_GLOBAL("body").NEW_FUNCTION(body, 0, kSlots).ASSIGN().POP();
        m_z.PUSH_GLOBAL("body").CALL(0).END();
        m_z.Bind(body);
        for (uint32_t slot = 1; slot < kCounter; ++slot) {
            if (Pick(5) == 0) continue;   // left undefined
            m_z.PUSH_LOCAL(slot);
            Leaf(true);
            m_z.ASSIGN().POP();
        }
        m_z.PUSH_LOCAL(kCounter).PUSH_INT(0).ASSIGN().POP();
        m_z.Bind(loop).PUSH_LOCAL(kCounter).PUSH_INT(3 + Pick(4)).Raw(Pick(2) ? kOp_LT : kOp_LE).JUMP_IF_FALSE(done);
        for (int i = 0, n = 2 + Pick(5); i < n; ++i) Statement();
        m_z.PUSH_LOCAL(kCounter).POSTINC().POP().JUMP(loop);
        m_z.Bind(done);
        for (uint32_t k = 0; k < 4; ++k) m_z.PUSH_GLOBAL(kVariables[k]).PUSH_LOCAL(1 + k).ASSIGN().POP();
        m_z.PUSH_LOCAL(5).RETURN();
        return m_z;
    }

private:
    static constexpr uint32_t kCounter = 6;
    static constexpr uint16_t kSlots = 7;

    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

    // An operand: mostly an int local or constant; `anything` adds what is not an int.
    void Leaf(bool anything) {
        switch (Pick(anything ? 9 : 7)) {
            case 0: case 1: case 2: m_z.PUSH_LOCAL(1 + static_cast<uint32_t>(Pick(6))); break;
            case 7: m_z.PUSH_FLOAT(Pick(2) ? 2.5f : -0.0f); break;
            case 8: m_z.PUSH_STRING(Pick(2) ? "7" : "x"); break;
            default: m_z.PUSH_INT(kInts[Pick(static_cast<int>(std::size(kInts)))]); break;
        }
    }

    void Expression(int depth) {
        if (depth >= 3 || Pick(3) == 0) return Leaf(false);
        Expression(depth + 1);
        Expression(depth + 1);
        static constexpr uint8_t kOps[] = {kOp_ADD, kOp_SUB, kOp_MUL, kOp_MOD};
        m_z.Raw(kOps[Pick(4)]);
    }

    void Statement() {
        switch (Pick(8)) {
            case 0: {
                // A local with a constant and its jump, over one statement.
                const auto skip = m_z.NewLabel();
                static constexpr uint8_t kCompares[] = {kOp_LT, kOp_LE, kOp_GE, kOp_GT};
                m_z.PUSH_LOCAL(1 + static_cast<uint32_t>(Pick(6))).PUSH_INT(Pick(7) - 3).Raw(kCompares[Pick(4)]);
                Pick(2) ? m_z.JUMP_IF_TRUE(skip) : m_z.JUMP_IF_FALSE(skip);
                Statement();
                m_z.Bind(skip);
                return;
            }
            case 1:
                // A value that is no int, now and then.
                if (Pick(3) == 0) {
                    m_z.PUSH_LOCAL(1 + static_cast<uint32_t>(Pick(5)));
                    Leaf(true);
                    m_z.ASSIGN().POP();
                    return;
                }
                [[fallthrough]];
            default:
                m_z.PUSH_LOCAL(1 + static_cast<uint32_t>(Pick(5)));
                Expression(0);
                m_z.ASSIGN().POP();
                return;
        }
    }

    std::mt19937 m_rng;
    ZuptAssembler m_z;
};

TEST_F(InterpreterEquivalenceTest, IntStatementsRunAlikeCombinedAndOneByOne) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const std::vector<uint8_t> image = IntStatementGenerator(seed).Generate().Build();
        SCOPED_TRACE(testing::Message() << "seed " << seed << "\n" << Listing(image));
        Outcome plain = Run(image, kOneByOne);
        ASSERT_GT(plain.instructions, 0);
        EXPECT_EQ(0, plain.leaked);
        const Mode farLimit{static_cast<uint32_t>(4 * plain.instructions + 1000), 1};
        ASSERT_EQ(plain, Run(image, farLimit));
        Outcome combined = Run(image, kCombined);
        // The loop did have one-step statements to run.
        ASSERT_NE(nullptr, context()->m_quickCode);
        combined.instructions = plain.instructions;
        EXPECT_EQ(plain, combined);
        EXPECT_EQ(plain, Run(image, Mode{1, 0, false, true}));
        std::mt19937 rng(seed);
        for (int k = 0; k < 3; ++k) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(plain.instructions));
            SCOPED_TRACE(testing::Message() << "stop at " << n);
            EXPECT_EQ(Run(image, Mode{1, n}), Run(image, Mode{static_cast<uint32_t>(n), 1}));
        }
        if (HasFailure()) break;
    }
}

// f(a, b), which never reads `arguments`, throws from its own handler; the exception passes
// through g (which does read them), caught there or not, to main's handler, which must see
// the exception alone: main's own values, pushed after its start, are gone.
TEST_F(InterpreterEquivalenceTest, ExceptionFromACalleeWithoutArgumentsUnwindsThroughTheCallers) {
    for (bool gCatches : {false, true}) {
        SCOPED_TRACE(gCatches);
        ZuptAssembler z;
        z.DeclareGlobal("f");
        z.DeclareGlobal("g");
        const auto f = z.NewLabel(), g = z.NewLabel(), handler = z.NewLabel(), fHandler = z.NewLabel(),
                   gHandler = z.NewLabel();
        z.PUSH_GLOBAL("f").NEW_FUNCTION(f, 2, 3).ASSIGN().POP();
        z.PUSH_GLOBAL("g").NEW_FUNCTION(g, 2, 3).ASSIGN().POP();
        z.PUSH_INT(42).TRY(handler).PUSH_INT(100).PUSH_GLOBAL("g").PUSH_INT(1).PUSH_INT(2).CALL(2).ADD().POP();
        z.END_TRY().PUSH_STRING("no throw").END();
        z.Bind(handler).END();
        z.Bind(g).PUSH_LOCAL(0).GET_PROP("length").POP();
        if (gCatches) z.TRY(gHandler);
        z.PUSH_INT(7).PUSH_GLOBAL("f").PUSH_LOCAL(1).PUSH_LOCAL(2).CALL(2).RETURN();
        z.Bind(gHandler).PUSH_INT(1000).ADD().THROW();
        z.Bind(f).TRY(fHandler).PUSH_LOCAL(1).PUSH_LOCAL(2).ADD().THROW();
        z.Bind(fHandler).PUSH_INT(10).ADD().THROW();
        const std::vector<uint8_t> image = z.Build();

        const Outcome plain = Run(image, kOneByOne);
        EXPECT_EQ(0, plain.answer);
        EXPECT_EQ(gCatches ? "3:1013" : "3:13", plain.result);
        EXPECT_EQ(1, plain.depth);
        EXPECT_EQ(0, plain.leaked);
        Outcome combined = Run(image, kCombined);
        combined.instructions = plain.instructions;
        EXPECT_EQ(plain, combined);
        // Only g's frame made an Arguments object (kept as the one spare).
        EXPECT_EQ(1, context()->m_spareArguments.Count());
    }
}

// A native that spends the script heap's reserve, as a failed allocation inside it would.
int Exhaust(JsContextRef*, JsValue*, int, int, JsValue**, JsValueRef*) {
    while (!JsHeap::IsMemoryEmpty()) JsHeap::Alloc(512);
    return 1;
}

struct MemoryStop {
    int answer = 0;
    std::string message;
    int32_t instructions = 0;
    std::string g;
    bool operator==(const MemoryStop&) const = default;
};

// Runs an image in a small arena of its own, with the globals exhaust, o (o.x is exhaust), a
// (an Array) and g; counts the instructions one by one or through the counter alone.
MemoryStop RunOutOfMemory(const std::vector<uint8_t>& image, bool oneByOne) {
    static uint64_t arena[64 * 1024 / 8];
    JsHeap::InitWithArena(0, arena, sizeof arena);
    MemoryStop out;
    {
        JsContextRef cx;
        EXPECT_EQ(1, JsContextState::CreateFromImage(&cx, image.data(), image.size()));
        InstallTestPrototypes(&cx);
        JsValueRef exhaust(JsContext::NewNativeFunction(&cx, Exhaust, 0));
        JsValueRef o(JsContext::NewObject(&cx));
        JsValueRef array(JsContext::NewArray(&cx, 0, nullptr));
        JsAtomRef x = JsAtomRef::Adopt(JsContext::InternText(&cx, u"x"));
        JsValue::PutProperty(o.Get(), x.Get(), exhaust.Get());
        JsContext::SetGlobal(&cx, "exhaust", exhaust.Get());
        JsContext::SetGlobal(&cx, "o", o.Get());
        JsContext::SetGlobal(&cx, "a", array.Get());
        s_questions = 0;
        s_equivalenceStopAt = 0;
        JsContext::SetWatchdog(&cx, oneByOne ? 1 : 1u << 30, Watch, cx.Get());
        JsValueRef result, message, g;
        out.answer = JsContext::RunMain(&cx, &result);
        JsValue::GetProperty(result.Get(), &cx, JsContextOf(&cx)->Atom(kAtomMessage), &message);
        out.message = Str(message.Get());
        out.instructions = oneByOne ? s_questions : static_cast<int32_t>(JsContextOf(&cx)->m_watchdogCounter);
        JsContext::GetGlobal(&g, &cx, "g");
        out.g = Str(g.Get());
    }
    JsHeap::Term();
    return out;
}

// Memory runs out inside the first instruction of a pair: the second must not run combined
// with it, and the run stops where the one-by-one run stops, its handlers unrun.
TEST(InterpreterEquivalenceMemoryTest, MemoryEmptyInsideAPairStopsBeforeItsSecondInstruction) {
    struct Case {
        const char* name;
        std::function<void(ZuptAssembler&)> statement;
        int32_t executed;
    };
    const Case cases[] = {
        {"call", [](ZuptAssembler& z) { z.PUSH_GLOBAL("exhaust").CALL(0).POP(); }, 3},
        {"method call", [](ZuptAssembler& z) { z.PUSH_GLOBAL("o").GET_METHOD("x").CALL_METHOD(0).POP(); }, 4},
        {"construction", [](ZuptAssembler& z) { z.PUSH_GLOBAL("exhaust").NEW(0).POP(); }, 3},
        {"property store", [](ZuptAssembler& z) { z.PUSH_GLOBAL("a").PUSH_INT(100000000).PUT_PROP("length").POP(); }, 4},
        {"script callee", [](ZuptAssembler& z) {
             auto f = z.NewLabel(), skip = z.NewLabel();
             z.JUMP(skip).Bind(f).PUSH_GLOBAL("exhaust").CALL(0).POP().PUSH_UNDEFINED().RETURN();
             z.Bind(skip).NEW_FUNCTION(f, 0, 1).CALL(0).POP();
         }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuptAssembler z;
        for (const char* name : {"exhaust", "o", "a", "g"}) z.DeclareGlobal(name);
        auto handler = z.NewLabel();
        z.TRY(handler);
        c.statement(z);
        z.PUSH_GLOBAL("g").PUSH_STRING("ran on").ASSIGN().POP().PUSH_INT(1).END();
        z.Bind(handler).PUSH_GLOBAL("g").PUSH_STRING("handled").ASSIGN().POP().PUSH_INT(2).END();
        const std::vector<uint8_t> image = z.Build();
        const MemoryStop plain = RunOutOfMemory(image, true);
        EXPECT_EQ(-1, plain.answer);
        EXPECT_EQ("memory is empty", plain.message);
        EXPECT_EQ(c.executed, plain.instructions);
        EXPECT_EQ("undefined", plain.g);
        EXPECT_EQ(plain, RunOutOfMemory(image, false));
    }
}

// What a run of a program fuzzer's program leaves, read without running any script: values by
// type and text, arrays by their elements, other objects by class.
struct LibraryRun {
    int answer = 0;
    std::string result;
    std::vector<std::string> globals;
    std::vector<std::string> reports;
    uint32_t instructions = 0;
    bool operator==(const LibraryRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LibraryRun& r) {
    out << "answer " << r.answer << ", result " << r.result << ", instructions " << r.instructions << ", globals";
    for (const std::string& g : r.globals) out << " " << g;
    for (const std::string& t : r.reports) out << " | " << t;
    return out;
}

std::string Shape(JsValue* v, int depth = 0) {
    const int32_t type = JsValue::TypeOf(v);
    if (type != kJsObject) {
        std::string text = std::to_string(type) + ":" + Str(v);
        return type == kJsFloat && std::signbit(v->m_float) ? text + "(-)" : text;
    }
    JsObject* o = v->m_object;
    if (!o->IsClass(kJsArrayClassName) || depth > 1) return "obj:" + Ascii(o->GetClassName());
    auto* array = static_cast<JsArray*>(o);
    std::string text = "[";
    for (int32_t i = 0; i < array->m_elements.Count(); ++i) text += Shape(array->m_elements[i].Get(), depth + 1) + ",";
    return text + "]";
}

int StopAtFuzzBudget(int32_t phase, void*) { return phase == 1 ? 1 : 0; }

LibraryRun RunWithLibrary(const std::vector<uint8_t>& image, bool generalStepsOnly) {
    // Room enough that memory never runs out: both runs end the same way or the test says why.
    static std::vector<uint64_t> arena(4 * 1024 * 1024 / 8);
    JsHeap::InitWithArena(0, arena.data(), arena.size() * sizeof(uint64_t));
    LibraryRun out;
    {
        JsContextRef cx;
        EXPECT_EQ(1, JsContextState::CreateFromImage(&cx, image.data(), image.size()));
        JsContext::InstallStandardGlobals(&cx);
        JsContext::SetWatchdog(&cx, 50000, StopAtFuzzBudget, nullptr);
        OutputPieces reports;
        JsContext::SetErrorOutputCallback(&cx, OutputPieces::Collect, &reports);
        JsValueRef result;
        JsSetGeneralStepsOnly(generalStepsOnly);
        out.answer = JsContext::RunMain(&cx, &result);
        JsSetGeneralStepsOnly(false);
        JsContextState* c = JsContextOf(&cx);
        out.result = Shape(out.answer == 0 && c->m_valueStack.Count() ? c->m_valueStack.Back().Get() : result.Get());
        for (int32_t i = 0; i < c->m_globals.Count(); ++i)
            out.globals.push_back(std::string(c->m_globals[i].m_name) + "=" + Shape(c->m_globals[i].m_value.Get()));
        out.reports = reports.texts;
        out.instructions = c->m_watchdogCounter;
        EXPECT_FALSE(JsHeap::IsMemoryEmpty());
    }
    JsHeap::Term();
    return out;
}

// The program fuzzer's programs (conversions that run script, arrays shrunk under a step, the
// standard library's methods) under its instruction budget: the loop's own handlers and the
// general step alone leave the same results, globals, reports and instruction count.
TEST(InterpreterEquivalenceLibraryTest, FuzzerProgramsRunAlikeWithAndWithoutTheLoopsOwnHandlers) {
    std::mt19937 rng(51);
    for (int n = 0; n < 200; ++n) {
        std::vector<uint8_t> bytes(16 + rng() % 400);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> image = WriteScriptProgram(bytes.data(), bytes.size());
        SCOPED_TRACE(testing::Message() << "program " << n << "\n" << Listing(image));
        EXPECT_EQ(RunWithLibrary(image, true), RunWithLibrary(image, false));
        if (HasFailure()) break;
    }
}

}  // namespace
