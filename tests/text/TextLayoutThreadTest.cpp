// The text layout thread, with its passes held at their start: queueing once, dropping a pass
// that a change overtook, deferred deletion of the current primitive, stopping, priority modes
// and the text system's start-up and shut-down.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/RenderParam.h"
#include "hux/TextLayout.h"
#include "huxhost/kernel/ThreadService.h"
#include "text/FixedFont.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/LineStrips.h"
#include "text/PhTextPrim.h"
#include "text/TextLayoutThread.h"
#include "text/TextLine.h"
#include "text/TextPalettes.h"

namespace {

constexpr uint32_t kThreadPoolSize = 1u << 20;
constexpr int kThreadPriority = 50;

// Holds every pass of one primitive at its start until the test permits it, and counts the
// passes that started and were filed, with the thread's priority at the start.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    PhTextPrim* hold = nullptr;
    int held = 0;
    int permits = 0;
    std::map<const PhTextPrim*, int> started;
    std::map<const PhTextPrim*, int> filed;
    int priority = 0;
    int renderPriority = 0;
    int afterRenderPriority = 0;
};
Gate* s_gate = nullptr;

void Hook(PhTextPrim* prim, bool ending) {
    Gate& g = *s_gate;
    if (!ending) {
        const int priority = ThreadService::GetThreadCurrentPriority();
        int render = 0;
        qorHuxTextLayoutThread->AtRenderPriority([&] { render = ThreadService::GetThreadCurrentPriority(); });
        const int after = ThreadService::GetThreadCurrentPriority();
        std::unique_lock lock(g.mutex);
        g.priority = priority;
        g.renderPriority = render;
        g.afterRenderPriority = after;
        ++g.started[prim];
        if (prim == g.hold) {
            ++g.held;
            g.changed.notify_all();
            g.changed.wait(lock, [&] { return g.permits > 0; });
            --g.permits;
        }
    } else {
        std::lock_guard lock(g.mutex);
        ++g.filed[prim];
    }
    g.changed.notify_all();
}

// Counts its deletions: the thread and Release delete through the class table.
struct CountedPrim : PhTextPrim {
    explicit CountedPrim(RenderParam* param, int* deletions) : PhTextPrim(param, nullptr), deletions(deletions) {}
    ~CountedPrim() override { ++*deletions; }
    int* deletions;
};

class TextLayoutThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixedfont::StartManager();
        m_area = qorHuxMemalign(64, kThreadPoolSize);
        m_pool = new MemoryPool(m_area, kThreadPoolSize, "Text");
        s_gate = &m_gate;
        TextLayoutThread::SetPassHook(Hook);
        ASSERT_EQ(0, qorHuxTextSystemInit(m_pool, kThreadPriority));
        ASSERT_NE(nullptr, qorHuxTextLayoutThread);
    }
    void TearDown() override {
        for (PhTextPrim* prim : m_prims) PhTextPrim::Release(prim);
        EXPECT_EQ(0, qorHuxTextSystemTerm());  // also ends the font manager
        TextLayoutThread::SetPassHook(nullptr);
        s_gate = nullptr;
        fixedfont::StopManager();
        delete m_pool;
        qorHuxFree(m_area);
    }

    PhTextPrim* Make(const char16_t* text) {
        auto* prim = new PhTextPrim(&m_param, nullptr);
        m_prims.push_back(prim);
        SetText(prim, text);
        const Vector4 size{200.0f, 40.0f, 0.0f, 0.0f};
        prim->SetParamVector(18, &size);
        return prim;
    }
    static void SetText(PhTextPrim* prim, const char16_t* text) {
        const String16 s(text);
        prim->SetString(&s);
    }
    // What a draw does with a primitive that asks for a pass.
    static void Hand(PhTextPrim* prim) {
        prim->m_flags.fetch_and(~TextFlag::kHandOver);
        qorHuxTextLayoutThread->Enqueue(prim);
    }
    void Permit() {
        std::lock_guard lock(m_gate.mutex);
        ++m_gate.permits;
        m_gate.changed.notify_all();
    }
    void WaitHeld(int n) {
        std::unique_lock lock(m_gate.mutex);
        m_gate.changed.wait(lock, [&] { return m_gate.held >= n; });
    }
    void WaitFiled(const PhTextPrim* prim, int n) {
        std::unique_lock lock(m_gate.mutex);
        m_gate.changed.wait(lock, [&] { return m_gate.filed[prim] >= n; });
    }
    int Started(const PhTextPrim* prim) {
        std::lock_guard lock(m_gate.mutex);
        return m_gate.started[prim];
    }
    // Runs one pass of a primitive nobody holds, so that everything queued before it is done.
    void Drain() {
        PhTextPrim* marker = Make(u"z");
        Hand(marker);
        WaitFiled(marker, 1);
    }

    // Whether the pass has started on the strips of the primitive's first line.
    static bool Rendering(PhTextPrim* prim) {
        GraphicsLock::Guard hold(prim->m_semaphore);
        return prim->m_lines.count > 0 && prim->m_lines.Line(0).pending != nullptr;
    }

    // A primitive released while its pass is held, the pass then let run to its filing.
    void ReleaseDuringItsPass(int* deletions) {
        auto* prim = new CountedPrim(&m_param, deletions);
        SetText(prim, u"abc");
        m_gate.hold = prim;
        Hand(prim);
        WaitHeld(1);
        PhTextPrim::Release(prim);
        EXPECT_EQ(0, *deletions);
        Permit();
        WaitFiled(prim, 1);
    }

    Gate m_gate;
    RenderParam m_param;
    void* m_area = nullptr;
    MemoryPool* m_pool = nullptr;
    std::vector<PhTextPrim*> m_prims;
};

TEST_F(TextLayoutThreadTest, APassAppliedByUpdateLaysOutAndRendersTheText) {
    PhTextPrim* prim = Make(u"abc");
    EXPECT_FALSE(prim->IsLayoutDone());
    Hand(prim);
    WaitFiled(prim, 1);
    EXPECT_EQ(0u, prim->m_lineCount);  // nothing shows before the main thread applies it
    qorHuxTextLayoutThread->Update();
    EXPECT_TRUE(prim->IsLayoutDone());
    ASSERT_EQ(1u, prim->m_lineCount);
    const TextLine& line = prim->m_lines.Line(0);
    ASSERT_NE(nullptr, line.current);
    ASSERT_EQ(1u, line.current->main.count);
    EXPECT_TRUE(line.current->main.strips[0].surface);
    EXPECT_FLOAT_EQ(3.0f * fixedfont::kAdvance * prim->m_style.fontSet.scale, prim->m_publishedWidth);
}

TEST_F(TextLayoutThreadTest, TwoDrawsBeforeThePassQueueOnce) {
    PhTextPrim* blocker = Make(u"a");
    PhTextPrim* prim = Make(u"bc");
    m_gate.hold = blocker;
    Hand(blocker);
    WaitHeld(1);
    Hand(prim);
    Hand(prim);
    Permit();
    Drain();
    EXPECT_EQ(1, Started(prim));
}

TEST_F(TextLayoutThreadTest, AChangeDuringThePassDropsItsResult) {
    PhTextPrim* prim = Make(u"ab");
    m_gate.hold = prim;
    Hand(prim);
    WaitHeld(1);
    SetText(prim, u"abcd");
    Hand(prim);
    Permit();
    WaitHeld(2);  // the second pass waits; the first was dropped, not filed
    qorHuxTextLayoutThread->Update();
    EXPECT_EQ(0u, prim->m_lineCount);
    EXPECT_FALSE(prim->IsLayoutDone());
    Permit();
    WaitFiled(prim, 2);
    qorHuxTextLayoutThread->Update();
    EXPECT_TRUE(prim->IsLayoutDone());
    EXPECT_FLOAT_EQ(4.0f * fixedfont::kAdvance * prim->m_style.fontSet.scale, prim->m_publishedWidth);
}

