// qorGmoModelLoad over arbitrary bytes; a model that loads is cloned, animated with a
// cross-fade, updated and drawn, after the file image has been overwritten.
#include <cstdint>
#include <cstring>
#include <vector>

#include "models/GmoModel.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

namespace {

constexpr int kListBytes = 512 * 1024;

struct Frame {
    void* list = nullptr;
    Matrix4* stacks = nullptr;
};

const Frame& SetUp() {
    static Frame frame = [] {
        Frame f;
        DeviceWindow::EnsureMapped();
        qorGuInit();
        GeTrace::SetEnabled(false);
        f.list = qorHuxMemalign(64, kListBytes);
        f.stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 20));
        qorGumSetMatrixStack(f.stacks, 4, 4, 8, 4);
        return f;
    }();
    return frame;
}

void Exercise(GmoModel* model, const Frame& frame) {
    GmoModel* clone = qorGmoModelClone(model, 0x2);
    GmoModel* copy = qorGmoModelClone(model, 0xF11);
    qorGmoModelSetMotion(clone, 0, 0.0f);
    qorGmoModelAnimate(clone, 0.25f);
    qorGmoModelSetMotion(clone, 1, 0.5f);
    for (float step : {0.2f, -0.1f, 0.4f}) {
        qorGmoModelAnimate(clone, step);
        qorGmoModelUpdate(clone);
    }
    for (int i = 0; i < qorGmoModelGetMotionCount(copy); ++i) qorGmoMotionSetWeight(qorGmoModelGetMotion(copy, i), 0.5f);
    qorGmoModelAnimate(copy, 1.0f);
    qorGmoModelUpdate(copy);
    const float transform[8] = {0.1f, 0, 0, 0, 2, 1, 1, 0.5f};
    qorGmoModelSetColorTransform(clone, transform);
    qorGuStart(0, frame.list, kListBytes);
    qorGmoModelDraw(clone);
    qorGmoModelDraw(copy);
    qorGuFinish();
    qorGuSync(0, 0);
    qorGmoModelRelease(copy);
    qorGmoModelRelease(clone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Frame& frame = SetUp();
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    GmoModel* model = qorGmoModelCreate(nullptr);
    if (model == nullptr) return 0;
    for (int n = 0; n < 2; ++n) {
        if (!qorGmoModelLoad(model, bytes.data(), bytes.size(), n)) continue;
        // Nothing may refer to the file image once loaded.
        std::vector<uint8_t> saved = bytes;
        std::memset(bytes.data(), 0xA5, bytes.size());
        Exercise(model, frame);
        bytes = saved;
    }
    qorGmoModelRelease(model);
    return 0;
}
