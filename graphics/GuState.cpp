// Enabling and disabling engine features, and the enabled-state mask.
#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Switches engine features by emitting command words and records each state as one bit in
// s_library.enabledStates. The single-state and whole-mask setters all go through SetState, which
// keeps commands, context settings and mask in step. The status getters read the mask alone and
// emit nothing.
constexpr int kStateScissor = 2;
constexpr int kStateDoubledColour = 21;
constexpr uint32_t kDoubledColourBit = 0x10000;

// Command of each state; scissor and doubled colour write their own words.
constexpr uint8_t kStateCommands[kStates] = {
    0x22, 0x23, 0x00, 0x24, 0x21, 0x1D, 0x20, 0x1F, 0x1C, 0x1E, 0x17,
    0x18, 0x19, 0x1A, 0x1B, 0x25, 0x26, 0x27, 0x28, 0x51, 0x38, 0x00,
};

void EmitScissorWords(uint32_t start, uint32_t end) {
    Emit(Word(kCmdScissorStart, start), Word(kCmdScissorEnd, end), Word(kCmdRegion1, 0),
         Word(kCmdRegion2, end));
}

void SetState(int state, bool on) {
    if (state < 0 || state >= kStates) return;
    Library& s = s_library;
    ContextSettings& c = Settings();
    switch (state) {
        case kStateScissor:
            c.scissorEnabled = on ? 1 : 0;
            if (on) {
                EmitScissorRectangle(c);
            } else {
                int width, height;
                {
                    // Both dimensions are read under one lock so they form a matching pair; the
                    // lock is released before any words are emitted.
                    InterruptLock lock;
                    width = s.drawBuffer.displayWidth;
                    height = s.drawBuffer.displayHeight;
                }
                // Turning scissor off widens the rectangle to the whole display instead. Edges are
                // inclusive, so 480 x 272 ends at (479, 271).
                EmitScissorWords(0, PackXY(width - 1, height - 1));
            }
            break;
        case kStateDoubledColour:
            c.doubledColour = on ? kDoubledColourBit : 0;
            // The doubled-colour bit shares its command word with the texture function, so the
            // stored function is sent again with it; otherwise this toggle would reset the
            // function.
            Emit(Word(kCmdTextureFunction, c.textureFunction | c.doubledColour));
            break;
        default: Emit(Word(kStateCommands[state], on ? 1 : 0)); break;
    }
    if (on)
        s.enabledStates |= 1u << state;
    else
        s.enabledStates &= ~(1u << state);
}

}  // namespace

namespace gu {

void EmitScissorRectangle(const ContextSettings& c) {
    EmitScissorWords(PackXY(c.scissorLeft, c.scissorTop), PackXY(c.scissorRight, c.scissorBottom));
}

}  // namespace gu

extern "C" {

void qorGuEnable(int state) { SetState(state, true); }

void qorGuDisable(int state) { SetState(state, false); }

int qorGuGetStatus(int state) {
    if (state < 0 || state >= kStates) return 0;
    return (s_library.enabledStates >> state) & 1;
}

uint32_t qorGuGetAllStatus(void) { return s_library.enabledStates; }

void qorGuSetStatus(int state, int on) { SetState(state, on != 0); }

void qorGuSetAllStatus(uint32_t mask) {
    // Every state is emitted again, even if unchanged. Mask bits from kStates upward are ignored.
    for (int state = 0; state < kStates; ++state) SetState(state, (mask >> state) & 1);
}

}  // extern "C"
