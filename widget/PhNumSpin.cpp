/*
 * Shows a number as a row of digit cells and rolls or switches the digits that change. Setup makes
 * or takes one text prim per glyph, shared by all cells, and builds two layers of cells, so that a
 * digit's old and new glyph can be on screen together; m_frontLayer holds the layer now showing
 * for each digit. Digit 0 is the lowest and the rightmost, and each digit has its own radix and
 * spacing. Update does the work when m_value differs from m_announced: it splits both values into
 * digits, swaps layers where needed and calls the base last. The setters mostly store values that
 * the next change of value picks up.
 */
#include <type_traits>

#include "hux/Gum.h"
#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/Spin.h"
#include "hux/TextPrim.h"
#include "widget/SpinText.h"

namespace {

const char kTypeName[] = "PhNumSpin";

constexpr int kElementGlyph = 8;
constexpr int kElementAllGlyphs = 9;
// A digit of radix 1 shows 0 and passes the whole value on to the next digit, since n % 1 is 0 and
// n / 1 is n.
constexpr uint32_t kMinRadix = 1;
constexpr uint32_t kMaxRadix = 10;  // digit values must have a glyph of "0" to "9"
constexpr uint8_t kDecimal = 10;
constexpr float kDefaultSpacing = 11.0f;
constexpr float kCursorExtraWidth = 44.0f;

constexpr Vector4 kOpaque{1.0f, 1.0f, 1.0f, 1.0f};
// The index is the digit value, because Update picks m_glyphs[rest % radix]; the order must stay.
// Each entry holds one character and its terminator.
const char16_t kGlyphText[PhNumSpin::kGlyphCount][2] = {u"0", u"1", u"2", u"3", u"4", u"5",
                                                        u"6", u"7", u"8", u"9", u"-"};

using spintext::SetNow;

}  // namespace

PhNumSpin::PhNumSpin(PhWidget* parent, PhDrawObject* drawObject) : PhSpin(parent, drawObject) {}

// Glyphs handed to Setup belong to the caller and are left alone; only those made there are
// released.
PhNumSpin::~PhNumSpin() {
    if (m_ownsGlyphs) {
        for (PhTextPrim*& glyph : m_glyphs) {
            PhTextPrim::Release(glyph);
            glyph = nullptr;
        }
    }
}

const char* PhNumSpin::StaticTypeName() { return kTypeName; }
bool PhNumSpin::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhSpin::IsKindOf(typeId); }
const char* PhNumSpin::GetTypeName() const { return kTypeName; }

// Counts decimal digits whatever the radix table says: 345 goes to 34, 3 and 0, which makes 3.
// Zero and negative numbers count as 1.
int PhNumSpin::CountDigits(int32_t n) {
    int count = 1;
    for (int32_t rest = static_cast<int32_t>(static_cast<float>(n) * 0.1f); rest > 0;
         rest = static_cast<int32_t>(static_cast<float>(rest) * 0.1f)) {
        ++count;
    }
    return count;
}

// A radix of 0 would divide by zero and one above 10 would need a glyph past "9".
bool PhNumSpin::RadixesValid(const uint32_t* table, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Only the low byte of an entry counts, here and where it is stored, so 0x0106 is a radix
        // of 6.
        const uint32_t radix = table[i] & 0xFF;
        if (radix < kMinRadix || radix > kMaxRadix) return false;
    }
    return true;
}

