// Helper sessions: one slot handing content to a helper plug-in, its lock, and the download-only
// session.
#pragma once
#include <cstdint>

#include "huxhost/shell/QuillViewEngine.h"
#include "quillview/QuillViewHelper.h"

class Plugin;

constexpr int kSessionIdle = 0, kSessionStarting = 1, kSessionRunning = 2, kSessionClosing = 3;
constexpr size_t kSessionTypeSize = 64;
constexpr size_t kSessionSourceSize = 512;

// Engine callbacks.
int QuillViewStartHelperSession(const char* name, const char* type, const char* source, EngineWord w4,
                                EngineWord w5, EngineWord w6);
int QuillViewEngineAnswer(EngineWord a, EngineWord b);

// Viewer start: the session lock, the helper table ("addhelper" rows, then the defaults) and one
// page native per row; accepting on.
void QuillViewHelperSetUp(Plugin* plugin);
// Viewer exit: stops accepting, ends the session at once (a helper plug-in still there is unloaded
// without a callback into this module), deletes the lock. The table stays for the engine's
// questions until the engine has stopped; then QuillViewHelperEmptyTable, under the framework lock.
void QuillViewHelperShutDown();
void QuillViewHelperEmptyTable();
void QuillViewSetAccepting(int value);
// Adds a row after start-up, with its page native (the stored row as its user word).
const HelperRecord* QuillViewAddHelperRow(const HelperRecord& row);
void QuillViewHelperRunning(Plugin* plugin);
int QuillViewEndSession(int flag);
void QuillViewHelperGone(const char* name);
void QuillViewStartDownloadSession();
// Waits until the slot is idle (the control thread, before it hands a request over).
void QuillViewWaitSessionIdle();
// Frees the argument block of a finished session.
void QuillViewFreeHelperArgs();
// The page native of every helper.
int QuillViewHelperNative(EngineWord w, int count, const char* const* texts, EngineWord row, int* kind,
                          EngineWord* value, EngineWord more1, EngineWord more2, EngineWord more3);
// The extension the download-only session looks a helper up by: that of the address's last path
// segment (before "?" or "#"), empty when it has none. Written into out (size bytes).
void QuillViewDownloadExtension(const char* address, char* out, size_t size);
// 1 when the path names a regular file directly inside the engine's temporary folder, which is
// all a session may remove.
bool QuillViewIsTemporaryFile(const char* path);

// Publishes the helper library in the module service's table (module start) or withdraws it.
void QuillViewPublishHelperLibrary(bool publish);

// The code the helper last finished with (message 900 picks its text by it).
int QuillViewHelperErrorCode();

// Observers for tests of the module's own state.
int QuillViewSessionState();
const HelperRecord* QuillViewSessionHelper();
