// The info list as a plug-in builds one: the exported constructor and set-up, its rows reached
// by address, and the row count changed both ways.
#include "PluginCheck.h"
#include "hux/InfoList.h"

PLUGIN_FAMILY(InfoList) {
    auto* list = new PhInfoList(nullptr, nullptr);
    EXPECT_TRUE(list->IsKindOf(PhInfoList::StaticTypeName()));
    EXPECT_TRUE(list->SetRowCount(2) == -1 && list->SetGlyphPool(nullptr) == -1);
    EXPECT_TRUE(list->Setup(2, -1.0f) == -1 && list->Setup(2, 0.0f) == 0);
    PhWidget* value = list->GetItemWidget(1 << 16 | 201);
    EXPECT_TRUE(value != nullptr && list->GetItemWidget(2 << 16 | 200) == nullptr);
    String16 text;
    const char16_t units[] = u"Plug-in";
    text.Append(units, 7);
    EXPECT_TRUE(list->SetString(text, 1 << 16 | 201) == 0);
    EXPECT_TRUE(list->SetShadowRenderParam(nullptr) == 0 && list->SetGlyphPool(nullptr) == 0);
    EXPECT_TRUE(list->SetRowCount(5) == 0 && list->GetItemWidget(4 << 16 | 201) != nullptr);
    EXPECT_TRUE(list->SetRowCount(1) == 0 && list->GetItemWidget(1 << 16 | 201) == nullptr);
    list->Destroy();
    list->CollectDestroyed();
}
