// host/graphics stands in for the graphics engine and the display: the list executor with its
// draw trace, the software rasteriser that draws into emulated VRAM, the display and its capture.
// The graphics-engine stand-in: list queue, command executor and draw trace.
#include "huxhost/graphics/Ge.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "graphics/GeRaster.h"
#include "huxhost/kernel/DeviceWindow.h"

namespace {

constexpr uint32_t kEdramSmall = 2 * 1024 * 1024;
constexpr uint32_t kEdramLarge = 4 * 1024 * 1024;
constexpr uint32_t kAddressMask = 0x0FFFFFFF;  // engine addresses are 28 bits
// Must stay 1 << kSlotBits: FindList masks an id with kListSlots - 1 to get its slot.
constexpr int kListSlots = 64;
constexpr int kSlotBits = 6;
constexpr int kCallDepth = 32;
constexpr int kCallbackSlots = 16;
// Words one run may execute before the list counts as runaway. A frame list runs in pieces,
// each ending at a stall far below this.
constexpr uint64_t kRunBudget = uint64_t{1} << 22;
constexpr int kBoneMatrices = 8;

// The top byte of a list word; the low 24 bits are its argument. Commands without a case in
// Execute, such as kBase and kVertexType, work through the registers array, where later commands
// read them.
enum Command : uint32_t {
    kNop = 0x00,
    kVertexAddress = 0x01,
    kIndexAddress = 0x02,
    kPrimitive = 0x04,
    kBezier = 0x05,
    kSpline = 0x06,
    kBoundingBox = 0x07,
    kJump = 0x08,
    kConditionalJump = 0x09,
    kCall = 0x0A,
    kReturn = 0x0B,
    kEnd = 0x0C,
    kSignal = 0x0E,
    kFinish = 0x0F,
    kBase = 0x10,
    kVertexType = 0x12,
    kBoneIndex = 0x2A,
    kBoneData = 0x2B,
    kWorldIndex = 0x3A,
    kWorldData = 0x3B,
    kViewIndex = 0x3C,
    kViewData = 0x3D,
    kProjectionIndex = 0x3E,
    kProjectionData = 0x3F,
    kTextureIndex = 0x40,
    kTextureData = 0x41,
    kClutAddress = 0xB0,
    kClutAddressHigh = 0xB1,
    kClutLoad = 0xC4,
    kTransferSource = 0xB2,
    kTransferSourceWidth = 0xB3,
    kTransferDestination = 0xB4,
    kTransferDestinationWidth = 0xB5,
    kTransferStart = 0xEA,
    kTransferSourcePosition = 0xEB,
    kTransferDestinationPosition = 0xEC,
    kTransferSize = 0xEE,
};

// Signal behaviours that change the flow; the address is in the signal and end arguments.
constexpr uint32_t kSignalJump = 0x10;
constexpr uint32_t kSignalCall = 0x11;
constexpr uint32_t kSignalReturn = 0x12;

// What a call saves: the word to come back to and the base register, so that a called list may set
// its own base.
struct Frame {
    uint32_t pc;
    uint32_t base;
};

// One queue slot. After the list has ended its contents stay until Enqueue reuses the slot, so its
// status and error can still be read by id.
struct List {
    int id = -1;
    bool active = false;  // queued and not ended
    // Stays set through a stall; Enqueue uses it to keep a new head list behind one that is
    // part-way through.
    bool started = false;
    int state = kGeListDone;
    int error = 0;
    uint32_t start = 0;
    uint32_t pc = 0;
    uint32_t stall = 0;  // 0: none
    int callbackId = -1;
    Frame stack[kCallDepth];
    int depth = 0;
    // Set by a signal word and consumed by the next end word, which then does not end the list.
    bool signalPending = false;
    uint32_t signalArgument = 0;
    bool finishPending = false;
    uint32_t finishArgument = 0;
    uint32_t lastSignal = 0;
    uint32_t finishId = 0;
    // Totals all the list's runs, while kRunBudget limits a single run.
    uint64_t wordsRun = 0;
};

struct Callback {
    bool used = false;
    GeCallbackData data{};
};

struct Notice {
    GeCallbackFunction function;
    int value;
    void* argument;
};

// The whole engine state. The functions that take an Engine& expect its lock to be held by their
// caller.
struct Engine {
    std::mutex lock;
    // Notified when lists leave the queue; the two sync calls wait on it.
    std::condition_variable changed;
    uint32_t edramSize = kEdramSmall;
    List lists[kListSlots];
    // Counts up with each queued list and forms the upper bits of its id, so a reused slot gets a
    // new id.
    uint32_t generation = 0;
    std::deque<int> queue;  // slot indices, head first
    bool paused = false;
    Callback callbacks[kCallbackSlots];

