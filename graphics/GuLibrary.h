// State of the display-list library and the word emission shared by its files. Only the frame
// thread writes lists; the draw-buffer record is also touched by vertical-blank handlers and is
// read and written under the interrupt lock.
#pragma once
#include <bit>
#include <cstdint>

#include "graphics/Gu.h"
#include "huxhost/kernel/KernelService.h"

namespace gu {

constexpr int kContexts = 3;
constexpr int kObjectStackDepth = 32;
constexpr int kStates = 22;
constexpr uintptr_t kUncached = 0x40000000;

enum Command : uint32_t {
    kCmdVertexAddress = 0x01,
    kCmdIndexAddress = 0x02,
    kCmdPrimitive = 0x04,
    kCmdBezier = 0x05,
    kCmdSpline = 0x06,
    kCmdBoundingBox = 0x07,
    kCmdJump = 0x08,
    kCmdConditionalJump = 0x09,
    kCmdCall = 0x0A,
    kCmdReturn = 0x0B,
    kCmdEnd = 0x0C,
    kCmdSignal = 0x0E,
    kCmdFinish = 0x0F,
    kCmdBase = 0x10,
    kCmdVertexType = 0x12,
    kCmdTextureFunction = 0xC9,
    kCmdTextureFlush = 0xCB,
    kCmdFrameBuffer = 0x9C,
    kCmdFrameBufferWidth = 0x9D,
    kCmdDepthBuffer = 0x9E,
    kCmdDepthBufferWidth = 0x9F,
    kCmdPixelFormat = 0xD2,
    kCmdClearMode = 0xD3,
    kCmdScissorStart = 0xD4,
    kCmdScissorEnd = 0xD5,
    kCmdRegion1 = 0x15,
    kCmdRegion2 = 0x16,
};

constexpr uint32_t kFinishWord = 0x0F000000;
constexpr uint32_t kEndWord = 0x0C000000;
constexpr uint32_t kReturnWord = 0x0B000000;

constexpr uint32_t Word(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }
inline uint32_t FloatWord(uint32_t command, float value) {
    return command << 24 | std::bit_cast<uint32_t>(value) >> 8;
}
inline uint32_t DeviceAddress(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
// Address bits 24-27 in a base word; the command that follows carries bits 0-23.
constexpr uint32_t BaseWord(uint32_t address) { return Word(kCmdBase, (address >> 8) & 0xF0000); }
constexpr uint32_t BufferWidthWord(uint32_t command, uint32_t address, uint32_t width) {
    return Word(command, (address >> 24) << 16 | width);
}

// Two 10-bit coordinates in one argument (x | y << 10).
constexpr uint32_t PackXY(int x, int y) { return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 10; }

// The settings each context gets back at a reset.
struct ContextSettings {
    int scissorEnabled = 0;
    int scissorLeft = 0, scissorTop = 0, scissorRight = 0, scissorBottom = 0;
    int depthNear = 0, depthFar = 1;
    int depthOffset = 0;
    uint32_t doubledColour = 0;
    uint32_t textureFunction = 0;
    uint32_t projectionMapMode = 0;
    uint32_t mapMode = 0;
    int spriteTextureWidth = 0, spriteTextureHeight = 0;
    int spriteScreenWidth = 0, spriteScreenHeight = 0;
    uint32_t clearColour = 0, clearStencil = 0, clearDepth = 0xFFFF;
};

struct ListContext {
    uint32_t* start = nullptr;   // through the uncached alias
    uint32_t* cursor = nullptr;
    uintptr_t limit = 0;         // ordinary emitters stop here, leaving room for the ending
    uintptr_t end = 0;           // start + size
    int parent = 0;
    uint32_t size = 0;
    bool open = false;           // from its start to its finish; closed, nothing is written
    bool closedWrite = false;    // a command came while closed
    bool overflowed = false;     // a command did not fit
    bool badAddress = false;     // an address outside the device window was refused
    ContextSettings settings;
};

struct DrawBufferRecord {
    int pixelFormat = 1;
    int frameWidth = 480;
    uint32_t drawBuffer = 0;
    uint32_t displayBuffer = 0;
    uint32_t depthBuffer = 0;
    int depthWidth = 0;
    int displayWidth = 480;
    int displayHeight = 272;
};

struct Library {
    ListContext contexts[kContexts];
    int contextIndex = 0;
    ListContext* context = &contexts[0];
    int mainListId = -1;
    int sentListId = -1;
    uintptr_t vramBase = 0;
    int callbackId = -1;
    GuCallback signalCallback = nullptr;
    GuCallback finishCallback = nullptr;
    int signalEventFlag = -1;
    bool firstStartDone = false;
    int displayOn = 0;
    int callMode = 0;
    uint32_t enabledStates = 0;
    DrawBufferRecord drawBuffer;  // interrupt lock
    // Open objects beyond the stack, or whose words did not fit, have no entry (null).
    uint32_t* objectStack[kObjectStackDepth] = {};
    int openObjects = 0;
    GuSwapCallback beforeSwap = nullptr;
    GuSwapCallback afterSwap = nullptr;
    GuDisplayModeCallback displayModeCallback = nullptr;
    GuDrawBufferCallback drawBufferCallback = nullptr;
};

extern Library s_library;

// Marks the current list: a command did not fit. The first time in a list it is reported
// through the debug print and the engine trace, so a frame that outgrows its list is seen.
void NoteOverflow();

// The engine address of a caller's pointer. The engine sees only 28 bits, so a pointer outside
// the device window would alias into it: such a pointer is refused (false), the list is marked
// in error and, the first time in a list, the refusal is reported like an overflow. The
// caller then writes none of the command's words.
bool EngineAddress(const void* pointer, uint32_t* address);

// Marks the current list: a command came after it was finished (or before any list). Reported
// like an overflow, once a list.
void NoteClosedWrite();

inline uint32_t* ReserveUpTo(uintptr_t end, uint32_t words) {
    ListContext& c = *s_library.context;
    if (!c.open) {
        NoteClosedWrite();
        return nullptr;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(c.cursor);
    if (at < reinterpret_cast<uintptr_t>(c.start) || at > end || (end - at) / 4 < words) {
        NoteOverflow();
        return nullptr;
    }
    uint32_t* words_at = c.cursor;
    c.cursor += words;
    return words_at;
}

// Room for a whole command in the current list, or null (nothing is written then).
inline uint32_t* Reserve(uint32_t words) { return ReserveUpTo(s_library.context->limit, words); }

template <typename... Words>
inline void Emit(Words... words) {
    if (uint32_t* at = Reserve(sizeof...(Words))) {
        int i = 0;
        ((at[i++] = static_cast<uint32_t>(words)), ...);
    }
}

// Base and command words of an address (checked by EngineAddress).
inline void EmitAddress(uint32_t command, uint32_t address) { Emit(BaseWord(address), Word(command, address)); }

inline ContextSettings& Settings() { return s_library.context->settings; }

// The four words that enable scissoring with the context's rectangle.
void EmitScissorRectangle(const ContextSettings& c);

// Lets the engine run the immediate list up to the write position, unless an object is open.
void ApplyStall();

class InterruptLock {
public:
    InterruptLock() : m_state(KernelService::SuspendInterrupts()) {}
    ~InterruptLock() { KernelService::ResumeInterrupts(m_state); }
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;

private:
    int m_state;
};

}  // namespace gu
