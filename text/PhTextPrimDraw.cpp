// Drawing a text primitive in the render pass: highlights, shadows, the lines' strips,
// underlines and the blinking cursor.
#include <algorithm>
#include <cmath>

#include "graphics/ColourBytes.h"
#include "graphics/SemaGuard.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/RenderParam.h"
#include "hux/TextBlink.h"
#include "text/LineStrips.h"
#include "text/PhTextPrim.h"
#include "text/TextLayoutThread.h"
#include "text/TextLine.h"

namespace {

// Anything fainter than this, about 8 of 255, is skipped instead of drawn.
constexpr float kMinAlpha = 0.03f;
constexpr int kStateTexture = 9;
constexpr int kPrimitiveLines = 1;
constexpr int kPrimitiveStrip = 4;
constexpr int kPlainVertexType = 0x1E0;  // normal and position, floats
constexpr int32_t kKeyHighlight = 0;
constexpr int32_t kKeyUnderline = 1;
constexpr float kCursorWidth = 2.0f;

// Anchor bits of the align word.
constexpr uint32_t kHorizontalMask = 0x0F;
constexpr uint32_t kVerticalMask = 0xF0;
constexpr uint32_t kDepthMask = 0xF00;

// The field order, normal before position, has to match kPlainVertexType, because the engine reads
// the array by that type word.
struct PlainVertex {
    float nx, ny, nz;
    float x, y, z;
};

// The untextured unit quad (x 0..1, y 0..-1) and the unit line (x 0..1 at y 0), in framework
// memory where the engine reads vertices; made once, on the first draw.
struct PlainShapes {
    PlainVertex quad[4];
    PlainVertex line[2];
};

const PlainShapes* Shapes() {
    // The initialiser runs once, so a failed allocation is remembered as null and DrawPlain then
    // draws nothing on later calls.
    static PlainShapes* s_shapes = [] {
        auto* shapes = static_cast<PlainShapes*>(qorHuxMemalign(16, sizeof(PlainShapes)));
        if (shapes != nullptr) {
            *shapes = {{{0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, -1, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, -1, 0}},
                       {{0, 0, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}}};
        }
        return shapes;
    }();
    return s_shapes;
}

Vector4 Times(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

// An untextured shape translated to origin and scaled.
void DrawPlain(int primitive, const Vector4& origin, float width, float height) {
    const PlainShapes* shapes = Shapes();
    if (shapes == nullptr) return;
    qorGuDisable(kStateTexture);
    qorGumPushMatrix();
    // The translation comes before the scale so that origin is not itself scaled. As the quad runs
    // from y 0 to -1, origin is its top left corner and height extends downwards. The colour is
    // whatever the caller last gave qorGuColor.
    const Vector4 size{width, height, 1.0f, 1.0f};
    qorGumTranslate(&origin);
    qorGumScale(&size);
    if (primitive == kPrimitiveStrip) {
        qorGumDrawArray(kPrimitiveStrip, kPlainVertexType, 4, nullptr, shapes->quad);
    } else {
        qorGumDrawArray(kPrimitiveLines, kPlainVertexType, 2, nullptr, shapes->line);
    }
    qorGumPopMatrix();
}

}  // namespace

// Returns false when the line needs another layout pass. A hidden or fully faded line returns
// true, so it asks for no work. The fade read here was set by the highlight pass of
// PhTextPrim::Draw during the same call.
bool TextLine::Draw(const Vector4* top, const Vector4* colour) {
    if (visible == 0) return true;
    const TextStyle& style = owner->m_style;
    const Vector4 c = Times(*colour, color);
    Vector4 topColour = Times(c, style.topColor);
    Vector4 bottomColour = Times(c, style.bottomColor);
    topColour.w *= fade;
    bottomColour.w *= fade;
    // Both ends of the gradient must be too faint; with one end visible the line is still drawn.
    if (topColour.w < kMinAlpha && bottomColour.w < kMinAlpha) return true;
    if (current == nullptr || !current->DrawText(*top, topColour, bottomColour, style.fontSet.scale)) {
        LowerStage(TextStage::kRender);
    }
    // A line with strips in pending reports true even below kDone, so it does not trigger a
    // further request.
    return pending != nullptr || stage.load() == TextStage::kDone;
}

void PhTextPrim::DrawCursor(const Vector4* top) {
    if (qorHuxTextBlinkCounter >= qorHuxTextBlinkOnFrames) return;
    qorGuColor(m_cursorColor);
    // Moving back by 1 centres the 2-unit cursor on the caret, and rounding puts it on a whole
    // unit: 10.4 + 20.3 - 1 = 29.7 becomes 30.
    const Vector4 origin{std::round(top->x + m_caretX - 1.0f), top->y, top->z, 1.0f};
    DrawPlain(kPrimitiveStrip, origin, kCursorWidth, m_lineHeight);
}

// Returns -1 when hidden and 0 otherwise. The hidden case leaves before the hand-over at the end,
// so a waiting request stays flagged until a draw finds the primitive visible. A null parentColour
// counts as opaque white.
int PhTextPrim::Draw(const PhWidget* /*widget*/, const Vector4* parentColour) {
    if (m_visible == 0) return -1;
    const Vector4 owner = parentColour != nullptr ? *parentColour : Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    const float alpha = owner.w * m_opacity;
    if (m_lineCount != 0 && alpha >= kMinAlpha && m_lineHeight > 0.0f) {
        const float scale = m_style.fontSet.scale;
        const float ascent = std::round(static_cast<float>(m_style.fontSet.largestMetric2) / 64.0f * scale);
        const auto first = static_cast<uint32_t>(std::floor(m_firstLine));
        const float frac = m_firstLine - static_cast<float>(first);
        const auto end = static_cast<uint32_t>(
            std::min<double>(std::ceil(static_cast<double>(m_firstLine) + m_visibleLines), m_lineCount));
        const float pitch = m_lineHeight + m_style.lineSpacing;

        Vector4 anchor = m_position;
        // From here anchor.x is the left edge of the text box. Case 3 centres the narrower of the
        // box and the published text width.
        switch (m_align & kHorizontalMask) {
        case 0: anchor.x -= std::round(m_size.x / 2.0f); break;
        case 2: anchor.x -= m_size.x; break;
        case 3: anchor.x -= std::round(std::min(m_size.x, m_publishedWidth) / 2.0f); break;
        default: break;
        }
        // From here anchor.y is the top of the box, with y growing upwards. Case 0x40 puts the
        // position one ascent below the top of the last drawn line: with 3 lines, pitch 20 and
        // ascent 15, the top is 2 * 20 + 15 = 55 above it.
        switch (m_align & kVerticalMask) {
        case 0x00: anchor.y += std::round(m_size.y / 2.0f); break;
        case 0x20: anchor.y += m_size.y; break;
        case 0x30: anchor.y += ascent; break;
        case 0x40:
            if (first < end) anchor.y += static_cast<float>(end - first - 1) * pitch;
            anchor.y += ascent;
            break;
        default: break;
        }
        if ((m_align & kDepthMask) == 0x100) anchor.z -= m_size.z / 2.0f;
        if ((m_align & kDepthMask) == 0x200) anchor.z += m_size.z / 2.0f;
        const float bottom = anchor.y - m_size.y;
        auto lineTop = [&](uint32_t i) {
            return Vector4{anchor.x, anchor.y + frac * m_lineHeight - static_cast<float>(i - first) * pitch, anchor.z,
                           1.0f};
        };
        const bool ranges = m_styleRanges.Count() > 0;

        if (m_param != nullptr) m_param->Apply();
        // Highlights, behind everything.
        for (uint32_t i = first; i < end; ++i) {
            // The lock is held for one line at a time, so the line count may change between two
            // lines and is checked again under each lock.
            GraphicsLock::Guard lock(m_semaphore);
            if (i >= m_lines.count) break;
            TextLine& line = m_lines.Line(i);
            const Vector4 top = lineTop(i);
            // The fade is the share of the line inside the box: with a height of 20, a top 5 above
            // the bottom edge gives 0.25, and a top 5 above the anchor gives 0.75. It is set
            // before the range test below because the shadow and text passes need it even when
            // there are no ranges.
            line.fade = top.y < bottom + m_lineHeight ? (top.y - bottom) / m_lineHeight
                        : top.y > anchor.y           ? 1.0f - (top.y - anchor.y) / m_lineHeight
                                                     : 1.0f;
            if (!ranges || line.current == nullptr) continue;
            Vector4 colour = m_style.highlightColor;
            colour.w *= line.fade * alpha;
            const LineStrips& strips = *line.current;
            for (auto* node = strips.rangeBoxes.First(); node != strips.rangeBoxes.End(); node = node->next) {
                if (node->value.key != kKeyHighlight) continue;
                qorGuColor(PackColourBytes(colour));
                const Vector4 origin{top.x + strips.left + node->value.x, top.y, top.z, 1.0f};
                DrawPlain(kPrimitiveStrip, origin, node->value.width, strips.main.height - 4.0f * scale);
            }
        }
        // Shadows.
        if (m_style.shadow != 0) {
            int blend = 0;
            if (m_shadowRenderParam != nullptr) {
                m_shadowRenderParam->Apply();
                m_shadowRenderParam->GetParamInt(RenderParamId::kBlendMode, &blend);
            }
            // These blend modes get the colour already multiplied by its alpha. The kMinAlpha test
            // comes after that step, so it sees the multiplied value.
            const bool premultiply = blend == RenderBlend::kSubtract || blend == RenderBlend::kAddScaled ||
                                     blend == RenderBlend::kUseDefault;
            const Vector4& offset = m_style.shadowOffset;
            for (uint32_t i = first; i < end; ++i) {
                GraphicsLock::Guard lock(m_semaphore);
                if (i >= m_lines.count) break;
                const TextLine& line = m_lines.Line(i);
                if (line.visible == 0 || line.current == nullptr) continue;
                Vector4 colour = m_style.shadowColor;
                // One shadow colour serves the whole gradient, so it takes the average of the top
                // and bottom alphas: 1.0 and 0.5 give 0.75.
                colour.w *= line.fade * alpha * line.color.w * (m_style.topColor.w + m_style.bottomColor.w) / 2.0f;
                if (premultiply) colour = Times(colour, {colour.w, colour.w, colour.w, colour.w});
                if (colour.w < kMinAlpha) continue;
                const Vector4 top = lineTop(i);
                // The overhangs are in 64ths of a unit. They move the shadow left and up before
                // scaling, on top of the style's own offset.
                const Vector4 origin{
                    top.x + line.current->left + offset.x -
                        static_cast<float>(m_style.fontSet.shadowOverhangX) / 64.0f * scale,
                    top.y + offset.y + (static_cast<float>(m_style.fontSet.shadowOverhangY) / 64.0f + 4.0f) * scale,
                    top.z + offset.z, 1.0f};
                line.current->DrawShadow(origin, colour, scale);
            }
            // The shadow's render parameters may have replaced the primitive's, so these are
            // applied again before the text.
            if (m_param != nullptr) m_param->Apply();
        }
        // The text, then underlines over it.
        bool caretDrawn = false;
        Vector4 caretTop{};
        const Vector4 lineColour{owner.x, owner.y, owner.z, alpha};
        for (uint32_t i = first; i < end; ++i) {
            GraphicsLock::Guard lock(m_semaphore);
            if (i >= m_lines.count) break;
            TextLine& line = m_lines.Line(i);
            const Vector4 top = lineTop(i);
            // Draw stands first in the condition so that the line is drawn even while a layout is
            // running. The request sets kHandOver as well, which the end of this same call acts
            // on.
            if (!line.Draw(&top, &lineColour) && IsLayoutDone()) m_flags.fetch_or(TextFlag::kRequest);
            // The position is only remembered here; the cursor is drawn after the loop, over all
            // lines. If the caret's line is scrolled out, caretDrawn stays false and no cursor
            // appears.
            if (i == m_caretLine) {
                caretDrawn = true;
                caretTop = top;
            }
            if (!ranges || line.current == nullptr) continue;
            Vector4 colour = m_style.underlineColor;
            colour.w *= line.fade * alpha;
            const LineStrips& strips = *line.current;
            for (auto* node = strips.rangeBoxes.First(); node != strips.rangeBoxes.End(); node = node->next) {
                if (node->value.key != kKeyUnderline) continue;
                qorGuColor(PackColourBytes(colour));
                // This is the same drop as the height of a highlight box, so the underline lies
                // along that box's lower edge.
                const Vector4 origin{top.x + strips.left + node->value.x,
                                     top.y - (strips.main.height - 4.0f * scale), top.z, 1.0f};
                DrawPlain(kPrimitiveLines, origin, node->value.width, 1.0f);
            }
        }
        if (m_cursorShown != 0 && m_style.editMode != 0 && caretDrawn && IsLayoutDone()) DrawCursor(&caretTop);
    }
    if ((m_flags.load() & TextFlag::kHandOver) != 0) {
        // The bit is cleared before queuing, so a request made once the thread has the primitive
        // is not wiped out. kLayout stays set.
        m_flags.fetch_and(~TextFlag::kHandOver);
        if (qorHuxTextLayoutThread != nullptr) qorHuxTextLayoutThread->Enqueue(this);
    }
    return 0;
}
