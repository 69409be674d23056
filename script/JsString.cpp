// Script strings, the UTF-16 helpers, atoms and the name table.
#include "hux/JsString.h"

#include "script/JsText.h"

#include <cstring>

#include "hux/DebugPrint.h"
#include "hux/Libc.h"

// --- strings ---

// The text follows the record in the same block: one allocation a string.
JsString* JsString::Allocate(int32_t length) {
    if (length < 0 || length > 0x3FFFFFF0) return nullptr;
    void* block = JsMalloc(sizeof(JsString) + (static_cast<size_t>(length) + 1) * sizeof(char16_t));
    if (!block) return nullptr;
    auto* s = new (block) JsString;
    s->m_refCount = 1;
    s->m_length = length;
    s->m_text = reinterpret_cast<char16_t*>(s + 1);
    s->m_text[length] = 0;
    return s;
}

JsString* JsString::CreateN(const char16_t* text, int32_t length) {
    if (!text || length < 0) length = 0;
    JsString* s = Allocate(length);
    if (s && length > 0) std::memcpy(s->m_text, text, static_cast<size_t>(length) * sizeof(char16_t));
    return s;
}

JsString* JsString::Create(const char16_t* text) {
    return CreateN(text, text ? JsWcsLen(text) : 0);
}

JsString* JsString::FromAscii(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0x7FFFFFF0) return nullptr;
    JsString* s = Allocate(static_cast<int32_t>(length));
    if (s)
        for (size_t i = 0; i < length; ++i) s->m_text[i] = static_cast<unsigned char>(text[i]);
    return s;
}

void JsString::Release(JsString* s) {
    if (!s || --s->m_refCount > 0) return;
    delete s;
}

int JsString::Compare(const JsString* a, const JsString* b) {
    if (!b) return a->m_text ? a->m_text[0] : 0;
    if (a == b) return 0;
    // Positions up to and including the first reached length: a proper prefix is smaller,
    // while texts equal up to the shorter one's terminator and an inner zero compare equal.
    for (int32_t i = 0;; ++i) {
        int diff = static_cast<int>(a->m_text[i]) - static_cast<int>(b->m_text[i]);
        if (diff != 0) return diff;
        if (i >= a->m_length || i >= b->m_length) return 0;
    }
}

// --- UTF-16 helpers ---

int32_t JsWcsLen(const char16_t* text) {
    int32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

char16_t* JsWcsCpy(char16_t* destination, const char16_t* source) {
    int32_t i = 0;
    do {
        destination[i] = source[i];
    } while (source[i++]);
    return destination;
}

char16_t* JsWcsCat(char16_t* destination, const char16_t* source) {
    JsWcsCpy(destination + JsWcsLen(destination), source);
    return destination;
}

int JsWcsCmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        int diff = static_cast<int>(*a) - static_cast<int>(*b);
        if (diff != 0 || *a == 0) return diff;
    }
}

int JsWcsCmpAscii(const char* a, const char16_t* b) {
    for (;; ++a, ++b) {
        int diff = static_cast<int>(static_cast<unsigned char>(*a)) - static_cast<int>(*b);
        if (diff != 0 || *a == 0) return diff;
    }
}

