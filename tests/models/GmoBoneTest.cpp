// Model objects and bones: defaults, morph weights, the matrix pipeline (local, world, draw)
// against the row-vector products, clone rules, owner links and index lookups.
#include <cmath>

#include "GmoFixture.h"
#include "models/GmoInternal.h"

using namespace GmoWriter;
using namespace gmo;

namespace {

class GmoBoneTest : public GmoFixture {};

// Reads a row as four consecutive floats starting at x and compares them exactly, without a
// tolerance. The callers therefore pick inputs such as half turns and powers of two, whose
// products have no rounding error. A negative zero still equals the 0 written in a table, because
// this is a float comparison.
void ExpectRows(const Matrix4& m, const std::vector<std::vector<float>>& rows, const char* what) {
    for (int r = 0; r < 4; ++r) {
        const float* row = &m.m[r].x;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(row[c], rows[static_cast<size_t>(r)][static_cast<size_t>(c)]) << what << " " << r << "," << c;
    }
}

// Walks both matrices as sixteen contiguous floats from m[0].x, so the reported element is row * 4
// + column: element 13 is row 3, column 1. Use it where sines and cosines make an exact match
// unreasonable.
void ExpectNear(const Matrix4& a, const Matrix4& b, float tolerance, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a.m[0].x)[i], (&b.m[0].x)[i], tolerance) << what << " element " << i;
}

