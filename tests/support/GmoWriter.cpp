/*
 * Builds GMO model files for tests from the inside out: Data collects words, floats and raw bytes,
 * Short and Chunk put a header before them, and File adds the magic and the root. A header's size
 * covers its children, so children are finished before their parent. Bones, arrays, curves and
 * layers are referred to by their position among their own kind, so reordering them changes what
 * an index means. SampleModel and SkinnedModel are whole models made from these pieces.
 */
#include "GmoWriter.h"

#include <algorithm>
#include <cstring>

#include "GimWriter.h"

namespace GmoWriter {
namespace {

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

Data& Data::U16(uint16_t v) {
    Put16(bytes, v);
    return *this;
}
Data& Data::U32(uint32_t v) {
    Put32(bytes, v);
    return *this;
}
// Stores the bit pattern, not a converted value: 1.0f becomes 0x3F800000.
Data& Data::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}
Data& Data::Words(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) U32(w);
    return *this;
}
Data& Data::Floats(std::initializer_list<float> floats) {
    for (float f : floats) F32(f);
    return *this;
}
Data& Data::Raw(const Bytes& raw) {
    Append(bytes, raw);
    return *this;
}
// Pads by the length gathered so far, so it belongs after the last odd-sized field: 5 bytes become
// 8.
Data& Data::Align() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return *this;
}

// Data is padded so that the children start on a 4-byte boundary: 5 bytes of data put the first
// child at 16 + 8 = 24. The size covers header, padded data and children, which lets a reader step
// over the whole chunk.
Bytes Chunk(uint32_t type, const Bytes& data, const std::vector<Bytes>& children) {
    Bytes padded = data;
    while (padded.size() % 4 != 0) padded.push_back(0);
    uint32_t childOffset = 16 + static_cast<uint32_t>(padded.size());
    uint32_t size = childOffset;
    for (const Bytes& c : children) size += static_cast<uint32_t>(c.size());
    Bytes b;
    Put16(b, type);
    Put16(b, 16);
    Put32(b, size);
    Put32(b, childOffset);
    Put32(b, 0);
    Append(b, padded);
    for (const Bytes& c : children) Append(b, c);
    return b;
}

// The 8-byte header has no child offset, so a short chunk holds data only. Nothing is padded here:
// the caller must align the data, or the next sibling starts off a 4-byte boundary.
Bytes Short(uint32_t type, const Bytes& data) {
    Bytes b;
    Put16(b, type | gmo::kShortBit);
    Put16(b, 0);
    Put32(b, 8 + static_cast<uint32_t>(data.size()));
    Append(b, data);
    return b;
}

// The root chunk starts at byte 16, after the magic, and its first child at 32.
Bytes File(const std::vector<Bytes>& chunks) {
    Bytes b = {'O', 'M', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0, 0, 0, 0, 0};
    Append(b, Chunk(2, {}, chunks));
    return b;
}

// This puts the model chunk's header at byte 32 and its first child at 48.
Bytes ModelFile(const std::vector<Bytes>& children) { return File({Chunk(gmo::kModel, {}, children)}); }

// at is the offset of a chunk's header. Both header kinds keep the size 4 bytes in, so either will
// do. Only the field changes; no bytes are moved.
void SetSize(Bytes& file, size_t at, uint32_t size) {
    for (int i = 0; i < 4; ++i) file[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
}
// Reads in host byte order, which matches the file on a little-endian machine.
uint32_t GetSize(const Bytes& file, size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at + 4, 4);
    return v;
}

Bytes Words(std::initializer_list<uint32_t> words) { return Data().Words(words); }
Bytes Floats(std::initializer_list<float> floats) { return Data().Floats(floats); }

Bytes Bone(const std::vector<Bytes>& children) { return Chunk(gmo::kBone, {}, children); }
Bytes Part(const std::vector<Bytes>& children) { return Chunk(gmo::kPart, {}, children); }
Bytes Mesh(const std::vector<Bytes>& children) { return Chunk(gmo::kMesh, {}, children); }
Bytes Material(const std::vector<Bytes>& children) { return Chunk(gmo::kMaterial, {}, children); }
Bytes Layer(const std::vector<Bytes>& children) { return Chunk(gmo::kLayer, {}, children); }
Bytes Texture(const std::vector<Bytes>& children) { return Chunk(gmo::kTexture, {}, children); }
Bytes Motion(const std::vector<Bytes>& children) { return Chunk(gmo::kMotion, {}, children); }

