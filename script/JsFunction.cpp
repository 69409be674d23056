// Native and script function objects, the Arguments object, the native call with its nesting
// limit, and call / apply.
#include "hux/JsFunction.h"

#include "script/JsContextState.h"

// Implements the callable objects of the engine and the object that holds a call's arguments. A
// native call goes through Invoke, which counts the nesting depth in the context, gives the
// callback private cells and passes its answer on: 1 for success, 0 for failure with any exception
// in the result slot. The call and apply methods first work out the receiver and the argument
// list, then go to Invoke for a native function or to JsContext::InvokeFunction for a script one.
// Class tests compare addresses of the name arrays, not their text.
const char16_t kJsNativeFunctionClassName[] = u"Function";
// The text equals the native name, but this is a separate array with its own address, and that is
// how the two kinds are told apart. With one shared array, IsNativeFunction would accept a script
// function and the cast to JsNativeFunction after it would be wrong.
const char16_t kJsScriptFunctionClassName[] = u"Function";
const char16_t JsArguments::kClassName[] = u"Arguments";

namespace {

// Atoms are compared by pointer. A null atom matches nothing, even where the context's own slot is
// null.
bool IsAtom(JsObject* o, JsAtom* atom, JsStandardAtom which) {
    JsContextState* context = JsContextOf(o);
    return atom && context && atom == context->Atom(which);
}

// Takes whatever the slot holds at construction, so a function made before the prototypes exist
// does not pick them up later.
void UsePrototype(JsObject* o, JsPrototypeSlot slot) {
    if (JsContextState* context = JsContextOf(o)) o->m_prototype.Set(context->Prototype(slot));
}

}  // namespace

// --- native functions ---

namespace {

// A copy of a cell that others hold too; an empty reference when the cell is the caller's alone
// (or memory ran out, when the shared cell is the best there is).
JsValueRef PrivateCell(JsContextRef* cx, JsValue* v) {
    JsValueRef copy;
    if (v && v->m_refCount > 1) copy.Set(JsContext::CopyValue(cx, v));
    return copy;
}

// `this` and the arguments of a native call, each in a cell of its own. Not `ok` when the
// arrays for many arguments cannot be allocated.
class PrivateCells {
public:
    // Looks for a first shared argument and, if there is none, uses the caller's array as it is,
    // without copying. Otherwise a new array is built in which shared cells are replaced: of three
    // arguments with the second shared, args becomes argv[0], the copy, argv[2].
    PrivateCells(JsContextRef* cx, JsValue* self, int argc, JsValue** argv) : m_self(PrivateCell(cx, self)) {
        this->self = m_self.Get() ? m_self.Get() : self;
        bool shared = false;
        for (int i = 0; i < argc && !shared; ++i) shared = argv[i] && argv[i]->m_refCount > 1;
        if (!shared) {
            args = argv;
            return;
        }
        if (argc > kInline) {
            m_heap = true;
            m_holds = static_cast<JsValueRef*>(JsMallocArray(static_cast<size_t>(argc), sizeof(JsValueRef)));
            m_args = static_cast<JsValue**>(JsMallocArray(static_cast<size_t>(argc), sizeof(JsValue*)));
            if (!m_holds || !m_args) {
                ok = false;
                return;
            }
            // The block is raw memory, so the references are constructed here; the assignments
            // below would otherwise release garbage as their old value.
            for (int i = 0; i < argc; ++i) new (&m_holds[i]) JsValueRef();
        }
        // Set only once the references exist, because the destructor destroys this many of them.
        // After a failed allocation it is still 0, and just the block that was obtained is freed.
        m_count = argc;
        for (int i = 0; i < argc; ++i) {
            m_holds[i] = PrivateCell(cx, argv[i]);
            m_args[i] = m_holds[i].Get() ? m_holds[i].Get() : argv[i];
        }
        args = m_args;
    }
    // The inline references are members and clean up after themselves; those on the heap came from
    // placement new and need explicit destruction before their block is freed.
    ~PrivateCells() {
        if (!m_heap) return;
        for (int i = 0; i < m_count; ++i) m_holds[i].~JsValueRef();
        if (m_holds) JsFreeArray(m_holds);
        if (m_args) JsFreeArray(m_args);
    }
    // m_holds, m_args and args may point into this very object, so a memberwise copy would point
    // into the original.
    PrivateCells(const PrivateCells&) = delete;
    PrivateCells& operator=(const PrivateCells&) = delete;

