// The engine's text machinery: the per-context name table that interns atoms, the UTF-16
// helpers, the number text and the number reader.
#pragma once
#include <cstdint>

#include "hux/JsString.h"

// Hash table of the atoms of one context. Holds no counts: a dying atom removes its own node.
class JsNameTable {
public:
    JsNameTable() = default;
    JsNameTable(const JsNameTable&) = delete;
    JsNameTable& operator=(const JsNameTable&) = delete;
    ~JsNameTable() { Clear(); }

    // The atom of the name with one count for the caller; null for an empty or null text or
    // when memory runs out (the table is then unchanged).
    JsAtom* InternName(const char16_t* text, int32_t length);
    JsAtom* InternText(const char16_t* text);
    // Frees every node and the bucket array; atoms are not touched.
    void Clear();

    int32_t BucketCount() const { return m_bucketCount; }
    int32_t EntryCount() const { return m_entryCount; }

private:
    friend struct JsAtom;
    struct Node {
        Node* previous;
        Node* next;
        const char16_t* key;
        JsAtom* atom;
        uint32_t hash;
    };
    Node* Find(const char16_t* text, uint32_t hash) const;
    bool Insert(JsAtom* atom, uint32_t hash);
    void Remove(Node* node);
    bool Rehash(int32_t buckets);

    Node** m_buckets = nullptr;
    int32_t m_bucketCount = 0;
    int32_t m_entryCount = 0;
};

// Zero-terminated UTF-16 helpers.
int32_t JsWcsLen(const char16_t* text);
char16_t* JsWcsCpy(char16_t* destination, const char16_t* source);
char16_t* JsWcsCat(char16_t* destination, const char16_t* source);
int JsWcsCmp(const char16_t* a, const char16_t* b);
int JsWcsCmpAscii(const char* a, const char16_t* b);
// New copies on the script heap (free with JsFree), or null when memory runs out.
char16_t* JsWidenAscii(const char* text);
char* JsNarrowToAscii(const char16_t* text);
void JsDebugPrint16(const char16_t* text);

// The number text of the engine: at most 7 significant digits, exponent form outside
// 1e-6 .. 1e21. Writes at most capacity - 1 units and a terminator; capacity 0 writes nothing.
void JsFormatNumber(char16_t* buffer, int32_t capacity, float value);
// The decimal text of an int ("%d" form) into `out`, no terminator; answers its length.
int32_t JsIntText(int32_t value, char16_t out[11]);

// A random float from 0.0 to 1.0, both included (the framework's shared generator / 32767).
float JsRandom();

// Result codes of JsParseNumberText (the value type codes of the engine).
enum JsParseResult : int {
    kJsParseInt = 3,
    kJsParseFloat = 4,
    kJsParsePosInfinity = 6,
    kJsParseNegInfinity = 7,
    kJsParseFailed = 8,
};
// Reads a whole text as a number (decimal, hexadecimal, "Infinity"); see JsParseNumber.
int JsParseNumberText(const char16_t* text, int32_t length, int32_t* outInt, float* outFloat);
