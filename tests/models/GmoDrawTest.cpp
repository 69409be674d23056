// Model drawing on the engine trace: what each draw was given (vertices, indices, world and
// bone matrices, morph weights, texture, material colours, blending), one pass per visible
// layer, the render-state caches, and draw commands that the part load refused.
#include <cmath>

#include "GmoFixture.h"
#include "models/GmoInternal.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "huxhost/graphics/Ge.h"

using namespace GmoWriter;
using namespace gmo;

namespace {

constexpr int kListBytes = 256 * 1024;

// Gives the argument a float has inside a command word. The top byte of the word holds the
// command, so the float keeps its upper 24 bits and loses the lowest 8 of its mantissa: 1.0f is
// 0x3F800000 and becomes 0x3F8000. Expected values must go through the same cut before they are
// compared with a register.
uint32_t GmoFloatArg(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits >> 8;
}

// n vertices of the textured type, vertex i at (i, 0, 0).
Bytes Vertices(int n) {
    Data d;
    // Five floats make a 20-byte vertex, with the two texture coordinates first and the position
    // after them. The vertex number is therefore the third float.
    for (int i = 0; i < n; ++i) d.Floats({0, 0, static_cast<float>(i), 0, 0});
    return d;
}

// The last argument picks which vertex arrays of the part the command reads, 0 being the first.
Bytes Triangle(uint32_t arrays = 0) { return Command(kDrawArrays, 3, 3, 1, {0, 1, 2}, arrays); }

// One bone showing part 0, whose one mesh has these children, over n vertices.
Bytes OneMeshModel(const std::vector<Bytes>& mesh, const std::vector<Bytes>& more = {}, int vertices = 4,
                   uint32_t type = kTexturedIndexedType) {
    std::vector<Bytes> children = {Bone({Short(kDrawPart, Words({0}))}),
                                   Part({Arrays(type, Vertices(vertices)), Mesh(mesh)})};
    // The extra chunks go after the bone and the part. Indices count within a kind, so the first
    // material or texture passed here is still number 0.
    children.insert(children.end(), more.begin(), more.end());
    return ModelFile(children);
}

// Keeps one display list open from SetUp to TearDown. Drawing a model only appends to that list,
// so a test sees nothing in the trace until the list is finished and synced. Draw does this and
// opens the list again, which leaves the next call in the same position as the first.
class GmoDrawTest : public GmoFixture {
protected:
    void SetUp() override {
        GmoFixture::SetUp();
        GeTrace::ResetEngine();
        ASSERT_EQ(qorGuInit(), 0);
        m_list = qorHuxMemalign(64, kListBytes);
        m_stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 20));
        // The four depths add up to the 20 matrices allocated above. Raising one of them needs a
        // larger allocation as well.
        qorGumSetMatrixStack(m_stacks, 4, 4, 8, 4);
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
    }
    void TearDown() override {
        // The open list has to be finished and synced before the engine is shut down, and both
        // buffers are freed after that, since the list and the matrix stacks live in them.
        qorGuFinish();
        qorGuSync(0, 0);
        qorGuTerm();
        GeTrace::ResetEngine();
        qorHuxFree(m_list);
        qorHuxFree(m_stacks);
        GmoFixture::TearDown();
    }
    // Draws the model and runs the list to its end: the draws, and the registers after.
    std::vector<GeTrace::Draw> Draw(GmoModel* model) {
        // Drops the draws of earlier calls, so the result belongs to this model alone. Engine
        // registers are not reset here, and some tests rely on state carried over from the
        // previous draw.
        GeTrace::Clear();
        qorGmoModelDraw(model);
        qorGuFinish();
        qorGuSync(0, 0);
        // Takes the draws before the list is restarted, because the restart writes over the same
        // memory.
        std::vector<GeTrace::Draw> draws = GeTrace::Draws();
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
        return draws;
    }
    // The command words qorGmoModelDraw writes.
    std::vector<uint32_t> Words(GmoModel* model) {
        // Measures how far the list cursor moves while the model is drawn and copies the words in
        // between. The list is not run here, so nothing reaches the trace from this call.
        auto* from = static_cast<uint32_t*>(qorGuGetListCursor(nullptr));
        qorGmoModelDraw(model);
        auto* to = static_cast<uint32_t*>(qorGuGetListCursor(nullptr));
        return std::vector<uint32_t>(from, to);
    }
    static int CountCommand(const std::vector<uint32_t>& words, uint32_t command) {
        int n = 0;
        for (uint32_t w : words) n += (w >> 24) == command;
        return n;
    }
    // Row 3 x of bone matrix j in a draw.
    static float BoneX(const GeTrace::Draw& d, int j) { return d.bones[static_cast<size_t>(j) * 12 + 9]; }

    void* m_list = nullptr;
    Matrix4* m_stacks = nullptr;
};

