// The browser engine stand-in's control surface, for tests and the runner: what it was asked,
// what it shows, and the answers it gives. The module publishes "qorQVUI_Module" when started as
// "quillview_ui" and "qorQVAuth" when started as "qvauth_r".
//
// The stand-in renders local pages (file: addresses under one page folder) into the start
// block's frame buffers: a page loads on the engine's own thread and shows from the next update.
// Up and down step between the links within the next screenful, else scroll by a step; left and
// right scroll a wide page; the view a key asks for is painted on a thread of the engine's own
// and shows from the update after it. Enter follows a link (one to a target on the same page
// scrolls there in place); back returns to the view left (scroll and focused link) or, with no
// history, asks the viewer to close; during a load it stops the load and acts on the page being
// loaded (the page shown before it stays). A followed
// link to a text file shows it as text; to another file that is not a page (.html, .htm) it is a
// download: the engine copies it into its temporary folder under a name of its own
// ("download<n>.<extension>") and hands the copy to the helper the viewer names (asking the viewer
// on the framework's main thread, through its sync call), or shows why it could not. A draw
// enqueues a display list of its own with one sprite of the front buffer. At start it reads its
// settings and data file through the viewer and empties the copies an earlier run left; each
// update tells the viewer when a load begins and ends (busy codes) and answers the helper
// requests made since; links of the form "engine:<request>[?<number>]" ask the viewer for
// dialogs, messages, closing and the hooks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"
#include "huxhost/shell/QuillViewEngine.h"

