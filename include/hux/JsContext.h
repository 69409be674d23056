// The script context: everything one loaded compiled script image lives in, reached through
// JsContextRef, the counted one-word handle every caller holds, and the static calls of
// JsContext that load an image, configure the context, make values and run code.
//
// A context and everything made in it is used by one thread at a time; nothing here is locked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/JsArray.h"
#include "hux/JsError.h"
#include "hux/JsFunction.h"
#include "hux/JsHeap.h"
#include "hux/JsObject.h"
#include "hux/JsString.h"
#include "hux/JsValue.h"
#include "hux/JsVector.h"

class JsContext;

// One word: a context with one count, or null. Dropping the last count destroys the context.
class JsContextRef {
public:
    HUX_EXPORT JsContextRef();
    HUX_EXPORT JsContextRef(const JsContextRef& other);
    HUX_EXPORT JsContextRef& operator=(const JsContextRef& other);
    HUX_EXPORT ~JsContextRef();

    JsContext* Get() const { return m_context; }
    JsContext* operator->() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }

private:
    friend class JsContext;
    friend class JsContextState;
    void Drop();
    JsContext* m_context;
};

// A row of a native method table; a row whose name or callback is null ends the table.
struct JsMethodEntry {
    const char16_t* name;
    int32_t nameLength;
    JsNativeCallback callback;
    int32_t declaredCount;
};

using JsOutOfMemoryCallback = void (*)(void* user);
using JsOutputCallback = void (*)(const char16_t* text, int32_t length, void* user);
// phase 0: the instruction limit is reached (0 stops the run); phase 1: a run or call starts.
using JsWatchdogCallback = int (*)(int32_t phase, void* user);

// The calls of a context. A context itself is the engine's (script/JsContextState.h): callers
// hold it through a JsContextRef and never see inside it.
class JsContext {
public:
    // --- creation (an image must outlive every context made from it) ---
    // Trusted image of unknown size: checks only magic and version.
    HUX_EXPORT static int CreateFromImage(JsContextRef* cx, const void* image);

    // --- globals and host configuration ---
    HUX_EXPORT static int SetGlobal(JsContextRef* cx, const char* name, JsValue* value);
    HUX_EXPORT static int SetGlobalInt(JsContextRef* cx, const char* name, int32_t value);
    HUX_EXPORT static void GetGlobal(JsValueRef* result, JsContextRef* cx, const char* name);
    HUX_EXPORT static void DefineMethods(JsContextRef* cx, JsValue* object,
                                         const JsMethodEntry* table);
    // The built-in prototypes, the global functions, the constructors and Math. Globals the
    // image does not declare are skipped.
    HUX_EXPORT static void InstallStandardGlobals(JsContextRef* cx);
    // The Vector class: its prototype, methods and the global Vector when declared.
    HUX_EXPORT static void InstallVectorClass(JsContextRef* cx);
    HUX_EXPORT static void SetOutOfMemoryCallback(JsContextRef* cx, JsOutOfMemoryCallback cb,
                                                  void* user);
    HUX_EXPORT static void SetOutputCallback(JsContextRef* cx, JsOutputCallback cb, void* user);
    HUX_EXPORT static void SetErrorOutputCallback(JsContextRef* cx, JsOutputCallback cb,
                                                  void* user);
    HUX_EXPORT static void SetWatchdog(JsContextRef* cx, uint32_t limit, JsWatchdogCallback cb,
                                       void* user);
    HUX_EXPORT static void* GetUserData(JsContextRef* cx);
    HUX_EXPORT static void* SetUserData(JsContextRef* cx, void* user);
    HUX_EXPORT static void SetPendingException(JsContextRef* cx, JsValue* value);

    // --- names ---
    HUX_EXPORT static JsAtom* InternName(JsContextRef* cx, const char16_t* text, int32_t length);

    // --- value constructors: a new cell with count 0, or null without a context or memory ---
    HUX_EXPORT static JsValue* NewUndefined(JsContextRef* cx);
    HUX_EXPORT static JsValue* NewOfType(JsContextRef* cx, int32_t type);
    HUX_EXPORT static JsValue* NewBoolean(JsContextRef* cx, int value);
    HUX_EXPORT static JsValue* NewInt(JsContextRef* cx, int32_t value);
    HUX_EXPORT static JsValue* NewFloat(JsContextRef* cx, float value);
    HUX_EXPORT static JsValue* NewString(JsContextRef* cx, JsString* string);
    HUX_EXPORT static JsValue* NewVector(JsContextRef* cx, const JsVector& vector);
    HUX_EXPORT static JsValue* NewObjectValue(JsContextRef* cx, JsObject* object);

    // --- object factories ---
    HUX_EXPORT static JsValue* NewObject(JsContextRef* cx);
    HUX_EXPORT static JsValue* NewArray(JsContextRef* cx, int32_t count, JsValue** values);
    HUX_EXPORT static JsValue* NewError(JsContextRef* cx, int kind, const char* message);
    HUX_EXPORT static JsValue* NewNativeFunction(JsContextRef* cx, JsNativeCallback callback,
                                                 int32_t declaredCount);
    HUX_EXPORT static void TakeCachedObject(JsValueRef* result, JsContextRef* cx);
    HUX_EXPORT static void ReturnCachedObject(JsContextRef* cx, JsValue* object);

    // --- running ---
    // Results: 0 success, -1 an exception ended the code (in result), -4 nothing could run.
    // Runs the main code with a result slot of its own.
    HUX_EXPORT static int Run(JsContextRef* cx);
    // Runs the main code; an uncaught exception is reported and left in result.
    HUX_EXPORT static int RunMain(JsContextRef* cx, JsValueRef* result);
    // Calls a function value; exceptions and a value that is not a function are reported.
    HUX_EXPORT static int CallFunction(JsContextRef* cx, JsValue* function, JsValue* self,
                                       int argc, JsValue** argv, JsValueRef* result);
    // Calls a function value quietly: 0 result, -1 exception in result, -4 not callable.
    HUX_EXPORT static int InvokeFunction(JsContextRef* cx, JsValue* function, JsValue* self,
                                         int argc, JsValue** argv, JsValueRef* result);

    // --- the engine's own (not exported) ---
    static int IsValidImage(const void* image);
    static JsString* GetSourceName(JsContextRef* cx);
    static int32_t GetSourceLine(JsContextRef* cx);
    static JsAtom* InternText(JsContextRef* cx, const char16_t* text);
    // Inline where the engine uses it: it runs for every `this`, every property store and
    // every copied argument.
    static inline JsValue* CopyValue(JsContextRef* cx, JsValue* source);
    static JsValue* NewErrorWithString(JsContextRef* cx, int kind, JsString* message);
    // Reports an exception that no script handler caught through the error output callback.
    static void ReportUncaught(JsContextRef* cx, JsValue* exception);
    // One activation: 1 with the result on top of the value stack, 0 with the exception there.
    static int Interpret(JsContextRef* cx, int32_t frameBase, JsValueRef* self, int32_t entry);

protected:
    JsContext() = default;
    ~JsContext() = default;
};