TEST_F(GmoDrawTest, VisibilityBitsPickDrawPartEntries) {
    // 34 entries are more than the 32 visibility bits, so an entry uses the bit of its index
    // modulo 32. With the mask 0x2, entry 1 and entry 33 (33 - 32 = 1) are drawn, which makes two
    // draws.
    std::vector<Bytes> entries(34, Short(kDrawPart, GmoWriter::Words({0})));
    entries.push_back(Short(kVisibility, GmoWriter::Words({0x2})));
    std::vector<Bytes> first = {Short(kDrawPart, GmoWriter::Words({0})), Short(kDrawPart, GmoWriter::Words({1})),
                                Short(kDrawPart, GmoWriter::Words({2})), Short(kVisibility, GmoWriter::Words({1}))};
    auto model = [](const std::vector<Bytes>& bone) {
        std::vector<Bytes> children = {Bone(bone)};
        for (int p = 0; p < 3; ++p) {
            // Part p draws p + 1 points, so the vertex count of a draw tells which part it came
            // from. The mask 1 of the first model leaves entry 0, hence one draw with count 1.
            children.push_back(Part({Arrays(kTexturedType, Vertices(8)),
                                     Mesh({Command(kDrawArrays, 0, static_cast<uint32_t>(p + 1), 1, {})})}));
        }
        return ModelFile(children);
    };
    GmoModel* a = Load(model(first));
    ASSERT_NE(a, nullptr);
    auto draws = Draw(a);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 1u);
    qorGmoModelRelease(a);
    GmoModel* b = Load(model(entries));  // entries 1 and 33
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Draw(b).size(), 2u);
    qorGmoModelRelease(b);
}

TEST_F(GmoDrawTest, WorldMatrixMorphWeightsAndVertexMatrix) {
    GmoModel* model = Load(ModelFile({
        Bone({Short(kTranslation, Floats({1, 2, 3})), Short(kMorphWeights, Data().U32(3).Floats({0.25f, -0.5f, 1})),
              Short(kDrawPart, GmoWriter::Words({0}))}),
        Part({Arrays(kTexturedIndexedType, Vertices(4)), Mesh({Triangle()})}),
        Short(kVertexTransform, Data().U32(384).Floats({0, 0, 8, 2, 2, 2})),
    }));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    auto draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    const GeTrace::Draw& d = draws[0];
    // V x M: scale 2 and move 8 along z, then the bone's translation.
    const std::array<float, 12> world = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 11};
    EXPECT_EQ(d.world, world);
    EXPECT_EQ(d.Register(0x2C), GmoFloatArg(0.25f));
    // The weight -0.5 goes out as 0: negative weights are clamped when they are sent, though the
    // bone may hold them.
    EXPECT_EQ(d.Register(0x2D), GmoFloatArg(0.0f));
    EXPECT_EQ(d.Register(0x2E), GmoFloatArg(1.0f));
    // Three 16-bit indices take 6 bytes. The highest index is 2, so three of the four 20-byte
    // vertices are captured.
    EXPECT_EQ(d.indices.size(), 6u);
    EXPECT_EQ(d.vertices.size(), 3u * 20);
    qorGmoModelRelease(model);
}

