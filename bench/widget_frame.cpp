// One host frame of the widget system: 1,000 widgets under one page, 100 of them animating,
// listeners on every widget, and a key event a frame (the fourth face button pressed and
// released on alternate frames) from the pad update down a 10-deep focus chain (dispatch,
// animation pump, plane update, render pass into the main list, collection).
// Beside it, the same fan-out written plainly with std::function listeners on a std::vector
// tree: the cost of the toolkit's rules (consumption, re-entrancy-safe walks, the pump).
// Then a page of 1,000 planes, 100 of them moving each frame, drawn through the page's camera
// (update, collection kept or renewed every frame, draw-list build, and the engine stand-in
// running the list through its rasteriser), beside a plain loop that builds the same matrices
// and writes them with a quad each into a command vector: what differs is that the plain loop
// draws no pixel.
// And a page of text: 15 lines of Latin, Japanese and Korean filling the screen, drawn each
// frame, or laid out again every frame as well (target: at most 2 ms a frame).
#include <benchmark/benchmark.h>

#include <bit>
#include <functional>
#include <memory>
#include <vector>

#include "bench/TextScreen.h"
#include "bench/WidgetBench.h"
#include "hux/Camera.h"
#include "hux/Plane.h"
#include "hux/TextBox.h"
#include "hux/Widget.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "widget/PadInput.h"
#include "text/PhTextPrim.h"
#include "widget/PhSystem.h"

