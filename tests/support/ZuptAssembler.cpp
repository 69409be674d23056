/*
 * Assembles script images in memory from instructions, labels and texts. Instructions enter the
 * code list through Raw, while texts go to three pools whose entry indices serve as operands. A
 * branch goes in with a zero operand and a fixup, so its label may be bound before or after it,
 * but must be bound by the time Build runs. Build then resolves the fixups and lays out header,
 * code and pools back to back.
 */
#include "support/ZuptAssembler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so only ASCII text keeps its meaning;
// other text needs the u16string_view overloads.
std::u16string Widen(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The linear search returns the first equal entry. Pools only grow, so an index already placed in
// an instruction stays valid.
template <typename T>
uint32_t Intern(std::vector<T>& pool, const T& text) {
    for (size_t i = 0; i < pool.size(); ++i)
        if (pool[i] == text) return static_cast<uint32_t>(i);
    pool.push_back(text);
    return static_cast<uint32_t>(pool.size() - 1);
}

// Stores the low byte first whatever the host order: 0x10000 becomes 00 00 01 00. There is no
// bounds check, so offset + 4 must lie within the vector.
void PutWord(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

ZuptAssembler::Label ZuptAssembler::NewLabel() {
    m_labels.push_back(-1);
    return Label{static_cast<int>(m_labels.size() - 1)};
}

ZuptAssembler& ZuptAssembler::Bind(Label label) {
    if (label.id < 0 || label.id >= static_cast<int>(m_labels.size()) || m_labels[label.id] >= 0)
        throw std::logic_error("label bound twice or unknown");
    // The index of the instruction added next; a label bound after the last one gets the
    // instruction count.
    m_labels[label.id] = static_cast<int64_t>(m_code.size());
    return *this;
}

uint32_t ZuptAssembler::Literal(std::u16string_view text) { return Intern(m_literals, std::u16string(text)); }
uint32_t ZuptAssembler::Literal(std::string_view text) { return Literal(Widen(text)); }
uint32_t ZuptAssembler::Name(std::u16string_view text) { return Intern(m_names, std::u16string(text)); }
uint32_t ZuptAssembler::Name(std::string_view text) { return Name(Widen(text)); }
uint32_t ZuptAssembler::Global(std::string_view name) { return Intern(m_globals, std::string(name)); }

// Skips the search in Intern, so declaring "x" twice in an empty pool gives 0 and 1, while
// Global("x") still returns 0.
uint32_t ZuptAssembler::DeclareGlobal(std::string_view name) {
    m_globals.emplace_back(name);
    return static_cast<uint32_t>(m_globals.size() - 1);
}

ZuptAssembler& ZuptAssembler::Raw(uint8_t opcode, uint32_t w, uint8_t b1, uint16_t locals) {
    JsInstruction in{};
    in.opcode = opcode;
    in.b1 = b1;
    // The local count is stored high byte first, unlike w: 0x0102 gives b2 = 1 and b3 = 2.
    in.b2 = static_cast<uint8_t>(locals >> 8);
    in.b3 = static_cast<uint8_t>(locals & 0xFF);
    in.w = w;
    m_code.push_back(in);
    return *this;
}

ZuptAssembler& ZuptAssembler::Branch(uint8_t opcode, Label target, uint8_t b1, uint16_t locals) {
    if (target.id < 0 || target.id >= static_cast<int>(m_labels.size())) throw std::logic_error("unknown label");
    // Must come before Raw, while the code size is still the index of the branch itself.
    m_fixups.push_back({m_code.size(), target.id});
    return Raw(opcode, 0, b1, locals);
}

uint32_t ZuptAssembler::FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

std::vector<uint8_t> ZuptAssembler::Build() const {
    // Patching a copy leaves the assembler unchanged, so more code can be added and Build called
    // again.
    std::vector<JsInstruction> code = m_code;
    for (const Fixup& f : m_fixups) {
        if (m_labels[f.label] < 0) throw std::logic_error("label never bound");
        code[f.instruction].w = static_cast<uint32_t>(m_labels[f.label]);
    }

    std::vector<uint8_t> literals, names, globals;
    // Units go low byte first and end with a two-byte zero, so an empty text still takes two
    // bytes.
    auto appendText16 = [](std::vector<uint8_t>& pool, const std::u16string& text) {
        for (char16_t c : text) {
            pool.push_back(static_cast<uint8_t>(c & 0xFF));
            pool.push_back(static_cast<uint8_t>(c >> 8));
        }
        pool.push_back(0);
        pool.push_back(0);
    };
    for (const auto& text : m_literals) appendText16(literals, text);
    for (const auto& text : m_names) appendText16(names, text);
    for (const auto& name : m_globals) {
        globals.insert(globals.end(), name.begin(), name.end());
        globals.push_back(0);
    }

    const size_t codeOffset = kHeaderSize;
    const size_t literalOffset = codeOffset + code.size() * sizeof(JsInstruction);
    const size_t nameOffset = literalOffset + literals.size();
    const size_t globalOffset = nameOffset + names.size();
    std::vector<uint8_t> image(globalOffset + globals.size());

    std::memcpy(image.data(), "ZUPT", 4);
    // Any override from 0 up replaces the real count, so 0 can be forced too; negative means none.
    auto count = [](int64_t override, size_t actual) {
        return static_cast<uint32_t>(override >= 0 ? override : static_cast<int64_t>(actual));
    };
    PutWord(image, 0x04, version);
    PutWord(image, 0x08, static_cast<uint32_t>(codeOffset));
    PutWord(image, 0x0C, 0);
    PutWord(image, 0x10, static_cast<uint32_t>(literalOffset));
    // Sizes are in bytes and counts in entries: the single literal "ab" gives size 6 and count 1.
    PutWord(image, 0x14, static_cast<uint32_t>(literals.size()));
    PutWord(image, 0x18, count(literalCountOverride, m_literals.size()));
    PutWord(image, 0x1C, static_cast<uint32_t>(nameOffset));
    PutWord(image, 0x20, static_cast<uint32_t>(names.size()));
    PutWord(image, 0x24, count(nameCountOverride, m_names.size()));
    PutWord(image, 0x28, static_cast<uint32_t>(globalOffset));
    PutWord(image, 0x2C, static_cast<uint32_t>(globals.size()));
    PutWord(image, 0x30, count(globalCountOverride, m_globals.size()));

    for (size_t i = 0; i < code.size(); ++i) {
        uint8_t* p = image.data() + codeOffset + i * sizeof(JsInstruction);
        p[0] = code[i].opcode;
        p[1] = code[i].b1;
        p[2] = code[i].b2;
        p[3] = code[i].b3;
        for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<uint8_t>(code[i].w >> (8 * k));
    }
    std::copy(literals.begin(), literals.end(), image.begin() + static_cast<std::ptrdiff_t>(literalOffset));
    std::copy(names.begin(), names.end(), image.begin() + static_cast<std::ptrdiff_t>(nameOffset));
    std::copy(globals.begin(), globals.end(), image.begin() + static_cast<std::ptrdiff_t>(globalOffset));
    return image;
}

void ZuptAssembler::SetHeaderWord(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    PutWord(image, offset, value);
}

uint32_t ZuptAssembler::HeaderWord(const std::vector<uint8_t>& image, size_t offset) {
    uint32_t v = 0;
    // The cast comes before the shift because a byte would promote to signed int, and a high top
    // byte shifted by 24 would not fit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(image[offset + i]) << (8 * i);
    return v;
}
