// The run loop's copy of verified code: the same instructions, index for index, where the
// first instruction of a sequence that the loop can run as one step carries an opcode of the
// loop's own (above the image's opcodes). Only opcodes change; the operands stay, and every
// other instruction of the sequence stays as it was, so a jump into the middle of one runs the
// image's instructions from there.
#pragma once
#include <cstdint>

#include "script/JsOpcodes.h"

enum JsQuickOpcode : uint8_t {
    // PUSH_LOCAL d, then an expression of int locals and int constants over ADD, SUB, MUL and
    // MOD, then ASSIGN, POP: the statement `d = expression`. B1 the number of instructions;
    // bytes 2-3 (big-endian) the first step of the expression as a chain, 0 when it has none.
    kQuick_INT_STATEMENT = kOpcodeCount,
    // PUSH_LOCAL x, PUSH_INT k, a comparison, JUMP_IF_TRUE or JUMP_IF_FALSE.
    kQuick_LOCAL_LT_JUMP_IF_TRUE,
    kQuick_LOCAL_LT_JUMP_IF_FALSE,
    kQuick_LOCAL_LE_JUMP_IF_TRUE,
    kQuick_LOCAL_LE_JUMP_IF_FALSE,
    kQuick_LOCAL_GE_JUMP_IF_TRUE,
    kQuick_LOCAL_GE_JUMP_IF_FALSE,
    kQuick_LOCAL_GT_JUMP_IF_TRUE,
    kQuick_LOCAL_GT_JUMP_IF_FALSE,
    // PUSH_LOCAL x, PUSH_INT k, then ADD, SUB, MUL or MOD.
    kQuick_LOCAL_ADD,
    kQuick_LOCAL_SUB,
    kQuick_LOCAL_MUL,
    kQuick_LOCAL_MOD,
    // PUSH_LOCAL x, then RETURN or END.
    kQuick_LOCAL_RETURN,
    kQuickOpcodeEnd,
};

// The most values the expression of an int statement may hold at once.
constexpr int32_t kQuickMaxDepth = 8;

// One step of an expression as a chain: the first step's operand is the start value, every
// later one applies its operator to the value so far (on the left) and its operand. Operands
// are an int local (its slot) or an int constant. The entry before a chain's first step holds
// its number of steps in `operand`.
struct JsQuickStep {
    uint8_t opcode;   // kOp_ADD, kOp_SUB, kOp_MUL or kOp_MOD (any in the first step)
    uint8_t local;    // 1: operand is a local slot; 0: an int constant
    uint32_t operand;
};

// The loop's copy of the code.
struct JsQuickCode {
    JsInstruction* code = nullptr;   // null when no sequence can be combined
    JsQuickStep* steps = nullptr;    // the chains of its int statements (none: null)
};

// The copy of `count` verified instructions and its chains, both on the framework heap; none
// when no sequence can be combined or memory runs out (the loop then runs the image's code).
JsQuickCode JsBuildQuickCode(const JsInstruction* code, uint32_t count);
