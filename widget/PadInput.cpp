// The pad: button word and stick into key and analog events, with the enter/back assignment,
// modifier keys, the diagonal filter, key repeat and the analog dead zone.
#include "widget/PadInput.h"

#include <cstdint>

#include "huxhost/input/Ctrl.h"
#include "huxhost/shell/TzoBridge.h"
#include "widget/KeyRepeat.h"
#include "widget/PhSystem.h"

namespace {

constexpr uint32_t kEnterKey = 0x1A;
constexpr uint32_t kBackKey = 0x1B;
constexpr uint32_t kFirstFace = 0x2000;
constexpr uint32_t kSecondFace = 0x4000;
constexpr int kModifierSlots = 4;
constexpr int32_t kDefaultModifiers[kModifierSlots] = {0x11, 0x12, 0x13, 0x14};  // no key of the table
constexpr int32_t kDefaultDeadZone = 0x400;  // radius 32, squared
constexpr uint32_t kPadDevice = 0;
constexpr uint32_t kAnalogMoved = 0x21;
constexpr uint32_t kAnalogCentred = 0x22;

// Each row is {key code, button bit}. A key code goes out in events, while the bit is matched
// against the button word; the two face button rows can swap codes in qorHuxPadSetEnterButton.
constexpr KeyRow kPadKeys[] = {
    {1, 0x10},       {2, 0x40},       {3, 0x80},        {4, 0x20},     {kEnterKey, kFirstFace},
    {kBackKey, kSecondFace},          {0x1C, 0x1000},   {0x1D, 0x8000}, {0x1E, 0x100},
    {0x1F, 0x200},   {5, 0x10000},    {6, 0x1},         {7, 0x8},
};
constexpr int kPadRows = sizeof kPadKeys / sizeof kPadKeys[0];

// Diagonal pairs in the order they are filtered: {vertical, horizontal}.
constexpr KeyRow kDiagonals[] = {{0x10, 0x80}, {0x10, 0x20}, {0x40, 0x80}, {0x40, 0x20}};

// System button masks A-D and the settings bits that change them.
constexpr uint32_t kDefaultMasks[4] = {0xF3F9, 0xE9F3F9, 0x2000, 0x33};
constexpr uint32_t kTriggerBits = 0x300;
constexpr uint32_t kSettingBitsD = 0xC;
constexpr uint32_t kSettingBit1Mask = 0x400;

// All pad state sits in one object, so that assigning a new one resets everything. A null hook has
// its own meaning for each field: no read hook means no buttons, no analog hook means a centred
// stick, and a null mode accessor is replaced by the controller service's function on its next
// use.
struct Pad {
    Pad() {
        keys.Reset(kPadKeys, kPadRows);
        sample.stickX = kCtrlStickCentre;
        sample.stickY = kCtrlStickCentre;
    }

    QorHuxPadReadHook read = nullptr;
    QorHuxPadAnalogHook analog = nullptr;
    QorHuxPadSamplingModeSetter setMode = nullptr;
    QorHuxPadSamplingModeGetter getMode = nullptr;
    // The word as read, before modifier keys and filtered diagonals are taken out.
    uint32_t lastButtons = 0;
    // The whole button word after the filter, not only its direction bits.
    uint32_t previousDirections = 0;
    KeyRepeat keys;
    int32_t modifiers[kModifierSlots] = {kDefaultModifiers[0], kDefaultModifiers[1], kDefaultModifiers[2],
                                         kDefaultModifiers[3]};
    // A count, not a flag: the diagonal filter is off while it is above 0.
    int32_t rawDirections = 0;
    int32_t enterAssignment = 0;
    bool analogEnabled = false;
    // Set while a moved event has not yet been followed by a centred one.
    bool analogActive = false;
    // Kept squared, so that Update can compare it without a root.
    int32_t deadZone = kDefaultDeadZone;
    // Kept so that a change of the enter button can apply the same setting again.
    uint32_t systemSetting = 0;
    uint32_t masks[4] = {kDefaultMasks[0], kDefaultMasks[1], kDefaultMasks[2], kDefaultMasks[3]};
    QorCtrlData sample = {};
};

Pad s_pad;
InputLock s_padLock;

uint32_t EnterBit() { return s_pad.enterAssignment == 1 ? kSecondFace : kFirstFace; }

QorHuxPadSamplingModeSetter ModeSetter() {
    if (s_pad.setMode == nullptr) s_pad.setMode = qorCtrlSetSamplingMode;
    return s_pad.setMode;
}

QorHuxPadSamplingModeGetter ModeGetter() {
    if (s_pad.getMode == nullptr) s_pad.getMode = qorCtrlGetSamplingMode;
    return s_pad.getMode;
}

// Held diagonals keep the direction that was there first; pressed together, the vertical one.
uint32_t FilterDiagonals(uint32_t buttons) {
    // With 0x80 held before, 0x90 becomes 0x80; with 0x10 held before, or neither, it becomes
    // 0x10. Each pair sees what the pairs before it left, so a fresh 0xB0 loses 0x80 in the first
    // pass and 0x20 in the second.
    for (const KeyRow& pair : kDiagonals) {
        const uint32_t vertical = pair.key, horizontal = pair.bit;
        if ((buttons & (vertical | horizontal)) != (vertical | horizontal)) continue;
        buttons &= (s_pad.previousDirections & horizontal) ? ~vertical : ~horizontal;
    }
    return buttons;
}

}  // namespace

