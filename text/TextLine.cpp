/*
 * Takes one line of text from its first unit to finished strips and answers caret and range
 * queries about it. Break finds where the line ends and notes each unit's x, Fit works out which
 * part the box shows, Build renders into pending strips, and Commit makes those current on the
 * main thread. The stage names the step from which work must be redone, so a pass skips what still
 * holds; edits, marks and dropped strips lower it. Both threads use the line's fields, so Break
 * and Fit run under the primitive's semaphore. Positions are 26.6 pixels until a query turns them
 * into display units.
 */
#include "text/TextLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "graphics/SemaGuard.h"
#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/Vector.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/LineStrips.h"
#include "text/PhTextPrim.h"
#include "text/TextLayoutThread.h"

namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kSpace = u' ';
constexpr char16_t kMarkLineFeed = 0x21E9;
constexpr char16_t kMarkTextEnd = 0x25C1;
constexpr char16_t kEllipsis[] = u"...";
constexpr uint32_t kEllipsisLength = 3;

// Break tables, sorted for bisection.
constexpr uint16_t kNoBreakAfter[] = {0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0x00A0, 0x00A9,
                                      0x00AE, 0x2018, 0x201C, 0x2122, 0x3008, 0x300A, 0x300C,
                                      0x300E, 0x3010, 0x3014, 0xFF08, 0xFF3B, 0xFF40, 0xFF5B};
// A unit outside class X allows a break after it only if it is listed here. Class X units allow
// one unless the break rules are on and the table above lists them.
constexpr uint16_t kBreakAfter[] = {0x0009, 0x000A, 0x0020, 0x0021, 0x0023, 0x0025, 0x0026,
                                    0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
                                    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
                                    0x005D, 0x005E, 0x005F, 0x007D, 0x007E};
// Looked up only with the break rules on: units that may not begin a line.
constexpr uint16_t kNoLineStart[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00A0, 0x00A9,
    0x00AE, 0x00B4, 0x2019, 0x201D, 0x2025, 0x2026, 0x2122, 0x3001, 0x3002, 0x3003, 0x3005,
    0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x309B, 0x309C, 0x309D, 0x309E, 0x30FB,
    0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D};
static_assert(std::size(kNoBreakAfter) == 21 && std::size(kBreakAfter) == 26 && std::size(kNoLineStart) == 44);

int CompareUnits(const void* a, const void* b) {
    return static_cast<int>(*static_cast<const uint16_t*>(a)) - static_cast<int>(*static_cast<const uint16_t*>(b));
}

template <size_t N>
bool InTable(const uint16_t (&table)[N], char16_t unit) {
    const auto key = static_cast<uint16_t>(unit);
    return qorHuxBsearch(&key, table, N, sizeof(uint16_t), CompareUnits) != nullptr;
}

bool IsClassX(char16_t unit) { return qorHuxFontMgrIsSlot0Char(unit) == 0; }

// Units from 0xF800 to 0xF87F lie between the two ranges and are measured as ordinary glyphs.
bool IsImageUnit(char16_t unit) { return (unit >= 0xF400 && unit <= 0xF7FF) || (unit >= 0xF880 && unit <= 0xF8FF); }

int16_t Saturate16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