    std::array<uint32_t, 256> registers{};
    uint32_t vertexAddress = 0;
    uint32_t indexAddress = 0;
    bool boxOutside = false;
    std::array<float, 16> projection{};
    std::array<float, 12> view{};
    std::array<float, 12> world{};
    std::array<float, 12> texture{};
    std::array<float, 12 * kBoneMatrices> bones{};
    uint32_t projectionIndex = 0, viewIndex = 0, worldIndex = 0, textureIndex = 0, boneIndex = 0;

    bool tracing = true;
    std::vector<GeTrace::Draw> trace;
    uint64_t droppedDraws = 0;
    std::vector<GeTrace::ListFault> listFaults;
    uint64_t rejected = 0;  // draws skipped for a fault
    std::vector<Notice> notices;  // delivered after the lock is released
    // The colour table as its last load command read it: draws use this copy, so the memory
    // it came from may be freed or reused after the load.
    std::array<uint8_t, 64 * 32> clut{};
    uint32_t clutBytes = 0;
    bool clutRefused = false;  // the last load reached outside the window
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// The window's regions, read once; the executor checks every address against them.
struct Region {
    uint32_t base;
    uint32_t size;
};

struct Window {
    Region regions[3];

    // The whole range must lie in one region. Comparing against the room left avoids an address
    // sum that could wrap: in a region of 0x100 bytes, offset 0xF0 leaves 0x10, so a length of
    // 0x10 fits and 0x11 does not.
    bool Contains(uint32_t address, uint64_t length) const {
        for (const Region& r : regions) {
            if (address >= r.base && address - r.base <= r.size && length <= r.size - (address - r.base))
                return true;
        }
        return false;
    }
};

const Window& TheWindow() {
    // Built at the first call and kept, so the areas must have their final place and size by then.
    static const Window window = [] {
        Window w{};
        void* main = nullptr;
        void* second = nullptr;
        uint32_t mainSize = 0, secondSize = 0;
        DeviceWindow::GetMainArea(&main, &mainSize);
        DeviceWindow::GetSecondArea(&second, &secondSize);
        w.regions[0] = {static_cast<uint32_t>(DeviceWindow::kVramBase),
                        static_cast<uint32_t>(DeviceWindow::kVramMaxSize)};
        w.regions[1] = {static_cast<uint32_t>(DeviceWindow::kStaticBase),
                        static_cast<uint32_t>(DeviceWindow::kStaticSize)};
        // One region spans both areas, which takes the second to begin where the main one ends.
        w.regions[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(main)), mainSize + secondSize};
        return w;
    }();
    return window;
}

// A caller's pointer as an engine address; false when it is not inside the window (either alias).
bool ToDevice(const void* pointer, uint32_t* address) {
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    // Host pointers are wider than 32 bits; without this check the cast below could turn a far
    // pointer into a plausible address.
    if (value > 0xFFFFFFFFu) return false;
    uintptr_t plain = value & ~DeviceWindow::kUncachedAlias;
    if (plain > kAddressMask) return false;
    // At least one whole list word must fit at the address.
    if (!TheWindow().Contains(static_cast<uint32_t>(plain), 4)) return false;
    *address = static_cast<uint32_t>(plain);
    return true;
}

// Engine addresses are host addresses, so no translation is needed. Nothing is checked here:
// callers test the range with Contains first.
const uint8_t* HostBytes(uint32_t address) {
    return reinterpret_cast<const uint8_t*>(uintptr_t{address});
}

// The argument carries the upper 24 bits of a single-precision float, the lowest 8 being zero:
// 0x3F8000 becomes 0x3F800000, which is 1.0.
float FloatOf(uint32_t argument) { return std::bit_cast<float>(argument << 8); }

// Two-bit size codes: 0 is absent, then 1, 2 and 4 bytes for 1, 2 and 3.
uint32_t ComponentSize(uint32_t code) { return code == 0 ? 0 : (code == 1 ? 1 : (code == 2 ? 2 : 4)); }

// Rounds up to a power of two: 5 aligned to 4 becomes 8.
void Align(uint32_t& size, uint32_t alignment) {
    if (alignment > 1) size = (size + alignment - 1) & ~(alignment - 1);
}

uint32_t IndexSize(uint32_t vertexType) { return ComponentSize((vertexType >> 11) & 3); }

// The low bits pick the slot, but the full id must match: an id whose slot has since been reused
// finds nothing.
List* FindList(Engine& e, int id) {
    if (id < 0) return nullptr;
    List& list = e.lists[id & (kListSlots - 1)];
    return list.id == id ? &list : nullptr;
}

// Marks the list as ended but leaves it in the queue; RunQueue pops it, and a cancel or reset
// clears the queue.
void Stop(List& list, int error) {
    list.active = false;
    list.state = kGeListDone;
    list.error = error;
}

// Copies the function and its argument into a notice for Deliver to call once the lock is
// released. Unsetting the callback afterwards does not take back a notice already queued.
void Notify(Engine& e, const List& list, bool signal, uint32_t value) {
    if (list.callbackId < 0 || list.callbackId >= kCallbackSlots) return;
    const Callback& cb = e.callbacks[list.callbackId];
    if (!cb.used) return;
    GeCallbackFunction function = signal ? cb.data.signalFunction : cb.data.finishFunction;
    void* argument = signal ? cb.data.signalArgument : cb.data.finishArgument;
    if (function) e.notices.push_back({function, static_cast<int>(value & 0xFFFF), argument});
}

// Records one draw; false when the vertices or indices lie outside the window.
bool Draw(Engine& e, List& list, uint32_t command, uint32_t primitive, uint32_t count, uint32_t argument) {
    const Window& window = TheWindow();
    uint32_t vertexType = e.registers[kVertexType];
    uint32_t vertexSize = GeTrace::VertexSize(vertexType);
    uint32_t indexSize = IndexSize(vertexType);
    uint32_t vertexCount = count;
    // The number of vertices in use follows from the highest index: indices 0, 2 and 5 need six
    // vertices, and that range is what gets checked and traced.
    if (indexSize != 0) {
        if (!window.Contains(e.indexAddress, uint64_t{count} * indexSize)) {
            ++e.rejected;
            return false;
        }
        const uint8_t* indices = HostBytes(e.indexAddress);
        uint32_t highest = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Zeroed each time, since the copy fills just the low one, two or four bytes.
            uint32_t index = 0;
            std::memcpy(&index, indices + uint64_t{i} * indexSize, indexSize);
            highest = std::max(highest, index);
        }
        vertexCount = count == 0 ? 0 : highest + 1;
    }
    uint64_t vertexBytes = uint64_t{vertexCount} * vertexSize;
    // Zero bytes, from an empty draw or a vertex type of size 0, is no fault: the draw is traced
    // but not rasterised.
    if (vertexBytes != 0 && !window.Contains(e.vertexAddress, vertexBytes)) {
        ++e.rejected;
        return false;
    }

