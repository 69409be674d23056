// The date and time editor as a plug-in builds it: the exported constructor and set-up, the
// record clamped on the way in, the layout read back, and the clock given back whole.
#include "PluginCheck.h"
#include "hux/Clock.h"

PLUGIN_FAMILY(Clock) {
    auto* clock = new PhClock(nullptr);
    EXPECT_TRUE(clock->IsKindOf(PhClock::StaticTypeName()));
    PhDateTime r{};
    int32_t order = 0, mode = 0;
    EXPECT_TRUE(clock->GetDateTime(&r) == -1 && clock->GetLayout(&order, &mode) == -1);

    const PhDateTime start{2008, 2, 30, 25, 0, 0, 7};
    const String16 am(u"AM"), pm(u"PM");
    EXPECT_TRUE(clock->Setup(&start, 1, am, pm, 32, 1, 1.0f) == 0);
    EXPECT_TRUE(clock->GetDateTime(&r) == 0 && r.day == 29 && r.hour == 23 && r.extra == 7);
    EXPECT_TRUE(clock->SetLayout(64, 2, 0) == 0 && clock->GetLayout(&order, &mode) == 0);
    EXPECT_TRUE(order == 64 && mode == 2);
    EXPECT_TRUE(clock->SetYearRange(2010, 2020) == 0 && clock->GetDateTime(&r) == 0 && r.year == 2010);
    EXPECT_TRUE(clock->SetShadowRenderParam(nullptr) == 0);
    const PhDateTime next{2011, 3, 4, 5, 6, 7, 0};
    EXPECT_TRUE(clock->SetDateTime(&next) == 1 && clock->SetDateTime(&next) == 0);

    clock->Destroy();
    EXPECT_TRUE(clock->CollectDestroyed());
}