// Works once; a second call returns -1. A negative min is refused because negative values stand
// for no number and show the none glyph. An array of glyphs must hold kGlyphCount prims.
int PhNumSpin::Setup(int32_t min, int32_t max, uint8_t wrap, int32_t digits, PhTextPrim* const* glyphs,
                     const uint32_t* radixTable) {
    if (digits < 0 || digits > kMaxDigits) return -1;
    // The table's length is known only through digits, so with digits at 0 the table is ignored
    // and each digit is decimal.
    const bool useTable = digits != 0 && radixTable != nullptr;
    if (useTable && !RadixesValid(radixTable, digits)) return -1;
    if (IsSetUp() || max < min || min < 0) return -1;
    if (digits == 0) digits = CountDigits(max);
    if (!m_radix.Resize(digits) || !m_spacing.Resize(digits) || !m_frontLayer.Resize(digits) ||
        !m_cells[0].Resize(digits) || !m_cells[1].Resize(digits)) {
        return -1;
    }
    if (PhSpin::Setup(min, max, wrap) != 0) return -1;

    for (int32_t i = 0; i < digits; ++i) {
        m_radix[i] = useTable ? static_cast<uint8_t>(radixTable[i] & 0xFF) : kDecimal;
        // Each entry is the distance from the digit to its right, and digit 0 has none.
        m_spacing[i] = i == 0 ? 0.0f : kDefaultSpacing;
    }
    // Three digits span 2 * 11 = 22, measured from the first digit's position to the last one's.
    m_width = static_cast<float>(digits - 1) * kDefaultSpacing;
    m_ownsGlyphs = glyphs == nullptr ? 1 : 0;
    if (m_size.x == 0.0f) ResizeCursor();

    for (int g = 0; g < kGlyphCount; ++g) {
        PhTextPrim* glyph = glyphs != nullptr ? glyphs[g] : new PhTextPrim(&m_glyphParams, nullptr);
        // Glyphs handed in are restyled and get their text replaced as well.
        spintext::ApplyStyle(glyph, spintext::kVerticalCentre);
        String16 text;
        text.Assign(kGlyphText[g]);
        glyph->SetString(&text);
        m_glyphs[g] = glyph;
    }

    const Vector4 clear{m_colour.x, m_colour.y, m_colour.z, 0.0f};
    const Vector4 alpha{m_alpha, 0.0f, 0.0f, 1.0f};
    for (int32_t d = digits - 1; d >= 0; --d) {
        for (Vector<PhLabelText*>& layer : m_cells) {
            auto* cell = new PhLabelText(this, new PhLabelTextDraw(m_glyphs[0], nullptr));
            layer[d] = cell;
            // Both layers start transparent, so nothing shows until Update brings a cell in.
            SetNow(cell, PhAnimId::kColour, clear);
            SetNow(cell, PhAnimId::kAlpha, alpha);
        }
    }
    LayoutArrows();
    LayoutCursor();
    return 0;
}

int PhNumSpin::SetRange(int32_t min, int32_t max) {
    // The cells are not added to after Setup, so a max of 1000 is refused on three digits.
    if (CountDigits(max) > m_radix.Count()) return -1;
    return PhSpin::SetRange(min, max);
}

int PhNumSpin::SetRadixTable(const uint32_t* table) {
    if (!IsSetUp() || table == nullptr || !RadixesValid(table, m_radix.Count())) return -1;
    for (int32_t i = 0; i < m_radix.Count(); ++i) m_radix[i] = static_cast<uint8_t>(table[i] & 0xFF);
    return 0;
}

// Counts from the lowest digit: 2 leaves units and tens. Both layers are switched because either
// may be in front. Value and width stay as they are.
int PhNumSpin::SetVisibleDigits(int32_t n) {
    if (!IsSetUp() || n <= 0 || n > m_radix.Count()) return -1;
    for (Vector<PhLabelText*>& layer : m_cells) {
        for (int32_t d = 0; d < layer.Count(); ++d) {
            const uint8_t shown = d < n ? 1 : 0;
            layer[d]->m_visible = shown;
            layer[d]->m_childrenVisible = shown;
            layer[d]->InvalidateScene();
        }
    }
    return 0;
}

int PhNumSpin::SetShadowRenderParam(RenderParam* renderParam) {
    // The arrows go first; if they refuse, the glyphs are not touched and the two keep matching
    // shadows.
    if (SetArrowShadowRenderParam(renderParam) != 0) return -1;
    for (PhTextPrim* glyph : m_glyphs) glyph->SetShadowRenderParam(renderParam);
    return 0;
}