    // A full trace loses the record, not the drawing, which goes on below.
    if (e.tracing && e.trace.size() >= GeTrace::kMaxDraws) {
        ++e.droppedDraws;
    } else if (e.tracing) {
        // The record holds its own copies of vertices, indices, registers and matrices, because
        // the program may overwrite them for its next draw.
        GeTrace::Draw& d = e.trace.emplace_back();
        d.listId = list.id;
        d.command = command;
        d.primitive = primitive;
        d.vertexType = vertexType;
        d.count = count;
        d.vertexAddress = e.vertexAddress;
        d.indexAddress = indexSize ? e.indexAddress : 0;
        const uint8_t* vertices = HostBytes(e.vertexAddress);
        if (vertexBytes) d.vertices.assign(vertices, vertices + vertexBytes);
        if (indexSize) {
            const uint8_t* indices = HostBytes(e.indexAddress);
            d.indices.assign(indices, indices + uint64_t{count} * indexSize);
        }
        d.registers = e.registers;
        d.projection = e.projection;
        d.view = e.view;
        d.world = e.world;
        d.texture = e.texture;
        d.bones = e.bones;
    }
    if (vertexBytes != 0) {
        const GeRaster::EngineState state{e.registers,      e.world.data(), e.view.data(), e.projection.data(),
                                          e.texture.data(), e.bones.data(), e.edramSize,   e.clut.data(),
                                          e.clutBytes,      e.clutRefused};
        const GeRaster::DrawCall call{GeRaster::DrawCommand(command), primitive, count, argument,
                                      HostBytes(e.vertexAddress), indexSize ? HostBytes(e.indexAddress) : nullptr,
                                      vertexCount};
        // A draw the rasteriser refuses is counted but the list runs on, unlike one outside the
        // window, which returns false and stops the list.
        if (GeRaster::Draw(state, call) == GeRaster::Outcome::kRejected) ++e.rejected;
    }
    // The engine moves on past what it drew, so repeated draw words draw consecutive batches.
    if (command == kPrimitive) {
        // An indexed draw moves the index address and leaves the vertex address: six 2-byte
        // indices advance it by 12.
        if (indexSize)
            e.indexAddress += count * indexSize;
        else
            e.vertexAddress += static_cast<uint32_t>(vertexBytes);
    }
    return true;
}

uint32_t Address(const Engine& e, uint32_t argument) {
    // Bits 16 to 19 of the base register become address bits 24 to 27: base 0x080000 with argument
    // 0x123456 gives 0x08123456.
    return (((e.registers[kBase] & 0x0F0000) << 8) | (argument & 0xFFFFFF)) & kAddressMask;
}

// Drops the low two bits so that pc stays on a word. On false the list has already been stopped
// with its error, so callers simply return.
bool Jump(List& list, uint32_t target) {
    target &= kAddressMask & ~3u;
    if (!TheWindow().Contains(target, 4)) {
        Stop(list, kGeErrorBadAddress);
        return false;
    }
    list.pc = target;
    return true;
}

