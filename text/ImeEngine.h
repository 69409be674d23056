// Inside the input-method session: the driver, the engine with its event ring and handler
// table, the control block shared with the conversion kit, and the module-wide kit state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Ime.h"
#include "huxhost/input/ImeKit.h"

using ImeControlBlock = ImeKitControlBlock;
using ImeKitBlock = ImeKitOpenBlock;

struct ImeEvent {
    uint16_t code;
    int16_t first;
    int16_t second;
    char* data;  // the text copy of code 4, owned by the event
};

constexpr int32_t kImeRingCapacity = 128;

struct ImeEventRing {
    ImeEvent slots[kImeRingCapacity];
    int32_t write;
    int32_t read;
    int32_t count;
    int32_t capacity;
};

struct ImeEngine;
using ImeHandler = void (*)(ImeEngine*, const ImeEvent&);

// Codes 0 to 20 have handlers; higher codes are handled as nothing.
constexpr int kImeHandledCodes = 21;

struct ImeHandlerTable {
    ImeHandler byCode[kImeHandledCodes];
    void (*endOfBatch)(ImeEngine*);
};

struct ImeEngine {
    ImeCallbacks callbacks;
    int (*push)(ImeEngine*, const ImeEvent&);
    ImeEventRing ring;
    ImeHandlerTable handlers;
    ImeControlBlock* block;  // null when it could not be allocated
    uint32_t blockSize;
    uint32_t prediction;
};

struct ImeDriver {
    ImeEngine* engine;
    ImeCallbacks callbacks;
    uint32_t prediction;
};

namespace Ime {

// Statuses of the ring.
constexpr int kPushed = 0;
constexpr int kRingFull = 2;
constexpr int kRingEmpty = 3;
constexpr int kMaxEventsPerBatch = 100;

constexpr uint32_t kLearningSize = 15360;
constexpr const char* kLearningPath = "flash1:/dic/atokl0.dat";
constexpr const char* kDictionaryPath = "flash0:/dic/atokp.dic";
constexpr const char* kPredictionPath = "flash0:/dic/apotp.dic";
// Dictionaries are loaded whole only when the main heap has more free bytes than this.
constexpr uint32_t kWholeDictionaryFreeBytes = 2548190;

ImeDriver* CreateDriver(const ImeCallbacks& callbacks, uint32_t prediction);
// Closes the engine (saving the learning data unless skipWrite) and frees engine and driver.
void DestroyDriver(ImeDriver* driver, int skipWrite, void (*beforeWrite)(), void (*afterWrite)());
int Pop(ImeEngine* engine, ImeEvent* event);
// A kit call; the state goes to *stateCopy when given. The kit's result.
int KitCall(ImeControlBlock* block, int16_t function, int16_t subFunction, int16_t value, int16_t* stateCopy);

// The module-wide state the kit works on.
uint8_t* LearningData();
uint8_t* PredictionTable();
ImeEngine* CurrentEngine();
const ImeKitFileCallbacks& KitFileCallbacks();

}  // namespace Ime
