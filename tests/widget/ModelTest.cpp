// The model widget on the engine trace: the model copy it keeps, the fixed render state and
// colour transform of a draw, surfaces mapped into the model's texture pictures, palette
// cross-fades per drawn frame, motions advancing, and everything released with the widget.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "models/GmoModel.h"
#include "graphics/Gu.h"
#include "hux/GimPicture.h"
#include "hux/Model.h"
#include "support/GmoWriter.h"
#include "tests/graphics/DrawListFixture.h"
#include "widget/PhModelDraw.h"

namespace modeltest {

using namespace GmoWriter;
using namespace gmo;

// Builds small model files in memory, shows them with a PhModel, and compares the widget's model,
// pictures, palettes and recorded draw calls with expected values. The fixture keeps one reference
// to each model it loads until TearDown, so a test can delete its widget and then read the counts
// that remain. Drawing is also what moves time on: palette fades and motions advance one step per
// draw, so the tests count draws as frames. TakeDraws collects the draws recorded since it was
// last called.
constexpr int32_t kIndexed8 = 5;
constexpr int32_t kColour8888 = 3;

// One bone showing a triangle textured from texture 0; two textures; with a motion, the bone
// moves along x by one unit a frame.
Bytes ModelImage(bool withMotion) {
    Data vertices;
    // Each vertex is two texture coordinates, both 0, followed by x, y and z. The three positions
    // are (0, 0, 0), (1, 1, 0) and (2, 0, 0).
    for (int i = 0; i < 3; ++i) vertices.Floats({0, 0, static_cast<float>(i), static_cast<float>(i % 2), 0});
    std::vector<Bytes> children = {
        Bone({Short(kDrawPart, Words({0}))}),
        Part({Arrays(kTexturedIndexedType, vertices),
              Mesh({Short(kMeshMaterial, Words({0})), Command(kDrawArrays, 3, 3, 1, {0, 1, 2})})}),
        Material({Layer({Short(kLayerTexture, Words({0}))})}),
        Texture({}),
        Texture({}),
    };
    // The curve runs from 0 at frame 0 to 60 at frame 60 in x, with y and z at 0, so the bone's x
    // equals the frame number. Being added last, the motion leaves the other children in the same
    // order for both kinds of model.
    if (withMotion) children.push_back(Motion({Curve(1, 3, {{0, 0, 0, 0}, {60, 60, 0, 0}}), Animate(4, 0, kTranslation, 0, 0)}));
    return ModelFile(children);
}

PhModelDraw* ModelDrawOf(PhModel* widget) { return static_cast<PhModelDraw*>(widget->DrawObject()); }

// Goes through the model the widget holds now, which may be a copy, so the result can differ from
// the loaded resource's picture. It is null when the texture has none.
GimPicture* PictureOf(PhModel* widget, int slot) {
    return qorGmoTextureGetPicture(qorGmoModelGetTexture(widget->GetModel(), slot));
}

// Copies the entries out, so a result can be compared after the picture changes. It reads 32-bit
// entries and so fits kColour8888 palettes only; without a palette it gives an empty vector.
std::vector<uint32_t> PaletteOf(GimPicture* picture) {
    const GimBlock* block = qorGimPictureGetPalette(picture);
    const auto* data = static_cast<const uint32_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    if (block == nullptr || data == nullptr) return {};
    return std::vector<uint32_t>(data, data + block->width);
}

class ModelTest : public DrawListFixture {
protected:
    void TearDown() override {
        // Gives back the one reference LoadModel took per model. Tests delete their widgets
        // themselves before this point.
        for (GmoModel* model : m_models) qorGmoModelRelease(model);
        DrawListFixture::TearDown();
    }

    // The returned pointer is borrowed: the fixture owns the reference, so a count of 1 in a test
    // means nobody else holds the model.
    GmoModel* LoadModel(bool withMotion) {
        const Bytes image = ModelImage(withMotion);
        GmoModel* model = qorGmoModelCreate(nullptr);
        EXPECT_TRUE(qorGmoModelLoad(model, image.data(), image.size(), 0));
        m_models.push_back(model);
        return model;
    }

    static SurfaceRef Colour(int16_t width, int16_t height, int32_t layout = 0) {
        return SurfaceRef(new Surface(width, height, kColour8888, layout, false, 1, nullptr, 0));
    }

