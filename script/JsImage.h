// The compiled script image ("ZUPT"): a 52-byte header of little-endian words, then code (8-byte
// instructions), a UTF-16 literal pool, a UTF-16 property-name pool and an 8-bit global-name
// pool, each pool a run of zero-terminated texts walked by its byte size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/JsOpcodes.h"

struct JsImageHeader {
    char magic[4];   // "ZUPT"
    uint32_t version;   // accepted below 0x30000
    uint32_t codeOffset;
    uint32_t reserved;   // not read
    uint32_t literalOffset;
    uint32_t literalSize;
    uint32_t literalCount;
    uint32_t nameOffset;
    uint32_t nameSize;
    uint32_t nameCount;
    uint32_t globalOffset;
    uint32_t globalSize;
    uint32_t globalCount;
};
static_assert(sizeof(JsImageHeader) == 52);

inline constexpr char kJsImageMagic[4] = {'Z', 'U', 'P', 'T'};
inline constexpr uint32_t kJsImageVersionLimit = 0x30000;

// Where the parts of an image are, once found.
struct JsImageLayout {
    const JsInstruction* code = nullptr;
    uint32_t codeCount = 0;   // 0 when unknown (trusted image)
    const char16_t* literals = nullptr;
    uint32_t literalUnits = 0;
    const char16_t* names = nullptr;
    uint32_t nameUnits = 0;
    const char* globals = nullptr;
    uint32_t globalBytes = 0;
    // Declared counts (only to size arrays) and the texts each pool really holds.
    uint32_t literalCount = 0, nameCount = 0, globalCount = 0;
    uint32_t literalEntries = 0, nameEntries = 0, globalEntries = 0;
};

// Magic and version only.
bool JsImageHasValidHeader(const void* image);
// The layout of an image trusted by its caller (no size known, nothing checked).
void JsTrustedImageLayout(const void* image, JsImageLayout* layout);
// Checks an image of `size` bytes through and through: header, every pool entry, every opcode
// and operand (targets, pool and global indices, component indices, vector sizes 2-4), and
// that the code cannot run past its end (its last instruction is JUMP, RETURN, END or THROW).
// False for anything that does not hold. What only shows when the code runs is left to the
// interpreter: local slots against the running frame, and the value stack's depth.
bool JsVerifyImage(const void* image, size_t size, JsImageLayout* layout);

// Walks the zero-terminated texts of a UTF-16 pool of `units` units.
template <typename F>
void JsForEachText16(const char16_t* pool, uint32_t units, F&& f) {
    for (uint32_t pos = 0; pos < units;) {
        const char16_t* text = pool + pos;
        uint32_t length = 0;
        while (text[length]) ++length;
        f(text, length);
        pos += length + 1;
    }
}

// Walks the zero-terminated texts of an 8-bit pool of `bytes` bytes.
template <typename F>
void JsForEachText8(const char* pool, uint32_t bytes, F&& f) {
    for (uint32_t pos = 0; pos < bytes;) {
        const char* text = pool + pos;
        uint32_t length = 0;
        while (text[length]) ++length;
        f(text, length);
        pos += length + 1;
    }
}