// The vertices follow four words, and their count is not stored.
Bytes Arrays(uint32_t vertexType, const Bytes& vertices) {
    return Short(gmo::kArrays, Data().Words({vertexType, 0, 0, 0}).Raw(vertices));
}

// arrays is written first although it is the last parameter. An odd number of 16-bit indices gets
// padded: a single index makes 16 + 4 = 20 bytes of data.
Bytes Command(uint32_t type, uint32_t mode, uint32_t count1, uint32_t count2, const std::vector<uint16_t>& indices,
              uint32_t arrays) {
    Data d;
    d.Words({arrays, mode, count1, count2});
    for (uint16_t i : indices) d.U16(i);
    return Short(type, d.Align());
}

// valuesPerKey is stored as given and is not the number of floats in a key. In SampleModel a kind
// 1 key with 3 values has 4 floats, the frame first, while a kind 3 key with 1 value has 6.
Bytes Curve(uint32_t kind, uint32_t valuesPerKey, const std::vector<std::vector<float>>& keys) {
    Data d;
    d.Words({kind, valuesPerKey, static_cast<uint32_t>(keys.size()), 0});
    for (const auto& key : keys) {
        for (float f : key) d.F32(f);
    }
    return Short(gmo::kCurve, d);
}

// Target kind and index share a word: kind 4, index 1 gives 0x00040001, so the index must stay
// below 65536. curve counts the curves of the same motion from 0.
Bytes Animate(uint32_t targetKind, uint32_t index, uint32_t channel, uint32_t subIndex, uint32_t curve) {
    return Short(gmo::kAnimate, Words({targetKind << 16 | index, channel, subIndex, curve}));
}

}  // namespace GmoWriter


namespace GmoWriter {
namespace {

// Lays points out four to a row, texture coordinates before position: vertex 6 sits at (2, 1) with
// coordinates (2/3, 1/3). Sixteen vertices cover 0 to 1 both ways.
Bytes TexturedVertices(int count) {
    Data d;
    for (int i = 0; i < count; ++i) {
        float x = static_cast<float>(i % 4), y = static_cast<float>(i / 4);
        d.Floats({x / 3.0f, y / 3.0f, x, y, 0.0f});
    }
    return d;
}

std::vector<uint16_t> Count(int n, int from = 0) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint16_t>(from + i));
    return v;
}

// The leading word is the picture file's size without the padding. The default block takes 64 + 64
// = 128 bytes; three chunk headers and the magic add 64, so the word holds 192.
Bytes PictureImage() {
    GimWriter::Block block;
    Bytes file = GimWriter::File({GimWriter::Chunk(3, {}, {GimWriter::Chunk(4, GimWriter::BlockBytes(block))})});
    return Data().U32(static_cast<uint32_t>(file.size())).Raw(file).Align();
}

}  // namespace

