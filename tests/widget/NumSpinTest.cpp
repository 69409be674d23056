// The number spin: digit places by spacing and anchor, only changed digits rolling, the none
// value, hidden leading zeros, mixed radix, digit counts and the radixes it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/LabelPrim.h"
#include "hux/Label.h"
#include "hux/Spin.h"
#include "widget/TextWidgetFixture.h"

namespace {

// Drives a number spin through frames and reads back what its digit cells show, where they stand
// and which layer of each is in front. MakeNumSpin builds the spin on the fixture's scene; a test
// then sets or rolls a value, runs frames so the change reaches the cells, and compares them.
// Digits count from the ones place, so digit 0 is the rightmost, while Shown spells from the left.
// A roll gives a changed digit a new front layer, so Fronts taken before and after tell which
// digits rolled.
class NumSpinTest : public TextWidgetTest {
protected:
    // The minimum is fixed at 0. A digit count of 0 lets Setup count the places from max, and a
    // null radix table means decimal. ASSERT_EQ needs a void function, so a spin whose Setup
    // failed is still returned.
    PhNumSpin* MakeNumSpin(int32_t max, int32_t digits, const uint32_t* radixes = nullptr, uint8_t wrap = 0) {
        auto* spin = new PhNumSpin(m_scene, nullptr);
        EXPECT_EQ(0, spin->Setup(0, max, wrap, digits, nullptr, radixes));
        return spin;
    }
    // The glyph each digit shows, most significant first ("" for a hidden one).
    static std::string Shown(const PhNumSpin* spin) {
        std::string text;
        for (int32_t d = spin->DigitCount() - 1; d >= 0; --d) {
            const PhLabelText* cell = spin->Cell(spin->FrontLayer(d), d);
            if (cell->Colour().w == 0.0f) continue;
            for (int g = 0; g < PhNumSpin::kGlyphCount; ++g) {
                if (PhLabelTextDraw::From(cell->DrawObject())->Text() == spin->Glyph(g)) text += "0123456789-"[g];
            }
        }
        return text;
    }
    static float FrontX(const PhNumSpin* spin, int32_t d) { return spin->Cell(spin->FrontLayer(d), d)->Position().x; }
    static std::vector<int> Fronts(const PhNumSpin* spin) {
        std::vector<int> layers;
        for (int32_t d = 0; d < spin->DigitCount(); ++d) layers.push_back(spin->FrontLayer(d));
        return layers;
    }
};

TEST_F(NumSpinTest, DigitsSitBySpacingAndOnlyChangedOnesRoll) {
    PhNumSpin* spin = MakeNumSpin(999, 3);
    ASSERT_EQ(0, spin->SetValue(255));
    Frame();
    EXPECT_EQ("255", Shown(spin));
    EXPECT_EQ(11.0f, FrontX(spin, 0));
    EXPECT_EQ(0.0f, FrontX(spin, 1));
    EXPECT_EQ(-11.0f, FrontX(spin, 2));
    const std::vector<int> before = Fronts(spin);

    // 255 to 256 changes the ones alone, so digits 1 and 2 must keep their front layers.
    ASSERT_EQ(0, spin->RollTo(256, -1));
    Frames(2);  // the roll starts in the frame's update
    const std::vector<int> after = Fronts(spin);
    EXPECT_NE(before[0], after[0]);
    EXPECT_EQ(before[1], after[1]);
    EXPECT_EQ(before[2], after[2]);
    // Mid-roll: the new ones digit comes up from below towards its place.
    PhLabelText* in = spin->Cell(after[0], 0);
    EXPECT_GT(in->Position().y, 0.0f);
    EXPECT_LT(in->Position().y, 5.0f);
    Frames(20);
    EXPECT_EQ("256", Shown(spin));
    EXPECT_NEAR(0.0f, in->Position().y, 0.01f);
    EXPECT_NEAR(-5.0f, spin->Cell(before[0], 0)->Position().y, 0.01f);

    ASSERT_EQ(0, spin->SetValue(-1));
    Frame();
    EXPECT_EQ("---", Shown(spin));
    spin->SetParamByte(PhSpinParam::kHideLeadingZeros, 1);
    const Vector4 white{1, 1, 1, 1};
    spin->SetColor(&white);  // places every digit again
    Frame();
    EXPECT_EQ("-", Shown(spin));
    EXPECT_EQ(0.0f, FrontX(spin, 0));
}

TEST_F(NumSpinTest, HiddenLeadingZerosShortenTheRow) {
    PhNumSpin* spin = MakeNumSpin(999, 3);
    spin->SetParamByte(PhSpinParam::kHideLeadingZeros, 1);
    ASSERT_EQ(0, spin->SetValue(7));
    Frame();
    EXPECT_EQ("7", Shown(spin));
    EXPECT_EQ(0.0f, FrontX(spin, 0));
    const int oldOnes = spin->FrontLayer(0);
    ASSERT_EQ(0, spin->RollTo(12, -1));
    Frames(12);
    EXPECT_EQ("12", Shown(spin));
    // Two visible digits 11 apart sit at 5.5 and -5.5, so the ones place shifts from 0 as the row
    // grows. The incoming cell takes the new x.
    EXPECT_EQ(5.5f, FrontX(spin, 0));
    EXPECT_EQ(-5.5f, FrontX(spin, 1));
    EXPECT_EQ(0.0f, spin->Cell(oldOnes, 0)->Position().x);  // rolled out where it stood
    ASSERT_EQ(0, spin->SetValue(0));
    Frame();
    EXPECT_EQ("0", Shown(spin));
    EXPECT_EQ(0.0f, FrontX(spin, 0));
}

TEST_F(NumSpinTest, MixedRadixCountsMinutesAndSeconds) {
    // Entry 0 belongs to the ones digit, which counts 0 to 9; entry 1 limits the tens digit to 0
    // to 5.
    const uint32_t radixes[] = {10, 6};
    PhNumSpin* spin = MakeNumSpin(59, 2, radixes, 1);
    ASSERT_EQ(0, spin->SetValue(37));
    Frame();
    EXPECT_EQ("37", Shown(spin));
    ASSERT_EQ(0, spin->SetValue(59));
    Frame();
    spin->Activate(nullptr, 0);
    const std::vector<int> at59 = Fronts(spin);
    // With wrap on, one step up from the maximum 59 lands on 0: 9 and 5 both become 0, so both
    // digits need a new front layer.
    PhEvent up(PhEventCode::kKeyDown, PhEventBits::kInput, 1, 0, 0, 0, 0);
    spin->OnKeyEvent(&up);
    Frames(10);
    EXPECT_EQ(0, spin->Value());
    EXPECT_EQ("00", Shown(spin));
    EXPECT_NE(at59[0], spin->FrontLayer(0));
    EXPECT_NE(at59[1], spin->FrontLayer(1));

    ASSERT_EQ(0, spin->SetValue(9));
    Frame();
    ASSERT_EQ(0, spin->RollTo(10, -1));
    Frames(10);
    EXPECT_EQ("10", Shown(spin));
}

TEST_F(NumSpinTest, DigitCountsAndRadixesAreChecked) {
    struct Count {
        int32_t n;
        int digits;
    };
    for (const Count& c : {Count{0, 1}, Count{9, 1}, Count{10, 2}, Count{999, 3}, Count{1000, 4},
                           Count{INT32_MAX, 10}}) {
        EXPECT_EQ(c.digits, PhNumSpin::CountDigits(c.n)) << c.n;
    }
    PhNumSpin* counted = MakeNumSpin(1000, 0);
    EXPECT_EQ(4, counted->DigitCount());
    // Setup counted four places from 1000 and a new range can't add one: 10000 needs five and
    // leaves the old maximum, while 9999 still fits.
    EXPECT_EQ(-1, counted->SetRange(0, 10000));
    EXPECT_EQ(1000, counted->Max());
    EXPECT_EQ(0, counted->SetRange(0, 9999));
    EXPECT_EQ(-1, counted->Setup(0, 9, 0, 1, nullptr, nullptr));

    // A radix of 0 would divide by zero, one above 10 has no glyph.
    struct Bad {
        const char* name;
        int32_t digits;
        std::vector<uint32_t> radixes;
    };
    const Bad bads[] = {{"zero", 2, {10, 0}}, {"eleven", 1, {11}}, {"high byte", 1, {0x100}},
                        {"negative count", -1, {10}}, {"too many digits", PhNumSpin::kMaxDigits + 1, {}}};
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        auto* spin = new PhNumSpin(m_scene, nullptr);
        std::vector<uint32_t> table = b.radixes;
        // The fill gives each place up to one past the limit a valid radix, so a case fails only
        // for what it names and the oversized count still has a table long enough to read.
        table.resize(PhNumSpin::kMaxDigits + 1, 10);
        EXPECT_EQ(-1, spin->Setup(0, 9, 0, b.digits, nullptr, table.data()));
        EXPECT_EQ(0, spin->DigitCount());
        EXPECT_EQ(-1, spin->SetValue(0));  // nothing was set up
        EXPECT_EQ(0, spin->Setup(0, 9, 0, 2, nullptr, nullptr));
    }
    PhNumSpin* spin = MakeNumSpin(99, 2);
    const uint32_t zero[] = {10, 0};
    const uint32_t twelve[] = {12, 10};
    const uint32_t binary[] = {2, 2};
    // The bad entry is in the second place of one table and the first of the other, so both places
    // must be checked. A refusal keeps the table in use: 37 still shows in decimal.
    EXPECT_EQ(-1, spin->SetRadixTable(zero));
    EXPECT_EQ(-1, spin->SetRadixTable(twelve));
    EXPECT_EQ(-1, spin->SetRadixTable(nullptr));
    ASSERT_EQ(0, spin->SetValue(37));
    Frame();
    EXPECT_EQ("37", Shown(spin));
    EXPECT_EQ(0, spin->SetRadixTable(binary));
    ASSERT_EQ(0, spin->SetValue(2));
    Frame();
    EXPECT_EQ("10", Shown(spin));
}

