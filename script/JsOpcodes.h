// The instruction set of compiled script images: one 8-byte instruction, the opcodes, and for
// each opcode its name and what its operands mean (read by the loader's checks, the test
// assembler and the interpreter).
#pragma once
#include <cstdint>

// byte 0 opcode; byte 1 small operand; bytes 2-3 big-endian locals count (NEW_FUNCTION);
// bytes 4-7 the 32-bit operand W, little-endian.
struct JsInstruction {
    uint8_t opcode;
    uint8_t b1;
    uint8_t b2;
    uint8_t b3;
    uint32_t w;

    uint16_t LocalsCount() const { return static_cast<uint16_t>(b2 << 8 | b3); }
};
static_assert(sizeof(JsInstruction) == 8);

// Each entry: opcode byte, name, what W and B1 mean, and how many values the instruction takes
// from the stack at least (CALL and its kin take W more, NEW_VECTOR takes W).
#define HUX_JS_OPCODES(X)                           \
    X(0x00, NOP, None, 0)                           \
    X(0x01, ASSIGN, None, 2)                        \
    X(0x02, ADD, None, 2)                           \
    X(0x03, SUB, None, 2)                           \
    X(0x04, MUL, None, 2)                           \
    X(0x05, DIV, None, 2)                           \
    X(0x06, MOD, None, 2)                           \
    X(0x07, PLUS, None, 1)                          \
    X(0x08, NEG, None, 1)                           \
    X(0x09, NOT, None, 1)                           \
    X(0x0A, PREINC, None, 1)                        \
    X(0x0B, PREDEC, None, 1)                        \
    X(0x0C, POSTINC, None, 1)                       \
    X(0x0D, POSTDEC, None, 1)                       \
    X(0x0E, EQ, None, 2)                            \
    X(0x0F, NE, None, 2)                            \
    X(0x10, STRICTEQ, None, 2)                      \
    X(0x11, STRICTNE, None, 2)                      \
    X(0x12, LT, None, 2)                            \
    X(0x13, LE, None, 2)                            \
    X(0x14, GE, None, 2)                            \
    X(0x15, GT, None, 2)                            \
    X(0x16, INSTANCEOF, None, 2)                    \
    X(0x17, IN, None, 2)                            \
    X(0x18, TYPEOF, None, 1)                        \
    X(0x19, BITAND, None, 2)                        \
    X(0x1A, BITXOR, None, 2)                        \
    X(0x1B, BITOR, None, 2)                         \
    X(0x1C, BITNOT, None, 1)                        \
    X(0x1D, SHL, None, 2)                           \
    X(0x1E, SAR, None, 2)                           \
    X(0x1F, SHR, None, 2)                           \
    X(0x20, DUP, None, 1)                           \
    X(0x21, SWAP, None, 2)                          \
    X(0x22, POP, None, 1)                           \
    X(0x23, PUSH_UNDEFINED, None, 0)                \
    X(0x24, PUSH_NULL, None, 0)                     \
    X(0x25, PUSH_BOOL, Int, 0)                      \
    X(0x26, PUSH_INT, Int, 0)                       \
    X(0x27, PUSH_FLOAT, Float, 0)                   \
    X(0x28, PUSH_STRING, Literal, 0)                \
    X(0x29, NEW_OBJECT, None, 0)                    \
    X(0x2A, NEW_FUNCTION, Function, 0)              \
    X(0x2B, NEW_ARRAY, None, 0)                     \
    X(0x2C, PUSH_THIS, None, 0)                     \
    X(0x2D, PUSH_LOCAL, Local, 0)                   \
    X(0x2E, PUSH_GLOBAL, Global, 0)                 \
    X(0x2F, GET_PROP, Name, 1)                      \
    X(0x30, GET_METHOD, Name, 1)                    \
    X(0x31, PUT_PROP, Name, 2)                      \
    X(0x32, DELETE_PROP, Name, 1)                   \
    X(0x33, INIT_PROP, Name, 2)                     \
    X(0x34, GET_ELEM, None, 2)                      \
    X(0x35, GET_ELEM_METHOD, None, 2)               \
    X(0x36, PUT_ELEM, None, 3)                      \
    X(0x37, DELETE_ELEM, None, 2)                   \
    X(0x38, APPEND, None, 2)                        \
    X(0x39, JUMP, Target, 0)                        \
    X(0x3A, JUMP_IF_TRUE, Target, 1)                \
    X(0x3B, JUMP_IF_FALSE, Target, 1)               \
    X(0x3C, CALL, Count, 1)                         \
    X(0x3D, CALL_METHOD, Count, 2)                  \
    X(0x3E, NEW, Count, 1)                          \
    X(0x3F, RETURN, None, 0)                        \
    X(0x40, THROW, None, 1)                         \
    X(0x41, TRY, Target, 0)                         \
    X(0x42, END_TRY, None, 0)                       \
    X(0x43, FINALLY_TEST, Target, 0)                \
    X(0x44, RETHROW, None, 0)                       \
    X(0x45, END, None, 0)                           \
    X(0x46, SOURCE, Literal, 0)                     \
    X(0x47, LINE, Int, 0)                           \
    X(0x48, GET_ELEM_KEEP, None, 2)                 \
    X(0x49, NEW_VECTOR, VectorSize, 0)              \
    X(0x4A, GET_COMPONENT, Component, 1)            \
    X(0x4B, GET_COMPONENT_KEEP, Component, 1)       \
    X(0x4C, SET_VAR_COMPONENT, Component, 2)        \
    X(0x4D, SET_PROP_COMPONENT, NameComponent, 2)   \
    X(0x4E, SET_ELEM_COMPONENT, Component, 3)

enum JsOpcode : uint8_t {
#define HUX_JS_OPCODE_ENUM(code, name, kind, operands) kOp_##name = code,
    HUX_JS_OPCODES(HUX_JS_OPCODE_ENUM)
#undef HUX_JS_OPCODE_ENUM
    kOpcodeCount = 0x4F,
};

// What an instruction's operands mean.
enum class JsOperandKind : uint8_t {
    None,           // no operand
    Int,            // W an integer (or boolean, or line number)
    Float,          // W the bits of a float
    Literal,        // W an index into the literals
    Name,           // W an index into the property names
    Global,         // W an index into the globals
    Local,          // W a slot of the running frame (checked when it runs)
    Target,         // W an instruction index
    Function,       // W the entry; B1 declared arguments; bytes 2-3 locals count
    Count,          // W an argument count
    VectorSize,     // W the values taken; the vector has 2 components below 3, 4 above
    Component,      // B1 a component index, 0 to 3
    NameComponent,  // W a property name, B1 a component index
};

struct JsOpcodeInfo {
    const char* name;
    JsOperandKind operand;
    uint8_t operands;   // values taken from the stack, before the count that W adds
};

inline constexpr JsOpcodeInfo kJsOpcodeInfo[kOpcodeCount] = {
#define HUX_JS_OPCODE_INFO(code, name, kind, operands) {#name, JsOperandKind::kind, operands},
    HUX_JS_OPCODES(HUX_JS_OPCODE_INFO)
#undef HUX_JS_OPCODE_INFO
};

// Instructions after which execution never falls through to the next one.
inline constexpr bool JsEndsFlow(uint8_t opcode) {
    return opcode == kOp_JUMP || opcode == kOp_RETURN || opcode == kOp_END ||
           opcode == kOp_THROW;
}
