// Every emitter's words, as a table, written into a send list after a fresh reset.
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GuTestFixture.h"
#include "graphics/Gu.h"

using namespace gutest;
using EmittedWords = std::vector<uint32_t>;

namespace {

// The table splits this address over two words: bits 24 to 27 go into the base word 0x10040000 and
// the low 24 bits, 0x100000, into the word that uses them.
constexpr uintptr_t kTexels = DeviceWindow::kVramBase + 0x100000;  // 0x04100000
const void* Texels() { return reinterpret_cast<const void*>(kTexels); }

// Builds a float word: the command in the top byte and the upper 24 bits of the float below it, so
// the lowest 8 mantissa bits are lost. For example 1.0f is 0x3F800000, and F(0x5B, 1.0f) gives
// 0x5B3F8000.
uint32_t F(uint32_t command, float value) { return command << 24 | std::bit_cast<uint32_t>(value) >> 8; }

// Every element equals its own index, so a skipped or reordered element changes the expected
// words.
const float kMatrix[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Expected words of a matrix sent as three values out of each group of four: one start word and
// then twelve floats. Elements 3, 7, 11 and 15 are left out, which makes 13 words in all.
EmittedWords Affine(uint32_t start, uint32_t data) {
    EmittedWords w{start << 24};
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) w.push_back(F(data, kMatrix[i]));
    return w;
}

// The projection matrix is the one kind sent whole, so its start word is followed by all 16
// floats, 17 words in all.
EmittedWords Projection() {
    EmittedWords w{0x3E000000};
    for (float f : kMatrix) w.push_back(F(0x3F, f));
    return w;
}

// Expected words for bone matrix 2. The second word holds the index of the bone's first float, 2 *
// 12 = 24 = 0x18, so another bone number would need another word here.
EmittedWords Bone() {
    EmittedWords w{0xFF000000, 0x2A000018};
    EmittedWords rows = Affine(0x2B, 0x2B);
    // Affine puts a start word of its own in front, which a bone does not have, so the copy begins
    // one element later and takes the twelve floats only.
    w.insert(w.end(), rows.begin() + 1, rows.end());
    return w;
}

// One table row and one generated test. The row is checked for the exact words and their order, so
// an additional word fails as surely as a missing one.
struct EmitterRow {
    // Shown in the test's name after everything but letters and digits is removed, so it must stay
    // unique in that form. The name "Object" is also compared in the test body.
    const char* name;
    // Runs once on a list that has just been started. A row that needs earlier state, such as an
    // enabled scissor, sets it up inside its own function, and the words of that set-up count as
    // well.
    std::function<void()> emit;
    // Each word has its command in the top byte and its argument in the low 24 bits. Scissor (10,
    // 20, 100, 50) gives 20 << 10 | 10 = 0x500A for the first corner and 69 << 10 | 109 = 0x1146D
    // for the last pixel inside. An empty list means that the call must write nothing, as for
    // light 4 or texture level 8.
    EmittedWords words;
};

// Three different values, so that exchanged components are noticed: they appear as 0x3F8000,
// 0x400000 and 0x404000.
const float kXyz[3] = {1.0f, 2.0f, 3.0f};

const EmitterRow kEmitterRows[] = {
    // State.
    {"Enable alpha test", [] { qorGuEnable(0); }, {0x22000001}},
    {"Enable blending", [] { qorGuEnable(4); }, {0x21000001}},
    {"Disable fog", [] { qorGuDisable(7); }, {0x1F000000}},
    {"Enable past the last state", [] { qorGuEnable(22); }, {}},
    {"Disable scissor after reset", [] { qorGuDisable(2); }, {0xD4000000, 0xD5043DDF, 0x15000000, 0x16043DDF}},
    {"Scissor while disabled", [] { qorGuScissor(10, 20, 100, 50); }, {}},
    {"Scissor then enable", [] { qorGuScissor(10, 20, 100, 50); qorGuEnable(2); },
     {0xD400500A, 0xD501146D, 0x15000000, 0x1601146D}},
    {"Scissor while enabled", [] { qorGuEnable(2); qorGuScissor(0, 0, 480, 272); },
     {0xD4000000, 0xD5000000, 0x15000000, 0x16000000, 0xD4000000, 0xD5043DDF, 0x15000000, 0x16043DDF}},
    {"Doubled colour keeps the texture function", [] { qorGuTexFunc(1, 1); qorGuEnable(21); qorGuDisable(21); },
     {0xC9000101, 0xC9010101, 0xC9000101}},
    {"Texture function keeps doubled colour", [] { qorGuEnable(21); qorGuTexFunc(0, 1); },
     {0xC9010000, 0xC9010100}},
    {"Set status", [] { qorGuSetStatus(19, 5); qorGuSetStatus(19, 0); }, {0x51000001, 0x51000000}},
    // Frame buffers.
    {"Draw buffer after reset", [] { qorGuDrawBuffer(3, 0, 512); },
     {0xD2000003, 0x9C000000, 0x9D000200, 0x9E088000, 0x9F000200}},
    {"Draw buffer list", [] { qorGuDrawBufferList(3, 0x88000, 512); }, {0xD2000003, 0x9C088000, 0x9D000200}},
    {"Depth buffer", [] { qorGuDepthBuffer(0x110000, 512); }, {0x9E110000, 0x9F000200}},
    // Viewport and depth.
    {"Viewport", [] { qorGuViewport(2048, 2048, 480, 272); }, {0x42437000, 0x43C30800, 0x45450000, 0x46450000}},
    {"Viewport odd sizes truncate", [] { qorGuViewport(0, 0, 3, 5); }, {0x423F8000, 0x43C00000, 0x45000000, 0x46000000}},
    {"Depth range reversed", [] { qorGuDepthRange(65535, 0); }, {0x44C70000, 0x4746FFFE, 0xD6000000, 0xD700FFFF}},
    {"Depth offset rewrites the range", [] { qorGuDepthRange(100, 200); qorGuDepthOffset(10); },
     {0x44424800, 0x47431600, 0xD6000064, 0xD70000C8, 0x44424800, 0x47432000, 0xD6000064, 0xD70000C8}},
    {"Offset", [] { qorGuOffset(2048, 2048); }, {0x4C008000, 0x4D008000}},
    // Matrices.
    {"Projection matrix", [] { qorGuSetMatrix(0, kMatrix); }, Projection()},
    {"View matrix", [] { qorGuSetMatrix(1, kMatrix); }, Affine(0x3C, 0x3D)},
    {"Model matrix", [] { qorGuSetMatrix(2, kMatrix); }, Affine(0x3A, 0x3B)},
    {"Texture matrix", [] { qorGuSetMatrix(3, kMatrix); }, Affine(0x40, 0x41)},
    {"Other matrix kind", [] { qorGuSetMatrix(4, kMatrix); }, {}},
    {"Bone matrix", [] { qorGuBoneMatrix(2, kMatrix); }, Bone()},
    {"Morph weight", [] { qorGuMorphWeight(1, 0.5f); }, {0xFF000000, 0x2D3F0000}},
    // Drawing.
    {"Draw array", [] { qorGuDrawArray(4, 0x1000, 3, Texels(), reinterpret_cast<const void*>(kTexels + 0x100)); },
     {0x12001000, 0x10040000, 0x02100000, 0x10040000, 0x01100100, 0x04040003}},
    {"Draw array without state", [] { qorGuDrawArray(6, 0, 2, nullptr, nullptr); }, {0x04060002}},
    {"Draw array N", [] { qorGuDrawArrayN(6, 0, 2, 3, nullptr, nullptr); }, {0x04060002, 0x04060002, 0x04060002}},
    {"Draw array N below 2", [] { qorGuDrawArrayN(6, 0, 2, 0, nullptr, nullptr); }, {0x04060002}},
    {"Bezier", [] { qorGuDrawBezier(0x183, 4, 4, nullptr, nullptr); }, {0x12000183, 0x05000404}},
    {"Spline", [] { qorGuDrawSpline(0, 4, 4, 1, 2, nullptr, nullptr); }, {0x06090404}},
    {"Patch divide", [] { qorGuPatchDivide(4, 1); }, {0x36000104}},
    {"Patch primitives", [] { for (int p : {0, 1, 2, 3, 4}) qorGuPatchPrim(p); }, {0x37000002, 0x37000001, 0x37000000}},
    {"Patch front face", [] { qorGuPatchFrontFace(1); }, {0x38000001}},
    {"Copy image",
     [] { qorGuCopyImage(3, 1, 2, 16, 8, 512, reinterpret_cast<const void*>(DeviceWindow::kVramBase), 3, 4, 512,
                         reinterpret_cast<void*>(kTexels)); },
     {0xB2000000, 0xB3040200, 0xEB000801, 0xB4100000, 0xB5040200, 0xEC001003, 0xEE001C0F, 0xEA000001}},
    // Lighting and material.
    {"Ambient", [] { qorGuAmbient(0x80112233); }, {0x5C112233, 0x5D000080}},
    {"Ambient colour", [] { qorGuAmbientColor(0x80112233); }, {0x55112233, 0x58000080}},
    {"Material ambient", [] { qorGuMaterial(1, 0x80112233); }, {0x55112233, 0x58000080}},
    {"Material diffuse and specular", [] { qorGuMaterial(6, 0x80112233); }, {0x56112233, 0x57112233}},
    {"Colour", [] { qorGuColor(0x80112233); }, {0x55112233, 0x58000080, 0x56112233, 0x57112233}},
    {"Colour material", [] { qorGuColorMaterial(7); }, {0x53000007}},
    {"Model colour", [] { qorGuModelColor(1, 2, 3, 4); }, {0x54000001, 0x56000003, 0x55000002, 0x57000004}},
    {"Specular", [] { qorGuSpecular(1.0f); }, {0x5B3F8000}},
    {"Front face", [] { qorGuFrontFace(0); qorGuFrontFace(1); }, {0x9B000001, 0x9B000000}},
    {"Shade model", [] { qorGuShadeModel(1); qorGuShadeModel(2); }, {0x50000001, 0x50000000}},
    {"Light mode", [] { qorGuLightMode(3); }, {0x5E000001}},
    {"Light 1", [] { qorGuLight(1, 2, 8, kXyz); }, {0x663F8000, 0x67400000, 0x68404000, 0x60000202}},
    {"Light 0 diffuse and specular", [] { qorGuLight(0, 1, 6, kXyz); },
     {0x633F8000, 0x64400000, 0x65404000, 0x5F000101}},
    {"Light 4 writes nothing", [] { qorGuLight(4, 0, 2, kXyz); qorGuLightColor(4, 1, 0); qorGuLightAtt(-1, 1, 1, 1); }, {}},
    {"Light attenuation", [] { qorGuLightAtt(2, 1.0f, 2.0f, 3.0f); }, {0x813F8000, 0x82400000, 0x83404000}},
    {"Light spot", [] { qorGuLightSpot(3, kXyz, 0.5f, 0.25f); },
     {0x8A3F0000, 0x8E3E8000, 0x783F8000, 0x79400000, 0x7A404000}},
    {"Light colour ambient and diffuse", [] { qorGuLightColor(0, 3, 0xFF112233); }, {0x8F112233, 0x90112233}},
    {"Light colour diffuse and specular", [] { qorGuLightColor(1, 6, 0xFF112233); }, {0x93112233, 0x94112233}},
    {"Light colour specular", [] { qorGuLightColor(2, 4, 0x1); }, {0x97000001}},
    {"Light colour unknown", [] { qorGuLightColor(0, 5, 1); qorGuLightColor(0, 0, 1); qorGuLightColor(0, 7, 1); }, {}},
    // Texturing.
    {"Texture mode", [] { qorGuTexMode(4, 2, 0, 1); }, {0xC2020001, 0xC3000004, 0xCB000000}},
    {"Texture image", [] { qorGuTexImage(1, 256, 128, 256, Texels()); },
     {0xA1100000, 0xA9040100, 0xB9000708, 0xCB000000}},
    {"Texture image level 8", [] { qorGuTexImage(8, 256, 128, 256, Texels()); qorGuTexImage(-1, 1, 1, 1, Texels()); }, {}},
    {"Texture filter", [] { qorGuTexFilter(1, 1); }, {0xC6000101}},
    {"Texture function", [] { qorGuTexFunc(0, 1); }, {0xC9000100}},
    {"Texture environment colour", [] { qorGuTexEnvColor(0x112233); }, {0xCA112233}},
    {"Texture wrap", [] { qorGuTexWrap(1, 0); }, {0xC7000001}},
    {"Texture level mode", [] { qorGuTexLevelMode(1, 10.0f); }, {0xC87F0001}},
    {"Texture level mode negative", [] { qorGuTexLevelMode(1, -100.0f); }, {0xC8800001}},
    {"Texture level mode truncates", [] { qorGuTexLevelMode(2, 0.53f); qorGuTexLevelMode(0, -0.1f); },
     {0xC8080002, 0xC8FF0000}},
    {"Texture level mode NaN", [] { qorGuTexLevelMode(2, std::nanf("")); }, {0xC8000002}},
    {"Texture map modes", [] { qorGuTexMapMode(1, 2, 3); qorGuTexProjMapMode(2); },
     {0xC0000001, 0xC1000302, 0xC0000201}},
    {"Texture scale and offset", [] { qorGuTexScale(1.0f, 1.0f); qorGuTexOffset(0.5f, 0.25f); },
     {0x483F8000, 0x493F8000, 0x4A3F0000, 0x4B3E8000}},
    {"Texture slope", [] { qorGuTexSlope(0.5f); }, {0xD03F0000}},
    {"Texture flush and sync", [] { qorGuTexFlush(); qorGuTexSync(); }, {0xCB000000, 0xCC000000}},
    {"Palette mode", [] { qorGuClutMode(3, 1, 0xFF, 2); }, {0xC502FF07}},
    {"Palette load", [] { qorGuClutLoad(2, Texels()); }, {0xB0100000, 0xB1040000, 0xC4000002}},
    // Fragment tests and blending.
    {"Fog", [] { qorGuFog(1.0f, 3.0f, 0x112233); }, {0xCF112233, 0xCD404000, 0xCE3F0000}},
    {"Fog with equal planes", [] { qorGuFog(2.0f, 2.0f, 0); }, {0xCF000000, 0xCD400000, 0xCE000000}},
    {"Colour test", [] { qorGuColorFunc(5, 0x112233, 0xFFFFFF); }, {0xD8000001, 0xD9112233, 0xDAFFFFFF}},
    {"Alpha test", [] { qorGuAlphaFunc(6, 0x80, 0xFF); }, {0xDBFF8006}},
    {"Stencil test", [] { qorGuStencilFunc(7, 0x101, 0x1FF); }, {0xDCFF0107}},
    {"Stencil operations", [] { qorGuStencilOp(1, 2, 3); }, {0xDD030201}},
    {"Depth test and mask", [] { qorGuDepthFunc(4); qorGuDepthMask(1); }, {0xDE000004, 0xE7000001}},
    {"Pixel mask", [] { qorGuPixelMask(0xAABBCCDD); }, {0xE8BBCCDD, 0xE90000AA}},
    {"Logical operation", [] { qorGuLogicalOp(0x13); }, {0xE6000003}},
    {"Blend", [] { qorGuBlendFunc(0, 2, 3, 0x112233, 0x445566); }, {0xDF000032, 0xE0112233, 0xE1445566}},
    // List words.
    {"Raw commands", [] { qorGuSendCommandi(0x22, 0x1000001); qorGuSendCommandf(0x5B, 1.0f); },
     {0x22000001, 0x5B3F8000}},
    {"Dither", [] { const int m[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2}; qorGuSetDither(m); },
     {0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3}},
    {"Jump", [] { qorGuJump(Texels()); }, {0x10040000, 0x08100000}},
    {"Call", [] { qorGuCallList(Texels()); }, {0x10040000, 0x0A100000}},
    {"Call by signal", [] { qorGuCallMode(1); qorGuCallList(Texels()); }, {0x0E110410, 0x0C000000, 0}},
    {"Signal", [] { qorGuSignal(1, 0x11234); }, {0x0E011234, 0x0C000000, 0}},
    {"Signal with finish", [] { qorGuSignal(3, 5); }, {0x0E030005, 0x0C000000, 0x0F000000, 0x0C000000, 0}},
    {"Object", [] { qorGuBeginObject(0x800102, 8, nullptr, Texels()); qorGuDrawArray(6, 0, 2, nullptr, nullptr); qorGuEndObject(); },
     {0x12800102, 0x10040000, 0x01100000, 0x07000008, 0x10040000, 0x09100000 + 0, 0x04060002}},
};

// Joins the shared fixture with a table row as parameter, so each row runs as a test of its own
// with the fixture set up anew.
class GuEmitterTest : public GuTest, public ::testing::WithParamInterface<EmitterRow> {};

TEST_P(GuEmitterTest, WritesItsWords) {
    const EmitterRow& row = GetParam();
    uint32_t* list = ListBuffer(3);
    // The start has to come before the cursor is read. Otherwise the start words would be counted
    // as the row's output.
    ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);  // writes the first-start words
    uint32_t* from = Cursor();
    row.emit();
    // Copied before the finish, which appends its own ending words to the same list.
    EmittedWords words = WordsBetween(from, Cursor());
    // The row "Call by signal" leaves call mode 1 behind. Setting the mode writes no word, so
    // doing it for every row is harmless to the list.
    qorGuCallMode(0);
    qorGuFinish();
    // A copy, because the table is const and the Object row needs two words that depend on where
    // the list lies.
    EmittedWords expected = row.words;
    if (std::string(row.name) == "Object") {
        // The patched jump lands after the draw word.
        uint32_t end = Device(from + 7);
        // Bits 24 to 27 of the address move down to bits 16 to 19: 0x04100000 would give 0x40000.
        expected[4] = 0x10000000 | ((end >> 8) & 0xF0000);
        // The conditional jump carries the remaining low 24 bits of the same address.
        expected[5] = 0x09000000 | (end & 0xFFFFFF);
    }
    EXPECT_EQ(words, expected);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and it needs each
// name to be different.
INSTANTIATE_TEST_SUITE_P(Emitters, GuEmitterTest, ::testing::ValuesIn(kEmitterRows), [](const auto& info) {
    std::string name;
    // Spaces vanish without a replacement: "Light 1" becomes "Light1". The cast keeps a negative
    // char from reaching isalnum, where it would be undefined behaviour.
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

using GuStatusTest = GuTest;

TEST_F(GuStatusTest, EnableSetsTheMaskAndEachStateWritesItsCommand) {
    // Indexed by state number, 0 to 20. Entry 2 is a filler, because the scissor has no on/off
    // command and writes four words instead. State 21 is absent, since it changes a bit in the
    // texture function word.
    const uint32_t kCommands[] = {0x22, 0x23, 0,    0x24, 0x21, 0x1D, 0x20, 0x1F, 0x1C, 0x1E, 0x17,
                                  0x18, 0x19, 0x1A, 0x1B, 0x25, 0x26, 0x27, 0x28, 0x51, 0x38};
    uint32_t* list = ListBuffer(3);
    ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);
    for (int state = 0; state <= 20; ++state) {
        // Skipping the scissor also leaves its bit clear in the mask that is checked below.
        if (state == 2) continue;
        uint32_t* from = Cursor();
        qorGuEnable(state);
        // The argument 1 means on: state 4 gives 0x21 << 24 | 1 = 0x21000001.
        EXPECT_EQ(WordsBetween(from, Cursor()), (EmittedWords{kCommands[state] << 24 | 1})) << state;
        EXPECT_EQ(qorGuGetStatus(state), 1);
    }
    qorGuEnable(22);
    // State 22 lies past the last one, so it reads as off even after being enabled.
    EXPECT_EQ(qorGuGetStatus(22), 0);
    // Bits 0 to 20 are set apart from bit 2: 0x1FFFFF - 4 = 0x1FFFFB.
    EXPECT_EQ(qorGuGetAllStatus(), 0x1FFFFBu);

    uint32_t* from = Cursor();
    // Turns on states 0 and 1 and turns off the others. Every state is written again, including
    // those whose value does not change.
    qorGuSetAllStatus(0x3);
    EXPECT_EQ(qorGuGetAllStatus(), 0x3u);
    // States 0 to 21 are 22 in number, so 21 single words and 4 for the scissor make 25.
    EXPECT_EQ(Cursor() - from, 25);  // one word per state, four for the scissor
    EXPECT_EQ(from[0], 0x22000001u);
    EXPECT_EQ(from[1], 0x23000001u);
    // The words follow the state order, so the scissor's group begins right after states 0 and 1.
    EXPECT_EQ(from[2], 0xD4000000u);
    qorGuFinish();
}

}  // namespace
