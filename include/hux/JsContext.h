// The script context: everything one loaded compiled script image lives in (code, literals,
// names, declared globals, built-in prototypes, interpreter stacks, host callbacks, watchdog,
// pending exception), and JsContextRef, the counted one-word handle every caller holds.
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
struct JsInstruction;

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

// A declared global: its 8-bit name inside the image and the cell the script reads and writes.
struct JsGlobalSlot {
    const char* m_name;
    JsValueRef m_value;
};

using JsOutOfMemoryCallback = void (*)(void* user);
using JsOutputCallback = void (*)(const char16_t* text, int32_t length, void* user);
// phase 0: the instruction limit is reached (0 stops the run); phase 1: a run or call starts.
using JsWatchdogCallback = int (*)(int32_t phase, void* user);

// The interned standard names, in the order of the context's atom fields.
enum JsStandardAtom : int {
    kAtomPrototype, kAtomLength, kAtomCallee, kAtomConstructor,
    kAtomMessage, kAtomName, kAtomToString, kAtomValueOf,
    kStandardAtomCount,
};

// The prototype slots, in the order of the context's fields.
enum JsPrototypeSlot : int {
    kProtoObject, kProtoScriptFunction, kProtoNativeFunction, kProtoInt, kProtoFloat,
    kProtoString, kProtoBoolean, kProtoArray, kProtoError, kProtoEvalError, kProtoRangeError,
    kProtoReferenceError, kProtoSyntaxError, kProtoTypeError, kProtoURIError, kProtoVector,
    kPrototypeCount,
};

// One use of the script heap for the life of its owner (the first member of a context, so the
// heap outlives every other member).
class JsHeapUse {
public:
    JsHeapUse() { JsHeap::Init(); }
    ~JsHeapUse() { JsHeap::Term(); }
    JsHeapUse(const JsHeapUse&) = delete;
    JsHeapUse& operator=(const JsHeapUse&) = delete;
};

class JsContext {
public:
    static constexpr int32_t kMaxNesting = 128;
    // Host stack one nesting level takes at most on its deepest path (a conversion or a sort
    // comparator calling back into script), measured on x86-64 in optimised builds (sanitizers
    // take several times more). A thread that runs script needs kMaxNesting times this, plus
    // what its own code and a native's needs.
    static constexpr size_t kHostStackPerNesting = 1024;
    static constexpr int32_t kMaxSpares = 5;
    static constexpr uint32_t kImageVersionLimit = 0x30000;

    // --- creation (an image must outlive every context made from it) ---
    // Trusted image of unknown size: checks only magic and version.
    HUX_EXPORT static int CreateFromImage(JsContextRef* cx, const void* image);
    // Image of known size: refused (0, null handle) unless every offset, pool entry, opcode,
    // target and index checks out. The path for images read from files.
    static int CreateFromImage(JsContextRef* cx, const void* image, size_t size);
    static int IsValidImage(const void* image);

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
    static JsString* GetSourceName(JsContextRef* cx);
    static int32_t GetSourceLine(JsContextRef* cx);

    // --- names ---
    HUX_EXPORT static JsAtom* InternName(JsContextRef* cx, const char16_t* text, int32_t length);
    static JsAtom* InternText(JsContextRef* cx, const char16_t* text);

    // --- value constructors: a new cell with count 0, or null without a context or memory ---
    HUX_EXPORT static JsValue* NewUndefined(JsContextRef* cx);
    HUX_EXPORT static JsValue* NewOfType(JsContextRef* cx, int32_t type);
    HUX_EXPORT static JsValue* NewBoolean(JsContextRef* cx, int value);
    HUX_EXPORT static JsValue* NewInt(JsContextRef* cx, int32_t value);
    HUX_EXPORT static JsValue* NewFloat(JsContextRef* cx, float value);
    HUX_EXPORT static JsValue* NewString(JsContextRef* cx, JsString* string);
    HUX_EXPORT static JsValue* NewVector(JsContextRef* cx, const JsVector& vector);
    HUX_EXPORT static JsValue* NewObjectValue(JsContextRef* cx, JsObject* object);
    // Inline (below): it runs for every `this`, every property store and every copied argument.
    static JsValue* CopyValue(JsContextRef* cx, JsValue* source);
    // A string value of ASCII text (engine messages); null when memory runs out.
    static JsValue* NewAsciiString(JsContextRef* cx, const char* text);
    // Hands a held cell back with count 0, the way constructors return cells.
    static JsValue* Unhold(JsValueRef& ref);
    // The constructors' common step on a known context: a cell of the given type from the value
    // pool (payload untouched), or null.
    JsValue* TakeCell(int32_t type) {
        JsValue* v = m_valuePool.Take();
        if (v) v->m_type = type;
        return v;
    }
    // Gives `to`, whose old payload is gone, the type and payload of `from` (null: undefined):
    // strings and objects shared, vectors copied into a new slot (undefined when none is left or
    // there is no context), the rest by value.
    static void CopyPayload(JsContext* context, JsValue* to, const JsValue* from);

