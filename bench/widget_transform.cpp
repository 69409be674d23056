// UpdateTransform over a page of 1,111 widgets (a scene, then ten, a hundred and a thousand
// below), every widget moved each frame, beside glm doing the same arithmetic on a flat array:
// scale, rotation and translation composed into the local matrix, the parent's world matrix
// times it, the affine inverse and the world rotation.
#include <benchmark/benchmark.h>

#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "hux/Widget.h"
#include "huxhost/kernel/DeviceWindow.h"

namespace {

constexpr int kFanOut = 10;
constexpr int kLevels = 3;

struct Pose {
    Vector4 position, scale;
    Quaternion rotation;
    int parent;  // index in creation order, -1 for the scene
};

// Parents before their children, as the tree is built.
std::vector<Pose> MakePoses() {
    // The scene sits at the origin with unit scale and the identity rotation. Its parent of -1 is
    // what the glm loop tests for to recognise the root.
    std::vector<Pose> poses{{{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, -1}};
    int first = 0, count = 1;
    for (int level = 0; level < kLevels; ++level) {
        // Each round walks the previous level by index, not by reference, because push_back may
        // move the vector's storage while the loop runs.
        for (int p = first; p < first + count; ++p) {
            for (int c = 0; c < kFanOut; ++c) {
                // The size before the push is the index the new pose will get, so every pose has
                // its own position: pose 1 lands at (0.5, -0.25, 1).
                const float k = static_cast<float>(poses.size());
                poses.push_back({{k * 0.5f, -k * 0.25f, 1.0f, 1.0f},
                                 {1.0f + 0.01f * static_cast<float>(c), 1.0f, 0.5f, 1.0f},
                                 {0.1f * static_cast<float>(c), 0.2f, -0.3f, 0.9f},
                                 p});
            }
        }
        // The window moves on to the level just added. It starts as 0..0, then covers 1..10, then
        // 11..110; that last round adds 111..1110, which makes 1,111 poses.
        first += count;
        count *= kFanOut;
    }
    return poses;
}

void BM_WidgetUpdateTransform(benchmark::State& state) {
    DeviceWindow::EnsureMapped();
    const std::vector<Pose> poses = MakePoses();
    std::vector<PhWidget*> widgets;
    auto* scene = new PhScene;
    widgets.push_back(scene);
    // Starts at 1 because the scene already stands for pose 0. A parent's index is lower than its
    // child's, so widgets[parent] is filled by the time it is read.
    for (size_t i = 1; i < poses.size(); ++i) {
        PhWidget* w = new PhWidget(widgets[static_cast<size_t>(poses[i].parent)], nullptr);
        w->SetScale(&poses[i].scale);
        w->SetRotationQuaternion(&poses[i].rotation, nullptr);
        widgets.push_back(w);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f;
        for (size_t i = 0; i < widgets.size(); ++i) {
            // The offset is added to a fresh copy of the pose, so x is the starting x plus t and
            // does not pile up over the frames.
            Vector4 p = poses[i].position;
            p.x += t;
            widgets[i]->SetPosition(&p, nullptr);
        }
        for (PhWidget* w : widgets) benchmark::DoNotOptimize(w->UpdateTransform());
    }
    // One iteration counts as 1,111 items, so the reported rate is per widget and not per page.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(widgets.size()));
    delete scene;
}
BENCHMARK(BM_WidgetUpdateTransform)->Unit(benchmark::kMicrosecond);

struct GlmNode {
    glm::vec3 position, scale;
    glm::quat rotation, worldRotation;
    glm::mat4 local, world, inverse;
    int parent;
};

void BM_GlmUpdateTransform(benchmark::State& state) {
    const std::vector<Pose> poses = MakePoses();
    std::vector<GlmNode> nodes;
    for (const Pose& p : poses) {
        // glm::quat takes w first while Pose lists it last, hence the reordering. The matrices
        // start as identity and are overwritten in the first frame.
        nodes.push_back({{p.position.x, p.position.y, p.position.z},
                         {p.scale.x, p.scale.y, p.scale.z},
                         glm::quat(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z),
                         glm::quat(1, 0, 0, 0), glm::mat4(1), glm::mat4(1), glm::mat4(1), p.parent});
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f;
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].position = {poses[i].position.x + t, poses[i].position.y, poses[i].position.z};
        }
        for (GlmNode& n : nodes) {
            // The poses' quaternions are not of unit length: with c = 0 the squares sum to 0.04 +
            // 0.09 + 0.81 = 0.94. mat4_cast expects a unit quaternion, so this has to come before
            // it.
            n.rotation = glm::normalize(n.rotation);
            // Read from the right, a point is scaled, then rotated, then translated.
            n.local = glm::translate(glm::mat4(1.0f), n.position) * glm::mat4_cast(n.rotation) *
                      glm::scale(glm::mat4(1.0f), n.scale);
            if (n.parent < 0) {
                n.world = n.local;
                n.worldRotation = n.rotation;
            } else {
                // The parent has a lower index, so its world matrix is already this frame's. The
                // reference stays valid because nodes does not grow here.
                const GlmNode& parent = nodes[static_cast<size_t>(n.parent)];
                n.world = parent.world * n.local;
                n.worldRotation = parent.worldRotation * n.rotation;
            }
            // affineInverse relies on a last row of 0, 0, 0, 1, which products of translations,
            // rotations and scales keep.
            n.inverse = glm::affineInverse(n.world);
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_GlmUpdateTransform)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
