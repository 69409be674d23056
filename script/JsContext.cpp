// The script context: loading an image, globals, host configuration, factories, cached
// objects, and the ordered destruction that takes reference cycles apart.
#include "script/JsContextState.h"

#include <cstring>
#include <new>

#include "hux/Heap.h"
#include "script/JsImage.h"
#include "script/JsQuickCode.h"

// --- handles ---

JsContextRef::JsContextRef() : m_context(nullptr) {}

JsContextRef::JsContextRef(const JsContextRef& other) : m_context(other.m_context) {
    // The count is raised through the handle just copied, so both handles now own the context
    // together.
    if (m_context) ++JsContextOf(this)->m_refCount;
}

JsContextRef& JsContextRef::operator=(const JsContextRef& other) {
    // Handles to the same context leave early. Without this, self-assignment of the last handle
    // would delete the context in Drop and then read it again.
    if (other.m_context == m_context) return *this;
    Drop();
    m_context = other.m_context;
    if (m_context) ++JsContextOf(this)->m_refCount;
    return *this;
}

JsContextRef::~JsContextRef() {
    Drop();
}

void JsContextRef::Drop() {
    JsContextState* context = JsContextOf(this);
    // The handle is emptied before the count falls, so it no longer points at the context while
    // the destructor runs.
    m_context = nullptr;
    if (context && --context->m_refCount <= 0) delete context;
}

// --- construction ---

namespace {

struct StandardName {
    const char16_t* text;
    int32_t length;
};
// A name's position here is its index in m_atoms, which code reads through constants such as
// kAtomMessage. The order must therefore match those constants, and each length must match its
// text.
constexpr StandardName kStandardNames[kStandardAtomCount] = {
    {u"prototype", 9}, {u"length", 6},  {u"callee", 6},   {u"constructor", 11},
    {u"message", 7},   {u"name", 4},    {u"toString", 8}, {u"valueOf", 7},
};

constexpr int32_t kValueStackReserve = 30;
constexpr int32_t kLocalsStackReserve = 100;

}  // namespace

JsContextState::JsContextState() {
    // This back pointer is set without raising m_refCount. A counted one would keep the count
    // above zero and the context could never be deleted.
    m_self.m_context = this;
}

bool JsContextState::Load(const uint8_t* image, size_t size, bool verified) {
    JsImageLayout layout;
    if (verified) {
        if (!JsVerifyImage(image, size, &layout)) return false;
    } else {
        // Without a size there is nothing to check the layout against, so it is taken as the image
        // states it, and the two passes over the code below are skipped as well.
        JsTrustedImageLayout(image, &layout);
    }
    m_code = layout.code;
    m_codeCount = layout.codeCount;
    if (verified) {
        // This pass uses each opcode as an index into kJsOpcodeInfo, so it may run only after
        // JsVerifyImage has accepted the image and m_code and m_codeCount are set.
        FindArgumentReads();
        const JsQuickCode quick = JsBuildQuickCode(m_code, m_codeCount);
        m_quickCode = quick.code;
        m_quickSteps = quick.steps;
    }

    // The declared counts only size the arrays; a pool cannot hold more texts than units.
    auto reserve = [](auto& array, uint32_t declared, uint32_t room) {
        // The smaller number wins: 1000 declared literals in a pool of 40 units reserve room for
        // 40.
        return array.Reserve(declared < room ? declared : room);
    };
    bool ok = reserve(m_literals, layout.literalCount, layout.literalUnits);
    JsForEachText16(layout.literals, layout.literalUnits, [&](const char16_t* text, uint32_t length) {
        // The callback cannot stop the walk, so ok does it: after one failure each later text
        // makes no string and ok stays false.
        JsString* s = ok ? JsString::CreateN(text, static_cast<int32_t>(length)) : nullptr;
        ok = s && m_literals.Push(JsStringRef::Adopt(s));
    });
    ok = ok && reserve(m_names, layout.nameCount, layout.nameUnits);
    JsForEachText16(layout.names, layout.nameUnits, [&](const char16_t* text, uint32_t length) {
        if (!ok) return;
        // An empty name makes no atom; its entry stays null so later indices keep their place.
        JsAtom* atom = m_nameTable.InternName(text, static_cast<int32_t>(length));
        ok = (atom || length == 0) && m_names.Push(JsAtomRef::Adopt(atom));
    });
    ok = ok && reserve(m_globals, layout.globalCount, layout.globalBytes);
    JsForEachText8(layout.globals, layout.globalBytes, [&](const char* text, uint32_t) {
        JsValue* cell = ok ? m_valuePool.Take() : nullptr;
        // The slot keeps the text pointer it is given, not a copy, so that text must stay in
        // memory as long as the context does.
        ok = cell && m_globals.Push(JsGlobalSlot{text, JsValueRef(cell)});
    });
    for (int i = 0; ok && i < kStandardAtomCount; ++i) {
        m_atoms[i] = JsAtomRef::Adopt(m_nameTable.InternName(kStandardNames[i].text, kStandardNames[i].length));
        ok = static_cast<bool>(m_atoms[i]);
    }
    // Both spare lists get room for kMaxSpares here, the same limit that TeardownFrame and
    // ReturnCachedObject test before they push.
    return ok && m_valueStack.Reserve(kValueStackReserve) && m_localsStack.Reserve(kLocalsStackReserve) &&
           m_spareArguments.Reserve(JsContextState::kMaxSpares) && m_spareObjects.Reserve(JsContextState::kMaxSpares);
}

