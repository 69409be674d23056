// Menu lists as a plug-in builds them: the exported constructor and the menu's own operations,
// with the list operations the menu inherits resolved from libhux.so.
#include <cstring>

#include "PluginCheck.h"
#include "hux/MenuList.h"

namespace {

// Copies the first payload word, which for a focus change is the new row, into the caller's
// int32_t.
int ListHeard(PhHandler*, PhEvent* event, void* user) {
    *static_cast<int32_t*>(user) = event->m_payload[0];
    return 0;
}

}  // namespace

PLUGIN_FAMILY(List) {
    auto* page = new PhWidget(nullptr, nullptr);
    // The menu is a child of page, so it is never destroyed on its own; destroying page at the end
    // takes it along.
    auto* menu = new PhMenuList(page, nullptr);
    EXPECT_TRUE(std::strcmp(PhMenuList::StaticTypeName(), "PhMenuList") == 0);
    EXPECT_TRUE(menu->IsKindOf(PhMenuList::StaticTypeName()));
    EXPECT_TRUE(menu->SetFocusRow(0) == -1);  // not set up
    // Setup works once; a second call is refused even with the same values.
    EXPECT_TRUE(menu->Setup(12, 5, 0, 3) == 0 && menu->Setup(12, 5, 0, 3) == -1);
    // No row is -1, so finding 10 here later proves that the callback ran.
    int32_t heard = -1;
    menu->SetCallback(PhMenuListCallback::kFocusChanged, ListHeard, &heard);
    EXPECT_TRUE(menu->SetFocusOffset(-1) == 0 && menu->SetFocusOffset(5) == -1);
    // With twelve items and five in view, 12 - 5 = 7 is the last top that still fills the view,
    // and row 10 lies within 7 to 11.
    EXPECT_TRUE(menu->SetFocusRow(10) == 0 && heard == 10 && menu->TopItem() == 7);
    EXPECT_TRUE(menu->GetItemWidget(PhMenuList::kHighlightElement) == menu->Highlight());
    EXPECT_TRUE(menu->SetElementParamFloat(PhMenuList::kHighlightElement, 20, 1.0f) == 0);
    EXPECT_TRUE(menu->SetParamByte(53, 1) == 0);
    // Starts at 0 so that the 1 must come from the call. It is read through parameter 52, although
    // 53 was the one set.
    uint8_t ticker = 0;
    EXPECT_TRUE(menu->GetParamByte(52, &ticker) == 0 && ticker == 1);
    EXPECT_TRUE(menu->SetParamFloat(54, 0.0f) == -1);
    const Vector4 size{200.0f, 20.0f, 0.0f, 1.0f};
    EXPECT_TRUE(menu->SetSize(&size) == 0);
    // Row 10 no longer exists among three items; the focus goes back to row 0, not to the last row
    // left.
    EXPECT_TRUE(menu->SetItemCount(3) == 0 && menu->ItemCount() == 3 && menu->FocusRow() == 0);
    EXPECT_TRUE(menu->RefreshItem(0) == -1);  // nothing shown before an update
    // From here to the teardown only addresses are taken; none of these operations runs on the
    // menu.
    EXPECT_TRUE(Resolved(&PhMenuList::ShowItems) && Resolved(&PhMenuList::Update));
    EXPECT_TRUE(Resolved(&PhList::SetItemState) && Resolved(&PhList::GetItemState));
    EXPECT_TRUE(Resolved(&PhList::AddItems) && Resolved(&PhList::AddImageColumns));
    EXPECT_TRUE(Resolved(&PhList::AddFrameColumns) && Resolved(&PhList::RemoveColumns));
    EXPECT_TRUE(Resolved(&PhList::SetTop) && Resolved(&PhList::SetRenderParam));
    EXPECT_TRUE(Resolved(&PhList::RefreshAll) && Resolved(&PhList::SetItemCount));

    // Destroy comes first, then the collection, and menu is not to be used after either.
    EXPECT_TRUE(page->Destroy() == 1);
    EXPECT_TRUE(page->CollectDestroyed());
}
