// The script context itself: code, literals, names, declared globals, built-in prototypes,
// interpreter stacks, host callbacks, watchdog and pending exception, with the engine's inline
// paths over them. Every engine source reaches a context through JsContextOf.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/JsContext.h"
#include "script/JsArguments.h"
#include "script/JsErrorConstructors.h"
#include "script/JsHeapState.h"
#include "script/JsObjects.h"
#include "script/JsText.h"
#include "script/JsValuePool.h"
#include "script/JsVectorPool.h"

struct JsInstruction;
struct JsQuickStep;

// A declared global: its 8-bit name inside the image and the cell the script reads and writes.
struct JsGlobalSlot {
    const char* m_name;
    JsValueRef m_value;
};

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

class JsContextState final : public JsContext {
public:
    static constexpr int32_t kMaxNesting = 128;
    // Host stack one nesting level takes at most on its deepest path (a conversion or a sort
    // comparator calling back into script), measured on x86-64 in optimised builds (sanitizers
    // take several times more). A thread that runs script needs kMaxNesting times this, plus
    // what its own code and a native's needs.
    static constexpr size_t kHostStackPerNesting = 1024;
    static constexpr int32_t kMaxSpares = 5;
    static constexpr uint32_t kImageVersionLimit = 0x30000;

    // Image of known size: refused (0, null handle) unless every offset, pool entry, opcode,
    // target and index checks out. The path for images read from files.
    static int CreateFromImage(JsContextRef* cx, const void* image, size_t size);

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
    static void CopyPayload(JsContextState* context, JsValue* to, const JsValue* from);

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
    static void KeepOnlyTop(JsSlotVector<JsValueRef>& stack, int32_t base) {
        if (stack.Count() > base + 1) MoveTopDown(stack, base);
    }
    static void MoveTopDown(JsSlotVector<JsValueRef>& stack, int32_t base);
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

    ~JsContextState();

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
    // The code the run loop executes for a verified image with sequences it combines (on the
    // framework heap, script/JsQuickCode.h); null otherwise, and the loop runs m_code.
    JsInstruction* m_quickCode = nullptr;
    JsQuickStep* m_quickSteps = nullptr;

private:
    friend class JsContext;
    JsContextState();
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
inline JsContextState* JsContextOf(const JsContextRef* cx) {
    return cx ? static_cast<JsContextState*>(cx->Get()) : nullptr;
}
// The context that made an object (null when it was made without one).
inline JsContextState* JsContextOf(const JsObject* o) { return JsContextOf(o->m_context); }

[[gnu::always_inline]] inline void JsContextState::CopyPayload(JsContextState* context, JsValue* to, const JsValue* from) {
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
    JsContextState* context = JsContextOf(cx);
    JsValue* v = context ? context->m_valuePool.Take() : nullptr;
    if (v) JsContextState::CopyPayload(context, v, source);
    return v;
}
