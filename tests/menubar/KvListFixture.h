// A menu bar column on a page driven frame by frame, with an owner that fills each item as its
// entry scrolls in: the item's icon gets a texture whose width is the entry's tag, so the test can
// read which entry every window slot shows. The owner's list is a vector of tags.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hux/KvItem.h"
#include "hux/KvList.h"
#include "tests/menubar/KvItemFixture.h"
#include "tests/support/FrameDriver.h"

namespace kvtest {

struct Fired {
    uint32_t id;
    int32_t w0, w1;
    bool operator==(const Fired& o) const { return id == o.id && w0 == o.w0 && w1 == o.w1; }
};

inline std::ostream& operator<<(std::ostream& out, const Fired& f) {
    return out << std::hex << f.id << std::dec << "(" << f.w0 << ", " << f.w1 << ")";
}

class KvListTest : public ::testing::Test {
protected:
    static constexpr int kSettleFrames = 60;  // longer than every column animation (600 ms)

    void SetUp() override {
        m_driver = std::make_unique<FrameDriver>();
        ASSERT_TRUE(m_driver->Started());
        m_scene = new PhScene();
        m_driver->Frame();
        m_column = new PhKvList(m_scene, nullptr);
        for (uint32_t i = 0; i < 9; ++i) {
            m_users[i] = {this, 0x80001 + i};
            m_column->SetCallback(0x80001 + i, &KvListTest::Record, &m_users[i]);
        }
    }
    void TearDown() override {
        delete m_scene;
        m_driver->Frame();
        m_driver.reset();
    }

    // The owner's list of n entries tagged 1..n, shown from the top.
    void Fill(int n) {
        m_entries.clear();
        for (int i = 0; i < n; ++i) m_entries.push_back(NextTag());
        m_column->SetItemCount(n);
    }
    int NextTag() { return ++m_lastTag; }
    // n entries with the focus on one, every animation ended and the callbacks so far dropped.
    void Browse(int n, int32_t focus) {
        Fill(n);
        m_column->SetFocusIndex(focus);
        Settle();
        m_fired.clear();
    }

    // The entry shown by an item (0 for none).
    static int TagOf(PhKvItem* item) {
        SurfaceRef icon;
        if (item == nullptr || item->GetTexture(&icon, KvElement::kIcon) != 0 || !icon) return 0;
        return icon->Width();
    }

    // Every slot shows entry F - S + i of the owner's list, or is hidden outside it.
    void ExpectWindow(const char* where) {
        SCOPED_TRACE(where);
        const int32_t f = m_column->FocusIndex(), s = m_column->FocusSlot(), w = m_column->WindowSize();
        ASSERT_EQ(m_column->ItemCount(), static_cast<int32_t>(m_entries.size()));
        ASSERT_GE(s, 0);
        ASSERT_LT(s, w);
        for (int32_t i = 0; i < w; ++i) {
            PhKvItem* item = m_column->ItemAtSlot(i);
            ASSERT_NE(item, nullptr) << "slot " << i;
            const int32_t index = f - s + i;
            if (index < 0 || index >= m_column->ItemCount()) {
                EXPECT_EQ(item->m_visible, 0) << "slot " << i;
                continue;
            }
            EXPECT_EQ(item->m_visible, 1) << "slot " << i;
            EXPECT_EQ(TagOf(item), m_entries[index]) << "slot " << i << " index " << index;
            EXPECT_EQ(m_column->GetItem(index), item);
        }
    }

    // Once animations end: the plane at F x spacing, every shown row at its place.
    void ExpectRows(const char* where) {
        SCOPED_TRACE(where);
        const int32_t f = m_column->FocusIndex(), s = m_column->FocusSlot();
        const float spacing = m_column->Spacing();
        EXPECT_FLOAT_EQ(m_column->ChildPlane()->Position().y, f * spacing);
        for (int32_t i = 0; i < m_column->WindowSize(); ++i) {
            const int32_t index = f - s + i;
            if (index < 0 || index >= m_column->ItemCount()) continue;
            float y = -index * spacing;
            if (index < f) y += m_column->GapAbove() + m_column->ExtraGap();
            if (index > f) y -= m_column->GapBelow() + m_column->ExtraGap();
            if (index == f + 1) y -= m_column->ExtraGapNext();
            EXPECT_NEAR(m_column->ItemAtSlot(i)->Position().y, y, 1e-3f) << "slot " << i;
        }
    }

    void Frames(int n) { m_driver->Frames(n); }
    void Settle() { Frames(kSettleFrames); }
    void Play(const std::string& script, int frames) {
        std::string error;
        ASSERT_TRUE(m_driver->Script(script, &error)) << error;
        Frames(frames);
    }
    std::vector<Fired> Take() {
        std::vector<Fired> out;
        out.swap(m_fired);
        return out;
    }
    // The fired list without the item-shown reports, which follow the draw's readiness.
    std::vector<Fired> TakeEvents() {
        std::vector<Fired> out;
        for (const Fired& f : Take()) {
            if (f.id != KvListCallback::kItemShown) out.push_back(f);
        }
        return out;
    }

    // The owner: records every callback and fills an item when its entry scrolls in.
    virtual void OnFired(uint32_t id, PhEvent* event) {
        m_fired.push_back({id, event->m_payload[0], event->m_payload[1]});
        if (id == m_destroyOn) {
            m_column->Destroy();
            return;
        }
        if (id != KvListCallback::kScrollIn || !m_fillOnScrollIn) return;
        const int32_t index = event->m_payload[0];
        if (index < 0 || index >= static_cast<int32_t>(m_entries.size())) {
            ADD_FAILURE() << "scroll-in of " << index << " outside the owner's " << m_entries.size();
            return;
        }
        m_column->SetTexture(Texture(m_entries[index], 1), KvElement::kIcon | index << 16);
    }

    struct User {
        KvListTest* self;
        uint32_t id;
    };
    static int Record(PhHandler*, PhEvent* event, void* user) {
        auto* u = static_cast<User*>(user);
        u->self->OnFired(u->id, event);
        return 0;
    }

    std::unique_ptr<FrameDriver> m_driver;
    PhScene* m_scene = nullptr;
    PhKvList* m_column = nullptr;
    std::vector<int> m_entries;
    std::vector<Fired> m_fired;
    bool m_fillOnScrollIn = true;
    uint32_t m_destroyOn = 0;  // the owner destroys the column from this callback
    int m_lastTag = 0;
    User m_users[9];
};

}  // namespace kvtest