int qorHuxPadInit() {
    // This clears the hooks too, so the read hook must be set after it. The analog hook stays null
    // until qorHuxPadEnableAnalog.
    s_pad = Pad{};
    s_padLock.Reset();
    s_pad.read = qorHuxPadDefaultRead;
    return 1;
}

int qorHuxPadTerm() { return 1; }

uint32_t qorHuxPadDefaultRead() {
    // A failed read keeps the last sample.
    QorCtrlData sample;
    if (qorCtrlReadBufferPositive(&sample, 1) >= 1) s_pad.sample = sample;
    return s_pad.sample.buttons;
}

// Works on the sample that the read hook stored, so in each frame the read has to come first.
void qorHuxPadDefaultAnalog(int32_t* x, int32_t* y) {
    *x = int32_t(s_pad.sample.stickX) - kCtrlStickCentre;
    *y = int32_t(s_pad.sample.stickY) - kCtrlStickCentre;
}

int qorHuxPadUpdate(int* gate, float frames) {
    if (s_padLock.Locked()) {
        // While locked the hook still runs, which keeps the default hook's sample current, but its
        // buttons are dropped and no event is posted.
        if (s_pad.read) s_pad.read();
        return 1;
    }
    const float elapsed = frames * KeyRepeat::kFrameMilliseconds;
    uint32_t buttons = s_pad.read ? s_pad.read() : 0;
    int32_t x = 0, y = 0;
    if (s_pad.analog) s_pad.analog(&x, &y);
    s_pad.lastButtons = buttons;

    uint32_t flags = 0;
    // A held button whose key sits in a modifier slot is removed from the word and sets that
    // slot's flag instead, so it posts no key of its own. With key 5 in slot 1, the word 0x10010
    // becomes 0x10 with flags 2. If two slots name the same key, the lower one wins.
    for (int i = 0; i < s_pad.keys.RowCount(); ++i) {
        const KeyRow& row = s_pad.keys.Row(i);
        if (!(row.bit & buttons)) continue;
        for (int j = 0; j < kModifierSlots; ++j) {
            if (static_cast<int32_t>(row.key) != s_pad.modifiers[j]) continue;
            buttons &= ~row.bit;
            flags |= 1u << j;
            break;
        }
    }

    // Behind a closed gate the filter's history and the key table stay as they were. The analog
    // part below does not depend on the gate.
    if (!GateClosed(gate)) {
        if (s_pad.rawDirections <= 0) {
            buttons = FilterDiagonals(buttons);
            // The filtered word has to be stored. After 0x10 and 0x80 are pressed together, the
            // raw word would show 0x80 as held before, and the next frame would flip from vertical
            // to horizontal.
            s_pad.previousDirections = buttons;
        }
        s_pad.keys.Step(buttons, flags, elapsed, kPadDevice, gate);
    }

    if (s_pad.analogEnabled) {
        // Wide: a caller's analog hook may report any value.
        const int64_t xx = int64_t(x) * x, yy = int64_t(y) * y;
        // Each axis is tested alone, so the dead zone is a square: by default 32 (1024) is still
        // inside and 33 (1089) is outside. Outside it a moved event goes out every frame; coming
        // back posts a single centred event.
        if (xx > s_pad.deadZone || yy > s_pad.deadZone) {
            qorHuxPhiPostInputEvent(kAnalogMoved, x, y, 0);
            s_pad.analogActive = true;
        } else if (s_pad.analogActive) {
            qorHuxPhiPostInputEvent(kAnalogCentred, 0, 0, 0);
            s_pad.analogActive = false;
        }
    }
    return 1;
}