char16_t* JsWidenAscii(const char* text) {
    size_t length = std::strlen(text);
    auto* out = static_cast<char16_t*>(JsMalloc((length + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    for (size_t i = 0; i <= length; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

char* JsNarrowToAscii(const char16_t* text) {
    int32_t length = JsWcsLen(text);
    auto* out = static_cast<char*>(JsMalloc(static_cast<size_t>(length) + 1));
    if (!out) return nullptr;
    for (int32_t i = 0; i <= length; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

void JsDebugPrint16(const char16_t* text) {
    char* narrow = JsNarrowToAscii(text);
    if (!narrow) return;
    qorHuxPrintf("%s", narrow);
    JsFree(narrow);
}

float JsRandom() {
    return static_cast<float>(qorHuxRand()) / 32767.0f;
}

// --- atoms and the name table ---

namespace {

uint32_t HashName(const char16_t* text) {
    uint32_t hash = 0;
    for (; *text; ++text) hash = (hash << 1) ^ *text;
    return hash;
}

}  // namespace

void JsAtom::Release(JsAtom* atom) {
    if (!atom || --atom->m_refCount > 0) return;
    if (atom->m_text && atom->m_table) {
        JsNameTable* table = atom->m_table;
        // The node found may belong to this atom only: a name has at most one live atom.
        JsNameTable::Node* node = table->Find(atom->m_text, HashName(atom->m_text));
        if (node && node->atom == atom) table->Remove(node);
    }
    JsFree(atom->m_text);
    delete atom;
}

JsNameTable::Node* JsNameTable::Find(const char16_t* text, uint32_t hash) const {
    if (!m_buckets) return nullptr;
    for (Node* n = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; n; n = n->next)
        if (n->key[0] == text[0] && JsWcsCmp(n->key, text) == 0) return n;
    return nullptr;
}

bool JsNameTable::Rehash(int32_t buckets) {
    auto** fresh = static_cast<Node**>(JsMalloc(static_cast<size_t>(buckets) * sizeof(Node*)));
    if (!fresh) return false;
    for (int32_t i = 0; i < buckets; ++i) fresh[i] = nullptr;
    for (int32_t b = 0; b < m_bucketCount; ++b) {
        Node* n = m_buckets[b];
        while (n) {
            Node* next = n->next;
            Node*& head = fresh[n->hash % static_cast<uint32_t>(buckets)];
            n->previous = nullptr;
            n->next = head;
            if (head) head->previous = n;
            head = n;
            n = next;
        }
    }
    JsFree(m_buckets);
    m_buckets = fresh;
    m_bucketCount = buckets;
    return true;
}

bool JsNameTable::Insert(JsAtom* atom, uint32_t hash) {
    if (m_bucketCount < m_entryCount + 1 && !Rehash(m_bucketCount + 10)) return false;
    auto* node = static_cast<Node*>(JsMalloc(sizeof(Node)));
    if (!node) return false;
    Node*& head = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)];
    node->previous = nullptr;
    node->next = head;
    node->key = atom->m_text;
    node->atom = atom;
    node->hash = hash;
    if (head) head->previous = node;
    head = node;
    ++m_entryCount;
    return true;
}

void JsNameTable::Remove(Node* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        m_buckets[node->hash % static_cast<uint32_t>(m_bucketCount)] = node->next;
    if (node->next) node->next->previous = node->previous;
    JsFree(node);
    --m_entryCount;
    // Shrinking is best effort: the table stays usable when the smaller array is not there.
    if (m_entryCount < m_bucketCount - 20) Rehash(m_bucketCount - 10);
}

JsAtom* JsNameTable::InternName(const char16_t* text, int32_t length) {
    if (!text || text[0] == 0 || length <= 0) return nullptr;
    uint32_t hash = HashName(text);
    if (Node* found = Find(text, hash)) {
        ++found->atom->m_refCount;
        return found->atom;
    }
    auto* atom = new JsAtom;
    if (!atom) return nullptr;
    atom->m_refCount = 0;
    atom->m_table = nullptr;   // not registered yet
    atom->m_length = length;
    atom->m_text = static_cast<char16_t*>(JsMalloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
    atom->m_refCount = 1;
    if (!atom->m_text) {
        JsAtom::Release(atom);
        return nullptr;
    }
    std::memcpy(atom->m_text, text, static_cast<size_t>(length) * sizeof(char16_t));
    atom->m_text[length] = 0;
    if (!Insert(atom, HashName(atom->m_text))) {
        JsAtom::Release(atom);
        return nullptr;
    }
    atom->m_table = this;
    return atom;
}

JsAtom* JsNameTable::InternText(const char16_t* text) {
    return InternName(text, JsWcsLen(text));
}

void JsNameTable::Clear() {
    for (int32_t b = 0; b < m_bucketCount; ++b) {
        Node* n = m_buckets[b];
        while (n) {
            Node* next = n->next;
            JsFree(n);
            n = next;
        }
    }
    JsFree(m_buckets);
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_entryCount = 0;
}
