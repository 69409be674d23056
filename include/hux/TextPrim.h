// The text primitive: a draw primitive that shows a UTF-16 text. It owns the string, the font
// set it is drawn with, the text parameters its owners set and read by numeric id, the caret,
// the style ranges (highlight and underline spans) and the laid-out lines. A change only marks
// what must be redone; the text layout thread breaks and renders the lines, and the main thread
// applies the finished result once a frame.
//
// Owners create, edit and draw it on the main thread and release it with PhTextPrim::Release.
// Of its operations only SetWidth is exported.
#pragma once
#include <atomic>
#include <cstdint>

#include "hux/Export.h"
#include "hux/FontSet.h"
#include "hux/List.h"
#include "hux/Prim.h"
#include "hux/String.h"
#include "hux/VectorMath.h"

class MemoryPool;
class PhTextPrim;
class PhWidget;
struct TextLine;

// Font set and text attributes; built in one step with the font size in points.
struct TextStyle {
    explicit TextStyle(float points);

    FontSet fontSet;
    float pairSpacing[4];  // pixels: L-L, L-X, X-L, X-X
    float lineSpacing;     // pixels
    uint8_t wrap;
    uint8_t clip;
    uint8_t breakRules;
    int32_t hAlign;  // 0 centred, 1 left, 2 right
    Vector4 topColor;
    Vector4 bottomColor;
    uint8_t editMode;
    Vector4 highlightColor;
    Vector4 underlineColor;
    uint8_t shadow;
    Vector4 shadowOffset;
    Vector4 shadowColor;
    uint32_t marks;
};

// A span [start, end) of UTF-16 units; key 0 highlights, key 1 underlines, others are kept.
struct StyleRange {
    int32_t key;
    uint32_t start;
    uint32_t end;
};

// The lines of a primitive in blocks of four; lines past `count` keep their block.
struct TextLineTable {
    uint32_t count = 0;
    uint32_t blockCount = 0;
    TextLine** blocks = nullptr;

    TextLine& Line(uint32_t i) const;
    // Grows or shrinks the lines in use to n; the caller holds the primitive's semaphore. The
    // lines between the two counts lose their pending strips, never their current ones.
    // False without memory (the table is unchanged).
    bool Resize(PhTextPrim* owner, uint32_t n);
    // Destroys every line of every block.
    void Destroy();
};

// What one layout pass reads of the main thread's state, copied under the primitive's
// semaphore when the pass starts: the layout thread reads these, never the live fields, so a
// change made meanwhile cannot tear a pass (it re-queues the primitive and the pass is dropped).
// The style's font set is a copy of the metrics: its slots are not counted and never released.
struct TextPassInputs {
    TextStyle style;
    uint8_t noImageGlyphs = 0;
    uint32_t align = 0;
    float boxWidth = 0;
    float boxHeight = 0;
    float scrollX = 0;
    float firstLine = 0;
    float visibleLines = 0;
    float lineHeight = 0;
    float pixelSize = 0;
    uint32_t caretLine = 0;
    // Results of the pass, published by ApplyLayout.
    float laidOutWidth = 0;
    float laidOutHeight = 0;
};

class PhTextPrim : public PhPrim {
public:
    // Null shadow parameters select the default render parameters.
    PhTextPrim(RenderParam* param, RenderParam* shadowParam);
    ~PhTextPrim() override;
    PhTextPrim(const PhTextPrim&) = delete;
    PhTextPrim& operator=(const PhTextPrim&) = delete;

    // The only way to delete a text primitive: at once, or by the layout thread's next update
    // when the thread is working on it. Null is ignored.
    static void Release(PhTextPrim* prim);

    // Parameters 13-49; 0, or -1 for an id the accessor does not serve.
    int GetParamByte(int id, uint8_t* value);
    int GetParamInt(int id, int32_t* value);
    int GetParamFloat(int id, float* value);
    int GetParamVector(int id, Vector4* value);
    int SetParamByte(int id, uint8_t value);
    int SetParamInt(int id, int32_t value);
    int SetParamFloat(int id, float value);
    int SetParamVector(int id, const Vector4* value);

