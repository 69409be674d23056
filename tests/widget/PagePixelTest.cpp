// What a person sees of text and icons on a page, pixel by pixel: glyphs draw with their
// coverage, so the page shows between two glyphs and inside the hole of an "o", inked pixels
// take the text colour, the caret is a bar of its own colour, and an icon's transparent corner
// leaves the page behind it. Each frame goes to page-pixels/<case>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hux/Label.h"
#include "hux/MessageBox.h"
#include "hux/InfoList.h"
#include "hux/Plane.h"
#include "hux/TextBlink.h"
#include "hux/TextBox.h"
#include "hux/WidgetList.h"
#include "huxhost/Display.h"
#include "widget/PageFixture.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ')';
}

constexpr Rgb kTextYellow{255, 255, 0};
constexpr Rgb kTextWhite{255, 255, 255};
constexpr Rgb kCaretRed{255, 0, 0};
constexpr float kPoints = 24.0f;  // big enough for an o with a hole of a few pixels

// Columns x0..x1 of a text: where some pixel of rows y0..y1 differs from the page.
struct InkRun {
    int first, last;
};

class PagePixelTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        std::filesystem::create_directories("page-pixels");
    }

    // Frames until the texts are laid out and drawn, then the displayed frame is kept and
    // written as page-pixels/<name>.png.
    void Show(const char* name, int frames = 4) {
        for (int i = 0; i < frames; ++i) {
            qorHuxTextBlinkCounter = 0;  // the caret shows in every frame
            Frame();
        }
        const DisplayControl::State state = DisplayControl::GetState();
        m_width = state.width;
        m_height = state.height;
        ASSERT_TRUE(DisplayCapture::ToRgb(reinterpret_cast<const void*>(state.frameBuffer), state.width, state.height,
                                          state.bufferWidth, state.pixelFormat, &m_rgb));
        std::string error;
        ASSERT_TRUE(DisplayCapture::WritePng(std::string("page-pixels/") + name + ".png", m_rgb.data(), m_width,
                                             m_height, &error))
            << error;
    }
    // The pixel at page position (x, y): one unit a pixel, origin at the centre, y up.
    Rgb At(int x, int y) const { return Pixel(m_width / 2 + x, m_height / 2 - y); }
    Rgb Pixel(int column, int row) const {
        const size_t at = (static_cast<size_t>(row) * m_width + column) * 3;
        return {m_rgb[at], m_rgb[at + 1], m_rgb[at + 2]};
    }
    // The inked column runs of the screen rectangle [x0, x1] x [y0, y1] against the colour.
    std::vector<InkRun> Runs(int x0, int x1, int y0, int y1, Rgb page) const {
        std::vector<InkRun> runs;
        for (int x = x0; x <= x1; ++x) {
            bool inked = false;
            for (int y = y0; y <= y1 && !inked; ++y) inked = !(Pixel(x, y) == page);
            if (!inked) continue;
            if (!runs.empty() && runs.back().last == x - 1) {
                runs.back().last = x;
            } else {
                runs.push_back({x, x});
            }
        }
        return runs;
    }
    // The first and last inked rows of columns [x0, x1] within rows [y0, y1].
    std::pair<int, int> InkRows(int x0, int x1, int y0, int y1, Rgb page) const {
        int top = -1, bottom = -1;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (Pixel(x, y) == page) continue;
                if (top < 0) top = y;
                bottom = y;
            }
        }
        return {top, bottom};
    }

    // A text "o o" in the screen band [x0, x1] x [y0, y1] over the page colour: two glyphs with
    // the page between them and inside each hole, and the middle row of each glyph reaching the
    // text colour.
    void ExpectTwoOs(int x0, int x1, int y0, int y1, Rgb page, Rgb text) const {
        const std::vector<InkRun> runs = Runs(x0, x1, y0, y1, page);
        ASSERT_EQ(2u, runs.size()) << "the text is not two separate glyphs over the page";
        const int gap = (runs[0].last + runs[1].first) / 2;
        for (const InkRun& run : runs) {
            const auto [top, bottom] = InkRows(run.first, run.last, y0, y1, page);
            const int middle = (top + bottom) / 2;
            EXPECT_GE(run.last - run.first, 6) << "an o is wider than that";
            EXPECT_EQ(page, Pixel((run.first + run.last) / 2, middle)) << "inside the hole of the o";
            EXPECT_EQ(page, Pixel(gap, middle)) << "between the glyphs";
            // The strongest pixel of the row is the text colour over the page, nearly opaque.
            Rgb strongest = page;
            for (int x = run.first; x <= run.last; ++x) {
                const Rgb c = Pixel(x, middle);
                if (c.r + c.g + c.b > strongest.r + strongest.g + strongest.b) strongest = c;
            }
            EXPECT_TRUE(Near(strongest, text, 0x14)) << strongest << " is not the text colour " << text;
        }
    }
    static bool Near(Rgb a, Rgb b, int tolerance) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    // A texture of one colour (packed R | G << 8 | B << 16 | A << 24).
    SurfaceRef Flat(uint32_t colour) {
        constexpr int kSide = 16;
        auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(16, 4 * kSide * kSide));
        m_pixels.push_back(pixels);
        std::fill(pixels, pixels + kSide * kSide, colour);
        return SurfaceRef(new Surface(kSide, kSide, 3, 0, false, 1, pixels, 0));
    }

    std::vector<uint8_t> m_rgb;
    int m_width = 0, m_height = 0;
};