    // An indexed surface over a palette of these 32-bit colours (kept by the fixture).
    SurfaceRef Indexed(const std::vector<uint32_t>& colours) {
        // The palette is built on a pointer into this stored copy. When the outer list grows, the
        // inner vectors are moved and keep their buffers, so earlier palettes still point at valid
        // colours.
        m_tables.push_back(colours);
        SurfaceRef surface(new Surface(16, 16, kIndexed8, 0, false, 1, nullptr, 0));
        surface->SetPalette(PaletteRef(new Palette(kColour8888, m_tables.back().data(),
                                                   static_cast<int16_t>(colours.size()))));
        return surface;
    }

    // Counts in unsigned arithmetic, so a negative step simply wraps: a base of 0xFFFFFFFF with
    // -0x01010101 gives 0xFFFFFFFF, 0xFEFEFEFE, 0xFDFDFDFD and so on, lowering the four bytes
    // together.
    static std::vector<uint32_t> Ramp(uint32_t base, int32_t step, int n) {
        std::vector<uint32_t> colours;
        for (int i = 0; i < n; ++i) colours.push_back(base + static_cast<uint32_t>(step * i));
        return colours;
    }

    std::vector<GmoModel*> m_models;
    std::vector<std::vector<uint32_t>> m_tables;
};

TEST_F(ModelTest, KeepsOneCopyOfTheModelAndReleasesItWithTheWidget) {
    GmoModel* still = LoadModel(false);
    GmoModel* animated = LoadModel(true);
    // Held directly so that its count can be read after the widget and its copy of the model are
    // gone.
    GmoPart* sharedPart = animated->parts[0];

    auto* widget = new PhModel(nullptr, nullptr);
    EXPECT_TRUE(widget->IsKindOf(PhModel::StaticTypeName()));
    EXPECT_TRUE(widget->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_EQ(widget->m_categories & PhCategory::kFocusable, PhCategory::kState);
    EXPECT_EQ(widget->GetPatchDivide(), 4);
    EXPECT_EQ(widget->DrawObject()->Draw(), 0) << "nothing to draw, nothing fails";

    // A model that does not animate is shared; setting it again keeps it.
    EXPECT_EQ(widget->SetModel(still, 0), 0);
    EXPECT_EQ(widget->GetModel(), still);
    // One reference from the fixture and one from the widget. Setting the same model again must
    // leave it at 2, not add a third.
    EXPECT_EQ(still->refCount, 2);
    widget->SetModel(still, 0);
    EXPECT_EQ(still->refCount, 2);

    // An animated one is copied; the copy shares the parts.
    widget->SetModel(animated, 0);
    EXPECT_EQ(still->refCount, 1);
    EXPECT_NE(widget->GetModel(), animated);
    EXPECT_EQ(widget->GetMotionCount(), 1);
    EXPECT_EQ(widget->GetCurrentMotion(), 0);
    // The copy holds its own references to the shared parts, so the count is above 1 while the
    // widget lives and back to 1 once it is deleted.
    EXPECT_GT(sharedPart->refCount, 1);
    delete widget;
    EXPECT_EQ(sharedPart->refCount, 1);
    EXPECT_EQ(animated->refCount, 1);

    // With a draw object of its own kind the widget's operations do nothing.
    auto* plain = new PhModel(nullptr, new PhDrawObject(nullptr));
    // SetModel answers 0 here as well although nothing is stored, so the result does not show
    // whether a model was taken; GetModel does.
    EXPECT_EQ(plain->SetModel(still, 0), 0);
    EXPECT_EQ(plain->GetModel(), nullptr);
    EXPECT_EQ(still->refCount, 1);
    delete plain;
}

TEST_F(ModelTest, DrawUsesTheFixedStateAndRestoresIt) {
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(false), 0);
    widget->SetPatchDivide(6);
    ASSERT_EQ(widget->DrawObject()->Draw(), 0);
    std::vector<GeTrace::Draw> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    const GeTrace::Draw& d = draws[0];
    // The divide of 6 appears in both low bytes: 6 | 6 << 8 is 0x606.
    EXPECT_EQ(d.Register(0x36), 0x606u) << "patch divide";
    EXPECT_EQ(d.Register(0x1D), 1u) << "face culling";
    EXPECT_EQ(d.Register(0xDE), 7u) << "depth function";
    // Three fields share the register: function 7 in the low byte, reference 0 in the next and
    // mask 255 in the third.
    EXPECT_EQ(d.Register(0xDB), 7u | 0u << 8 | 255u << 16) << "alpha test";
    // Read after the draw has finished: these states must be off again, so the model's settings do
    // not carry over to whatever is drawn next.
    for (int state : {0, 1, 5, 7, 10}) EXPECT_EQ(qorGuGetStatus(state), 0) << "state " << state;
    delete widget;
}

TEST_F(ModelTest, ColourTransformIsTheSquaredColourAndFaintModelsAreSkipped) {
    struct Case {
        const char* what;
        Vector4 colour;
        float alpha;
        bool drawn;
        bool transformed;
        Vector4 multiply;
    };
    // The colour is squared, its alpha included, and the widget's alpha is then multiplied in
    // once: a colour alpha of 0.5 gives 0.25, a widget alpha of 0.5 stays 0.5. Products close to 1
    // need no transform, with the limit somewhere between 0.9801 and 0.992. At 0.09 the squared
    // alpha is 0.0081, and the model is not drawn.
    const Case cases[] = {
        {"white, opaque", {1, 1, 1, 1}, 1, true, false, {}},
        {"half red", {0.5f, 1, 1, 1}, 1, true, true, {0.25f, 1, 1, 1}},
        {"half widget alpha", {1, 1, 1, 1}, 0.5f, true, true, {1, 1, 1, 0.5f}},
        {"half colour alpha", {1, 1, 1, 0.5f}, 1, true, true, {1, 1, 1, 0.25f}},
        {"squares to 0.992", {0.996f, 1, 1, 1}, 1, true, false, {}},
        {"squares to 0.98", {0.99f, 1, 1, 1}, 1, true, true, {0.99f * 0.99f, 1, 1, 1}},
        {"alpha 0", {1, 1, 1, 1}, 0, false, false, {}},
        {"alpha squared at 0.0081", {1, 1, 1, 0.09f}, 1, false, false, {}},
    };
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(false), 0);
    for (const Case& c : cases) {
        widget->SetColor(&c.colour);
        widget->SetAlpha(0, c.alpha);
        widget->DrawObject()->Draw();
        EXPECT_EQ(TakeDraws().size(), c.drawn ? 1u : 0u) << c.what;
        // A skipped draw leaves nothing new to compare, so the transform is not looked at for that
        // row.
        if (!c.drawn) continue;
        const float* transform = qorGmoModelGetColorTransform(widget->GetModel());
        ASSERT_EQ(transform != nullptr, c.transformed) << c.what;
        if (transform == nullptr) continue;
        // The transform is eight floats: four zeros, then the four factors.
        const float expected[8] = {0, 0, 0, 0, c.multiply.x, c.multiply.y, c.multiply.z, c.multiply.w};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(transform[i], expected[i]) << c.what << " component " << i;
    }
    delete widget;
}

