// Finds the sequences the run loop combines, once at load.
#include "script/JsQuickCode.h"

#include <cstring>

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

}  // namespace

JsInstruction* JsBuildQuickCode(const JsInstruction* code, uint32_t count) {
    JsInstruction* quick = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = IntStatementAt(code, count, i);
        const uint8_t opcode = length ? static_cast<uint8_t>(kQuick_INT_STATEMENT) : LocalWithConstantAt(code, count, i);
        if (!opcode) continue;
        if (!quick) {
            quick = static_cast<JsInstruction*>(qorHuxMalloc(count * sizeof(JsInstruction)));
            if (!quick) return nullptr;
            std::memcpy(quick, code, count * sizeof(JsInstruction));
        }
        quick[i].opcode = opcode;
        if (length) quick[i].b1 = static_cast<uint8_t>(length);
    }
    return quick;
}
