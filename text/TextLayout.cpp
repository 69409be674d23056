// The layout pass of a text primitive (layout thread) and its application (main thread).
#include <algorithm>
#include <cmath>

#include "graphics/SemaGuard.h"
#include "text/ImageFont.h"
#include "text/LineStrips.h"
#include "text/PhTextPrim.h"
#include "text/TextLine.h"

namespace {

constexpr char16_t kLineFeed = u'\n';

using Lock = GraphicsLock::Guard;

// Whole units of a display-unit width: ceil(width / scale), never negative.
uint32_t UnitsOf(float width, float scale) {
    const float units = std::ceil(width / scale);
    // The negated test also turns a NaN into 0.
    if (!(units > 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32, so a smaller value can be cast without overflow.
    return units >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(units);
}

}  // namespace

// Copies what the pass needs into m_pass, with the primitive's semaphore held by Layout. The pass
// then works from one consistent set of values even if the main thread changes the style, size or
// scroll meanwhile.
void PhTextPrim::TakePassInputs() {
    m_pass.style = m_style;
    m_pass.noImageGlyphs = m_noImageGlyphs;
    m_pass.align = m_align;
    m_pass.boxWidth = m_size.x;
    m_pass.boxHeight = m_size.y;
    m_pass.scrollX = m_scrollX;
    m_pass.firstLine = m_firstLine;
    m_pass.visibleLines = m_visibleLines;
    m_pass.lineHeight = m_lineHeight;
    m_pass.pixelSize = m_style.fontSet.GetPixelSize();
    m_pass.caretLine = m_caretLine;
}

// Breaks the text line by line, each line starting where the one before ended, then cuts the table
// to the lines found and builds each of them. It stops early once the primitive is marked for
// deletion. Sizes go into m_pass and reach the primitive only in ApplyLayout.
void PhTextPrim::Layout() {
    {
        Lock lock(m_semaphore);
        TakePassInputs();
    }
    TextPassInputs& in = m_pass;
    const float scale = in.style.fontSet.scale;
    if (!(scale > 0.0f) || (m_flags.load() & TextFlag::kLayout) == 0) return;
    const uint32_t autoSize = in.align >> 16 & 0xFF;
    const uint32_t boxUnits = UnitsOf(in.boxWidth, scale);
    // Break takes a limit of 0 as no limit, which is what an automatic width needs.
    const uint32_t limit = (autoSize & TextAutoSize::kWidth) != 0 ? 0 : boxUnits;

    float height = 0.0f;
    int32_t widest = 0;
    uint32_t count = 0;
    for (uint32_t from = 0;;) {
        uint32_t next = 0;
        int32_t width = 0;
        bool dropped = false;
        {
            // Lines are broken under the semaphore: the main thread's edits and caret queries
            // read and shift the same line fields.
            Lock lock(m_semaphore);
            // The table is not shrunk while breaking, so later lines keep their stored breaks
            // until the loop reaches them.
            if (!m_lines.Resize(this, std::max(m_lines.count, count + 1))) break;
            next = m_lines.Line(count).Break(from, limit, &width);
            // A line that took no units is dropped unless a line feed comes before it. So "ab"
            // gives one line and "ab" with a line feed gives two, the second empty; an empty text
            // keeps its one line because from is 0.
            dropped = next == from && from != 0 && UnitAt(from - 1) != kLineFeed;
        }
        if (dropped) break;
        height += in.lineHeight;
        widest = std::max(widest, width);
        ++count;
        if (next == from || m_deleteMark.load() != 0) break;
        from = next;
    }
    {
        Lock lock(m_semaphore);
        m_lines.Resize(this, count);
    }
    // From 26.6 pixels to display units: 6400 at scale 0.5 is 100 pixels, or 50 units.
    in.laidOutWidth = static_cast<float>(widest) / 64.0f * scale;
    if (count >= 2) height += static_cast<float>(count - 1) * in.style.lineSpacing;
    in.laidOutHeight = height;

    const uint32_t buildUnits = (autoSize & TextAutoSize::kWidth) != 0
                                    ? static_cast<uint32_t>((static_cast<int64_t>(widest) + 63) / 64)
                                    : boxUnits;
    const auto first = static_cast<int64_t>(std::floor(in.firstLine));
    const int64_t end = std::min<int64_t>(first + static_cast<int64_t>(std::ceil(in.visibleLines)), count);
    for (uint32_t i = 0; i < count && m_deleteMark.load() == 0; ++i) {
        // With automatic height every line is rendered, and the caret's line is rendered even when
        // scrolled out of view. The others still go through Build, which fits them.
        const bool render = (autoSize & TextAutoSize::kHeight) != 0 || i == in.caretLine ||
                            (in.firstLine <= static_cast<float>(i) && static_cast<int64_t>(i) < end);
        TextLine* line = nullptr;
        {
            // The block array may move when the main thread grows the table.
            Lock lock(m_semaphore);
            line = &m_lines.Line(i);
        }
        line->Build(buildUnits, render);
    }
}

// Throws away the strips of an overtaken pass; the current ones stay and go on being drawn.
void PhTextPrim::DiscardPending() {
    Lock lock(m_semaphore);
    for (uint32_t i = 0; i < m_lines.count; ++i) m_lines.Line(i).DropStrips(1);
}

void PhTextPrim::ApplyLayout() {
    if ((m_flags.load() & TextFlag::kHandOver) != 0) return;
    Lock lock(m_semaphore);
    const uint32_t autoSize = m_align >> 16 & 0xFF;
    if ((autoSize & TextAutoSize::kWidth) != 0) m_size.x = std::ceil(m_pass.laidOutWidth);
    if ((autoSize & TextAutoSize::kHeight) != 0) {
        m_size.y = std::ceil(m_pass.laidOutHeight);
        UpdateVisibleLines();
    }
    m_laidOutSize = {m_pass.laidOutWidth, m_pass.laidOutHeight, 0.0f, 0.0f};
    m_publishedWidth = m_pass.laidOutWidth;
    m_lineCount = m_lines.count;

    // The commits run between the begin and end calls because each one reports the image glyphs
    // its line uses.
    qorHuxImageFontBeginFrame(this);
    for (uint32_t i = 0; i < m_lineCount; ++i) m_lines.Line(i).Commit();
    // The lines the text lost were drawn until now; their strips go here, on the main thread.
    for (uint32_t i = m_lineCount, end = m_lines.blockCount * 4; i < end; ++i) {
        if (m_lines.Line(i).current != nullptr) m_lines.Line(i).DropStrips(0);
    }
    qorHuxImageFontEndFrame(this);

    // The caret was moved by lines and has only a line and an x. Its unit index can be found only
    // now, since CaretFromX needs committed strips and a finished stage.
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0 && m_caretLine < m_lineCount) {
        m_flags.fetch_and(~TextFlag::kCaretByLines);
        m_lines.Line(m_caretLine).CaretFromX(&m_caret, m_caretX);
    }
    UpdateCaretLineLocked();

    if ((m_flags.load() & TextFlag::kScrollToCaret) != 0) {
        const auto line = static_cast<float>(m_caretLine);
        float first = m_firstLine;
        if (line < m_firstLine) {
            first = line;
        } else if (line >= m_firstLine + m_visibleLines) {
            first = line - std::ceil(m_visibleLines) + 1.0f;
        }
        if (first != m_firstLine) {
            m_firstLine = std::max(first, 0.0f);
            UpdateVisibleLines();
        }
    }

    const auto shownFrom = static_cast<int64_t>(std::floor(m_firstLine));
    const int64_t shownTo = shownFrom + static_cast<int64_t>(std::ceil(m_visibleLines));
    for (uint32_t i = 0; i < m_lineCount; ++i) {
        if (static_cast<int64_t>(i) < shownFrom || static_cast<int64_t>(i) >= shownTo) m_lines.Line(i).DropStrips(0);
    }

    // All requests are cleared before a new one is made, so that the new one is not wiped with
    // them. With wrap or clip the scroll decides which units Fit shows, so the strips must be
    // rendered again; otherwise placing them anew is enough.
    const uint32_t old = m_flags.exchange(0);
    if ((old & TextFlag::kScrollChanged) != 0) {
        RequestLayoutLocked(m_style.wrap != 0 || m_style.clip != 0 ? TextStage::kRender : TextStage::kPlace);
    }
}