TEST_F(ModelTest, TexturesMapSurfacePixelsIntoTheModelsPictures) {
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(false), 0);
    SurfaceRef odd = Colour(100, 64);
    SurfaceRef even = Colour(128, 64, 2);

    EXPECT_EQ(widget->SetTexture(odd, 0), 0);
    GimPicture* picture = PictureOf(widget, 0);
    ASSERT_NE(picture, nullptr);
    const GimBlock* image = qorGimPictureGetImage(picture);
    ASSERT_NE(image, nullptr);
    // The image takes the surface's pitch as its width, because its rows must match the memory
    // they are mapped from.
    EXPECT_EQ(image->width, odd->PitchInPixels());
    EXPECT_EQ(image->height, 64);
    EXPECT_EQ(image->order, 0);
    // Locked just to learn the address. Equal pointers show that the picture uses the surface's
    // own pixels and not a copy.
    void* pixels = odd->Lock(0);
    odd->Unlock();
    EXPECT_EQ(qorGimPictureGetImageData(picture, 0, 0), pixels);
    const float* uv = qorGimPictureGetUvRect(picture);
    EXPECT_FLOAT_EQ(uv[0], 0.0f);
    EXPECT_FLOAT_EQ(uv[1], 0.0f);
    // The part in use is 100 of 128 pixels, and 100 / 128 = 0.78125; the height of 64 is a power
    // of two and is used in full.
    EXPECT_FLOAT_EQ(uv[2], 0.78125f);
    EXPECT_FLOAT_EQ(uv[3], 1.0f);

    // Powers of two set no rectangle; a swizzled surface marks the image.
    widget->SetTexture(even, 1);
    GimPicture* second = PictureOf(widget, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(qorGimPictureGetImage(second)->order, 1);
    EXPECT_EQ(qorGimPictureGetUvRect(second), nullptr);

    // Slots outside 0-31 store nothing; a slot the model lacks keeps the reference only.
    for (int slot : {-1, 32}) {
        EXPECT_EQ(widget->SetTexture(odd, slot), 0);
        SurfaceRef out;
        EXPECT_EQ(widget->GetTexture(&out, slot), 0);
        EXPECT_EQ(out.Get(), nullptr) << slot;
        EXPECT_EQ(widget->SetTexturePalette(odd, slot, 1.0f), 0);
    }
    // The model has two textures, so slot 7 changes no picture, yet the widget must hand the same
    // surface back.
    widget->SetTexture(even, 7);
    SurfaceRef out;
    widget->GetTexture(&out, 7);
    EXPECT_EQ(out.Get(), even.Get());

    // A null surface takes the picture away.
    widget->SetTexture(SurfaceRef(), 0);
    EXPECT_EQ(PictureOf(widget, 0), nullptr);
    delete widget;
}