bool Call(Engine& e, List& list, uint32_t target) {
    if (list.depth >= kCallDepth) {
        Stop(list, kGeErrorCallDepth);
        return false;
    }
    // Execute has already moved pc past the call word, so the saved pc is where the caller goes
    // on.
    list.stack[list.depth++] = {list.pc, e.registers[kBase]};
    return Jump(list, target);
}

bool Return(Engine& e, List& list) {
    // A return without a call is reported with the same error as nesting too deep.
    if (list.depth == 0) {
        Stop(list, kGeErrorCallDepth);
        return false;
    }
    const Frame& frame = list.stack[--list.depth];
    // Undoes any base change made since the matching call.
    e.registers[kBase] = frame.base;
    list.pc = frame.pc;
    return true;
}

// A signal word is followed by an end word; together they may carry a flow change.
bool EndAfterSignal(Engine& e, List& list, uint32_t endArgument) {
    uint32_t behaviour = (list.signalArgument >> 16) & 0xFF;
    // The full address is split over two words and takes no base: signal argument 0x100804
    // followed by end argument 0x1000 jumps to 0x08041000.
    uint32_t target = (list.signalArgument & 0xFFFF) << 16 | (endArgument & 0xFFFF);
    // Cleared before the flow changes, so that the next end word is not taken for this signal's
    // partner.
    list.signalPending = false;
    switch (behaviour) {
        case kSignalJump: return Jump(list, target);
        case kSignalCall: return Call(e, list, target);
        case kSignalReturn: return Return(e, list);
        // Other behaviours notify the program and let the list run on.
        default:
            list.lastSignal = list.signalArgument & 0xFFFF;
            Notify(e, list, true, list.signalArgument);
            return true;
    }
}

// One side of a block transfer: its buffer, row width and the rectangle's first byte and span.
struct TransferSide {
    uint32_t first;
    uint64_t span;
    uint64_t rowBytes;
};

TransferSide Side(const Engine& e, uint32_t addressCommand, uint32_t widthCommand, uint32_t positionCommand,
                  uint32_t width, uint32_t height, uint32_t pixelBytes) {
    uint32_t widthWord = e.registers[widthCommand];
    // The width word also carries address bits 24 to 27, in its bits 16 to 19.
    uint32_t base = ((widthWord >> 16 & 0x0F) << 24 | (e.registers[addressCommand] & 0xFFFFFF)) & kAddressMask;
    uint64_t rowBytes = uint64_t{widthWord & 0xFFFF} * pixelBytes;
    uint32_t position = e.registers[positionCommand];
    // The position holds x in its low ten bits and y in the next ten. At 512 pixels of 4 bytes per
    // row, x 8 and y 2 start 2 * 2048 + 32 = 4128 bytes in.
    uint64_t first = base + (position >> 10 & 0x3FF) * rowBytes + (position & 0x3FF) * uint64_t{pixelBytes};
    // The last row counts just its own width, so a rectangle may end flush with the window: 480 by
    // 272 in rows of 2048 bytes spans 271 * 2048 + 1920 = 556928.
    uint64_t span = (height - 1) * rowBytes + uint64_t{width} * pixelBytes;
    // An address beyond 32 bits becomes 0, which Transfer refuses.
    return {first > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(first), span, rowBytes};
}

// Copies the rectangle row by row; a rectangle that reaches outside the window is not copied.
void Transfer(Engine& e, uint32_t argument) {
    const uint32_t pixelBytes = (argument & 1) ? 4 : 2;
    const uint32_t size = e.registers[kTransferSize];
    // Width and height are stored less one, so a field of 0 means 1 and 0x3FF means 1024; height -
    // 1 in Side therefore cannot wrap.
    const uint32_t width = (size & 0x3FF) + 1;
    const uint32_t height = (size >> 10 & 0x3FF) + 1;
    const TransferSide from = Side(e, kTransferSource, kTransferSourceWidth, kTransferSourcePosition, width,
                                   height, pixelBytes);
    const TransferSide to = Side(e, kTransferDestination, kTransferDestinationWidth, kTransferDestinationPosition,
                                 width, height, pixelBytes);
    const Window& window = TheWindow();
    // Both sides are checked in full before the first row, so a refused transfer writes nothing.
    // It is counted and the list goes on.
    if (from.first == 0 || to.first == 0 || !window.Contains(from.first, from.span) ||
        !window.Contains(to.first, to.span)) {
        ++e.rejected;
        return;
    }
    for (uint32_t row = 0; row < height; ++row) {
        // memmove, because a source row and its destination row may overlap.
        std::memmove(reinterpret_cast<uint8_t*>(uintptr_t{to.first} + row * to.rowBytes),
                     HostBytes(static_cast<uint32_t>(from.first + row * from.rowBytes)), size_t{width} * pixelBytes);
    }
}

