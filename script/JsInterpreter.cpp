// The bytecode interpreter: one activation per call of JsContext::Interpret, one dispatch loop
// with the common cases inline, calls recursing on the host stack, exceptions through the
// context's shared handler stack.
//
// The loader's checks (opcodes, pool indices, jump and function targets, component indices)
// are trusted here; what depends on run-time state is checked as it runs: the operands an
// instruction takes must be above the activation's stack base, local slots must lie in the
// frame, and every new value must have been made. Malformed code raises "Invalid OP code".
//
// Script can run inside many steps: a conversion (valueOf, toString), a length store, a native
// that calls back, a comparator. That script may reassign any variable (and a variable is
// pushed as its own cell, so an operand cell changes in place), drop the last reference to an
// object, shrink an array or grow the value stack until its storage moves. So across any call
// that can run script a step holds a counted reference to every object it still uses
// (RefPtr<JsObject>) and a holder of every cell, re-reads types and counts afterwards, and
// never keeps a pointer into the value stack's storage: it reaches the stack again through the
// vector (TOP) or LOAD_STACK. Natives see `this` and their arguments in cells of their own, and
// conversions call valueOf and toString with a `this` of their own while holding the object.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <typeinfo>

#include "script/JsContextState.h"
#include "hux/RefPtr.h"
#include "script/JsInterpreter.h"
#include "script/JsOpcodes.h"
#include "script/JsOperators.h"
#include "script/JsQuickCode.h"

namespace {

constexpr char kNestingLimit[] = "function call nesting reached to limit.";
constexpr char kMemoryEmpty[] = "memory is empty";
constexpr char kTooLong[] = "too long process";
constexpr char kInvalidOpcode[] = "Invalid OP code";
constexpr char kNoProperties[] = "value has no properties.";
constexpr char kNotFunction[] = "object is not func.";
constexpr char kNativeFailed[] = "Nativefunc exec error";
constexpr char kNotVector[] = "value is not vector.";
constexpr char kBadVector[] = "invalid vector type.";

// The key of an element access: an index, or an interned name for this one access.
struct Key {
    int32_t index = -1;
    JsAtomRef atom;
    bool IsIndex() const { return index >= 0; }
};

void NameKey(JsContextRef* cx, Key* key, JsString* text) {
    if (text) key->atom = JsAtomRef::Adopt(JsContext::InternName(cx, text->m_text, text->m_length));
}

void ResolveKey(JsContextRef* cx, JsValue* k, Key* key) {
    switch (JsValue::TypeOf(k)) {
        case kJsInt:
            if (k->m_int >= 0) {
                key->index = k->m_int;
                return;
            }
            break;
        case kJsFloat: {
            float f = k->m_float;
            if (f >= -2147483648.0f && f < 2147483648.0f && static_cast<float>(static_cast<int32_t>(f)) == f) {
                int32_t i = static_cast<int32_t>(f);
                if (i >= 0) {
                    key->index = i;
                    return;
                }
                JsStringRef text = JsStringRef::Adopt(JsString::FromInt(i));
                return NameKey(cx, key, text.Get());
            }
            break;
        }
        case kJsString: {
            int32_t i = 0;
            float f = 0;
            if (JsParseNumber(k, &i, &f) == kJsParseInt && i >= 0) {
                JsStringRef text = JsStringRef::Adopt(JsString::FromInt(i));
                if (text && JsString::Compare(text.Get(), k->m_string) == 0 &&
                    text->m_length == k->m_string->m_length) {
                    key->index = i;
                    return;
                }
            }
            return NameKey(cx, key, k->m_string);
        }
        default:
            break;
    }
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(k));
    NameKey(cx, key, text.Get());
}

int GetByKey(JsObject* o, const Key& key, JsValueRef* out, JsContextRef* cx) {
    return key.IsIndex() ? o->GetIndex(key.index, out, cx) : o->GetProperty(key.atom.Get(), out, cx);
}
int PutByKey(JsObject* o, const Key& key, JsValue* value) {
    return key.IsIndex() ? o->PutIndex(key.index, value, 1) : o->PutProperty(key.atom.Get(), value, 1);
}

JsValue* TypeOfValue(JsContextRef* cx, JsValue* v) {
    int32_t type = JsValue::TypeOf(v);
    JsStringRef text;
    if (type == kJsObject && (v->m_object->IsInstanceOf(kJsScriptFunctionClassName) ||
                              v->m_object->IsInstanceOf(kJsNativeFunctionClassName))) {
        text = JsStringRef::Adopt(JsString::CreateN(u"function", 8));
    } else {
        if (type >= kJsInt && type <= kJsNegInfinity) type = kJsInt;
        if (type == kJsNull) type = kJsObject;
        text = JsStringRef::Adopt(JsValue::TypeText(type));
    }
    return text ? JsContext::NewString(cx, text.Get()) : nullptr;
}

// The prototype-chain test; -1 when the operands are not the objects it needs.
int InstanceOf(JsContextState* c, JsContextRef* cx, JsValue* a, JsValue* b) {
    if (!JsValue::IsObject(a) || !a->m_object->m_prototype.IsObject() || !JsValue::IsObject(b)) return -1;
    JsValueRef target;
    JsValue::GetProperty(b, cx, c->Atom(kAtomPrototype), &target);
    if (!target.IsObject()) return -1;
    for (JsObject* p = a->m_object->m_prototype.Object(); p; p = p->m_prototype.Object())
        if (p == target->m_object) return 1;
    return 0;
}

// The value of component `index` of a vector: a float, NaN, an infinity or undefined.
JsValue* ComponentValue(JsContextRef* cx, const JsVector& v, uint32_t index) {
    // Only 0 to 3 exist; a larger index would read past the header's state fields.
    if (index > 3) return JsContext::NewUndefined(cx);
    switch (v.State(static_cast<int32_t>(index))) {
        case kJsComponentFinite: return JsContext::NewFloat(cx, v.m_values[index]);
        case kJsComponentNaN: return JsContext::NewOfType(cx, kJsNaN);
        case kJsComponentPosInfinity: return JsContext::NewOfType(cx, kJsPosInfinity);
        case kJsComponentNegInfinity: return JsContext::NewOfType(cx, kJsNegInfinity);
        default: return JsContext::NewUndefined(cx);
    }
}

// A boolean cell for the context the loop runs on, without the call and the handle lookup.
[[gnu::always_inline]] inline JsValue* BoolCell(JsContextState* c, int value) {
    JsValue* v = c->m_valuePool.Take();
    if (v) {
        v->m_type = kJsBoolean;
        v->m_boolean = (value & 0xFF) != 0 ? 1 : 0;
    }
    return v;
}

// The int rules of the operators that have them, the one definition the loop's handlers and
// its combined pairs use (the general step reaches the same rules through JsOperators and
// JsValue::Compare): kCombinedInt or kCombinedCompare with the result, kSeparate when op has no int
// rule or its operands need the full rules.
enum Combined { kSeparate, kCombinedInt, kCombinedCompare };
[[gnu::always_inline]] inline Combined IntRule(uint8_t op, int32_t x, int32_t y, int32_t* result) {
    switch (op) {
        case kOp_ADD: *result = JsOperators::WrapAdd(x, y); return kCombinedInt;
        case kOp_SUB: *result = JsOperators::WrapSub(x, y); return kCombinedInt;
        case kOp_MUL:
            return JsOperators::IntProduct(x, y) ? (*result = JsOperators::WrapMul(x, y), kCombinedInt) : kSeparate;
        case kOp_MOD:
            return JsOperators::IntRemainder(y) ? (*result = JsOperators::IntMod(x, y), kCombinedInt) : kSeparate;
        case kOp_LT: *result = x < y; return kCombinedCompare;
        case kOp_LE: *result = x <= y; return kCombinedCompare;
        case kOp_GE: *result = x >= y; return kCombinedCompare;
        case kOp_GT: *result = x > y; return kCombinedCompare;
        default: return kSeparate;
    }
}

// The comparisons on any operands (JsValue::Compare, whose unordered answer makes all four
// false).
int CompareValues(JsContextRef* cx, uint8_t op, JsValue* a, JsValue* b) {
    switch (op) {
        case kOp_LT: return JsValue::Compare(cx, a, b) == kJsLess;
        case kOp_LE: return JsValue::Compare(cx, b, a) == kJsNotLess;
        case kOp_GE: return JsValue::Compare(cx, a, b) == kJsNotLess;
        default: return JsValue::Compare(cx, b, a) == kJsLess;
    }
}

[[gnu::always_inline]] inline bool IsConditionalJump(uint8_t op) {
    return op == kOp_JUMP_IF_FALSE || op == kOp_JUMP_IF_TRUE;
}

// Drops one count of a cell where nothing else can run: the cell lives on, or it goes back to
// its pool with no payload or with an object that others still hold. False when the cell's
// count reached 0 and the full release (JsValue::Free) must run.
[[gnu::always_inline]] inline bool DropQuietly(JsValue* v) {
    if (--v->m_refCount > 0) return true;
    if (!v->m_pool) return false;
    if (v->m_type == kJsObject) {
        if (!v->m_object || v->m_object->m_refCount <= 1) return false;
        --v->m_object->m_refCount;
    } else if (v->m_type >= kJsString) {
        return false;
    }
    v->m_refCount = 0;
    v->m_string = nullptr;
    v->m_pool->Give(v);
    return true;
}

// A property of a plain object found in its own map: the stored cell, or null when the full get
// must run (not a plain object, not an own property, or an empty cell).
[[gnu::always_inline]] inline JsValue* OwnPlainProperty(JsObject* o, JsAtom* atom) {
    if (!o->m_plain || !atom) return nullptr;
    JsPropertyMap::Node* node = o->m_properties.Find(atom);
    return node ? node->value.Get() : nullptr;
}

// An array of that very class: its elements and length are reached without the calls (a class
// derived from it may answer otherwise).
[[gnu::always_inline]] inline bool IsArray(const JsObject* o) { return &typeid(*o) == &typeid(JsArray); }