    // --- object factories ---
    HUX_EXPORT static JsValue* NewObject(JsContextRef* cx);
    HUX_EXPORT static JsValue* NewArray(JsContextRef* cx, int32_t count, JsValue** values);
    HUX_EXPORT static JsValue* NewError(JsContextRef* cx, int kind, const char* message);
    static JsValue* NewErrorWithString(JsContextRef* cx, int kind, JsString* message);
    HUX_EXPORT static JsValue* NewNativeFunction(JsContextRef* cx, JsNativeCallback callback,
                                                 int32_t declaredCount);
    HUX_EXPORT static void TakeCachedObject(JsValueRef* result, JsContextRef* cx);
    HUX_EXPORT static void ReturnCachedObject(JsContextRef* cx, JsValue* object);

    // --- running (the interpreter and its entry points) ---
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
    // Reports an exception that no script handler caught through the error output callback.
    static void ReportUncaught(JsContextRef* cx, JsValue* exception);
    // One activation: 1 with the result on top of the value stack, 0 with the exception there.
    static int Interpret(JsContextRef* cx, int32_t frameBase, JsValueRef* self, int32_t entry);
    // Places an exception raised at *index: 1 when the activation continues at the index
    // stored, 0 when it must end (the exception is then on top of the value stack).
    static int Unwind(JsContextRef* cx, int32_t* index, int32_t* handlers, int32_t* stackBase,
                      int32_t pending, JsValue* exception);
    // Builds a script function's frame on the locals stack; -1 when memory runs out. `cells`
    // says whether the caller keeps using the argument cells after the call.
    int32_t SetupFrame(JsContextRef* cx, int argc, JsValue** argv, JsValue* functionValue,
                       JsScriptFunction* function, JsArgumentCells cells = JsArgumentCells::kKept);
    void TeardownFrame(int32_t frameBase);
    // After a script function returned with the value stack at `base` before the call: its
    // result moves down to `base` and whatever else it left above `base` goes, so that the
    // caller's operands stay where they were.
    static void KeepOnlyTop(JsSlotVector<JsValueRef>& stack, int32_t base);
    // Whether the script function whose code starts at `entry` can ever read its Arguments
    // object (local slot 0). Frames of functions that cannot are built without one. Without
    // the answers (an image loaded unverified has no known end) every function may.
    bool ReadsArguments(uint32_t entry) const {
        return !m_argumentsUse || entry >= m_codeCount || m_argumentsUse[entry];
    }

    // One watchdog question: false stops the run.
    [[gnu::always_inline]] bool AskWatchdog() { return !CountWatchdog() || AnswerWatchdog(); }
    // The question in two halves, so that the interpreter can put its stack in order before a
    // callback runs: counts it and tells whether the limit is reached; then the answer there
    // (the callback is asked at the limit; beyond it, after a stop, the answer is no).
    [[gnu::always_inline]] bool CountWatchdog() {
        return m_watchdogCallback && ++m_watchdogCounter >= m_watchdogLimit;
    }
    bool AnswerWatchdog() {
        if (m_watchdogCounter == m_watchdogLimit && m_watchdogCallback(0, m_watchdogUser)) {
            m_watchdogCounter = 0;
            return true;
        }
        return false;
    }

    // The watchdog questions of n more instructions when none of them would reach the limit
    // (so the callback would not be asked): counted, true. Otherwise nothing changes: false.
    [[gnu::always_inline]] bool SkipWatchdog(uint32_t n) {
        if (!m_watchdogCallback) return true;
        if (static_cast<uint64_t>(m_watchdogCounter) + n >= m_watchdogLimit) return false;
        m_watchdogCounter += n;
        return true;
    }