TEST_F(ModelTest, PaletteCrossFadesOverDrawnFramesAndMismatchesApplyAtOnce) {
    const std::vector<uint32_t> from = Ramp(0x10FF2080u, 0x01000103, 16);
    const std::vector<uint32_t> to = Ramp(0xF0008010u, -0x01000001, 16);
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(false), 0);
    PhModelDraw* draw = ModelDrawOf(widget);

    // Through the widget's generic setter the palette comes with the image, at once.
    SurfaceRef first = Indexed(from);
    // The qualified call runs the base widget's version, to show that a caller who knows only
    // PhWidget also gets the palette along with the image.
    EXPECT_EQ(static_cast<PhWidget*>(widget)->PhWidget::SetTexture(first, 0), 0);
    GimPicture* picture = PictureOf(widget, 0);
    ASSERT_EQ(PaletteOf(picture), from);

    SurfaceRef second = Indexed(to);
    widget->SetTexturePalette(second, 0, 0.5f);
    ASSERT_NE(draw->Fade(0), nullptr);
    EXPECT_EQ(PaletteOf(picture), from) << "the fade starts where the slot was";

    float remaining = 0.5f;
    int frames = 0;
    // The limit of 100 turns a fade that does not end into a failed count instead of an endless
    // loop.
    while (draw->Fade(0) != nullptr && frames < 100) {
        draw->Draw();
        TakeDraws();
        ++frames;
        remaining = std::max(remaining - 1.0f / 60.0f, 0.0f);
        // The old palette's share in 4096ths. After one frame 0.4833 seconds remain, giving a
        // weight of 3959; the first entry's low byte then goes from 128 towards 16 as 16 + 3959 *
        // 112 / 4096 = 124.
        const auto weight = static_cast<int32_t>(remaining * 4096.0f / 0.5f);
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < from.size(); ++i) {
            uint32_t entry = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t a = static_cast<int32_t>(from[i] >> shift & 0xFF);
                const int32_t b = static_cast<int32_t>(to[i] >> shift & 0xFF);
                // The four bytes are blended separately with signed differences, so a channel can
                // rise or fall. The division truncates toward zero, and the comparison is exact,
                // so a change in rounding on either side fails the test.
                entry |= static_cast<uint32_t>(b + weight * (a - b) / 4096) << shift;
            }
            expected.push_back(entry);
        }
        ASSERT_EQ(PaletteOf(picture), expected) << "frame " << frames;
    }
    // Half a second at 60 frames a second is 30 draws. On the last one the weight is 0, which
    // leaves exactly the new colours.
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(PaletteOf(picture), to);

    // Another entry count: no fade, the new palette at once.
    const std::vector<uint32_t> small = Ramp(0x11223344u, 1, 8);
    SurfaceRef third = Indexed(small);
    widget->SetTexturePalette(third, 0, 0.5f);
    EXPECT_EQ(draw->Fade(0), nullptr);
    EXPECT_EQ(PaletteOf(picture), small);
    SurfaceRef out;
    widget->GetTexturePalette(&out, 0);
    EXPECT_EQ(out.Get(), third.Get());
    delete widget;
}

