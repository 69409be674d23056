// The menu bar item as a plug-in sees it: made with the exported constructor, styled through
// the widget's parameters, focused through its starters, and given back through Destroy.
#include "PluginCheck.h"
#include "hux/KvItem.h"

PLUGIN_FAMILY(KvItem) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Set before the item is made: the check of element 4, parameter 38 below expects this 0.5
    // without any call to ApplyTitleColor.
    qorHuxSetKvItemTitleColor(grey);

    auto* item = new PhKvItem(nullptr, nullptr);
    EXPECT_TRUE(item->IsKindOf(PhKvItem::StaticTypeName()) && !item->IsKindOf("PhKvItem"));
    EXPECT_TRUE(item->SetParamInt(50, 6) == 0 && item->SetParamInt(50, 20) == -1);

    // Static storage keeps the pixels alive however long a surface reference is held; 16 is the
    // array's size in bytes.
    static uint32_t s_pixels[4];
    SurfaceRef icon(new Surface(100, 100, 3, 0, false, 1, s_pixels, 16));
    EXPECT_TRUE(item->SetTexture(icon, 0) == 0);
    Vector4 size{};
    // Without focus the icon measures half of its 100 x 100 texture. After AnimateFocusIn with
    // zero arguments the full 100 reads back at once, with no update in between.
    EXPECT_TRUE(item->GetElementParamVector(0, 18, &size) == 0 && size.x == 50.0f && size.y == 50.0f);
    EXPECT_TRUE(item->AnimateFocusIn(0.0f, 0.0f) == 0);
    item->GetElementParamVector(0, 18, &size);
    EXPECT_TRUE(size.x == 100.0f && size.y == 100.0f);
    EXPECT_TRUE(item->Animate(0x1000024, 0, &size, 0.0f, 0.0f) == -1);

    Vector4 title{};
    EXPECT_TRUE(item->GetElementParamVector(4, 38, &title) == 0 && title.x == 0.5f);
    const float standard[4] = {0.73f, 0.78f, 0.82f, 1.0f};
    qorHuxSetKvItemTitleColor(standard);
    // An item that already exists takes up the changed shared colour through this call; the
    // standard colour also replaces the grey for whatever runs later.
    EXPECT_TRUE(item->ApplyTitleColor() == 0);
    item->GetElementParamVector(4, 38, &title);
    EXPECT_TRUE(title.x == 0.73f);

    PhWidget* child = item->CreateChildPlane();
    // An item holds one child plane, so a second request answers null.
    EXPECT_TRUE(child != nullptr && item->CreateChildPlane() == nullptr);
    EXPECT_TRUE(item->SetGauge(0.5f) == 0 && item->Reset(1) == 0);
    item->Destroy();
    item->CollectDestroyed();
}
