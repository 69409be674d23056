// The widget spine as a plug-in sees it: events, listeners, animations, the capture mask and
// the widget system's exported calls and variables. Widgets are made with the exported
// constructor and given back through Destroy and the collection call.
#include <atomic>

#include "PluginCheck.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"

namespace {

int Consume(PhHandler*, PhEvent* event, void* user) {
    ++*static_cast<int*>(user);
    return event->Code() == 0x200 ? 1 : 0;
}

int Pass(PhHandler*, PhEvent* event, void* user) {
    ++*static_cast<int*>(user);
    event->SetState(PhEventBits::kPassedOn);
    return 0;
}

int Tick(PhHandler*, AnimValue* value, uint32_t, void* user) {
    *static_cast<float*>(user) = value->m_value;
    return 0;
}

}  // namespace

PLUGIN_FAMILY(Widgets) {
    PhEvent empty;
    EXPECT_TRUE(empty.m_code == 0x110000 && empty.m_target == nullptr);
    PhEvent notification(0x200, PhEventBits::kInput | PhEventBits::kPending, 0, 1, 2, 3, 4);
    EXPECT_TRUE(notification.m_code == 0x110200 && notification.m_payload[3] == 4);

    auto* widget = new PhWidget(nullptr, nullptr);
    auto* child = new PhWidget(widget, nullptr);
    EXPECT_TRUE(widget->GetChildAt(0) == child && widget->GetChildAt(1) == nullptr);

    int consumed = 0, passed = 0;
    EXPECT_TRUE(widget->SetCallback(0x80001, Consume, &consumed) == 0);
    EXPECT_TRUE(widget->SetCallback(0x80002, Pass, &passed) == 0);
    EXPECT_TRUE(widget->HasCallback(0x80001) == 1 && widget->HasCallback(0x80003) == 0);
    EXPECT_TRUE(widget->FireCallback(0x80001, &notification) == 0 && consumed == 1);
    EXPECT_TRUE(notification.Is(PhEventBits::kConsumed));
    PhEvent other(0x200, PhEventBits::kInput | PhEventBits::kPending, 0, 0, 0, 0, 0);
    widget->FireCallback(0x80002, &other);
    EXPECT_TRUE(passed == 1 && other.Is(PhEventBits::kPending));
    EXPECT_TRUE(widget->SetCallback(0x1234, Consume, &consumed) == -1);
    EXPECT_TRUE(widget->SetSystemCallback(Pass, &passed) == 0);

    // Category routing through the exported slot operations.
    PhEvent key(0x11, PhEventBits::kInput | PhEventBits::kPending, 0x1A, 0, 0, 0, 0);
    EXPECT_TRUE(widget->HandleEvent(&key) == -1);  // no key category yet
    EXPECT_TRUE(widget->OnKeyEvent(&other) == 1 && widget->OnStateEvent(&other) == 1);

    float value = -1.0f;
    EXPECT_TRUE(widget->StartAnimation(0x1000001, 0, Tick, &value, 500.0f, 0.0f) == 0);
    EXPECT_TRUE(widget->IsAnimating(0x1000001) == 1);
    EXPECT_TRUE(widget->SuspendAnimations() == 0 && widget->StopAnimation(0x1000001) == 0);
    EXPECT_TRUE(widget->ResumeAnimations() == 0 && widget->StopAnimation(0x1000001) == 1);

    EXPECT_TRUE(widget->SetCaptureMask(0x10, 1, 0.0f) == 0);
    EXPECT_TRUE(widget->DispatchEvent(&key) == 0);  // blocked
    EXPECT_TRUE(widget->SetCaptureMask(0, 0, 0.0f) == 0x10010);
    EXPECT_TRUE(widget->FocusPath() == 1 && widget->Activate(nullptr, 0) == 0);
    EXPECT_TRUE(widget->Deactivate(0) == -1 || qorHuxPhiFocusHandler != nullptr);
    EXPECT_TRUE(widget->Update() == 0);

    EXPECT_TRUE(widget->Destroy() == 1 && widget->Destroy() == 0);
    EXPECT_TRUE(widget->CollectDestroyed());

    const int previous = qorHuxPhiSetFrameBlendMode(9);
    EXPECT_TRUE(qorHuxPhiSetFrameBlendMode(previous) == 9);
    EXPECT_TRUE(qorHuxPhiGetMainSurface() != nullptr);
    const PhEvent nothing(0x7777, PhEventBits::kInput, 0, 0, 0, 0, 0);
    EXPECT_TRUE(qorHuxPhiFlushEvents(&nothing, 1) == 0);
    EXPECT_TRUE(std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load() >= 0);
    EXPECT_TRUE((qorHuxPhiRenderFlags & PhRenderFlags::kSuspended) == 0);

    // The LCD row is in force until the framework asks for a TV output.
    EXPECT_TRUE(qorHuxPhiOutputMode == 0 && qorHuxPhiOutputVariant == 1);
    EXPECT_TRUE(qorHuxPhiOutputTable[0][PhOutputWord::kSurfaceWidth] == 480);
    EXPECT_TRUE(qorHuxPhiOutputTable[1][PhOutputWord::kCode] == PhOutputCode::kInterlacedTv);
    EXPECT_TRUE(qorHuxPhiOutputTable[2][PhOutputWord::kPictureHeight + 0] == 360);
    EXPECT_TRUE(qorHuxPhiGetDisplayField() == 0);

    // Without a running widget system a scene has no parent and joins no plane list.
    auto* scene = new PhScene;
    EXPECT_TRUE(scene->IsKindOf(PhScene::StaticTypeName()) && scene->GetCamera(0) == nullptr);
    EXPECT_TRUE(scene->m_layerMask == 1 && scene->m_coverMask == 0);
    scene->Destroy();
    EXPECT_TRUE(scene->CollectDestroyed());
}