// A skin bone over ten bones at x = 0..9, each blend offset the identity.
Bytes SkinModel(const std::vector<Bytes>& mesh) {
    // The ten plain bones come first, so their indices 0 to 9 match the numbers in the blend list,
    // and the skin bone gets index 10. With identity offsets, blend matrix b is just the world
    // matrix of bone b, and its x names the bone it came from.
    std::vector<Bytes> children;
    Data blend, offsets;
    blend.U32(10);
    offsets.U32(10);
    for (int b = 0; b < 10; ++b) {
        children.push_back(Bone({Short(kTranslation, Floats({static_cast<float>(b), 0, 0}))}));
        blend.U32(static_cast<uint32_t>(b));
        offsets.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    children.push_back(Bone({Short(kBlendBones, blend), Short(kBlendOffsets, offsets), Short(kDrawPart, GmoWriter::Words({0}))}));
    children.push_back(Part({Arrays(kTexturedIndexedType, Vertices(4)), Mesh(mesh)}));
    return ModelFile(children);
}

TEST_F(GmoDrawTest, SkinningSendsAtMostEightBoneMatrices) {
    GmoModel* model = Load(SkinModel({Triangle()}));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    auto draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    // The engine has eight bone slots. If the ninth matrix were sent it would land in slot 0 and x
    // there would read 8 instead of 0, so the check of slot 0 matters most.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(BoneX(draws[0], j), static_cast<float>(j)) << j;  // no ninth wrapped in
    const std::array<float, 12> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The bone matrices already take the vertices to world space, so the world matrix has to be
    // the identity or the transform would apply twice.
    EXPECT_EQ(draws[0].world, identity);
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, BlendSubsetsPickBonesAndSkipEntriesPastTheMatrices) {
    // The first word is the number of entries. The subset is 9, 40, 2, and these are positions in
    // the bone's blend list, which has ten.
    GmoModel* model = Load(SkinModel({Short(kBlendSubset, GmoWriter::Words({3, 9, 40, 2})), Triangle()}));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    auto draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(BoneX(draws[0], 0), 9.0f);
    EXPECT_EQ(BoneX(draws[0], 1), 0.0f);  // entry 40 names no blend matrix: nothing sent
    // A skipped entry keeps its slot: bone 2 stays in slot 2 and does not move up into slot 1,
    // because the vertex weights refer to slots by number.
    EXPECT_EQ(BoneX(draws[0], 2), 2.0f);
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, ConsecutiveMeshesOfOneBoneSendItsMatrixOnce) {
    auto model = [](int meshes) {
        std::vector<Bytes> part = {Arrays(kTexturedIndexedType, Vertices(4))};
        for (int i = 0; i < meshes; ++i) part.push_back(Mesh({Triangle()}));
        return ModelFile({Bone({Short(kDrawPart, GmoWriter::Words({0}))}), Part(part)});
    };
    GmoModel* one = Load(model(1));
    GmoModel* three = Load(model(3));
    ASSERT_TRUE(one && three);
    // The words of this first draw are thrown away, since they include an upload that later draws
    // do not repeat. Counting them would make the one-mesh model look more expensive than the
    // three-mesh one.
    Words(one);  // the model stack's first upload
    int sent = CountCommand(Words(one), 0x3A);
    // Two more meshes under the same bone must not add a single matrix command.
    EXPECT_EQ(CountCommand(Words(three), 0x3A), sent);
    qorGmoModelRelease(one);
    qorGmoModelRelease(three);
}

TEST_F(GmoDrawTest, GridStripsAreBuiltAsIndexPairs) {
    auto pairs = [](const GeTrace::Draw& d) {
        std::vector<uint16_t> v(d.indices.size() / 2);
        std::memcpy(v.data(), d.indices.data(), d.indices.size());
        return v;
    };
    GmoModel* model = Load(OneMeshModel({Command(kDrawGrid, 4, 3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8})}, {}, 9));
    ASSERT_NE(model, nullptr);
    auto draws = Draw(model);
    // A grid of 3 by 3 vertices becomes one strip for each pair of neighbouring rows, so 3 - 1 = 2
    // draws. A strip alternates between the upper and lower row, column by column: 0, 3, 1, 4, 2,
    // 5.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitive, 4u);
    EXPECT_EQ(pairs(draws[0]), (std::vector<uint16_t>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(pairs(draws[1]), (std::vector<uint16_t>{3, 6, 4, 7, 5, 8}));
    qorGmoModelRelease(model);
    // Sequential: the first vertex is added to every number.
    model = Load(OneMeshModel({Command(kDrawGrid, 0x104, 2, 2, {5})}, {}, 9));
    ASSERT_NE(model, nullptr);
    draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    // With two columns the lower row starts 2 after the upper one. The numbers 0, 2, 1, 3 plus the
    // first vertex 5 give 5, 7, 6, 8.
    EXPECT_EQ(pairs(draws[0]), (std::vector<uint16_t>{5, 7, 6, 8}));
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, PatchesWithoutTextureCoordinatesGetTheirUvScale) {
    constexpr uint32_t kPlainType = 0x180 | 0x1000 | 12u << 24;  // float position, 16-bit indices
    std::vector<uint16_t> sixteen(16), twentyEight(28);
    // Both lists simply count up from 0. This loop fills the short list and the tail of the long
    // one, and the next loop fills the first sixteen entries of the long one.
    for (uint16_t i = 0; i < 28; ++i) (i < 16 ? sixteen[i] : twentyEight[i]) = i;
    for (uint16_t i = 0; i < 16; ++i) twentyEight[i] = i;
    struct Case {
        Bytes command;
        float u, v;
        uint32_t engineCommand;
    };
    // The scale is one over the number of patches in a direction. A spline of n points has n - 3
    // patches, so 5 by 7 gives 1/2 and 1/4. Bezier patches share their edge points, so n points
    // make (n - 1) / 3 patches and 7 by 4 gives 1/2 and 1. The largest case uses 35 of the 40
    // vertices.
    const Case cases[] = {
        {Command(kDrawSpline, 0, 4, 4, sixteen), 1.0f, 1.0f, 0x06},
        {Command(kDrawBezier, 0, 7, 4, twentyEight), 0.5f, 1.0f, 0x05},
        {Command(kDrawSpline, 0x100, 5, 7, {0}), 0.5f, 0.25f, 0x06},  // sequential
    };
    for (const Case& c : cases) {
        GmoModel* model = Load(OneMeshModel({c.command}, {}, 40, kPlainType));
        ASSERT_NE(model, nullptr);
        auto draws = Draw(model);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].command, c.engineCommand);
        EXPECT_EQ(draws[0].Register(0x48), GmoFloatArg(c.u));
        EXPECT_EQ(draws[0].Register(0x49), GmoFloatArg(c.v));
        qorGmoModelRelease(model);
    }
}

