// A menu bar on a running page, driven by pad scripts through the frame driver. The owner fills
// items when a column asks (the bar's scroll-in) by recording which list index each item widget
// now shows, and every bar callback is logged with its payload.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hux/KvBar.h"
#include "hux/KvItem.h"
#include "support/FrameDriver.h"
#include "widget/PhSystem.h"

namespace kvbartest {

struct Call {
    uint32_t id;
    int32_t w[4];
};

class KvBarTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_driver.Started());
        m_page = new PhScene;
        m_driver.Frame();  // the page joins the planes that update
        m_bar = new PhKvBar(m_page, nullptr);
        Listen(m_bar);
    }
    void TearDown() override {
        m_page->Destroy();
        m_driver.Frame();
    }

    void Listen(PhKvBar* bar) {
        bar->SetCallback(0x80001, &KvBarTest::Record<0x80001>, this);
        bar->SetCallback(0x80002, &KvBarTest::Record<0x80002>, this);
        bar->SetCallback(0x80003, &KvBarTest::Record<0x80003>, this);
        bar->SetCallback(0x80004, &KvBarTest::Record<0x80004>, this);
        bar->SetCallback(0x80005, &KvBarTest::Record<0x80005>, this);
        bar->SetCallback(0x80006, &KvBarTest::Record<0x80006>, this);
        bar->SetCallback(0x80007, &KvBarTest::Record<0x80007>, this);
        bar->SetCallback(0x80008, &KvBarTest::Record<0x80008>, this);
    }

    template <uint32_t kId>
    static int Record(PhHandler*, PhEvent* event, void* user) {
        auto* self = static_cast<KvBarTest*>(user);
        self->m_calls.push_back({kId, {event->m_payload[0], event->m_payload[1], event->m_payload[2], event->m_payload[3]}});
        if (kId == KvBarCallback::kScrollIn) self->Fill(event->m_payload[0], event->m_payload[1]);
        if (self->m_hook) self->m_hook(kId, event);
        return 0;
    }

    // The owner's answer to a scroll-in: the item shown for the index now shows that index.
    void Fill(int column, int index) {
        PhKvList* c = m_bar->GetColumn(column);
        PhKvItem* item = c != nullptr ? c->GetItem(index) : nullptr;
        if (item != nullptr) m_filled[item] = index;
    }

    // Three columns with the given item counts, the bar holding the focus.
    void Three(int n0, int n1, int n2) {
        m_bar->SetListCount(3);
        m_bar->SetListItemCount(0, n0);
        m_bar->SetListItemCount(1, n1);
        m_bar->SetListItemCount(2, n2);
        m_bar->Activate(nullptr, 0);
        Frames(2);
        m_calls.clear();
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) m_driver.Frame();
    }
    void Play(const std::string& script, int frames) {
        std::string error;
        ASSERT_TRUE(m_driver.Script(script, &error)) << error;
        Frames(frames);
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const Call& c : m_calls) ids.push_back(c.id);
        return ids;
    }
    std::vector<std::vector<int32_t>> Payloads(uint32_t id, int words) const {
        std::vector<std::vector<int32_t>> out;
        for (const Call& c : m_calls) {
            if (c.id == id) out.emplace_back(c.w, c.w + words);
        }
        return out;
    }
    float X(PhWidget* widget) const { return widget->Position().x; }

    FrameDriver m_driver;
    PhScene* m_page = nullptr;
    PhKvBar* m_bar = nullptr;
    std::vector<Call> m_calls;
    std::map<PhKvItem*, int> m_filled;
    std::function<void(uint32_t, PhEvent*)> m_hook;
};

}  // namespace kvbartest