// Each word stores one element and steps the index, wrapping at the end: in a 12-element matrix
// index 11 is followed by 0. One index word can thus be followed by a whole matrix.
void StoreMatrixWord(float* matrix, uint32_t size, uint32_t& index, uint32_t argument) {
    matrix[index % size] = FloatOf(argument);
    index = (index + 1) % size;
}

// A colour-table load: units of 32 bytes copied from the table address into the engine.
void LoadClut(Engine& e, uint32_t argument) {
    const uint32_t address = ((e.registers[kClutAddressHigh] & 0xF0000) << 8) | (e.registers[kClutAddress] & 0xFFFFFF);
    // Six bits of units give at most 63 * 32 = 2016 bytes, which fits the 2048 of clut.
    const uint32_t bytes = (argument & 0x3F) * 32;
    // Cleared before anything can fail, so a refused or empty load does not leave the earlier
    // table counted as loaded.
    e.clutBytes = 0;
    e.clutRefused = false;
    if (bytes == 0) return;  // nothing loaded: every entry is 0
    // All the bytes must be readable at the current EDRAM size; a partly readable table is refused
    // whole.
    const void* table = GeRaster::ReadableBytes(address, bytes, e.edramSize) == bytes
                            ? DeviceWindow::ToHost(address, bytes)
                            : nullptr;
    if (table == nullptr) {
        e.clutRefused = true;
        return;
    }
    std::memcpy(e.clut.data(), table, bytes);
    e.clutBytes = bytes;
}

// Runs a list until its stall, its end or an error. True when the list has ended.
bool Execute(Engine& e, List& list) {
    const Window& window = TheWindow();
    list.started = true;
    list.state = kGeListDrawing;
    // The budget starts afresh on each run, so a list resumed after a stall has the full allowance
    // again.
    for (uint64_t budget = kRunBudget;; --budget) {
        // Tested before the word is fetched: the program may still be writing at the stall
        // address.
        if (list.stall != 0 && list.pc == list.stall) {
            list.state = kGeListStalled;
            return false;
        }
        if (budget == 0) {
            Stop(list, kGeErrorRunaway);
            return true;
        }
        if (!window.Contains(list.pc, 4)) {
            Stop(list, kGeErrorBadAddress);
            return true;
        }
        uint32_t word;
        std::memcpy(&word, HostBytes(list.pc), 4);
        // Advanced before the command runs, so that a call saves the following word and a jump
        // simply overwrites pc.
        list.pc += 4;
        ++list.wordsRun;
        uint32_t command = word >> 24;
        uint32_t argument = word & 0xFFFFFF;
        switch (command) {
            case kVertexAddress: e.vertexAddress = Address(e, argument); break;
            case kIndexAddress: e.indexAddress = Address(e, argument); break;
            case kPrimitive:
                // The word 0x04030006 is primitive type 3 with a count of 6.
                if (!Draw(e, list, kPrimitive, (argument >> 16) & 7, argument & 0xFFFF, argument)) {
                    Stop(list, kGeErrorBadAddress);
                    return true;
                }
                break;
            case kBezier:
            case kSpline:
                // Curves give their control points as two counts of 8 bits each, and 4 by 4 makes
                // 16.
                if (!Draw(e, list, command, 0, (argument & 0xFF) * ((argument >> 8) & 0xFF), argument)) {
                    Stop(list, kGeErrorBadAddress);
                    return true;
                }
                break;
            case kBoundingBox: e.boxOutside = false; break;  // no clipping here: always inside
            case kJump:
                if (!Jump(list, Address(e, argument))) return true;
                break;
            case kConditionalJump:
                // boxOutside starts false and is set to nothing else, so the list falls through to
                // the next word.
                if (e.boxOutside && !Jump(list, Address(e, argument))) return true;
                break;
            case kCall:
                if (!Call(e, list, Address(e, argument))) return true;
                break;
            case kReturn:
                if (!Return(e, list)) return true;
                break;
            case kSignal:
                // Recorded only; the next end word decides what the signal does.
                list.signalPending = true;
                list.signalArgument = argument;
                break;
            case kFinish:
                list.finishPending = true;
                list.finishArgument = argument;
                break;
            case kEnd:
                // An end word that completes a signal goes on with the list, unless its jump, call
                // or return fails.
                if (list.signalPending) {
                    if (!EndAfterSignal(e, list, argument)) return true;
                    break;
                }
                // Without a finish word before it, the end still completes the list, with finish
                // id 0 and no notice.
                list.finishId = list.finishPending ? (list.finishArgument & 0xFFFF) : 0;
                if (list.finishPending) Notify(e, list, false, list.finishArgument);
                Stop(list, 0);
                return true;
            case kBoneData:
                StoreMatrixWord(e.bones.data(), static_cast<uint32_t>(e.bones.size()), e.boneIndex, argument);
                break;
            // The index spans all eight bone matrices, 96 elements, not one matrix of 12.
            case kBoneIndex: e.boneIndex = argument % e.bones.size(); break;
            case kWorldIndex: e.worldIndex = argument % 12; break;
            case kWorldData: StoreMatrixWord(e.world.data(), 12, e.worldIndex, argument); break;
            case kViewIndex: e.viewIndex = argument % 12; break;
            case kViewData: StoreMatrixWord(e.view.data(), 12, e.viewIndex, argument); break;
            case kProjectionIndex: e.projectionIndex = argument % 16; break;
            case kProjectionData: StoreMatrixWord(e.projection.data(), 16, e.projectionIndex, argument); break;
            case kTextureIndex: e.textureIndex = argument % 12; break;
            case kTextureData: StoreMatrixWord(e.texture.data(), 12, e.textureIndex, argument); break;
            case kTransferStart: Transfer(e, argument); break;
            case kClutLoad: LoadClut(e, argument); break;
            default: break;
        }
        // Stored after the command has run, so handlers see the registers as earlier words left
        // them. A word that stops the list is not stored.
        e.registers[command] = argument;
    }
}

