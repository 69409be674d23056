// PhLabelText, the toolkit's plain text label: a widget that takes no focus and draws one text
// primitive with its transform, colour and alpha. It is the text cell of the lists, spins, the
// address entry, the clock and the message box.
//
// PhLabelTextDraw, the label's draw object, sends every parameter to its text primitive; it
// owns the primitive it made, or draws one that somebody else owns (SetTextPrim), which must
// then outlive the label's use of it. PhLabelTickerDraw scrolls a text wider than its box, pass
// after pass, with a fade-in between passes; it uses the animation ids 0x1000009 and 0x100000a
// of its owner, which the owner must leave to it.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"

class MemoryPool;

class PhLabelTextDraw : public PhDrawObject {
public:
    // A null text makes (and owns) a primitive on this draw object's render parameters.
    PhLabelTextDraw(PhTextPrim* text, PhWidget* owner);
    ~PhLabelTextDraw() override;

    // The label draw object of a draw object, or null when it is of another kind.
    static PhLabelTextDraw* From(PhDrawObject* draw);

    // Every whole-object parameter is the text primitive's; the element forms stay the base's.
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int GetParamInt(int id, int32_t* out) override;
    int GetParamFloat(int id, float* out) override;
    int GetParamVector(int id, Vector4* out) override;
    // The widget's size is the text box.
    int OnResize(const Vector4* size) override;
    int SetString(const String16& text, int element) override;
    int GetString(String16* out, int element) override;
    int IsReady() override;
    // Nothing for an empty string.
    int Draw() override;

    // Draws a primitive owned elsewhere from now on; an owned one is released first.
    void SetTextPrim(PhTextPrim* text);
    PhTextPrim* Text() const { return m_text; }
    bool OwnsText() const { return m_ownsText != 0; }

protected:
    uint8_t m_ownsText;
    PhTextPrim* m_text;
};

class PhLabelTickerDraw : public PhLabelTextDraw {
public:
    HUX_EXPORT PhLabelTickerDraw(PhTextPrim* text, PhWidget* owner);
    // Stops the check and the pass on the owner: their callbacks hold this draw object.
    ~PhLabelTickerDraw() override;

    // A non-empty string (re)starts the overflow check; a running pass goes on.
    int SetString(const String16& text, int element) override;

    static int CheckOverflow(PhHandler* owner, AnimValue* value, uint32_t id, void* draw);
    static int ScrollStep(PhHandler* owner, AnimValue* value, uint32_t id, void* draw);
};

// Animation ids a ticker uses on its owner.
namespace PhTickerAnim {
constexpr uint32_t kCheck = 0x1000009;
constexpr uint32_t kPass = 0x100000A;
}  // namespace PhTickerAnim

class PhLabelText : public PhWidget {
public:
    // A null draw object gives a PhLabelTextDraw with a text primitive of its own.
    HUX_EXPORT PhLabelText(PhWidget* parent, PhDrawObject* drawObject);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhLabelText() override;

    // The label operations reach the text through the draw object; with a draw object of
    // another kind they answer as a label without text (0, or -1 for a result code).
    void SetTextPrim(PhTextPrim* text);
    uint32_t GetLineCount() const;
    int SetLineColor(uint32_t line, const Vector4* colour);
    void SetLineVisible(uint32_t line, uint8_t visible);
    HUX_EXPORT int ReleaseGlyphs();
    void ReleaseLineGlyphs(uint32_t line);
    float GetLineHeight() const;
    // Laid-out width of the widest line, in pixels.
    HUX_EXPORT float GetTextWidth() const;
    // Horizontal scroll offset of the lines, in pixels.
    HUX_EXPORT int SetScrollX(float offset);
    // Null selects the default render parameters.
    void SetShadowRenderParam(RenderParam* param);
    // Null selects the text system's pool.
    HUX_EXPORT void SetGlyphPool(MemoryPool* pool);

private:
    PhTextPrim* Text() const;
};
