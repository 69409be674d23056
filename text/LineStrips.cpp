/*
 * Renders one text line into strips of glyphs, places them inside the text box and draws them.
 * Build splits the visible units into runs once and gives the same runs to the main and the shadow
 * strips, the shadow also taking the finished main list. Place and BuildRanges both read
 * main.width, so the main strips need their width before either is called. DrawText applies the
 * left edge that Place computed, while DrawShadow draws from the origin it is given.
 */
#include "text/LineStrips.h"

#include <algorithm>
#include <new>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/TextPrim.h"
#include "text/FontMgr.h"
#include "text/TextLine.h"

LineStrips::~LineStrips() {
    rangeBoxes.Clear();
    main.Clear();
    shadow.Clear();
}

LineStrips* LineStrips::Copy(const LineStrips& other) {
    auto* copy = new LineStrips(other.line);
    if (copy == nullptr) return nullptr;
    copy->left = other.left;
    // Each step runs only while the earlier ones succeeded, so a failure anywhere ends in the
    // single delete below and no half-filled copy is returned.
    bool ok = copy->main.CopyFrom(other.main) && copy->shadow.CopyFrom(other.shadow);
    for (auto* node = other.rangeBoxes.First(); ok && node != other.rangeBoxes.End(); node = node->next) {
        ok = copy->rangeBoxes.PushBack(node->value);
    }
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void LineStrips::SetGeometry(const StripSource& source, uint32_t w, uint32_t h) {
    const FontSet& metrics = source.style->fontSet;
    main.SetGeometry(metrics.scale, w, h, 0, 0);
    if (source.style->shadow != 0) {
        shadow.SetGeometry(metrics.scale, w, h, metrics.shadowOverhangX, metrics.shadowOverhangY);
    }
}

bool LineStrips::Build(const StripSource& source, uint32_t /*w*/, uint32_t h) {
    const uint32_t first = line->firstVisible;
    // Raising last to first keeps the unsigned subtraction from wrapping. Units 3 to 7 give room
    // for 5 runs, and first 5 with last 2 still gives 1.
    const uint32_t last = std::max(line->lastVisible, first);
    const size_t capacity = size_t{last - first} + 1;
    auto* runs = static_cast<TextRun*>(qorHuxMalloc(capacity * sizeof(TextRun)));
    if (runs == nullptr) {
        main.Clear();
        shadow.Clear();
        return false;
    }
    std::fill(runs, runs + capacity, TextRun{0, 0, 0});
    const uint32_t runCount = TextSplitRuns(source, *line, runs);
    bool built = main.Build(source, *line, runs, runCount, h, 0, 0, nullptr);
    if (source.style->shadow == 0) {
        shadow.Clear();
    } else if (built) {
        const FontSet& metrics = source.style->fontSet;
        built = shadow.Build(source, *line, runs, runCount, h, metrics.shadowOverhangX, metrics.shadowOverhangY, &main);
    }
    qorHuxFree(runs);
    return built;
}

// With a box of 200, main.width 120 and no scroll, hAlign 1 gives left 0, hAlign 0 gives 40 and
// the default case gives 80.
int LineStrips::Place(const TextStyle& style, uint32_t boxWidth, float scrollX) {
    const float scale = style.fontSet.scale;
    const float d = static_cast<float>(boxWidth) * scale;
    const bool free = style.wrap == 0 && style.clip == 0;
    const float x = scrollX;
    switch (style.hAlign) {
        case 1:
            left = free ? -x : (x >= 0.0f ? 0.0f : -x);
            break;
        case 0:
            left = (d - main.width) / 2.0f - x;
            if (free) {
                if (left < 0.0f) left = 0.0f;
                if (left + main.width > d) left = d - main.width;
            }
            break;
        default:
            left = d - main.width - (free || x > 0.0f ? x : 0.0f);
            break;
    }
    // Wrapped lines stop here, as do clipped ones outside edit mode. The others are cut to the box
    // below.
    if (!free && !(style.editMode != 0 && style.wrap == 0)) return 1;

    if (line->offset != 0) {
        int32_t firstX = 0;
        if (line->advances != nullptr && line->advanceCount > 0 && line->firstVisible >= line->advanceBase) {
            firstX = line->advances[std::min(line->firstVisible - line->advanceBase, line->advanceCount - 1)].x;
        }
        // Offset and advance are in 1/64 units and added in 64 bits so the sum cannot overflow:
        // -640 plus 128 gives -8.
        left = static_cast<float>(int64_t{line->offset} + firstX) / 64.0f;
    }
    if (style.shadow != 0) {
        int32_t sx = 32, sy = 32;
        qorHuxFontMgrGetGlyphScale(&style.fontSet, kStripPassShadow, &sx, &sy);
        const float margin = static_cast<float>(style.fontSet.shadowOverhangX) / 64.0f * scale;
        shadow.Clip(d + 2.0f * margin, margin, left, scale / (static_cast<float>(sx) / 64.0f), scale);
    }
    main.Clip(d, 0.0f, left, scale, scale);
    // Both Clip calls take left as input, so it can be zeroed only after them.
    left = 0.0f;
    return 1;
}

bool LineStrips::BuildRanges(PhTextPrim* prim) {
    GraphicsLock::Guard hold(prim->m_semaphore);
    // Cleared before the check for advances, so a line without any keeps no old boxes.
    rangeBoxes.Clear();
    if (line->advances == nullptr || line->advanceCount == 0) return false;
    for (auto* node = prim->m_styleRanges.First(); node != prim->m_styleRanges.End(); node = node->next) {
        const StyleRange* range = node->value;
        float x = 0.0f, width = 0.0f;
        if (!line->RangeExtent(range->start, range->end, &x, &width)) continue;
        if (x < 0.0f) x = 0.0f;
        rangeBoxes.PushBack(RangeBox{range->key, x, std::min(width, main.width)});
    }
    return true;
}

bool LineStrips::DrawText(const Vector4& top, const Vector4& topColour, const Vector4& bottomColour,
                          float sizeScale) const {
    const Vector4 origin{top.x + left, top.y + 4.0f * sizeScale, top.z, top.w};
    return main.Draw(origin, topColour, bottomColour, sizeScale);
}

bool LineStrips::DrawShadow(const Vector4& origin, const Vector4& colour, float sizeScale) const {
    return shadow.Draw(origin, colour, colour, sizeScale);
}