// Runs the queue head first until a list stalls, the engine pauses or the queue empties.
void RunQueue(Engine& e) {
    while (!e.paused && !e.queue.empty()) {
        List& list = e.lists[e.queue.front()];
        // False means a stall: the list stays at the head and holds back those behind it until its
        // stall address moves.
        if (!Execute(e, list)) return;
        e.queue.pop_front();
        // Wakes qorGeListSync and qorGeDrawSync waiters, who test their own condition again.
        e.changed.notify_all();
    }
}

// Called with the lock held, and returns with it released if there were notices. Callbacks run
// unlocked because they may call back into the engine, whose mutex is not recursive. Callers must
// not touch engine state afterwards.
void Deliver(std::unique_lock<std::mutex>& guard, Engine& e) {
    if (e.notices.empty()) return;
    std::vector<Notice> notices;
    notices.swap(e.notices);
    guard.unlock();
    for (const Notice& n : notices) n.function(n.value, n.argument);
}

int Enqueue(const void* pointer, const void* stallPointer, int callbackId, bool head) {
    uint32_t start = 0, stall = 0;
    if (!ToDevice(pointer, &start)) return HostError::kBadArgument;
    if (stallPointer && !ToDevice(stallPointer, &stall)) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::unique_lock guard(e.lock);
    int free = -1;
    for (int i = 0; i < kListSlots; ++i) {
        const List& list = e.lists[i];
        // One start address can be queued once at a time; it may be queued again after the list
        // has ended.
        if (list.active && list.start == start) return HostError::kBadState;  // already queued
        if (!list.active && free < 0) free = i;
    }
    if (free < 0) return HostError::kNoMemory;
    // Kept to 24 bits so that, with six slot bits, an id fits in 30 bits and is never negative.
    // Generation 1 in slot 3 gives 1 * 64 + 3 = 67.
    e.generation = (e.generation + 1) & 0xFFFFFF;
    List& list = e.lists[free];
    // Wipes the ended list that held the slot; from here on its old id is not found.
    list = List{};
    list.id = static_cast<int>(e.generation << kSlotBits | static_cast<uint32_t>(free));
    list.active = true;
    list.state = kGeListQueued;
    list.start = list.pc = start;
    list.stall = stall;
    list.callbackId = callbackId;
    if (head) {
        // Ahead of everything that has not started; a list part-way through keeps the engine.
        auto at = e.queue.begin();
        while (at != e.queue.end() && e.lists[*at].started) ++at;
        e.queue.insert(at, free);
    } else {
        e.queue.push_back(free);
    }
    // Read before Deliver, which may release the lock and let another thread reuse the slot.
    int id = list.id;
    // The list runs here, on the caller's thread, as far as it can. The id is returned even if the
    // list stopped on an error, which qorGeListSync reports.
    RunQueue(e);
    Deliver(guard, e);
    return id;
}

// Layout of the saved context: registers, matrices, then the address and index registers.
constexpr size_t kSavedWords = 256 + 16 + 12 * 3 + 12 * kBoneMatrices + 7;
// The sum is 256 + 16 + 36 + 96 + 7 = 411 words.
static_assert(kSavedWords <= sizeof(GeContext) / 4);

// Walks the state in one fixed order, handing visit a word position and a 4-byte value. Save and
// restore share this walk, so the order is the layout: changing it makes contexts saved earlier
// restore wrongly.
template <typename Visit>
void VisitContext(Engine& e, Visit visit) {
    size_t at = 0;
    for (uint32_t& r : e.registers) visit(at++, r);
    auto floats = [&](auto& array) {
        for (float& f : array) visit(at++, f);
    };
    floats(e.projection);
    floats(e.view);
    floats(e.world);
    floats(e.texture);
    floats(e.bones);
    for (uint32_t* r : {&e.vertexAddress, &e.indexAddress, &e.projectionIndex, &e.viewIndex, &e.worldIndex,
                        &e.textureIndex, &e.boneIndex})
        visit(at++, *r);
}

}  // namespace