Bytes SampleModel() {
    using namespace gmo;
    // Root of a three-bone chain: it has no kParent, bone1 names bone 0 and bone2 names bone 1.
    Bytes bone0 = Bone({
        Short(kTranslation, Floats({1, 2, 3})),
        Short(kRotationQuat, Floats({0, 0, 0, 1})),
        Short(kScale, Floats({1, 1, 1})),
        Short(kPivot, Floats({0.5f, 0, 0})),
        Short(kMorphWeights, Data().U32(2).Floats({0.25f, 0.75f})),
        Short(kDrawPart, Words({0})),
        Short(kVisibility, Words({1})),
    });
    // The blend list leads with its count: 2, then bones 0 and 1. The offset matrix keeps its
    // translation in the last four floats.
    Bytes bone1 = Bone({
        Short(kParent, Words({0})),
        Short(kRotationXYZ, Floats({0.5f, 0.25f, 0.125f})),
        Short(kOwnScale, Floats({2, 2, 2})),
        Short(kBlendBones, Words({2, 0, 1})),
        Short(kBlendOffsets, Data().U32(1).Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1})),
        Short(kDrawPart, Words({0})),
    });
    // Chunk 999 holds a data word and a nested short chunk, 16 + 4 + 12 = 32 bytes, so a reader
    // can step over both by its size.
    Bytes bone2 = Bone({
        Short(kParent, Words({1})),
        Short(kRotationZXY, Floats({0.1f, 0.2f, 0.3f})),
        Short(kLocalMatrix, Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1})),
        Short(kMorphIndex, Floats({1.5f})),
        Short(kDrawPart, Words({0})),
        Chunk(999, Words({7}), {Short(998, Words({1}))}),
    });
    // Commands with 0x100 in the mode carry a single index and name array 0. The others name array
    // 1 and list every index: 3 x 2 = 6, 4 x 4 = 16 and 3 x 3 = 9.
    Bytes mesh = Mesh({
        Short(kMeshMaterial, Words({0})),
        Short(kBlendSubset, Words({2, 1, 0})),
        Command(kDrawArrays, 3, 3, 2, {0, 1, 2, 2, 1, 3}, 1),
        Command(kDrawArrays, 0x103, 3, 1, {4}, 0),
        Short(100, Words({0})),
        Command(kDrawSpline, 0, 4, 4, Count(16), 1),
        Command(kDrawGrid, 4, 3, 3, Count(9), 1),
        Command(kDrawBezier, 0x100, 4, 4, {0}, 0),
    });
    // The order fixes the array numbers used by the mesh: 0 is the textured set, 1 the indexed
    // one.
    Bytes part = Part({Arrays(kTexturedType, TexturedVertices(16)), Arrays(kTexturedIndexedType, TexturedVertices(16)),
                       mesh});
    // The second layer, number 1, is the one with kLayerUv, and the motion's kLayerUv entry names
    // it by that number.
    Bytes material = Material({
        Short(kRenderState, Words({3, 1})),
        Short(kColor1, Floats({1, 0.5f, 0.25f, 1})),
        Short(kColor2, Floats({1, 1, 1, 1, 8})),
        Short(kColor3, Floats({0.25f, 0, 0, 1})),
        Short(kOpacity, Floats({0.5f})),
        Short(kValue6, Floats({2})),
        Short(kValue7, Floats({3})),
        Layer({Short(kLayerType, Words({131})), Short(kLayerTexture, Words({0})), Short(kLayerBlend, Words({0, 6, 7}))}),
        Layer({Short(kLayerTexture, Words({0})), Short(kLayerUv, Floats({0, 0, 2, 2}))}),
    });
    Bytes texture = Texture({Short(kTextureName, Data().Raw({'s', 'k', 'i', 'n', 0}).Align()),
                             Short(kTexturePicture, PictureImage())});
    // The curves are numbered 0 to 5 as listed, and the Animate entries end with that number: bone
    // 1's rotation uses curve 4, which turns from identity to 90 degrees about z.
    Bytes motion = Motion({
        Short(kFrameRange, Floats({0, 30})),
        Short(kSpeed, Floats({30})),
        Curve(0, 1, {{0, 1}, {10, 0}}),
        Curve(1, 3, {{0, 0, 0, 0}, {30, 3, 6, 9}}),
        Curve(2, 1, {{0, 0, 0, 1}, {30, 1, -1, 0}}),
        Curve(3, 1, {{0, 0, 0, 0, 10, 0}, {30, 1, -10, 0, 0, 0}}),
        Curve(4, 4, {{0, 0, 0, 0, 1}, {30, 0, 0, 0.70710678f, 0.70710678f}}),
        Curve(1, 4, {{0, 0, 0, 0, 1}, {30, 1, 1, 1, 1}}),
        Animate(4, 0, kTranslation, 0, 1),
        Animate(4, 1, kRotationQuat, 0, 4),
        Animate(4, 0, kVisibility, 0, 0),
        Animate(4, 2, kMorphIndex, 0, 2),
        Animate(8, 0, kColor1, 0, 5),
        Animate(8, 0, kLayerUv, 1, 5),
        Animate(8, 0, kOpacity, 0, 3),
    });
    return ModelFile({
        bone0, bone1, bone2, part, material, texture, motion,
        Short(kBoundingBox, Floats({-1, -1, -1, 1, 1, 1})),
        Short(kVertexTransform, Data().U32(3).Floats({0.5f, 0, 2, 1})),
        Short(kVertexTransform, Data().U32(384).Floats({1, 2, 3, 2, 2, 2})),
    });
}

