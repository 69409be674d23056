// What a person sees of text and icons on a page, pixel by pixel: glyphs draw with their
// coverage, so the page shows between two glyphs and inside the hole of an "o", inked pixels
// take the text colour, the caret is a bar of its own colour, and an icon's transparent corner
// leaves the page behind it. Each frame goes to page-pixels/<case>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "models/GmoModel.h"
#include "hux/Label.h"
#include "hux/MessageBox.h"
#include "hux/Model.h"
#include "hux/InfoList.h"
#include "hux/Plane.h"
#include "hux/TextBlink.h"
#include "hux/TextBox.h"
#include "hux/WidgetList.h"
#include "huxhost/graphics/Display.h"
#include "support/GmoWriter.h"
#include "widget/PageFixture.h"
#include "support/TestEnv.h"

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
    }
    void TearDown() override {
        PageTest::TearDown();  // the widgets, a model widget's own copy with them
        if (m_model != nullptr) qorGmoModelRelease(m_model);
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
        ASSERT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath(std::string("page-pixels/") + name + ".png"), m_rgb.data(), m_width,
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
    GmoModel* m_model = nullptr;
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

// Two squares side by side, one unit each, textured from texture 0, of two-sided triangles: the
// left one's normals face the viewer (lit by the page's light from the front), the right one's
// face away (ambient light only).
GmoWriter::Bytes LitAndUnlitSquares() {
    using namespace GmoWriter;
    using namespace gmo;
    constexpr uint32_t kNormalTexturedIndexedType = 0x1E3 | 0x1000 | 32u << 24;  // u, v, normal, position
    Data vertices;
    for (const float side : {-1.0f, 0.0f}) {
        const float nz = side < 0.0f ? 1.0f : -1.0f;
        vertices.Floats({0, 1, 0, 0, nz, side, -0.5f, 0}).Floats({1, 1, 0, 0, nz, side + 1.0f, -0.5f, 0});
        vertices.Floats({0, 0, 0, 0, nz, side, 0.5f, 0}).Floats({1, 0, 0, 0, nz, side + 1.0f, 0.5f, 0});
    }
    std::vector<uint16_t> indices;
    for (const uint16_t first : {uint16_t{0}, uint16_t{4}}) {
        for (const uint16_t i : {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}) indices.push_back(static_cast<uint16_t>(first + i));
    }
    return ModelFile({
        Bone({Short(kDrawPart, Words({0}))}),
        Part({Arrays(kNormalTexturedIndexedType, vertices),
              Mesh({Short(kMeshMaterial, Words({0})), Command(kDrawArrays, 3, 3, 8, indices)})}),
        Material({Layer({Short(kLayerTexture, Words({0}))})}),
        Texture({}),
    });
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

// A model drawn on a page after an icon: lit where it faces the light, dark where it does not,
// and a sharp silhouette against the page.
TEST_F(PagePixelTest, ALitTexturedModelShowsItsLitAndUnlitFacesAndItsSilhouette) {
    auto* icon = new PhPlane(m_scene, nullptr);  // drawn first: the model must not inherit its state
    Place(icon, 180.0f, 100.0f, 32.0f, 32.0f);
    icon->SetTexture(CorneredIcon(&m_pixels), 0);
    const GmoWriter::Bytes file = LitAndUnlitSquares();
    m_model = qorGmoModelCreate(nullptr);
    ASSERT_TRUE(qorGmoModelLoad(m_model, file.data(), file.size(), 0));
    auto* model = new PhModel(m_scene, nullptr);
    model->SetModel(m_model, 0);
    model->SetTexture(Flat(0xFF50A0C8), 0);  // (200, 160, 80)
    const Vector4 scale{100.0f, 100.0f, 100.0f, 1.0f};
    model->SetScale(&scale);
    Show("model", 2);
    const Rgb page = Pixel(0, 0);
    const Rgb lit{200, 160, 80};    // the light from the front and the ambient light saturate
    const Rgb unlit{50, 40, 20};    // the page's ambient light, a quarter
    EXPECT_EQ(lit, At(-50, 0)) << "the face towards the light";
    EXPECT_EQ(unlit, At(50, 0)) << "the face away from it";
    // The silhouette: the model's edges at -100 and 50, the page just outside them.
    EXPECT_EQ(lit, At(-99, 0));
    EXPECT_EQ(page, At(-101, 0));
    EXPECT_EQ(lit, At(-50, 49));
    EXPECT_EQ(page, At(-50, 51));
    EXPECT_EQ(unlit, At(99, -49));
    EXPECT_EQ(page, At(101, -49));
}
