// ZKMV movie stream headers through every reader of the stream library.
#include <cstddef>
#include <cstdint>

#include "media/Zkmv.h"

// Feeds arbitrary bytes to the calls that take raw data, then, if qorZkmvSetData accepts them,
// walks streams, entry points, codec details and marks through the resulting state. Return values
// only steer the loops.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t value = 0;
    qorZkmvGetHeaderSize(data, size, &value);
    qorZkmvGetStreamSize(data, size, &value);
    qorZkmvVerify(data, size);
    ZkmvStream state;
    if (qorZkmvSetData(&state, data, size) != 0) return 0;
    // Without Verify first, as a caller may: every selection must bound its own reads.
    for (int row = 0; row < kZkmvTypeRows; ++row) {
        qorZkmvCountStreams(&state, row);
        for (int number = 0; number < 4; ++number) {
            if (qorZkmvSelectStreamByType(&state, row, number) != 0) continue;
            ZkmvEntryPoint entry;
            int count = qorZkmvGetEntryPointCount(&state);
            // The count comes from the input, so the cap keeps a huge claimed table from stalling
            // the run.
            for (int i = 0; i < count && i < 64; ++i) qorZkmvGetEntryPoint(&state, i, &entry);
            qorZkmvGetEntryPointForTime(&state, 180000, &entry);
            int info[2];
            qorZkmvGetVideoInfo(&state, info);
            qorZkmvGetAudioInfo(&state, info);
        }
    }
    for (int i = 0; i < 4; ++i) qorZkmvSelectNthStream(&state, 15, i);
    ZkmvMark mark;
    // Starts at -1 so that a negative number reaches the mark calls too.
    for (int number = -1; number < 16; ++number) {
        int marks = qorZkmvGetMarkCount(&state, number);
        for (int i = 0; i < marks && i < 16; ++i) qorZkmvGetMark(&state, number, i, &mark);
        qorZkmvGetMarkForTime(&state, number, 450000, &mark);
    }
    return 0;
}
