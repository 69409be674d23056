// Parts and meshes: a part keeps a copy of its chunk (vertex and index data the engine reads
// in place), its meshes and vertex arrays; each draw command is checked against the arrays
// when the part loads, and one that would read outside them is never run.
#include <algorithm>

#include "models/GmoInternal.h"

using namespace gmo;

namespace {

constexpr uint32_t kArraysHeader = 16;     // vertex type word and three words not read
constexpr uint32_t kCommandHeader = 16;    // arrays index, mode, two counts
constexpr uint32_t kSequential = 0x100;
constexpr uint32_t kLowType = 0xFFFFFF;    // vertex type: the word the engine is sent
constexpr uint32_t kIndexBits = 0x1800;    // vertex type: index format
constexpr uint32_t kIndex16 = 0x1000;
constexpr uint32_t kMaxPatchCount = 255;   // 8 bits each in the patch command
constexpr uint32_t kMaxVertexCount = 0xFFFF;  // 16 bits in the primitive command
constexpr uint32_t kMinSplineCount = 4;
constexpr uint32_t kMinBezierCount = 3;
constexpr uint32_t kMinGridRows = 2;

uint32_t ComponentBytes(uint32_t code) { return code == 0 ? 0 : (code == 1 ? 1 : (code == 2 ? 2 : 4)); }

// Bytes of one vertex of one morph target, as the engine lays it out; 0 for a reserved format.
uint32_t VertexBytes(uint32_t type) {
    uint32_t colourCode = (type >> 2) & 7;
    if (colourCode >= 1 && colourCode <= 3) return 0;
    uint32_t size = 0, widest = 1;
    auto add = [&](uint32_t component, uint32_t count) {
        if (component == 0) return;
        size = (size + component - 1) / component * component + component * count;
        widest = std::max(widest, component);
    };
    add(ComponentBytes((type >> 9) & 3), ((type >> 14) & 7) + 1);  // weights
    add(ComponentBytes(type & 3), 2);                               // texture
    add(colourCode == 0 ? 0 : (colourCode == 7 ? 4 : 2), 1);        // colour
    add(ComponentBytes((type >> 5) & 3), 3);                        // normal
    add(ComponentBytes((type >> 7) & 3), 3);                        // position
    return (size + widest - 1) / widest * widest;
}

// Whether a draw command reads only inside its part: counts the engine can take, index data
// inside the command, and every vertex inside the arrays it selects.
bool CommandUsable(const GmoPart* part, const uint8_t* command) {
    uint32_t size = DataSize(command);
    if (size < kCommandHeader) return false;
    const uint8_t* d = DataOf(command);
    const uint8_t* arrays = Lookup(part->arrays, part->arrayCount, U32(d));
    if (arrays == nullptr) return false;
    const uint8_t* a = DataOf(arrays);
    uint32_t type = U32(a);
    uint64_t morphs = ((type >> 18) & 7) + 1;
    uint64_t stride = morphs * std::max(type >> 24, VertexBytes(type));
    // A type of 0 is not sent, so the engine would read these arrays with the previous draw's.
    if (stride == 0 || (type & kLowType) == 0) return false;
    uint64_t vertexCount = (DataSize(arrays) - kArraysHeader) / stride;
    uint32_t mode = U32(d + 4);
    uint64_t first = U32(d + 8), second = U32(d + 12);
    bool sequential = (mode & kSequential) != 0;
    uint64_t points;
    switch (TypeOf(command)) {
        case kDrawArrays:
            if (first > kMaxVertexCount) return false;
            points = first * std::max<uint64_t>(second, 1);
            break;
        case kDrawSpline:
        case kDrawBezier: {
            uint64_t least = TypeOf(command) == kDrawSpline ? kMinSplineCount : kMinBezierCount;
            if (first < least || second < least || first > kMaxPatchCount || second > kMaxPatchCount) return false;
            points = first * second;
            break;
        }
        case kDrawGrid:
            // Pairs of 16-bit indices are built for it, two per column and strip.
            // Without columns the strips hold nothing, and nothing would bound the rows.
            if (first == 0 || second < kMinGridRows || (type & kIndexBits) != kIndex16 || first * 2 > kMaxVertexCount)
                return false;
            if (first * (second - 1) * 4 > 0x7FFFFFFF) return false;
            points = first * second;
            if (sequential) {
                if (size < kCommandHeader + 2) return false;
                uint64_t start = U16(d + kCommandHeader);
                return start + points <= 0x10000 && start + points <= vertexCount;
            }
            break;
        default: return false;
    }
    if (sequential) {
        // The index format must be gone once the 16-bit bit is cleared.
        if (size < kCommandHeader + 2 || (type & kIndexBits & ~kIndex16) != 0) return false;
        return U16(d + kCommandHeader) + points <= vertexCount;
    }
    uint32_t indexBytes = ComponentBytes((type >> 11) & 3);
    if (indexBytes == 0) return points <= vertexCount;
    if (points * indexBytes > size - kCommandHeader) return false;
    const uint8_t* indices = d + kCommandHeader;
    for (uint64_t i = 0; i < points; ++i) {
        const uint8_t* at = indices + i * indexBytes;
        uint64_t index = indexBytes == 1 ? *at : (indexBytes == 2 ? U16(at) : U32(at));
        if (index >= vertexCount) return false;
    }
    return true;
}

void InitPart(GmoPart* part) { part->refCount = 1; }

// A command that fails its check gets type 0, which every walk skips.
void DisableBadCommands(GmoPart* part, GmoMesh* mesh) {
    Children walk(mesh->chunk);
    while (const uint8_t* c = walk.Next()) {
        uint32_t type = TypeOf(c);
        if (type != kDrawArrays && type != kDrawSpline && type != kDrawGrid && type != kDrawBezier) continue;
        if (CommandUsable(part, c)) continue;
        auto* writable = const_cast<uint8_t*>(c);
        writable[0] = 0;
        writable[1] &= static_cast<uint8_t>(kShortBit >> 8);
    }
}

}  // namespace