int32_t Saturate32(double value) {
    // Only a NaN differs from itself; it has to go before the clamp, since casting it would be
    // undefined.
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp<double>(value, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

int32_t PairSpacing(float scale, const float* spacing, char16_t a, char16_t b) {
    if (spacing == nullptr || !(scale > 0.0f)) return 0;
    // The table has four entries, picked by the classes of both units: a first unit of class X
    // followed by one that is not gives entry 2.
    const float entry = spacing[(IsClassX(a) ? 2 : 0) + (IsClassX(b) ? 1 : 0)];
    if (entry == 0.0f) return 0;
    // From display units to 26.6 pixels: 1.5 at scale 0.5 is 3 pixels, or 192.
    return Saturate32(std::trunc(entry / scale * 64.0f));
}

// Floor of a 26.6 value in whole pixels, rounded up.
int32_t CeilPixels(int64_t value) {
    // Integer division cuts toward zero, so negative sums are handled apart to get a true ceiling:
    // 65 gives 128 / 64 = 2, and -65 gives a sum of -2 and so -1.
    const int64_t sum = value + 63;
    return static_cast<int32_t>(sum >= 0 ? sum / 64 : -((-sum + 63) / 64));
}

}  // namespace

int32_t TextMeasurePairSpacing(const FontSet* set, const float* spacing, uint32_t a, uint32_t b) {
    return PairSpacing(set->scale, spacing, static_cast<char16_t>(a), static_cast<char16_t>(b));
}

int32_t TextMeasureString(int pass, const char16_t* units, uint32_t from, uint32_t to, FontSet* set,
                          const float* spacing) {
    int64_t sum = 0;
    for (uint32_t i = from; i < to; ++i) {
        int32_t advance = 0;
        if (set->GetGlyphExtent(pass, units[i], nullptr, nullptr, &advance) != 0) sum += advance;
        // Spacing goes between units only, so the last one adds none.
        if (i + 1 < to) sum += TextMeasurePairSpacing(set, spacing, units[i], units[i + 1]);
    }
    return Saturate32(static_cast<double>(sum));
}

TextLine::~TextLine() {
    // Both pointers may name the same strips, which must be deleted once.
    if (pending != current) delete pending;
    delete current;
    qorHuxFree(advances);
}

// Breaking (layout thread, under the primitive's semaphore)

namespace {

// The break rules of one pass.
struct BreakRules {
    bool wrap;
    bool rules;

    // Tells whether a line may end after p. Without wrap there is no restriction; with the break
    // rules on, class X units are checked against the forbidden list instead of being allowed
    // outright.
    bool AllowedAfter(char16_t p) const {
        if (!wrap) return true;
        if (rules && IsClassX(p)) return !InTable(kNoBreakAfter, p);
        return InTable(kBreakAfter, p) || IsClassX(p);
    }
    bool AllowedBefore(char16_t c) const { return !wrap || !rules || !InTable(kNoLineStart, c); }
};

}  // namespace

uint32_t TextLine::Break(uint32_t from, uint32_t limit, int32_t* outWidth) {
    PhTextPrim& prim = *owner;
    // An earlier pass's break still holds, so its width and end are handed back. This relies on
    // ShiftForEdit setting the stage back to kBreak when the text changes.
    if (stage.load() > TextStage::kBreak) {
        *outWidth = width;
        lastNext = next;
        return next;
    }
    const TextPassInputs& in = prim.m_pass;
    const TextStyle& style = in.style;
    const float scale = style.fontSet.scale;
    const int64_t limit64 = static_cast<int64_t>(limit) * 64;
    const bool wrap = style.wrap != 0;
    // Alignment 2 sets the line against the right of the box, so spaces at its front are skipped;
    // start moves past them too.
    if (style.hAlign == 2 && wrap && style.editMode == 0) {
        while (prim.UnitAt(from) == kSpace) ++from;
    }
    start = from;
    // The old result goes first. If the allocation below fails, the line is left with no advances
    // and width 0, a state the queries check for.
    width = 0;
    advanceCount = 0;
    qorHuxFree(advances);
    advances = nullptr;

    Vector<GlyphAdvance> entries;
    const BreakRules rules{wrap, style.breakRules != 0};
    int64_t pen = 0;
    uint32_t end = from;
    for (;; ++end) {
        const char16_t c = prim.UnitAt(end);
        if (c == 0) break;
        const char16_t n = prim.UnitAt(end + 1);
        int32_t inkStart = 0;
        int32_t inkEnd = 0;
        int32_t advance = 0;
        bool measured = false;
        if (in.noImageGlyphs == 0 && IsImageUnit(c)) {
            const ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(c, kImageFontGlyphSet);
            // A glyph of height 0 cannot be scaled to the line: it counts as missing.
            if (glyph != nullptr && glyph->record->height != 0 && scale > 0.0f) {
                // The image is scaled to the font's pixel height: a record 48 wide and 24 high, at
                // pixel size 20 and scale 0.5, becomes 48 * 40 / 24 = 80 pixels, or 5120.
                inkEnd = Saturate32(std::trunc(static_cast<double>(glyph->record->width) * (in.pixelSize / scale) /
                                               glyph->record->height * 64.0));
                advance = inkEnd;
                measured = true;
            } else {
                qorHuxPrintf("IMAGEFONT &#x%04x not registered.\n", static_cast<unsigned>(c));
            }
        }
        if (!measured) {
            int16_t left = 0;
            int16_t right = 0;
            if (prim.m_style.fontSet.GetGlyphExtent(kGlyphKindGlyph, c, &left, &right, &advance) != 0) {
                inkStart = left;
                inkEnd = right;
            } else {
                advance = 0;
            }
        }
        // Ink reaching left of the line's start pushes the pen right: an inkStart of -64 at pen 0
        // moves the pen to 64.
        if (pen + inkStart < 0) pen = -inkStart;
        // The ink decides, not the advance: with a limit of 100 pixels (6400), a unit at 6380
        // whose ink ends 30 further on, at 6410, no longer fits.
        if (wrap && limit64 != 0 && pen + inkEnd > limit64) {
            if (rules.rules && entries.Count() > 0) {
                // Walks back from the unit that did not fit to the nearest boundary where both
                // rules allow a break. If "ab cd" overflows at d and c is not of class X, j = 4
                // fails and j = 3, after the space, is taken. When no boundary qualifies, the line
                // ends right before the overflowing unit.
                for (uint32_t j = end; j > from; --j) {
                    if (rules.AllowedAfter(prim.UnitAt(j - 1)) && rules.AllowedBefore(prim.UnitAt(j))) {
                        if (j < end) {
                            // The x noted for unit j is the pen as it stood before that unit, so
                            // it becomes the end of the shortened line.
                            pen = entries[static_cast<int32_t>(j - from)].x;
                            entries.Erase(static_cast<int32_t>(j - from), entries.Count());
                            end = j;
                        }
                        break;
                    }
                }
            }
            break;
        }
        if (!entries.PushBack({Saturate32(static_cast<double>(pen)), Saturate16(inkStart), Saturate16(inkEnd)})) break;
        pen += advance + PairSpacing(scale, style.pairSpacing, c, n);
        // The line feed has its own entry and belongs to the line it ends; end is moved past it
        // further down.
        if (c == kLineFeed) break;
    }
    const auto units = static_cast<uint32_t>(entries.Count());
    if (units > 0) {
        const uint32_t last = from + units - 1;
        // The loop added spacing toward the unit after the last one, which is not on this line.
        pen -= PairSpacing(scale, style.pairSpacing, prim.UnitAt(last), prim.UnitAt(last + 1));
    }
    // One entry more than there are units gives the position after the last unit an x as well, for
    // the caret and for the end of a range.
    const GlyphAdvance terminal{Saturate32(static_cast<double>(pen)), 0, 0};
    int64_t measured = terminal.x;
    // The last unit's ink may reach beyond its advance; the width covers both.
    if (units > 0) measured = std::max<int64_t>(measured, int64_t{entries[static_cast<int32_t>(units - 1)].x} +
                                                              entries[static_cast<int32_t>(units - 1)].inkEnd);
    advances = static_cast<GlyphAdvance*>(qorHuxMalloc((units + 1) * sizeof(GlyphAdvance)));
    if (advances != nullptr) {
        std::copy_n(entries.Data(), units, advances);
        advances[units] = terminal;
        advanceCount = units + 1;
        width = Saturate32(static_cast<double>(measured));
    }
    advanceBase = from;

    // With alignment 1, spaces at the break are passed over without entries, so the next line does
    // not begin with them.
    if (style.hAlign == 1 && wrap && style.editMode == 0) {
        while (prim.UnitAt(end) == kSpace) ++end;
    }
    // Steps past the line feed that ended the loop, and also past one that directly follows a
    // wrapped line, which would otherwise make an empty line.
    if (prim.UnitAt(end) == kLineFeed) ++end;
    next = end;
    lastNext = next;
    *outWidth = width;
    return next;
}

// Fitting (layout thread, under the primitive's semaphore)

int32_t TextLine::Fit(uint32_t boxWidth, uint32_t* outFirst, uint32_t* outLast) {
    PhTextPrim& prim = *owner;
    const TextStyle& style = prim.m_pass.style;
    const float scale = style.fontSet.scale;
    // s is how far the left edge of the box lies to the right of the line's start, beginning with
    // the scroll.
    int64_t s = scale > 0.0f ? Saturate32(std::trunc(prim.m_pass.scrollX / scale * 64.0f)) : 0;
    const int64_t w = width;
    const int64_t bq = static_cast<int64_t>(boxWidth) * 64;
    int64_t visibleEnd = w;
    offset = 0;
    if (style.wrap != 0 || style.clip != 0) {
        // For a width of 8000 in a box of 6400, alignment 0 adds 800, which centres the line, and
        // alignment 2 adds 1600, which puts its end at the box's right edge.
        if (style.hAlign == 0) s += (w - bq) / 2;
        if (style.hAlign == 2) s += w - bq;
        // The visible end is first counted from the line's start and, when s is positive, then
        // from the box's edge: with s at 800 it is 7200 and becomes 6400, while offset becomes
        // -800.
        visibleEnd = bq < w - s ? bq + s : w;
        if (s > 0) {
            offset = Saturate32(static_cast<double>(-s));
            visibleEnd -= s;
        }
        visibleEnd = std::max<int64_t>(visibleEnd, 0);
    }
    auto x = [&](uint32_t i) { return int64_t{advances[i].x} + offset; };
    const uint32_t count = advances != nullptr ? advanceCount : 0;

    // Finds the first unit from the second on that starts at or past the left edge, and keeps the
    // one before it, which may be cut by the edge. With units at -100, -20 and 60 the search stops
    // at 2, so unit 1 is the first visible.
    uint32_t first = count;
    for (uint32_t i = 1; i < count; ++i) {
        if (x(i) >= 0) {
            first = i;
            break;
        }
    }
    firstVisible = advanceBase + (first > 0 ? first - 1 : 0);
    uint32_t k = 0;
    // k is one past the last unit that starts at or before the visible end, so a unit cut by the
    // right edge is included.
    for (uint32_t i = count; i-- > 1;) {
        if (x(i - 1) <= visibleEnd) {
            k = i;
            break;
        }
    }

    ellipsis = 0;
    // Dots are set only on a clipped, unwrapped line of alignment 1 whose rest fills the box or
    // more. k then moves back until they fit after it: with a visible end of 6400 and dots of 600,
    // x(k) must be at most 5800.
    if (style.wrap == 0 && style.clip != 0 && style.hAlign == 1 && w - s >= bq) {
        const int64_t dots =
            TextMeasureString(kGlyphKindGlyph, kEllipsis, 0, kEllipsisLength, &prim.m_style.fontSet, nullptr);
        while (k > 0 && visibleEnd < x(k) + dots) --k;
        ellipsis = 1;
    }

    markCode = 0;
    lastVisible = advanceBase + k;
    if (style.marks != 0) {
        char16_t mark = 0;
        // A line ended by a line feed gets one mark and the line at the end of the text the other;
        // a wrapped line in between gets none.
        if (lastVisible > start && prim.UnitAt(lastVisible - 1) == kLineFeed) {
            mark = kMarkLineFeed;
        } else if (prim.UnitAt(lastVisible) == 0) {
            mark = kMarkTextEnd;
        }
        int16_t inkEnd = 0;
        if (mark != 0 && count > 0 &&
            prim.m_style.fontSet.GetGlyphExtent(kGlyphKindGlyph, mark, nullptr, &inkEnd, nullptr) != 0) {
            // The mark stands at x(k) and the visible width now ends with its ink, so the strips
            // have room for it.
            visibleEnd = x(k) + inkEnd;
        }
        markCode = mark;
    }
    *outFirst = firstVisible;
    *outLast = lastVisible;
    return CeilPixels(visibleEnd);
}

// Building (layout thread)

void TextLine::Build(uint32_t boxWidth, bool render) {
    PhTextPrim& prim = *owner;
    uint32_t first = 0;
    uint32_t last = 0;
    int32_t visibleWidth = 0;
    int32_t stageNow = 0;
    {
        // Held for the fit and the choice of strips only. Rendering comes after it is released, so
        // the main thread need not wait for a whole line of glyphs.
        GraphicsLock::Guard lock(prim.m_semaphore);
        visibleWidth = std::max(Fit(boxWidth, &first, &last), 0);
        // Lines that are not rendered have been fitted by now, so their offset and visible range
        // are up to date.
        if (!render || visible == 0) return;
        stageNow = stage.load();
        if (stageNow < 4 && pending == nullptr) {
            // When only the placing or the ranges are out of date, the rendered glyphs are reused.
            // They are copied because the current strips may be drawn while this pass changes its
            // own.
            const bool copy = (stageNow == TextStage::kPlace || stageNow == TextStage::kRanges) && current != nullptr;
            pending = copy ? LineStrips::Copy(*current) : new (std::nothrow) LineStrips(this);
        }
    }
    // Either the line is up to date and needs no strips, or none could be allocated.
    if (pending == nullptr) return;
    const TextPassInputs& in = prim.m_pass;
    const StripSource source{&prim,
                             prim.m_semaphore,
                             &prim.m_text,
                             &in.style,
                             &prim.m_style.fontSet,
                             TextGlyphPool(&prim),
                             in.noImageGlyphs};
    const auto w = static_cast<uint32_t>(visibleWidth);
    const uint32_t h = in.style.fontSet.largestBitmapHeight + 4;
    pending->SetGeometry(source, w, h);
    // Each step runs when the stage is at or below it: at kPlace the glyphs are kept, but placing
    // and ranges are done again.
    if (stageNow < TextStage::kPlace) {
        if (qorHuxTextLayoutThread != nullptr) {
            qorHuxTextLayoutThread->AtRenderPriority([&] { pending->Build(source, w, h); });
        } else {
            pending->Build(source, w, h);
        }
    }
    if (stageNow < TextStage::kRanges) pending->Place(in.style, boxWidth, in.scrollX);
    if (stageNow < 4) pending->BuildRanges(&prim);
}

// Main thread

void TextLine::Commit() {
    if (pending != nullptr) {
        if (current != pending) delete current;
        current = pending;
        pending = nullptr;
    }
    // Set even for a line without strips; ApplyLayout lowers it again for lines out of view,
    // through DropStrips.
    stage.store(TextStage::kDone);
    if (current == nullptr) return;
    MemoryPool* pool = TextGlyphPool(owner);
    const GlyphStripList& strips = current->main;
    for (uint32_t i = 0; i < strips.count; ++i) {
        // Runs within the image font frame that ApplyLayout opens, and reports the image glyphs
        // the current strips still need.
        if ((strips.strips[i].kind & kRunImage) != 0 && strips.strips[i].glyph != nullptr) {
            qorHuxImageFontUseGlyph(owner, pool, strips.strips[i].glyph);
        }
    }
}

// Drops the pending strips for 1 and otherwise the current ones. Dropping the current ones lowers
// the stage to kRender, so the line is rendered again when next built while its break stays valid.
void TextLine::DropStrips(int which) {
    if (which == 1) {
        if (pending != current) delete pending;
        pending = nullptr;
        return;
    }
    // Cleared first, as the delete would otherwise leave pending pointing at freed strips.
    if (pending == current) pending = nullptr;
    delete current;
    current = nullptr;
    LowerStage(TextStage::kRender);
}

void TextLine::LowerStage(int32_t given) {
    int32_t now = stage.load();
    // Lowers the stage but never raises it. A failed exchange reloads now, so a lower stage set by
    // the other thread in the meantime ends the loop and is kept.
    while (now > given && !stage.compare_exchange_weak(now, given)) {
    }
}

bool TextLine::CaretX(uint32_t index, float* outX) const {
    if (current == nullptr || stage.load() < TextStage::kRanges || advances == nullptr) return false;
    // Compared in 64 bits so that lastVisible + 1 cannot wrap to 0.
    if (index < firstVisible || static_cast<uint64_t>(index) > static_cast<uint64_t>(lastVisible) + 1) return false;
    if (index < advanceBase || index - advanceBase >= advanceCount) return false;
    const TextStyle& style = owner->m_style;
    int64_t x = int64_t{offset} + advances[index - advanceBase].x;
    if (index > firstVisible) {
        // The unit's x already includes the spacing before it; taking half of it back puts the
        // caret in the middle of the gap. A spacing of 128 moves it one pixel left.
        x -= PairSpacing(style.fontSet.scale, style.pairSpacing, owner->UnitAt(index - 1), owner->UnitAt(index)) / 2;
    }
    *outX = static_cast<float>(x) / 64.0f * style.fontSet.scale + current->left;
    return true;
}

bool TextLine::CaretFromX(uint32_t* outIndex, float x) const {
    const float scale = owner->m_style.fontSet.scale;
    if (stage.load() < TextStage::kRanges || advances == nullptr || advanceCount == 0 || current == nullptr ||
        !(scale > 0.0f)) {
        return false;
    }
    // Takes the strips' left, the scale and the offset back out, so that x can be compared with
    // the stored advances.
    const int64_t c = int64_t{Saturate32(std::trunc((x - current->left) / scale * 64.0f))} - offset;
    int64_t distance = std::llabs(advances[0].x - c);
    uint32_t i = 1;
    // Stops at the first position that is no nearer than the one before, so a tie goes to the
    // earlier unit. For advances 0, 640 and 1280 and a target of 700 the distances are 700, 60 and
    // 580, which gives start + 1.
    for (; i < advanceCount; ++i) {
        const int64_t d = std::llabs(advances[i].x - c);
        if (d >= distance) break;
        distance = d;
    }
    *outIndex = start + i - 1;
    return true;
}

// Moves the line's bounds by delta when they lie after the edit, but never to before it: with an
// edit at 10 and delta -5, 20 becomes 15 and 12 becomes 10. The line must be broken again, and
// caret queries fail until then because the stage is below kRanges.
bool TextLine::ShiftForEdit(uint32_t editStart, int32_t delta) {
    auto shift = [&](uint32_t value) {
        return static_cast<uint32_t>(std::max<int64_t>(editStart, static_cast<int64_t>(value) + delta));
    };
    if (editStart < next) next = shift(next);
    if (editStart < start) start = shift(start);
    stage.store(TextStage::kBreak);
    return start < editStart;
}

bool TextLine::MarkRange(uint32_t a, uint32_t b) {
    // Both ranges exclude their end, so a range that only touches the line leaves it alone. Only
    // the range step is redone; the glyphs are kept.
    if (start < b && a < next) LowerStage(TextStage::kRanges);
    return start < a;
}

bool TextLine::RangeExtent(uint32_t a, uint32_t b, float* outX, float* outWidth) const {
    const uint32_t low = std::max(a, firstVisible);
    const uint32_t high = std::min(b, lastVisible);
    // Refuses a range with no visible part on this line, and one that reaches past the stored
    // advances.
    if (low >= high || advances == nullptr || low < start || high - start >= advanceCount) return false;
    const float scale = owner->m_pass.style.fontSet.scale;
    // Measured from the box's edge through offset; unlike CaretX, it does not add the strips'
    // left.
    const float x = static_cast<float>(offset + advances[low - start].x) / 64.0f * scale;
    *outX = x;
    *outWidth = static_cast<float>(offset + advances[high - start].x) / 64.0f * scale - x;
    return true;
}
