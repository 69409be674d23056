// Shared set-up of the surface tests: the device window, a display list in it, the whole VRAM
// as the VRAM region, and the manual clock.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/SurfaceModule.h"
#include "graphics/SurfacePlatform.h"
#include "graphics/VramHeap.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/Surface.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"

class SurfaceFixture : public ::testing::Test {
protected:
    static constexpr int kListBytes = 64 * 1024;
    static constexpr uint32_t kVramSize = 4 * 1024 * 1024;  // all the window maps

    void SetUp() override {
        DeviceWindow::EnsureMapped();
        qorHuxSetVramRegion(DeviceWindow::kVramBase, kVramSize);
        HostControl::UseManualClock(1000);
        m_list = qorHuxMemalign(64, kListBytes);
        ASSERT_NE(m_list, nullptr);
        qorGuInit();
        GeTrace::ResetEngine();
    }

    void TearDown() override {
        SurfaceModule& module = SurfaceModule::Get();
        SurfaceModule::Unlink(&module.marker);
        module.currentDisplay = nullptr;
        SurfacePlatform::SetCopyObserver(nullptr);
        qorHuxSetSurfaceOption(0, 0);
        HostControl::UseHostClock();
        qorHuxFree(m_list);
        // Every test gives back what it made.
        EXPECT_EQ(module.surfaces.next, &module.surfaces);
    }

    void StartList() { qorGuStart(kGuContextImmediate, m_list, kListBytes); }
    void FinishList() {
        qorGuFinish();
        qorGuSync(0, 0);
    }

    // The surfaces in list order (the frame marker as null).
    static std::vector<Surface*> ListOrder() {
        std::vector<Surface*> order;
        SurfaceModule& module = SurfaceModule::Get();
        for (auto* n = module.surfaces.next; n != &module.surfaces; n = n->next) {
            order.push_back(static_cast<Surface*>(n->owner));
        }
        return order;
    }

    static void MakeDisplay(Surface* surface) { SurfaceModule::Get().currentDisplay = surface; }

    void* m_list = nullptr;
};

// The argument bits of a float command: its top 24 bits.
inline uint32_t FloatArg(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits >> 8;
}
