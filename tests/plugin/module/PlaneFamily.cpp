// The image widget as a plug-in sees it: planes made with the exported constructor, with the
// default draw object and with a framed one built through its own constructor, given a texture
// and parameters through the widget, and given back through Destroy and the collection call.
#include "PluginCheck.h"
#include "hux/Plane.h"
#include "hux/Surface.h"

PLUGIN_FAMILY(Planes) {
    SurfaceRef texture(new Surface(nullptr, 8, 8, 3, 1, false, 1));
    EXPECT_TRUE(texture && texture->m_refCount == 1);

    auto* plane = new PhPlane(nullptr, nullptr);
    EXPECT_TRUE(plane->IsKindOf(PhPlane::StaticTypeName()) && !plane->IsKindOf(PhScene::StaticTypeName()));
    EXPECT_TRUE(plane->SetParamInt(PlaneParam::kPlaneMode, PlaneMode::kAddScaled) == 0);
    int32_t value = 0;
    EXPECT_TRUE(plane->GetParamInt(PlaneParam::kPlaneMode, &value) == -1);
    EXPECT_TRUE(plane->SetParamInt(PrimParam::kEdgeMode, 1) == -1);
    EXPECT_TRUE(plane->SetTexture(texture, 0) == 0 && texture->m_refCount == 2);
    SurfaceRef out;
    EXPECT_TRUE(plane->GetTexture(&out, 0) == 1 && out.Get() == texture.Get());
    out = nullptr;

    auto* framed = new PhPlane(plane, new PhFramePlaneDraw(nullptr));
    EXPECT_TRUE(framed->DrawObject() != nullptr && framed->DrawObject()->Owner() == framed);
    EXPECT_TRUE(framed->SetParamInt(PrimParam::kEdgeMode, 1) == 0);
    EXPECT_TRUE(framed->SetTexture(texture, 0) == 0 && texture->m_refCount == 3);
    EXPECT_TRUE(plane->GetChildAt(0) == framed);

    EXPECT_TRUE(plane->Destroy() == 1);
    EXPECT_TRUE(plane->CollectDestroyed());
    EXPECT_TRUE(texture->m_refCount == 1);
}
