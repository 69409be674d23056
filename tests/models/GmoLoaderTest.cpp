// The model file: header check, chunk-tree walks, model loading, the tree check that refuses
// broken files, and allocation failures at every step.
#include <array>

#include "GmoFixture.h"

using namespace GmoWriter;

namespace {

// Builds file images in memory with the GmoWriter helpers, hands them to the loader and checks
// either the model that comes out or the refusal. Some broken images are a sound one with a single
// header field overwritten through WithField, others carry a payload that is too short. The hooks
// of GmoFixture are in force in each test, so a loaded model must be released again or TearDown
// reports live blocks. The allocation tests read the same counters directly, and one sets the
// budget that makes requests fail.
class GmoLoaderTest : public GmoFixture {};

TEST_F(GmoLoaderTest, HeaderNeedsMagicAndSizeZeroOrAtLeast32) {
    Bytes file = File({});
    ASSERT_EQ(file.size(), 32u);
    struct Case {
        size_t size;
        int corrupt;  // byte to change, or -1
        bool ok;
    };
    // The size is what the caller claims, while the buffer stays at 32 bytes: 0 means unknown and
    // passes, 1 and 31 are too few for the 16-byte file header and the 16-byte root chunk. Bytes
    // 0, 5 and 11 take part in the comparison, byte 12 does not.
    for (Case c : {Case{0, -1, true}, Case{31, -1, false}, Case{32, -1, true}, Case{1, -1, false},
                   Case{32, 0, false}, Case{32, 5, false}, Case{32, 11, false}, Case{32, 12, true}}) {
        Bytes bytes = file;
        if (c.corrupt >= 0) bytes[static_cast<size_t>(c.corrupt)] ^= 1;
        EXPECT_EQ(qorGmoCheckHeader(bytes.data(), c.size), c.ok) << c.size << " " << c.corrupt;
    }
    EXPECT_FALSE(qorGmoCheckHeader(nullptr, 0));
}

TEST_F(GmoLoaderTest, ChunkWalksCountAndFindByType) {
    Bytes file = File({Chunk(gmo::kModel), Chunk(77), Chunk(gmo::kModel, {}, {Bone({}), Chunk(500), Bone({})})});
    EXPECT_EQ(qorGmoCountModels(file.data()), 2);
    auto* second = static_cast<const uint8_t*>(qorGmoFindModel(file.data(), 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(qorGmoFindModel(file.data(), 2), nullptr);
    // Type 0 matches any chunk: bone, 500 and bone give 3, and index 1 of type 0 is the 500 chunk.
    EXPECT_EQ(qorGmoCountChunks(second, 0), 3);
    EXPECT_EQ(qorGmoCountChunks(second, gmo::kBone), 2);
    EXPECT_EQ(qorGmoFindChunk(second, gmo::kBone, 2), nullptr);
    EXPECT_EQ(gmo::TypeOf(static_cast<const uint8_t*>(qorGmoFindChunk(second, 0, 1))), 500u);
    EXPECT_EQ(qorGmoCountModels(nullptr), 0);
}

TEST_F(GmoLoaderTest, EmptyModelHasNoArrays) {
    GmoModel* model = Load(ModelFile({}));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->boneCount + model->partCount + model->materialCount + model->textureCount + model->motionCount, 0);
    EXPECT_EQ(model->bones, nullptr);
    EXPECT_EQ(model->motions, nullptr);
    EXPECT_EQ(qorGmoModelGetBoundingBox(model), nullptr);
    qorGmoModelRelease(model);
}

TEST_F(GmoLoaderTest, ModelWideChunksAndUnknownChildrenAtAnyLevel) {
    // The three vertex transforms are told apart by their first word: 384 fills the matrix, 3 the
    // UV transform, and 7 changes neither and does not stop the load.
    Bytes file = ModelFile({
        Chunk(600, {}, {Bone({})}),  // an unknown chunk's children are not bones
        Short(gmo::kBone, {}),
        Short(gmo::kBoundingBox, Floats({-1, -2, -3, 1, 2, 3})),
        Short(gmo::kVertexTransform, Data().U32(384).Floats({4, 5, 6, 2, 3, 0.5f})),
        Short(gmo::kVertexTransform, Data().U32(3).Floats({0.5f, 0.25f, 2, 4})),
        Short(gmo::kVertexTransform, Data().U32(7)),
        Bone({Short(601, Words({1, 2, 3})), Short(gmo::kParent, Words({0}))}),
    });
    GmoModel* model = Load(file);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->boneCount, 2);
    GmoBone* plain = model->bones[0];
    EXPECT_EQ(plain->parent, -1);
    EXPECT_EQ(plain->visibility, 0u);
    EXPECT_EQ(plain->rotation.w, 1.0f);
    EXPECT_EQ(plain->scale[1], 1.0f);
    EXPECT_EQ(model->bones[1]->parent, 0);
    const float* box = qorGmoModelGetBoundingBox(model);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box[2], -3.0f);
    const Matrix4* v = qorGmoModelGetVertexMatrix(model);
    ASSERT_NE(v, nullptr);
    // The six floats after 384 are an offset and a scale: 2, 3, 0.5 go on the diagonal and 4, 5, 6
    // into the last row.
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5f, 0, 4, 5, 6, 1};
    EXPECT_EQ(std::memcmp(v, expected, sizeof expected), 0);
    const float* uv = qorGmoModelGetUvTransform(model);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv[3], 4.0f);
    qorGmoModelRelease(model);
}