extern "C" {

GmoPart* qorGmoPartCreate(const void* chunk) {
    return CreateObject(chunk, InitPart, qorGmoPartLoadChunk, qorGmoPartRelease);
}

void qorGmoPartRelease(GmoPart* part) { ReleaseLinked(part, qorGmoPartClear); }

GmoPart* qorGmoPartRetain(GmoPart* part, uint32_t) {
    if (part != nullptr) ++part->refCount;
    return part;
}

void qorGmoPartClear(GmoPart* part) {
    if (part == nullptr) return;
    DropChunk(part->chunk, CopyPool::kData);
    part->chunk = nullptr;
    for (int32_t i = 0; i < part->meshCount; ++i) qorGmoMeshRelease(part->meshes[i]);
    ReleaseObject(part->meshes);
    ReleaseObject(part->arrays);
    part->meshes = nullptr;
    part->arrays = nullptr;
    part->meshCount = part->arrayCount = 0;
}

bool qorGmoPartLoadChunk(GmoPart* part, const void* chunk) {
    if (part == nullptr || chunk == nullptr) return false;
    qorGmoPartClear(part);
    part->chunk = CopyChunk(static_cast<const uint8_t*>(chunk), CopyPool::kData);
    if (part->chunk == nullptr) return false;
    int meshes = qorGmoCountChunks(part->chunk, kMesh);
    int arrays = qorGmoCountChunks(part->chunk, kArrays);
    part->meshes = NewArray<GmoMesh*>(meshes);
    part->arrays = NewArray<const uint8_t*>(arrays);
    if ((meshes > 0 && part->meshes == nullptr) || (arrays > 0 && part->arrays == nullptr)) return false;
    Children walk(part->chunk);
    while (const uint8_t* c = walk.Next()) {
        if (TypeOf(c) == kArrays) part->arrays[part->arrayCount++] = c;
    }
    Children meshWalk(part->chunk);
    while (const uint8_t* c = meshWalk.Next()) {
        if (TypeOf(c) != kMesh) continue;
        GmoMesh* mesh = qorGmoMeshCreate(c);
        if (mesh == nullptr) return false;
        part->meshes[part->meshCount++] = mesh;
        DisableBadCommands(part, mesh);
    }
    return true;
}

int qorGmoPartGetMeshCount(GmoPart* part) { return part ? part->meshCount : 0; }
int qorGmoPartGetArrayCount(GmoPart* part) { return part ? part->arrayCount : 0; }
GmoMesh* qorGmoPartGetMesh(GmoPart* part, int index) {
    return part ? Lookup(part->meshes, part->meshCount, index) : nullptr;
}
const void* qorGmoPartGetArray(GmoPart* part, int index) {
    return part ? Lookup(part->arrays, part->arrayCount, index) : nullptr;
}

GmoMesh* qorGmoMeshCreate(const void* chunk) {
    GmoMesh* mesh = NewObject<GmoMesh>();
    if (mesh == nullptr) return nullptr;
    mesh->refCount = 1;
    mesh->material = -1;
    if (chunk != nullptr) qorGmoMeshLoadChunk(mesh, chunk);
    return mesh;
}

void qorGmoMeshRelease(GmoMesh* mesh) {
    if (mesh != nullptr && --mesh->refCount <= 0) ReleaseObject(mesh);
}

GmoMesh* qorGmoMeshRetain(GmoMesh* mesh) {
    if (mesh != nullptr) ++mesh->refCount;
    return mesh;
}

bool qorGmoMeshLoadChunk(GmoMesh* mesh, const void* chunk) {
    if (mesh == nullptr || chunk == nullptr) return false;
    mesh->chunk = static_cast<const uint8_t*>(chunk);
    Children walk(mesh->chunk);
    while (const uint8_t* c = walk.Next()) {
        const uint8_t* d = DataOf(c);
        if (TypeOf(c) == kMeshMaterial) mesh->material = I32(d);
        if (TypeOf(c) == kBlendSubset) {
            mesh->blendSubset = d + 4;
            mesh->blendSubsetCount = static_cast<int32_t>(U32(d));
        }
    }
    return true;
}

}  // extern "C"