namespace {

constexpr int kWidgets = 1000;
constexpr int kAnimating = 100;
constexpr int kChainDepth = 10;
constexpr uint32_t kKey = 0x1D;
constexpr uint32_t kFourthFaceButton = 0x8000;

uint32_t s_frame = 0;
uint32_t AlternatingButton() { return (s_frame++ & 1) == 0 ? kFourthFaceButton : 0; }

int Count(PhHandler*, PhEvent*, void* user) {
    ++*static_cast<int64_t*>(user);
    return 0;
}

int Animate(PhHandler*, AnimValue* value, uint32_t, void* user) {
    *static_cast<float*>(user) += value->m_value;
    return 0;
}

void BM_WidgetFrame(benchmark::State& state) {
    if (!StartWidgetBench(state, 0x10000)) return;
    int64_t heard = 0;
    float sum = 0.0f;
    auto* scene = new PhScene;
    std::vector<PhWidget*> chain;
    PhWidget* parent = scene;
    for (int i = 0; i < kChainDepth; ++i) {
        auto* link = new PhWidget(parent, nullptr);
        link->m_categories |= PhCategory::kFocusable;
        chain.push_back(link);
        parent = link;
    }
    int made = kChainDepth;
    for (int i = 0; made < kWidgets; ++i, ++made) {
        auto* leaf = new PhWidget(chain[i % kChainDepth], nullptr);
        leaf->m_categories |= PhCategory::kState;  // not focusable: stays off the chain
    }
    // Listeners on every widget, quiet on the key so it travels up the whole chain.
    std::vector<PhWidget*> all{scene};
    for (size_t i = 0; i < all.size(); ++i) {
        for (int32_t c = 0; c < all[i]->GetChildCount(); ++c) all.push_back(all[i]->GetChildAt(c));
    }
    for (PhWidget* widget : all) {
        widget->SetCallback(0x10001 | 0x100000, Count, &heard);
        widget->SetCallback(0x20008, Count, &heard);
    }
    for (int i = 0; i < kAnimating; ++i) {
        all[1 + i * 9]->StartAnimation(0x1000001, AnimType::kLinear | AnimType::kLoop, Animate, &sum, 500.0f, 0.0f);
    }
    chain.back()->Activate(nullptr, 0);
    qorHuxPhiUpdate(0, 1, 1.0f);  // the page joins the planes drawn
    qorHuxPadInit();
    qorHuxRemoteInit();
    qorHuxPadSetReadHook(AlternatingButton);
    qorHuxRemoteSetReadHook(nullptr);

    for (auto _ : state) {
        int gate = -1;
        qorHuxPadUpdate(&gate, 1.0f);
        qorHuxRemoteUpdate(&gate, 1.0f);
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxPhiPresent(0.0f);
    }
    qorHuxPadTerm();
    qorHuxRemoteTerm();
    benchmark::DoNotOptimize(sum);
    // Key downs reach 11 listeners (the chain and the page); key ups none.
    state.counters["listener_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(heard) / static_cast<double>(state.iterations() + 1));
    StopWidgetBench();
}
BENCHMARK(BM_WidgetFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The same work without the toolkit: a tree of nodes with std::function listeners, the key
// walked up a 10-deep chain and 100 value updates with a callback each.
struct PlainNode {
    std::vector<std::unique_ptr<PlainNode>> children;
    std::vector<std::function<void(uint32_t)>> listeners;
    PlainNode* parent = nullptr;
};

void BM_PlainTreeFrame(benchmark::State& state) {
    int64_t heard = 0;
    float sum = 0.0f;
    PlainNode root;
    std::vector<PlainNode*> chain;
    PlainNode* parent = &root;
    for (int i = 0; i < kChainDepth; ++i) {
        parent->children.push_back(std::make_unique<PlainNode>());
        parent->children.back()->parent = parent;
        parent = parent->children.back().get();
        chain.push_back(parent);
    }
    std::vector<PlainNode*> all{&root};
    for (int i = kChainDepth; i < kWidgets; ++i) {
        PlainNode* owner = chain[i % kChainDepth];
        owner->children.push_back(std::make_unique<PlainNode>());
        all.push_back(owner->children.back().get());
    }
    for (PlainNode* node : chain) all.push_back(node);
    for (PlainNode* node : all) {
        node->listeners.emplace_back([&heard](uint32_t) { ++heard; });
        node->listeners.emplace_back([&heard](uint32_t) { ++heard; });
    }
    std::vector<float> values(kAnimating, 0.0f);
    std::vector<std::function<void(float)>> callbacks(kAnimating, [&sum](float v) { sum += v; });
    for (auto _ : state) {
        for (PlainNode* node = chain.back(); node != nullptr; node = node->parent) {
            for (size_t i = 0; i < node->listeners.size(); i += 2) node->listeners[i](kKey);
        }
        for (int i = 0; i < kAnimating; ++i) {
            values[i] += 1.0f / 30.0f;
            if (values[i] > 1.0f) values[i] = 0.0f;
            callbacks[i](values[i]);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_PlainTreeFrame)->Unit(benchmark::kMicrosecond);

// One host frame of a page whose text box fills the screen with the text screen, drawn through
// the page's camera. state.range(0): 1 sets the text again every frame (alternating with a copy
// that differs in its last character), so the layout thread lays it all out again each frame.
void BM_TextPageFrame(benchmark::State& state) {
    if (!StartWidgetBench(state, 0x40000)) return;
    GeTrace::SetEnabled(false);
    PhScene* scene = PageScene();
    auto* box = new PhText(scene, nullptr);
    box->SetParamFloat(TextParam::kFontSize, textscreen::kPoints);
    box->SetParamByte(TextParam::kWrap, 1);
    box->SetParamInt(TextParam::kHAlign, 1);  // from the left edge
    const Vector4 size{static_cast<float>(textscreen::kWidth), static_cast<float>(textscreen::kHeight), 0.0f, 1.0f};
    box->SetSize(&size);
    String16 texts[2];
    for (int i = 0; i < 2; ++i) {
        std::u16string units = textscreen::Lines();
        if (i == 1) units.back() = u'!';
        texts[i].Append(units.data(), static_cast<int32_t>(units.size()));
    }
    box->SetString(texts[0], 0);
    PhTextPrim* text = PhTextDraw::From(box->DrawObject())->Text();
    // Frames until the first layout has been applied.
    for (int i = 0; i < 1000 && !(text->IsLayoutDone() && text->m_lineCount > 0); ++i) {
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxPhiPresent(0.0f);
    }
    const bool again = state.range(0) != 0;
    int which = 0;
    for (auto _ : state) {
        if (again) box->SetString(texts[which ^= 1], 0);
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxPhiPresent(0.0f);
    }
    state.counters["lines"] = static_cast<double>(text->m_lineCount);
    // The work happened: the frame holds the text's draws.
    const size_t textDraws = TextDrawsInAFrame();
    state.counters["text_draws"] = static_cast<double>(textDraws);
    if (text->m_lineCount == 0 || textDraws == 0) state.SkipWithError("the frame drew no text");
    state.SetLabel(again ? "laid out and drawn; target <= 2 ms" : "drawn");
    StopWidgetBench();
}
BENCHMARK(BM_TextPageFrame)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

constexpr int kPlanes = 1000;
constexpr int kMoving = 100;
constexpr int32_t kPageListBytes = 0x200000;  // a page of 1,000 planes outgrows the default list

// One host frame of a page of planes. state.range(0): 1 marks the scene every frame, so the
// camera collects again each time.
void BM_PlaneSceneFrame(benchmark::State& state) {
    if (!StartWidgetBench(state, kPageListBytes)) return;
    GeTrace::SetEnabled(false);
    PhCamera* camera = nullptr;
    PhScene* scene = PageScene(&camera);
    const SurfaceRef texture(new Surface(8, 8, 3, 0, false, 1, nullptr, 0));
    std::vector<PhPlane*> planes;
    for (int i = 0; i < kPlanes; ++i) {
        auto* plane = new PhPlane(scene, nullptr);
        const Vector4 at{static_cast<float>(i % 40 * 12 - 240), static_cast<float>(i / 40 * 10 - 130), 0.0f, 1.0f};
        const Vector4 size{10.0f, 8.0f, 0.0f, 1.0f};
        plane->SetPosition(&at, nullptr);
        plane->SetSize(&size);
        plane->SetTexture(texture, 0);
        planes.push_back(plane);
    }
    const bool renew = state.range(0) != 0;
    qorHuxPhiUpdate(0, 1, 1.0f);  // the page joins the planes drawn
    float step = 0.0f;
    for (auto _ : state) {
        step += 1.0f;
        for (int i = 0; i < kMoving; ++i) {
            PhPlane* plane = planes[static_cast<size_t>(i * (kPlanes / kMoving))];
            Vector4 at = plane->Position();
            at.x += (static_cast<int>(step) & 1) != 0 ? 1.0f : -1.0f;
            plane->SetPosition(&at, nullptr);
        }
        if (renew) scene->InvalidateCameras();
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxPhiPresent(0.0f);
    }
    state.counters["drawn"] = camera->CollectedCount();
    state.SetLabel("list built and rasterised");
    GeTrace::SetEnabled(true);
    StopWidgetBench();
}
BENCHMARK(BM_PlaneSceneFrame)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The same page without the toolkit: 1,000 translate-and-scale matrices, 100 of them changed a
// frame, each multiplied into the view and written with a four-vertex quad into a command list.
void BM_PlainPlaneFrame(benchmark::State& state) {
    struct Node {
        float x, y, w, h;
    };
    std::vector<Node> nodes;
    for (int i = 0; i < kPlanes; ++i) {
        nodes.push_back({static_cast<float>(i % 40 * 12 - 240), static_cast<float>(i / 40 * 10 - 130), 10.0f, 8.0f});
    }
    std::vector<uint32_t> list;
    list.reserve(kPageListBytes / 4);
    float step = 0.0f;
    for (auto _ : state) {
        step += 1.0f;
        for (int i = 0; i < kMoving; ++i) nodes[static_cast<size_t>(i * (kPlanes / kMoving))].x += (static_cast<int>(step) & 1) != 0 ? 1.0f : -1.0f;
        list.clear();
        for (const Node& n : nodes) {
            const float m[12] = {n.w, 0, 0, 0, n.h, 0, 0, 0, 1, n.x, n.y, -500.0f};
            for (float f : m) list.push_back(std::bit_cast<uint32_t>(f) >> 8 | 0x3B000000u);
            for (int v = 0; v < 4; ++v) {
                const float vertex[8] = {float(v & 1), float(v >> 1), 0, 0, 1, float(v & 1) - 0.5f, float(v >> 1) - 0.5f, 0};
                for (float f : vertex) list.push_back(std::bit_cast<uint32_t>(f));
            }
            list.push_back(0x04000000u | 4);
        }
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("commands only, not rasterised");
}
BENCHMARK(BM_PlainPlaneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