// Three digits at the default spacing give 22 + 44 = 66. Callers use it only while m_size.x is 0,
// so a width set on the widget wins.
void PhNumSpin::ResizeCursor() {
    const Vector4 frame{m_width + kCursorExtraWidth, 0.0f, 0.0f, 1.0f};
    m_cursor->SetParamVector(PrimParam::kSize, &frame);
}

void PhNumSpin::LayoutCursor() {
    const Vector4 position{AnchorOffset(m_width), 0.0f, 0.0f, 1.0f};
    m_cursor->SetParamVector(PrimParam::kPosition, &position);
}

void PhNumSpin::FinishSpacing() {
    if (m_size.x == 0.0f) ResizeCursor();
    LayoutCursor();
}

// Divides by each digit's radix until nothing is left: 305 in decimal gives 3. The loop body runs
// before the test, so 0 still shows one digit. There must be at least one digit, which Update
// checks first.
int32_t PhNumSpin::ShownDigits(int32_t value) const {
    const int32_t digits = m_radix.Count();
    int32_t shown = 0;
    do {
        value /= m_radix[shown];
        ++shown;
    } while (value != 0 && shown < digits);
    return shown;
}

int PhNumSpin::Update() {
    const int32_t digits = m_radix.Count();
    if (m_value == m_announced || digits == 0) return PhSpin::Update();
    // Negative values are split as 0 to keep the remainders valid as glyph indices; the sign is
    // looked at again when the glyph is chosen.
    int32_t oldRest = m_announced > 0 ? m_announced : 0;
    int32_t newRest = m_value > 0 ? m_value : 0;
    int32_t oldShown = digits;
    int32_t newShown = digits;
    float span = m_width;
    if (m_hideLeadingZeros) {
        oldShown = ShownDigits(oldRest);
        newShown = ShownDigits(newRest);
        // With leading zeros hidden, only the shown digits are anchored: 2 of 4 digits at spacing
        // 11 span 11 instead of 33.
        span = 0.0f;
        for (int32_t j = 0; j < newShown; ++j) span += m_spacing[j];
    }
    float x;
    // x starts at the right end and moves left. For two digits with a span of 11, case 0 puts them
    // at 5.5 and -5.5, case 1 at 11 and 0, and the default at 0 and -11.
    switch (m_anchor & 0xF) {
    case 0: x = span * 0.5f; break;
    case 1: x = span; break;
    default: x = 0.0f; break;
    }

    // Keeps the widget's red, green and blue, so that fading to or from it changes the alpha
    // alone.
    const Vector4 clear{m_colour.x, m_colour.y, m_colour.z, 0.0f};
    const float rise = spintext::kRollDistance * static_cast<float>(m_direction);
    for (int32_t j = 0; j < digits; ++j) {
        x -= m_spacing[j];
        const int radix = m_radix[j];
        // With radixes 10, 6 and 10, the value 75 gives 75 % 10 = 5, then 7 % 6 = 1, then 1, which
        // reads as 1 minute 15 seconds.
        const int oldGlyph = m_announced < 0 ? kNoneGlyph : oldRest % radix;
        const int newGlyph = m_value < 0 ? kNoneGlyph : newRest % radix;
        const int front = m_frontLayer[j];
        PhLabelText* out = m_cells[front][j];
        // A digit hidden before must come in even if its glyph is the same, such as the tens in 5
        // to 105. An m_announced of -2 brings in every digit, even where old and new are both the
        // none glyph.
        if (oldGlyph != newGlyph || j >= oldShown || m_announced == -2) {
            PhLabelText* in = m_cells[front ^ 1][j];
            in->SetTextPrim(m_glyphs[newGlyph]);
            if (m_rolling) {
                Vector4 from;
                // The old cell leaves from its own x, because the new x may differ when the number
                // of shown digits changes. Its height is set back to 0, so a roll still under way
                // starts again from the line.
                PhWidget::ConvertPosition(&from, out, nullptr, nullptr);
                SetNow(out, PhAnimId::kPosition, Vector4{from.x, 0.0f, 0.0f, 1.0f});
                const Vector4 away{from.x, rise, 0.0f, 1.0f};
                out->Animate(PhAnimId::kPosition, AnimType::kDamped, &away, m_rollDuration, 0.0f);
                // The new cell starts on the side opposite to where the old one goes, so both move
                // the same way.
                SetNow(in, PhAnimId::kPosition, Vector4{x, -rise, 0.0f, 1.0f});
                const Vector4 home{x, 0.0f, 0.0f, 1.0f};
                in->Animate(PhAnimId::kPosition, AnimType::kDamped, &home, m_rollDuration, 0.0f);
                out->Animate(PhAnimId::kColour, AnimType::kDamped, &clear, m_rollDuration, 0.0f);
                SetNow(in, PhAnimId::kColour, clear);
                in->Animate(PhAnimId::kColour, AnimType::kDamped, &m_colour, m_rollDuration, 0.0f);
            } else {
                SetNow(in, PhAnimId::kPosition, Vector4{x, 0.0f, 0.0f, 1.0f});
                SetNow(out, PhAnimId::kColour, clear);
                SetNow(in, PhAnimId::kColour, m_colour);
            }
            // Must come before the hiding step below, which clears the cell that is now in front.
            m_frontLayer[j] = static_cast<uint8_t>(front ^ 1);
        } else if (oldShown != newShown) {
            // The glyph stays, but another digit count has moved the anchor, so the cell is
            // shifted to its new place.
            SetNow(out, PhAnimId::kPosition, Vector4{x, 0.0f, 0.0f, 1.0f});
        }
        // From 100 to 99 the hundreds get a new 0, which is cleared here at once while the old 1
        // rolls away.
        if (j >= newShown) SetNow(m_cells[m_frontLayer[j]][j], PhAnimId::kColour, clear);
        oldRest /= radix;
        newRest /= radix;
    }
    // The loop compares against the old m_announced and nothing here advances it, so the base's
    // Update has to come last.
    return PhSpin::Update();
}

