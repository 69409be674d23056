// The Japanese input-method session: the shell posts key and command events through the
// session's operation table, has them processed, and reads back the composition, its focused
// segment, the candidates, the committed text and the prediction list, all in Shift_JIS.
// One session at a time: the conversion kit, its learning data and dictionaries are shared.
#pragma once
#include <cstdint>

#include "hux/Export.h"

struct ImeSession;
struct ImeDriver;

// The caller's callbacks. The context argument is null or the session's engine; it carries no
// meaning for the caller. File handles are 0 on failure.
struct ImeCallbacks {
    void* (*allocate)(void* context, uint32_t size);
    void (*free)(void* context, void* block);
    uintptr_t unused3;
    uintptr_t unused4;
    intptr_t (*fileOpen)(void* context, const char* path, const char* mode);
    int (*fileClose)(void* context, intptr_t handle);            // 0 on success
    int (*fileRead)(void* context, intptr_t handle, void* buffer, uint32_t size, uint32_t count);
    int (*fileSeek)(void* context, intptr_t handle, int32_t offset, int whence);  // 0 on success
    int32_t (*fileTell)(void* context, intptr_t handle);
    uintptr_t unused10;
    uintptr_t unused11;
};

// The parameter block of qorHuxImeCreate; it need not outlive the call, but the two tables stay
// installed as the module's Shift_JIS tables, and must stay valid, until the session is destroyed.
struct ImeParam {
    ImeCallbacks callbacks;
    uint32_t rangeTables;    // non-zero: the tables are range tables, else direct tables
    const void* jisToUcs;    // or null
    const void* ucsToJis;    // or null
    uint32_t prediction;     // non-zero: the prediction dictionary is opened
    uint32_t unused16;
    uint32_t unused17;
};

// The session's operations, called through its table with the session first. Every one returns
// 0 unless noted. Posting operations queue an event; nothing is converted until Process runs.
struct ImeOperations {
    int (*Reset)(ImeSession*);                     // 0: clears the composition
    int (*Clear)(ImeSession*);                     // 1: the same
    int (*Commit)(ImeSession*, int value);         // 2
    int (*Cancel)(ImeSession*, int value);         // 3
    int (*AddChar)(ImeSession*, int sjisCode);     // 4: a character of the reading
    // 5: queues a copy of the text; 1 for a null text, 6 when the copy cannot be made.
    int (*AddText)(ImeSession*, const char* text);
    int (*Convert)(ImeSession*);                   // 6
    int (*Post7)(ImeSession*);                     // 7: handled as nothing
    int (*SelectPrediction)(ImeSession*, int index);  // 8: record 0 to 4 of the last list
    int (*FocusLeft)(ImeSession*);                 // 9
    int (*FocusRight)(ImeSession*);                // 10
    int (*Post13)(ImeSession*);                    // 11: handled as nothing
    int (*Post14)(ImeSession*);                    // 12: handled as nothing
    int (*Shrink)(ImeSession*);                    // 13: the focused segment
    int (*Grow)(ImeSession*);                      // 14
    int (*PostNothing)(ImeSession*);               // 15
    int (*Backspace)(ImeSession*);                 // 16
    int (*Previous)(ImeSession*);                  // 17: candidate
    int (*Next)(ImeSession*);                      // 18: candidate
    int (*Reserved19)(ImeSession*);
    int (*Reserved20)(ImeSession*);
    int (*Reserved21)(ImeSession*);
    int (*Reserved22)(ImeSession*);
    int (*Process)(ImeSession*);                   // 23: up to 100 queued events
    // 24: the composition (cut at a whole character), the characters before the focused
    // segment and in it. Null pointers are skipped; a size below 1 copies nothing.
    int (*GetComposition)(ImeSession*, char* buffer, int size, int* before, int* segment);
    int (*Answer1)(ImeSession*);                   // 25: returns 1
    int (*Answer0)(ImeSession*);                   // 26
    // 27: candidate `index` of the focused segment while choosing; the buffer must hold
    // kImeCandidateSize bytes.
    int (*GetCandidate)(ImeSession*, int index, char* buffer, int* length);
    // 28: the committed text and the composition with their character counts; while
    // choosing, the chosen candidate's index and the candidate count.
    int (*GetTexts)(ImeSession*, int size1, char* buffer1, int* count1, int size2, char* buffer2, int* count2,
                    int* first, int* second);
    // 29: the prediction list: count, then blocks of lengths and of the texts one after
    // another, each terminated; the caller frees both with its free callback.
    int (*GetPredictions)(ImeSession*, int* count, int32_t** lengths, char** texts);
    int (*GetSegment)(ImeSession*, int* before, int* segment);  // 30
};

// Bytes the candidate buffer of GetCandidate must hold, terminator included.
inline constexpr int kImeCandidateSize = 256;

struct ImeSession {
    ImeOperations operations;
    ImeDriver* driver;  // null when it could not be made
    ImeCallbacks callbacks;
    uint32_t tablesInstalled;
    uint32_t prediction;
};

extern "C" {
// Null for a null block or when the session cannot be allocated.
HUX_EXPORT ImeSession* qorHuxImeCreate(const ImeParam* param);
// Closes the kit and, unless skipWrite is set, saves the learning data between the two hooks
// (each may be null); the old file stays whole when the save fails. Returns 0.
HUX_EXPORT int qorHuxImeDestroy(ImeSession* session, int skipWrite, void (*beforeWrite)(), void (*afterWrite)());
}