TEST_F(GmoDrawTest, UvSlotsCompose) {
    GmoModel* model = Load(OneMeshModel(
        {Short(kMeshMaterial, GmoWriter::Words({0})), Triangle()},
        {Material({Layer({Short(kLayerTexture, GmoWriter::Words({0}))})}),
         Texture({Short(kTexturePicture, Data().U32(0))}),
         Short(kVertexTransform, Data().U32(3).Floats({0.5f, 0, 2, 1}))}));
    ASSERT_NE(model, nullptr);
    // The texture's picture with the UV rectangle (0, 0, 0.5, 0.5).
    GimPicture* picture = qorGimPictureCreate();
    ASSERT_EQ(qorGimPictureCreateImage(picture, 3, 4, 4, 1, 1, nullptr), 1);
    const float rect[4] = {0, 0, 0.5f, 0.5f};
    qorGimPictureSetUvRect(picture, rect);
    qorGmoTextureSetPicture(model->textures[0], picture, 0);
    // The texture keeps a reference of its own, so the test can let go of the picture now and
    // still read it through the texture below.
    qorGimPictureRelease(picture);
    auto draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    // The vertex transform applies first and the picture's rectangle second. For u that is (2u +
    // 0.5) * 0.5 = u + 0.25, and for v it is v * 0.5, which gives the scales 1 and 0.5 and the
    // offsets 0.25 and 0. In the opposite order the u offset would be 0.5.
    EXPECT_EQ(draws[0].Register(0x48), GmoFloatArg(1.0f));
    EXPECT_EQ(draws[0].Register(0x49), GmoFloatArg(0.5f));
    EXPECT_EQ(draws[0].Register(0x4A), GmoFloatArg(0.25f));
    EXPECT_EQ(draws[0].Register(0x4B), GmoFloatArg(0.0f));
    EXPECT_EQ(draws[0].Register(0x1E), 1u);  // texturing on
    auto texels = reinterpret_cast<uintptr_t>(qorGimPictureGetImageData(model->textures[0]->picture, 0, 0));
    // A register carries 24 bits, so the comparison uses the low 24 bits of the image address.
    EXPECT_EQ(draws[0].Register(0xA0), texels & 0xFFFFFF);
    qorGmoModelRelease(model);
}

