// The per-context pool of value cells, and the engine's readers of value types and numbers.
#pragma once
#include <cstdint>

#include "hux/JsValue.h"

// Results of JsValue::Compare.
enum JsOrder : int { kJsUnordered = 0, kJsLess = 1, kJsNotLess = 2 };

// The type text and its length; codes above 10 leave the outputs untouched.
void JsTypeText(int32_t type, const char16_t** text, int32_t* length);

// Reads a string value as a number: 3 int, 4 float, 6 +Infinity, 7 -Infinity, 8 not a number;
// a value that is not a string gives its own type code, a null value 0.
int JsParseNumber(JsValue* v, int32_t* outInt, float* outFloat);

// Blocks of 100 cells on the script heap. Blocks live until the context is destroyed.
class JsValuePool : public JsValueFreeList {
public:
    static constexpr int kCellsPerBlock = 100;

    JsValuePool() = default;
    JsValuePool(const JsValuePool&) = delete;
    JsValuePool& operator=(const JsValuePool&) = delete;
    ~JsValuePool() { Destroy(); }

    // A cell with count 0 and type undefined, or null when no block can be allocated.
    JsValue* Take() {
        JsValue* cell = m_free;
        if (!cell) return TakeFromNewBlock();
        m_free = cell->m_next;
        cell->m_next = nullptr;
        cell->m_refCount = 0;
        cell->m_type = kJsUndefined;
        return cell;
    }
    // Clears every live object (breaking cycles), releases every payload and frees the blocks.
    void Destroy();

    // Cells currently taken (for tests and the leak checks).
    int32_t LiveCount() const;

private:
    struct Block {
        Block* next;
        JsValue cells[kCellsPerBlock];
    };
    JsValue* TakeFromNewBlock();

    Block* m_blocks = nullptr;
};
