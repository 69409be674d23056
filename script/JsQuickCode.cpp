// Finds the sequences the run loop combines, once at load.
#include "script/JsQuickCode.h"

#include <cstring>
#include <utility>

#include "hux/Heap.h"

namespace {

// Instructions of an int statement at most (B1 holds the count).
constexpr uint32_t kMaxStatement = 64;

bool IsIntOperator(uint8_t op) {
    return op == kOp_ADD || op == kOp_SUB || op == kOp_MUL || op == kOp_MOD;
}

// The length of the int statement that starts at `at`, or 0.
uint32_t IntStatementAt(const JsInstruction* code, uint32_t count, uint32_t at) {
    if (code[at].opcode != kOp_PUSH_LOCAL) return 0;
    int32_t depth = 0;
    for (uint32_t i = at + 1; i < count && i - at < kMaxStatement; ++i) {
        const uint8_t op = code[i].opcode;
        if (op == kOp_PUSH_LOCAL || op == kOp_PUSH_INT) {
            if (++depth > kQuickMaxDepth) return 0;
        } else if (IsIntOperator(op)) {
            if (--depth < 1) return 0;
        } else if (op == kOp_ASSIGN) {
            const bool statement = depth == 1 && i + 1 < count && code[i + 1].opcode == kOp_POP && i + 2 - at <= kMaxStatement;
            return statement ? i + 2 - at : 0;
        } else {
            return 0;
        }
    }
    return 0;
}

// The opcode of the local-and-constant sequence that starts at `at`, or 0.
uint8_t LocalWithConstantAt(const JsInstruction* code, uint32_t count, uint32_t at) {
    if (code[at].opcode == kOp_PUSH_LOCAL && count - at >= 2 &&
        (code[at + 1].opcode == kOp_RETURN || code[at + 1].opcode == kOp_END))
        return kQuick_LOCAL_RETURN;
    if (code[at].opcode != kOp_PUSH_LOCAL || count - at < 3 || code[at + 1].opcode != kOp_PUSH_INT) return 0;
    const uint8_t op = code[at + 2].opcode;
    if (op >= kOp_LT && op <= kOp_GT) {
        if (count - at < 4) return 0;
        const uint8_t jump = code[at + 3].opcode;
        if (jump != kOp_JUMP_IF_TRUE && jump != kOp_JUMP_IF_FALSE) return 0;
        return static_cast<uint8_t>(kQuick_LOCAL_LT_JUMP_IF_TRUE + 2 * (op - kOp_LT) + (jump == kOp_JUMP_IF_FALSE));
    }
    if (op >= kOp_ADD && op <= kOp_MOD && op != kOp_DIV)
        return static_cast<uint8_t>(op == kOp_MOD ? kQuick_LOCAL_MOD : kQuick_LOCAL_ADD + (op - kOp_ADD));
    return 0;
}

// An int expression as a tree, read from its instructions.
struct Node {
    uint8_t opcode;   // an operator; 0 for an operand
    uint8_t local;
    uint32_t operand;
    int8_t left, right;
};

// The chain of the expression code[begin, end) appended to `out` (a leading count entry and the
// steps): the value so far is always the left operand, so every operator's right operand must
// be a leaf, or its left one when the operator commutes (ADD and MUL: the int rules give the
// same result either way, and reading a local has no effect). False when it is no chain.
bool Chain(const JsInstruction* code, uint32_t begin, uint32_t end, JsQuickStep* out, uint32_t* steps) {
    Node nodes[kMaxStatement];
    int8_t stack[kQuickMaxDepth];
    int depth = 0, count = 0;
    for (uint32_t i = begin; i < end; ++i) {
        Node& n = nodes[count];
        if (code[i].opcode == kOp_PUSH_LOCAL || code[i].opcode == kOp_PUSH_INT) {
            n = {0, static_cast<uint8_t>(code[i].opcode == kOp_PUSH_LOCAL), code[i].w, -1, -1};
        } else {
            n = {code[i].opcode, 0, 0, stack[depth - 2], stack[depth - 1]};
            depth -= 2;
        }
        stack[depth++] = static_cast<int8_t>(count++);
    }
    uint32_t length = 0;
    JsQuickStep reversed[kMaxStatement];
    // Walks down the left spine from the root, collecting (operator, leaf) steps in reverse.
    int at = stack[0];
    while (nodes[at].opcode) {
        const Node& n = nodes[at];
        const bool commutes = n.opcode == kOp_ADD || n.opcode == kOp_MUL;
        int leaf = n.right, rest = n.left;
        if (nodes[leaf].opcode) {
            if (!commutes || nodes[rest].opcode) return false;
            std::swap(leaf, rest);
        }
        reversed[length++] = {n.opcode, nodes[leaf].local, nodes[leaf].operand};
        at = rest;
    }
    out[0] = {0, 0, length + 1};
    out[1] = {0, nodes[at].local, nodes[at].operand};
    for (uint32_t k = 0; k < length; ++k) out[2 + k] = reversed[length - 1 - k];
    *steps = length + 2;
    return true;
}

}  // namespace

JsQuickCode JsBuildQuickCode(const JsInstruction* code, uint32_t count) {
    JsQuickCode quick;
    uint32_t used = 1;   // entry 0 stays unused: a chain's first step is never at 0
    uint32_t room = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = IntStatementAt(code, count, i);
        const uint8_t opcode = length ? static_cast<uint8_t>(kQuick_INT_STATEMENT) : LocalWithConstantAt(code, count, i);
        if (!opcode) continue;
        if (!quick.code) {
            quick.code = static_cast<JsInstruction*>(qorHuxMalloc(count * sizeof(JsInstruction)));
            if (!quick.code) return JsQuickCode();
            std::memcpy(quick.code, code, count * sizeof(JsInstruction));
        }
        quick.code[i].opcode = opcode;
        if (!length) continue;
        quick.code[i].b1 = static_cast<uint8_t>(length);
        quick.code[i].b2 = quick.code[i].b3 = 0;
        // Room for the longest chain; the first step's index must fit in 16 bits.
        if (used + kMaxStatement + 1 > room) {
            const uint32_t grown = room ? 2 * room : 256;
            auto* steps = static_cast<JsQuickStep*>(qorHuxMalloc(grown * sizeof(JsQuickStep)));
            if (!steps) continue;
            if (quick.steps) std::memcpy(steps, quick.steps, used * sizeof(JsQuickStep));
            qorHuxFree(quick.steps);
            quick.steps = steps;
            room = grown;
        }
        uint32_t steps = 0;
        if (used + 1 <= 0xFFFF && Chain(code, i + 1, i + length - 2, quick.steps + used, &steps)) {
            quick.code[i].b2 = static_cast<uint8_t>((used + 1) >> 8);
            quick.code[i].b3 = static_cast<uint8_t>(used + 1);
            used += steps;
        }
    }
    return quick;
}