extern "C" {

void* qorGeEdramGetAddr(void) {
    // The window must be mapped before the caller gets an address to write to.
    DeviceWindow::EnsureMapped();
    return reinterpret_cast<void*>(DeviceWindow::kVramBase);
}

uint32_t qorGeEdramGetSize(void) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    return e.edramSize;
}

int qorGeEdramSetSize(uint32_t size) {
    if (size != kEdramSmall && size != kEdramLarge) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    e.edramSize = size;
    return 0;
}

int qorGeListEnQueue(const void* list, const void* stall, int callbackId, const GeListArgs*) {
    return Enqueue(list, stall, callbackId, false);
}

int qorGeListEnQueueHead(const void* list, const void* stall, int callbackId, const GeListArgs*) {
    return Enqueue(list, stall, callbackId, true);
}

int qorGeListUpdateStallAddr(int listId, const void* stallPointer) {
    uint32_t stall = 0;
    // A null stall is allowed and lifts the stall, as 0 means none.
    if (stallPointer && !ToDevice(stallPointer, &stall)) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::unique_lock guard(e.lock);
    List* list = FindList(e, listId);
    if (!list) return HostError::kNotFound;
    // The list may have ended before the update arrived; that counts as success.
    if (!list->active) return 0;
    list->stall = stall;
    // The list leaves the stalled state even if the engine is paused. If it is run and still
    // stands at its stall, Execute marks it stalled again.
    if (list->state == kGeListStalled) list->state = kGeListDrawing;
    RunQueue(e);
    Deliver(guard, e);
    return 0;
}

int qorGeListSync(int listId, int mode) {
    Engine& e = TheEngine();
    std::unique_lock guard(e.lock);
    List* list = FindList(e, listId);
    if (!list) return HostError::kNotFound;
    // A pause hides the state of a list still in the queue; an ended list keeps its own.
    if (mode == kGeSyncPeek) return list->active && e.paused ? kGeListPaused : list->state;
    if (mode != kGeSyncWait) return HostError::kBadArgument;
    // Also ends when the slot has passed to another list, since that means the awaited one has
    // ended. Its error is then gone and the result is 0.
    e.changed.wait(guard, [&] { return list->id != listId || !list->active; });
    return list->id == listId ? list->error : 0;
}

int qorGeDrawSync(int mode) {
    Engine& e = TheEngine();
    std::unique_lock guard(e.lock);
    if (mode == kGeSyncPeek) {
        if (e.queue.empty()) return kGeListDone;
        return e.paused ? kGeListPaused : e.lists[e.queue.front()].state;
    }
    if (mode != kGeSyncWait) return HostError::kBadArgument;
    // Waits for all lists, so a stalled or paused queue needs another thread to move it on.
    e.changed.wait(guard, [&] { return e.queue.empty(); });
    return 0;
}

int qorGeBreak(int mode, GeBreakParam*) {
    if (mode != kGeBreakPause && mode != kGeBreakCancel) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    if (mode == kGeBreakCancel) {
        // Each cancelled list keeps the cancel error for qorGeListSync to return; no finish notice
        // is queued for it.
        for (int slot : e.queue) Stop(e.lists[slot], kGeErrorCancelled);
        e.queue.clear();
        e.paused = false;
        e.changed.notify_all();
        return 0;
    }
    if (e.paused) return HostError::kBadState;
    e.paused = true;
    // Names the list the pause holds at the head, or 0 when nothing is queued.
    return e.queue.empty() ? 0 : e.lists[e.queue.front()].id;
}

int qorGeContinue(void) {
    Engine& e = TheEngine();
    std::unique_lock guard(e.lock);
    if (!e.paused) return HostError::kBadState;
    // Has to come before RunQueue, which does nothing while paused is set.
    e.paused = false;
    RunQueue(e);
    Deliver(guard, e);
    return 0;
}


int qorGeSaveContext(GeContext* context) {
    if (!context) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // Words beyond the 411 in use are left zero.
    std::memset(context, 0, sizeof *context);
    VisitContext(e, [&](size_t at, auto& value) { std::memcpy(&context->words[at], &value, 4); });
    return 0;
}

int qorGeRestoreContext(const GeContext* context) {
    if (!context) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    VisitContext(e, [&](size_t at, auto& value) { std::memcpy(&value, &context->words[at], 4); });
    // The words come from the caller's memory and may hold any value, so each matrix index is
    // brought back into range.
    e.projectionIndex %= 16;
    e.viewIndex %= 12;
    e.worldIndex %= 12;
    e.textureIndex %= 12;
    e.boneIndex %= e.bones.size();
    return 0;
}