TEST_F(NumSpinTest, SpacingAndGlyphElements) {
    PhNumSpin* spin = MakeNumSpin(999, 3);
    Vector4 frame;
    spin->Cursor()->GetParamVector(PrimParam::kSize, &frame);
    EXPECT_EQ(22.0f + 44.0f, frame.x);
    // The digit index goes in the upper 16 bits. Digit 2's spacing is its gap to digit 1, so the
    // span becomes 20 + 11 = 31.
    EXPECT_EQ(0, spin->SetElementParamFloat(2 << 16, PhSpinParam::kDigitSpacing, 20.0f));
    spin->Cursor()->GetParamVector(PrimParam::kSize, &frame);
    EXPECT_EQ(31.0f + 44.0f, frame.x);
    EXPECT_EQ(0, spin->SetElementParamFloat(9 << 16, PhSpinParam::kDigitSpacing, 20.0f));  // no such digit
    // A negative spacing changes nothing although the call returns 0; the span stays 31.
    EXPECT_EQ(0, spin->SetParamFloat(PhSpinParam::kDigitSpacing, -3.0f));
    EXPECT_EQ(31.0f, spin->RowSpan());
    ASSERT_EQ(0, spin->SetValue(123));
    Frame();
    // The ends sit at half of 31 either side of 0, and digit 1 is 11 left of digit 0: 15.5 - 11 =
    // 4.5.
    EXPECT_EQ(15.5f, FrontX(spin, 0));
    EXPECT_EQ(4.5f, FrontX(spin, 1));
    EXPECT_EQ(-15.5f, FrontX(spin, 2));

    const String16 dash = Str(u"~");
    EXPECT_EQ(0, spin->SetString(dash, 10 << 16 | 8));
    EXPECT_EQ(1, spin->Glyph(PhNumSpin::kNoneGlyph)->m_text.Length());
    EXPECT_EQ(u'~', spin->Glyph(PhNumSpin::kNoneGlyph)->m_text.Data()[0]);
    EXPECT_EQ(u'0', spin->Glyph(0)->m_text.Data()[0]);
    spin->SetParamByte(PhSpinParam::kWarmUpGlyphs, 1);
    Frame();
    // Starts at 1 so the check fails if the getter writes nothing. One frame uses up the flag set
    // above.
    uint8_t warm = 1;
    spin->GetParamByte(PhSpinParam::kWarmUpGlyphs, &warm);
    EXPECT_EQ(0, warm);
}

}  // namespace