TEST_F(GmoBoneTest, VisibilityDefaultsFollowTheDrawParts) {
    GmoModel* model = Load(ModelFile({
        Bone({Short(kDrawPart, Words({0}))}),
        Bone({}),
        Bone({Short(kDrawPart, Words({0})), Short(kVisibility, Words({5}))}),
    }));
    ASSERT_NE(model, nullptr);
    // Without a visibility chunk the default depends on the draw parts: a bone that has one starts
    // with all 32 bits set, and a bone with none starts at 0. A visibility chunk overrides this
    // default, as the 5 of the third bone shows.
    EXPECT_EQ(model->bones[0]->visibility, 0xFFFFFFFFu);
    EXPECT_EQ(model->bones[1]->visibility, 0u);
    EXPECT_EQ(model->bones[2]->visibility, 5u);
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, MorphIndexGivesAWeightPair) {
    struct Case {
        float index;
        float weights[8];
    };
    // The pair starts at the whole part of the index, held between 0 and 6, and the weights are 1
    // - t and t with t = index - start. For 2.25 the start is 2 and t is 0.25, giving 0.75 and
    // 0.25. The start is clamped but t is not, so -1 gives 2 and -1 at slots 0 and 1, and 7.5
    // gives -0.5 and 1.5 at slots 6 and 7.
    const Case cases[] = {
        {2.25f, {0, 0, 0.75f, 0.25f, 0, 0, 0, 0}},
        {-1.0f, {2, -1, 0, 0, 0, 0, 0, 0}},
        {7.5f, {0, 0, 0, 0, 0, 0, -0.5f, 1.5f}},
        {0.0f, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        GmoModel* model = Load(ModelFile({Bone({Short(kMorphIndex, Data().F32(c.index))})}));
        ASSERT_NE(model, nullptr);
        GmoBone* bone = model->bones[0];
        ASSERT_EQ(bone->morphCount, 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(bone->morphWeights[i], c.weights[i]) << c.index << " " << i;
        EXPECT_TRUE(bone->flags & GmoBoneFlag::kMorph);
        qorGmoModelRelease(model);
    }
    // A huge or NaN index stays inside the eight weights.
    float weights[8];
    MorphIndexWeights(weights, NAN);
    MorphIndexWeights(weights, 3e38f);
    // Checks the result of the second call: a huge index has its pair at the far end of the array,
    // so slot 0 must be written as zero.
    EXPECT_EQ(weights[0], 0.0f);
}

TEST_F(GmoBoneTest, NonInheritedScaleScalesChildOffsetsAndDrawRowsOnly) {
    GmoModel* model = Load(ModelFile({
        Bone({Short(kOwnScale, Floats({2, 2, 2}))}),
        Bone({Short(kParent, Words({0})), Short(kTranslation, Floats({1, 0, 0}))}),
    }));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    GmoBone* parent = model->bones[0];
    GmoBone* child = model->bones[1];
    // The parent's own scale of 2 does not show in its world matrix. It appears in two other
    // places: in the child's world offset, where the local x of 1 becomes 2, and in the first
    // three rows of the draw matrices. The child has no scale chunk, yet its draw rows carry the
    // parent's 2, while its translation row stays at 2 and is not doubled again.
    ExpectRows(parent->world, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, "parent world");
    ExpectRows(child->local, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}, "child local");
    ExpectRows(child->world, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 1}}, "child world");
    ExpectRows(*qorGmoBoneGetDrawMatrix(parent), {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}, "parent draw");
    ExpectRows(*qorGmoBoneGetDrawMatrix(child), {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 1}}, "child draw");
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, PivotStaysFixedUnderRotation) {
    // A half turn about Z about the pivot (1, 0, 0).
    GmoModel* model = Load(ModelFile({Bone({Short(kPivot, Floats({1, 0, 0})), Short(kRotationQuat, Floats({0, 0, 1, 0}))})}));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    // The half turn alone sends x to -x, and the pivot adds the translation that brings (1, 0, 0)
    // back to itself: -1 + 2 = 1. That is where the 2 in the last row comes from, though the bone
    // has no translation chunk.
    ExpectRows(model->bones[0]->world, {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 1}}, "world");
    Vector4 pivot{1, 0, 0, 1}, out;
    Matrix4::Transform4(&out, &model->bones[0]->world, &pivot);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 0.0f);
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, WorldMatricesChainThroughTheModelMatrix) {
    // Half turns and power-of-two scales keep every product exact.
    GmoModel* model = Load(ModelFile({
        Bone({Short(kTranslation, Floats({1, 2, 3})), Short(kRotationQuat, Floats({1, 0, 0, 0})),
              Short(kScale, Floats({2, 4, 0.5f}))}),
        Bone({Short(kParent, Words({0})),
              Short(kLocalMatrix, Floats({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}))}),
    }));
    ASSERT_NE(model, nullptr);
    Matrix4 modelMatrix;
    Matrix4::Scaling(&modelMatrix, 2, 2, 2);
    // Replaces the translation row after the scaling has been built, so the 8 itself is not
    // scaled. A point p becomes 2p + (8, 0, 0), which takes the root's (1, 2, 3) to (10, 4, 6).
    modelMatrix.m[3] = {8, 0, 0, 1};
    qorGmoModelSetMatrix(model, &modelMatrix);
    qorGmoModelUpdate(model);
    GmoBone* root = model->bones[0];
    GmoBone* child = model->bones[1];
    // The quaternion (1, 0, 0, 0) is a half turn about X; rows scaled by (2, 4, 0.5).
    ExpectRows(root->local, {{2, 0, 0, 0}, {0, -4, 0, 0}, {0, 0, -0.5f, 0}, {1, 2, 3, 1}}, "root local");
    Matrix4 expected;
    // The transform that applies first is the last argument. Swapping the two would scale the
    // model's translation by the bone instead of the reverse.
    Matrix4::Multiply(&expected, &modelMatrix, &root->local);  // local x model
    ExpectRows(root->world, {{4, 0, 0, 0}, {0, -8, 0, 0}, {0, 0, -1, 0}, {10, 4, 6, 1}}, "root world");
    // A byte comparison is stricter than the row check above, since it also tells 0 from -0. It
    // works because the expected value comes from the same Multiply with the same argument order.
    EXPECT_EQ(std::memcmp(&expected, &root->world, sizeof expected), 0);
    Matrix4::Multiply(&expected, &root->world, &child->local);  // child local x parent world
    EXPECT_EQ(std::memcmp(&expected, &child->world, sizeof expected), 0);
    // When neither the bone nor its parent has a non-inherited scale, the draw matrix is the world
    // matrix itself, so the pointers are compared and not the contents.
    EXPECT_EQ(qorGmoBoneGetDrawMatrix(child), &child->world);
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, EulerChunksRotateInTheirOrder) {
    // Three different angles with mixed signs, so that applying the axes in another order or
    // swapping two angles gives a visibly different matrix.
    const float angles[3] = {0.5f, -0.75f, 1.25f};
    Bytes a = Floats({angles[0], angles[1], angles[2]});
    GmoModel* model = Load(ModelFile({Bone({Short(kRotationXYZ, a)}), Bone({Short(kRotationZXY, a)})}));
    ASSERT_NE(model, nullptr);
    qorGmoModelUpdate(model);
    Matrix4 expected;
    Matrix4::RotationXYZ(&expected, angles[0], angles[1], angles[2]);
    ExpectNear(model->bones[0]->local, expected, 2e-6f, "X, Y, Z");
    Matrix4::RotationZXY(&expected, angles[0], angles[1], angles[2]);
    ExpectNear(model->bones[1]->local, expected, 2e-6f, "Z, X, Y");
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, QuaternionRowsByHand) {
    Matrix4 m;
    RotationRows(&m, {0, 0, 1, 0});
    ExpectRows(m, {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, "half turn Z");
    RotationRows(&m, {0, 1, 0, 0});
    ExpectRows(m, {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}, "half turn Y");
    // (0.5, 0.5, 0.5, 0.5): a third of a turn about (1, 1, 1) sends x to y.
    RotationRows(&m, {0.5f, 0.5f, 0.5f, 0.5f});
    ExpectRows(m, {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}, "third turn");
}

TEST_F(GmoBoneTest, CloneRulesByKind) {
    GmoModel* model = Load(SampleModel());
    ASSERT_NE(model, nullptr);
    struct Kind {
        const char* name;
        void* object;
        void* (*clone)(void*, uint32_t);
        void (*release)(void*);
        uint32_t copyFlags;  // flags (besides 0x1) that copy this kind
    };
    auto cloneAs = [](auto function) {
        return reinterpret_cast<void* (*)(void*, uint32_t)>(function);
    };
    auto releaseAs = [](auto function) { return reinterpret_cast<void (*)(void*)>(function); };
    const Kind kinds[] = {
        {"bone", model->bones[0], cloneAs(&qorGmoBoneClone), releaseAs(&qorGmoBoneRelease), 0x10},
        {"part", model->parts[0], cloneAs(&qorGmoPartRetain), releaseAs(&qorGmoPartRelease), 0},
        {"material", model->materials[0], cloneAs(&qorGmoMaterialClone), releaseAs(&qorGmoMaterialRelease), 0x300},
        {"layer", model->materials[0]->layers[0], cloneAs(&qorGmoLayerClone), releaseAs(&qorGmoLayerRelease), 0x200},
        {"texture", model->textures[0], cloneAs(&qorGmoTextureClone), releaseAs(&qorGmoTextureRelease), 0x400},
        {"motion", model->motions[0], cloneAs(&qorGmoMotionClone), releaseAs(&qorGmoMotionRelease), 0x802},
    };
    for (const Kind& k : kinds) {
        for (uint32_t flags : {0x0u, 0x1u, 0x2u, 0x10u, 0x100u, 0x200u, 0x400u, 0x800u}) {
            // Flag 0x1 copies every kind except the part, which is shared whatever the flags.
            // Otherwise a kind is copied when the flags meet its own mask: 0x100 copies the
            // material (mask 0x300) but leaves the layer (mask 0x200) shared.
            bool copies = k.name != std::string("part") && (flags == 0x1 || (flags & k.copyFlags));
            void* clone = k.clone(k.object, flags);
            ASSERT_NE(clone, nullptr);
            EXPECT_EQ(clone != k.object, copies) << k.name << " flags " << flags;
            // The clone call hands over one reference whether it copied or shared, so a single
            // release balances it in both cases and the model's object stays alive for the next
            // flags.
            k.release(clone);
        }
    }
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, ModelCloneCopiesOnlyWhatAnimates) {
    GmoModel* still = Load(ModelFile({Bone({})}));
    ASSERT_NE(still, nullptr);
    GmoModel* same = qorGmoModelClone(still, GmoClone::kCopyIfAnimated);
    EXPECT_EQ(same, still);
    // With nothing animated the clone is the same model with one more reference, which is why two
    // releases follow.
    EXPECT_EQ(still->refCount, 2);
    qorGmoModelRelease(same);
    qorGmoModelRelease(still);

    GmoModel* model = Load(SampleModel());
    ASSERT_NE(model, nullptr);
    qorGmoModelSetRenderFlags(model, 2, 0);
    GmoModel* clone = qorGmoModelClone(model, GmoClone::kCopyIfAnimated);
    ASSERT_NE(clone, model);
    EXPECT_EQ(clone->bones[1], model->bones[1]);
    EXPECT_EQ(clone->parts[0], model->parts[0]);
    EXPECT_EQ(clone->materials[0], model->materials[0]);
    EXPECT_NE(clone->motions[0], model->motions[0]);
    // The copied motion still points at the same chunk: playback state is separate, file data is
    // shared.
    EXPECT_EQ(clone->motions[0]->chunk, model->motions[0]->chunk);
    EXPECT_EQ(clone->textures[0], model->textures[0]);  // its picture does not animate
    // The mask 2 with value 0 clears bit 1 of the sixteen render bits, 0xFFFF becoming 0xFFFD, and
    // the clone must carry the result over.
    EXPECT_EQ(clone->renderBits, 0xFFFDu);
    EXPECT_EQ(std::memcmp(clone->uvTransform, model->uvTransform, sizeof clone->uvTransform), 0);
    qorGmoModelRelease(model);
    // The clone holds what it shares.
    qorGmoModelUpdate(clone);
    qorGmoModelRelease(clone);
}

TEST_F(GmoBoneTest, CloneFailureAtEveryStepReleasesWhatItMade) {
    GmoModel* model = Load(SampleModel());
    ASSERT_NE(model, nullptr);
    // Has 0x1 and a bit from the mask of each kind that can be copied, so the clone makes as many
    // allocations as it can and the loop below reaches the failure paths of them all.
    constexpr uint32_t kEverything = 0xF11;
    int before = s_live;
    GmoModel* whole = qorGmoModelClone(model, kEverything);
    ASSERT_NE(whole, nullptr);
    int needed = s_live - before;
    qorGmoModelRelease(whole);
    // A complete clone leaves this many live allocations, so any smaller budget must fail partway.
    // The clone then returns null and the live count must be back at its starting value, which
    // shows that the half-built objects were released.
    for (int budget = 0; budget < needed; ++budget) {
        s_budget = budget;
        EXPECT_EQ(qorGmoModelClone(model, kEverything), nullptr) << budget;
        EXPECT_EQ(s_live, before) << budget;
    }
    s_budget = -1;
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, IndexesAreMaskedTo12Bits) {
    GmoModel* model = Load(ModelFile({Bone({}), Bone({})}));
    ASSERT_NE(model, nullptr);
    // The index is cut to its low 12 bits before the range check. 4096 becomes 0 and 4097 becomes
    // 1, while -1 becomes 4095, which is past the two bones and gives null.
    EXPECT_EQ(qorGmoModelGetBone(model, 4096), model->bones[0]);
    EXPECT_EQ(qorGmoModelGetBone(model, 4097), model->bones[1]);
    EXPECT_EQ(qorGmoModelGetBone(model, 2), nullptr);
    EXPECT_EQ(qorGmoModelGetBone(model, -1), nullptr);
    GmoBone* other = qorGmoBoneCreate(nullptr);
    EXPECT_EQ(qorGmoModelReplaceBone(model, 4097, other, 0), other);
    // One reference belongs to this test from the create call and one to the model, which is why
    // the test releases its own below and leaves the other to the model.
    EXPECT_EQ(other->refCount, 2);
    EXPECT_EQ(qorGmoModelReplaceBone(model, 2, other, 0), nullptr);
    qorGmoBoneRelease(other);
    qorGmoModelRelease(model);
}

TEST_F(GmoBoneTest, OwnersRedirectLookupsAndForgetTheirObjects) {
    GmoModel* a = Load(SampleModel());
    GmoModel* b = Load(SampleModel());
    ASSERT_TRUE(a && b);
    GmoMotion* motion = a->motions[0];
    qorGmoMotionSetOwner(motion, b);
    EXPECT_EQ(qorGmoMotionGetOwner(motion), b);
    EXPECT_EQ(b->link.owned, &motion->link);
    GmoMotion* clone = qorGmoMotionClone(motion, GmoClone::kCopy);
    // A copy inherits the owner of its source, so b now has two motions to forget when it goes
    // away.
    EXPECT_EQ(qorGmoMotionGetOwner(clone), b);
    // Animated through a, the motion writes b's bones.
    qorGmoMotionSetWeight(motion, 1.0f);
    qorGmoMotionAnimate(motion, a, 0.5f);
    EXPECT_EQ(b->bones[0]->translation[0], 1.5f);
    EXPECT_EQ(a->bones[0]->translation[0], 1.0f);
    // The owner goes first while both motions are still alive. Releasing it must clear their back
    // pointers, or the lookups below would return a freed model.
    qorGmoModelRelease(b);
    EXPECT_EQ(qorGmoMotionGetOwner(motion), nullptr);
    EXPECT_EQ(qorGmoMotionGetOwner(clone), nullptr);
    qorGmoMotionRelease(clone);
    qorGmoModelRelease(a);
}

TEST_F(GmoBoneTest, SharedCopiesCountPast16Bits) {
    GmoModel* model = Load(SampleModel());
    ASSERT_NE(model, nullptr);
    std::vector<GmoMotion*> clones;
    // 70000 is more than 65535: a 16-bit count of the sharers would wrap to about 4464 and free
    // the shared data while clones still use it. The model is released first, so the clones alone
    // keep that data alive when their entry counts are read.
    for (int i = 0; i < 70000; ++i) clones.push_back(qorGmoMotionClone(model->motions[0], GmoClone::kCopy));
    qorGmoModelRelease(model);
    for (GmoMotion* clone : clones) {
        EXPECT_EQ(qorGmoMotionGetEntryCount(clone), 7);
        qorGmoMotionRelease(clone);
    }
}

TEST_F(GmoBoneTest, ShortPartAndMotionChunksStayShort) {
    // Eight-byte chunks: nothing past them is read as a child offset.
    GmoModel* model = Load(ModelFile({Short(kPart, {}), Short(kMotion, {})}));
    ASSERT_NE(model, nullptr);
    // An empty part chunk is valid and loads as a part with no meshes. The motion beside it
    // likewise reports no entries, even through a copy.
    EXPECT_EQ(model->parts[0]->meshCount, 0);
    GmoMotion* clone = qorGmoMotionClone(model->motions[0], GmoClone::kCopy);
    EXPECT_EQ(qorGmoMotionGetEntryCount(clone), 0);
    qorGmoMotionRelease(clone);
    qorGmoModelRelease(model);
}

}  // namespace