const Vector4 kYellow{1.0f, 1.0f, 0.0f, 1.0f};

PhLabelText* YellowLabel(PhWidget* parent, const std::u16string& text) {
    auto* label = new PhLabelText(parent, nullptr);
    label->SetParamFloat(TextParam::kFontSize, kPoints);
    label->SetParamByte(TextParam::kShadow, 0);  // a shadow would fill the holes
    label->SetColor(&kYellow);
    label->SetString(texttest::Text(text), 0);
    return label;
}

int FillListRow(PhHandler* handler, PhEvent* e, void*) {
    static_cast<PhList*>(handler)->SetString(texttest::Text(u"o o"), e->m_payload[0] << 16 | 200);
    return 0;
}

// An icon of 16 x 16 texels, opaque green but for a transparent magenta 4 x 4 corner at the
// top left.
SurfaceRef CorneredIcon(std::vector<void*>* owned) {
    constexpr int kSide = 16;
    auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(16, 4 * kSide * kSide));
    owned->push_back(pixels);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = x < 4 && y < 4 ? 0x00FF00FFu : 0xFF00FF00u;
    }
    return SurfaceRef(new Surface(kSide, kSide, 3, 0, false, 1, pixels, 0));
}

}  // namespace

TEST_F(PagePixelTest, ALabelShowsThePageBetweenItsGlyphsAndInsideTheirHoles) {
    auto* label = YellowLabel(m_scene, u"o o");
    Place(label, 0.0f, 0.0f, 200.0f, 40.0f);
    Watch(PhLabelTextDraw::From(label->DrawObject())->Text());
    Show("label");
    const Rgb page = Pixel(0, 0);
    ExpectTwoOs(m_width / 2 - 100, m_width / 2 + 100, m_height / 2 - 20, m_height / 2 + 20, page, kTextYellow);
}

TEST_F(PagePixelTest, AListRowShowsThePageBetweenItsGlyphsAndInsideTheirHoles) {
    auto* list = new PhList(m_scene, nullptr);
    ASSERT_EQ(0, list->Setup(1, 1, 0, 1));
    list->SetElementParamFloat(1, TextParam::kFontSize, kPoints);
    list->SetElementParamByte(1, TextParam::kShadow, 0);
    list->SetCallback(PhListCallback::kScrollIn, FillListRow, nullptr);
    Watch(PhLabelTextDraw::From(list->SlotWidget(0, 0)->DrawObject())->Text());
    Show("list-row");
    ExpectTwoOs(0, m_width - 1, 0, m_height - 1, Pixel(0, 0), kTextWhite);
}