    int SetFont(const FontSetStyle* style);
    int SetString(const String16* text);
    int GetSubstring(String16* out, uint32_t pos, uint32_t n);
    int SetLineColor(uint32_t line, const Vector4* color);
    void SetLineVisible(uint32_t line, uint8_t visible);
    void SetScrollLine(float first);
    // Horizontal scroll of over-long lines in display units; 0.
    HUX_EXPORT int SetWidth(float x);
    void SetShadowRenderParam(RenderParam* param);

    // Caret: 0, -1 past the end; the unit moves return the units moved (-2 while a move by
    // lines waits for the next layout); the line moves the lines moved.
    int SetCaret(uint32_t pos);
    int MoveCaretLeft(uint32_t n);
    int MoveCaretRight(uint32_t n);
    uint32_t MoveCaretUp(uint32_t n);
    uint32_t MoveCaretDown(uint32_t n);
    void ScrollToCaret();

    // Edits: 0, -1 for a position past the text, -2 while a move by lines waits.
    int InsertAtCaret(const String16* text);
    int InsertText(uint32_t pos, const String16* text);
    int DeleteAtCaret(int32_t n);
    int DeleteText(uint32_t pos, uint32_t n);
    int ReplaceText(uint32_t pos, uint32_t n, const String16* text);

    bool IsLayoutDone() const { return m_flags.load(std::memory_order_acquire) == 0; }
    void ReleaseLineGlyphs(uint32_t line);
    void ReleaseGlyphs();

    // 1 done, 0 not done.
    int AddStyleRange(int32_t key, uint32_t start, uint32_t n);
    int RemoveStyleRange(int32_t key, uint32_t start, uint32_t n);
    void ClearStyleRanges();

    // Layout thread: the pass. Main thread: its application, once per finished pass.
    void Layout();
    void ApplyLayout();
    // Layout thread: drops the strips of an overtaken pass (every line's pending strips).
    void DiscardPending();
    // The unit at index, or 0 at or past the end; takes the semaphore.
    char16_t CharAt(uint32_t index) const;
    // The same for a caller that holds the semaphore.
    char16_t UnitAt(uint32_t index) const {
        return index < static_cast<uint32_t>(m_text.Length()) ? m_text.Data()[index] : u'\0';
    }

    // 0, or -1 when not visible.
    int Draw(const PhWidget* widget, const Vector4* parentColour) override;

    // Lowers every applied line to the stage and asks for a pass.
    void RequestLayout(int32_t stage);
    // Callers hold the semaphore.
    void RequestLayoutLocked(int32_t stage);
    void UpdateVisibleLines();
    void UpdateCaretLine();

    Vector4 m_position{0.0f, 0.0f, 0.0f, 1.0f};
    RenderParam* m_shadowRenderParam;
    String16 m_text;
    TextStyle m_style;
    Vector4 m_size{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 m_laidOutSize{0.0f, 0.0f, 0.0f, 0.0f};
    float m_publishedWidth = 0.0f;
    uint32_t m_align = 0;  // bits 0-15 anchor, 16-23 auto-size
    uint32_t m_lineCount = 0;
    float m_scrollX = 0.0f;
    float m_firstLine = 0.0f;
    float m_visibleLines = 0.0f;
    float m_lineHeight;
    uint32_t m_caret = 0;
    uint32_t m_caretLine = 0;
    uint8_t m_cursorShown = 0;
    uint32_t m_cursorColor = 0xFFFFFFFFu;
    float m_caretX = 0.0f;
    TextLineTable m_lines;
    List<StyleRange*> m_styleRanges;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<uint8_t> m_deleteMark{0};
    int m_semaphore;
    MemoryPool* m_glyphPool = nullptr;
    uint8_t m_noImageGlyphs = 0;
    int16_t m_userValue = -1;
    TextPassInputs m_pass{m_style};

private:
    uint32_t LinesWithStrips() const;
    void TakePassInputs();
    void UpdateCaretLineLocked();
    void OnTextEdited(uint32_t start, uint32_t end, int32_t delta);
    // Builds m_text from its units with [pos, pos + removed) replaced by text; false without
    // memory.
    bool Splice(uint32_t pos, uint32_t removed, const String16* text);
    void MarkLines(uint32_t start, uint32_t end);
    void ClearStyleRangesLocked();
    void DrawCursor(const Vector4* top);
    // Takes a request bit, and requests the pass when the primitive is idle.
    void AfterLineMove();
};