    JsValue* self;
    JsValue** args = nullptr;
    bool ok = true;

private:
    // Up to six arguments need no allocation; the seventh moves both arrays to the heap.
    static constexpr int kInline = 6;
    JsValueRef m_self;
    JsValueRef m_inline[kInline];
    JsValue* m_inlineArgs[kInline];
    JsValueRef* m_holds = m_inline;
    JsValue** m_args = m_inlineArgs;
    bool m_heap = false;
    int m_count = 0;
};

}  // namespace

JsNativeFunction::JsNativeFunction(JsContextRef* cx, JsNativeCallback callback, int32_t declaredCount)
    : JsObject(cx), m_callback(callback), m_declaredCount(static_cast<uint8_t>(declaredCount)) {
    UsePrototype(this, kProtoNativeFunction);
}

const char16_t* JsNativeFunction::ClassName() { return kJsNativeFunctionClassName; }
int JsNativeFunction::IsClass(const char16_t* name) { return name == kJsNativeFunctionClassName; }
int JsNativeFunction::IsInstanceOf(const char16_t* name) { return name == kJsNativeFunctionClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsNativeFunction::GetClassName() { return kJsNativeFunctionClassName; }

// The length is answered from the declared count and is not a stored property. A null out just
// asks whether the property exists.
int JsNativeFunction::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (!IsAtom(this, atom, kAtomLength)) return JsObject::GetProperty(atom, out, cx);
    if (out) out->Set(JsContext::NewInt(m_context, m_declaredCount));
    return 1;
}

// Writing or deleting length reports success and changes nothing, so the count stays fixed for the
// life of the function.
int JsNativeFunction::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    return IsAtom(this, atom, kAtomLength) ? 1 : JsObject::PutProperty(atom, value, flag);
}

int JsNativeFunction::DeleteProperty(JsAtom* atom, int flag) {
    return IsAtom(this, atom, kAtomLength) ? 1 : JsObject::DeleteProperty(atom, flag);
}

// Runs the callback and returns its answer. Without a callback or a context it returns 0 and
// leaves the result slot untouched, so a caller that reads an exception from there must have
// prepared the slot.
int JsNativeFunction::Invoke(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                             JsValueRef* result) {
    if (!m_callback) return 0;
    JsContextState* context = JsContextOf(cx) ? JsContextOf(cx) : JsContextOf(this);
    if (!context) return 0;
    // The depth belongs to the context and is shared by all its native calls. It is raised before
    // the test, so the call that brings it to kMaxNesting still runs and the next one is refused.
    // Each exit from here on must lower it again, or later calls would hit the limit too early.
    if (++context->m_nestingDepth > JsContextState::kMaxNesting) {
        --context->m_nestingDepth;
        result->Set(JsContext::NewError(cx, kJsError, "function call nesting reached to limit."));
        return 0;
    }
    // The native sees `this` and its arguments in cells nobody else holds: a cell shared with a
    // variable changes in place when script that one of the native's conversions runs assigns
    // the variable, and the object or text the native is working on would go with the old value.
    PrivateCells own(cx, self, argc, argv);
    int answer;
    if (own.ok) {
        answer = m_callback(cx, own.self, kind, argc, own.args, result);
    } else {
        result->Set(JsContext::NewError(cx, kJsError, "memory is empty"));
        answer = 0;
    }
    --context->m_nestingDepth;
    return answer;
}

// --- script functions ---