int JsContextState::Create(JsContextRef* cx, const void* image, size_t size, bool verify) {
    if (!cx) return 0;
    // The old context is let go before anything is checked, so after a failure the handle is empty
    // and does not still hold the previous context.
    cx->Drop();
    // A sized image must hold a whole header before it is read.
    if (!image || (verify && size < sizeof(JsImageHeader)) || !JsImageHasValidHeader(image)) return 0;
    auto* context = new (std::nothrow) JsContextState;
    if (!context) return 0;
    // Every allocation of the load is checked: a context that cannot be built whole is not made.
    if (!context->Load(static_cast<const uint8_t*>(image), size, verify)) {
        // No handle owns the context yet, so it is deleted directly. The destructor must therefore
        // cope with a load that stopped at any step, for example with no globals or atoms.
        delete context;
        return 0;
    }
    // The single count belongs to cx. The pointer is then assigned directly, which bypasses the
    // counting that copying a handle would do.
    context->m_refCount = 1;
    cx->m_context = context;
    return 1;
}

int JsContext::CreateFromImage(JsContextRef* cx, const void* image) {
    // The 0 is not a real size: with verify off, Create skips the size test and checks just the
    // header before loading.
    return JsContextState::Create(cx, image, 0, false);
}

int JsContextState::CreateFromImage(JsContextRef* cx, const void* image, size_t size) {
    return Create(cx, image, size, true);
}

int JsContext::IsValidImage(const void* image) {
    // A 1 speaks for the header alone. The size is not known here, so the image can still be
    // refused by a sized load.
    return image && JsImageHasValidHeader(image) ? 1 : 0;
}

// --- destruction ---

JsContextState::~JsContextState() {
    // 1. The prototypes let go of their properties and prototypes: this breaks the cycles
    //    between prototypes, constructors and objects.
    static constexpr JsPrototypeSlot kTeardownOrder[] = {
        kProtoObject, kProtoNativeFunction, kProtoScriptFunction, kProtoArray, kProtoString,
        kProtoBoolean, kProtoInt, kProtoFloat, kProtoError, kProtoEvalError, kProtoRangeError,
        kProtoReferenceError, kProtoSyntaxError, kProtoTypeError, kProtoURIError, kProtoVector,
    };
    // The slots keep their objects during this pass and are cleared in step 3, so a prototype that
    // others refer to is still there when its turn comes. Slots that were never filled are
    // skipped.
    for (JsPrototypeSlot slot : kTeardownOrder)
        if (m_prototypes[slot].IsObject()) m_prototypes[slot]->m_object->ClearForTeardown();

    // 2. The stacks and spare lists.
    m_valueStack.Free();
    m_localsStack.Free();
    m_spareArguments.Free();
    m_spareObjects.Free();

    // 3. Source name, pending exception, prototypes (last first), standard atoms (last first).
    m_sourceName.Reset();
    m_pendingException.Clear();
    for (int i = kPrototypeCount - 1; i >= 0; --i) m_prototypes[i].Clear();
    for (int i = kStandardAtomCount - 1; i >= 0; --i) m_atoms[i].Reset();

    // 4. The name table (the image's atoms are then only freed), handler stack, globals, names
    //    and literals.
    m_nameTable.Clear();
    // These arrays were built for the context during the load, so it frees them. m_code came from
    // the image's layout and is left alone.
    qorHuxFree(m_argumentsUse);
    qorHuxFree(m_quickCode);
    qorHuxFree(m_quickSteps);
    m_handlerStack.Free();
    // Globals hold cells of m_valuePool, so they must let go before the pool is destroyed below. A
    // reference released later would touch a freed block.
    m_globals.Free();
    m_names.Free();
    m_literals.Free();

    // 5. Every live object is cleared, every payload released, the blocks freed.
    m_valuePool.Destroy();
    m_vectorPool.Destroy();

    // 6. The heap use goes last, with the m_heapUse member.
    m_self.m_context = nullptr;
}

// --- globals ---

