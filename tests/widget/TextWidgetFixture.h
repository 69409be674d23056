// A page for the text widget tests: the widget system driven frame by frame over the text
// tests' fonts of fixed advance (Latin 10 pixels a character at 14 points), one scene, and a
// stand-in camera that draws every visible widget of the scene with its world matrix in the
// scene's render pass. Layout passes are waited for after each frame, so that a text drawn in
// frame n is laid out when frame n + 1 begins.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/Gum.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/Surface.h"
#include "hux/Widget.h"
#include "huxhost/graphics/Ge.h"
#include "support/FrameDriver.h"
#include "support/TestEnv.h"
#include "text/PhTextPrim.h"
#include "text/TextFixture.h"
#include "text/TextLayoutThread.h"

class TextWidgetTest : public texttest::TextTest {
protected:
    void SetUp() override {
        texttest::TextTest::SetUp();
        m_poolArea = qorHuxMemalign(64, kPoolSize);
        m_pool = new MemoryPool(m_poolArea, kPoolSize, "Widgets");
        m_driver = std::make_unique<FrameDriver>();
        ASSERT_TRUE(m_driver->Started());
        m_scene = new PhScene();
        m_scene->SetCallback(PhSceneCallback::kRender, &TextWidgetTest::RenderScene, this);
        m_driver->Frame();  // the scene joins the planes that render
        GeTrace::Clear();
    }
    void TearDown() override {
        m_driver.reset();
        delete m_pool;
        qorHuxFree(m_poolArea);
        texttest::TextTest::TearDown();
    }

    // One frame, then every layout pass it queued is applied.
    void Frame() {
        GeTrace::Clear();
        m_driver->Frame();
        m_draws.clear();
        for (const GeTrace::Draw& d : GeTrace::Draws()) {
            if ((d.Register(kClearMode) & 1) == 0) m_draws.push_back(d);
        }
        Settle();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // The frames an input script lasts: the sum of its lines' counts.
    static int ScriptFrames(const std::string& script) {
        int frames = 0;
        for (size_t at = 0; at < script.size();) {
            frames += std::stoi(script.substr(at));
            at = script.find('\n', at);
            at = at == std::string::npos ? script.size() : at + 1;
        }
        return frames;
    }
    void Settle() {
        for (PhTextPrim* prim : m_watched) {
            const uint32_t flags = prim->m_flags.load();
            if (flags == 0 || (flags & TextFlag::kHandOver) != 0) continue;  // idle, or never drawn
            // A pass that ends with another request (a scroll changed meanwhile) hands the
            // primitive back to the next draw.
            EXPECT_TRUE(TestEnv::WaitFor([&] {
                qorHuxTextLayoutThread->Update();
                return prim->IsLayoutDone() || (prim->m_flags.load() & TextFlag::kHandOver) != 0;
            }));
        }
    }
    void Watch(PhTextPrim* prim) { m_watched.push_back(prim); }
    // A 32-bit texture in the test's pool.
    SurfaceRef Texture(int16_t width, int16_t height) {
        return SurfaceRef(new Surface(m_pool, width, height, 3, 0, false, 1));
    }
    // The draws of the last frame, the frame's clear left out.
    const std::vector<GeTrace::Draw>& Draws() const { return m_draws; }

    static String16 Str(const std::u16string& units) { return texttest::Text(units); }

    static constexpr uint32_t kClearMode = 0xD3;
    static constexpr uint32_t kPoolSize = 1 << 20;
    void* m_poolArea = nullptr;
    MemoryPool* m_pool = nullptr;
    std::unique_ptr<FrameDriver> m_driver;
    PhScene* m_scene = nullptr;
    std::vector<PhTextPrim*> m_watched;
    std::vector<GeTrace::Draw> m_draws;

private:
    static void DrawTree(PhWidget* widget) {
        for (int32_t i = 0; i < widget->GetChildCount(); ++i) {
            PhWidget* child = widget->GetChildAt(i);
            if (child->IsDestroyed() || !child->m_visible) continue;
            qorGumMatrixMode(kGumModel);
            qorGumLoadMatrix(child->UpdateTransform());
            child->UpdateVisibility();  // as the tree's update will
            child->Draw();
            if (child->m_childrenVisible) DrawTree(child);
        }
    }
    static int RenderScene(PhHandler* scene, PhEvent*, void*) {
        DrawTree(static_cast<PhWidget*>(scene));
        return 0;
    }
};
