// The menu bar as a plug-in sees it: made with the exported constructor, grown, moved and
// addressed through packed ids, and given back through Destroy.
#include "PluginCheck.h"
#include "hux/KvBar.h"

PLUGIN_FAMILY(KvBar) {
    auto* bar = new PhKvBar(nullptr, nullptr);
    EXPECT_TRUE(bar->IsKindOf(PhKvBar::StaticTypeName()) && !bar->IsKindOf("PhKvBar"));
    EXPECT_TRUE(bar->ColumnCount() == 1 && bar->SetListCount(3) == 0 && bar->ColumnCount() == 3);
    EXPECT_TRUE(bar->SetListItemCount(1, 5) == 0 && bar->SetListItemCount(3, 5) == -1);
    EXPECT_TRUE(bar->JumpTo(2, -1) == 1 && bar->FocusColumn() == 2);
    EXPECT_TRUE(bar->MoveLeft(nullptr, 0) == 1 && bar->FocusColumn() == 1);
    EXPECT_TRUE(bar->HideColumn(0) == 1 && bar->MoveLeft(nullptr, 0) == 0);
    EXPECT_TRUE(bar->SetParamInt(0x0300003C, 1) == -1 && bar->SetParamInt(0x00000055, 1) == -1);
    EXPECT_TRUE(bar->SetListCount(1) == 0 && bar->FocusColumn() == 0);
    bar->Destroy();
    bar->CollectDestroyed();
}
