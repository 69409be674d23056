/*
 * Turns arbitrary bytes into a script program, each byte deciding one choice, so the same input
 * gives the same program. Build sets up global variables, emits guarded statements that use them,
 * and then writes the bodies of the functions created earlier. Those bodies change the same
 * globals, so a conversion or a sort comparison can alter an operand while an operation is using
 * it. When the bytes run out each choice becomes 0, which brings the building to an end.
 */
#include "support/ScriptProgramWriter.h"

#include <string_view>

#include "script/JsOpcodes.h"
#include "support/ZuptAssembler.h"

namespace {

constexpr const char* kStandard[] = {"Object", "Array", "String", "Int", "Float", "Boolean", "Math",
                                     "Error", "parseInt", "isNaN", "write"};
constexpr const char* kVariables[] = {"a", "b", "o", "p", "v", "x", "s", "f"};
// Each opcode takes two operands and leaves one value, which the POP after it removes.
constexpr uint8_t kBinary[] = {kOp_ADD, kOp_SUB, kOp_MUL, kOp_DIV, kOp_MOD, kOp_EQ, kOp_NE, kOp_LT, kOp_LE,
                               kOp_GE, kOp_GT, kOp_BITAND, kOp_BITOR, kOp_BITXOR, kOp_SHL, kOp_SAR,
                               kOp_SHR, kOp_INSTANCEOF, kOp_IN, kOp_STRICTEQ};
constexpr uint8_t kUnary[] = {kOp_PLUS, kOp_NEG, kOp_NOT, kOp_BITNOT, kOp_TYPEOF, kOp_GET_COMPONENT};
constexpr uint8_t kSteps[] = {kOp_PREINC, kOp_PREDEC, kOp_POSTINC, kOp_POSTDEC};
// receiver, method, argument count
struct MethodCall {
    const char* receiver;
    const char* method;
    uint32_t arguments;
};
// Receivers are the globals set up in Build, or Math. The count must match the operands pushed
// before CALL_METHOD.
constexpr MethodCall kCalls[] = {
    {"a", "join", 1},   {"a", "sort", 1},          {"a", "sort", 0},     {"a", "splice", 3},
    {"a", "slice", 2},  {"a", "concat", 2},        {"a", "push", 2},     {"a", "unshift", 1},
    {"a", "reverse", 0}, {"o", "hasOwnProperty", 1}, {"Math", "max", 3}, {"Math", "pow", 2},
    {"s", "indexOf", 2}, {"s", "substring", 2},    {"s", "charAt", 1},   {"s", "localeCompare", 1},
    {"x", "toString", 1},
};

class Writer {
public:
    Writer(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    std::vector<uint8_t> Build() {
        for (const char* g : kStandard) m_z.DeclareGlobal(g);
        for (const char* g : kVariables) m_z.DeclareGlobal(g);
        std::vector<ZuptAssembler::Label> functions;
        // Only creates the function and remembers its label; the body is bound to that label after
        // END.
        auto function = [&](const char* global, uint8_t arguments) {
            functions.push_back(m_z.NewLabel());
            m_z.PUSH_GLOBAL(global).NEW_FUNCTION(functions.back(), arguments, 4).ASSIGN().POP();
        };
        Set("a", [&] {
            m_z.NEW_ARRAY();
            // Gives 0, 2, 4, 1, 3, 0: out of order and with a duplicate, so a sort has work to do.
            for (int i = 0; i < 6; ++i) m_z.PUSH_INT(i * 7 % 5).APPEND();
        });
        Set("b", [&] { m_z.PUSH_GLOBAL("Array").PUSH_INT(12).NEW(1); });
        Set("v", [&] { m_z.PUSH_INT(1).PUSH_INT(2).PUSH_INT(3).NEW_VECTOR(3); });
        Set("x", [&] { m_z.PUSH_INT(5); });
        Set("s", [&] { m_z.PUSH_STRING("abcab"); });
        // Must remain the first function added, because the loop over the bodies gives index 0 the
        // comparison body.
        function("f", 2);
        Set("o", [&] { m_z.NEW_OBJECT(); });
        Set("p", [&] { m_z.PUSH_GLOBAL("Int").PUSH_INT(3).NEW(1); });
        // o converts with script of its own; p sometimes too.
        for (const char* name : {"valueOf", "toString"}) {
            functions.push_back(m_z.NewLabel());
            m_z.PUSH_GLOBAL("o").NEW_FUNCTION(functions.back(), 0, 4).PUT_PROP(name).POP();
            // One choice for each of the two names, so p may get both conversions, one or neither.
            if (Pick(2)) {
                functions.push_back(m_z.NewLabel());
                m_z.PUSH_GLOBAL("p").NEW_FUNCTION(functions.back(), 0, 4).PUT_PROP(name).POP();
            }
        }
        // Between 4 and 27 statements, fewer if the input ends first. The two choices for p used
        // two bytes, so the third decides: 30 gives 4 + 30 % 24 = 10. Empty input gives no
        // statements.
        for (int n = 4 + Pick(24); n > 0 && m_at < m_size; --n) Guarded([&] { Statement(); });
        m_z.PUSH_GLOBAL("a").END();
        // The bodies stand after END, so they run only when called. With the input used up, a body
        // other than the first sets a to 0 and returns -2.
        for (size_t i = 0; i < functions.size(); ++i) {
            m_z.Bind(functions[i]);
            for (int n = 1 + Pick(3); n > 0; --n) Guarded([&] { Mutation(); });
            if (i == 0) {
                // The difference of its two arguments, the usual comparison function for sort.
                m_z.PUSH_LOCAL(1).PUSH_LOCAL(2).SUB().RETURN();
            } else {
                Operand();
                m_z.RETURN();
            }
        }
        return m_z.Build();
    }

private:
    // Uses up one byte, or none at the end of the input. As a byte is below 256, a larger n would
    // have choices that are never reached.
    int Pick(int n) { return m_at < m_size ? m_data[m_at++] % n : 0; }
    template <typename T, size_t N>
    T Any(const T (&table)[N]) { return table[Pick(static_cast<int>(N))]; }

    // The callback must leave exactly one value on the stack; the POP drops the result of the
    // assignment. The target is chosen before the callback runs, so its byte comes first.
    template <typename F>
    void Set(const char* global, F value) {
        m_z.PUSH_GLOBAL(global);
        value();
        m_z.ASSIGN().POP();
    }
    // A statement whose exception is caught and dropped.
    template <typename F>
    void Guarded(F statement) {
        // Normal flow jumps over the handler, while an exception lands on it and its value is
        // popped. Both paths meet at next, so one failing statement does not end the program.
        const auto handler = m_z.NewLabel(), next = m_z.NewLabel();
        m_z.TRY(handler);
        statement();
        m_z.END_TRY().JUMP(next).Bind(handler).POP().Bind(next);
    }

    // Pushes exactly one value. Three of the six choices take a variable.
    void Operand() {
        switch (Pick(6)) {
            // Ranges from -2 to 6, so as an index into the six elements of a it can also fall
            // before the start or just past the end.
            case 0: m_z.PUSH_INT(Pick(9) - 2); break;
            case 1: m_z.PUSH_STRING(Pick(2) ? "2" : "k"); break;
            case 2: m_z.PUSH_FLOAT(0.5f); break;
            default: m_z.PUSH_GLOBAL(Any(kVariables)); break;
        }
    }

    // What a conversion's script does to the caller's operands.
    void Mutation() {
        // Apart from the forty pushes, each case leaves the stack as it found it. Several shrink a
        // or replace a variable, possibly with a value of another type.
        switch (Pick(7)) {
            case 0: Set(Any(kVariables), [&] { m_z.PUSH_INT(0); }); break;
            // Sets a length of 0 to 2, cutting off elements the caller may be working on.
            case 1: m_z.PUSH_GLOBAL("a").PUSH_INT(Pick(3)).PUT_PROP("length").POP(); break;
            case 2: Set(Any(kVariables), [&] { Operand(); }); break;
            case 3:
                // Left on the stack on purpose of growth: nothing pops them here, so the stack
                // gets forty values deeper during the caller's operation.
                for (int i = 0; i < 40; ++i) m_z.PUSH_INT(i);
                break;
            case 4: m_z.PUSH_GLOBAL("a").PUSH_INT(Pick(4)).PUSH_INT(0).PUT_ELEM().POP(); break;
            case 5: m_z.PUSH_GLOBAL("v").PUSH_INT(Pick(4)).SET_VAR_COMPONENT(static_cast<uint8_t>(Pick(3))).POP(); break;
            default: m_z.PUSH_GLOBAL("a").GET_METHOD("shift").CALL_METHOD(0).POP(); break;
        }
    }

    void Statement() {
        // Each case drops the value it produces, so statements can follow one another in any
        // order. The default is reached by 9 alone.
        switch (Pick(12)) {
            // Keeps the result in a variable, where later statements can pick it up; the next case
            // does the same with an element.
            case 10: Set(Any(kVariables), [&] { m_z.PUSH_GLOBAL(Any(kVariables)).GET_PROP("length"); }); break;
            case 11:
                Set(Any(kVariables), [&] {
                    m_z.PUSH_GLOBAL(Pick(2) ? "a" : "b");
                    Operand();
                    m_z.GET_ELEM();
                });
                break;
            case 0: Operand(); Operand(); m_z.Raw(Any(kBinary)).POP(); break;
            case 1: Operand(); m_z.Raw(Any(kUnary)).POP(); break;
            case 2: m_z.PUSH_GLOBAL(Any(kVariables)).Raw(Any(kSteps)).POP(); break;
            case 3: m_z.PUSH_GLOBAL(Pick(2) ? "a" : "o"); Operand(); m_z.GET_ELEM().POP(); break;
            case 4: m_z.PUSH_GLOBAL(Pick(2) ? "a" : "o"); Operand(); Operand(); m_z.PUT_ELEM().POP(); break;
            case 5: m_z.PUSH_GLOBAL(Pick(2) ? "a" : "o"); Operand(); m_z.DELETE_ELEM().POP(); break;
            // Components 0 to 3, while v starts with three, so 3 is one too far.
            case 6: m_z.PUSH_GLOBAL("v"); Operand(); m_z.SET_VAR_COMPONENT(static_cast<uint8_t>(Pick(4))).POP(); break;
            case 7: {
                m_z.PUSH_GLOBAL(Pick(2) ? "a" : "o");
                Operand();
                Operand();
                m_z.SET_ELEM_COMPONENT(static_cast<uint8_t>(Pick(3))).POP();
                break;
            }
            case 8: {
                const uint32_t count = 1 + static_cast<uint32_t>(Pick(4));
                for (uint32_t i = 0; i < count; ++i) Operand();
                m_z.NEW_VECTOR(count).POP();
                break;
            }
            default: {
                const MethodCall& call = Any(kCalls);
                m_z.PUSH_GLOBAL(call.receiver).GET_METHOD(call.method);
                for (uint32_t i = 0; i < call.arguments; ++i) {
                    // A sort with an argument gets f, so script runs in the middle of the sort.
                    // The string_view makes this compare the text rather than the pointers.
                    if (call.method == std::string_view("sort"))
                        m_z.PUSH_GLOBAL("f");
                    else
                        Operand();
                }
                m_z.CALL_METHOD(call.arguments).POP();
                break;
            }
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    // Next unread byte; Pick never moves it past m_size.
    size_t m_at = 0;
    ZuptAssembler m_z;
};

}  // namespace

// The writer borrows the input without copying it, which is enough because it lives only for this
// expression.
std::vector<uint8_t> WriteScriptProgram(const uint8_t* data, size_t size) { return Writer(data, size).Build(); }