// Makes a chain of bones, one more bone that draws the part, and a mesh for each group of up to 8
// chain bones. The meshes share one vertex array and differ only in their bone subset.
Bytes SkinnedModel(int bones) {
    using namespace gmo;
    constexpr int kPerMesh = 8;
    constexpr int kVertices = 64;
    // Eight float weights, then a float position: 44 bytes, 16-bit indices.
    constexpr uint32_t kSkinType = 0x600 | 7u << 14 | 0x180 | 0x1000 | 44u << 24;
    std::vector<Bytes> children;
    for (int b = 0; b < bones; ++b) {
        // For b = 0 the cast turns -1 into 0xFFFFFFFF, which is no bone's index.
        children.push_back(Bone({Short(kParent, Words({static_cast<uint32_t>(b - 1)})),
                                 Short(kTranslation, Floats({0, b == 0 ? 0.0f : 1.0f, 0})),
                                 Short(kRotationQuat, Floats({0, 0, 0, 1}))}));
    }
    Data offsets;
    Data blend;
    offsets.U32(static_cast<uint32_t>(bones));
    blend.U32(static_cast<uint32_t>(bones));
    for (int b = 0; b < bones; ++b) {
        blend.U32(static_cast<uint32_t>(b));
        // With steps of one unit, bone b rests at height b; moving by -b cancels that rest
        // position.
        offsets.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -static_cast<float>(b), 0, 1});
    }
    // Added after the chain, so the chain bones keep indices 0 to bones - 1.
    children.push_back(Bone({Short(kBlendBones, blend), Short(kBlendOffsets, offsets), Short(kDrawPart, Words({0}))}));
    Data vertices;
    for (int v = 0; v < kVertices; ++v) {
        // Full weight goes to one slot of eight: vertex 10 follows slot 2 and sits at (0, 5, 0).
        for (int w = 0; w < 8; ++w) vertices.F32(w == v % 8 ? 1.0f : 0.0f);
        vertices.Floats({static_cast<float>(v % 2), static_cast<float>(v / 2), 0});
    }
    std::vector<Bytes> part = {Arrays(kSkinType, vertices)};
    for (int first = 0; first < bones; first += kPerMesh) {
        Data subset;
        // The last group may be smaller: 20 bones give subsets of 8, 8 and 4.
        int n = std::min(kPerMesh, bones - first);
        subset.U32(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) subset.U32(static_cast<uint32_t>(first + i));
        part.push_back(Mesh({Short(kMeshMaterial, Words({0})), Short(kBlendSubset, subset),
                             Command(kDrawArrays, 4, kVertices, 1, Count(kVertices))}));
    }
    children.push_back(Part(part));
    children.push_back(Material({Short(kColor1, Floats({0.8f, 0.8f, 0.8f, 1}))}));
    for (int m = 0; m < 2; ++m) {
        std::vector<Bytes> motion = {Short(kFrameRange, Floats({0, 60})), Short(kSpeed, Floats({60}))};
        // Sine and cosine of 22.5 degrees make a quaternion for a 45 degree turn about z; the two
        // motions turn opposite ways.
        float angle = m == 0 ? 0.38268343f : -0.38268343f;
        float w = 0.92387953f;
        motion.push_back(Curve(4, 4, {{0, 0, 0, 0, 1}, {30, 0, 0, angle, w}, {60, 0, 0, 0, 1}}));
        motion.push_back(Curve(1, 3, {{0, 0, 0, 0}, {60, static_cast<float>(m), 0, 0}}));
        motion.push_back(Animate(4, 0, kTranslation, 0, 1));
        // The bones share curve 0, so their turns add up along the chain. Curve 1 moves bone 0
        // alone.
        for (int b = 0; b < bones; ++b) motion.push_back(Animate(4, static_cast<uint32_t>(b), kRotationQuat, 0, 0));
        children.push_back(Motion(motion));
    }
    return ModelFile(children);
}

}  // namespace GmoWriter