extern "C" {

HUX_EXPORT void qorHuxPadLock(void) { s_padLock.Lock(); }
HUX_EXPORT void qorHuxPadUnlock(void) { s_padLock.Unlock(); }

HUX_EXPORT void qorHuxPadSetAnalogDeadZone(int32_t radius) {
    const int64_t squared = int64_t(radius) * radius;
    // The square is taken in 64 bits and then capped: 46340 still fits, 46341 gives INT32_MAX. A
    // negative radius acts like its positive value. Setting a dead zone also turns analog input
    // on.
    s_pad.deadZone = squared > INT32_MAX ? INT32_MAX : static_cast<int32_t>(squared);
    qorHuxPadEnableAnalog();
}

HUX_EXPORT int qorHuxPadEnableAnalog(void) {
    const int result = ModeSetter()(kCtrlModeAnalog);
    if (result >= 0) s_pad.analogEnabled = true;
    // A hook the caller has set is kept. The default goes in even if the mode change failed, but
    // without analogEnabled its values post nothing.
    if (s_pad.analog == nullptr) s_pad.analog = qorHuxPadDefaultAnalog;
    return result;
}

HUX_EXPORT int qorHuxPadDisableAnalog(void) {
    const int result = ModeSetter()(kCtrlModeDigital);
    if (result >= 0) s_pad.analogEnabled = false;
    return result;
}

HUX_EXPORT int qorHuxPadGetSamplingMode(void) {
    int mode = 0;
    const int result = ModeGetter()(&mode);
    // A negative service result is passed on as it is, so callers must test for it before reading
    // the answer as 0 or 1.
    if (result < 0) return result;
    return mode == kCtrlModeAnalog ? 1 : 0;
}

HUX_EXPORT void qorHuxPadSetEnterButton(int32_t assignment) {
    s_pad.enterAssignment = assignment;
    // The assignment must be stored first, because this call reads it through EnterBit when it
    // rebuilds the third system mask.
    qorHuxPadSetSystemButtons(s_pad.systemSetting);
    const uint32_t enter = EnterBit();
    const uint32_t back = enter == kFirstFace ? kSecondFace : kFirstFace;
    for (int i = 0; i < s_pad.keys.RowCount(); ++i) {
        KeyRow& row = s_pad.keys.Row(i);
        // Rows are found by button bit, not by key, so repeated calls cannot lose track.
        // Assignment 1 gives 0x4000 the enter key and 0x2000 the back key; any other value gives
        // the reverse.
        if (row.bit == enter) row.key = kEnterKey;
        else if (row.bit == back) row.key = kBackKey;
    }
}

HUX_EXPORT int32_t qorHuxPadGetEnterButton(void) { return s_pad.enterAssignment; }

HUX_EXPORT int32_t qorHuxPadSetModifierKey(int32_t keyCode, int32_t slot) {
    // A slot below 0 would write before the table.
    if (slot < 0 || slot >= kModifierSlots) return -1;
    // The old key is returned so that a caller can put it back later.
    const int32_t previous = s_pad.modifiers[slot];
    s_pad.modifiers[slot] = keyCode;
    return previous;
}

HUX_EXPORT int qorHuxPadSetRawDirections(int on) {
    // Calls nest: on, on, off leaves 1 and the directions still raw.
    s_pad.rawDirections += on ? 1 : -1;
    return s_pad.rawDirections > 0 ? 1 : 0;
}

HUX_EXPORT uint32_t qorHuxPadSetSystemButtons(uint32_t setting) {
    uint32_t* m = s_pad.masks;
    // The masks persist between calls, so each branch must undo what the other did. From the
    // defaults, setting 1 gives 0xF0F9, 0xE9F0F9, 0x2000 and 0x3F; setting 0 then restores the
    // first values.
    if (setting & 1) {
        m[3] |= kSettingBitsD;
        m[0] &= ~kTriggerBits;
        m[1] &= ~kTriggerBits;
    } else {
        m[0] |= kTriggerBits;
        m[1] |= kTriggerBits;
        m[3] &= ~kSettingBitsD;
    }
    if (setting & 2) {
        // With this bit the third mask no longer follows the enter button; setting 2 on the
        // defaults gives 0x400 and 0x433 for the last two masks.
        m[2] = kSettingBit1Mask;
        m[3] |= kSettingBit1Mask;
    } else {
        m[2] = EnterBit();
        m[3] &= ~kSettingBit1Mask;
    }
    qorTzoBridgeSetSystemButtonMasks(m[0], m[1], m[2], m[3]);
    const uint32_t previous = s_pad.systemSetting;
    s_pad.systemSetting = setting;
    return previous;
}

HUX_EXPORT void qorHuxPadSetReadHook(QorHuxPadReadHook hook) { s_pad.read = hook; }
HUX_EXPORT void qorHuxPadSetAnalogHook(QorHuxPadAnalogHook hook) { s_pad.analog = hook; }
HUX_EXPORT void qorHuxPadSetSamplingModeSetter(QorHuxPadSamplingModeSetter setter) { s_pad.setMode = setter; }
HUX_EXPORT void qorHuxPadSetSamplingModeGetter(QorHuxPadSamplingModeGetter getter) { s_pad.getMode = getter; }
HUX_EXPORT uint32_t qorHuxPadGetButtons(void) { return s_pad.lastButtons; }

}  // extern "C"