std::atomic<bool> s_generalStepsOnly{false};

enum CallStatus { kCallDone, kCallRaised, kCallNoMemory };

// Calls with up to this many arguments keep the argument array in the activation.
constexpr uint32_t kInlineArguments = 5;

// CALL, CALL_METHOD and NEW once their operands are off the stack: the argument cells (their
// counts are taken over and released here), the function value and `this`. Leaves the result
// on the stack, or the exception in `exception`.
CallStatus Call(JsContextState* c, JsContextRef* cx, int kind, uint32_t argc, JsValue** args, JsValueRef function,
                JsValueRef self, JsValueRef* exception) {
    JsSlotVector<JsValueRef>& stack = c->m_valueStack;
    // Held: the function's cell may be a variable that the callee reassigns.
    RefPtr<JsObject> object = function.Object();
    // Callable is what answers the instance test of either function class.
    const bool isScript = object && object->IsInstanceOf(kJsScriptFunctionClassName);
    if (kind == kJsCallPlain && !isScript) {
        // A script callee only copies `this` (PUSH_THIS), and an empty reference copies as the
        // same undefined value: the new cell is made for natives alone.
        self = JsValueRef(c->TakeCell(kJsUndefined));
    }

    CallStatus status = kCallDone;
    if (isScript) {
        auto* script = static_cast<JsScriptFunction*>(object.Get());
        int32_t frame = c->SetupFrame(cx, static_cast<int>(argc), args, function.Get(), script,
                                      JsArgumentCells::kReleased);
        if (frame < 0) {
            status = kCallNoMemory;
        } else {
            if (kind == kJsCallConstruct) {
                self.Set(JsContext::NewObject(cx));
                JsValueRef prototype;
                script->GetProperty(c->Atom(kAtomPrototype), &prototype, cx);
                JsValue::SetPrototype(self.Get(), prototype.Get());
            }
            const int32_t before = stack.Count();
            int answer = JsContext::Interpret(cx, frame, &self, static_cast<int32_t>(script->m_entry));
            c->TeardownFrame(frame);
            if (stack.Count() <= before) {
                // The callee could not even leave its exception (memory ran out).
                status = kCallNoMemory;
            } else if (JsContextState::KeepOnlyTop(stack, before), answer == 0) {
                *exception = std::move(stack.Back());
                stack.Pop();
                status = kCallRaised;
            } else if (kind == kJsCallConstruct && !stack.Back().IsObject()) {
                stack.Back() = std::move(self);
            }
        }
    } else if (object && object->IsInstanceOf(kJsNativeFunctionClassName)) {
        JsValueRef result;
        int answer = static_cast<JsNativeFunction*>(object.Get())->Invoke(cx, self.Get(), kind, static_cast<int>(argc),
                                                                     args, &result);
        if (answer == 1) {
            if (!stack.Push(std::move(result))) status = kCallNoMemory;
        } else {
            if (result.Type() == kJsUndefined) result.Set(JsContext::NewError(cx, kJsError, kNativeFailed));
            *exception = std::move(result);
            status = kCallRaised;
        }
    } else {
        exception->Set(JsContext::NewError(cx, kJsTypeError, kNotFunction));
        status = kCallRaised;
    }
    for (uint32_t i = argc; i > 0; --i) JsValue::Unref(args[i - 1]);
    return status;
}

// The call instructions with the value stack's top in `top` (one past the last argument):
// takes [this] f a1 .. aN off the stack, setting the vector's count, and calls. The operands
// leave with their counts; up to kInlineArguments of them are held here, more in an array from
// the script heap.
[[gnu::noinline]] CallStatus CallFromStack(JsContextState* c, JsContextRef* cx, int kind, uint32_t argc, JsValueRef* top,
                                           JsValueRef* exception) {
    JsSlotVector<JsValueRef>& stack = c->m_valueStack;
    JsValue* inlineArgs[kInlineArguments];
    JsValue** args = inlineArgs;
    if (argc > kInlineArguments) {
        args = static_cast<JsValue**>(JsMallocArray(argc, sizeof(JsValue*)));
        if (!args) {
            stack.SetCount(static_cast<int32_t>(top - stack.Data()));
            return kCallNoMemory;
        }
    }
    JsValueRef* first = top - argc;
    for (uint32_t i = 0; i < argc; ++i) args[i] = first[i].Detach();
    JsValueRef function(std::move(first[-1]));
    JsValueRef receiver;
    if (kind == kJsCallMethod) receiver = std::move(first[-2]);
    // The slots given up are free storage now; the shrinking the pops would have done follows.
    stack.SetCount(static_cast<int32_t>(first - (kind == kJsCallMethod ? 2 : 1) - stack.Data()));
    stack.ShrinkAfterPop();
    const CallStatus status = Call(c, cx, kind, argc, args, std::move(function), std::move(receiver), exception);
    if (args != inlineArgs) JsFreeArray(args);
    return status;
}

// A function of that very class (the engine makes no other kind that answers its class name).
[[gnu::always_inline]] inline bool IsScriptFunction(const JsObject* o) {
    return &typeid(*o) == &typeid(JsScriptFunction);
}

// CallFromStack for the commonest call: a plain or method call of a script function that
// cannot read its Arguments object, with at most kInlineArguments arguments and the stack's
// top given back to the vector. The steps of Call, SetupFrame and TeardownFrame for it, in
// their order, without their general cases; an argument cell that only the stack holds goes
// into the frame with the stack's count.
[[gnu::noinline]] CallStatus CallScript(JsContextState* c, int kind, uint32_t argc, JsValueRef* exception) {
    JsSlotVector<JsValueRef>& stack = c->m_valueStack;
    JsValueRef* first = stack.Data() + stack.Count() - argc;
    // The operands leave with their counts: the slots above the stack's count are free storage,
    // which nothing destroys.
    JsValue* args[kInlineArguments];
    switch (argc) {
        case 5: args[4] = first[4].Get(); [[fallthrough]];
        case 4: args[3] = first[3].Get(); [[fallthrough]];
        case 3: args[2] = first[2].Get(); [[fallthrough]];
        case 2: args[1] = first[1].Get(); [[fallthrough]];
        case 1: args[0] = first[0].Get(); [[fallthrough]];
        default: break;
    }
    static_assert(kInlineArguments == 5);
    JsValueRef function(std::move(first[-1]));
    JsValueRef self;
    if (kind == kJsCallMethod) self = std::move(first[-2]);
    stack.SetCount(static_cast<int32_t>(first - (kind == kJsCallMethod ? 2 : 1) - stack.Data()));
    if (stack.Count() < stack.Capacity() - 2 * JsSlotVector<JsValueRef>::kStep) [[unlikely]]
        stack.ShrinkAfterPop();
    // Held: the function's cell may be a variable that the callee reassigns.
    RefPtr<JsObject> object = function->m_object;
    auto* script = static_cast<JsScriptFunction*>(object.Get());

    // The frame: slot 0 (the Arguments object) stays empty, the parameters within the
    // arguments take the argument's cell (a copy when others hold it too), the rest new cells.
    JsSlotVector<JsValueRef>& locals = c->m_localsStack;
    const int32_t base = locals.Count();
    const int32_t declared = script->m_argCount;
    const int32_t shared = static_cast<int32_t>(argc) < declared ? static_cast<int32_t>(argc) : declared;
    const int32_t size = script->m_localsCount > declared + 1 ? script->m_localsCount : declared + 1;
    CallStatus status = kCallNoMemory;
    if (JsValueRef* slots = locals.ExtendUnconstructed(size)) {
        new (&slots[0]) JsValueRef();
        int32_t made = 1;   // slots constructed
        for (; made <= shared; ++made) {
            JsValue* a = args[made - 1];
            if (a && a->m_refCount == 1) {
                new (&slots[made]) JsValueRef(a);
                --a->m_refCount;
                args[made - 1] = nullptr;
            } else if (JsValue* copy = JsContext::CopyValue(c->Handle(), a)) {
                new (&slots[made]) JsValueRef(copy);
            } else {
                break;
            }
        }
        if (made > shared) {
            for (; made < size; ++made) {
                JsValue* local = c->m_valuePool.Take();
                if (!local) break;
                new (&slots[made]) JsValueRef(local);
            }
        }
        if (made < size) {
            for (int32_t i = made; i < size; ++i) new (&slots[i]) JsValueRef();
            locals.Resize(base);
        } else {
            const int32_t before = stack.Count();
            const int answer = JsContext::Interpret(c->Handle(), base, &self, static_cast<int32_t>(script->m_entry));
            // Nothing reaches slot 0 of this frame; the general teardown when something did.
            if (locals.Count() > base && locals[base].Get()) [[unlikely]]
                c->TeardownFrame(base);
            else
                locals.Resize(base);
            if (stack.Count() <= before) {
                // The callee could not even leave its exception (memory ran out).
            } else if (JsContextState::KeepOnlyTop(stack, before), answer == 0) {
                *exception = std::move(stack.Back());
                stack.Pop();
                status = kCallRaised;
            } else {
                status = kCallDone;
            }
        }
    }
    for (uint32_t i = argc; i > 0; --i) JsValue::Unref(args[i - 1]);
    return status;
}

}  // namespace

int JsContextState::Unwind(JsContextRef* cx, int32_t* index, int32_t* handlers, int32_t* stackBase, int32_t pending,
                      JsValue* exception) {
    JsContextState* c = JsContextOf(cx);
    if (!c) return 0;
    JsValueRef held(exception);
    if (c->m_valueStack.Count() > *stackBase) c->m_valueStack.Resize(*stackBase);
    c->m_valueStack.Push(std::move(held));
    if (pending >= 0 && *index < pending) {
        *index = pending;
        return 1;
    }
    if (*handlers > 0 && !c->m_handlerStack.Empty()) {
        *index = c->m_handlerStack.Back();
        c->m_handlerStack.Pop();
        --*handlers;
        return 1;
    }
    return 0;
}