TEST_F(PagePixelTest, AMessageBoxTextShowsTheBoxBetweenItsGlyphsAndInsideTheirHoles) {
    const String16 text = texttest::Text(u"o o");
    MessageBox* box = MessageBox::Create(m_scene, &text, MessageBoxType::kOk, 1, nullptr, nullptr, nullptr, nullptr,
                                         0.0f, nullptr);
    ASSERT_NE(box, nullptr);
    box->Background()->SetTexture(Flat(0xFF282020), 0);  // flat, so that one colour is the box
    PhWidget* row = box->TextList()->GetItemWidget(201);
    ASSERT_NE(row, nullptr);
    row->SetParamFloat(TextParam::kFontSize, kPoints);
    row->SetParamByte(TextParam::kShadow, 0);
    Watch(PhLabelTextDraw::From(row->DrawObject())->Text());
    Show("message-box", 40);  // the box has faded in
    ASSERT_TRUE(box->Ready());
    const Vector4& at = row->UpdateTransform()->m[3];
    const int x = m_width / 2 + static_cast<int>(at.x), y = m_height / 2 - static_cast<int>(at.y);
    ExpectTwoOs(x - 60, x + 60, y - 20, y + 20, Pixel(x - 60, y), kTextWhite);
}

TEST_F(PagePixelTest, TheCaretIsABarOfItsColourBesideTheGlyphs) {
    auto* box = new PhText(m_scene, nullptr);
    box->SetParamFloat(TextParam::kFontSize, kPoints);
    box->SetParamByte(TextParam::kShadow, 0);
    box->SetParamByte(TextParam::kEditMode, 1);
    box->SetParamInt(TextParam::kHAlign, 1);  // from the left edge
    const Vector4 red{1.0f, 0.0f, 0.0f, 1.0f};
    box->SetParamVector(TextParam::kCursorColor, &red);
    box->SetColor(&kYellow);
    Place(box, 0.0f, 0.0f, 200.0f, 40.0f);
    Watch(PhTextDraw::From(box->DrawObject())->Text());
    box->SetString(texttest::Text(u"o o"), 0);
    box->SetCaretVisible(1);
    ASSERT_EQ(0, box->SetCaret(1));
    Show("caret");
    const Rgb page = Pixel(0, 0);
    const std::vector<InkRun> runs = Runs(0, m_width - 1, 0, m_height - 1, page);
    ASSERT_FALSE(runs.empty());
    const auto [top, bottom] = InkRows(0, m_width - 1, 0, m_height - 1, page);
    const int middle = (top + bottom) / 2;
    int caret = -1;
    for (int x = 0; x < m_width && caret < 0; ++x) {
        if (Pixel(x, middle) == kCaretRed) caret = x;
    }
    ASSERT_GE(caret, 0) << "no caret";
    EXPECT_EQ(kCaretRed, Pixel(caret + 1, middle)) << "the caret is two pixels wide";
    EXPECT_EQ(page, Pixel(caret + 3, middle)) << "the space after the caret shows the page";
    EXPECT_NE(page, Pixel(caret - 2, middle)) << "the o before the caret";
}

TEST_F(PagePixelTest, AnIconsTransparentCornerLeavesThePage) {
    auto* icon = new PhPlane(m_scene, nullptr);
    Place(icon, 0.0f, 0.0f, 64.0f, 64.0f);
    icon->SetTexture(CorneredIcon(&m_pixels), 0);
    Show("icon");
    const Rgb page = Pixel(0, 0);
    EXPECT_EQ(page, At(-30, 30)) << "the transparent corner";
    EXPECT_EQ(page, At(-20, 20));
    EXPECT_EQ((Rgb{0, 255, 0}), At(0, 0)) << "the icon's middle";
    EXPECT_EQ((Rgb{0, 255, 0}), At(20, -20));
}
