// The menu bar column as a plug-in sees it: made with the exported constructor, filled through
// its item count, moved and edited through its exported operations, and given back through
// Destroy.
#include "PluginCheck.h"
#include "hux/KvItem.h"
#include "hux/KvList.h"

PLUGIN_FAMILY(KvList) {
    auto* column = new PhKvList(nullptr, nullptr);
    EXPECT_TRUE(column->IsKindOf(PhKvList::StaticTypeName()) && !column->IsKindOf("PhKvList"));
    EXPECT_TRUE(column->SetLayout(4, 0xFFFF) == 0 && column->WindowSize() == 7);
    EXPECT_TRUE(column->SetItemCount(10) == 0 && column->ItemCount() == 10);
    EXPECT_TRUE(column->SetFocusIndex(4) == 0 && column->FocusIndex() == 4);
    EXPECT_TRUE(column->MoveDown(nullptr, 0.0f) == 0 && column->FocusIndex() == 5);
    EXPECT_TRUE(column->MoveUp(nullptr, 0.0f) == 0 && column->FocusIndex() == 4);
    EXPECT_TRUE(column->InsertItem(0, 0.0f) == 0 && column->FocusIndex() == 5);
    EXPECT_TRUE(column->RemoveItem(0, 0.0f) == 0 && column->ItemCount() == 10);
    PhKvItem* item = column->GetItem(4);
    EXPECT_TRUE(item != nullptr && item->IsKindOf(PhKvItem::StaticTypeName()));
    EXPECT_TRUE(column->GetItem(20) == nullptr);
    EXPECT_TRUE(column->AnimateFocusIn(0.0f) == 0 && column->AnimateFocusIn(0) == 0 && column->ColumnFocused());
    EXPECT_TRUE(column->AnimateFocusOut(0.0f) == 0 && !column->ColumnFocused());
    EXPECT_TRUE(column->CreateItemChildPlane(4) != nullptr && column->GetItemChildPlane(4) != nullptr);
    EXPECT_TRUE(column->SetKeyLocks(0x11) == 0 && column->SetKeyLocks(0) == 0x11);
    EXPECT_TRUE(column->SetParamInt(68, 7) == -1);
    SurfaceRef none;
    EXPECT_TRUE(column->GetElementTexture(&none, 36) == -1);
    column->Destroy();
    column->CollectDestroyed();
}