TEST_F(ModelTest, FadesSurviveAShrunkPaletteAndEndWithTheModel) {
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(false), 0);
    PhModelDraw* draw = ModelDrawOf(widget);
    SurfaceRef first = Indexed(Ramp(0, 0x01010101, 16));
    SurfaceRef second = Indexed(Ramp(0xFFFFFFFFu, -0x01010101, 16));
    // A time of 0 applies the palette at once and gives the next call something to fade from.
    widget->SetTexturePalette(first, 0, 0.0f);
    widget->SetTexturePalette(second, 0, 0.5f);
    ASSERT_NE(draw->Fade(0), nullptr);

    // Someone else gives the picture a smaller palette: the steps write only what it holds.
    GimPicture* picture = PictureOf(widget, 0);
    // Replaces the 16-entry palette with one of 4 in the middle of the fade. The remaining steps
    // must stop at 4 entries and still end on the target's first four colours.
    ASSERT_EQ(qorGimPictureCreatePalette(picture, kColour8888, 4, 1, 1, nullptr), 1);
    for (int frame = 0; frame < 30; ++frame) draw->Draw();
    EXPECT_EQ(draw->Fade(0), nullptr);
    EXPECT_EQ(PaletteOf(picture), Ramp(0xFFFFFFFFu, -0x01010101, 4));

    // A new model drops the running fades.
    widget->SetTexturePalette(second, 0, 0.0f);
    widget->SetTexturePalette(first, 0, 0.5f);
    ASSERT_NE(draw->Fade(0), nullptr);
    widget->SetModel(LoadModel(true), 0);
    EXPECT_EQ(draw->Fade(0), nullptr);
    // Draws once with the new model, so a fade step still tied to the old model's picture would
    // come to light.
    draw->Draw();
    TakeDraws();
    delete widget;
}

TEST_F(ModelTest, MotionsAdvanceAFrameStepPerDraw) {
    auto* widget = new PhModel(nullptr, nullptr);
    widget->SetModel(LoadModel(true), 0);
    EXPECT_EQ(widget->SetMotion(0, 0.0f), 0);
    // The default speed is 60 frames a second and a draw stands for 1/60 second, so one draw moves
    // the motion by one frame.
    EXPECT_FLOAT_EQ(widget->GetMotionSpeed(), 60.0f);
    widget->SetMotionFrameRange(0, 60);
    widget->SetMotionLoop(true);
    EXPECT_TRUE(widget->GetMotionLoop());
    float start = -1, end = -1;
    widget->GetMotionFrameRange(&start, &end);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 60.0f);

    widget->SetMotionFrame(10);
    EXPECT_FLOAT_EQ(widget->GetMotionFrame(), 10.0f);
    for (int frame = 0; frame < 3; ++frame) widget->DrawObject()->Draw();
    TakeDraws();
    // Three draws from frame 10 lead to 13, and since the curve moves one unit a frame, the bone's
    // x must be 13 too.
    EXPECT_NEAR(widget->GetMotionFrame(), 13.0f, 1e-3);
    EXPECT_NEAR(widget->GetModel()->bones[0]->translation[0], 13.0f, 1e-3) << "the bone follows its curve";

    // Half speed: half a frame per draw.
    widget->SetMotionSpeed(30);
    widget->DrawObject()->Draw();
    TakeDraws();
    // At speed 30 a draw adds 30 / 60 = 0.5, so the motion goes on from 13 to 13.5 and does not
    // restart.
    EXPECT_NEAR(widget->GetMotionFrame(), 13.5f, 1e-3);
    delete widget;
}

