// Fog, fragment tests, masks and blending.
#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Turns each fog, test, mask and blend call into a single Emit for the current list, so the words
// of one setting are written together or not at all. Nothing is stored on this side; reading a
// setting back is not possible. The alpha and stencil tests share one argument layout, built here:
// function 7, reference 0x80 and mask 0xFF give 0xFF8007.
uint32_t TestArgument(int function, int reference, int mask) {
    return (static_cast<uint32_t>(mask) & 0xFF) << 16 | (static_cast<uint32_t>(reference) & 0xFF) << 8 |
           static_cast<uint32_t>(function);
}

}  // namespace

extern "C" {

void qorGuFog(float near, float far, uint32_t colour) {
    float distance = far - near;
    // Near 10 and far 110 send 110 and 0.01; equal distances send 0 in place of a division by
    // zero.
    Emit(Word(0xCF, colour), FloatWord(0xCD, far), FloatWord(0xCE, distance != 0.0f ? 1.0f / distance : 0.0f));
}

void qorGuColorFunc(int function, uint32_t reference, uint32_t mask) {
    Emit(Word(0xD8, static_cast<uint32_t>(function) & 3), Word(0xD9, reference), Word(0xDA, mask));
}

void qorGuAlphaFunc(int function, int reference, int mask) { Emit(Word(0xDB, TestArgument(function, reference, mask))); }

void qorGuStencilFunc(int function, int reference, int mask) {
    Emit(Word(0xDC, TestArgument(function, reference, mask)));
}

void qorGuStencilOp(int fail, int depthFail, int pass) {
    Emit(Word(0xDD, static_cast<uint32_t>(pass) << 16 | static_cast<uint32_t>(depthFail) << 8 |
                        static_cast<uint32_t>(fail)));
}

void qorGuDepthFunc(int function) { Emit(Word(0xDE, static_cast<uint32_t>(function))); }

void qorGuDepthMask(int mask) { Emit(Word(0xE7, static_cast<uint32_t>(mask))); }

// An argument holds 24 bits, so the top byte of the mask needs a word of its own.
void qorGuPixelMask(uint32_t mask) { Emit(Word(0xE8, mask & 0xFFFFFF), Word(0xE9, mask >> 24)); }

void qorGuLogicalOp(int operation) { Emit(Word(0xE6, static_cast<uint32_t>(operation) & 0xF)); }

void qorGuBlendFunc(int operation, int source, int destination, uint32_t sourceFix, uint32_t destinationFix) {
    Emit(Word(0xDF, static_cast<uint32_t>(operation) << 8 | static_cast<uint32_t>(destination) << 4 |
                        static_cast<uint32_t>(source)),
         Word(0xE0, sourceFix), Word(0xE1, destinationFix));
}

}  // extern "C"
