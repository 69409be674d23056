/*
 * Acts as the top of a widget page: the scene joins the system as a plane on construction and
 * withdraws on destruction. UpdatePlane resets the model matrix and updates the tree, while Render
 * sets the light and material state once and then draws through the registered cameras in list
 * order. Key and system events run through the base handler first and are then passed on as scene
 * callbacks. Cameras sit in a plain list of pointers, which has to outlive the child widgets.
 */
#include "graphics/Gu.h"
#include "hux/Camera.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/Widget.h"
#include "widget/PhSystem.h"

namespace {

const char kTypeName[] = "PhScene";
constexpr uint32_t kKeyBack = 0x1B;
constexpr uint32_t kKeyContext = 0x1C;

}  // namespace

PhScene::PhScene() : PhWidget(PhSystem::GetRootWidget(), nullptr) {
    m_scene = this;
    // With no root widget there is no plane to register; the destructor makes the matching choice
    // by testing m_parent.
    if (PhSystem::GetRootWidget() != nullptr) PhSystem::AddPlane(this);
    m_categories |= PhCategory::kFocusable;
}

PhScene::~PhScene() {
    PhSystem::ClearActiveScene(this);
    if (m_parent != nullptr) PhSystem::RemovePlane(this);
    // Deleted outside the collection pass, the scene must not stay in the draw snapshot.
    PhSystem::RemoveFromSnapshot(this);
    // The page's widgets go first: its cameras unregister from the camera list on the way,
    // which must still be there.
    while (GetChildCount() > 0) {
        PhWidget* child = GetChildAt(0);
        delete child;  // leaves the list itself
        // Compares the old pointer without following it. If the deleted child is still listed, it
        // is dropped here, or the loop would delete it a second time.
        if (GetChildCount() > 0 && GetChildAt(0) == child) RemoveChildAt(0);
    }
}

const char* PhScene::StaticTypeName() { return kTypeName; }
bool PhScene::IsKindOf(const char* typeId) const {
    // Type ids are compared by address, not by text, so callers must pass the pointer from
    // StaticTypeName.
    return typeId == kTypeName || PhWidget::IsKindOf(typeId);
}
const char* PhScene::GetTypeName() const { return kTypeName; }

int PhScene::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    if (event->Code() == PhEventCode::kKeyDown) {
        if (event->Key() == kKeyBack) {
            FireCallback(PhSceneCallback::kCancel, event);
        } else if (event->Key() == kKeyContext) {
            FireCallback(PhSceneCallback::kContextMenu, event);
        }
    }
    return 1;
}

int PhScene::OnSystemEvent(PhEvent* event) {
    PhHandler::OnSystemEvent(event);
    FireCallback(PhSceneCallback::kSystem, event);
    return 1;
}

PhCamera* PhScene::GetCamera(int32_t i) const {
    return i < 0 || i >= m_cameras.Count() ? nullptr : m_cameras[i];
}

void PhScene::AddCamera(PhCamera* camera) { m_cameras.PushBack(camera); }

int PhScene::RemoveCamera(PhCamera* camera) {
    for (int32_t i = 0; i < m_cameras.Count(); ++i) {
        // Drops the first match only; AddCamera does not filter duplicates, so a camera added
        // twice stays listed once.
        if (m_cameras[i] == camera) return RemoveCameraAt(i);
    }
    return 0;
}

int PhScene::RemoveCameraAt(int32_t i) {
    if (i < 0 || i >= m_cameras.Count()) return 0;
    m_cameras.Erase(i, i + 1);
    return 1;
}

void PhScene::UpdatePlane() {
    qorGumMatrixMode(kGumModel);
    qorGumLoadIdentity();
    Update();
}

void PhScene::Render() {
    if (m_classListeners.Count() > 0) {
        PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, 0, 0, 0, 0);
        FireCallback(PhSceneCallback::kRender, &event);
    }
    // Fixed lighting; it stays off unless a draw object turns it on.
    static constexpr float kFront[3] = {0.0f, 0.0f, 1.0f};
    static constexpr float kRight[3] = {1.0f, 0.0f, 0.0f};
    static constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
    qorGuDisable(10);
    qorGuAmbient(0xFF404040u);
    qorGuLight(0, 0, 2, kFront);
    qorGuLightColor(0, 2, 0xFFFFFFFFu);
    qorGuEnable(11);
    qorGuLight(2, 0, 2, kRight);
    qorGuLight(3, 0, 2, kUp);
    qorGuDisable(7);
    qorGuMaterial(1 | 2 | 4, 0xFFFFFF);
    qorGuColorMaterial(7);
    qorGuColor(0xFFFFFFFFu);

    for (int32_t i = 0; i < m_cameras.Count(); ++i) {
        PhCamera* camera = m_cameras[i];
        // A camera whose Prepare returns false is skipped for this pass, and the others still
        // draw.
        if (camera->Prepare()) camera->Render();
    }
}

void PhScene::InvalidateCameras() {
    for (PhCamera* camera : m_cameras) camera->Invalidate();
}