namespace {

// The search is linear and compares whole names, so if a name occurs twice the first slot answers.
// The returned pointer leads into m_globals and would not survive that array growing.
JsGlobalSlot* FindGlobal(JsContextState* context, const char* name) {
    if (!context || !name) return nullptr;
    for (int32_t i = 0; i < context->m_globals.Count(); ++i)
        if (std::strcmp(context->m_globals[i].m_name, name) == 0) return &context->m_globals[i];
    return nullptr;
}

}  // namespace

int JsContext::SetGlobal(JsContextRef* cx, const char* name, JsValue* value) {
    // Only names the image declared can be set; an unknown name does not create a global.
    if (JsGlobalSlot* slot = FindGlobal(JsContextOf(cx), name)) {
        slot->m_value.Store(value);
        return 1;
    }
    // The value is given up even when the name is unknown, so a new cell with count 0 that no slot
    // took is not left behind.
    JsValue::Drop(value);
    return 0;
}

int JsContext::SetGlobalInt(JsContextRef* cx, const char* name, int32_t value) {
    JsGlobalSlot* slot = FindGlobal(JsContextOf(cx), name);
    // The slot is looked up before NewInt is called, so an unknown name costs no cell.
    if (!slot) return 0;
    slot->m_value.Store(NewInt(cx, value));
    return 1;
}

void JsContext::GetGlobal(JsValueRef* result, JsContextRef* cx, const char* name) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return result->Clear();
    JsGlobalSlot* slot = FindGlobal(context, name);
    // An unknown name reads as undefined, the same as a declared global that was never set. Only a
    // missing context leaves the result cleared.
    result->Store(slot ? slot->m_value.Get() : NewUndefined(cx));
}

void JsContext::DefineMethods(JsContextRef* cx, JsValue* object, const JsMethodEntry* table) {
    if (!JsContextOf(cx) || !table) return;
    // The table carries no count: the walk ends at the first row without a name or callback, so
    // each table needs its closing empty row.
    for (const JsMethodEntry* row = table; row->name && row->callback; ++row) {
        // The function and its name are held by local references while PutProperty runs, and these
        // are released at the end of each round.
        JsValueRef function(NewNativeFunction(cx, row->callback, row->declaredCount));
        JsAtomRef name = JsAtomRef::Adopt(InternName(cx, row->name, row->nameLength));
        JsValue::PutProperty(object, name.Get(), function.Get());
    }
}

// --- host configuration ---

void JsContext::SetOutOfMemoryCallback(JsContextRef* cx, JsOutOfMemoryCallback cb, void* user) {
    if (JsContextState* c = JsContextOf(cx)) {
        c->m_outOfMemoryCallback = cb;
        c->m_outOfMemoryUser = user;
    }
}

void JsContext::SetOutputCallback(JsContextRef* cx, JsOutputCallback cb, void* user) {
    if (JsContextState* c = JsContextOf(cx)) {
        c->m_outputCallback = cb;
        c->m_outputUser = user;
    }
}

void JsContext::SetErrorOutputCallback(JsContextRef* cx, JsOutputCallback cb, void* user) {
    if (JsContextState* c = JsContextOf(cx)) {
        c->m_errorOutputCallback = cb;
        c->m_errorOutputUser = user;
    }
}

void JsContext::SetWatchdog(JsContextRef* cx, uint32_t limit, JsWatchdogCallback cb, void* user) {
    if (JsContextState* c = JsContextOf(cx)) {
        c->m_watchdogLimit = limit;
        c->m_watchdogCallback = cb;
        c->m_watchdogUser = user;
    }
}

void* JsContext::GetUserData(JsContextRef* cx) {
    JsContextState* c = JsContextOf(cx);
    return c ? c->m_userData : nullptr;
}

void* JsContext::SetUserData(JsContextRef* cx, void* user) {
    JsContextState* c = JsContextOf(cx);
    if (!c) return nullptr;
    // The old pointer is returned so that a host can put it back later. A null answer can mean
    // either no context or no earlier data.
    void* previous = c->m_userData;
    c->m_userData = user;
    return previous;
}

void JsContext::SetPendingException(JsContextRef* cx, JsValue* value) {
    if (JsContextState* c = JsContextOf(cx)) c->m_pendingException.Store(value);
}

JsString* JsContext::GetSourceName(JsContextRef* cx) {
    JsContextState* c = JsContextOf(cx);
    if (c && c->m_sourceName) {
        // The caller receives a counted reference here, just as it does with the new empty string
        // below, so it releases the result the same way in both cases.
        ++c->m_sourceName->m_refCount;
        return c->m_sourceName.Get();
    }
    return JsString::CreateN(nullptr, 0);
}

int32_t JsContext::GetSourceLine(JsContextRef* cx) {
    JsContextState* c = JsContextOf(cx);
    return c ? c->m_sourceLine : -1;
}

