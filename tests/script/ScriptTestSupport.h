// Shared pieces of the script engine tests: a context over an assembled image with the
// built-in prototypes in place, and helpers to read values.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/Script.h"
#include "script/JsContextState.h"
#include "support/ZuptAssembler.h"

// UTF-16 text of a JsString as a std::u16string (and back for comparisons).
inline std::u16string Text(const JsString* s) {
    return s ? std::u16string(s->m_text, static_cast<size_t>(s->m_length)) : u"<null>";
}
// The string conversion of a value, as UTF-8-free ASCII for readable failures.
std::string Str(JsValue* v);
std::string Ascii(const std::u16string& text);

// Collects the pieces an output callback receives.
struct OutputPieces {
    std::vector<std::string> texts;
    static void Collect(const char16_t* text, int32_t length, void* user) {
        static_cast<OutputPieces*>(user)->texts.push_back(Ascii(std::u16string(text, static_cast<size_t>(length))));
    }
};

// Sum of the free chunks of the script heap.
uint64_t ScriptHeapFreeBytes();

// A context made from an image (default: a lone END), with the fifteen prototypes made the
// way the standard globals make them and the Object and Function prototype methods installed.
class ScriptTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Replaces the context by one made from the given image.
    void Load(const ZuptAssembler& z);
    // Drops every cell the fixture keeps outside the context; runs before the context is
    // replaced or destroyed (the cells live in its pools).
    virtual void ReleaseResults() {}

    JsContextState* context() { return JsContextOf(&m_cx); }
    JsContextRef* cx() { return &m_cx; }
    JsAtomRef Atom(const char16_t* name) {
        return JsAtomRef::Adopt(JsContext::InternText(cx(), name));
    }

    JsValue* Int(int32_t v) { return JsContext::NewInt(cx(), v); }
    JsValue* Float(float v) { return JsContext::NewFloat(cx(), v); }
    JsValue* Bool(int v) { return JsContext::NewBoolean(cx(), v); }
    JsValue* Type(int32_t t) { return JsContext::NewOfType(cx(), t); }
    JsValue* String(const char* ascii) { return JsContextState::NewAsciiString(cx(), ascii); }
    JsValue* Vector(std::initializer_list<float> values) {
        return JsContext::NewVector(cx(), JsVector::FromFloats(static_cast<int32_t>(values.size()), values.begin()));
    }

    // Keeps test values alive until the end of the test (cells start with count 0).
    JsValue* Keep(JsValue* v) {
        m_kept.emplace_back(v);
        return v;
    }

    std::vector<uint8_t> m_image;
    JsContextRef m_cx;
    std::vector<JsValueRef> m_kept;
};

// Installs the prototypes of a context the way the standard globals do (first step only) and
// the method tables of Object and the two Function prototypes.
void InstallTestPrototypes(JsContextRef* cx);