namespace QuillViewEngineControl {

// Engine key codes the stand-in acts on.
constexpr int kKeyUp = 3;
constexpr int kKeyDown = 5;
constexpr int kKeyLeft = 6;
constexpr int kKeyRight = 4;
constexpr int kKeyEnter = 10;
constexpr int kKeyBack = 11;

// What one paint drew, in screen pixels.
struct PaintedBox {
    enum Kind { kText, kPicture, kLink };
    Kind kind;
    int x, y, width, height;
    std::string text;  // the text, the picture's address or the link's target
    uint32_t colour;   // text colour as 0xAARRGGBB; 0 for the others
    bool focused;      // links: the one up and down stepped to
};

enum class CallbackThread { kCaller, kEngine };

// Host folder that "file:" addresses resolve under; empty: the device folder of
// kQuillViewEnginePageFolder.
HOST_API void SetPageFolder(const std::string& hostFolder);
HOST_API std::string PageFolder();

// Answers of the operations by name ("start", "stop", "openUrl", "setNetwork", "saveSettings",
// "query", "auth.open", "auth.setProxy", "auth.close", ...): an answer set here replaces what the
// stand-in would return, until Reset.
HOST_API void SetResult(const std::string& operation, int result);
// Every operation called, in order, as "name(arg, ...)", recorded only while asked for (Reset
// stops it): the module keeps none for the user. Take empties the record.
HOST_API void KeepCalls(bool keep);
HOST_API std::vector<std::string> TakeCalls();

// The browser settings block the engine runs with: read through the viewer at start, replaced
// by each save.
HOST_API std::vector<uint8_t> Settings();
// Sets the status word of the text field an "engine:keyboard" link handed the keyboard.
HOST_API void FinishKeyboardField(int32_t status);

// Why the last start was refused ("" when it was accepted): the check that failed.
HOST_API std::string StartRefusal();
// A copy of the start block the engine runs with (size 0 while none).
HOST_API EngineCallbackTable StartBlock();
HOST_API bool Running();

// Calls a callback of the start block on the caller's thread or on the engine's own thread
// (waiting for it there); kEngineLibraryAbsent while the engine is not running.
HOST_API int Callback(CallbackThread thread, const std::function<int(const EngineCallbacks&)>& call);

// Waits until no page load or paint is in flight (false after limitMs).
HOST_API bool WaitForLoads(int limitMs = 5000);
// Waits as WaitForLoads does, and until the work the engine does while a reader reads is done
// too: pages shown before freed, the tiles next to the view painted (false after limitMs).
HOST_API bool WaitForRest(int limitMs = 5000);
// The address shown (after an update), the addresses back returns to (oldest first) and, for an
// error page, why the page could not be shown ("" for a page that loaded).
HOST_API std::string Address();
HOST_API std::vector<std::string> History();
HOST_API std::string PageError();
HOST_API int Links();
HOST_API int FocusedLink();  // -1 for none
// What the last paint shown drew, kept only while asked for (Reset stops it): the module keeps
// none for the user.
HOST_API void KeepPaints(bool keep);
HOST_API std::vector<PaintedBox> LastPaint();
// Glyphs the module's paints have taken to draw since it was loaded: what painting text cost.
HOST_API uint64_t GlyphsDrawn();
// Calls the page processes made that their sandbox's list does not name, since the module was
// loaded: each was refused with EPERM and said on standard error. Any is a call page work needs
// that the list misses, or a process taken over.
HOST_API uint64_t RefusedCalls();
// The frame buffer shown (index into the start block's frame buffers), -1 before the first page.
HOST_API int FrontBuffer();

// Whether back with no history first asks the viewer's message 3 (leave?) and asks to close only
// once it is confirmed (a dialog result 3 of 0); off until set, kept over Reset.
HOST_API void SetConfirmLeave(bool confirm);

// Each page load from now on first waits ms milliseconds on the loader: heeding a stop or back
// as a slow page does, or deaf to both as a load through a hole in its bounds would be. 0 ends it,
// for the loads in it too; so does Reset.
HOST_API void StallLoads(int ms, bool heedStop);
// What each page load and paint from now on may take: ms milliseconds of processor time and
// bytes of memory beyond what the process held when it began. 0 for the engine's own limits;
// so does Reset.
HOST_API void LimitLoads(int ms, size_t bytes);
// Each page load from now on meets, inside litehtml as it makes the page's first element, an
// allocation that fails (allocation) or another exception of the library (exception); none ends
// it, and so does Reset.
enum class LoadFailure { kNone, kAllocation, kException };
HOST_API void FailLoads(LoadFailure failure);
// Each view the painter paints from now on (not a page's first) first waits ms milliseconds, deaf
// to a stop; 0 ends it for the paints from now on; so does Reset.
HOST_API void StallPaints(int ms);
// Whether a load or a paint waits in such a stall now.
HOST_API bool Stalled();
// The engine's threads a stop left to end by themselves that have not ended yet.
HOST_API int LeftBehind();
// The process the engine's page work runs in (-1 while none runs), and a request that it end
// on SIGSEGV at once, whatever it is doing, as a page that crashes it would.
HOST_API int PagesProcess();
// The page processes started since the module was loaded (the last 64, oldest first): each one's
// id, whether it ended and why, as the engine recorded it when it did. What a test asserts on, as
// a process may end before a test could read PagesProcess.
struct PagesLife {
    uint64_t generation;
    int pid;
    bool ended;
    std::string why;  // "" until it ended
};
HOST_API std::vector<PagesLife> PagesLives();
HOST_API void CrashPages();
// Has the page process try, as one a page took over would: to open path to read (kRead) or to
// write (kWrite), to open a TCP socket, to fork, or to run path (kExec); to send a datagram to the
// socket at path, to set a limit, the priority or the processors of the shell (its parent), to
// have the kernel signal the shell for it (a descriptor's owner), to take a lease on path (a file
// it reads), to set the modes of the terminal its standard error is, to watch path, to set the
// mode or an extended attribute of path, to attach the shared memory segment whose id path is,
// or to make a file in memory; to take the machine's asynchronous I/O events (kEventContext), to
// rename itself as ps shows it, to grow its standard error's pipe, to ask which of its pages are
// in memory, to map shared memory of no file or a mapping that grows down, or to make a call of a
// number no kernel has yet; to queue 2,000 signals to itself (kQueueSignals), to read the shell's
// processor clock, to take a priority-inheriting lock naming a thread, to map huge pages or
// memory locked in, or to lift its own core file limit; to read where the shell's working folder
// is (kShellsFolder), as the system tells any process of the user. The errno the attempt met (0: it passed),
// or -1 when the process ended on it. Tests only: no page reaches it.
enum class Escape {
    kRead, kWrite, kTcpSocket, kFork, kExec, kSendTo, kLimitShell, kPriorityShell, kScheduleShell,
    kSignalOwner, kLease, kTerminal, kWatch, kChangeMode, kAttribute, kSharedMemory, kMemoryFile,
    kEventContext, kRename, kPipeSize, kResidency, kSharedAnonymous, kGrowsDown, kUnnamedCall,
    kQueueSignals, kShellsClock, kPriorityInheritance, kHugePages, kLockedMemory, kCoreLimit, kShellsFolder,
};
HOST_API int TryEscape(Escape escape, const std::string& path = {});

// For tests only: the page process is started from this executable (a stand-in the tests build)
// with these arguments after its own, from the next process on; "" for the engine's own, as
// Reset does.
HOST_API void SubstitutePages(const std::string& executable, const std::vector<std::string>& arguments);
// A request during which the page process does almost no work for ms milliseconds in all, while
// its answer is awaited, ends it (stopped, hung, or dripping the answer); 0 for the engine's own
// 60 s, as Reset.
HOST_API void LimitNoProgress(int ms);

// Forgets answers, records and a stall (not the page or the start block).
HOST_API void Reset();

// What the runner calls, for a caller that opens the module itself (dlopen) rather than linking
// it: loading the engine's libraries then stays off its start.
struct RunnerTable {
    size_t size;  // sizeof(RunnerTable)
    // Does ahead what the first page would otherwise wait for (reading the font configuration);
    // any thread, before or while the engine runs.
    void (*prepare)();
    void (*setPageFolder)(const std::string& hostFolder);
    void (*setConfirmLeave)(bool confirm);
    int (*frontBuffer)();
    std::string (*address)();
    EngineCallbackTable (*startBlock)();
    void (*stallLoads)(int ms, bool heedStop);
    // Why the page process cannot start (it cannot be made, or ends before it serves), or empty:
    // no page can show then, so that a runner says so at once instead of waiting for one.
    std::string (*pagesProblem)();
};

}  // namespace QuillViewEngineControl

// The module's entry for RunnerTable (its name for dlsym: kRunnerTableEntry).
constexpr const char* kRunnerTableEntry = "hux_engine_runner_table";
extern "C" HOST_API const QuillViewEngineControl::RunnerTable* hux_engine_runner_table();