JsScriptFunction::JsScriptFunction(JsContextRef* cx, uint32_t entry, int32_t argCount, int32_t localsCount)
    : JsObject(cx),
      m_entry(entry),
      m_argCount(static_cast<uint8_t>(argCount)),
      m_localsCount(static_cast<uint16_t>(localsCount)) {
    UsePrototype(this, kProtoScriptFunction);
}

const char16_t* JsScriptFunction::ClassName() { return kJsScriptFunctionClassName; }
int JsScriptFunction::IsClass(const char16_t* name) { return name == kJsScriptFunctionClassName; }
int JsScriptFunction::IsInstanceOf(const char16_t* name) { return name == kJsScriptFunctionClassName || JsObject::IsInstanceOf(name); }
const char16_t* JsScriptFunction::GetClassName() { return kJsScriptFunctionClassName; }

// Works as for native functions: length comes from the argument count given at construction, and
// writes and deletes of it succeed without effect.
int JsScriptFunction::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (!IsAtom(this, atom, kAtomLength)) return JsObject::GetProperty(atom, out, cx);
    if (out) out->Set(JsContext::NewInt(m_context, m_argCount));
    return 1;
}

int JsScriptFunction::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    return IsAtom(this, atom, kAtomLength) ? 1 : JsObject::PutProperty(atom, value, flag);
}

int JsScriptFunction::DeleteProperty(JsAtom* atom, int flag) {
    return IsAtom(this, atom, kAtomLength) ? 1 : JsObject::DeleteProperty(atom, flag);
}

// --- Arguments ---

JsArguments::JsArguments(JsContextRef* cx) : JsObject(cx) {}

JsArguments::~JsArguments() = default;

namespace {

// The in-place assignment of Reset: a held cell takes a copy of the value; an empty one gets a
// new cell with the copy, or, when adopting, the argument cell that nobody else holds. False
// when memory runs out.
bool AssignArgument(JsValueRef* cell, JsContextRef* cx, JsValue* value, JsArgumentCells cells) {
    if (cell->Get()) {
        JsValue::AssignInto(cell, cx, value);
        return true;
    }
    *cell = JsValueRef(JsArguments::CellFor(cx, value, cells));
    return cell->Get() != nullptr;
}

}  // namespace

// A count of 1 together with kReleased means that the caller's reference is the last one and is
// about to go, so the cell can be taken without a copy. Any other cell is copied, so that a write
// to an element does not reach a variable that shares the cell.
JsValue* JsArguments::CellFor(JsContextRef* cx, JsValue* value, JsArgumentCells cells) {
    if (cells == JsArgumentCells::kReleased && value && value->m_refCount == 1) return value;
    return JsContext::CopyValue(cx, value);
}

// Fits the element count to argc, then fills the cells in order. On false the object may be partly
// filled. The callee is passed as kKept, so it is copied and not adopted, whatever its reference
// count.
bool JsArguments::Reset(int32_t argc, JsValue** argv, JsValue* callee, JsArgumentCells cells) {
    if (argc != m_elements.Count() && !m_elements.Resize(argc)) return false;
    for (int32_t i = 0; i < argc; ++i) {
        if (!AssignArgument(&m_elements[i], m_context, argv[i], cells)) return false;
    }
    return AssignArgument(&m_callee, m_context, callee, JsArgumentCells::kKept);
}

// Empties the cells but keeps the element count and storage. If the next call has the same number
// of arguments, Reset skips the resize and AssignArgument takes its path for empty cells.
void JsArguments::ClearForReuse() {
    for (int32_t i = 0; i < m_elements.Count(); ++i) m_elements[i].Clear();
    m_callee.Clear();
    // Most calls never give their Arguments object a property.
    if (m_properties.Count() != 0) m_properties.Clear();
}

// Unlike ClearForReuse, this gives the element storage back as well.
void JsArguments::ClearForTeardown() {
    m_elements.Free();
    m_callee.Clear();
    JsObject::ClearForTeardown();
}

int JsArguments::IsClass(const char16_t* name) { return name == kClassName; }
int JsArguments::IsInstanceOf(const char16_t* name) { return name == kClassName || JsObject::IsInstanceOf(name); }

