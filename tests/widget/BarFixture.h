// The progress and scroll bar tests' ground: a running widget system with one page, frames
// through the frame driver, a widget drawn into a list of its own between frames, and the
// place of each drawn primitive read back from the engine trace.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hux/Gum.h"
#include "hux/Prim.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/graphics/Ge.h"
#include "support/FrameDriver.h"

namespace bartest {

constexpr uint32_t kStripVertexType = 0x1E3;
constexpr uint32_t kAmbientAlpha = 0x58;

// Corners of what one or more draws covered, in the widget's space.
struct Box {
    float left, right, bottom, top;
    bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& b, std::ostream* out) {
    *out << "{" << b.left << ".." << b.right << ", " << b.bottom << ".." << b.top << "}";
}

// The box of a run of draws (a frame is three strips, a plane one): vertex positions through
// the model matrix each draw carried.
inline Box BoxOf(const std::vector<GeTrace::Draw>& draws, size_t first, size_t count) {
    Box box{1e30f, -1e30f, 1e30f, -1e30f};
    for (size_t d = first; d < first + count && d < draws.size(); ++d) {
        const GeTrace::Draw& draw = draws[d];
        const auto& m = draw.world;
        for (size_t v = 0; v + sizeof(PrimVertex) <= draw.vertices.size(); v += sizeof(PrimVertex)) {
            PrimVertex p;
            std::memcpy(&p, draw.vertices.data() + v, sizeof p);
            const float x = p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9];
            const float y = p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10];
            box = {std::min(box.left, x), std::max(box.right, x), std::min(box.bottom, y), std::max(box.top, y)};
        }
    }
    return box;
}

// Alpha byte each draw was given.
inline std::vector<uint32_t> AlphasOf(const std::vector<GeTrace::Draw>& draws) {
    std::vector<uint32_t> alphas;
    for (const GeTrace::Draw& draw : draws) alphas.push_back(draw.Register(kAmbientAlpha) & 0xFF);
    return alphas;
}

class BarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_driver.Started());
        m_page = new PhScene;
        m_driver.Frame();  // the page joins the planes that update
    }
    void TearDown() override {
        m_page->Destroy();
        m_driver.Frame();
    }

    // The widget drawn on its own at the origin; what the engine was asked to draw.
    std::vector<GeTrace::Draw> DrawAlone(PhWidget* widget) {
        GeTrace::Clear();
        qorHuxPhiBeginDisplayList();
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        widget->Draw();
        qorHuxPhiEndDisplayList();
        std::vector<GeTrace::Draw> draws = GeTrace::Draws();
        EXPECT_TRUE(GeTrace::ListFaults().empty());
        return draws;
    }

    FrameDriver m_driver;
    PhScene* m_page = nullptr;
};

}  // namespace bartest
