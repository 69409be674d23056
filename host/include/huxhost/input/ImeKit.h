// The kana-kanji conversion kit: the framework's input-method session hands it key events as
// calls through a control block, and it reports the composition, the focused segment, the
// candidates and the committed text in that block, all in Shift_JIS (JIS X 0208).
//
// Two engines do the converting: a scripted one (a small dictionary of readings and their
// candidates, for tests) and Anthy (the default). Both keep what the user chose in the learning
// data the caller hands over at open: a chosen candidate ranks first for its reading next time,
// and the prediction list offers the learned words that start with the current reading.
//
// Protocol of ImeKitCall (function, sub-function, value in the block's first three fields):
//   function 265, sub-function
//     273 add the character whose Shift_JIS code is the value (one byte below 0x100)
//     260 convert the reading; while choosing, the next candidate of the focused segment
//     261 the previous candidate
//     262, 263 move the focus to the segment on the left, on the right
//     267, 268 make the focused segment one character shorter, longer
//     265 delete the last character; while choosing, back to the reading
//     256 commit: the chosen candidates (or the reading) go to buffer 1 and are learned
//     257 cancel the composition
//     269 copy candidate `value` of the focused segment to the caller's candidate buffer
//   function 26 clears the composition and the committed text; other functions set options,
//   which are recorded and otherwise ignored.
// State (kState): 0 empty, 1 reading, 7 choosing; while choosing kFirst is the chosen
// candidate's index and kSecond the focused segment's candidate count. Buffer 1 holds the text
// of the last commit, buffer 3 the composition, kSegmentOffset and kSegmentLength its focused
// segment in bytes. The result is 0, or -1 for a call that does not apply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

// Size of each text buffer of the control block and of the caller's candidate buffer: the kit
// never writes more than this into either, terminator included.
constexpr size_t kImeKitTextSize = 256;
constexpr size_t kImeKitShortTextSize = 128;

// The block every call passes through. 16-bit fields are signed; the buffer pointers are set
// by the caller (the session points them at the buffers inside the block).
struct ImeKitControlBlock {
    int16_t function;
    int16_t subFunction;
    int16_t value;
    int16_t kit06;
    int16_t result;
    int16_t length1;  // bytes of text in buffer 1
    char* buffer1;    // committed text
    int16_t kit10;
    char* buffer2;
    int16_t length3;  // bytes of text in buffer 3
    char* buffer3;    // composition
    int16_t kit20;
    char* buffer4;
    int16_t candidateLength;
    char* candidate;  // caller's candidate buffer (kImeKitTextSize bytes), or null
    int16_t segmentOffset;
    int16_t segmentLength;
    int16_t second;  // reported in state 7
    int16_t first;   // reported in state 7
    int16_t kit38;
    int16_t state;
    int16_t kit3C, kit3E, kit40, kit42;
    char text3[kImeKitTextSize];
    char text1[kImeKitTextSize];
    char text4[kImeKitShortTextSize];
    char text2[kImeKitTextSize];
    int16_t stateCopy;  // the caller's copy of the state
};

// The kit's file callbacks, handed over in the open block. Handles are -1 on failure.
struct ImeKitFileCallbacks {
    intptr_t (*open)(const char* path, int mode);  // mode 1: read
    int (*close)(intptr_t handle);
    int32_t (*seek)(intptr_t handle, int32_t offset, int whence);  // the new position, or -1
    int32_t (*read)(intptr_t handle, void* buffer, int32_t size);  // bytes read
};

// One learning area: size bytes at address.
struct ImeKitArea {
    uintptr_t size;
    uint8_t* address;
};

// Filled with 0xFF bytes first; a path of kImeKitInMemory means the dictionary is at `data`.
struct ImeKitOpenBlock {
    const char* dictionaryPath;
    uintptr_t dictionarySize;
    const void* dictionary;
    const ImeKitFileCallbacks* files;
    uintptr_t zero10;
    uintptr_t zero14;
    ImeKitArea learning[4];
    const char* predictionPath;
    uintptr_t predictionSize;
    const void* prediction;
    const ImeKitFileCallbacks* predictionFiles;
    uintptr_t reserved48;
    uintptr_t reserved4C;
    uintptr_t one;
    uintptr_t eleven;
};

inline const char* ImeKitInMemory() { return reinterpret_cast<const char*>(~uintptr_t{0}); }

// A prediction record: the candidate text (zero-terminated) starts at byte 31.
constexpr size_t kImeKitRecordSize = 100;
constexpr size_t kImeKitRecordTextOffset = 31;
constexpr int kImeKitMaxRecords = 5;

// Function and sub-function numbers of the protocol above.
namespace ImeKitCode {
constexpr int16_t kEdit = 265;
constexpr int16_t kClear = 26;
constexpr int16_t kAddChar = 273;
constexpr int16_t kConvert = 260;
constexpr int16_t kPrevious = 261;
constexpr int16_t kFocusLeft = 262;
constexpr int16_t kFocusRight = 263;
constexpr int16_t kShrink = 267;
constexpr int16_t kGrow = 268;
constexpr int16_t kBackspace = 265;
constexpr int16_t kCommit = 256;
constexpr int16_t kCancel = 257;
constexpr int16_t kCandidate = 269;
constexpr int16_t kStateEmpty = 0;
constexpr int16_t kStateReading = 1;
constexpr int16_t kStateChoosing = 7;
}  // namespace ImeKitCode

extern "C" {
// 0, or -1 when the engine cannot start (an unreadable dictionary, a failure set for tests).
HOST_API int ImeKitOpen(const ImeKitOpenBlock* block);
HOST_API void ImeKitCall(ImeKitControlBlock* block);
// Writes what was learned back into the learning areas and forgets them.
HOST_API void ImeKitClose();
// Fills up to `maximum` records of kImeKitRecordSize bytes with the learned words that start
// with `reading` (null: the current reading); the number filled.
HOST_API int ImeKitPredictionList(const char* reading, int maximum, void* records);
// Commits the text of a record filled by ImeKitPredictionList.
HOST_API void ImeKitPredictionSelect(const void* record);
}

// Control surface for tests and the runner.
namespace ImeKitControl {
enum class Engine { kAnthy, kScripted };
HOST_API void UseEngine(Engine engine);
// The next open fails (scripted engine).
HOST_API void FailNextOpen(bool fail);
struct Call {
    int16_t function;
    int16_t subFunction;
    int16_t value;
    bool operator==(const Call&) const = default;
};
// Calls since the last TakeCalls (the most recent 4,096); the other operations appear as
// function -1 (prediction list, value the maximum), -2 (prediction select), -3 (open), -4 (close).
HOST_API std::vector<Call> TakeCalls();
// How the last open found its dictionaries.
struct OpenInfo {
    bool dictionaryInMemory;
    bool predictionInMemory;
    bool predictionOn;
    size_t dictionaryBytes;  // as read, whole or through the file callbacks
};
HOST_API OpenInfo LastOpen();
}  // namespace ImeKitControl
