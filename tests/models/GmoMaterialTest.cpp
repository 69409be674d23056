// Materials, layers and textures: implicit layers, the eight layer slots, blend codes, colour
// packing and transforms, and pictures embedded in the file or found through the callbacks.
#include <cmath>

#include "GmoFixture.h"
#include "models/GmoInternal.h"
#include "support/GimWriter.h"

using namespace GmoWriter;
using namespace gmo;

namespace {

// Loads small models and reads back what the loader made of their materials and textures: which
// layers it added, moved or dropped, and which colours, factors and state bits they carry. The
// colour helpers are called directly with plain numbers. The texture test sends the loader's
// callbacks to Lookup and Register, which share the file-level s_names and s_found, so these are
// set before the callbacks are installed. Models are released within each test, as GmoFixture
// expects no live block at the end.
class GmoMaterialTest : public GmoFixture {
protected:
    GmoModel* LoadMaterial(const std::vector<Bytes>& children) { return Load(ModelFile({Material(children)})); }
};

Bytes TypedLayer(uint32_t type) { return Layer({Short(kLayerType, Words({type}))}); }

std::vector<int> Types(const GmoMaterial* m) {
    std::vector<int> types;
    for (int i = 0; i < m->layerCount; ++i) types.push_back(m->layers[i]->type);
    return types;
}

TEST_F(GmoMaterialTest, DiffuseOnlyGetsAnImplicitFrontLayer) {
    GmoModel* model = LoadMaterial({Short(kColor1, Floats({1, 0, 0, 1}))});
    ASSERT_NE(model, nullptr);
    GmoMaterial* m = model->materials[0];
    EXPECT_EQ(Types(m), std::vector<int>{130});
    EXPECT_EQ(m->flags & (0x1 | kMaterialImplicitFront), 0x1 | kMaterialImplicitFront);
    // No chunk gives colour 4 here, so it takes colour 1. Packed colours keep red in the low byte
    // and alpha in the top one.
    EXPECT_EQ(m->colors[4], 0xFF0000FFu);
    EXPECT_EQ(m->colors[1], 0xFF0000FFu);
    GmoLayer* layer = m->layers[0];
    EXPECT_EQ(layer->specularSlot, 2);
    EXPECT_EQ(layer->ambientSlot, 4);
    EXPECT_EQ(layer->renderMask, 0x10000u);
    EXPECT_EQ(layer->renderBits, 0x10000u);
    qorGmoModelRelease(model);
}

TEST_F(GmoMaterialTest, ImplicitLayersByColour) {
    struct Case {
        const char* what;
        std::vector<Bytes> children;
        std::vector<int> types;
    };
    // File layers claim the eight slots first. If one is left and no layer has type 130, one is
    // added at index 0: seven of type 131 make eight, while eight get none. A red ambient adds 132
    // and a black one does not; half opacity adds 134 and zero opacity does not.
    const Case cases[] = {
        {"explicit 131 and 132", {TypedLayer(131), TypedLayer(132)}, {130, 131, 132}},
        {"black ambient", {Short(kColor3, Floats({0, 0, 0, 1}))}, {130}},
        {"red ambient", {Short(kColor3, Floats({0.1f, 0, 0, 1}))}, {130, 132}},
        {"half opacity", {Short(kOpacity, Floats({0.5f}))}, {130, 134}},
        {"no opacity", {Short(kOpacity, Floats({0}))}, {130}},
        {"types 135 and 136 are dropped", {TypedLayer(135), TypedLayer(130), TypedLayer(136)}, {130}},
        {"eight file layers leave no slot", std::vector<Bytes>(8, TypedLayer(131)), std::vector<int>(8, 131)},
        {"seven leave one", std::vector<Bytes>(7, TypedLayer(131)), {130, 131, 131, 131, 131, 131, 131, 131}},
        {"layers past the eighth are dropped", std::vector<Bytes>(11, TypedLayer(130)), std::vector<int>(8, 130)},
    };
    for (const Case& c : cases) {
        GmoModel* model = LoadMaterial(c.children);
        ASSERT_NE(model, nullptr) << c.what;
        EXPECT_EQ(Types(model->materials[0]), c.types) << c.what;
        qorGmoModelRelease(model);
    }
    GmoModel* model = LoadMaterial({Short(kOpacity, Floats({0.5f}))});
    // 0.5 x 255 = 127.5 is cut to 127, so the alpha byte is 0x7F.
    EXPECT_EQ(model->materials[0]->colors[5], 0x7FFFFFFFu);
    qorGmoModelRelease(model);
    // A full material gets no front layer, so channel 152's sub-index is not shifted.
    model = LoadMaterial(std::vector<Bytes>(9, TypedLayer(131)));
    EXPECT_EQ(model->materials[0]->flags & kMaterialImplicitFront, 0u);
    qorGmoModelRelease(model);
}

TEST_F(GmoMaterialTest, BlendCodesPickFactorsAndFixedColours) {
    struct Case {
        uint32_t source, destination;
        int sourceFactor, destinationFactor;
        uint32_t sourceFix, destinationFix;
    };
    // Codes 0 and 1 share factor 10 and differ in the fixed colour, 0 or 0xFFFFFFFF. A code past
    // the table leaves the starting factors 2 and 3 with fixed colour 0; as codes 6 and 7 yield
    // the same factors, just the fixed colour tells the two apart.
    const Case cases[] = {
        {6, 7, 2, 3, 0xFFFFFFFF, 0xFFFFFFFF},
        {1, 1, 10, 10, 0xFFFFFFFF, 0xFFFFFFFF},
        {0, 9, 10, 5, 0, 0xFFFFFFFF},
        {10, 3, 2, 1, 0, 0xFFFFFFFF},           // past the table: that side keeps its value
        {4, 0xFFFFFFFF, 0, 3, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        GmoModel* model = LoadMaterial({Layer({Short(kLayerBlend, Words({1, c.source, c.destination}))})});
        ASSERT_NE(model, nullptr);
        GmoLayer* l = model->materials[0]->layers[0];
        EXPECT_EQ(l->blendOperation, 1);
        EXPECT_EQ(l->sourceFactor, c.sourceFactor) << c.source;
        EXPECT_EQ(l->destinationFactor, c.destinationFactor) << c.destination;
        EXPECT_EQ(l->sourceFix, c.sourceFix) << c.source;
        EXPECT_EQ(l->destinationFix, c.destinationFix) << c.destination;
        qorGmoModelRelease(model);
    }
    // A type after the blending resets it to the type's defaults.
    GmoModel* model = LoadMaterial({Layer({Short(kLayerBlend, Words({1, 6, 7})), Short(kLayerType, Words({133}))})});
    // Type 133 leaves the front layer missing, so one is put at index 0 and the file's layer moves
    // to 1.
    GmoLayer* l = model->materials[0]->layers[1];
    EXPECT_EQ(l->type, 133);
    EXPECT_EQ(l->destinationFactor, 10);
    EXPECT_EQ(l->blendOperation, 0);
    qorGmoModelRelease(model);
}

TEST_F(GmoMaterialTest, ColoursPackClampedAndTransformSaturated) {
    // 2 is cut to 1, -1 and NaN become 0, and 0.5 becomes 0x7F in the alpha byte.
    const float rgba[4] = {2.0f, -1.0f, NAN, 0.5f};
    EXPECT_EQ(PackColor(rgba), 0x7F0000FFu);
    const float spill[4] = {1.5f, 0, 0, 1};
    EXPECT_EQ(PackColor(spill), 0xFF0000FFu);  // unclamped it would carry into green
    // The first four floats are added, the last four multiply: 200 x 2 = 400 stops at 255.
    const float twice[8] = {0, 0, 0, 0, 2, 1, 1, 1};
    EXPECT_EQ(TransformColor(0xFF0000C8, twice), 0xFF0000FFu);
    const float minusOne[8] = {-1, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(TransformColor(0xFF0000C8, minusOne), 0xFF000000u);
    const float nan[8] = {NAN, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(TransformColor(0xFF0000C8, nan), 0xFF000000u);
    EXPECT_EQ(LerpColor(0x00000000, 0xFFFFFFFF, 0.5f), 0x7F7F7F7Fu);
    EXPECT_EQ(LerpColor(0x10, 0x20, NAN), 0x10u);
}

TEST_F(GmoMaterialTest, RenderStateChunksSetMaskAndBits) {
    // States 0 and 7 map to bits 0 and 7, hence 0x81; 7 is given as off, so it is in the mask but
    // not in the bits. States 2 and 12 load without leaving a trace.
    GmoModel* model = LoadMaterial({Short(kRenderState, Words({0, 1})), Short(kRenderState, Words({2, 1})),
                                    Short(kRenderState, Words({7, 0})), Short(kRenderState, Words({12, 1}))});
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->materials[0]->renderMask, 0x81u);
    EXPECT_EQ(model->materials[0]->renderBits, 0x1u);
    qorGmoModelRelease(model);
}

Bytes PictureFile() {
    GimWriter::Block block;
    return GimWriter::File({GimWriter::Chunk(3, {}, {GimWriter::Chunk(4, GimWriter::BlockBytes(block))})});
}

// The callbacks have no context argument, so their log and the picture to answer with live at file
// level.
std::vector<std::string> s_names;
GimPicture* s_found = nullptr;
GimPicture* Lookup(const char* name) {
    s_names.push_back(std::string("lookup ") + name);
    return s_found;
}
void Register(const char* name, GimPicture*) { s_names.push_back(std::string("register ") + name); }

TEST_F(GmoMaterialTest, TexturesEmbedOrLookUpTheirPicture) {
    Bytes picture = PictureFile();
    Bytes payload = Data().U32(static_cast<uint32_t>(picture.size())).Raw(picture).Align();
    // The size fits the chunk, so the tree check lets it pass; the bytes are no picture, so the
    // texture falls back to the lookup.
    Bytes broken = Data().U32(8).Raw({1, 2, 3, 4, 5, 6, 7, 8});
    Bytes name = Data().Raw({'w', 'o', 'o', 'd', 0}).Align();
    s_names.clear();
    s_found = qorGimPictureCreate();
    qorGmoSetTextureCallbacks(Lookup, Register);
    GmoModel* model = Load(ModelFile({
        Texture({Short(kTextureName, name), Short(kTexturePicture, payload)}),
        Texture({Short(kTextureName, name), Short(kTexturePicture, broken)}),
        Texture({}),
    }));
    // The callbacks are global, so they are taken out before the first ASSERT that could leave the
    // test early.
    qorGmoSetTextureCallbacks(nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(s_names, (std::vector<std::string>{"register wood", "lookup wood", "lookup "}));
    EXPECT_NE(model->textures[0]->picture, nullptr);
    EXPECT_EQ(model->textures[1]->picture, s_found);  // a plain share: the lookup's picture
    EXPECT_FALSE(qorGmoTextureIsAnimated(model->textures[0]));
    GmoTexture* copy = qorGmoTextureClone(model->textures[0], GmoClone::kTextures);
    ASSERT_NE(copy, model->textures[0]);
    EXPECT_NE(copy->picture, nullptr);
    qorGmoTextureRelease(copy);
    qorGmoModelRelease(model);
    // Released after the model, because textures[1] points to this picture until then.
    qorGimPictureRelease(s_found);

    // Without callbacks a texture may have no picture at all.
    model = Load(ModelFile({Texture({Short(kTexturePicture, broken)})}));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->textures[0]->picture, nullptr);
    qorGmoModelRelease(model);
}

}  // namespace
