// Lighting and material.
#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Writes lighting and material settings as words in the current list and keeps no copy of them.
// The calls for a single light first look up its command numbers in a table built at compile time,
// and write nothing when the light is outside 0 to 3 or a vector they need is null. The other
// calls use fixed command numbers.
constexpr int kLights = 4;

// Per light: the commands of light 0; light n adds n to the first two and the last two, 3n to
// the nine position, direction, colour and attenuation commands.
struct LightCommands {
    uint32_t enable, type;
    uint32_t positionX, positionY, positionZ;
    uint32_t directionX, directionY, directionZ;
    uint32_t ambient, diffuse, specular;
    uint32_t constant, linear, quadratic;
    uint32_t exponent, cutoff;
};

constexpr LightCommands LightTable(uint32_t n) {
    // The values fill LightCommands by position, so this order must follow its fields. Light 2
    // gets 0x61 for type and 0x69 for positionX.
    return {0x18 + n,     0x5F + n,     0x63 + 3 * n, 0x64 + 3 * n, 0x65 + 3 * n, 0x6F + 3 * n,
            0x70 + 3 * n, 0x71 + 3 * n, 0x8F + 3 * n, 0x90 + 3 * n, 0x91 + 3 * n, 0x7B + 3 * n,
            0x7C + 3 * n, 0x7D + 3 * n, 0x87 + n,     0x8B + n};
}

constexpr LightCommands kLightCommands[kLights] = {LightTable(0), LightTable(1), LightTable(2), LightTable(3)};

// Null for a light the engine does not have: such calls write nothing.
const LightCommands* Light(int n) { return n >= 0 && n < kLights ? &kLightCommands[n] : nullptr; }

}  // namespace

extern "C" {

// Word keeps 24 bits, so the top byte goes in a second word: 0x80402010 gives 0x5C402010 and
// 0x5D000080.
void qorGuAmbient(uint32_t colour) { Emit(Word(0x5C, colour & 0xFFFFFF), Word(0x5D, colour >> 24)); }

void qorGuAmbientColor(uint32_t colour) { Emit(Word(0x55, colour & 0xFFFFFF), Word(0x58, colour >> 24)); }

// The bits of components act independently: 3 writes 0x55, 0x58 and 0x56. Only bit 0 sends the top
// byte of the colour; the other two lose it in Word.
void qorGuMaterial(int components, uint32_t colour) {
    if (components & 1) Emit(Word(0x55, colour), Word(0x58, colour >> 24));
    if (components & 2) Emit(Word(0x56, colour));
    if (components & 4) Emit(Word(0x57, colour));
}

void qorGuColor(uint32_t colour) { qorGuMaterial(7, colour); }

void qorGuColorMaterial(int components) { Emit(Word(0x53, static_cast<uint32_t>(components))); }

void qorGuModelColor(uint32_t emissive, uint32_t ambient, uint32_t diffuse, uint32_t specular) {
    // The top byte of each colour is dropped, and command 0x58 keeps what qorGuMaterial or
    // qorGuAmbientColor last wrote.
    Emit(Word(0x54, emissive), Word(0x56, diffuse), Word(0x55, ambient), Word(0x57, specular));
}

// FloatWord sends the upper 24 bits of a float: 1.0 is 0x3F800000 and goes out as 0x5B3F8000, at
// the cost of the lowest 8 mantissa bits.
void qorGuSpecular(float power) { Emit(FloatWord(0x5B, power)); }

void qorGuFrontFace(int value) { Emit(Word(0x9B, value == 0 ? 1 : 0)); }

void qorGuShadeModel(int mode) { Emit(Word(0x50, mode == 1 ? 1 : 0)); }

void qorGuLightMode(int mode) { Emit(Word(0x5E, static_cast<uint32_t>(mode) & 1)); }

void qorGuLight(int light, int type, int components, const float* position) {
    const LightCommands* l = Light(light);
    if (!l || !position) return;
    // Components 8 and 6 become 2 and 1, others 0; type 1 with components 6 gives the argument
    // 0x101.
    uint32_t kind = components == 8 ? 2 : (components == 6 ? 1 : 0);
    Emit(FloatWord(l->positionX, position[0]), FloatWord(l->positionY, position[1]),
         FloatWord(l->positionZ, position[2]), Word(l->type, (static_cast<uint32_t>(type) & 3) << 8 | kind));
}

void qorGuLightAtt(int light, float constant, float linear, float quadratic) {
    const LightCommands* l = Light(light);
    if (!l) return;
    Emit(FloatWord(l->constant, constant), FloatWord(l->linear, linear), FloatWord(l->quadratic, quadratic));
}

void qorGuLightSpot(int light, const float* direction, float exponent, float cutoff) {
    const LightCommands* l = Light(light);
    if (!l || !direction) return;
    Emit(FloatWord(l->exponent, exponent), FloatWord(l->cutoff, cutoff), FloatWord(l->directionX, direction[0]),
         FloatWord(l->directionY, direction[1]), FloatWord(l->directionZ, direction[2]));
}

void qorGuLightColor(int light, int component, uint32_t colour) {
    const LightCommands* l = Light(light);
    if (!l) return;
    colour &= 0xFFFFFF;
    // Here 3 and 6 are sums of the single values 1, 2 and 4; a value without a case writes
    // nothing.
    switch (component) {
        case 1: Emit(Word(l->ambient, colour)); break;
        case 2: Emit(Word(l->diffuse, colour)); break;
        case 4: Emit(Word(l->specular, colour)); break;
        case 3: Emit(Word(l->ambient, colour), Word(l->diffuse, colour)); break;
        case 6: Emit(Word(l->diffuse, colour), Word(l->specular, colour)); break;
        default: break;
    }
}

}  // extern "C"
