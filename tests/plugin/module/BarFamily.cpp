// The scroll and progress bars as a plug-in sees them. A plug-in makes scroll bars itself; it
// meets progress bars only as the framework's page builder and message box make them (their
// constructor is the framework's own), so for those the module checks that every exported
// operation resolves in libhux.so.
#include <cstring>

#include "PluginCheck.h"
#include "hux/Progress.h"
#include "hux/Scroll.h"

PLUGIN_FAMILY(Bars) {
    auto* page = new PhWidget(nullptr, nullptr);
    auto* scroll = new PhScroll(page, nullptr);
    EXPECT_TRUE(std::strcmp(PhScroll::StaticTypeName(), "PhScroll") == 0);
    EXPECT_TRUE(scroll->IsKindOf(PhScroll::StaticTypeName()));
    EXPECT_TRUE(page->GetChildAt(0) == scroll);
    EXPECT_TRUE(scroll->SetTotal(10.0f) == 0 && scroll->SetTotal(0.0f) == -1);
    EXPECT_TRUE(scroll->SetPageSize(3.0f) == 0 && scroll->SetPageSize(-1.0f) == -1);
    EXPECT_TRUE(scroll->SetPosition(50.0f) == 0);
    EXPECT_TRUE(scroll->Target() == 7.0f && scroll->DisplayedPosition() == 7.0f);
    const Vector4 size{8.0f, 120.0f, 0.0f, 1.0f};
    EXPECT_TRUE(scroll->SetSize(&size) == 0);
    EXPECT_TRUE(scroll->SetElementParamFloat(4, 20, 0.5f) == 0);
    EXPECT_TRUE(scroll->SetElementParamFloat(10, 20, 0.5f) == -1);
    EXPECT_TRUE(scroll->SetParamInt(14, 0x11) == 0);
    EXPECT_TRUE(scroll->SetShadowRenderParam(qorHuxGetDefaultRenderParam()) == 0);

    EXPECT_TRUE(std::strcmp(PhProgress::StaticTypeName(), "PhProgress") == 0);
    EXPECT_TRUE(PluginResolved(&PhProgress::SetValue) && PluginResolved(&PhProgress::RequestValue));
    EXPECT_TRUE(PluginResolved(&PhProgress::AnimateValue) && PluginResolved(&PhProgress::RequestAnimateValue));
    EXPECT_TRUE(PluginResolved(&PhProgress::SetMax) && PluginResolved(&PhProgress::GetValue));
    EXPECT_TRUE(PluginResolved(&PhProgress::StopAnimation) && PluginResolved(&PhProgress::SetShadowRenderParam));

    EXPECT_TRUE(page->Destroy() == 1);
    EXPECT_TRUE(page->CollectDestroyed());
}