// The texture an earlier draw bound may be gone by the next model's draw: a mesh without a
// material, and a layer whose texture has no picture, draw untextured rather than read it.
TEST_F(GmoDrawTest, NothingIsTexturedWithoutATextureOfTheModel) {
    const auto texturedModel = [this] {
        return Load(OneMeshModel({Short(kMeshMaterial, GmoWriter::Words({0})), Triangle()},
                                 {Material({Layer({Short(kLayerTexture, GmoWriter::Words({0}))})}),
                                  Texture({Short(kTexturePicture, Data().U32(0))})}));
    };
    GmoModel* textured = texturedModel();
    ASSERT_NE(textured, nullptr);
    GimPicture* picture = qorGimPictureCreate();
    ASSERT_EQ(qorGimPictureCreateImage(picture, 3, 4, 4, 1, 1, nullptr), 1);
    qorGmoTextureSetPicture(textured->textures[0], picture, 0);
    qorGimPictureRelease(picture);
    auto draws = Draw(textured);
    ASSERT_EQ(draws.size(), 1u);
    // A precondition for the rest of the test: unless texturing was really on here, finding it off
    // later would prove nothing.
    ASSERT_EQ(draws[0].Register(0x1E), 1u);
    // Released before the other models are drawn, so the picture bound by the last draw no longer
    // has this model to keep it alive.
    qorGmoModelRelease(textured);

    // Drawn one after the other, each after a draw that left texturing on.
    GmoModel* withoutMaterial = Load(OneMeshModel({Triangle()}));
    GmoModel* withoutPicture = texturedModel();
    // The second model does have a material, a layer and a texture, but no picture was set on it,
    // so it takes a different path to the same untextured result.
    for (GmoModel* model : {withoutMaterial, withoutPicture}) {
        ASSERT_NE(model, nullptr);
        draws = Draw(model);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Register(0x1E), 0u) << (model == withoutMaterial ? "no material" : "no picture");
        EXPECT_EQ(GeTrace::Register(0x1E), 1u);  // the default again after the draw
    }
    qorGmoModelRelease(withoutMaterial);
    qorGmoModelRelease(withoutPicture);
}

