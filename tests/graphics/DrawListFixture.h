// Draw objects drawn straight into one display list, outside the widget system's frame: the
// device window and VRAM, a list, matrix stacks with the model matrix at the identity, and the
// draws the engine recorded.
#pragma once
#include <vector>

#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "huxhost/graphics/Ge.h"
#include "tests/graphics/SurfaceFixture.h"

class DrawListFixture : public SurfaceFixture {
protected:
    void SetUp() override {
        SurfaceFixture::SetUp();
        m_stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
        qorGumSetMatrixStack(m_stacks, 8, 8, 8, 8);
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        StartList();
        GeTrace::Clear();
    }
    void TearDown() override {
        FinishList();
        qorHuxFree(m_stacks);
        SurfaceFixture::TearDown();
    }

    // Ends the list, runs it and starts the next one; the draws the engine recorded.
    std::vector<GeTrace::Draw> TakeDraws() {
        FinishList();
        std::vector<GeTrace::Draw> draws = GeTrace::Draws();
        GeTrace::Clear();
        StartList();
        return draws;
    }

    Matrix4* m_stacks = nullptr;
};
