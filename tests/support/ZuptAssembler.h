// Writes compiled script images ("ZUPT") for tests: one method per instruction, named like the
// opcode, with labels for jump, try, finally and function targets and pools that fill
// themselves from the texts the instructions name.
//
//   ZuptAssembler z;
//   auto done = z.NewLabel();
//   z.PUSH_GLOBAL("x").PUSH_INT(1).ASSIGN().POP();
//   z.JUMP(done);
//   z.Bind(done).END();
//   std::vector<uint8_t> image = z.Build();
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/JsOpcodes.h"

class ZuptAssembler {
public:
    struct Label {
        int id = -1;
    };

    // Header fields that tests may set to anything (the counts default to the pools' contents).
    uint32_t version = 0x10000;
    int64_t literalCountOverride = -1;
    int64_t nameCountOverride = -1;
    int64_t globalCountOverride = -1;

    Label NewLabel();
    // Binds the label to the next instruction.
    ZuptAssembler& Bind(Label label);
    // Index of the next instruction.
    uint32_t Here() const { return static_cast<uint32_t>(m_code.size()); }

    // Pool entries; equal texts share an entry. DeclareGlobal always adds one (duplicates too).
    uint32_t Literal(std::u16string_view text);
    uint32_t Literal(std::string_view text);
    uint32_t Name(std::u16string_view text);
    uint32_t Name(std::string_view text);
    uint32_t Global(std::string_view name);
    uint32_t DeclareGlobal(std::string_view name);

    // Any instruction, operands as they are (also opcodes that do not exist).
    ZuptAssembler& Raw(uint8_t opcode, uint32_t w = 0, uint8_t b1 = 0, uint16_t locals = 0);

#define ZUPT_None(name) ZuptAssembler& name() { return Raw(kOp_##name); }
#define ZUPT_Int(name) ZuptAssembler& name(int32_t w) { return Raw(kOp_##name, static_cast<uint32_t>(w)); }
#define ZUPT_Float(name) ZuptAssembler& name(float f) { return Raw(kOp_##name, FloatBits(f)); }
#define ZUPT_Literal(name)                                                              \
    ZuptAssembler& name(std::string_view text) { return Raw(kOp_##name, Literal(text)); } \
    ZuptAssembler& name(std::u16string_view text) { return Raw(kOp_##name, Literal(text)); }
#define ZUPT_Name(name)                                                              \
    ZuptAssembler& name(std::string_view text) { return Raw(kOp_##name, Name(text)); } \
    ZuptAssembler& name(std::u16string_view text) { return Raw(kOp_##name, Name(text)); }
#define ZUPT_Global(name) ZuptAssembler& name(std::string_view global) { return Raw(kOp_##name, Global(global)); }
#define ZUPT_Local(name) ZuptAssembler& name(uint32_t slot) { return Raw(kOp_##name, slot); }
#define ZUPT_Target(name) ZuptAssembler& name(Label target) { return Branch(kOp_##name, target, 0, 0); }
#define ZUPT_Function(name)                                                        \
    ZuptAssembler& name(Label entry, uint8_t arguments, uint16_t locals) {         \
        return Branch(kOp_##name, entry, arguments, locals);                       \
    }
#define ZUPT_Count(name) ZuptAssembler& name(uint32_t count) { return Raw(kOp_##name, count); }
#define ZUPT_VectorSize(name) ZuptAssembler& name(uint32_t components) { return Raw(kOp_##name, components); }
#define ZUPT_Component(name) ZuptAssembler& name(uint8_t component) { return Raw(kOp_##name, 0, component); }
#define ZUPT_NameComponent(name)                                                        \
    ZuptAssembler& name(std::string_view text, uint8_t component) {                     \
        return Raw(kOp_##name, Name(text), component);                                  \
    }
#define ZUPT_METHOD(code, name, kind, operands) ZUPT_##kind(name)
    HUX_JS_OPCODES(ZUPT_METHOD)
#undef ZUPT_METHOD
#undef ZUPT_None
#undef ZUPT_Int
#undef ZUPT_Float
#undef ZUPT_Literal
#undef ZUPT_Name
#undef ZUPT_Global
#undef ZUPT_Local
#undef ZUPT_Target
#undef ZUPT_Function
#undef ZUPT_Count
#undef ZUPT_VectorSize
#undef ZUPT_Component
#undef ZUPT_NameComponent

    // The image: header, code, literal pool, property-name pool, global-name pool.
    std::vector<uint8_t> Build() const;

    // Header word at a byte offset (0x04 version, 0x08 code offset, 0x10 ... see the format).
    static void SetHeaderWord(std::vector<uint8_t>& image, size_t offset, uint32_t value);
    static uint32_t HeaderWord(const std::vector<uint8_t>& image, size_t offset);

    static constexpr size_t kHeaderSize = 52;

private:
    struct Fixup {
        size_t instruction;
        int label;
    };
    static uint32_t FloatBits(float f);
    ZuptAssembler& Branch(uint8_t opcode, Label target, uint8_t b1, uint16_t locals);

    std::vector<JsInstruction> m_code;
    std::vector<int64_t> m_labels;   // bound instruction index, or -1
    std::vector<Fixup> m_fixups;
    std::vector<std::u16string> m_literals;
    std::vector<std::u16string> m_names;
    std::vector<std::string> m_globals;
};