int qorGeSetCallback(const GeCallbackData* data) {
    if (!data) return HostError::kBadArgument;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    for (int i = 0; i < kCallbackSlots; ++i) {
        if (e.callbacks[i].used) continue;
        // The data is copied, so the caller's structure need not outlive the call. The slot number
        // is the callback id.
        e.callbacks[i] = {true, *data};
        return i;
    }
    return HostError::kNoMemory;
}

int qorGeUnsetCallback(int callbackId) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    if (callbackId < 0 || callbackId >= kCallbackSlots || !e.callbacks[callbackId].used)
        return HostError::kNotFound;
    e.callbacks[callbackId] = Callback{};
    return 0;
}

}  // extern "C"

namespace GeTrace {

std::vector<Draw> Draws() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // A copy made under the lock, vertex bytes included, so the caller can read it while lists go
    // on running.
    return e.trace;
}

size_t DrawCount() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    return e.trace.size();
}

uint64_t DroppedDraws() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    return e.droppedDraws;
}

void NoteListFault(const ListFault& fault) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // Keeps the first kMaxListFaults and drops later ones.
    if (e.listFaults.size() < kMaxListFaults) e.listFaults.push_back(fault);
}

std::vector<ListFault> ListFaults() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    return e.listFaults;
}

// Empties the records and counters; the tracing switch, registers and lists stay as they are.
void Clear() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    e.trace.clear();
    e.droppedDraws = 0;
    e.listFaults.clear();
    e.rejected = 0;
}

uint64_t RejectedCount() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    return e.rejected;
}

void SetEnabled(bool enabled) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // With tracing off, draws are still checked, rasterised and counted when rejected.
    e.tracing = enabled;
}

void SetGeneralPathsOnly(bool on) { GeRaster::SetGeneralPathsOnly(on); }

bool GetListStatus(int listId, ListStatus* status) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    const List* list = FindList(e, listId);
    if (!list || !status) return false;
    *status = {list->active && e.paused ? kGeListPaused : list->state,
               list->error,
               list->pc,
               list->stall,
               list->lastSignal,
               list->finishId,
               list->wordsRun};
    return true;
}

uint32_t Register(uint32_t command) {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // The argument last stored for the command; the mask keeps a larger number inside the 256
    // entries.
    return e.registers[command & 0xFF];
}

// Cancels what is queued and returns the drawing state to zero. The EDRAM size, the callbacks and
// the generation stay, so ids handed out earlier are not soon given out again.
void ResetEngine() {
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    for (int slot : e.queue) Stop(e.lists[slot], kGeErrorCancelled);
    e.queue.clear();
    e.paused = false;
    e.registers.fill(0);
    e.projection.fill(0);
    e.view.fill(0);
    e.world.fill(0);
    e.texture.fill(0);
    e.bones.fill(0);
    e.vertexAddress = e.indexAddress = 0;
    e.clutBytes = 0;
    e.clutRefused = false;
    e.projectionIndex = e.viewIndex = e.worldIndex = e.textureIndex = e.boneIndex = 0;
    e.trace.clear();
    e.droppedDraws = 0;
    e.listFaults.clear();
    e.rejected = 0;
    e.tracing = true;
    // Cancelled lists are no longer active and the queue is empty, so threads in either sync call
    // can go on.
    e.changed.notify_all();
}

// Lays out one vertex in the order weights, texture, colour, normal, position, each aligned to its
// own component size. Type 0x19F, with float texture, 4-byte colour and float position, takes 8 +
// 4 + 12 = 24 bytes.
uint32_t VertexSize(uint32_t vertexType) {
    uint32_t texture = ComponentSize(vertexType & 3);
    uint32_t colourCode = (vertexType >> 2) & 7;
    uint32_t normal = ComponentSize((vertexType >> 5) & 3);
    uint32_t position = ComponentSize((vertexType >> 7) & 3);
    uint32_t weight = ComponentSize((vertexType >> 9) & 3);
    // Stored less one. With weight code 0 there are none, whatever the count says, because add
    // skips an absent component.
    uint32_t weights = ((vertexType >> 14) & 7) + 1;
    uint32_t morphs = ((vertexType >> 18) & 7) + 1;
    // Size 0 makes Draw treat the batch as having no vertices.
    if (colourCode >= 1 && colourCode <= 3) return 0;  // reserved colour formats
    uint32_t colour = colourCode == 0 ? 0 : (colourCode == 7 ? 4 : 2);

    uint32_t size = 0;
    uint32_t widest = 1;
    auto add = [&](uint32_t component, uint32_t count) {
        if (component == 0) return;
        Align(size, component);
        size += component * count;
        widest = std::max(widest, component);
    };
    add(weight, weights);
    add(texture, 2);
    add(colour, 1);
    add(normal, 3);
    add(position, 3);
    // Pads the end so that the next vertex starts aligned too: a 4-byte colour and three 2-byte
    // positions make 10 bytes, padded to 12.
    Align(size, widest);
    // A morphed vertex is stored as that many complete copies, one after another.
    return size * morphs;
}

}  // namespace GeTrace