int JsArguments::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    if (IsAtom(this, atom, kAtomLength)) {
        if (out) out->Set(JsContext::NewInt(m_context, m_elements.Count()));
        return 1;
    }
    if (IsAtom(this, atom, kAtomCallee)) {
        if (out) out->Assign(&m_callee);
        return 1;
    }
    return JsObject::GetProperty(atom, out, cx);
}

int JsArguments::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    if (IsAtom(this, atom, kAtomLength)) {
        int32_t n = JsValue::ToInt32(value);
        // A negative length is ignored, though the write still reports success. Setting length to
        // 2 on five elements resizes the array to 2.
        if (n >= 0 && n != m_elements.Count()) m_elements.Resize(n);
        return 1;
    }
    if (IsAtom(this, atom, kAtomCallee)) {
        JsValue::AssignInto(&m_callee, m_context, value);
        return 1;
    }
    return JsObject::PutProperty(atom, value, flag);
}

int JsArguments::DeleteProperty(JsAtom* atom, int flag) {
    if (IsAtom(this, atom, kAtomLength)) return 1;
    if (IsAtom(this, atom, kAtomCallee)) {
        // The callee is overwritten and not removed: a later read still finds the property, now
        // undefined.
        m_callee.Set(JsContext::NewUndefined(m_context));
        return 1;
    }
    return JsObject::DeleteProperty(atom, flag);
}

// The answer tells a present element from a missing one: outside the range the result is undefined
// and the return value 0.
int JsArguments::GetIndex(int32_t index, JsValueRef* out, JsContextRef*) {
    if (index >= 0 && index < m_elements.Count()) {
        if (out) out->Assign(&m_elements[index]);
        return 1;
    }
    if (out) out->Set(JsContext::NewUndefined(m_context));
    return 0;
}

// Writing past the end grows the array first: index 4 on two elements asks for five. Negative
// indexes and a refused growth drop the value, and the answer is 1 in these cases too.
int JsArguments::PutIndex(int32_t index, JsValue* value, int) {
    if (index < 0) return 1;
    // index + 1 in 64 bits: index 2147483647 asks for 2^31 elements, which is refused.
    if (index >= m_elements.Count() && !m_elements.Resize(static_cast<int64_t>(index) + 1)) return 1;
    JsValue::AssignInto(&m_elements[index], m_context, value);
    return 1;
}

int JsArguments::DeleteIndex(int32_t index, int) {
    // The element count stays as it is: deleting index 1 of three leaves a length of 3.
    if (index >= 0 && index < m_elements.Count()) m_elements[index].Set(JsContext::NewUndefined(m_context));
    return 1;
}

// --- call and apply ---

