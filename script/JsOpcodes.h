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

#define HUX_JS_OPCODES(X)                        \
    X(0x00, NOP, None)                           \
    X(0x01, ASSIGN, None)                        \
    X(0x02, ADD, None)                           \
    X(0x03, SUB, None)                           \
    X(0x04, MUL, None)                           \
    X(0x05, DIV, None)                           \
    X(0x06, MOD, None)                           \
    X(0x07, PLUS, None)                          \
    X(0x08, NEG, None)                           \
    X(0x09, NOT, None)                           \
    X(0x0A, PREINC, None)                        \
    X(0x0B, PREDEC, None)                        \
    X(0x0C, POSTINC, None)                       \
    X(0x0D, POSTDEC, None)                       \
    X(0x0E, EQ, None)                            \
    X(0x0F, NE, None)                            \
    X(0x10, STRICTEQ, None)                      \
    X(0x11, STRICTNE, None)                      \
    X(0x12, LT, None)                            \
    X(0x13, LE, None)                            \
    X(0x14, GE, None)                            \
    X(0x15, GT, None)                            \
    X(0x16, INSTANCEOF, None)                    \
    X(0x17, IN, None)                            \
    X(0x18, TYPEOF, None)                        \
    X(0x19, BITAND, None)                        \
    X(0x1A, BITXOR, None)                        \
    X(0x1B, BITOR, None)                         \
    X(0x1C, BITNOT, None)                        \
    X(0x1D, SHL, None)                           \
    X(0x1E, SAR, None)                           \
    X(0x1F, SHR, None)                           \
    X(0x20, DUP, None)                           \
    X(0x21, SWAP, None)                          \
    X(0x22, POP, None)                           \
    X(0x23, PUSH_UNDEFINED, None)                \
    X(0x24, PUSH_NULL, None)                     \
    X(0x25, PUSH_BOOL, Int)                      \
    X(0x26, PUSH_INT, Int)                       \
    X(0x27, PUSH_FLOAT, Float)                   \
    X(0x28, PUSH_STRING, Literal)                \
    X(0x29, NEW_OBJECT, None)                    \
    X(0x2A, NEW_FUNCTION, Function)              \
    X(0x2B, NEW_ARRAY, None)                     \
    X(0x2C, PUSH_THIS, None)                     \
    X(0x2D, PUSH_LOCAL, Local)                   \
    X(0x2E, PUSH_GLOBAL, Global)                 \
    X(0x2F, GET_PROP, Name)                      \
    X(0x30, GET_METHOD, Name)                    \
    X(0x31, PUT_PROP, Name)                      \
    X(0x32, DELETE_PROP, Name)                   \
    X(0x33, INIT_PROP, Name)                     \
    X(0x34, GET_ELEM, None)                      \
    X(0x35, GET_ELEM_METHOD, None)               \
    X(0x36, PUT_ELEM, None)                      \
    X(0x37, DELETE_ELEM, None)                   \
    X(0x38, APPEND, None)                        \
    X(0x39, JUMP, Target)                        \
    X(0x3A, JUMP_IF_TRUE, Target)                \
    X(0x3B, JUMP_IF_FALSE, Target)               \
    X(0x3C, CALL, Count)                         \
    X(0x3D, CALL_METHOD, Count)                  \
    X(0x3E, NEW, Count)                          \
    X(0x3F, RETURN, None)                        \
    X(0x40, THROW, None)                         \
    X(0x41, TRY, Target)                         \
    X(0x42, END_TRY, None)                       \
    X(0x43, FINALLY_TEST, Target)                \
    X(0x44, RETHROW, None)                       \
    X(0x45, END, None)                           \
    X(0x46, SOURCE, Literal)                     \
    X(0x47, LINE, Int)                           \
    X(0x48, GET_ELEM_KEEP, None)                 \
    X(0x49, NEW_VECTOR, VectorSize)              \
    X(0x4A, GET_COMPONENT, Component)            \
    X(0x4B, GET_COMPONENT_KEEP, Component)       \
    X(0x4C, SET_VAR_COMPONENT, Component)        \
    X(0x4D, SET_PROP_COMPONENT, NameComponent)   \
    X(0x4E, SET_ELEM_COMPONENT, Component)

enum JsOpcode : uint8_t {
#define HUX_JS_OPCODE_ENUM(code, name, kind) kOp_##name = code,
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
    VectorSize,     // W the component count, 2 to 4
    Component,      // B1 a component index, 0 to 3
    NameComponent,  // W a property name, B1 a component index
};

struct JsOpcodeInfo {
    const char* name;
    JsOperandKind operand;
};

inline constexpr JsOpcodeInfo kJsOpcodeInfo[kOpcodeCount] = {
#define HUX_JS_OPCODE_INFO(code, name, kind) {#name, JsOperandKind::kind},
    HUX_JS_OPCODES(HUX_JS_OPCODE_INFO)
#undef HUX_JS_OPCODE_INFO
};

// Instructions after which execution never falls through to the next one.
inline constexpr bool JsEndsFlow(uint8_t opcode) {
    return opcode == kOp_JUMP || opcode == kOp_RETURN || opcode == kOp_END ||
           opcode == kOp_THROW;
}