// A text that loses lines while its result waits: the lines it lost keep the strips the render
// pass draws until the main thread applies the result; the layout thread frees none of them.
TEST_F(TextLayoutThreadTest, LinesATextLostDrawUntilTheResultIsApplied) {
    PhTextPrim* prim = Make(u"a\nb\nc\nd");
    const Vector4 tall{200.0f, 400.0f, 0.0f, 0.0f};
    prim->SetParamVector(18, &tall);
    Hand(prim);
    WaitFiled(prim, 1);
    qorHuxTextLayoutThread->Update();
    ASSERT_EQ(4u, prim->m_lineCount);
    std::vector<LineStrips*> drawn;
    for (uint32_t i = 0; i < 4; ++i) {
        drawn.push_back(prim->m_lines.Line(i).current);
        ASSERT_NE(nullptr, drawn.back()) << i;
    }

    SetText(prim, u"a");
    Hand(prim);
    WaitFiled(prim, 2);
    EXPECT_EQ(1u, prim->m_lines.count);  // the pass is done...
    EXPECT_EQ(4u, prim->m_lineCount);    // ...and waits: the old lines still draw
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(drawn[i], prim->m_lines.Line(i).current) << i;

    qorHuxTextLayoutThread->Update();
    EXPECT_TRUE(prim->IsLayoutDone());
    EXPECT_EQ(1u, prim->m_lineCount);
    EXPECT_NE(nullptr, prim->m_lines.Line(0).current);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(nullptr, prim->m_lines.Line(i).current) << i;
}

TEST_F(TextLayoutThreadTest, ReleasingTheCurrentPrimitiveLeavesItsDeletionToUpdate) {
    int deletions = 0;
    ReleaseDuringItsPass(&deletions);
    EXPECT_EQ(0, deletions);  // never by the layout thread
    qorHuxTextLayoutThread->Update();
    EXPECT_EQ(1, deletions);
    qorHuxTextLayoutThread->Update();
    EXPECT_EQ(1, deletions);

    // Released while only queued: withdrawn and deleted at once, never laid out.
    int queuedDeletions = 0;
    auto* queued = new CountedPrim(&m_param, &queuedDeletions);
    SetText(queued, u"x");
    PhTextPrim* blocker = Make(u"a");
    PhTextPrim* marker = Make(u"z");  // made first: its address cannot be the deleted one's
    const int passesAtItsAddress = Started(queued);  // the first primitive's, if reused
    m_gate.hold = blocker;
    Hand(blocker);
    WaitHeld(2);
    Hand(queued);
    PhTextPrim::Release(queued);
    EXPECT_EQ(1, queuedDeletions);
    Permit();
    Hand(marker);
    WaitFiled(marker, 1);
    EXPECT_EQ(passesAtItsAddress, Started(queued));
}

