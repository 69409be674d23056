// The graphics engine: a queue of display lists run inside the device window, its register
// file and matrices, and a trace of every draw for tests and the rasteriser.
//
// The stand-in is deterministic: a list runs on the calling thread, as far as its stall
// address, whenever it is enqueued, its stall moves or the engine is continued. Lists run one
// after the other in queue order. A list that leaves the window, runs away or overflows its
// call stack stops with an error status; the engine never follows an address it has not
// checked.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "huxhost/HostApi.h"

// Option block of the enqueue calls: its size (16), then three words the engine ignores.
struct GeListArgs {
    uint32_t size;
    uint32_t words[3];
};

// Signal and finish notifications; each runs on the thread that drove the engine, after the
// engine has left its lock, with the signal value or finish id (16 bits).
using GeCallbackFunction = void (*)(int value, void* argument);
struct GeCallbackData {
    GeCallbackFunction signalFunction;
    void* signalArgument;
    GeCallbackFunction finishFunction;
    void* finishArgument;
};

struct GeBreakParam {
    uint32_t words[4];
};

// The engine state saved and restored by the context calls.
struct GeContext {
    uint32_t words[512];
};

// Results of the sync calls in peek mode, and list states.
enum GeListState : int {
    kGeListDone = 0,
    kGeListQueued = 1,
    kGeListDrawing = 2,
    kGeListStalled = 3,
    kGeListPaused = 4,
};

constexpr int kGeSyncWait = 0;
constexpr int kGeSyncPeek = 1;
constexpr int kGeBreakPause = 0;
constexpr int kGeBreakCancel = 1;

// Why a list stopped early (negative, reported by list sync).
constexpr int kGeErrorBadAddress = static_cast<int>(0x80040001u);   // left the device window
constexpr int kGeErrorRunaway = static_cast<int>(0x80040002u);      // too many words in one run
constexpr int kGeErrorCallDepth = static_cast<int>(0x80040003u);    // call stack over- or underflow
constexpr int kGeErrorCancelled = static_cast<int>(0x80040004u);    // dropped by a cancelling break

extern "C" {
HOST_API void* qorGeEdramGetAddr(void);
HOST_API uint32_t qorGeEdramGetSize(void);
// 2 MiB or 4 MiB.
HOST_API int qorGeEdramSetSize(uint32_t size);

// Returns a non-negative list id or a negative code. A null stall runs the whole list.
HOST_API int qorGeListEnQueue(const void* list, const void* stall, int callbackId,
                              const GeListArgs* args);
HOST_API int qorGeListEnQueueHead(const void* list, const void* stall, int callbackId,
                                  const GeListArgs* args);
HOST_API int qorGeListUpdateStallAddr(int listId, const void* stall);
// Mode 0 waits until the list has ended and returns 0 or its error; mode 1 returns its state.
HOST_API int qorGeListSync(int listId, int mode);
// Mode 0 waits until every queued list has ended; mode 1 returns the state of the head list.
HOST_API int qorGeDrawSync(int mode);
// Mode 0 pauses the engine until continued; mode 1 also drops every queued list.
HOST_API int qorGeBreak(int mode, GeBreakParam* param);
HOST_API int qorGeContinue(void);
HOST_API int qorGeSaveContext(GeContext* context);
HOST_API int qorGeRestoreContext(const GeContext* context);
// Returns a callback id for the enqueue calls; -1 there means none.
HOST_API int qorGeSetCallback(const GeCallbackData* data);
HOST_API int qorGeUnsetCallback(int callbackId);
}

// Test and runner surface: what the engine drew and where each list stands.
namespace GeTrace {

struct Draw {
    int listId;
    uint32_t command;      // 0x04 primitive, 0x05 Bezier patch, 0x06 spline patch
    uint32_t primitive;    // for 0x04
    uint32_t vertexType;
    uint32_t count;        // vertices (u count x v count for patches)
    uint32_t vertexAddress;
    uint32_t indexAddress;  // 0 when the vertex type has no indices
    std::vector<uint8_t> vertices;  // copied out of memory: every vertex the draw reads
    std::vector<uint8_t> indices;
    std::array<uint32_t, 256> registers;  // last argument of every command: texture, blend, clear...
    std::array<float, 16> projection;
    std::array<float, 12> view;
    std::array<float, 12> world;
    std::array<float, 12> texture;
    std::array<float, 96> bones;  // the 8 skinning matrices, 12 floats each (4 rows of 3)

    uint32_t Register(uint32_t command) const { return registers[command & 0xFF]; }
};

struct ListStatus {
    int state;             // GeListState
    int error;             // 0 or one of kGeError*
    uint32_t pc;           // device address of the next word
    uint32_t stall;        // 0 when none
    uint32_t lastSignal;   // signal word argument of the last plain signal, 0 if none
    uint32_t finishId;     // argument of the finish word that ended it
    uint64_t wordsRun;
};

// A fault the display-list library met while writing a list: what it refused never reached
// the engine, so the trace alone would not show it.
enum ListFaultKind : uint32_t {
    kListOverflow = 1,    // a command did not fit: the list lost its last words
    kListBadAddress = 2,  // a pointer outside the device window was refused
    kListClosed = 3,      // a command came with no list open (after a finish): nothing written
};
struct ListFault {
    uint32_t list;    // device address of the list's first word (the last list, when closed)
    uint32_t kind;    // ListFaultKind
    uint64_t detail;  // the refused pointer, or the list's size for an overflow
};

// The trace keeps at most this many draws and faults; later ones are counted, not kept, so a
// run that never clears it stays bounded.
constexpr size_t kMaxDraws = 4096;
constexpr size_t kMaxListFaults = 64;

HOST_API std::vector<Draw> Draws();
HOST_API size_t DrawCount();
// Draws recorded beyond kMaxDraws since the last clear.
HOST_API uint64_t DroppedDraws();
HOST_API void NoteListFault(const ListFault& fault);
HOST_API std::vector<ListFault> ListFaults();
// Clears draws, faults and the dropped count.
HOST_API void Clear();
// Draws skipped since the last Clear for a fault: vertices, indices, a texture or colour table
// outside the window, or a vertex that is not a number.
HOST_API uint64_t RejectedCount();
// Recording on by default; the runner clears the trace once a frame.
HOST_API void SetEnabled(bool enabled);
// Tests: every draw takes the rasteriser's general per-pixel code, skipping its shortcuts, so
// that both can be compared pixel for pixel.
HOST_API void SetGeneralPathsOnly(bool on);
HOST_API bool GetListStatus(int listId, ListStatus* status);
HOST_API uint32_t Register(uint32_t command);
// Drops every list, zeroes the registers and matrices, clears the trace and unpauses.
HOST_API void ResetEngine();
// Bytes of the vertex type's vertex, or 0 for an invalid type.
HOST_API uint32_t VertexSize(uint32_t vertexType);

}  // namespace GeTrace