// Widgets showing one model resource: what one sets into its textures stays its own, so the
// resource and the other widgets keep their pictures, also after the surface is gone.
TEST_F(ModelTest, TexturesSetOnASharedModelStayTheWidgetsOwn) {
    // The two kinds come to their own textures differently: an animated model is already copied by
    // SetModel, while a still one is shared until the widget first changes a texture.
    for (const bool withMotion : {false, true}) {
        SCOPED_TRACE(withMotion ? "animated, copied" : "still, shared");
        GmoModel* resource = LoadModel(withMotion);
        GmoTexture* resourceTexture = qorGmoModelGetTexture(resource, 0);
        GimPicture* resourcePicture = qorGimPictureCreate();
        ASSERT_EQ(qorGimPictureCreateImage(resourcePicture, kColour8888, 32, 32, 1, 1, nullptr), 1);
        ASSERT_EQ(qorGimPictureCreatePalette(resourcePicture, kColour8888, 16, 1, 1, nullptr), 1);
        const std::vector<uint32_t> resourceColours = Ramp(0x80402010u, 0x01010101, 16);
        std::memcpy(qorGimPictureGetPaletteData(resourcePicture, 0, 0), resourceColours.data(), 16 * 4);
        qorGmoTextureSetPicture(resourceTexture, resourcePicture, 0);
        // The texture holds its own reference by now, so the pointer stays usable below after this
        // one is given up.
        qorGimPictureRelease(resourcePicture);
        void* resourcePixels = qorGimPictureGetImageData(resourcePicture, 0, 0);

        auto* editing = new PhModel(nullptr, nullptr);
        auto* other = new PhModel(nullptr, nullptr);
        editing->SetModel(resource, 0);
        other->SetModel(resource, 0);
        {
            SurfaceRef odd = Colour(100, 64);
            editing->SetTexture(odd, 0);
            SurfaceRef fadeTo = Indexed(Ramp(0xFF000000u, 1, 16));
            editing->SetTexturePalette(fadeTo, 0, 0.5f);
            ASSERT_NE(ModelDrawOf(editing)->Fade(0), nullptr);
            // Five of the thirty fade steps, so palette entries have been written while the fade
            // is still running when the widget is deleted.
            for (int frame = 0; frame < 5; ++frame) editing->DrawObject()->Draw();
            TakeDraws();

            GimPicture* own = PictureOf(editing, 0);
            ASSERT_NE(own, nullptr);
            EXPECT_NE(own, resourcePicture);
            void* pixels = odd->Lock(0);
            odd->Unlock();
            EXPECT_EQ(qorGimPictureGetImageData(own, 0, 0), pixels);
            EXPECT_FALSE(ModelDrawOf(editing)->SharesModel());
            if (!withMotion) {
                // The widget now shows a copy, so it has to recognise the resource it was given;
                // otherwise setting it again would throw the changed textures away.
                EXPECT_EQ(editing->SetModel(resource, 0), 0);
                EXPECT_EQ(PictureOf(editing, 0), own) << "the same model again keeps the copy";
            }

            // Slots it did not touch still share the resource's records.
            EXPECT_EQ(qorGmoModelGetTexture(editing->GetModel(), 1), qorGmoModelGetTexture(resource, 1));
        }
        delete editing;  // and with it the last reference to the surface

        // The resource must be untouched in every respect compared here: the same texture record,
        // picture and pixel address, no texture rectangle and the original colours.
        EXPECT_EQ(qorGmoModelGetTexture(resource, 0), resourceTexture);
        EXPECT_EQ(qorGmoTextureGetPicture(resourceTexture), resourcePicture);
        EXPECT_EQ(qorGimPictureGetImageData(resourcePicture, 0, 0), resourcePixels);
        EXPECT_EQ(qorGimPictureGetUvRect(resourcePicture), nullptr);
        EXPECT_EQ(PaletteOf(resourcePicture), resourceColours);
        if (!withMotion) {
            // Checked for the still model only, because an animated one is copied for each widget
            // from the start.
            EXPECT_EQ(other->GetModel(), resource);
        }
        EXPECT_EQ(PictureOf(other, 0), resourcePicture);
        EXPECT_EQ(PaletteOf(PictureOf(other, 0)), resourceColours);
        other->DrawObject()->Draw();
        EXPECT_EQ(TakeDraws().size(), 1u);

        // A null surface on the other widget clears only its own picture.
        other->SetTexture(SurfaceRef(), 0);
        EXPECT_EQ(PictureOf(other, 0), nullptr);
        EXPECT_EQ(qorGmoTextureGetPicture(resourceTexture), resourcePicture);
        delete other;
        // Both widgets are gone, so the fixture's reference is the one left; a higher count would
        // mean a leaked copy or share.
        EXPECT_EQ(resource->refCount, 1);
    }
}

}  // namespace modeltest
