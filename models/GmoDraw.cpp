// Model drawing: bones in array order, the parts each bone shows, every mesh once per
// visible layer of its material, and the draw commands of the part's copy.
#include <algorithm>

#include "models/GmoInternal.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/kernel/UtilService.h"

using namespace gmo;

namespace {

// Draws one model by walking its bones in array order, then each shown part's meshes, their
// material layers and the mesh's draw commands. The last bone, layer and vertex arrays used are
// kept in s_render, and each step compares against it before sending state again. That record is
// reset and finished by qorGmoModelDraw around the walk. DrawMesh has to set the part before
// RunCommands, which looks up array numbers in it.
constexpr int kBoneMatrices = 8;
constexpr uint32_t kSequential = 0x100;
constexpr uint32_t kIndex16 = 0x1000;
// Drops the top byte of the type word, which RunCommands uses as the byte size of one vertex,
// before the type goes to the patch calls.
constexpr uint32_t kLowType = 0xFFFFFF;
constexpr uint32_t kModelMatrix = 2;

// A mesh with its own subset loads matrices that fit no other mesh, so it clears the remembered
// bone and the next mesh sends its matrices again.
void SendBoneMatrices(GmoMesh* mesh, GmoModel* model, GmoBone* bone) {
    RenderState& s = s_render;
    if (mesh->blendSubsetCount == 0 && s.bone == bone && s.model == model) return;
    if (mesh->blendSubsetCount > 0) {
        s.bone = nullptr;
    } else {
        s.bone = bone;
        s.model = model;
    }
    const Matrix4* v = qorGmoModelGetVertexMatrix(model);
    if (bone->blendBoneCount == 0) {
        Matrix4 m = *qorGmoBoneGetDrawMatrix(bone);
        if (v != nullptr) m = Then(*v, m);
        qorGuSetMatrix(kModelMatrix, &m.m[0].x);
        return;
    }
    // The blend matrices already contain the bones' draw matrices (see DrawBone), so any other
    // model matrix here would move the vertices twice.
    qorGuSetMatrix(kModelMatrix, &Matrix4::Identity()->m[0].x);
    int count = mesh->blendSubsetCount > 0 ? mesh->blendSubsetCount : bone->blendBoneCount;
    for (int j = 0; j < std::min(count, kBoneMatrices); ++j) {
        // A subset maps matrix slots to blend matrices: with subset {5, 2}, slot 0 gets
        // blendMatrices[5] and slot 1 gets blendMatrices[2]. Without one, slot j gets matrix j.
        uint32_t index = mesh->blendSubsetCount > 0 ? U32(mesh->blendSubset + j * 4) : static_cast<uint32_t>(j);
        // A subset entry past the bone's blend matrices sends nothing.
        if (index >= static_cast<uint32_t>(bone->blendMatrixCount)) continue;
        Matrix4 m = bone->blendMatrices[index];
        if (v != nullptr) m = Then(*v, m);
        qorGuBoneMatrix(j, &m.m[0].x);
    }
}

// The grid's strips as pairs of 16-bit vertex numbers in list memory; the part load made sure
// every number fits.
void DrawGrid(uint32_t type, uint32_t mode, const uint8_t* d, const uint8_t* vertexData) {
    uint32_t columns = U32(d + 8), rows = U32(d + 12);
    // Each strip takes two 2-byte numbers per column: 5 columns and 3 rows need 5 * 2 * 4 = 40
    // bytes. Without list memory the grid is not drawn.
    auto* pairs = static_cast<uint16_t*>(qorGuGetMemory(static_cast<int>(columns * (rows - 1) * 4)));
    if (pairs == nullptr) return;
    bool sequential = (mode & kSequential) != 0;
    uint32_t first = sequential ? U16(d + 16) : 0;
    const uint8_t* indices = d + 16;
    auto number = [&](uint32_t n) {
        return static_cast<uint16_t>(sequential ? n + first : U16(indices + static_cast<size_t>(n) * 2));
    };
    uint16_t* at = pairs;
    // Each strip zigzags between two neighbouring rows. With 5 columns, strip 0 takes 0, 5, 1, 6,
    // 2, 7 and so on, and strip 1 starts 5, 10, 6, 11.
    for (uint32_t strip = 0; strip + 1 < rows; ++strip) {
        for (uint32_t c = 0; c < columns; ++c) {
            *at++ = number(strip * columns + c);
            *at++ = number((strip + 1) * columns + c);
        }
    }
    // The graphics engine reads memory past the CPU cache, so the numbers must be written back
    // before the draw uses them.
    UtilService::WritebackAllDcache();
    qorGuDrawArrayN(static_cast<int>(mode & 0xFF), static_cast<int>(type), static_cast<int>(columns * 2),
                    static_cast<int>(rows - 1), pairs, vertexData);
}

void RunCommands(const GmoMesh* mesh) {
    RenderState& s = s_render;
    Children walk(mesh->chunk);
    while (const uint8_t* c = walk.Next()) {
        uint32_t kind = TypeOf(c);
        if (kind != kDrawArrays && kind != kDrawSpline && kind != kDrawGrid && kind != kDrawBezier) continue;
        const uint8_t* d = DataOf(c);
        uint32_t arraysIndex = U32(d);
        // The flag is needed beside the number, because 0 is a valid arrays number. A number the
        // part does not have skips just that command.
        if (!s.arraysSelected || arraysIndex != s.arraysIndex) {
            const uint8_t* arrays = Lookup(s.part->arrays, s.part->arrayCount, arraysIndex);
            if (arrays == nullptr) continue;
            s.arraysSelected = true;
            s.arraysIndex = arraysIndex;
            s.arraysData = DataOf(arrays);
        }
        uint32_t type = U32(s.arraysData);
        uint32_t morphs = ((type >> 18) & 7) + 1;
        const uint8_t* vertices = s.arraysData + 16;
        uint32_t mode = U32(d + 4);
        uint32_t u = U32(d + 8), v = U32(d + 12);
        if (kind == kDrawGrid) {
            qorGmoRenderSetPatchUv(nullptr);
            DrawGrid(type, mode, d, vertices);
            continue;
        }
        const void* indices = d + 16;
        uint32_t drawType = type;
        if (mode & kSequential) {
            // The step covers all morph copies of a vertex: first vertex 10, 24 bytes per vertex
            // and 3 morphs move the start by 720 bytes. The index bit goes too, as no index list
            // is passed.
            vertices += static_cast<size_t>(U16(d + 16)) * (type >> 24) * morphs;
            drawType &= ~kIndex16;
            indices = nullptr;
        }
        bool noTexture = (type & 3) == 0;
        switch (kind) {
            case kDrawArrays:
                qorGmoRenderSetPatchUv(nullptr);
                qorGuDrawArrayN(static_cast<int>(mode & 0xFF), static_cast<int>(drawType), static_cast<int>(u),
                                static_cast<int>(v), indices, vertices);
                break;
            case kDrawSpline: {
                // A spline of u points has u - 3 patches, so 7 points give 1/4. The values are
                // used just when the vertices carry no texture coordinates.
                const float uv[4] = {0.0f, 0.0f, 1.0f / static_cast<float>(u - 3), 1.0f / static_cast<float>(v - 3)};
                qorGmoRenderSetPatchUv(noTexture ? uv : nullptr);
                qorGuDrawSpline(static_cast<int>(drawType & kLowType), static_cast<int>(u), static_cast<int>(v),
                                static_cast<int>((mode >> 12) & 3), static_cast<int>((mode >> 14) & 3), indices,
                                vertices);
                break;
            }
            default: {
                // Bezier patches share their edge points: 7 points make 7 / 3 = 2 patches, the
                // integer division dropping the shared last point, which gives 1/2.
                const float uv[4] = {0.0f, 0.0f, 1.0f / static_cast<float>(u / 3), 1.0f / static_cast<float>(v / 3)};
                qorGmoRenderSetPatchUv(noTexture ? uv : nullptr);
                qorGuDrawBezier(static_cast<int>(drawType & kLowType), static_cast<int>(u), static_cast<int>(v),
                                indices, vertices);
                break;
            }
        }
    }
}

void DrawMesh(GmoMesh* mesh, GmoModel* model, GmoBone* bone, GmoPart* part) {
    RenderState& s = s_render;
    SendBoneMatrices(mesh, model, bone);
    GmoMaterial* material =
        mesh->material >= 0 ? Lookup(model->materials, model->materialCount, mesh->material) : nullptr;
    s.part = part;
    // Arrays numbers count within a part, so a selection left by an earlier mesh must not carry
    // over.
    s.arraysSelected = false;
    s.arraysData = nullptr;
    if (material == nullptr) {
        RunCommands(mesh);
        return;
    }
    for (int32_t i = 0; i < material->layerCount; ++i) {
        // Just the last applied layer is remembered. Neighbouring meshes with the same one-layer
        // material share it, while a two-layer material is applied afresh for each mesh, because
        // layer 1 has replaced layer 0.
        bool cached = s.material == material && s.layerIndex == i && s.model == model &&
                      !(s.flags & kRenderColorStale);
        if (!cached) {
            const float* transform = qorGmoRenderGetColorTransform();
            s.layerResult = qorGmoLayerApply(material->layers[i], OwnerOr(material->link, model), material, transform);
            s.material = material;
            s.layerIndex = i;
            s.model = model;
        }
        // A zero result is remembered as well, so later meshes skip that layer without applying it
        // again.
        if (s.layerResult != 0) RunCommands(mesh);
    }
}

void DrawBone(GmoBone* bone, GmoModel* model) {
    if (bone == nullptr || bone->visibility == 0) return;
    for (int32_t i = 0; i < std::min(bone->morphCount, kMaxMorphWeights); ++i) {
        float w = bone->morphWeights[i];
        // Negative weights and NaN both fail the comparison and are sent as 0.
        qorGuMorphWeight(i, w > 0.0f ? w : 0.0f);
    }
    const GmoBone* rest = bone->rest;
    for (int32_t i = 0; i < bone->blendBoneCount && i < bone->blendMatrixCount; ++i) {
        GmoBone* other = Lookup(model->bones, model->boneCount, bone->blendBones[i]);
        // A blend bone that can't be found, or one without a rest matrix, leaves this entry as it
        // was.
        if (other == nullptr || rest == nullptr || i >= rest->blendMatrixCount) continue;
        bone->blendMatrices[i] = Then(rest->blendMatrices[i], *qorGmoBoneGetDrawMatrix(other));
    }
    qorGmoRenderSetColorTransform(1, bone->colorTransform);
    GmoModel* m = OwnerOr(bone->link, model);
    for (int32_t i = 0; i < bone->drawPartCount; ++i) {
        // The 32 visibility bits repeat over longer part lists: 0x5 shows parts 0 and 2, and also
        // 32 and 34.
        if (!(bone->visibility & (1u << (i % 32)))) continue;
        GmoPart* part = Lookup(m->parts, m->partCount, bone->drawParts[i]);
        if (part == nullptr) continue;
        // A linked part brings its owner along, so the mesh's material numbers and the vertex
        // matrix come from that model.
        GmoModel* pm = OwnerOr(part->link, m);
        for (int32_t k = 0; k < part->meshCount; ++k) DrawMesh(part->meshes[k], pm, bone, part);
    }
}

}  // namespace

extern "C" {

void qorGmoModelDraw(GmoModel* model) {
    if (model == nullptr) return;
    qorGumUpdateMatrix();
    RenderReset(model);
    if (model->flags & GmoModelFlag::kUvTransform) qorGmoRenderSetModelUv(model->uvTransform);
    if (model->flags & GmoModelFlag::kColorTransform) qorGmoRenderSetColorTransform(0, model->colorTransform);
    for (int32_t i = 0; i < model->boneCount; ++i) DrawBone(model->bones[i], model);
    RenderFinish();
    // The bones wrote the model matrix straight through Gu, so Gum's own current one is uploaded
    // again for whatever is drawn next.
    qorGumMatrixMode(kModelMatrix);
    qorGumUploadCurrent();
}

}  // extern "C"
