// The display-list machinery: contexts, start and finish, the stall, sub-lists, signals,
// reserved memory, conditional objects and synchronisation.
#include <array>

#include "graphics/GuLibrary.h"
#include "hux/DebugPrint.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/ThreadService.h"

namespace gu {

// Runs the life of display lists on one shared library state. qorGuInit queues a reset list and
// clears the state; qorGuStart makes a context current on the caller's memory; emitters advance
// its cursor; FinishList writes the ending and goes back to the context that was current before.
// Only an immediate list is queued at its start, stalled at its first word, and ApplyStall then
// moves the stall so that the engine follows the writer. A command that does not fit, comes after
// the finish or has a refused address is dropped and marks the list.
Library s_library;

namespace {

constexpr uint32_t kSignalEventAttributes = 0x200;
constexpr uint32_t kSignalEventPattern = 3;
constexpr uint32_t kSignalCallWord = 0x0E110000;    // call by signal: address bits 16-31 follow
constexpr uint32_t kSignalReturnWord = 0x0E120000;
// Base and conditional jump words with a zero address; they hold the places that qorGuEndObject
// fills in.
constexpr uint32_t kObjectBasePlaceholder = 0x10000000;
constexpr uint32_t kObjectJumpPlaceholder = 0x09000000;
constexpr uint32_t kOptionBlockSize = 16;
constexpr int kSendAtHead = 1;
constexpr uintptr_t kAddressFlagBits = 0xE0000000;  // cleared when the reset list is queued

constexpr int kDefaultDither[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};

// Every register from 0x01 to 0xF9, except flow, draw and a few others, set to its reset value;
// then finish and end.
constexpr std::array<uint32_t, 221> BuildResetList() {
    constexpr uint8_t kSkipped[] = {0x11, 0x14, 0x29, 0x34, 0x35, 0x39, 0x4E, 0x4F, 0x52,
                                    0x59, 0x5A, 0xB6, 0xB7, 0xD1, 0xEA, 0xED, 0xEF};
    // Commands 0x01 to 0xF9 are 249; less the 13 from 0x03 to 0x0F and the 17 in kSkipped, 219
    // remain, and finish and end make 221. A change to the skips must change the array size too.
    std::array<uint32_t, 221> list{};
    size_t at = 0;
    for (uint32_t command = 0x01; command <= 0xF9; ++command) {
        bool skip = command >= 0x03 && command <= 0x0F;
        for (uint8_t s : kSkipped) skip = skip || command == s;
        if (skip) continue;
        uint32_t argument = command == 0xA8 ? 0x040004 : (command == 0xB8 ? 0x000101 : 0);
        list[at++] = Word(command, argument);
    }
    list[at++] = kFinishWord;
    list[at++] = kEndWord;
    return list;
}

constexpr std::array<uint32_t, 221> kResetList = BuildResetList();
static_assert(kResetList[218] == 0xF9000000 && kResetList[219] == kFinishWord);

// The engine reads the reset list, so it lives in the device window.
const void* ResetListInWindow() {
    // Copied on the first call only; later calls to qorGuInit queue the same copy.
    static const void* copy = DeviceWindow::CopyStatic(kResetList.data(), sizeof kResetList, 16);
    return copy;
}

void SignalFromEngine(int value, void*) {
    // The pointer is read once, so the one tested is the one called even if the slot changes in
    // between.
    if (GuCallback callback = s_library.signalCallback) callback(value);
}

void FinishFromEngine(int value, void*) {
    if (GuCallback callback = s_library.finishCallback) callback(value);
}

// Room kept back for the words that end a list of this context.
uintptr_t ClosingBytes(int index) {
    // These sizes must match what FinishList writes: a return word is 4 bytes, the signal return
    // with its end and zero word 12, and finish with end 8.
    if (index == kGuContextCall) return s_library.callMode == 1 ? 12 : 4;
    return 8;
}

void UpdateLimit(int index) {
    ListContext& c = s_library.contexts[index];
    uintptr_t start = reinterpret_cast<uintptr_t>(c.start);
    uintptr_t closing = ClosingBytes(index);
    // A 1024-byte immediate list stops ordinary commands at 1016. A list smaller than its own
    // ending gets its start as limit, which admits no command and keeps the subtraction from going
    // below the start.
    c.limit = c.end - start >= closing ? c.end - closing : start;
}

// Goes through the ordinary emitters, so it needs an open list with its limit set. It runs in the
// first list started after a reset, whichever context that is.
void WriteFirstStartSettings() {
    qorGuSetDither(kDefaultDither);
    qorGuPatchDivide(16, 16);
    qorGuColorMaterial(7);
    qorGuSpecular(1.0f);
    qorGuTexScale(1.0f, 1.0f);
    s_library.firstStartDone = true;
}

int FinishList(uint32_t finishWord) {
    Library& s = s_library;
    ListContext& c = *s.context;
    if (!c.open) {
        NoteClosedWrite();
        return 0;
    }
    if (s.contextIndex != kGuContextCall) {
        // Reserves up to the end and not the limit, so a list that ordinary commands have filled
        // can still be closed.
        if (uint32_t* at = ReserveUpTo(c.end, 2)) {
            at[0] = finishWord;
            at[1] = kEndWord;
        }
        // Has to come before the list is marked closed: ApplyStall ignores a closed list, and the
        // engine would then stay short of the finish word.
        ApplyStall();
    } else if (s.callMode == 1) {
        if (uint32_t* at = ReserveUpTo(c.end, 3)) {
            at[0] = kSignalReturnWord;
            at[1] = kEndWord;
            at[2] = 0;
        }
        ApplyStall();
    } else if (uint32_t* at = ReserveUpTo(c.end, 1)) {
        at[0] = kReturnWord;
    }
    // The count includes the ending, so three command words and a finish pair give 20.
    int bytes = static_cast<int>(reinterpret_cast<uintptr_t>(c.cursor) - reinterpret_cast<uintptr_t>(c.start));
    // The caller may free or reuse the list's memory from now on.
    c.open = false;
    // A call list started while an immediate list was open hands writing back to that list, at the
    // cursor where it stopped.
    s.contextIndex = c.parent;
    s.context = &s.contexts[c.parent];
    return bytes;
}

void ReportFault(const ListContext& c, GeTrace::ListFaultKind kind, uint64_t detail) {
    // Removes the uncached bit, so the report shows the plain address of the list.
    uint32_t list = DeviceAddress(c.start) & ~static_cast<uint32_t>(kUncached);
    if (kind == GeTrace::kListOverflow)
        qorHuxPrintf("Warning : display list 0x%08x full (%u bytes): commands dropped\n", list, c.size);
    else if (kind == GeTrace::kListClosed)
        qorHuxPrintf("Warning : display list 0x%08x already finished: commands dropped\n", list);
    else
        qorHuxPrintf("Warning : display list 0x%08x: address %p outside the device window refused\n", list,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(detail)));
    GeTrace::NoteListFault({list, kind, detail});
}

}  // namespace