int PhNumSpin::Draw() {
    // Draws each digit once at scale zero, so nothing shows. The request waits until Setup has
    // made the glyphs and is then cleared. Push and pop keep the zero scale away from the base's
    // drawing.
    if (m_warmUpGlyphs && IsSetUp()) {
        qorGumPushMatrix();
        const Vector4 zero{0.0f, 0.0f, 0.0f, 1.0f};
        qorGumScale(&zero);
        for (int g = 0; g < kNoneGlyph; ++g) m_glyphs[g]->Draw(this, &kOpaque);
        qorGumPopMatrix();
        m_warmUpGlyphs = 0;
    }
    return PhSpin::Draw();
}

int PhNumSpin::SetParamByte(int id, uint8_t value) {
    switch (id) {
    case PhSpinParam::kWarmUpGlyphs: m_warmUpGlyphs = value; return 0;
    // Takes effect with the next change of value, since Update skips the layout while the value
    // stays the same.
    case PhSpinParam::kHideLeadingZeros: m_hideLeadingZeros = value; return 0;
    default: return PhSpin::SetParamByte(id, value);
    }
}

int PhNumSpin::GetParamByte(int id, uint8_t* out) {
    switch (id) {
    case PhSpinParam::kWarmUpGlyphs: *out = m_warmUpGlyphs; return 0;
    case PhSpinParam::kHideLeadingZeros: *out = m_hideLeadingZeros; return 0;
    default: return PhSpin::GetParamByte(id, out);
    }
}