// --- names ---

JsAtom* JsContext::InternName(JsContextRef* cx, const char16_t* text, int32_t length) {
    JsContextState* c = JsContextOf(cx);
    return c ? c->m_nameTable.InternName(text, length) : nullptr;
}

JsAtom* JsContext::InternText(JsContextRef* cx, const char16_t* text) {
    JsContextState* c = JsContextOf(cx);
    return c ? c->m_nameTable.InternText(text) : nullptr;
}

// --- factories ---

// Hands a held cell back with count 0, the way constructors return cells.
JsValue* JsContextState::Unhold(JsValueRef& ref) {
    // Detach empties the reference without lowering the count. Lowering it by hand takes a cell
    // from 1 to 0 without freeing it, which letting the reference go out of scope would do.
    JsValue* v = ref.Detach();
    if (v) --v->m_refCount;
    return v;
}

JsValue* JsContext::NewObject(JsContextRef* cx) {
    if (!JsContextOf(cx)) return nullptr;
    auto* object = new JsObject(cx);
    if (object) object->m_plain = true;
    return NewObjectValue(cx, object);
}

JsValue* JsContext::NewArray(JsContextRef* cx, int32_t count, JsValue** values) {
    if (!JsContextOf(cx)) return nullptr;
    auto* array = new JsArray(cx);
    if (!array) return nullptr;
    // Room for all elements is reserved once before the loop. Without a values array, a count of 3
    // appends three times from null.
    if (count > 0 && array->m_elements.Reserve(count))
        for (int32_t i = 0; i < count; ++i) array->AppendCopy(values ? values[i] : nullptr);
    return NewObjectValue(cx, array);
}

JsValue* JsContext::NewErrorWithString(JsContextRef* cx, int kind, JsString* message) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return nullptr;
    auto* error = new JsError(cx);
    if (!error) return nullptr;
    // An unknown kind falls back to the plain Error, which keeps the slot computed below within
    // the error prototypes.
    if (kind < 0 || kind >= kJsErrorKindCount) kind = kJsError;
    // Kind 2 picks slot kProtoError + 2, so the error kinds and the error prototype slots must
    // stay in the same order.
    error->m_prototype.Store(context->Prototype(static_cast<JsPrototypeSlot>(kProtoError + kind)));
    // The new cell is held while the message is attached, then handed back with count 0 by Unhold,
    // like the results of the other factories.
    JsValueRef value(NewObjectValue(cx, error));
    if (message && value.Get()) {
        JsValueRef text(NewString(cx, message));
        error->PutProperty(context->Atom(kAtomMessage), text.Get(), 1);
    }
    return JsContextState::Unhold(value);
}

JsValue* JsContext::NewError(JsContextRef* cx, int kind, const char* message) {
    // No message means an error without a message property of its own, while a text that cannot be
    // allocated gives null and no error at all.
    if (!message) return NewErrorWithString(cx, kind, nullptr);
    JsStringRef text = JsStringRef::Adopt(JsString::FromAscii(message));
    return text ? NewErrorWithString(cx, kind, text.Get()) : nullptr;
}

JsValue* JsContext::NewNativeFunction(JsContextRef* cx, JsNativeCallback callback, int32_t declaredCount) {
    if (!JsContextOf(cx)) return nullptr;
    return NewObjectValue(cx, new JsNativeFunction(cx, callback, declaredCount));
}

void JsContext::TakeCachedObject(JsValueRef* result, JsContextRef* cx) {
    JsContextState* context = JsContextOf(cx);
    if (!context) return result->Clear();
    if (context->m_spareObjects.Empty()) return result->Store(NewObject(cx));
    // The result takes its hold before Pop removes the list's. In the other order the object's
    // count would reach 0 and it would be gone before it could be handed out.
    result->Store(context->m_spareObjects.Back().Get());
    context->m_spareObjects.Pop();
}

void JsContext::ReturnCachedObject(JsContextRef* cx, JsValue* object) {
    JsContextState* context = JsContextOf(cx);
    // When the list is full the object is simply not kept, and it ends with the caller's own
    // release.
    if (!context || !JsValue::IsObject(object) || context->m_spareObjects.Count() >= JsContextState::kMaxSpares) return;
    // Only an object nobody else can see is kept.
    if (object->m_refCount != 1 || object->m_object->m_refCount != 1) return;
    // Properties are removed on return, not on taking, so the values they held are let go now and
    // the next taker finds none.
    object->m_object->ClearProperties();
    // The list adds its hold to the caller's, so the count goes from 1 to 2. The caller must still
    // release its own reference and stop using the object, since TakeCachedObject may hand it to
    // someone else.
    context->m_spareObjects.Push(JsValueRef(object));
}