TEST_F(GmoDrawTest, OnePassPerVisibleLayer) {
    GmoModel* model = Load(OneMeshModel(
        {Short(kMeshMaterial, GmoWriter::Words({0})), Triangle()},
        {Material({Short(kColor1, Floats({1, 0, 0, 1})), Short(kOpacity, Floats({0.5f})),
                   Layer({Short(kLayerType, GmoWriter::Words({133}))}),  // ambient colour 4, given with alpha 0
                   Short(kColor4, Floats({1, 1, 1, 0})),
                   Layer({Short(kLayerBlend, GmoWriter::Words({0, 6, 7}))})})}));
    ASSERT_NE(model, nullptr);
    GmoMaterial* m = model->materials[0];
    ASSERT_EQ(m->layerCount, 3);  // 133, 130 (the file's), then the implicit 134
    auto draws = Draw(model);
    // Three layers but two passes: the 133 layer shows ambient colour 4, whose alpha is 0 here, so
    // it is invisible and gets no draw. The remaining draws follow in layer order, 130 and then
    // 134.
    ASSERT_EQ(draws.size(), 2u);
    // The 130 pass: diffuse colour 1, ambient colour 4 (alpha 0 here: it has none of its own).
    EXPECT_EQ(draws[0].Register(0x56), 0x0000FFu);
    EXPECT_EQ(draws[0].Register(0xDF), 0x32u);
    EXPECT_EQ(draws[0].Register(0xE0), 0xFFFFFFu);
    EXPECT_EQ(draws[0].Register(0x1E), 0u);  // no texture: texturing off
    // The 134 pass: ambient colour 5, texture mapping mode 2.
    EXPECT_EQ(draws[1].Register(0x55), 0xFFFFFFu);
    // The opacity of 0.5 arrives as the alpha of this pass: 0.5 * 255 = 127.5, cut down to 127 and
    // not rounded up.
    EXPECT_EQ(draws[1].Register(0x58), 0x7Fu);
    EXPECT_EQ(draws[1].Register(0xC0) & 3, 2u);
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, EndStateIsTheDefaultEvenWithNothingDrawn) {
    GmoModel* model = Load(ModelFile({Bone({Short(kDrawPart, GmoWriter::Words({0})), Short(kVisibility, GmoWriter::Words({0}))}),
                                      Part({Arrays(kTexturedType, Vertices(4)), Mesh({Triangle()})})}));
    ASSERT_NE(model, nullptr);
    // The part has a mesh but the visibility is 0, so no draw is recorded. The registers below are
    // read from the engine and not from a draw for that reason: the default state has to be
    // written even when the model shows nothing.
    EXPECT_TRUE(Draw(model).empty());
    for (uint32_t state : {0x17u, 0x1Fu, 0x1Eu, 0x1Du, 0x22u}) EXPECT_EQ(GeTrace::Register(state), 1u) << state;
    EXPECT_EQ(GeTrace::Register(0xE8), 0u);
    EXPECT_EQ(GeTrace::Register(0xE9), 0u);
    EXPECT_EQ(GeTrace::Register(0x5E), 1u);
    EXPECT_EQ(GeTrace::Register(0x48), GmoFloatArg(1.0f));
    EXPECT_EQ(GeTrace::Register(0xDF), 0x32u);
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, RenderFlagsAndLocksShapeTheState) {
    GmoModel* model = Load(OneMeshModel({Short(kMeshMaterial, GmoWriter::Words({0})), Triangle()},
                                        {Material({Short(kRenderState, GmoWriter::Words({0, 0}))})}));
    ASSERT_NE(model, nullptr);
    // The first argument after the model is a mask and the second the values, so this turns state
    // bit 1 off and leaves the others alone.
    qorGmoModelSetRenderFlags(model, 0x2, 0);
    auto draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(0x1F), 0u);  // fog off, as the model asks
    EXPECT_EQ(draws[0].Register(0x17), 0u);  // lighting off, as the material asks
    // Locks state 0 at 1. The material still asks for lighting off, but its request is ignored for
    // a locked bit, so the same model now draws lit.
    qorGmoModelSetRenderLock(model, 0x1, 0x1);
    draws = Draw(model);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(0x17), 1u);  // locked: the material may not change it
    qorGmoModelRelease(model);
}

