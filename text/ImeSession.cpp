// The input-method session: its operation table, creation and destruction.
#include <algorithm>
#include <cstring>

#include "hux/Charset.h"
#include "hux/Libc.h"
#include "text/CharsetInternal.h"
#include "text/ImeEngine.h"

namespace {

constexpr int kRefusedText = 1;
constexpr int kNoMemory = 6;
constexpr int kMaxTextLength = static_cast<int>(kImeKitTextSize) - 1;
// Stops one byte short of the record's end, so a copied text plus its terminator is never longer
// than the space the record gives it.
constexpr size_t kRecordTextRoom = kImeKitRecordSize - kImeKitRecordTextOffset - 1;

// The engine when it has a control block; a session without one posts nothing and answers empty.
ImeEngine* WorkingEngine(ImeSession* session) {
    if (session == nullptr || session->driver == nullptr) return nullptr;
    ImeEngine* engine = session->driver->engine;
    return engine != nullptr && engine->block != nullptr ? engine : nullptr;
}

// Only queues: the kit sees nothing until Process runs. The answer is 0 whether or not the event
// found room, and push owns the data from here on.
int Post(ImeSession* session, uint16_t code, int first = 0, int second = 0, char* data = nullptr) {
    if (ImeEngine* engine = WorkingEngine(session))
        engine->push(engine, {code, static_cast<int16_t>(first), static_cast<int16_t>(second), data});
    return 0;
}

// This and the two templates below make one plain function per event code for kOperations. They
// differ in where the value travels: AddChar reads first, SelectPrediction reads second.
template <uint16_t kCode>
int PostCode(ImeSession* session) {
    return Post(session, kCode);
}

template <uint16_t kCode>
int PostFirst(ImeSession* session, int value) {
    return Post(session, kCode, value, 0);
}

template <uint16_t kCode>
int PostSecond(ImeSession* session, int value) {
    return Post(session, kCode, 0, value);
}

// A null text is refused even without a working engine. The engine is checked before the copy is
// made, because Post would drop the text without freeing it if there were none. Once posted, the
// copy belongs to the event.
int AddText(ImeSession* session, const char* text) {
    if (text == nullptr) return kRefusedText;
    ImeEngine* engine = WorkingEngine(session);
    if (engine == nullptr) return 0;
    const int length = qorHuxStrlen(text);
    auto* copy = static_cast<char*>(engine->callbacks.allocate(nullptr, static_cast<uint32_t>(length) + 1));
    if (copy == nullptr) return kNoMemory;
    qorHuxStrncpy(copy, text, length);
    // Copying exactly length bytes brings no terminator along, so it is added here.
    copy[length] = '\0';
    return Post(session, 4, 0, length, copy);
}

// Runs queued events in the order they were posted, at most 100 a call. A full ring of 128
// therefore takes two calls, 100 events and then 28. The end-of-batch handler runs even when
// nothing was queued.
int Process(ImeSession* session) {
    ImeEngine* engine = WorkingEngine(session);
    if (engine == nullptr) return 0;
    for (int i = 0; i < Ime::kMaxEventsPerBatch; ++i) {
        ImeEvent event;
        if (Ime::Pop(engine, &event) == Ime::kRingEmpty) break;
        // The bound keeps the index inside the handler table; an event with a higher code is taken
        // off the ring and dropped.
        if (event.code < kImeHandledCodes) engine->handlers.byCode[event.code](engine, event);
    }
    engine->handlers.endOfBatch(engine);
    return 0;
}

// The kit's lengths bounded by its 256-byte buffers, and the texts terminated there.
int TextLength(int16_t length) { return std::clamp<int>(length, 0, kMaxTextLength); }

// Repeated before the texts are read, since the kit may have rewritten the buffers since the last
// time.
void TerminateTexts(ImeControlBlock* block) {
    block->text1[kMaxTextLength] = '\0';
    block->text3[kMaxTextLength] = '\0';
}

// Characters before the focused segment and in it.
void SegmentCounts(ImeSession* session, int* before, int* segment) {
    int beforeCount = 0;
    int segmentCount = 0;
    if (ImeEngine* engine = WorkingEngine(session)) {
        ImeControlBlock* block = engine->block;
        TerminateTexts(block);
        const int length = TextLength(block->length3);
        // Each bound depends on the one before, so the segment cannot reach past the text. With
        // length 10, offset 8 and a segment length of 5, size becomes 2; negative values become 0.
        const int offset = std::clamp<int>(block->segmentOffset, 0, length);
        const int size = std::clamp<int>(block->segmentLength, 0, length - offset);
        // The kit's offsets are in bytes and the answers in characters: 8 bytes of two-byte
        // characters count as 4.
        beforeCount = offset > 0 ? qorHuxSjisCountCharsInBytes(block->text3, offset) : 0;
        segmentCount = size > 0 ? qorHuxSjisCountCharsInBytes(block->text3 + offset, size) : 0;
    }
    if (before != nullptr) *before = beforeCount;
    if (segment != nullptr) *segment = segmentCount;
}

// The counts describe the whole composition, even when the copy is cut or no buffer is given.
int GetComposition(ImeSession* session, char* buffer, int size, int* before, int* segment) {
    if (buffer != nullptr && size >= 1) {
        buffer[0] = '\0';
        if (ImeEngine* engine = WorkingEngine(session)) {
            TerminateTexts(engine->block);
            const int length = TextLength(engine->block->length3);
            // Leaves room for the terminator: a size of 8 and a length of 10 copy 7 bytes.
            const int n = std::min(size - 1, length);
            std::memcpy(buffer, engine->block->text3, static_cast<size_t>(n));
            buffer[n] = '\0';
            // Only a cut can fall between the two bytes of a character, so a text that fits skips
            // this step.
            if (n < length) qorHuxSjisTrimLead(buffer);
        }
    }
    SegmentCounts(session, before, segment);
    return 0;
}

int GetSegment(ImeSession* session, int* before, int* segment) {
    SegmentCounts(session, before, segment);
    return 0;
}

int Answer1(ImeSession*) { return 1; }
int Answer0(ImeSession*) { return 0; }

// The answer is 0 in every case; success shows as a nonzero length. The buffer's size is not asked
// for, so the caller must bring enough room for the kit's candidate.
int GetCandidate(ImeSession* session, int index, char* buffer, int* length) {
    if (buffer == nullptr || length == nullptr) return 0;
    *length = 0;
    buffer[0] = '\0';
    ImeEngine* engine = WorkingEngine(session);
    // Tests the state saved by the last call that stored it. A candidate is asked for only while
    // the kit is choosing.
    if (engine == nullptr || engine->block->stateCopy != ImeKitCode::kStateChoosing) return 0;
    ImeControlBlock* block = engine->block;
    // The kit writes the candidate straight into the caller's buffer through this pointer.
    block->candidate = buffer;
    const int result = Ime::KitCall(block, ImeKitCode::kEdit, ImeKitCode::kCandidate, static_cast<int16_t>(index),
                                    &block->stateCopy);
    if (result == 0 && block->candidate != nullptr) *length = TextLength(block->candidateLength);
    // The caller's buffer is its own again.
    block->candidate = nullptr;
    return 0;
}

// One text of slot 28: its character count, and a copy cut to the buffer.
void ReadText(const char* text, int16_t rawLength, int size, char* buffer, int* count) {
    // Without a buffer the count covers the whole text; with one it covers only the bytes that
    // were copied.
    const int length = TextLength(rawLength);
    int chars = length > 0 ? qorHuxSjisCountCharsInBytes(text, length) : 0;
    if (buffer != nullptr && size >= 1) {
        // A size equal to the length is already too small because of the terminator: for length 5,
        // size 5 copies 4 bytes and size 6 copies all 5.
        const int n = size <= length ? size - 1 : length;
        chars = n > 0 ? qorHuxSjisCountCharsInBytes(text, n) : 0;
        std::memcpy(buffer, text, static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    if (count != nullptr) *count = chars;
}

int GetTexts(ImeSession* session, int size1, char* buffer1, int* count1, int size2, char* buffer2, int* count2,
             int* first, int* second) {
    ImeEngine* engine = WorkingEngine(session);
    if (engine == nullptr) {
        // Without a working engine the outputs are still set, to empty texts and zeros, so the
        // caller need not tell the cases apart.
        for (auto [size, buffer] : {std::pair{size1, buffer1}, std::pair{size2, buffer2}})
            if (buffer != nullptr && size >= 1) buffer[0] = '\0';
        for (int* out : {count1, count2, first, second})
            if (out != nullptr) *out = 0;
        return 0;
    }
    ImeControlBlock* block = engine->block;
    TerminateTexts(block);
    const bool choosing = block->state == ImeKitCode::kStateChoosing;
    if (first != nullptr) *first = choosing ? block->first : 0;
    if (second != nullptr) *second = choosing ? block->second : 0;
    ReadText(block->text1, block->length1, size1, buffer1, count1);
    ReadText(block->text3, block->length3, size2, buffer2, count2);
    // A second of 0 or 1 forces first to 0. This applies only when both were asked for, as the
    // test reads the value just stored.
    if (first != nullptr && second != nullptr && *second < 2) *first = 0;
    return 0;
}

// The lengths and the texts are two separate blocks from the caller's allocator, and on success
// both are left to the caller. The count is set before they are allocated, so a nonzero count can
// come with null pointers, and the caller should test texts before reading.
int GetPredictions(ImeSession* session, int* count, int32_t** lengths, char** texts) {
    if (count == nullptr || lengths == nullptr || texts == nullptr) return 0;
    *count = 0;
    *lengths = nullptr;
    *texts = nullptr;
    ImeEngine* engine = WorkingEngine(session);
    if (engine == nullptr) return 0;
    uint8_t* table = Ime::PredictionTable();
    // The table is kept afterwards, because SelectPrediction later picks a row from it by index.
    const int n = std::min(ImeKitPredictionList(nullptr, kImeKitMaxRecords, table), kImeKitMaxRecords);
    if (n <= 0) return 0;
    *count = n;
    auto* sizes = static_cast<int32_t*>(engine->callbacks.allocate(engine, static_cast<uint32_t>(n) * sizeof(int32_t)));
    if (sizes == nullptr) return 0;
    *lengths = sizes;
    // Sums the text lengths plus one terminator each: lengths 3 and 5 need 4 + 6 = 10 bytes.
    uint32_t total = 0;
    for (int i = 0; i < n; ++i) {
        const char* text = reinterpret_cast<const char*>(table + i * kImeKitRecordSize + kImeKitRecordTextOffset);
        // The limit keeps the scan inside the record when its text has no terminator.
        sizes[i] = static_cast<int32_t>(strnlen(text, kRecordTextRoom));
        total += static_cast<uint32_t>(sizes[i]) + 1;
    }
    auto* out = static_cast<char*>(engine->callbacks.allocate(engine, total));
    if (out == nullptr) {
        engine->callbacks.free(engine, sizes);
        *lengths = nullptr;
        return 0;
    }
    *texts = out;
    // The texts lie back to back in one block. With lengths 3 and 5 the second starts at byte 4,
    // so a reader steps by each length plus one.
    for (int i = 0; i < n; ++i) {
        std::memcpy(out, table + i * kImeKitRecordSize + kImeKitRecordTextOffset, static_cast<size_t>(sizes[i]));
        out[sizes[i]] = '\0';
        out += sizes[i] + 1;
    }
    return 0;
}

// Callers reach these by slot, so the order must match ImeOperations; two slots of the same type
// could be swapped without a compile error. The PostCode<0> slots still queue an event, which
// takes a place in the ring and is handled by Nothing.
constexpr ImeOperations kOperations = {
    PostCode<1>,        PostCode<1>,        PostSecond<19>,    PostSecond<20>, PostFirst<3>,  AddText,
    PostCode<5>,        PostCode<7>,        PostSecond<8>,     PostCode<15>,   PostCode<16>,  PostCode<13>,
    PostCode<14>,       PostCode<17>,       PostCode<18>,      PostCode<0>,    PostCode<6>,   PostCode<12>,
    PostCode<11>,       PostCode<0>,        PostCode<0>,       PostCode<0>,    PostCode<0>,   Process,
    GetComposition,     Answer1,            Answer0,           GetCandidate,   GetTexts,      GetPredictions,
    GetSegment,
};
// Catches a slot added to or removed from the structure, but not a change of order.
static_assert(sizeof(ImeOperations) == 31 * sizeof(void*));

// The session records only that tables were installed, not which kind, so both kinds are cleared.
void ClearTables() {
    qorHuxSjisSetRangeTables(nullptr, nullptr);
    qorHuxSjisSetTables(nullptr, nullptr);
}

}  // namespace

extern "C" {

// Null means bad parameters or no memory for the session itself. A driver that could not be made
// still gives a session, whose operations then queue nothing and answer empty.
HUX_EXPORT ImeSession* qorHuxImeCreate(const ImeParam* param) {
    if (param == nullptr || param->callbacks.allocate == nullptr || param->callbacks.free == nullptr) return nullptr;
    auto* session = static_cast<ImeSession*>(param->callbacks.allocate(nullptr, sizeof(ImeSession)));
    if (session == nullptr) return nullptr;
    session->callbacks = param->callbacks;
    // The session's memory is not cleared after allocation, so this has to be set even when no
    // tables are given.
    session->tablesInstalled = 0;
    // One table is enough to install the pair; the missing one is passed on as null.
    if (param->jisToUcs != nullptr || param->ucsToJis != nullptr) {
        if (param->rangeTables != 0)
            qorHuxSjisSetRangeTables(param->jisToUcs, param->ucsToJis);
        else
            qorHuxSjisSetTables(static_cast<const uint16_t*>(param->jisToUcs),
                                static_cast<const uint16_t*>(param->ucsToJis));
        session->tablesInstalled = 1;
    }
    session->prediction = param->prediction;
    session->driver = Ime::CreateDriver(session->callbacks, session->prediction);
    session->operations = kOperations;
    return session;
}

// The session goes last, since it holds both the driver pointer and the callback that frees it.
// The write arguments pass unchanged to the engine's close.
HUX_EXPORT int qorHuxImeDestroy(ImeSession* session, int skipWrite, void (*beforeWrite)(), void (*afterWrite)()) {
    if (session == nullptr) return 0;
    if (session->tablesInstalled != 0) ClearTables();
    if (session->driver != nullptr) Ime::DestroyDriver(session->driver, skipWrite, beforeWrite, afterWrite);
    session->callbacks.free(nullptr, session);
    return 0;
}

}  // extern "C"