int PhNumSpin::SetParamFloat(int id, float value) {
    if (!IsSetUp() || id != PhSpinParam::kDigitSpacing) return PhWidget::SetParamFloat(id, value);
    // Written this way round so that NaN is refused along with zero and negative spacing; the
    // result is 0 and nothing changes.
    if (!(value > 0.0f)) return 0;
    for (int32_t i = 1; i < m_spacing.Count(); ++i) m_spacing[i] = value;
    // Four digits at 12 give 36. The cells themselves are placed by the next Update that changes
    // them.
    m_width = value * static_cast<float>(m_spacing.Count() - 1);
    FinishSpacing();
    return 0;
}

// Element 8 with glyph g in the high half addresses one glyph, 9 all eleven; a glyph past
// the last, or any element before Setup, is the base's.
template <class T>
int PhNumSpin::SetGlyphParam(int element, int id, T value) {
    // The value's type picks the setter when the template is compiled; a string ignores id.
    auto set = [&](PhTextPrim* glyph) {
        if constexpr (std::is_same_v<T, uint8_t>) return glyph->SetParamByte(id, value);
        else if constexpr (std::is_same_v<T, int32_t>) return glyph->SetParamInt(id, value);
        else if constexpr (std::is_same_v<T, float>) return glyph->SetParamFloat(id, value);
        else if constexpr (std::is_same_v<T, const Vector4*>) return glyph->SetParamVector(id, value);
        else return glyph->SetString(value);
    };
    const uint32_t low = static_cast<uint32_t>(element) & 0xFFFF;
    // Glyph 3 is element 0x30008. The unsigned cast turns a negative element into a large glyph
    // number, which the range check then refuses.
    const uint32_t glyph = static_cast<uint32_t>(element) >> 16;
    if (IsSetUp() && low == kElementGlyph && glyph < kGlyphCount) return set(m_glyphs[glyph]);
    if (IsSetUp() && low == kElementAllGlyphs) {
        int result = 0;
        // The results are combined, so each glyph is set even if one reports an error, and the sum
        // is nonzero if any did.
        for (PhTextPrim* g : m_glyphs) result |= set(g);
        return result;
    }
    if constexpr (std::is_same_v<T, uint8_t>) return PhSpin::SetElementParamByte(element, id, value);
    else if constexpr (std::is_same_v<T, int32_t>) return PhSpin::SetElementParamInt(element, id, value);
    else if constexpr (std::is_same_v<T, float>) return PhSpin::SetElementParamFloat(element, id, value);
    else if constexpr (std::is_same_v<T, const Vector4*>) return PhSpin::SetElementParamVector(element, id, value);
    else return PhSpin::SetString(*value, element);
}

int PhNumSpin::SetElementParamByte(int element, int id, uint8_t value) { return SetGlyphParam(element, id, value); }
int PhNumSpin::SetElementParamInt(int element, int id, int32_t value) { return SetGlyphParam(element, id, value); }
int PhNumSpin::SetElementParamVector(int element, int id, const Vector4* value) {
    return SetGlyphParam(element, id, value);
}
int PhNumSpin::SetString(const String16& text, int element) { return SetGlyphParam(element, 0, &text); }

int PhNumSpin::SetElementParamFloat(int element, int id, float value) {
    if (!IsSetUp() || id != PhSpinParam::kDigitSpacing) return SetGlyphParam(element, id, value);
    // The high half of element is the digit, so 0x20000 means digit 2; the low half is not looked
    // at. A digit past the last is ignored with result 0.
    const int32_t digit = static_cast<int32_t>(static_cast<uint32_t>(element) >> 16);
    if (digit >= m_spacing.Count()) return 0;
    m_spacing[digit] = value;
    // Spacings may now differ, so the width is added up anew: 0, 11 and 20 give 31.
    float span = 0.0f;
    for (int32_t i = 0; i < m_spacing.Count(); ++i) span += m_spacing[i];
    m_width = span;
    FinishSpacing();
    return 0;
}