TEST_F(GmoLoaderTest, ImageSizeZeroUsesTheRootSize) {
    Bytes file = SampleModel();
    GmoModel* model = qorGmoModelCreate(nullptr);
    EXPECT_TRUE(qorGmoModelLoad(model, file.data(), 0, 0));
    EXPECT_EQ(model->boneCount, 3);
    EXPECT_FALSE(qorGmoModelLoad(model, file.data(), file.size(), 1));  // no second model
    EXPECT_EQ(model->boneCount, 3);
    qorGmoModelRelease(model);
}

// Offsets inside a file of ModelFile({child}): the root at 16, the model at 32, the child at 48.
constexpr size_t kRootAt = 16, kModelAt = 32, kChildAt = 48;

// The file comes in by value, so one sound image can serve many cases. The value is written low
// byte first: 200 in two bytes becomes 0xC8, 0x00.
Bytes WithField(Bytes file, size_t at, int bytes, uint32_t value) {
    for (int i = 0; i < bytes; ++i) file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

TEST_F(GmoLoaderTest, BrokenTreesAndPayloadsAreRefused) {
    Bytes bone = ModelFile({Bone({Short(gmo::kParent, Words({0}))})});
    // 0x40000000 entries of four bytes are 0x100000000 bytes, which is 0 in 32-bit arithmetic, so
    // a check that multiplies in 32 bits would let this count pass.
    Bytes bigCount = ModelFile({Bone({Short(gmo::kBlendBones, Words({0x40000000, 1}))})});
    struct Case {
        const char* what;
        Bytes file;
    };
    // Within a chunk the data offset is at +2, the size at +4 and the child offset at +8. The bone
    // at 48 has a 16-byte header, so its first short child starts at 64.
    const Case cases[] = {
        {"child size 0", WithField(bone, kChildAt + 4, 4, 0)},
        {"child past its parent", WithField(bone, kChildAt + 4, 4, 40)},
        {"model past the root", WithField(bone, kModelAt + 4, 4, GetSize(bone, kModelAt) + 4)},
        {"root past the image", WithField(bone, kRootAt + 4, 4, GetSize(bone, kRootAt) + 4)},
        {"long chunk under 12 bytes", WithField(bone, kChildAt + 4, 4, 11)},
        {"data offset past the chunk", WithField(bone, kChildAt + 2, 2, 200)},
        {"child offset inside the header", WithField(bone, kChildAt + 8, 4, 4)},
        {"short child under 8 bytes",
         WithField(ModelFile({Bone({Short(gmo::kParent, Words({0})), Short(gmo::kParent, Words({0}))})}), 64 + 4, 4, 4)},
        {"payload too short", ModelFile({Bone({Short(gmo::kLocalMatrix, Floats({1, 0, 0}))})})},
        {"morph count past the chunk", ModelFile({Bone({Short(gmo::kMorphWeights, Words({3, 0, 0}))})})},
        {"blend-bone count that wraps 32 bits", bigCount},
        {"blend matrices past the chunk", ModelFile({Bone({Short(gmo::kBlendOffsets, Data().U32(1).Floats({1, 0}))})})},
        {"picture size past the chunk", ModelFile({Texture({Short(gmo::kTexturePicture, Words({100, 0}))})})},
        {"name without its end", ModelFile({Texture({Short(gmo::kTextureName, Data().Raw({'a', 'b', 'c', 'd'}))})})},
        {"animate entry too short", ModelFile({Motion({Short(gmo::kAnimate, Words({4, 72}))})})},
        {"colour too short", ModelFile({Material({Short(gmo::kColor2, Floats({1, 1, 1, 1}))})})},
    };
    // The broken files hold at most one bone, so a load that failed halfway would show as a count
    // of 1 or 0 instead of 2.
    GmoModel* model = Load(ModelFile({Bone({}), Bone({})}));
    ASSERT_NE(model, nullptr);
    for (const Case& c : cases) {
        EXPECT_FALSE(qorGmoModelLoad(model, c.file.data(), c.file.size(), 0)) << c.what;
        EXPECT_EQ(model->boneCount, 2) << c.what << ": the model changed";
    }
    // The unbroken forms load.
    EXPECT_TRUE(qorGmoModelLoad(model, bone.data(), bone.size(), 0));
    qorGmoModelRelease(model);
    // A model chunk handed over alone is bounded by its own size.
    Bytes broken = WithField(bone, kChildAt + 4, 4, 0);
    // Create is given no image size. On refusal it returns null and has to give back what it
    // allocated, which TearDown counts.
    EXPECT_EQ(qorGmoModelCreate(broken.data() + kModelAt), nullptr);
}

TEST_F(GmoLoaderTest, PartCopiesUseTheDataAllocator) {
    Bytes file = SampleModel();
    GmoModel* model = Load(file);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(s_dataRequests, 1);  // the one part's chunk copy
    qorGmoModelRelease(model);
}

TEST_F(GmoLoaderTest, AllocationFailureAtEveryStepLeavesNothingBehind) {
    Bytes file = SampleModel();
    int needed = 0;
    {
        GmoModel* model = Load(file);
        ASSERT_NE(model, nullptr);
        // Live blocks stand in for the number of requests, which is right as long as loading frees
        // nothing on the way. A temporary block would use up budget and fail the last round.
        needed = s_live;
        qorGmoModelRelease(model);
    }
    // A budget of n lets n requests through and fails the next one. At 0 even the create fails, so
    // load and release run on null.
    for (int budget = 0; budget <= needed; ++budget) {
        s_budget = budget;
        GmoModel* model = Load(file);
        EXPECT_EQ(model != nullptr, budget == needed) << budget;
        qorGmoModelRelease(model);
        EXPECT_EQ(s_live, 0) << budget;
    }
}

TEST_F(GmoLoaderTest, TheFileImageMayGoAfterLoading) {
    Bytes file = SampleModel();
    GmoModel* model = Load(file);
    ASSERT_NE(model, nullptr);
    // Overwriting the buffer instead of freeing it turns a pointer kept into the image into wrong
    // values below.
    std::fill(file.begin(), file.end(), 0xA5);
    qorGmoModelSetMotion(model, 0, 0.0f);
    qorGmoModelAnimate(model, 0.5f);
    qorGmoModelUpdate(model);
    EXPECT_EQ(model->bones[0]->translation[0], 1.5f);  // frame 15 of a linear 0..3 over 30 frames
    qorGmoModelRelease(model);
}

}  // namespace
