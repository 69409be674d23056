// The engine's side of objects: the property map's nodes and inline paths, the class-name texts
// whose addresses identify the engine's classes, the object paths the engine alone takes, and
// the Object constructor and prototype natives.
#pragma once
#include <cstdint>

#include "hux/JsObject.h"

struct JsPropertyMap::Node {
    Node* parent;
    Node* left;
    Node* right;
    JsAtom* atom;
    JsValueRef value;
    uint8_t red;
    HUX_JS_HEAP_ALLOCATED
};

inline JsPropertyMap::~JsPropertyMap() { Clear(); }

// Inline: every property read and store starts here.
inline JsPropertyMap::Node* JsPropertyMap::Find(const JsAtom* atom) const {
    Node* n = m_root;
    while (n && n->atom != atom) n = Less(atom, n->atom) ? n->left : n->right;
    return n;
}

inline void JsPropertyMap::Clear() {
    if (m_root) ClearNodes();
}

template <typename F>
void JsPropertyMap::ForEach(F&& f) const {
    for (Node* n = First(); n; n = Next(n)) f(n->atom, n->value.Get());
}

// Class identity is the address of these texts, never their characters.
extern const char16_t kJsObjectClassName[];
extern const char16_t kJsArrayClassName[];
extern const char16_t kJsNativeFunctionClassName[];
extern const char16_t kJsScriptFunctionClassName[];
extern const char16_t kJsErrorClassName[];

inline void JsObject::ClearProperties() { m_properties.Clear(); }

inline const char16_t* JsObject::ClassName() { return kJsObjectClassName; }

// The global Object constructor and the Object prototype's natives (installed by the standard
// globals).
int JsObjectConstructor(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                        JsValueRef* result);
struct JsObjectProto {
    static int toString(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                        JsValueRef* result);
    static int valueOf(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                       JsValueRef* result);
    static int hasOwnProperty(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                              JsValueRef* result);
    static int isPrototypeOf(JsContextRef* cx, JsValue* self, int kind, int argc, JsValue** argv,
                             JsValueRef* result);
};
