// Test-side writer of GMO model files: long and short chunks, payloads of words and floats,
// and builders for the chunks the model library reads (bones, parts with vertex arrays and
// draw commands, materials, layers, textures, motions and curves).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "models/GmoInternal.h"

namespace GmoWriter {

using Bytes = std::vector<uint8_t>;
using gmo::ChunkType;

// A payload built field by field (little-endian).
struct Data {
    Bytes bytes;
    Data& U16(uint16_t v);
    Data& U32(uint32_t v);
    Data& F32(float v);
    Data& Words(std::initializer_list<uint32_t> words);
    Data& Floats(std::initializer_list<float> floats);
    Data& Raw(const Bytes& raw);
    // Zero bytes up to a multiple of four.
    Data& Align();
    operator const Bytes&() const { return bytes; }
};

// A long chunk: 16-byte header (type, data offset 16, size, child offset), the data padded to
// four bytes, then the children.
Bytes Chunk(uint32_t type, const Bytes& data = {}, const std::vector<Bytes>& children = {});
// A short chunk: 8-byte header (type with bit 15, size), then the data.
Bytes Short(uint32_t type, const Bytes& data);
// The file: magic, four free bytes, then a root chunk holding the given chunks (models).
Bytes File(const std::vector<Bytes>& chunks);
// A file holding one model chunk with these children.
Bytes ModelFile(const std::vector<Bytes>& children);

// Chunk-header fields, for making broken files.
void SetSize(Bytes& file, size_t chunkAt, uint32_t size);
uint32_t GetSize(const Bytes& file, size_t chunkAt);

// Payloads.
Bytes Words(std::initializer_list<uint32_t> words);
Bytes Floats(std::initializer_list<float> floats);

// Common chunks.
Bytes Bone(const std::vector<Bytes>& children);
Bytes Part(const std::vector<Bytes>& children);
Bytes Mesh(const std::vector<Bytes>& children);
Bytes Material(const std::vector<Bytes>& children);
Bytes Layer(const std::vector<Bytes>& children);
Bytes Texture(const std::vector<Bytes>& children);
Bytes Motion(const std::vector<Bytes>& children);

// Vertex arrays: the vertex type word (size in bits 24-31) and the vertex bytes.
Bytes Arrays(uint32_t vertexType, const Bytes& vertices);
// A draw command (102, 104, 105, 106) over arrays index 0 unless given: mode, the two counts,
// then 16-bit indices (or the sequential first vertex as the only entry).
Bytes Command(uint32_t type, uint32_t mode, uint32_t count1, uint32_t count2, const std::vector<uint16_t>& indices,
              uint32_t arrays = 0);

// A curve: kind, values per key, then each key as {frame, value groups...}.
Bytes Curve(uint32_t kind, uint32_t valuesPerKey, const std::vector<std::vector<float>>& keys);
// An animate entry: target kind (4 bone, 8 material) and index, channel, sub-index, curve.
Bytes Animate(uint32_t targetKind, uint32_t index, uint32_t channel, uint32_t subIndex, uint32_t curve);

}  // namespace GmoWriter

namespace GmoWriter {

// A model file that uses every chunk kind the library reads: three bones (pivot, Euler and
// quaternion rotation, scales, morphs, blend bones), a part with two vertex arrays and every
// draw command, a material with layers, a texture with an embedded picture, and a motion
// with a curve of every kind.
Bytes SampleModel();
// A skinned model: a chain of bones, a skin bone blending all of them with one mesh per
// eight, and two motions that turn every bone.
Bytes SkinnedModel(int bones);

// Vertex types of the samples: float texture coordinates and position, 20 bytes; the same
// with 16-bit indices.
constexpr uint32_t kTexturedType = 0x183 | 20u << 24;
constexpr uint32_t kTexturedIndexedType = kTexturedType | 0x1000;

}  // namespace GmoWriter