    // The context's own handle (holds no count): what objects and natives made here receive.
    JsContextRef* Handle() { return &m_self; }
    JsAtom* Atom(JsStandardAtom which) const { return m_atoms[which].Get(); }
    JsValue* Prototype(JsPrototypeSlot which) const { return m_prototypes[which].Get(); }
    // Number of instructions (0 when the image came through the trusted path).
    uint32_t CodeCount() const { return m_codeCount; }

    ~JsContext();

    // Fields, in the order the engine describes them. Every reference holds one count.
    JsHeapUse m_heapUse;
    int32_t m_refCount = 0;
    JsVectorPool m_vectorPool;
    JsValuePool m_valuePool;
    const JsInstruction* m_code = nullptr;
    uint32_t m_codeCount = 0;
    JsSlotVector<JsStringRef> m_literals;
    JsSlotVector<JsAtomRef> m_names;
    JsSlotVector<JsGlobalSlot> m_globals;
    JsSlotVector<JsValueRef> m_valueStack;
    JsSlotVector<int32_t> m_handlerStack;
    JsNameTable m_nameTable;
    JsSlotVector<JsValueRef> m_localsStack;
    JsSlotVector<JsValueRef> m_spareArguments;
    JsSlotVector<JsValueRef> m_spareObjects;
    int32_t m_nestingDepth = 0;
    JsOutOfMemoryCallback m_outOfMemoryCallback = nullptr;
    void* m_outOfMemoryUser = nullptr;
    JsOutputCallback m_outputCallback = nullptr;
    void* m_outputUser = nullptr;
    JsOutputCallback m_errorOutputCallback = nullptr;
    void* m_errorOutputUser = nullptr;
    JsWatchdogCallback m_watchdogCallback = nullptr;
    void* m_watchdogUser = nullptr;
    uint32_t m_watchdogLimit = 0;
    uint32_t m_watchdogCounter = 0;
    JsAtomRef m_atoms[kStandardAtomCount];
    JsValueRef m_prototypes[kPrototypeCount];
    JsValueRef m_pendingException;
    void* m_userData = nullptr;
    JsStringRef m_sourceName;
    int32_t m_sourceLine = -1;
    // Per instruction: 1 when a read of local 0 can be reached from it (on the framework heap,
    // made at a verified load; null otherwise).
    uint8_t* m_argumentsUse = nullptr;

private:
    JsContext();
    bool Load(const uint8_t* image, size_t size, bool verified);
    // Fills m_argumentsUse from the verified code; leaves it null when memory runs out.
    void FindArgumentReads();
    static int Create(JsContextRef* cx, const void* image, size_t size, bool verify);

    JsContextRef m_self;
};

// The framework-wide lock that write and writeln hold across the output of one call, so that
// the text of different contexts never interleaves. Without the record (no framework object)
// Lock and Unlock do nothing.
class JsOutputLock {
public:
    static void Create();
    static void Delete();
    static void Lock();
    static void Unlock();

    int32_t m_semaphore;
};

// The write and writeln natives: every argument's text through the output callback (writeln
// adds a line feed); the texts are made before the lock is taken.
int JsWrite(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result);
int JsWriteln(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv, JsValueRef* result);

// The context behind a handle, or null.
inline JsContext* JsContextOf(const JsContextRef* cx) { return cx ? cx->Get() : nullptr; }

[[gnu::always_inline]] inline void JsContext::CopyPayload(JsContext* context, JsValue* to, const JsValue* from) {
    to->m_type = kJsUndefined;
    to->m_string = nullptr;
    if (!from) return;
    switch (from->m_type) {
        case kJsBoolean:
            to->m_boolean = from->m_boolean & 0xFF;
            break;
        case kJsInt:
        case kJsFloat:
            to->m_int = from->m_int;
            break;
        case kJsString:
            ++from->m_string->m_refCount;
            to->m_string = from->m_string;
            break;
        case kJsVector: {
            JsVectorSlot* slot = context ? context->m_vectorPool.Take(from->m_vector->m_vector) : nullptr;
            if (!slot) return;
            to->m_vector = slot;
            break;
        }
        case kJsObject:
            JsObject::AddRef(from->m_object);
            to->m_object = from->m_object;
            break;
        default:
            break;
    }
    to->m_type = from->m_type;
}

inline JsValue* JsContext::CopyValue(JsContextRef* cx, JsValue* source) {
    JsContext* context = JsContextOf(cx);
    JsValue* v = context ? context->m_valuePool.Take() : nullptr;
    if (v) CopyPayload(context, v, source);
    return v;
}
