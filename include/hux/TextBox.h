// PhText, the toolkit's multi-line text box: a widget whose draw object PhTextDraw owns one
// text primitive. It exposes the primitive's editing, caret and scrolling operations, keeps an
// optional linked vertical scroll bar in step with the line count, the visible line count and
// the first visible line, and animates the horizontal text scroll (animation id 0x1000009).
//
// PhTextTickerDraw scrolls a text wider than its box pass after pass; it uses the animation ids
// 0x100000a and 0x100000b of its owner, which the owner must leave to it.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/FontSet.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"

class MemoryPool;
class PhScroll;

class PhTextDraw : public PhDrawObject {
public:
    explicit PhTextDraw(PhWidget* owner);
    ~PhTextDraw() override;

    // The text draw object of a draw object, or null when it is of another kind.
    static PhTextDraw* From(PhDrawObject* draw);

    // Ids the text does not take fall through to this draw object's render parameters.
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int GetParamInt(int id, int32_t* out) override;
    int GetParamFloat(int id, float* out) override;
    int GetParamVector(int id, Vector4* out) override;
    int OnResize(const Vector4* size) override;
    int SetString(const String16& text, int element) override;
    int GetString(String16* out, int element) override;
    int IsReady() override;
    // An empty text is drawn too (its caret may show).
    int Draw() override;
    virtual int SetFont(const FontSetStyle* style);

    // The primitive's operations; without a text they answer -1, 0 or 0.0 and change nothing.
    int SetCaret(uint32_t index);
    uint32_t GetCaret() const;
    int MoveCaretLeft(uint32_t n);
    int MoveCaretRight(uint32_t n);
    int MoveCaretUp(uint32_t n);
    int MoveCaretDown(uint32_t n);
    void SetCaretVisible(uint8_t visible);
    void ScrollToCaret();
    int InsertText(uint32_t position, const String16* text);
    int InsertAtCaret(const String16* text);
    int DeleteText(uint32_t position, uint32_t count);
    int DeleteAtCaret(int32_t count);
    int ReplaceText(uint32_t position, uint32_t count, const String16* text);
    int GetSubstring(String16* out, uint32_t position, uint32_t count);
    uint32_t GetLength() const;
    uint32_t GetLineCount() const;
    float GetVisibleLineCount() const;
    float GetLineHeight() const;
    float GetTextWidth() const;
    void SetScrollLine(float line);
    float GetScrollLine() const;
    void SetScrollX(float offset);
    float GetScrollX() const;
    Font* GetFont(uint32_t slot) const;
    int AddStyleRange(int32_t key, uint32_t start, uint32_t count);
    int RemoveStyleRange(int32_t key, uint32_t start, uint32_t count);
    void ClearStyleRanges();
    void ReleaseGlyphs();
    // Null selects the text system's pool.
    void SetGlyphPool(MemoryPool* pool);
    // Null selects the default render parameters.
    void SetShadowRenderParam(RenderParam* param);

    PhTextPrim* Text() const { return m_text; }

protected:
    PhTextPrim* m_text;
};

class PhTextTickerDraw : public PhTextDraw {
public:
    HUX_EXPORT explicit PhTextTickerDraw(PhWidget* owner);
    // Stops the check and the pass on the owner: their callbacks hold this draw object.
    ~PhTextTickerDraw() override;

    // Element 0 (re)starts the overflow check, also for an empty string.
    int SetString(const String16& text, int element) override;

    // Start saves the fit mode (text parameter 35) on the first start; Stop restores it.
    void Start();
    void Stop();
    bool Ticking() const { return m_ticking != 0; }
    int32_t SavedFitMode() const { return m_savedFitMode; }

    static int CheckOverflow(PhHandler* owner, AnimValue* value, uint32_t id, void* draw);
    static int ScrollStep(PhHandler* owner, AnimValue* value, uint32_t id, void* draw);

private:
    uint8_t m_ticking = 0;
    int32_t m_savedFitMode = 0;
};

