// The model widget as a plug-in sees it: made with the exported constructor, slots filled and
// read back without a model, the motion calls answering for no model, and given back through
// Destroy with every surface reference released.
#include "PluginCheck.h"
#include "hux/Model.h"
#include "hux/Surface.h"

PLUGIN_FAMILY(Models) {
    SurfaceRef texture(new Surface(nullptr, 8, 8, 3, 1, false, 1));
    EXPECT_TRUE(texture && texture->m_refCount == 1);

    auto* model = new PhModel(nullptr, nullptr);
    EXPECT_TRUE(model->SetModel(nullptr, 0) == 0);
    EXPECT_TRUE(model->SetTexture(texture, 3) == 0 && texture->m_refCount == 2);
    EXPECT_TRUE(model->SetTexturePalette(texture, 3, 0.5f) == 0 && texture->m_refCount == 3);
    EXPECT_TRUE(model->SetTexture(texture, 32) == 0 && texture->m_refCount == 3);
    SurfaceRef out;
    EXPECT_TRUE(model->GetTexture(&out, 3) == 0 && out.Get() == texture.Get());
    out = nullptr;
    EXPECT_TRUE(model->GetTexturePalette(&out, 3) == 0 && out.Get() == texture.Get());
    out = nullptr;
    EXPECT_TRUE(model->GetMotionCount() == 0 && model->SetMotion(0, 0.0f) == 0);
    EXPECT_TRUE(model->SetMotionFrame(5.0f) == 0 && model->GetMotionFrame() == 0.0f);
    EXPECT_TRUE(model->GetCurrentMotion() <= 0);

    EXPECT_TRUE(model->Destroy() == 1);
    EXPECT_TRUE(model->CollectDestroyed());
    EXPECT_TRUE(texture->m_refCount == 1);
}