namespace {

// `this` and the call kind of call and apply.
int CallReceiver(JsContextRef* cx, int argc, JsValue** argv, JsValueRef* self) {
    // A missing, undefined or null first argument gives a plain call with an undefined receiver.
    // Anything else is converted to an object, so call(5) passes an object and not the number.
    int32_t type = argc >= 1 ? JsValue::TypeOf(argv[0]) : kJsUndefined;
    if (type != kJsUndefined && type != kJsNull) {
        JsValue::ToObject(self, argv[0], cx);
        return kJsCallMethod;
    }
    self->Set(JsContext::NewUndefined(cx));
    return kJsCallPlain;
}

// Guards the casts in nativeCall and nativeApply, which rely on self being an object of this
// class.
bool IsNativeFunction(JsValue* f) {
    return JsValue::IsInstanceOf(f, kJsNativeFunctionClassName);
}

// Collects apply's call arguments; false with a TypeError in result when the second argument
// is not array-like, or (result untouched) when memory runs out.
bool CollectApplyArguments(JsContextRef* cx, int argc, JsValue** argv, JsValueRef* result,
                           JsValue*** args, int32_t* count) {
    *args = nullptr;
    *count = 0;
    if (argc < 2) return true;
    JsValue* a = argv[1];
    int32_t type = JsValue::TypeOf(a);
    if (type == kJsUndefined || type == kJsNull) return true;
    JsObject* o = JsValue::IsObject(a) ? a->m_object : nullptr;
    if (!o || !(o->IsInstanceOf(kJsArrayClassName) || o->IsClass(JsArguments::kClassName))) {
        result->Set(JsContext::NewError(cx, kJsTypeError, "Function.prototype.apply()"));
        return false;
    }
    JsContextState* context = JsContextOf(cx);
    JsValueRef length;
    o->GetProperty(context ? context->Atom(kAtomLength) : nullptr, &length, cx);
    // The length is read as a property and converted, so it need not be a sensible number; a
    // negative one counts as no arguments.
    int32_t n = JsValue::ToInt32(length.Get());
    if (n < 0) n = 0;
    auto* block = static_cast<JsValue**>(JsMallocArray(static_cast<size_t>(n), sizeof(JsValue*)));
    if (!block) return false;
    for (int32_t j = 0; j < n; ++j) {
        JsValueRef element;
        o->GetIndex(j, &element, cx);
        // Detach moves the reference into the block, which then owns it. Without that, the cell
        // could die with the local at the end of the pass.
        block[j] = element.Detach();
    }
    *args = block;
    *count = n;
    return true;
}

// Gives back the references that CollectApplyArguments detached, then the block, so it may run
// only after the call that uses them has returned.
void FreeApplyArguments(JsValue** args, int32_t count) {
    for (int32_t j = count - 1; j >= 0; --j) JsValue::Release(args[j]);
    JsFreeArray(args);
}

}  // namespace

int JsFunctionProto::nativeCall(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                JsValueRef* result) {
    if (!IsNativeFunction(self)) {
        result->Set(JsContext::NewError(cx, kJsTypeError, "Function.prototype.call()"));
        return 0;
    }
    JsValueRef receiver;
    int kind = CallReceiver(cx, argc, argv, &receiver);
    // The first argument is the receiver, so the function gets the rest: call(o, 1, 2) has argc 3
    // and passes two arguments from argv + 1.
    int rest = argc >= 2 ? argc - 1 : 0;
    return static_cast<JsNativeFunction*>(self->m_object)
        ->Invoke(cx, receiver.Get(), kind, rest, rest ? argv + 1 : nullptr, result);
}

int JsFunctionProto::nativeApply(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                 JsValueRef* result) {
    if (!IsNativeFunction(self)) {
        result->Set(JsContext::NewError(cx, kJsTypeError, "Function.prototype.apply()"));
        return 0;
    }
    JsValueRef receiver;
    int kind = CallReceiver(cx, argc, argv, &receiver);
    JsValue** args;
    int32_t count;
    // A failed collection hands over no block, so this exit has nothing to free.
    if (!CollectApplyArguments(cx, argc, argv, result, &args, &count)) return 0;
    int answer = static_cast<JsNativeFunction*>(self->m_object)->Invoke(cx, receiver.Get(), kind, count, args, result);
    FreeApplyArguments(args, count);
    return answer;
}

int JsFunctionProto::scriptCall(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                JsValueRef* result) {
    JsValueRef receiver;
    CallReceiver(cx, argc, argv, &receiver);
    int rest = argc >= 2 ? argc - 1 : 0;
    // InvokeFunction answers 0 for success, while a native callback answers 1, so the comparison
    // turns one convention into the other.
    return JsContext::InvokeFunction(cx, self, receiver.Get(), rest, rest ? argv + 1 : nullptr, result) == 0;
}

int JsFunctionProto::scriptApply(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv,
                                 JsValueRef* result) {
    JsValueRef receiver;
    CallReceiver(cx, argc, argv, &receiver);
    JsValue** args;
    int32_t count;
    if (!CollectApplyArguments(cx, argc, argv, result, &args, &count)) return 0;
    int answer = JsContext::InvokeFunction(cx, self, receiver.Get(), count, args, result) == 0;
    FreeApplyArguments(args, count);
    return answer;
}