void NoteOverflow() {
    ListContext& c = *s_library.context;
    // The mark lasts until the next qorGuStart on this context, so further drops in the same list
    // are silent.
    if (!c.overflowed) ReportFault(c, GeTrace::kListOverflow, c.size);
    c.overflowed = true;
}

void NoteClosedWrite() {
    // Before the first start this is context 0 with a null start, and the report then names list
    // 0.
    ListContext& c = *s_library.context;
    if (!c.closedWrite) ReportFault(c, GeTrace::kListClosed, 0);
    c.closedWrite = true;
}

bool EngineAddress(const void* pointer, uint32_t* address) {
    auto value = reinterpret_cast<uintptr_t>(pointer);
    // Only the first byte is checked; the caller answers for the length of the data behind it.
    if (DeviceWindow::Contains(value, 1)) {
        *address = DeviceAddress(pointer);
        return true;
    }
    ListContext& c = *s_library.context;
    if (!c.badAddress) ReportFault(c, GeTrace::kListBadAddress, value);
    c.badAddress = true;
    return false;
}

void ApplyStall() {
    Library& s = s_library;
    // An open object still has a placeholder for its jump, and the engine must not reach that
    // before qorGuEndObject has filled it in. Lists of the other contexts are not queued by
    // qorGuStart and have no stall to move.
    if (s.contextIndex == kGuContextImmediate && s.openObjects == 0 && s.context->open)
        qorGeListUpdateStallAddr(s.mainListId, s.context->cursor);
}

}  // namespace gu