// Animation ids of the text box and its ticker on their owner.
namespace PhTextAnim {
constexpr uint32_t kScrollX = 0x1000009;
constexpr uint32_t kTickerCheck = 0x100000A;
constexpr uint32_t kTickerPass = 0x100000B;
}  // namespace PhTextAnim

class PhText : public PhWidget {
public:
    // A null draw object gives a PhTextDraw with a text primitive of its own.
    HUX_EXPORT PhText(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhText() override;

    // Hands the line count and page size to the linked scroll bar once the layout is done.
    int Update() override;
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int SetString(const String16& text, int element) override;
    // Id 0x1000009 scrolls the text horizontally to target x (pixels); higher ids are -1.
    int Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs, float delayMs) override;

    // The text operations go through the draw object; with none, or one of another kind, they
    // answer as a box without text and change nothing.
    HUX_EXPORT int SetCaret(uint32_t index);
    HUX_EXPORT uint32_t GetCaret() const;
    HUX_EXPORT int MoveCaretLeft(uint32_t n);
    HUX_EXPORT int MoveCaretRight(uint32_t n);
    HUX_EXPORT int MoveCaretUp(uint32_t n);
    HUX_EXPORT int MoveCaretDown(uint32_t n);
    HUX_EXPORT void SetCaretVisible(uint8_t visible);
    HUX_EXPORT void ScrollToCaret();
    HUX_EXPORT int InsertText(uint32_t position, const String16* text);
    int InsertAtCaret(const String16* text);
    HUX_EXPORT int DeleteText(uint32_t position, uint32_t count);
    HUX_EXPORT int DeleteAtCaret(int32_t count);
    HUX_EXPORT int ReplaceText(uint32_t position, uint32_t count, const String16* text);
    HUX_EXPORT int GetSubstring(String16* out, uint32_t position, uint32_t count);
    HUX_EXPORT uint32_t GetLength() const;
    HUX_EXPORT uint32_t GetLineCount() const;
    HUX_EXPORT float GetVisibleLineCount() const;
    HUX_EXPORT float GetLineHeight() const;
    HUX_EXPORT float GetTextWidth() const;
    HUX_EXPORT void SetScrollLine(float line);
    HUX_EXPORT float GetScrollLine() const;
    HUX_EXPORT void SetScrollX(float offset);
    float GetScrollX() const;
    HUX_EXPORT int SetFont(const FontSetStyle* style);
    Font* GetFont(uint32_t slot) const;
    HUX_EXPORT int AddStyleRange(int32_t key, uint32_t start, uint32_t count);
    HUX_EXPORT int RemoveStyleRange(int32_t key, uint32_t start, uint32_t count);
    HUX_EXPORT void ClearStyleRanges();
    HUX_EXPORT void ReleaseGlyphs();
    HUX_EXPORT void SetGlyphPool(MemoryPool* pool);
    HUX_EXPORT void SetShadowRenderParam(RenderParam* param);

    HUX_EXPORT int SetSizeXYZ(float width, float height, float depth);
    HUX_EXPORT int SetSizeVector(const Vector4* size);
    // Links a scroll bar (not owned; null unlinks). A linked bar that is deleted unlinks itself.
    HUX_EXPORT void SetScrollBar(PhScroll* scroll);
    PhScroll* ScrollBar() const { return m_scrollBar; }

    // Called by a scroll bar that is going away: every box linked to it lets it go.
    static void ForgetScrollBar(const PhScroll* scroll);

private:
    PhTextDraw* TextDraw() const;
    // Joins (or leaves) the boxes that have a scroll bar.
    void Link(PhScroll* scroll);
    void Unlink();
    void SyncPageSize();
    static int OnScrollXAnimation(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    PhScroll* m_scrollBar = nullptr;
    uint8_t m_linesChanged = 0;
    uint8_t m_pageChanged = 0;
    float m_scrollStart = 0.0f;
    float m_scrollDelta = 0.0f;
    PhText* m_prevLinked = nullptr;
    PhText* m_nextLinked = nullptr;
};