TEST_F(GmoDrawTest, CommandsThatWouldReadOutsideTheirPartAreSkipped) {
    constexpr uint32_t kByteIndexType = 0x183 | 0x800 | 20u << 24;
    constexpr uint32_t kShortStrideType = 0x1183 | 8u << 24;  // 8 bytes claimed, 20 read
    struct Case {
        const char* what;
        Bytes command;
        uint32_t type;
    };
    // Each row breaks one limit of a part with four vertices. Index 4 is one past the last vertex,
    // two triangles need 6 indices where 3 are given, and a sequential triangle from vertex 2
    // would end at vertex 4. A grid needs at least two rows and one column, and it also needs a
    // 16-bit index type because its strips are built as 16-bit numbers.
    const Case cases[] = {
        {"index past the vertices", Command(kDrawArrays, 3, 3, 1, {0, 1, 4}), kTexturedIndexedType},
        {"count past the indices", Command(kDrawArrays, 3, 3, 2, {0, 1, 2}), kTexturedIndexedType},
        {"first vertex past the arrays", Command(kDrawArrays, 0x103, 3, 1, {2}), kTexturedIndexedType},
        {"no such arrays", Command(kDrawArrays, 3, 3, 1, {0, 1, 2}, 2), kTexturedIndexedType},
        {"more vertices than a command holds", Command(kDrawArrays, 3, 0x10000, 1, {}), kTexturedType},
        {"spline of 3", Command(kDrawSpline, 0, 3, 4, {}), kTexturedType},
        {"Bezier of 2", Command(kDrawBezier, 0, 2, 4, {}), kTexturedType},
        {"patch over 255", Command(kDrawBezier, 0, 256, 4, {}), kTexturedType},
        {"grid of one row", Command(kDrawGrid, 4, 2, 1, {0, 1}), kTexturedIndexedType},
        {"grid without columns", Command(kDrawGrid, 4, 0, 0x97000000, {}), kTexturedIndexedType},
        {"grid without 16-bit indices", Command(kDrawGrid, 4, 2, 2, {0, 1, 2, 3}), kTexturedType},
        {"vertex size below the type's", Command(kDrawArrays, 3, 3, 1, {0, 1, 4}), kShortStrideType},
        {"sequential over 8-bit indices", Command(kDrawArrays, 0x103, 3, 1, {0}), kByteIndexType},
        {"header cut short", Short(kDrawArrays, GmoWriter::Words({0, 3, 3})), kTexturedType},
        // Type 0 is not sent: the engine would read these arrays with the previous draw's type.
        {"vertex type 0, stride 0", Command(kDrawArrays, 3, 0x7FFF, 1, {}), 0},
        {"vertex type 0 with a size", Command(kDrawArrays, 3, 3, 1, {}), 20u << 24},
    };
    for (const Case& c : cases) {
        // The short-stride arrays hold 40 bytes: five vertices of the size claimed, two of the real one.
        int vertices = c.type == kShortStrideType ? 2 : 4;
        // The bad command comes first and reads arrays 0, while the command after it draws one
        // point from the second, well-formed arrays. This shows that a refused command is dropped
        // on its own and the rest of its mesh still draws.
        Bytes file = ModelFile({
            Bone({Short(kDrawPart, GmoWriter::Words({0}))}),
            Part({Arrays(c.type, Vertices(vertices)), Arrays(kTexturedType, Vertices(4)),
                  Mesh({c.command, Command(kDrawArrays, 0, 1, 1, {}, 1)})}),
        });
        GmoModel* model = Load(file);
        ASSERT_NE(model, nullptr) << c.what;
        auto draws = Draw(model);
        EXPECT_EQ(draws.size(), 1u) << c.what;  // only the good command after it
        // The count of 1 identifies the surviving draw as the good command, since a lone draw from
        // the bad one would also satisfy the size check.
        EXPECT_TRUE(!draws.empty() && draws[0].count == 1) << c.what;
        qorGmoModelRelease(model);
    }
}

TEST_F(GmoDrawTest, SampleModelDrawsAnimatedWithoutFaults) {
    GmoModel* model = Load(SampleModel());
    ASSERT_NE(model, nullptr);
    // The copy has its own motions but shares the bones and parts with the original, so this also
    // covers drawing through shared objects while both models are alive.
    GmoModel* clone = qorGmoModelClone(model, GmoClone::kCopyIfAnimated);
    qorGmoModelSetMotion(clone, 0, 0.25f);
    for (int frame = 0; frame < 3; ++frame) {
        // The order within a frame matters: animating changes the bones' local values, updating
        // turns them into world matrices, and drawing sends those matrices. A draw without the
        // update would show the previous pose.
        qorGmoModelAnimate(clone, 1.0f / 60);
        qorGmoModelUpdate(clone);
        EXPECT_FALSE(Draw(clone).empty());
    }
    qorGmoModelRelease(clone);
    qorGmoModelRelease(model);
}

}  // namespace