using namespace gu;

extern "C" {

int qorGuInit(void) {
    Library& s = s_library;
    s.vramBase = reinterpret_cast<uintptr_t>(qorGeEdramGetAddr());
    // A repeated init keeps the callback it already has and does not register a second one.
    if (s.callbackId < 0) {
        // Signals and finishes reach the callbacks of qorGuSetCallback.
        const GeCallbackData data{SignalFromEngine, nullptr, FinishFromEngine, nullptr};
        s.callbackId = qorGeSetCallback(&data);
        if (s.callbackId < 0) s.callbackId = -1;
    }
    uintptr_t resetList = reinterpret_cast<uintptr_t>(ResetListInWindow()) & ~kAddressFlagBits;
    s.mainListId = qorGeListEnQueue(reinterpret_cast<const void*>(resetList), nullptr, s.callbackId, nullptr);
    // This also clears the signal and finish callbacks, so qorGuSetCallback must come after
    // qorGuInit.
    qorGuResetState();
    if (s.signalEventFlag >= 0) ThreadService::DeleteEventFlag(s.signalEventFlag);
    s.signalEventFlag =
        ThreadService::CreateEventFlag("QorGuSignal", kSignalEventAttributes, kSignalEventPattern, nullptr);
    // Waits for the reset list, so the caller's first list starts from the reset registers.
    qorGeListSync(s.mainListId, kGeSyncWait);
    return 0;
}

int qorGuTerm(void) {
    Library& s = s_library;
    if (s.signalEventFlag >= 0) ThreadService::DeleteEventFlag(s.signalEventFlag);
    s.signalEventFlag = -1;
    if (s.callbackId >= 0) qorGeUnsetCallback(s.callbackId);
    // Back to -1, so that a later qorGuInit registers the callback again.
    s.callbackId = -1;
    return 0;
}

void qorGuResetState(void) {
    Library& s = s_library;
    s.firstStartDone = false;
    s.enabledStates = 0;
    s.openObjects = 0;
    for (uint32_t*& entry : s.objectStack) entry = nullptr;
    s.displayOn = 0;
    s.callMode = 0;
    {
        InterruptLock lock;
        s.drawBuffer = DrawBufferRecord{};
    }
    s.signalCallback = nullptr;
    s.finishCallback = nullptr;
    // Only the settings go back to their defaults; cursors and open marks stay, so an open list
    // remains open.
    for (ListContext& c : s.contexts) c.settings = ContextSettings{};
    // Call mode has just gone back to 0, which shortens the ending of a call list from 12 to 4
    // bytes.
    UpdateLimit(kGuContextCall);
}

int qorGuStart(int index, void* list, int size) {
    if (index < 0 || index >= kContexts || !list) return kGuBadArgument;
    // Rounds down to whole words: 1027 bytes give 1024 to write in.
    uint32_t bytes = static_cast<uint32_t>(size) & ~3u;
    uintptr_t address = reinterpret_cast<uintptr_t>(list);
    if (!DeviceWindow::Contains(address, bytes)) return kGuBadArgument;

    Library& s = s_library;
    ListContext& c = s.contexts[index];
    c.size = static_cast<uint32_t>(size);
    // Must be read before contextIndex changes below; FinishList uses it to go back.
    c.parent = s.contextIndex;
    s.context = &c;
    s.contextIndex = index;
    // Writes through the uncached alias go straight to memory, where the engine reads them, with
    // no cache write-back before each stall update.
    uintptr_t start = address | kUncached;
    c.start = c.cursor = reinterpret_cast<uint32_t*>(start);
    c.end = start + bytes;
    c.overflowed = false;
    c.badAddress = false;
    c.open = true;
    c.closedWrite = false;
    UpdateLimit(index);

    if (index == kGuContextImmediate)
        s.mainListId = qorGeListEnQueue(list, c.start, s.callbackId, nullptr);  // nothing to run yet
    // Placed after the list is open and its limit set, since Emit would drop these words
    // otherwise.
    if (!s.firstStartDone) WriteFirstStartSettings();
    if (index == kGuContextImmediate) {
        InterruptLock lock;
        const DrawBufferRecord& r = s.drawBuffer;
        // A swap may have changed the record while no list was open, so each immediate list begins
        // by pointing the engine at the recorded draw buffer. Pixel format and depth buffer are
        // not repeated here.
        if (r.frameWidth != 0)
            Emit(Word(kCmdFrameBuffer, r.drawBuffer),
                 BufferWidthWord(kCmdFrameBufferWidth, r.drawBuffer, static_cast<uint32_t>(r.frameWidth)));
    }
    return 0;
}

void qorGuSetDither(const int* m) {
    if (!m) return;
    uint32_t rows[4];
    for (int r = 0; r < 4; ++r) {
        const int* row = m + r * 4;
        // Each entry keeps its low four bits, the first one lowest: the row -4, 0, -3, 1 becomes
        // 0x1D0C.
        rows[r] = (row[0] & 0xF) | (row[1] & 0xF) << 4 | (row[2] & 0xF) << 8 | (row[3] & 0xF) << 12;
    }
    Emit(Word(0xE2, rows[0]), Word(0xE3, rows[1]), Word(0xE4, rows[2]), Word(0xE5, rows[3]));
}

int qorGuFinish(void) { return FinishList(kFinishWord); }

// The low 16 bits of the id travel in the finish word: 0x12345 gives 0x0F002345.
int qorGuFinishId(unsigned int id) { return FinishList(kFinishWord + (id & 0xFFFF)); }

// The mode decides both how qorGuCallList calls and how a call list ends, so a list must be called
// in the mode in which it was finished.
void qorGuCallMode(int mode) {
    s_library.callMode = mode;
    UpdateLimit(kGuContextCall);
}

int qorGuCallList(const void* list) {
    uint32_t a = 0;
    if (!EngineAddress(list, &a)) return 0;
    // Address 0x08812340 is split over the signal and its end word: 0x0E110881, then 0x0C002340.
    if (s_library.callMode == 1)
        Emit(kSignalCallWord | ((a >> 16) & 0xFFFF), Word(kCmdEnd, a & 0xFFFF), 0u);
    else
        EmitAddress(kCmdCall, a);
    ApplyStall();
    return 0;
}

void qorGuJump(const void* address) {
    uint32_t a = 0;
    if (EngineAddress(address, &a)) EmitAddress(kCmdJump, a);
}

void qorGuSignal(int behaviour, int value) {
    uint32_t signal = Word(kCmdSignal, (static_cast<uint32_t>(behaviour) & 0xFF) << 16 |
                                           (static_cast<uint32_t>(value) & 0xFFFF));
    // Signal and end go out in one Emit, so a full list cannot part them. Behaviour 3 adds a
    // finish and end pair of its own.
    if (behaviour == 3)
        Emit(signal, kEndWord, kFinishWord, kEndWord, 0u);
    else
        Emit(signal, kEndWord, 0u);
    ApplyStall();
}

int qorGuBreak(int mode) {
    static GeBreakParam s_param{};
    return qorGeBreak(mode, &s_param);
}

int qorGuContinue(void) { return qorGeContinue(); }

int qorGuSendList(int mode, const void* list, uint32_t a, uint32_t b, uint32_t c) {
    Library& s = s_library;
    const GeListArgs args{kOptionBlockSize, {a, b, c}};
    int id = mode == kSendAtHead ? qorGeListEnQueueHead(list, nullptr, s.callbackId, &args)
                                 : qorGeListEnQueue(list, nullptr, s.callbackId, &args);
    // A failed send keeps the earlier id, so qorGuSync mode 4 still refers to the last list that
    // was accepted.
    if (id < 0) return id;
    s.sentListId = id;
    return 0;
}

int qorGuCheckList(void) {
    const ListContext& c = *s_library.context;
    return static_cast<int>(reinterpret_cast<uintptr_t>(c.cursor) - reinterpret_cast<uintptr_t>(c.start));
}

void* qorGuGetListCursor(int* freeBytes) {
    const ListContext& c = *s_library.context;
    // Free space is counted to the limit, so the room kept for the ending is not offered. It is 0
    // for a list that is closed or has overflowed.
    if (freeBytes) {
        uintptr_t at = reinterpret_cast<uintptr_t>(c.cursor);
        *freeBytes = !c.open || c.overflowed || at > c.limit ? 0 : static_cast<int>(c.limit - at);
    }
    return c.cursor;
}

void qorGuSetListCursor(void* cursor) {
    ListContext& c = *s_library.context;
    // Takes the uncached bit from the list's start, so a pointer through either alias compares
    // correctly. A cursor beyond the limit is accepted, but ordinary commands no longer fit there.
    uintptr_t at = reinterpret_cast<uintptr_t>(cursor) | (reinterpret_cast<uintptr_t>(c.start) & kUncached);
    // Only inside an open list, so the bound on every write still holds.
    if (!c.open || at < reinterpret_cast<uintptr_t>(c.start) || at > c.end || (at & 3) != 0) return;
    c.cursor = reinterpret_cast<uint32_t*>(at);
}

void qorGuUpdateStall(void) { ApplyStall(); }

int qorGuSync(int mode, int argument) {
    Library& s = s_library;
    switch (mode) {
        case 0: return qorGeDrawSync(argument);
        case 3: return qorGeListSync(s.mainListId, argument);
        case 4: return qorGeListSync(s.sentListId, argument);
        default: return 0;
    }
}

void* qorGuGetMemory(int bytes) {
    // Two words for the jump plus the size rounded up to words: 10 bytes take 8 + 12 = 20. The
    // 64-bit sum keeps a negative size, read as a huge one, from wrapping to a small request;
    // Reserve then refuses it.
    uint64_t total = 8 + ((uint64_t{static_cast<uint32_t>(bytes)} + 3) & ~uint64_t{3});
    uint32_t* at = Reserve(static_cast<uint32_t>(total / 4));
    if (!at) return nullptr;
    // The address just past the block: the engine jumps there and does not read the data as
    // commands.
    uint32_t end = DeviceAddress(at + total / 4);
    at[0] = BaseWord(end);
    at[1] = Word(kCmdJump, end);
    // The engine may pass the block while the caller is still filling it, so the data must be
    // complete before the draw that uses it is emitted.
    ApplyStall();
    return at + 2;
}

void qorGuBeginObject(int vertexType, int count, const void* indices, const void* vertices) {
    Library& s = s_library;
    // An object with a refused address, or one the stack cannot hold, stays open without its
    // test, so the closes still match.
    uint32_t* entry = nullptr;
    uint32_t indexAddress = 0, vertexAddress = 0;
    if ((!indices || EngineAddress(indices, &indexAddress)) && (!vertices || EngineAddress(vertices, &vertexAddress))) {
        if (vertexType != 0) Emit(Word(kCmdVertexType, static_cast<uint32_t>(vertexType)));
        if (indices) EmitAddress(kCmdIndexAddress, indexAddress);
        if (vertices) EmitAddress(kCmdVertexAddress, vertexAddress);
        uint32_t* at = s.openObjects < kObjectStackDepth ? Reserve(3) : nullptr;
        if (at) {
            // The box test decides whether the conditional jump after it is taken. The entry
            // points at the base word, the first of the two to be filled in.
            at[0] = Word(kCmdBoundingBox, static_cast<uint32_t>(count));
            at[1] = kObjectBasePlaceholder;
            at[2] = kObjectJumpPlaceholder;
            entry = at + 1;
        }
    }
    // A null entry is stored as well, so an old pointer in this slot is not patched by mistake.
    if (s.openObjects < kObjectStackDepth) s.objectStack[s.openObjects] = entry;
    ++s.openObjects;
}

int qorGuEndObject(void) {
    Library& s = s_library;
    if (s.openObjects == 0) return 0;  // nothing open: ignore
    int index = --s.openObjects;
    // An object's words are patched only while its list is open: a finished list's memory is
    // the caller's again.
    const ListContext& c = *s.context;
    // The entry must lie in the written part of the current list; one from another list, or beyond
    // a cursor that was moved back, is left alone.
    if (index < kObjectStackDepth && s.objectStack[index] && c.open && s.objectStack[index] >= c.start &&
        s.objectStack[index] < c.cursor) {
        uint32_t* placeholder = s.objectStack[index];
        // The jump leads to the first word after the object. Cursor 0x48812340 gives 0x10080000
        // and 0x09812340; the uncached bit falls away in both.
        uint32_t target = DeviceAddress(s.context->cursor);
        placeholder[0] = BaseWord(target);
        placeholder[1] = Word(kCmdConditionalJump, target);
        s.objectStack[index] = nullptr;
    }
    // Closing the outermost object brings the count to 0, and this update releases everything held
    // back since it was opened.
    ApplyStall();
    return 0;
}

void qorGuSendCommandi(int command, int argument) {
    Emit(Word(static_cast<uint32_t>(command), static_cast<uint32_t>(argument)));
}

void qorGuSendCommandf(int command, float argument) { Emit(FloatWord(static_cast<uint32_t>(command), argument)); }

GuCallback qorGuSetCallback(int which, GuCallback function) {
    Library& s = s_library;
    GuCallback* slot = which == kGuCallbackSignal ? &s.signalCallback
                       : which == kGuCallbackFinish ? &s.finishCallback
                                                    : nullptr;
    // An unknown slot changes nothing and returns null, the same result as a slot that was empty.
    if (!slot) return nullptr;
    GuCallback previous = *slot;
    *slot = function;
    return previous;
}

void qorGuSetDisplayCallbacks(GuSwapCallback beforeSwap, GuSwapCallback afterSwap,
                              GuDisplayModeCallback displayMode, GuDrawBufferCallback drawBuffer) {
    Library& s = s_library;
    InterruptLock lock;
    s.beforeSwap = beforeSwap;
    s.afterSwap = afterSwap;
    s.displayModeCallback = displayMode;
    s.drawBufferCallback = drawBuffer;
    const DrawBufferRecord& r = s.drawBuffer;
    // The new callbacks hear the current mode and draw buffer at once, without waiting for the
    // next change. They run with interrupts suspended.
    if (displayMode) displayMode(r.pixelFormat, r.displayWidth, r.displayHeight);
    if (drawBuffer) drawBuffer(r.pixelFormat, r.drawBuffer, r.frameWidth);
}

// Finds the highest set bit from 9 down to 1, which rounds down: 512 gives 9 and 480 gives 8.
// Sizes 0 and 1 give 0, and so does 1024, since bits above 9 are not looked at.
int qorGuTexLog2(int size) {
    for (int bit = 9; bit >= 1; --bit) {
        if (size & (1 << bit)) return bit;
    }
    return 0;
}

}  // extern "C"