namespace {

// What an instruction of the general switch asks of the loop.
enum Step { kStepNext, kStepJumped, kStepRaise, kStepMemoryEmpty, kStepReturn };

// The state of one activation that the general switch reads and changes.
struct Activation {
    JsContextState* c;
    JsContextRef* cx;
    JsValueRef* self;
    int32_t stackBase;
    int32_t frameBase;
    int32_t index = 0;
    int32_t handlers = 0;
    int32_t pending = -1;
    JsValueRef exception;
};

// JsContextState::Unwind for the run loop: the index where the activation goes on, or -1 when it ends.
int32_t UnwindAt(JsContextRef* cx, int32_t index, Activation& act, JsValue* exception) {
    int32_t base = act.stackBase;
    return JsContextState::Unwind(cx, &index, &act.handlers, &base, act.pending, exception) ? index : -1;
}

// Every instruction by the full rules: the loop's own handlers leave it the uncommon ones and
// the common ones on operands other than the ones they take (and in the one-by-one mode, every
// instruction). Works on the value stack itself. A jump sets act.index and answers
// kStepJumped; an exception is left in act.exception; RETURN and END answer kStepReturn.
[[gnu::noinline]] Step General(Activation& act, const JsInstruction& in) {
    JsContextState* const c = act.c;
    JsContextRef* const cx = act.cx;
    JsSlotVector<JsValueRef>& stack = c->m_valueStack;
    JsValueRef& exception = act.exception;
    const int32_t stackBase = act.stackBase;
    JsValueRef* const self = act.self;
    int32_t& index = act.index;
    int32_t& handlers = act.handlers;
    int32_t& pending = act.pending;
    const uint8_t op = in.opcode;
    const uint32_t w = in.w;

// The top values of the stack: TOP(0) is the top.
#define TOP(n) stack[stack.Count() - 1 - (n)]
// Replaces the top n values by a new cell; stops the run when it could not be made.
#define REPLACE(n, expr)                                          \
    do {                                                          \
        JsValueRef r_(expr);                                      \
        if (!r_.Get()) return kStepMemoryEmpty;                   \
        for (int k_ = 0; k_ < (n); ++k_) stack.Pop();             \
        if (!stack.Push(std::move(r_))) return kStepMemoryEmpty;  \
    } while (0)
#define PUSH_NEW(expr) REPLACE(0, expr)
#define RAISE(kind, message)                                    \
    do {                                                        \
        exception.Set(JsContext::NewError(cx, kind, message));  \
        return kStepRaise;                                      \
    } while (0)
// The object operand of a property instruction, converted; raises when there is none. The
// object itself is held: its cell may be a variable that a conversion reassigns.
#define TO_OBJECT(slotRef, holder, objectVar)                               \
    RefPtr<JsObject> objectVar;                                             \
    do {                                                                    \
        if ((slotRef).IsObject()) {                                         \
            holder = JsValueRef(slotRef);                                   \
        } else {                                                            \
            JsValue::ToObject(&holder, (slotRef).Get(), cx);                \
        }                                                                   \
        objectVar = holder.Object();                                        \
        if (!objectVar) RAISE(kJsTypeError, kNoProperties);                 \
    } while (0)

    if (op >= kOpcodeCount || stack.Count() - stackBase < kJsOpcodeInfo[op].operands) RAISE(kJsError, kInvalidOpcode);
    switch (op) {
        // The int and payload-free cases of the operators below never get here: the loop's
        // own handlers take them.
        case kOp_ASSIGN: {
            JsValueRef value = std::move(TOP(0));
            stack.Pop();
            JsValue::AssignInto(&TOP(0), cx, value.Get());
            if (!TOP(0).Get()) return kStepMemoryEmpty;
            break;
        }
        case kOp_ADD: REPLACE(2, JsOperators::Add(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_SUB: REPLACE(2, JsOperators::Sub(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_MUL: REPLACE(2, JsOperators::Mul(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_DIV: REPLACE(2, JsOperators::Div(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_MOD: REPLACE(2, JsOperators::Mod(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_PLUS: REPLACE(1, JsOperators::Plus(cx, TOP(0).Get())); break;
        case kOp_NEG: REPLACE(1, JsOperators::Neg(cx, TOP(0).Get())); break;
        case kOp_NOT: REPLACE(1, BoolCell(c, !JsValue::ToBoolean(TOP(0).Get()))); break;
        case kOp_NOP: break;
        case kOp_LINE: c->m_sourceLine = static_cast<int32_t>(w); break;
        case kOp_DUP: {
            JsValueRef top(TOP(0));
            if (!stack.Push(std::move(top))) return kStepMemoryEmpty;
            break;
        }
        case kOp_SWAP: std::swap(TOP(0), TOP(1)); break;
        case kOp_POP: stack.Pop(); break;
        case kOp_PUSH_UNDEFINED: PUSH_NEW(JsContext::NewUndefined(cx)); break;
        case kOp_PUSH_NULL: PUSH_NEW(JsContext::NewOfType(cx, kJsNull)); break;
        case kOp_PUSH_BOOL: PUSH_NEW(BoolCell(c, w != 0)); break;
        case kOp_PUSH_INT: PUSH_NEW(JsContext::NewInt(cx, static_cast<int32_t>(w))); break;
        case kOp_PUSH_LOCAL:
        case kOp_PUSH_GLOBAL: {
            // The variable's own cell, made when it has none yet.
            JsValueRef* variable = nullptr;
            if (op == kOp_PUSH_LOCAL && w < static_cast<uint32_t>(std::max(c->m_localsStack.Count() - act.frameBase, 0)))
                variable = &c->m_localsStack[act.frameBase + static_cast<int32_t>(w)];
            if (op == kOp_PUSH_GLOBAL && w < static_cast<uint32_t>(c->m_globals.Count()))
                variable = &c->m_globals[static_cast<int32_t>(w)].m_value;
            if (!variable) RAISE(kJsError, kInvalidOpcode);
            if (!variable->Get()) variable->Set(JsContext::NewUndefined(cx));
            JsValueRef cell(*variable);
            if (!cell.Get() || !stack.Push(std::move(cell))) return kStepMemoryEmpty;
            break;
        }
        case kOp_JUMP:
            index = static_cast<int32_t>(w);
            return kStepJumped;
        case kOp_JUMP_IF_TRUE:
        case kOp_JUMP_IF_FALSE: {
            const bool truth = JsValue::ToBoolean(TOP(0).Get()) != 0;
            stack.Pop();
            if (truth != (op == kOp_JUMP_IF_TRUE)) break;
            index = static_cast<int32_t>(w);
            return kStepJumped;
        }
        case kOp_CALL:
        case kOp_CALL_METHOD:
        case kOp_NEW: {
            const int kind = op == kOp_CALL ? kJsCallPlain : op == kOp_CALL_METHOD ? kJsCallMethod : kJsCallConstruct;
            if (stack.Count() - stackBase < static_cast<int64_t>(w) + kJsOpcodeInfo[op].operands)
                RAISE(kJsError, kInvalidOpcode);
            const CallStatus status = CallFromStack(c, cx, kind, w, stack.Data() + stack.Count(), &exception);
            if (status == kCallRaised) return kStepRaise;
            if (status == kCallNoMemory) return kStepMemoryEmpty;
            break;
        }
        case kOp_RETURN:
        case kOp_END:
            // A return with nothing pushed answers undefined, never a caller's value.
            if (stack.Count() == stackBase) PUSH_NEW(JsContext::NewUndefined(cx));
            return kStepReturn;
        case kOp_PREINC:
        case kOp_PREDEC:
        case kOp_POSTINC:
        case kOp_POSTDEC: {
            const int delta = (op == kOp_PREINC || op == kOp_POSTINC) ? 1 : -1;
            const bool post = op == kOp_POSTINC || op == kOp_POSTDEC;
            // The cell is held here, not reached through its stack slot: the conversion may
            // grow the stack and move its storage.
            JsValueRef cell(TOP(0));
            JsValueRef oldValue(JsOperators::Increment(cx, &cell, delta));
            if (!oldValue.Get()) return kStepMemoryEmpty;
            TOP(0) = post ? std::move(oldValue) : std::move(cell);
            break;
        }
        case kOp_EQ:
        case kOp_NE: {
            int equal = JsValue::LooseEquals(cx, TOP(1).Get(), TOP(0).Get());
            REPLACE(2, BoolCell(c, op == kOp_EQ ? equal : !equal));
            break;
        }
        case kOp_STRICTEQ:
        case kOp_STRICTNE: {
            int equal = JsValue::StrictEquals(TOP(1).Get(), TOP(0).Get());
            REPLACE(2, BoolCell(c, op == kOp_STRICTEQ ? equal : !equal));
            break;
        }
        case kOp_LT:
        case kOp_LE:
        case kOp_GE:
        case kOp_GT: {
            REPLACE(2, BoolCell(c, CompareValues(cx, op, TOP(1).Get(), TOP(0).Get())));
            break;
        }
        case kOp_INSTANCEOF: {
            int result = InstanceOf(c, cx, TOP(1).Get(), TOP(0).Get());
            if (result < 0) RAISE(kJsTypeError, "instanceof");
            REPLACE(2, BoolCell(c, result));
            break;
        }
        case kOp_IN: {
            RefPtr<JsObject> o = TOP(0).Object();
            if (!o) RAISE(kJsTypeError, "in");
            Key key;
            ResolveKey(cx, TOP(1).Get(), &key);
            int found = key.IsIndex() ? o->GetIndex(key.index, nullptr, cx)
                                      : o->GetProperty(key.atom.Get(), nullptr, cx);
            REPLACE(2, BoolCell(c, found));
            break;
        }
        case kOp_TYPEOF: REPLACE(1, TypeOfValue(cx, TOP(0).Get())); break;
        case kOp_BITAND: REPLACE(2, JsOperators::BitAnd(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_BITXOR: REPLACE(2, JsOperators::BitXor(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_BITOR: REPLACE(2, JsOperators::BitOr(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_BITNOT: REPLACE(1, JsOperators::BitNot(cx, TOP(0).Get())); break;
        case kOp_SHL: REPLACE(2, JsOperators::Shl(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_SAR: REPLACE(2, JsOperators::Sar(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_SHR: REPLACE(2, JsOperators::Shr(cx, TOP(1).Get(), TOP(0).Get())); break;
        case kOp_PUSH_FLOAT: {
            float f;
            static_assert(sizeof f == sizeof w);
            __builtin_memcpy(&f, &w, sizeof f);
            PUSH_NEW(JsContext::NewFloat(cx, f));
            break;
        }
        case kOp_PUSH_STRING:
            if (w >= static_cast<uint32_t>(c->m_literals.Count())) RAISE(kJsError, kInvalidOpcode);
            PUSH_NEW(JsContext::NewString(cx, c->m_literals[static_cast<int32_t>(w)].Get()));
            break;
        case kOp_NEW_OBJECT: PUSH_NEW(JsContext::NewObject(cx)); break;
        case kOp_NEW_FUNCTION: {
            auto* function = new JsScriptFunction(cx, w, in.b1, in.LocalsCount());
            if (!function) return kStepMemoryEmpty;
            JsValueRef value(JsContext::NewObjectValue(cx, function));
            JsValueRef prototype(JsContext::NewObject(cx));
            if (!value.Get() || !prototype.Get()) return kStepMemoryEmpty;
            function->PutProperty(c->Atom(kAtomPrototype), prototype.Get(), 1);
            if (!stack.Push(std::move(value))) return kStepMemoryEmpty;
            break;
        }
        case kOp_NEW_ARRAY: PUSH_NEW(JsContext::NewArray(cx, 0, nullptr)); break;
        case kOp_PUSH_THIS: PUSH_NEW(JsContext::CopyValue(cx, self ? self->Get() : nullptr)); break;
        case kOp_GET_PROP:
        case kOp_GET_METHOD: {
            if (w >= static_cast<uint32_t>(c->m_names.Count())) RAISE(kJsError, kInvalidOpcode);
            JsValueRef holder;
            TO_OBJECT(TOP(0), holder, o);
            if (TOP(0).Get() != holder.Get()) TOP(0) = holder;
            JsValueRef value;
            o->GetProperty(c->m_names[static_cast<int32_t>(w)].Get(), &value, cx);
            if (op == kOp_GET_PROP) {
                TOP(0) = std::move(value);
            } else if (!stack.Push(std::move(value))) {
                return kStepMemoryEmpty;
            }
            break;
        }
        case kOp_PUT_PROP:
        case kOp_INIT_PROP: {
            if (w >= static_cast<uint32_t>(c->m_names.Count())) RAISE(kJsError, kInvalidOpcode);
            JsValueRef holder;
            TO_OBJECT(TOP(1), holder, o);
            if (!o->PutProperty(c->m_names[static_cast<int32_t>(w)].Get(), TOP(0).Get(), 1)) {
                exception = std::move(c->m_pendingException);
                return kStepRaise;
            }
            if (op == kOp_PUT_PROP) TOP(1) = std::move(TOP(0));
            stack.Pop();
            break;
        }
        case kOp_DELETE_PROP: {
            if (w >= static_cast<uint32_t>(c->m_names.Count())) RAISE(kJsError, kInvalidOpcode);
            RefPtr<JsObject> o = TOP(0).Object();
            if (!o) RAISE(kJsTypeError, kNoProperties);
            if (!o->DeleteProperty(c->m_names[static_cast<int32_t>(w)].Get(), 1)) {
                exception = std::move(c->m_pendingException);
                return kStepRaise;
            }
            REPLACE(1, BoolCell(c, 1));
            break;
        }
        case kOp_GET_ELEM:
        case kOp_GET_ELEM_METHOD:
        case kOp_GET_ELEM_KEEP: {
            JsValueRef holder;
            TO_OBJECT(TOP(1), holder, o);
            if (TOP(1).Get() != holder.Get()) TOP(1) = holder;
            Key key;
            ResolveKey(cx, TOP(0).Get(), &key);
            JsValueRef value;
            GetByKey(o.Get(), key, &value, cx);
            if (op == kOp_GET_ELEM_KEEP) {
                if (!stack.Push(std::move(value))) return kStepMemoryEmpty;
            } else {
                TOP(0) = std::move(value);
                if (op == kOp_GET_ELEM) {
                    TOP(1) = std::move(TOP(0));
                    stack.Pop();
                }
            }
            break;
        }
        case kOp_PUT_ELEM: {
            JsValueRef holder;
            TO_OBJECT(TOP(2), holder, o);
            Key key;
            ResolveKey(cx, TOP(1).Get(), &key);
            if (!PutByKey(o.Get(), key, TOP(0).Get())) {
                exception = std::move(c->m_pendingException);
                return kStepRaise;
            }
            TOP(2) = std::move(TOP(0));
            stack.Pop();
            stack.Pop();
            break;
        }
        case kOp_DELETE_ELEM: {
            RefPtr<JsObject> o = TOP(1).Object();
            if (!o) RAISE(kJsTypeError, kNoProperties);
            Key key;
            ResolveKey(cx, TOP(0).Get(), &key);
            int done = key.IsIndex() ? o->DeleteIndex(key.index, 1) : o->DeleteProperty(key.atom.Get(), 1);
            if (!done) {
                exception = std::move(c->m_pendingException);
                return kStepRaise;
            }
            REPLACE(2, BoolCell(c, 1));
            break;
        }
        case kOp_APPEND: {
            JsValueRef holder;
            TO_OBJECT(TOP(1), holder, o);
            if (o->IsInstanceOf(kJsArrayClassName) && !static_cast<JsArray*>(o.Get())->AppendCopy(TOP(0).Get()))
                return kStepMemoryEmpty;
            stack.Pop();
            break;
        }
        case kOp_THROW:
            exception = std::move(TOP(0));
            stack.Pop();
            return kStepRaise;
        case kOp_TRY:
            if (!c->m_handlerStack.Push(static_cast<int32_t>(w))) return kStepMemoryEmpty;
            ++handlers;
            break;
        case kOp_END_TRY:
            // Only this activation's own entries may be removed.
            if (handlers > 0) {
                c->m_handlerStack.Pop();
                --handlers;
            }
            break;
        case kOp_FINALLY_TEST:
            pending = static_cast<int32_t>(w);
            if (stack.Count() == stackBase) {
                index = pending;
                return kStepJumped;
            }
            break;
        case kOp_RETHROW:
            pending = -1;
            if (stack.Count() > stackBase) {
                exception = std::move(TOP(0));
                stack.Pop();
                return kStepRaise;
            }
            break;
        case kOp_SOURCE:
            if (w >= static_cast<uint32_t>(c->m_literals.Count())) RAISE(kJsError, kInvalidOpcode);
            c->m_sourceName = c->m_literals[static_cast<int32_t>(w)];
            break;
        case kOp_NEW_VECTOR: {
            if (stack.Count() - stackBase < static_cast<int64_t>(w)) RAISE(kJsError, kInvalidOpcode);
            JsValueRef vector(JsContext::NewVector(cx, JsVector(static_cast<int32_t>(w))));
            if (JsValue::TypeOf(vector.Get()) != kJsVector) return kStepMemoryEmpty;
            for (uint32_t i = w; i > 0; --i) {
                // A value the component cannot take leaves it as it was.
                JsValue::SetComponent(vector.Get(), cx, static_cast<int32_t>(i - 1), TOP(0).Get());
                stack.Pop();
            }
            if (!stack.Push(std::move(vector))) return kStepMemoryEmpty;
            break;
        }
        case kOp_GET_COMPONENT:
        case kOp_GET_COMPONENT_KEEP: {
            JsValueRef primitive;
            JsValue* v = TOP(0).Get();
            if (JsValue::IsObject(v)) {
                JsValue::ToPrimitiveNumber(&primitive, v);
                v = primitive.Get();
            }
            if (JsValue::TypeOf(v) != kJsVector) RAISE(kJsTypeError, kNotVector);
            JsValueRef component(ComponentValue(cx, v->m_vector->m_vector, in.b1));
            if (!component.Get()) return kStepMemoryEmpty;
            if (op == kOp_GET_COMPONENT) {
                TOP(0) = std::move(component);
            } else if (!stack.Push(std::move(component))) {
                return kStepMemoryEmpty;
            }
            break;
        }
        case kOp_SET_VAR_COMPONENT: {
            if (TOP(1).Type() != kJsVector) RAISE(kJsTypeError, kNotVector);
            // The value's conversion may reassign the variable: its type is read again after.
            JsValueRef number;
            JsValue::ToNumber(&number, TOP(0).Get(), cx);
            JsValue* cell = TOP(1).Get();
            if (JsValue::TypeOf(cell) != kJsVector) RAISE(kJsTypeError, kNotVector);
            if (!JsValue::SetComponent(cell, cx, in.b1, number.Get())) RAISE(kJsTypeError, kBadVector);
            TOP(1) = std::move(TOP(0));
            stack.Pop();
            break;
        }
        case kOp_SET_PROP_COMPONENT:
        case kOp_SET_ELEM_COMPONENT: {
            const int depth = op == kOp_SET_PROP_COMPONENT ? 1 : 2;
            if (op == kOp_SET_PROP_COMPONENT && w >= static_cast<uint32_t>(c->m_names.Count()))
                RAISE(kJsError, kInvalidOpcode);
            JsValueRef holder;
            TO_OBJECT(TOP(depth), holder, o);
            Key key;
            if (op == kOp_SET_PROP_COMPONENT)
                key.atom = c->m_names[static_cast<int32_t>(w)];
            else
                ResolveKey(cx, TOP(1).Get(), &key);
            JsValueRef stored;
            GetByKey(o.Get(), key, &stored, cx);
            if (stored.Type() != kJsVector) RAISE(kJsTypeError, kNotVector);
            // Changed in a copy and put back, as an assignment of the whole vector.
            JsValueRef vector(JsContext::CopyValue(cx, stored.Get()));
            if (vector.Type() != kJsVector) return kStepMemoryEmpty;
            if (!JsValue::SetComponent(vector.Get(), cx, in.b1, TOP(0).Get())) RAISE(kJsTypeError, kBadVector);
            if (!PutByKey(o.Get(), key, vector.Get())) {
                exception = std::move(c->m_pendingException);
                return kStepRaise;
            }
            TOP(depth) = std::move(TOP(0));
            for (int k = 0; k < depth; ++k) stack.Pop();
            break;
        }
        default:
            RAISE(kJsError, kInvalidOpcode);
    }
    return kStepNext;

#undef TOP
#undef REPLACE
#undef PUSH_NEW
#undef RAISE
#undef TO_OBJECT
}

}  // namespace

void JsSetGeneralStepsOnly(bool on) { s_generalStepsOnly.store(on, std::memory_order_relaxed); }

int JsContext::Interpret(JsContextRef* cx, int32_t frameBase, JsValueRef* self, int32_t entry) {
    JsContextState* c = JsContextOf(cx);
    if (!c) return 0;
    JsSlotVector<JsValueRef>& stack = c->m_valueStack;
    if (++c->m_nestingDepth > JsContextState::kMaxNesting) {
        stack.Push(JsValueRef(NewError(cx, kJsError, kNestingLimit)));
        --c->m_nestingDepth;
        return 0;
    }

    // One handler per opcode byte. The common instructions have code of their own below, which
    // keeps the top of the value stack in registers; the rest run in General.
#define INVALID4 &&invalidOp, &&invalidOp, &&invalidOp, &&invalidOp
#define INVALID16 INVALID4, INVALID4, INVALID4, INVALID4
#define HUX_JS_DISPATCH(code, name, kind, operands) &&op_##name,
    static_assert(kOpcodeCount + 11 * 16 + 1 == 256);
    static void* const kDispatch[256] = {
        HUX_JS_OPCODES(HUX_JS_DISPATCH)
        INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16,
        INVALID16, INVALID16, INVALID16, &&invalidOp,
    };
    // The same over the loop's copy of the code, which has opcodes of its own (JsQuickCode.h).
    static_assert(kQuickOpcodeEnd == kOpcodeCount + 14 && kQuickOpcodeEnd + 10 * 16 + 3 == 256);
    static void* const kQuickDispatch[256] = {
        HUX_JS_OPCODES(HUX_JS_DISPATCH)
        &&op_INT_STATEMENT,
        &&op_LOCAL_LT_JUMP_IF_TRUE, &&op_LOCAL_LT_JUMP_IF_FALSE, &&op_LOCAL_LE_JUMP_IF_TRUE,
        &&op_LOCAL_LE_JUMP_IF_FALSE, &&op_LOCAL_GE_JUMP_IF_TRUE, &&op_LOCAL_GE_JUMP_IF_FALSE,
        &&op_LOCAL_GT_JUMP_IF_TRUE, &&op_LOCAL_GT_JUMP_IF_FALSE,
        &&op_LOCAL_ADD, &&op_LOCAL_SUB, &&op_LOCAL_MUL, &&op_LOCAL_MOD, &&op_LOCAL_RETURN,
        INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16,
        INVALID16, INVALID16, &&invalidOp, &&invalidOp, &&invalidOp,
    };
    // The test mode: every opcode to the general step (which raises for the invalid ones).
#define SLOW4 &&slow, &&slow, &&slow, &&slow
#define SLOW16 SLOW4, SLOW4, SLOW4, SLOW4
#define SLOW64 SLOW16, SLOW16, SLOW16, SLOW16
    static void* const kGeneralDispatch[256] = {SLOW64, SLOW64, SLOW64, SLOW64};
#undef SLOW64
#undef SLOW16
#undef SLOW4
    // With a watchdog callback every opcode goes through its question first. The question is
    // asked there, not in every handler: the handlers stay free of the counter's stores.
#define WATCH4 &&watchdogStep, &&watchdogStep, &&watchdogStep, &&watchdogStep
#define WATCH16 WATCH4, WATCH4, WATCH4, WATCH4
#define WATCH64 WATCH16, WATCH16, WATCH16, WATCH16
    static void* const kWatchdogDispatch[256] = {WATCH64, WATCH64, WATCH64, WATCH64};
#undef WATCH64
#undef WATCH16
#undef WATCH4
    // The image's code, or the loop's copy of it; the general step always reads the image's.
    const JsInstruction* const code = c->m_quickCode ? c->m_quickCode : c->m_code;
    void* const* const handlers = s_generalStepsOnly.load(std::memory_order_relaxed) ? kGeneralDispatch
                                  : c->m_quickCode                                 ? kQuickDispatch
                                                                                   : kDispatch;
    // handlers, or the watchdog's table while the context has a callback (chosen again after
    // any other code ran, which may have set or cleared it).
    void* const* dispatch = handlers;

#undef HUX_JS_DISPATCH
#undef INVALID16
#undef INVALID4

    const JsInstruction* ip = code;   // the instruction being executed
    const int32_t stackBase = stack.Count();
    int answer = 0;
    // What the loop needs only now and then stays in memory: a handle on the context instead of
    // the caller's (both lead to the context), the frame, `this` and the stack base.
    Activation act{c, c->Handle(), self, stackBase, frameBase, entry, 0, -1, JsValueRef()};
    JsValueRef& exception = act.exception;
    int callKind;

    // The value stack as the handlers see it, kept in locals while no other code can look at the
    // stack: one past the top, this activation's base, the end of the storage and the point
    // below which a pop shrinks it. SAVE_STACK gives the count back to the vector before other
    // code runs; LOAD_STACK takes everything again afterwards (that code may move the storage,
    // and the locals stack too).
    constexpr int32_t kStackStep = JsSlotVector<JsValueRef>::kStep;
    JsValueRef* sp;
    JsValueRef* bottom;
    JsValueRef* limit;
    JsValueRef* shrinkAt;
    JsValueRef* frame;
    uint32_t frameSize;
#ifdef NDEBUG
#define SAVE_STACK() stack.SetCount(static_cast<int32_t>(sp - stack.Data()))
#define POISON_STACK() ((void)0)
#else
// In debug builds the locals are poisoned once given back, so that a use before LOAD_STACK (a
// pointer into storage that the other code may have moved) faults at once.
#define POISON_STACK() (sp = reinterpret_cast<JsValueRef*>(uintptr_t{0x1000}))
#define SAVE_STACK()                                              \
    do {                                                          \
        stack.SetCount(static_cast<int32_t>(sp - stack.Data()));  \
        POISON_STACK();                                           \
    } while (0)
#endif
#define LOAD_STACK()                                                                          \
    do {                                                                                      \
        JsValueRef* base_ = stack.Data();                                                     \
        sp = base_ + stack.Count();                                                           \
        bottom = base_ + act.stackBase;                                                       \
        limit = base_ + stack.Capacity();                                                     \
        shrinkAt = base_ + std::max(stack.Capacity() - 2 * kStackStep, 0);                    \
        frameSize = static_cast<uint32_t>(std::max(c->m_localsStack.Count() - act.frameBase, 0)); \
        frame = frameSize ? c->m_localsStack.Data() + act.frameBase : nullptr;                \
        dispatch = c->m_watchdogCallback ? kWatchdogDispatch : handlers;                      \
    } while (0)
#define INDEX() static_cast<int32_t>(ip - code)
// The combined pairs read the instructions after one that goes on to the next. The loader keeps
// them inside the code: it refuses an image where an instruction that can run goes on past the
// end (images loaded unverified have no known end and are trusted).
#define ASSERT_LOOKAHEAD()                                                                       \
    assert(!c->m_codeCount || (static_cast<uint32_t>(INDEX()) < c->m_codeCount &&               \
                               (JsEndsFlow(ip->opcode) || static_cast<uint32_t>(INDEX()) + 1 < c->m_codeCount)))
// The memory-empty test, then on to the instruction's handler (through the watchdog question
// when there is a watchdog).
#define NEXT()                                        \
    do {                                              \
        ASSERT_LOOKAHEAD();                           \
        if (JsHeap::IsMemoryEmpty()) [[unlikely]]     \
            goto stopMemory;                          \
        goto* dispatch[ip->opcode];                   \
    } while (0)
#define ADVANCE(n) \
    do {           \
        ip += (n); \
        NEXT();    \
    } while (0)
#define JUMP_TO(target)                            \
    do {                                           \
        ip = code + static_cast<int32_t>(target);  \
        NEXT();                                    \
    } while (0)
// Whether the n instructions after this one may run inside its handler: the tests NEXT makes,
// for all of them at once, as long as the watchdog need not be called back.
#define CAN_FUSE(n) (!JsHeap::IsMemoryEmpty() && (dispatch != kWatchdogDispatch || c->SkipWatchdog(n)))
#define NEED(n)                                 \
    do {                                        \
        if (sp - bottom < (n)) [[unlikely]]     \
            goto invalidOp;                     \
    } while (0)
// Pushes a cell (one more count); growing the storage goes through the vector.
#define PUSH_CELL(cell)                                          \
    do {                                                         \
        JsValue* p_ = (cell);                                    \
        if (sp == limit) [[unlikely]] {                          \
            SAVE_STACK();                                        \
            if (!stack.Push(JsValueRef(p_))) goto memoryEmpty;   \
            LOAD_STACK();                                        \
        } else {                                                 \
            if (!sp) __builtin_unreachable();                    \
            new (sp) JsValueRef(p_);                             \
            ++sp;                                                \
        }                                                        \
    } while (0)
// A new cell of the pool, or the memory-empty stop.
#define TAKE_CELL(var)                     \
    JsValue* var = c->m_valuePool.Take();  \
    do {                                   \
        if (!var) [[unlikely]] {           \
            SAVE_STACK();                  \
            goto memoryEmpty;              \
        }                                  \
    } while (0)
// Drops the top as the vector's Pop would, the count lowered before the cell is released;
// a release that frees a payload may run other code, so the vector is in step for it.
#define DROP_TOP()                                                    \
    do {                                                              \
        JsValue* v_ = (--sp)->Get();                                  \
        if (v_ && !DropQuietly(v_)) {                                 \
            SAVE_STACK();                                             \
            JsValue::Free(v_);                                        \
            LOAD_STACK();                                             \
        }                                                             \
        if (sp < shrinkAt) [[unlikely]] {                             \
            SAVE_STACK();                                             \
            stack.ShrinkAfterPop();                                   \
            LOAD_STACK();                                             \
        }                                                             \
    } while (0)
// The two int operands a (below) and b (top) of an operator.
#define INT_OPERANDS()                                                               \
    NEED(2);                                                                         \
    JsValue* a = sp[-2].Get();                                                       \
    JsValue* b = sp[-1].Get();                                                       \
    if (JsValue::TypeOf(a) != kJsInt || JsValue::TypeOf(b) != kJsInt) goto slow
// The result of a and b replaces them: in the cell of an operand that only the stack holds
// (the left one first), else in a new cell.
#define RESULT_OF_TWO(type, value)              \
    do {                                        \
        const int32_t v_ = (value);             \
        if (a->m_refCount == 1) {               \
            a->m_type = (type);                 \
            a->m_int = v_;                      \
        } else if (b->m_refCount == 1) {        \
            b->m_type = (type);                 \
            b->m_int = v_;                      \
            sp[-2] = std::move(sp[-1]);         \
        } else {                                \
            TAKE_CELL(r_);                      \
            r_->m_type = (type);                \
            r_->m_int = v_;                     \
            sp[-2] = JsValueRef(r_);            \
        }                                       \
        DROP_TOP();                             \
    } while (0)

    LOAD_STACK();
    if (entry < 0 || (c->m_codeCount && static_cast<uint32_t>(entry) >= c->m_codeCount)) {
        // Raised before any handler exists: the activation ends with it.
        exception.Set(NewError(act.cx, kJsError, kInvalidOpcode));
        UnwindAt(act.cx, entry, act, exception.Get());
        goto leave;
    }
    ip = code + entry;
    NEXT();

op_NOP:
    ADVANCE(1);

op_ASSIGN: {
    NEED(2);
    JsValue* to = sp[-2].Get();
    JsValue* from = sp[-1].Get();
    if (!to || !from || to == from || to->m_type >= kJsString || from->m_type >= kJsString) goto slow;
    // Neither side has a payload to release or share: AssignInto's copy without the call.
    to->m_string = nullptr;
    if (from->m_type == kJsBoolean)
        to->m_boolean = from->m_boolean & 0xFF;
    else if (from->m_type == kJsInt || from->m_type == kJsFloat)
        to->m_int = from->m_int;
    to->m_type = from->m_type;
    DROP_TOP();
    // Followed by POP (an assignment statement), the value is dropped at once.
    if (ip[1].opcode == kOp_POP && CAN_FUSE(1)) {
        DROP_TOP();
        ADVANCE(2);
    }
    ADVANCE(1);
}

// Each with its own opcode, so that the rule folds to the one operation.
#define INT_OPERATOR(opcode)                                                       \
    {                                                                              \
        INT_OPERANDS();                                                            \
        int32_t result = 0;                                                        \
        if (IntRule(opcode, a->m_int, b->m_int, &result) == kSeparate) goto slow;  \
        RESULT_OF_TWO(kJsInt, result);                                             \
        ADVANCE(1);                                                                \
    }
op_ADD:
    INT_OPERATOR(kOp_ADD)
op_SUB:
    INT_OPERATOR(kOp_SUB)
op_MUL:
    INT_OPERATOR(kOp_MUL)
op_MOD:
    INT_OPERATOR(kOp_MOD)
#undef INT_OPERATOR

op_PREINC:
op_PREDEC: {
    NEED(1);
    JsValue* a = sp[-1].Get();
    if (JsValue::TypeOf(a) != kJsInt) goto slow;
    a->m_int = JsOperators::WrapAdd(a->m_int, ip->opcode == kOp_PREINC ? 1 : -1);
    ADVANCE(1);
}

op_POSTINC:
op_POSTDEC: {
    NEED(1);
    JsValue* a = sp[-1].Get();
    if (JsValue::TypeOf(a) != kJsInt) goto slow;
    const int32_t old = a->m_int;
    a->m_int = JsOperators::WrapAdd(old, ip->opcode == kOp_POSTINC ? 1 : -1);
    // Followed by POP (a statement i++), the old value is never seen: no cell for it.
    if (ip[1].opcode == kOp_POP && CAN_FUSE(1)) {
        DROP_TOP();
        ADVANCE(2);
    }
    TAKE_CELL(b);
    b->m_type = kJsInt;
    b->m_int = old;
    sp[-1] = JsValueRef(b);
    ADVANCE(1);
}

op_LT:
op_LE:
op_GE:
op_GT: {
    INT_OPERANDS();
    int32_t result = 0;
    IntRule(ip->opcode, a->m_int, b->m_int, &result);
    // Followed by a conditional jump, the boolean is never seen: branch at once.
    if (IsConditionalJump(ip[1].opcode) && CAN_FUSE(1)) {
        DROP_TOP();
        DROP_TOP();
        if (result == (ip[1].opcode == kOp_JUMP_IF_TRUE)) JUMP_TO(ip[1].w);
        ADVANCE(2);
    }
    RESULT_OF_TWO(kJsBoolean, result);
    ADVANCE(1);
}

op_DUP:
    NEED(1);
    PUSH_CELL(sp[-1].Get());
    ADVANCE(1);

op_SWAP:
    NEED(2);
    // Handlers keep values with destructors in blocks of their own, closed before the next
    // dispatch: a computed jump leaves no scope that needs one.
    {
        JsValueRef top = std::move(sp[-1]);
        sp[-1] = std::move(sp[-2]);
        sp[-2] = std::move(top);
    }
    ADVANCE(1);

op_POP:
    NEED(1);
    DROP_TOP();
    ADVANCE(1);

op_PUSH_UNDEFINED:
op_PUSH_NULL: {
    TAKE_CELL(v);
    v->m_type = ip->opcode == kOp_PUSH_NULL ? kJsNull : kJsUndefined;
    PUSH_CELL(v);
    // Followed by RETURN (a bare return, the end of a function body): return at once.
    if ((ip[1].opcode == kOp_RETURN || ip[1].opcode == kOp_END) && CAN_FUSE(1)) goto returned;
    ADVANCE(1);
}

op_PUSH_BOOL: {
    TAKE_CELL(v);
    v->m_type = kJsBoolean;
    v->m_boolean = ip->w != 0 ? 1 : 0;
    PUSH_CELL(v);
    ADVANCE(1);
}

op_PUSH_INT: {
    // An int constant as the right operand of int arithmetic or a comparison: both instructions
    // at once, without a cell for the constant.
    JsValue* a = sp > bottom ? sp[-1].Get() : nullptr;
    if (JsValue::TypeOf(a) == kJsInt) {
        int32_t result = 0;
        const Combined combined = IntRule(ip[1].opcode, a->m_int, static_cast<int32_t>(ip->w), &result);
        if (combined != kSeparate && CAN_FUSE(1)) {
            if (combined == kCombinedCompare && IsConditionalJump(ip[2].opcode) && CAN_FUSE(1)) {
                DROP_TOP();
                if (result == (ip[2].opcode == kOp_JUMP_IF_TRUE)) JUMP_TO(ip[2].w);
                ADVANCE(3);
            }
            // The result replaces a: in a's own cell when only the stack holds it.
            if (a->m_refCount != 1) {
                TAKE_CELL(r);
                sp[-1] = JsValueRef(r);
                a = r;
            }
            a->m_type = combined == kCombinedCompare ? kJsBoolean : kJsInt;
            a->m_int = result;
            ADVANCE(2);
        }
    }
    TAKE_CELL(v);
    v->m_type = kJsInt;
    v->m_int = static_cast<int32_t>(ip->w);
    PUSH_CELL(v);
    ADVANCE(1);
}

// d = expression, with every local of the expression an int and every step by the int rules:
// the result goes into d's cell as ASSIGN would copy it, without a cell pushed or made. Else
// (and when the watchdog would have to be asked inside) the image's instructions run one by
// one, starting with the PUSH_LOCAL this one stands for.
op_INT_STATEMENT: {
    const JsInstruction* in = c->m_code + INDEX();
    const JsInstruction* const end = in + ip->b1 - 2;
    if (in->w >= frameSize) goto op_PUSH_LOCAL;
    JsValue* to = frame[in->w].Get();
    if (!to || to->m_type >= kJsString) goto op_PUSH_LOCAL;
    if (const uint32_t first = static_cast<uint32_t>(ip->b2) << 8 | ip->b3) {
        // As a chain: the value so far stays in a register.
        const JsQuickStep* step = c->m_quickSteps + first;
        const JsQuickStep* const last = step + step[-1].operand;
        int32_t value = 0;
        for (;;) {
            int32_t operand = static_cast<int32_t>(step->operand);
            if (step->local) {
                if (step->operand >= frameSize) goto op_PUSH_LOCAL;
                const JsValue* v = frame[step->operand].Get();
                if (JsValue::TypeOf(v) != kJsInt) goto op_PUSH_LOCAL;
                operand = v->m_int;
            }
            if (step == c->m_quickSteps + first) {
                value = operand;
            } else if (step->opcode == kOp_ADD) {
                value = JsOperators::WrapAdd(value, operand);
            } else if (step->opcode == kOp_SUB) {
                value = JsOperators::WrapSub(value, operand);
            } else if (step->opcode == kOp_MUL) {
                if (!JsOperators::IntProduct(value, operand)) goto op_PUSH_LOCAL;
                value = JsOperators::WrapMul(value, operand);
            } else {
                if (!JsOperators::IntRemainder(operand)) goto op_PUSH_LOCAL;
                value = JsOperators::IntMod(value, operand);
            }
            if (++step == last) break;
        }
        if (!CAN_FUSE(ip->b1 - 1)) goto op_PUSH_LOCAL;
        to->m_string = nullptr;
        to->m_int = value;
        to->m_type = kJsInt;
        ADVANCE(ip->b1);
    }
    int32_t values[kQuickMaxDepth];
    int32_t* top = values;   // one past the last value
    for (++in; in < end; ++in) {
        if (in->opcode == kOp_PUSH_INT) {
            *top++ = static_cast<int32_t>(in->w);
        } else if (in->opcode == kOp_PUSH_LOCAL) {
            if (in->w >= frameSize) goto op_PUSH_LOCAL;
            const JsValue* v = frame[in->w].Get();
            if (JsValue::TypeOf(v) != kJsInt) goto op_PUSH_LOCAL;
            *top++ = v->m_int;
        } else {
            // Tested one by one rather than through IntRule's table: these branches predict.
            --top;
            const int32_t x = top[-1], y = top[0];
            if (in->opcode == kOp_ADD) {
                top[-1] = JsOperators::WrapAdd(x, y);
            } else if (in->opcode == kOp_SUB) {
                top[-1] = JsOperators::WrapSub(x, y);
            } else if (in->opcode == kOp_MUL) {
                if (!JsOperators::IntProduct(x, y)) goto op_PUSH_LOCAL;
                top[-1] = JsOperators::WrapMul(x, y);
            } else {
                if (!JsOperators::IntRemainder(y)) goto op_PUSH_LOCAL;
                top[-1] = JsOperators::IntMod(x, y);
            }
        }
    }
    if (!CAN_FUSE(ip->b1 - 1)) goto op_PUSH_LOCAL;
    to->m_string = nullptr;
    to->m_int = values[0];
    to->m_type = kJsInt;
    ADVANCE(ip->b1);
}

// x < k with its jump: as the PUSH_LOCAL handler combines the four.
#define LOCAL_COMPARE_JUMP(name, relation, onTrue)                                               \
    op_LOCAL_##name : {                                                                           \
        if (ip->w >= frameSize) goto op_PUSH_LOCAL;                                              \
        const JsValue* a = frame[ip->w].Get();                                                   \
        if (JsValue::TypeOf(a) != kJsInt || !CAN_FUSE(3)) goto op_PUSH_LOCAL;                    \
        if ((a->m_int relation static_cast<int32_t>(ip[1].w)) == (onTrue)) JUMP_TO(ip[3].w);     \
        ADVANCE(4);                                                                              \
    }
    LOCAL_COMPARE_JUMP(LT_JUMP_IF_TRUE, <, true)
    LOCAL_COMPARE_JUMP(LT_JUMP_IF_FALSE, <, false)
    LOCAL_COMPARE_JUMP(LE_JUMP_IF_TRUE, <=, true)
    LOCAL_COMPARE_JUMP(LE_JUMP_IF_FALSE, <=, false)
    LOCAL_COMPARE_JUMP(GE_JUMP_IF_TRUE, >=, true)
    LOCAL_COMPARE_JUMP(GE_JUMP_IF_FALSE, >=, false)
    LOCAL_COMPARE_JUMP(GT_JUMP_IF_TRUE, >, true)
    LOCAL_COMPARE_JUMP(GT_JUMP_IF_FALSE, >, false)
#undef LOCAL_COMPARE_JUMP

// x op k: a new cell with the result, as the PUSH_LOCAL handler makes it.
#define LOCAL_ARITHMETIC(name)                                                                   \
    op_LOCAL_##name : {                                                                           \
        if (ip->w >= frameSize) goto op_PUSH_LOCAL;                                              \
        const JsValue* a = frame[ip->w].Get();                                                   \
        int32_t result = 0;                                                                      \
        if (JsValue::TypeOf(a) != kJsInt ||                                                      \
            IntRule(kOp_##name, a->m_int, static_cast<int32_t>(ip[1].w), &result) != kCombinedInt || \
            !CAN_FUSE(2))                                                                        \
            goto op_PUSH_LOCAL;                                                                  \
        TAKE_CELL(r);                                                                            \
        r->m_type = kJsInt;                                                                      \
        r->m_int = result;                                                                       \
        PUSH_CELL(r);                                                                            \
        ADVANCE(3);                                                                              \
    }
    LOCAL_ARITHMETIC(ADD)
    LOCAL_ARITHMETIC(SUB)
    LOCAL_ARITHMETIC(MUL)
    LOCAL_ARITHMETIC(MOD)
#undef LOCAL_ARITHMETIC

// return x: the variable's cell is the result.
op_LOCAL_RETURN: {
    if (ip->w >= frameSize) goto op_PUSH_LOCAL;
    JsValue* a = frame[ip->w].Get();
    if (!a || !CAN_FUSE(1)) goto op_PUSH_LOCAL;
    PUSH_CELL(a);
    goto returned;
}

op_PUSH_LOCAL: {
    if (ip->w >= frameSize) goto invalidOp;
    JsValueRef& local = frame[ip->w];
    if (!local.Get()) {
        TAKE_CELL(v);
        local.Set(v);
    }
    JsValue* a = local.Get();
    if (a->m_type == kJsInt) {
        // i < k with its jump, i op k, and i++ as a statement: the variable is read or changed
        // where it is, without being pushed.
        const uint8_t next = ip[1].opcode;
        if (next == kOp_PUSH_INT) {
            int32_t result = 0;
            const Combined combined = IntRule(ip[2].opcode, a->m_int, static_cast<int32_t>(ip[1].w), &result);
            if (combined == kCombinedCompare && IsConditionalJump(ip[3].opcode) && CAN_FUSE(3)) {
                if (result == (ip[3].opcode == kOp_JUMP_IF_TRUE)) JUMP_TO(ip[3].w);
                ADVANCE(4);
            }
            if (combined != kSeparate && CAN_FUSE(2)) {
                TAKE_CELL(r);
                r->m_type = combined == kCombinedCompare ? kJsBoolean : kJsInt;
                r->m_int = result;
                PUSH_CELL(r);
                ADVANCE(3);
            }
        } else if (next >= kOp_PREINC && next <= kOp_POSTDEC && ip[2].opcode == kOp_POP && CAN_FUSE(2)) {
            a->m_int = JsOperators::WrapAdd(a->m_int, next == kOp_PREINC || next == kOp_POSTINC ? 1 : -1);
            ADVANCE(3);
        }
    }
    PUSH_CELL(a);
    // Two variables in a row (the operands of `a + b`, `x = x + ...`), unless the second starts
    // a pair of its own.
    if (ip[1].opcode == kOp_PUSH_LOCAL && ip[1].w < frameSize && frame[ip[1].w].Get() &&
        ip[2].opcode != kOp_PUSH_INT && (ip[2].opcode < kOp_PREINC || ip[2].opcode > kOp_POSTDEC) && CAN_FUSE(1)) {
        PUSH_CELL(frame[ip[1].w].Get());
        ADVANCE(2);
    }
    ADVANCE(1);
}

op_PUSH_GLOBAL: {
    const uint32_t w = ip->w;
    if (w >= static_cast<uint32_t>(c->m_globals.Count())) goto invalidOp;
    JsValueRef& global = c->m_globals[static_cast<int32_t>(w)].m_value;
    if (!global.Get()) {
        TAKE_CELL(v);
        global.Set(v);
    }
    PUSH_CELL(global.Get());
    ADVANCE(1);
}

op_PUSH_THIS: {
    // this.name: the property of the object itself, without the copy of `this` that GET_PROP
    // would drop at once.
    if (ip[1].opcode == kOp_GET_PROP && act.self && act.self->IsObject() &&
        ip[1].w < static_cast<uint32_t>(c->m_names.Count()) && CAN_FUSE(1)) {
        JsObject* object = (*act.self)->m_object;
        if (JsValue* v = OwnPlainProperty(object, c->m_names[static_cast<int32_t>(ip[1].w)].Get())) {
            PUSH_CELL(v);
            ADVANCE(2);
        }
        SAVE_STACK();
        {
            RefPtr<JsObject> held = object;
            JsValueRef value;
            held->GetProperty(c->m_names[static_cast<int32_t>(ip[1].w)].Get(), &value, act.cx);
            if (!stack.Push(std::move(value))) goto memoryEmpty;
        }
        LOAD_STACK();
        ADVANCE(2);
    }
    JsValue* v = CopyValue(act.cx, act.self ? act.self->Get() : nullptr);
    if (!v) {
        SAVE_STACK();
        goto memoryEmpty;
    }
    PUSH_CELL(v);
    ADVANCE(1);
}

// GET_PROP and GET_METHOD on an object; other operands take the general step, which converts them.
op_GET_PROP:
op_GET_METHOD: {
    NEED(1);
    if (ip->w >= static_cast<uint32_t>(c->m_names.Count())) goto slow;
    if (ip->opcode == kOp_GET_PROP && c->m_names[static_cast<int32_t>(ip->w)].Get() == c->Atom(kAtomLength)) {
        // The length of a string or an array, as their get of "length" answers it (a string's
        // wrapper object would be made only to be dropped).
        JsValue* v = sp[-1].Get();
        int32_t length = -1;
        if (JsValue::TypeOf(v) == kJsString)
            length = v->m_string->m_length;
        else if (JsValue::IsObject(v) && IsArray(v->m_object))
            length = static_cast<JsArray*>(v->m_object)->m_elements.Count();
        if (length >= 0) {
            TAKE_CELL(r);
            r->m_type = kJsInt;
            r->m_int = length;
            SAVE_STACK();
            stack.Back() = JsValueRef(r);
            LOAD_STACK();
            ADVANCE(1);
        }
    }
    if (!sp[-1].IsObject()) goto slow;
    // An own property of a plain object: the stored cell itself, as its get hands it out.
    if (JsValue* v = OwnPlainProperty(sp[-1]->m_object, c->m_names[static_cast<int32_t>(ip->w)].Get())) {
        if (ip->opcode == kOp_GET_METHOD) {
            PUSH_CELL(v);
            ADVANCE(1);
        }
        JsValue* object = sp[-1].Detach();
        new (&sp[-1]) JsValueRef(v);
        if (!DropQuietly(object)) {
            SAVE_STACK();
            JsValue::Free(object);
            LOAD_STACK();
        }
        ADVANCE(1);
    }
    {
        RefPtr<JsObject> object = sp[-1]->m_object;
        SAVE_STACK();
        JsValueRef value;
        object->GetProperty(c->m_names[static_cast<int32_t>(ip->w)].Get(), &value, act.cx);
        if (ip->opcode == kOp_GET_PROP) {
            stack.Back() = std::move(value);
        } else if (!stack.Push(std::move(value))) {
            goto memoryEmpty;
        }
    }
    LOAD_STACK();
    ADVANCE(1);
}

// PUT_PROP (the value stays as the result) and INIT_PROP (the object stays) on an object.
op_PUT_PROP:
op_INIT_PROP:
    NEED(2);
    if (!sp[-2].IsObject() || ip->w >= static_cast<uint32_t>(c->m_names.Count())) goto slow;
    {
        // A store that converts (a length) may run script that reassigns the object's variable.
        RefPtr<JsObject> object = sp[-2]->m_object;
        JsValue* value = sp[-1].Get();
        SAVE_STACK();
        if (!object->PutProperty(c->m_names[static_cast<int32_t>(ip->w)].Get(), value, 1)) {
            exception = std::move(c->m_pendingException);
            goto raise;
        }
    }
    if (ip->opcode == kOp_PUT_PROP) {
        // Followed by POP (an assignment statement), the value is dropped with the object.
        if (ip[1].opcode == kOp_POP && CAN_FUSE(1)) {
            stack.Pop();
            stack.Pop();
            LOAD_STACK();
            ADVANCE(2);
        }
        stack[stack.Count() - 2] = std::move(stack.Back());
    }
    stack.Pop();
    LOAD_STACK();
    ADVANCE(1);

// An array and an int index of 0 or more: its own indexed get and put, without the key's
// resolution and the operand's conversion. Other keys and other objects take the general step.
op_GET_ELEM: {
    NEED(2);
    JsValue* o = sp[-2].Get();
    JsValue* k = sp[-1].Get();
    if (!JsValue::IsObject(o) || !IsArray(o->m_object) || JsValue::TypeOf(k) != kJsInt || k->m_int < 0) goto slow;
    SAVE_STACK();
    {
        JsValueRef value;
        static_cast<JsArray*>(o->m_object)->JsArray::GetIndex(k->m_int, &value, act.cx);
        stack.Pop();
        stack.Back() = std::move(value);
    }
    LOAD_STACK();
    ADVANCE(1);
}

// The value stays as the result.
op_PUT_ELEM: {
    NEED(3);
    JsValue* o = sp[-3].Get();
    JsValue* k = sp[-2].Get();
    if (!JsValue::IsObject(o) || !IsArray(o->m_object) || JsValue::TypeOf(k) != kJsInt || k->m_int < 0) goto slow;
    SAVE_STACK();
    {
        // Held: the element it replaces may hold the last other reference to the array.
        RefPtr<JsObject> array = o->m_object;
        static_cast<JsArray*>(array.Get())->JsArray::PutIndex(k->m_int, stack.Back().Get(), 1);
        stack[stack.Count() - 3] = std::move(stack.Back());
        stack.Pop();
        stack.Pop();
    }
    LOAD_STACK();
    ADVANCE(1);
}

op_PUSH_STRING: {
    if (ip->w >= static_cast<uint32_t>(c->m_literals.Count())) goto slow;
    TAKE_CELL(v);
    JsString* literal = c->m_literals[static_cast<int32_t>(ip->w)].Get();
    if (literal) {
        ++literal->m_refCount;
        v->m_type = kJsString;
        v->m_string = literal;
    }
    PUSH_CELL(v);
    ADVANCE(1);
}

op_JUMP:
    JUMP_TO(ip->w);

op_JUMP_IF_TRUE:
op_JUMP_IF_FALSE: {
    NEED(1);
    JsValue* v = sp[-1].Get();
    const bool truth = JsValue::TypeOf(v) == kJsBoolean ? v->BooleanValue() : JsValue::ToBoolean(v) != 0;
    DROP_TOP();
    if (truth == (ip->opcode == kOp_JUMP_IF_TRUE)) JUMP_TO(ip->w);
    ADVANCE(1);
}

op_CALL:
    callKind = kJsCallPlain;
    goto call;
op_CALL_METHOD:
    callKind = kJsCallMethod;
    goto call;
op_NEW:
    callKind = kJsCallConstruct;
call: {
    const uint32_t argc = ip->w;
    if (sp - bottom < static_cast<int64_t>(argc) + (callKind == kJsCallMethod ? 2 : 1)) goto invalidOp;
    JsValue* f = sp[-static_cast<int64_t>(argc) - 1].Get();
    CallStatus status;
    if (callKind != kJsCallConstruct && argc <= kInlineArguments && JsValue::IsObject(f) &&
        IsScriptFunction(f->m_object) && !c->ReadsArguments(static_cast<JsScriptFunction*>(f->m_object)->m_entry)) {
        SAVE_STACK();
        status = CallScript(c, callKind, argc, &exception);
    } else {
        status = CallFromStack(c, act.cx, callKind, argc, sp, &exception);
    }
    POISON_STACK();
    if (status == kCallRaised) goto raise;
    if (status == kCallNoMemory) goto memoryEmpty;
    // Followed by POP (a call statement), the result is dropped at once.
    if (ip[1].opcode == kOp_POP && stack.Count() > act.stackBase && CAN_FUSE(1)) {
        stack.Pop();
        LOAD_STACK();
        ADVANCE(2);
    }
    LOAD_STACK();
    ADVANCE(1);
}

op_RETURN:
op_END:
    // A return with nothing pushed answers undefined, never a caller's value.
    if (sp <= bottom) {
        TAKE_CELL(v);
        PUSH_CELL(v);
    }
returned:
    SAVE_STACK();
    answer = 1;
    goto leave;

op_LINE:
    c->m_sourceLine = static_cast<int32_t>(ip->w);
    ADVANCE(1);

// Everything else, and the cases the handlers above leave to the full rules.
op_DIV:
op_PLUS:
op_NEG:
op_NOT:
op_EQ:
op_NE:
op_STRICTEQ:
op_STRICTNE:
op_INSTANCEOF:
op_IN:
op_TYPEOF:
op_BITAND:
op_BITXOR:
op_BITOR:
op_BITNOT:
op_SHL:
op_SAR:
op_SHR:
op_PUSH_FLOAT:
op_NEW_OBJECT:
op_NEW_FUNCTION:
op_NEW_ARRAY:
op_DELETE_PROP:
op_GET_ELEM_METHOD:
op_DELETE_ELEM:
op_APPEND:
op_THROW:
op_TRY:
op_END_TRY:
op_FINALLY_TEST:
op_RETHROW:
op_SOURCE:
op_GET_ELEM_KEEP:
op_NEW_VECTOR:
op_GET_COMPONENT:
op_GET_COMPONENT_KEEP:
op_SET_VAR_COMPONENT:
op_SET_PROP_COMPONENT:
op_SET_ELEM_COMPONENT:
slow: {
    SAVE_STACK();
    act.index = INDEX();
    const Step step = General(act, c->m_code[act.index]);
    ip = code + (step == kStepNext ? act.index + 1 : act.index);
    if (step == kStepRaise) goto raise;
    if (step == kStepMemoryEmpty) goto memoryEmpty;
    LOAD_STACK();
    if (step == kStepReturn) goto returned;
    NEXT();
}

invalidOp:
    SAVE_STACK();
    exception.Set(NewError(act.cx, kJsError, kInvalidOpcode));
    // fall through
raise: {
    const int32_t index = UnwindAt(act.cx, INDEX(), act, exception.Get());
    if (index >= 0) {
        exception.Clear();
        ip = code + index;
        LOAD_STACK();
        NEXT();
    }
    answer = 0;
    goto leave;
}

watchdogStep:
    if (c->CountWatchdog()) [[unlikely]]
        goto watchdogLimit;
    goto* handlers[ip->opcode];

// The watchdog at its limit: its callback may run other code (script too), so the vector is
// in step while it does.
watchdogLimit:
    SAVE_STACK();
    if (!c->AnswerWatchdog()) goto stopWatchdog;
    LOAD_STACK();
    goto* handlers[ip->opcode];

// The three stops end the activation whatever handlers it has.
stopWatchdog:
    exception.Set(NewError(act.cx, kJsError, kTooLong));
    UnwindAt(act.cx, INDEX(), act, exception.Get());
    answer = 0;
    goto leave;

stopMemory:
    SAVE_STACK();
memoryEmpty:
    exception.Set(NewError(act.cx, kJsError, kMemoryEmpty));
    UnwindAt(act.cx, INDEX(), act, exception.Get());
    answer = 0;
    if (JsOutOfMemoryCallback callback = c->m_outOfMemoryCallback) {
        c->m_outOfMemoryCallback = nullptr;
        callback(c->m_outOfMemoryUser);
    }

leave:
    // Entries this activation pushed and did not remove would otherwise catch the caller's
    // next exception.
    if (act.handlers > 0) {
        const int32_t count = c->m_handlerStack.Count();
        c->m_handlerStack.Resize(count > act.handlers ? count - act.handlers : 0);
    }
    --c->m_nestingDepth;
    return answer;

#undef SAVE_STACK
#undef POISON_STACK
#undef LOAD_STACK
#undef INDEX
#undef ASSERT_LOOKAHEAD
#undef NEXT
#undef ADVANCE
#undef JUMP_TO
#undef CAN_FUSE
#undef NEED
#undef PUSH_CELL
#undef TAKE_CELL
#undef DROP_TOP
#undef INT_OPERANDS
#undef RESULT_OF_TWO
}
