// The input-method engine: it queues the shell's events, hands them to the conversion kit when
// asked, opens the kit with the learning data and dictionaries, and saves the learning data
// when it closes.
#include "text/ImeEngine.h"

#include <cstring>

#include "hux/DebugPrint.h"
#include "hux/FileUtil.h"
#include "runtime/Allocation.h"

namespace Ime {

namespace {

namespace Code = ImeKitCode;

// Room for as many records as GetPredictions may ask the kit for, so any index that
// SelectPrediction accepts falls inside the table.
constexpr uint32_t kPredictionTableSize = kImeKitMaxRecords * kImeKitRecordSize;
constexpr int kKitOpenFailed = -1;
constexpr int kKitReadMode = 1;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;
// The same function number heads kOptions, so ResetKit repeats that opening call, again with value
// 0.
constexpr int16_t kResetFunction = 264;

// The module-wide kit state. One session at a time uses it.
uint8_t s_learning[kLearningSize];
uint8_t s_predictions[kPredictionTableSize];
void* s_dictionary = nullptr;
void* s_predictionDictionary = nullptr;
// The kit's file callbacks take no engine argument, so they find theirs here. The first engine to
// open holds the place until it closes.
ImeEngine* s_current = nullptr;

struct Option {
    int16_t function;
    int16_t value;
};
// Sent in this order once the kit is open, with sub-function 0 and no state copy: {17, 30} becomes
// KitCall(block, 17, 0, 30, nullptr).
constexpr Option kOptions[] = {{264, 0}, {263, 1}, {260, 0}, {275, 1}, {257, 0}, {17, 30}, {23, 1}, {274, 0}};

struct LearningArea {
    uint32_t size;
    uint32_t offset;
};
// Bytes 0x400 to 0xFFF are not the kit's: they are saved as they were read.
constexpr LearningArea kLearningAreas[] = {{0x400, 0}, {0x400, 0x1000}, {0x800, 0x1400}, {0x2000, 0x1C00}};
// The last area ends at 0x3C00, which is 15360, so the areas fill the learning buffer to its end
// without passing it.
static_assert(0x1C00 + 0x2000 == kLearningSize);

// The kit's file callbacks reach the caller's through the current engine; with none (it closed
// or never opened) they fail.
intptr_t KitFileOpen(const char* path, int mode) {
    ImeEngine* engine = s_current;
    if (mode != kKitReadMode || engine == nullptr || engine->callbacks.fileOpen == nullptr) return -1;
    const intptr_t handle = engine->callbacks.fileOpen(engine, path, "rb");
    // The caller's open reports failure as 0, while this callback reports it as -1.
    return handle == 0 ? -1 : handle;
}

int KitFileClose(intptr_t handle) {
    ImeEngine* engine = s_current;
    if (engine == nullptr || engine->callbacks.fileClose == nullptr) return -1;
    return engine->callbacks.fileClose(engine, handle) == 0 ? 0 : -1;
}

// Gives the new position, not a status: the caller's seek only says whether it worked (0), so the
// position comes from a separate tell.
int32_t KitFileSeek(intptr_t handle, int32_t offset, int whence) {
    ImeEngine* engine = s_current;
    if (engine == nullptr || engine->callbacks.fileSeek == nullptr || engine->callbacks.fileTell == nullptr) return -1;
    // Anything but 1 or 2 counts as a seek from the start.
    if (whence != kSeekCurrent && whence != kSeekEnd) whence = 0;
    if (engine->callbacks.fileSeek(engine, handle, offset, whence) != 0) return -1;
    return engine->callbacks.fileTell(engine, handle);
}

// The byte count is the distance the file position moved, and fileRead's own return value is not
// used. With the position at 100 before and 164 after, the result is 64 even if 256 bytes were
// asked for.
int32_t KitFileRead(intptr_t handle, void* buffer, int32_t size) {
    ImeEngine* engine = s_current;
    if (engine == nullptr || engine->callbacks.fileRead == nullptr || engine->callbacks.fileTell == nullptr ||
        size < 0)
        return -1;
    const int32_t before = engine->callbacks.fileTell(engine, handle);
    engine->callbacks.fileRead(engine, handle, buffer, static_cast<uint32_t>(size), 1);
    return engine->callbacks.fileTell(engine, handle) - before;
}

constexpr ImeKitFileCallbacks kKitFiles = {KitFileOpen, KitFileClose, KitFileSeek, KitFileRead};

// Event handlers, by code.
void Nothing(ImeEngine*, const ImeEvent&) {}

// Clears the request, answer and text fields first, then has the kit reset itself with two calls
// on the same block. Both calls store the state, so stateCopy ends as the kit left it after
// kClear. The buffer pointers set by OpenEngine are left in place, as the kit still needs them.
void ResetKit(ImeEngine* engine, const ImeEvent&) {
    ImeControlBlock* b = engine->block;
    b->function = b->subFunction = b->value = b->kit06 = b->result = 0;
    b->candidateLength = 0;
    b->candidate = nullptr;
    b->segmentOffset = b->segmentLength = b->second = b->first = b->kit38 = b->state = 0;
    b->kit3C = b->kit3E = b->kit40 = b->kit42 = 0;
    b->text3[0] = b->text1[0] = b->text4[0] = '\0';
    KitCall(b, kResetFunction, 0, 0, &b->stateCopy);
    KitCall(b, Code::kClear, 0, 0, &b->stateCopy);
}

// Turns a sub-function number into a plain function the handler table can point to. The event's
// own fields play no part.
template <int16_t kSubFunction>
void Edit(ImeEngine* engine, const ImeEvent&) {
    KitCall(engine->block, Code::kEdit, kSubFunction, 0, &engine->block->stateCopy);
}

// The character travels in the event's first field and reaches the kit as the call's value.
void AddChar(ImeEngine* engine, const ImeEvent& event) {
    KitCall(engine->block, Code::kEdit, Code::kAddChar, event.first, &engine->block->stateCopy);
}

// Releases the copy AddText made, with the same null first argument it was allocated with. Push on
// a full ring and CloseEngine's drain free the copies that never get here.
void FreeText(ImeEngine* engine, const ImeEvent& event) {
    if (event.data != nullptr) engine->callbacks.free(nullptr, event.data);
}

// The event's second field is a row of the table GetPredictions fills: row 3 starts at 3 *
// kImeKitRecordSize. A row outside the table is ignored.
void SelectPrediction(ImeEngine*, const ImeEvent& event) {
    if (event.second >= 0 && event.second < kImeKitMaxRecords)
        ImeKitPredictionSelect(s_predictions + static_cast<size_t>(event.second) * kImeKitRecordSize);
}

void EndOfBatch(ImeEngine*) {}

// An entry's position is its event code, so the order must agree with the codes kOperations posts
// in text/ImeSession.cpp. Inserting an entry would shift the meaning of every later code.
constexpr ImeHandlerTable kHandlers = {
    {
        Nothing,                    // 0
        ResetKit,                   // 1
        ResetKit,                   // 2
        AddChar,                    // 3
        FreeText,                   // 4
        Edit<Code::kConvert>,       // 5
        Edit<Code::kBackspace>,     // 6
        Nothing,                    // 7
        SelectPrediction,           // 8
        Nothing,                    // 9
        Nothing,                    // 10
        Edit<Code::kConvert>,       // 11
        Edit<Code::kPrevious>,      // 12
        Nothing,                    // 13
        Nothing,                    // 14
        Edit<Code::kFocusLeft>,     // 15
        Edit<Code::kFocusRight>,    // 16
        Edit<Code::kShrink>,        // 17
        Edit<Code::kGrow>,          // 18
        Edit<Code::kCommit>,        // 19
        Edit<Code::kCancel>,        // 20
    },
    EndOfBatch,
};

// Takes over the text of a code-4 event even when the ring is full, so the caller must not free it
// after either result.
int Push(ImeEngine* engine, const ImeEvent& event) {
    ImeEventRing& ring = engine->ring;
    if (ring.count == ring.capacity) {
        if (event.code == 4 && event.data != nullptr) engine->callbacks.free(nullptr, event.data);
        return kRingFull;
    }
    ring.slots[ring.write] = event;
    ++ring.count;
    // Wraps at the end: slot 127 is followed by (127 + 1) % 128 = 0. The read and write positions
    // are equal both in an empty and in a full ring, so count tells the two apart.
    ring.write = (ring.write + 1) % ring.capacity;
    return kPushed;
}

// Loads a dictionary whole into the open block's fields, or leaves it to the file callbacks.
void PlaceDictionary(const char* path, uint32_t freeBytes, void** copy, const char** pathField,
                     uintptr_t* sizeField, const void** dataField) {
    // The three block fields have to agree. A loaded copy gives the in-memory marker, its size and
    // its address; too little free memory or a failed load gives the real path, size 0 and a null
    // address.
    uint32_t size = 0;
    *copy = freeBytes > kWholeDictionaryFreeBytes ? qorHuxLoadFile(path, 0, Allocation::MainHeap(), &size, 0)
                                                  : nullptr;
    *pathField = *copy != nullptr ? ImeKitInMemory() : path;
    *sizeField = *copy != nullptr ? size : 0;
    *dataField = *copy;
}

void StartKit(ImeEngine* engine) {
    uint32_t heapInfo[2] = {0, 0};
    qorHuxGetHeapInfo(Allocation::MainHeap(), heapInfo);
    // Measured once, before either dictionary is loaded, so both are judged by the same figure. If
    // the second load then fails, PlaceDictionary falls back to the file callbacks.
    const uint32_t freeBytes = heapInfo[0];

    ImeKitBlock block;
    // A field not set below reaches the kit as all ones, so one that must be zero needs its own
    // assignment, as zero10 and zero14 have.
    std::memset(&block, 0xFF, sizeof block);

    // A short file counts as no file: the whole buffer is cleared, so the kit does not start from
    // half-read learning data.
    uint32_t got = 0;
    if (!qorHuxReadFile(kLearningPath, 0, s_learning, kLearningSize, &got) || got < kLearningSize)
        std::memset(s_learning, 0, sizeof s_learning);

    PlaceDictionary(kDictionaryPath, freeBytes, &s_dictionary, &block.dictionaryPath, &block.dictionarySize,
                    &block.dictionary);
    block.files = &kKitFiles;
    // Without prediction the block describes an in-memory dictionary of size 0 with no file
    // callbacks, and kPredictionPath is not opened.
    if (engine->prediction != 0) {
        PlaceDictionary(kPredictionPath, freeBytes, &s_predictionDictionary, &block.predictionPath,
                        &block.predictionSize, &block.prediction);
        block.predictionFiles = &kKitFiles;
    } else {
        block.predictionPath = ImeKitInMemory();
        block.predictionSize = 0;
        block.prediction = "";
        block.predictionFiles = nullptr;
    }
    block.zero10 = 0;
    block.zero14 = 0;
    for (size_t i = 0; i < 4; ++i)
        block.learning[i] = {kLearningAreas[i].size, s_learning + kLearningAreas[i].offset};
    block.one = 1;
    block.eleven = 11;

    // A failed open only skips the options. The engine keeps its block, and CloseEngine later
    // releases everything as usual.
    if (ImeKitOpen(&block) == kKitOpenFailed) return;
    for (const Option& option : kOptions) KitCall(engine->block, option.function, 0, option.value, nullptr);
}

void OpenEngine(ImeEngine* engine) {
    // Must come before StartKit, because the kit's file callbacks fail while no engine is current.
    if (s_current == nullptr) s_current = engine;
    auto* block = static_cast<ImeControlBlock*>(engine->callbacks.allocate(engine, sizeof(ImeControlBlock)));
    // The engine lives on without a block and the kit is not opened; the session's WorkingEngine
    // then treats it as absent.
    if (block == nullptr) {
        engine->blockSize = 0;
        return;
    }
    // Every field starts cleared, the state copy included, so no candidate is asked for before
    // the first call an event makes.
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    // These pointers lead into the block itself, so the block must not be moved or copied while
    // the kit uses it.
    block->buffer1 = block->text1;
    block->buffer2 = block->text2;
    block->buffer3 = block->text3;
    block->buffer4 = block->text4;
    engine->block = block;
    engine->blockSize = sizeof(ImeControlBlock);
    StartKit(engine);
}

// The kit holds pointers into the learning data and the loaded dictionaries, so it is closed
// before the first is saved and the others are freed. A nonzero skipWrite leaves out both hooks
// along with the save.
void CloseEngine(ImeEngine* engine, int skipWrite, void (*beforeWrite)(), void (*afterWrite)()) {
    ImeKitClose();
    if (skipWrite == 0) {
        if (beforeWrite != nullptr) beforeWrite();
        // Through a temporary file, so a failed save keeps the old learning data whole.
        if (!qorHuxWriteFile(kLearningPath, s_learning, kLearningSize, 0))
            qorHuxPrintf("ime: cannot save %s\n", kLearningPath);
        if (afterWrite != nullptr) afterWrite();
    }
    if (s_predictionDictionary != nullptr) qorHuxFree(s_predictionDictionary);
    if (s_dictionary != nullptr) qorHuxFree(s_dictionary);
    s_predictionDictionary = nullptr;
    s_dictionary = nullptr;
    // Drop what is still queued: code-4 events own their text.
    ImeEvent event;
    while (Pop(engine, &event) == kPushed)
        if (event.code == 4 && event.data != nullptr) engine->callbacks.free(nullptr, event.data);
    if (engine->block != nullptr) engine->callbacks.free(engine, engine->block);
    engine->block = nullptr;
    engine->blockSize = 0;
    // An engine that was not the current one leaves the other's place alone.
    if (s_current == engine) s_current = nullptr;
}

// Null only when the engine itself cannot be allocated; a missing block or a failed kit open still
// gives an engine. Clearing the memory also sets the ring's positions and count to 0.
ImeEngine* CreateEngine(const ImeCallbacks& callbacks, uint32_t prediction) {
    auto* engine = static_cast<ImeEngine*>(callbacks.allocate(nullptr, sizeof(ImeEngine)));
    if (engine == nullptr) return nullptr;
    std::memset(static_cast<void*>(engine), 0, sizeof *engine);
    engine->callbacks = callbacks;
    engine->push = Push;
    engine->ring.capacity = kImeRingCapacity;
    engine->handlers = kHandlers;
    engine->prediction = prediction;
    OpenEngine(engine);
    return engine;
}

}  // namespace

// Request and answer share one block, so a result must be read before the next call replaces it.
// With a null stateCopy the saved state stays as it was: the opening options leave it at 0.
int KitCall(ImeControlBlock* block, int16_t function, int16_t subFunction, int16_t value, int16_t* stateCopy) {
    block->function = function;
    block->subFunction = subFunction;
    block->value = value;
    ImeKitCall(block);
    if (stateCopy != nullptr) *stateCopy = block->state;
    return block->result;
}

// On an empty ring the event is left unset. Otherwise the text of a code-4 event now belongs to
// the caller.
int Pop(ImeEngine* engine, ImeEvent* event) {
    ImeEventRing& ring = engine->ring;
    if (ring.count == 0) return kRingEmpty;
    *event = ring.slots[ring.read];
    --ring.count;
    ring.read = (ring.read + 1) % ring.capacity;
    return kPushed;
}

// Gives a driver with an engine, or null with nothing left allocated.
ImeDriver* CreateDriver(const ImeCallbacks& callbacks, uint32_t prediction) {
    auto* driver = static_cast<ImeDriver*>(callbacks.allocate(nullptr, sizeof(ImeDriver)));
    if (driver == nullptr) return nullptr;
    driver->callbacks = callbacks;
    driver->prediction = prediction;
    driver->engine = CreateEngine(callbacks, prediction);
    if (driver->engine == nullptr) {
        callbacks.free(nullptr, driver);
        return nullptr;
    }
    return driver;
}

// The engine is freed only after CloseEngine, which still uses its ring and callbacks. The
// driver's own copy of the callbacks does the freeing.
void DestroyDriver(ImeDriver* driver, int skipWrite, void (*beforeWrite)(), void (*afterWrite)()) {
    if (driver->engine != nullptr) {
        ImeEngine* engine = driver->engine;
        CloseEngine(engine, skipWrite, beforeWrite, afterWrite);
        driver->callbacks.free(engine, engine);
    }
    driver->callbacks.free(nullptr, driver);
}

uint8_t* LearningData() { return s_learning; }
uint8_t* PredictionTable() { return s_predictions; }
ImeEngine* CurrentEngine() { return s_current; }
const ImeKitFileCallbacks& KitFileCallbacks() { return kKitFiles; }

}  // namespace Ime
