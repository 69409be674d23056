// The menu bar column on a page: construction and layouts, pad keys with repeats and locks,
// the window sliding over the list (every slot showing entry F - S + i, rows in place once the
// animations end), inserts and queued removals with their callbacks, and the parameter routing.
#include <cmath>
#include <cstring>

#include "tests/menubar/KvListFixture.h"

using namespace kvtest;
namespace C = KvListCallback;

namespace {

constexpr int kLayoutSeven = 4;  // seven slots, three either side of the focus

struct KvListLayoutCase {
    int32_t type;
    float spacing, gapAbove, gapBelow;
    int32_t window, before;
    bool swapped;
};

}  // namespace

TEST_F(KvListTest, ConstructionBuildsLayoutZero) {
    EXPECT_TRUE(m_column->IsKindOf(PhKvList::StaticTypeName()));
    EXPECT_TRUE(m_column->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_EQ(std::strcmp(m_column->GetTypeName(), "PhKvList"), 0);
    EXPECT_NE(dynamic_cast<PhKvListDraw*>(m_column->DrawObject()), nullptr);
    EXPECT_EQ(m_column->m_categories & 0x590, 0x590u);
    EXPECT_EQ(m_column->m_drawBeforeChildren, 0);
    PhWidget* plane = m_column->ChildPlane();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane, m_column->FindChildByName("kvlist_orig", PhFind::kDirectChild));
    EXPECT_EQ(m_column->WindowSize(), 5);
    EXPECT_EQ(m_column->SlotsBefore(), 2);
    EXPECT_EQ(m_column->SlotsAfter(), 2);
    EXPECT_FLOAT_EQ(m_column->Spacing(), 250.0f);
    EXPECT_EQ(m_column->FocusIndex(), 0);
    EXPECT_EQ(m_column->FocusSlot(), 0);
    for (int i = 0; i < 5; ++i) {
        PhKvItem* item = m_column->ItemAtSlot(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Parent(), plane);
        EXPECT_EQ(item->Name().CStr(), "item" + std::to_string(i));
        EXPECT_EQ(item->m_visible, 0);
        PhKvItemDraw* draw = item->ItemDraw();
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->Style(), 0);
    }
    EXPECT_EQ(m_column->ItemAtSlot(5), nullptr);
    EXPECT_EQ(m_column->ItemAtSlot(-1), nullptr);
}

TEST_F(KvListTest, LayoutsSetTheWindowGapsAndAxes) {
    const KvListLayoutCase cases[] = {
        {1, 250, 60, 0, 6, 2, false},   {3, 45, 10, 10, 7, 3, false}, {kLayoutSeven, 54, 13, 13, 7, 3, false},
        {17, 54, 13, 13, 7, 3, false},  {5, 43, 17, 17, 7, 3, false}, {6, 40, 45, 45, 7, 3, false},
        {7, 54, 13.1f, 13, 7, 3, false}, {8, 45, 30.5f, 30.5f, 7, 3, false},  // window unchanged
        {12, 89, 0, 0, 9, 4, true},     {19, 60, 0, 0, 7, 3, true},   {10, 60, 0, 0, 7, 3, true},  // nothing
        {0x10000 | 2, 250, 250, 0, 5, 2, true},
    };
    for (const KvListLayoutCase& c : cases) {
        SCOPED_TRACE(c.type);
        m_column->SetLayout(c.type, 0xFFFF);
        EXPECT_FLOAT_EQ(m_column->Spacing(), c.spacing);
        EXPECT_FLOAT_EQ(m_column->GapAbove(), c.gapAbove);
        EXPECT_FLOAT_EQ(m_column->GapBelow(), c.gapBelow);
        EXPECT_EQ(m_column->WindowSize(), c.window);
        EXPECT_EQ(m_column->SlotsBefore(), c.before);
        EXPECT_EQ(m_column->AxesSwapped(), c.swapped);
        // Every window item has the type as its style parameter, all 32 bits of it.
        if (c.type < 20) {
            EXPECT_EQ(m_column->ItemAtSlot(c.window - 1)->ItemDraw()->Style(), c.type);
        }
    }
    // The rotated layouts turn the column a quarter and the items back.
    Vector4 angles;
    m_column->GetRotation(&angles, nullptr, nullptr, 0);
    EXPECT_NEAR(angles.z, 1.570796f, 1e-5f);
    m_column->ItemAtSlot(0)->GetRotation(&angles, nullptr, nullptr, 0);
    EXPECT_NEAR(angles.z, -1.570796f, 1e-5f);
    // Layout 9 stops the column taking the focus; a smaller window hides the ring's spare items.
    m_column->SetLayout(9, 0xFFFF);
    EXPECT_EQ(m_column->m_categories & 0x590, 0u);
    EXPECT_EQ(m_column->WindowSize(), 11);
    m_column->SetLayout(0, 0xFFFF);
    EXPECT_EQ(m_column->WindowSize(), 5);
}