// What a scrolling list does while the thread renders a page: its rows leave and drop their
// glyphs on the main thread as the page's strips are made. Every strip texture of both threads
// holds one of the shared palettes; once all is released they are held by nothing else.
TEST_F(TextLayoutThreadTest, GlyphsDroppedWhileAnotherPassRendersLeaveThePalettesCounted) {
    constexpr int kRows = 24;
    constexpr int kRounds = 12;
    const int32_t glyphUses = qorHuxTextGlyphPalette()->m_refCount;
    const int32_t shadowUses = qorHuxTextShadowPalette()->m_refCount;
    std::vector<PhTextPrim*> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(Make(u"a row of the list"));
    PhTextPrim* page = Make(u"");
    const Vector4 pageSize{200.0f, 4000.0f, 0.0f, 0.0f};
    page->SetParamVector(TextParam::kSize, &pageSize);
    page->SetParamByte(TextParam::kWrap, 1);
    std::u16string words[2];
    for (int w = 0; w < 150; ++w) {
        words[0] += u"abcdefg ";
        words[1] += u"hijklm ";
    }
    for (int round = 1; round <= kRounds; ++round) {
        for (PhTextPrim* row : rows) {
            row->RequestLayout(TextStage::kRender);  // what drawing a row without strips asks
            Hand(row);
        }
        Drain();
        qorHuxTextLayoutThread->Update();
        for (PhTextPrim* row : rows) ASSERT_NE(nullptr, row->m_lines.Line(0).current);
        SetText(page, words[round % 2].c_str());
        m_gate.hold = page;
        Hand(page);
        WaitHeld(round);
        Permit();
        while (!Rendering(page)) std::this_thread::yield();
        for (PhTextPrim* row : rows) row->ReleaseGlyphs();
        WaitFiled(page, round);
        qorHuxTextLayoutThread->Update();
        ASSERT_TRUE(page->IsLayoutDone());
        EXPECT_EQ(50u, page->m_lineCount);  // three words a line
    }
    for (PhTextPrim* prim : m_prims) PhTextPrim::Release(prim);  // the rows, the page, the drains' markers
    m_prims.clear();
    auto* last = new PhTextPrim(&m_param, nullptr);
    SetText(last, u"z");
    Hand(last);
    WaitFiled(last, 1);  // every pass before it is filed
    qorHuxTextLayoutThread->Update();
    PhTextPrim::Release(last);
    EXPECT_EQ(glyphUses, qorHuxTextGlyphPalette()->m_refCount);
    EXPECT_EQ(shadowUses, qorHuxTextShadowPalette()->m_refCount);
}

TEST_F(TextLayoutThreadTest, StopDeletesFinishedPrimitivesMarkedForDeletion) {
    int deletions = 0;
    ReleaseDuringItsPass(&deletions);
    EXPECT_EQ(1, qorHuxTextLayoutThread->Stop());
    EXPECT_EQ(1, deletions);
}

TEST_F(TextLayoutThreadTest, PriorityModesTakeEffectAtTheNextPass) {
    TextLayoutThread& thread = *qorHuxTextLayoutThread;
    qorHuxTextSetWorkerPriority(0, 30);  // mode 0 before any mode 1: nothing changes
    Drain();
    EXPECT_EQ(kThreadPriority, m_gate.priority);
    EXPECT_EQ(0, thread.AppliedMode());

    qorHuxTextSetWorkerPriority(1, 40);
    Drain();
    EXPECT_EQ(1, thread.AppliedMode());
    EXPECT_EQ(kThreadPriority, thread.SavedPriority());
    EXPECT_EQ(40, m_gate.priority);
    EXPECT_EQ(kThreadPriority, m_gate.renderPriority);  // rendering keeps the thread's own
    EXPECT_EQ(40, m_gate.afterRenderPriority);

    qorHuxTextSetWorkerPriority(2, 20);  // only mode 1 takes a priority
    Drain();
    EXPECT_EQ(2, thread.AppliedMode());
    EXPECT_EQ(kThreadPriority, m_gate.priority);
    EXPECT_EQ(kThreadPriority, m_gate.renderPriority);
}

TEST_F(TextLayoutThreadTest, ASecondStartKeepsTheRunningThread) {
    TextLayoutThread* thread = qorHuxTextLayoutThread;
    ASSERT_EQ(0, qorHuxTextSystemInit(m_pool, kThreadPriority));
    EXPECT_EQ(thread, qorHuxTextLayoutThread);
    PhTextPrim* prim = Make(u"ab");
    Hand(prim);
    WaitFiled(prim, 1);
    EXPECT_EQ(1, Started(prim));
}

TEST(TextSystemTest, EndingWithoutAStartEndsOnlyTheFontManagerAndImageFont) {
    fixedfont::StartManager();
    ASSERT_NE(nullptr, FontMgrTesting::Library());
    EXPECT_EQ(0, qorHuxTextSystemTerm());
    EXPECT_EQ(nullptr, qorHuxTextLayoutThread);
    EXPECT_EQ(nullptr, FontMgrTesting::Library());
    EXPECT_FALSE(ImageFontTesting::IsOpen());
    fixedfont::StopManager();
}

}  // namespace
