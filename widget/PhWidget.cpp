/*
 * Keeps the widget tree alive, drawn and focused. The constructor links a widget to its parent and
 * takes scene, owner and mirror flags from there. Removal has two stages: Destroy notifies
 * listeners and marks a subtree, and CollectDestroyed later deletes what is marked, so callbacks
 * never run on a widget that Destroy itself has freed. Focus may first travel down to a focusable
 * descendant in Activate, then FocusPath climbs the owners so that they record the current child.
 */
#include "hux/Widget.h"
#include "widget/IndexOf.h"

#include "widget/ChangeWord.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

namespace {

const char kTypeName[] = "PhWidget";


PhEvent InputEvent(uint32_t code) { return PhEvent(code, kInput, 0, 0, 0, 0, 0); }

}  // namespace

PhWidget::PhWidget(PhWidget* parent, PhDrawObject* drawObject)
    : m_parent(parent),
      m_drawObject(drawObject != nullptr ? drawObject : new PhDrawObject(this)),
      m_local(*Matrix4::Identity()),
      m_world(*Matrix4::Identity()),
      m_inverseWorld(*Matrix4::Identity()) {
    if (parent != nullptr) {
        // Runs while only the PhWidget part of this object exists, so AddChild must not rely on
        // anything a derived constructor sets up.
        parent->AddChild(this);
        m_scene = parent->m_scene;
        // The parent itself when it reports the dispatcher type, otherwise the owner the parent
        // already has.
        m_owner = parent->IsKindOf(PhDispatcher::StaticTypeName()) ? parent : parent->GetOwnerDispatcher();
        if (m_owner != nullptr) m_owner->AddFocusChild(this);
        m_mirror = parent->m_mirror;
        // The matrices start as identity; both bits make the next UpdateTransform build them.
        m_dirty = PhWidgetDirty::kLocal | PhWidgetDirty::kWorld;
    }
    if (m_drawObject != nullptr) m_drawObject->SetOwner(this);
}

PhWidget::~PhWidget() {
    // Deleting a child runs its RemoveChild on this list, so the loop takes index 0 until the list
    // is empty.
    while (m_children.Count() > 0) {
        PhWidget* child = m_children[0];
        delete child;  // leaves the list itself
        // Covers a child that did not unlink itself; left in place, it would be deleted a second
        // time. Only the pointer value is compared.
        if (m_children.Count() > 0 && m_children[0] == child) m_children.Erase(0, 1);
    }
    if (m_parent != nullptr) m_parent->RemoveChild(this);
    if (m_owner != nullptr) m_owner->RemoveFocusChild(this);
    // A widget deleted without Destroy must not stay the focused handler.
    if (PhSystem::GetFocusHandler() == this) PhSystem::ClearFocusHandler(this, 0);
    delete m_drawObject;
}

const char* PhWidget::StaticTypeName() { return kTypeName; }
// Compares addresses, not text: pass the pointer from StaticTypeName, as an equal string stored
// elsewhere does not match here.
bool PhWidget::IsKindOf(const char* typeId) const {
    return typeId == kTypeName || PhDispatcher::IsKindOf(typeId);
}
const char* PhWidget::GetTypeName() const { return kTypeName; }
PhDispatcher* PhWidget::GetOwnerDispatcher() { return m_owner; }

int PhWidget::Destroy() {
    // A destroy listener that destroys this widget (or an ancestor) again would recurse.
    if (m_destroyed || m_destroying) return 0;
    m_destroying = 1;
    // Listeners may add children meanwhile; they go down with the rest.
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->Destroy();
    PhEvent event = InputEvent(PhEventCode::kDestroyed);
    FireCallback(PhCallbackId::kDestroyed, &event);
    FireDestroyCallbacks();
    if (PhSystem::GetFocusHandler() == this) PhSystem::ClearFocusHandler(this, 0);
    // Set only after the listeners have run, so they still see the widget as not destroyed; until
    // then m_destroying blocks a second entry.
    m_destroyed = 1;
    m_destroying = 0;
    return 1;
}

// Works depth first and returns true when this widget is gone, after which the caller must not
// touch it. With children A, B, C and only B destroyed, the visits are A, B, then A again and C.
bool PhWidget::CollectDestroyed() {
    for (int32_t i = 0; i < m_children.Count();) {
        // A deleted child has left the list: start again from the first.
        i = m_children[i]->CollectDestroyed() ? 0 : i + 1;
    }
    if (!m_destroyed) return false;
    delete this;
    return true;
}

PhWidget* PhWidget::GetChildAt(int32_t i) const {
    return i < 0 || i >= m_children.Count() ? nullptr : m_children[i];
}

// Only fills the list; the child's parent, scene and owner are set in its constructor.
int PhWidget::AddChild(PhWidget* child) {
    if (!m_children.PushBack(child)) return 0;
    InvalidateScene();
    return 1;
}

int PhWidget::RemoveChildAt(int32_t i) {
    if (i < 0 || i >= m_children.Count()) return 0;
    // The end index is exclusive: Erase(2, 3) drops just child 2. The child is unlinked, not
    // deleted.
    m_children.Erase(i, i + 1);
    InvalidateScene();
    return 1;
}

int PhWidget::RemoveChild(PhWidget* child) {
    const int32_t i = IndexOf(m_children, child);
    return i < 0 ? 0 : PhWidget::RemoveChildAt(i);
}

// For a tree this > A > B and target B, kTarget returns B, kHoldingChild returns A and
// kDirectChild returns null. Destroyed children are skipped with their whole branch.
PhWidget* PhWidget::FindDescendant(PhWidget* target, int mode) {
    if (mode == PhFind::kDirectChild) {
        const int32_t i = IndexOf(m_children, target);
        // The index test comes first, so target is dereferenced only when it is in the list.
        return i >= 0 && !target->IsDestroyed() ? target : nullptr;
    }
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        PhWidget* child = m_children[i];
        if (child->IsDestroyed()) continue;
        if (child == target || child->FindDescendant(target, PhFind::kTarget) != nullptr) {
            return mode == PhFind::kTarget ? target : child;
        }
    }
    return nullptr;
}

// Takes ownership of the new object. Null is accepted and leaves the widget with nothing to draw.
void PhWidget::SetDrawObject(PhDrawObject* drawObject) {
    delete m_drawObject;
    m_drawObject = drawObject;
}

int PhWidget::SetSize(const Vector4* size) {
    m_size = *size;
    return m_drawObject != nullptr ? m_drawObject->OnResize(size) : 0;
}

int PhWidget::SetState(int32_t value) {
    m_stateValue = value;
    return 0;
}

int PhWidget::Draw() {
    if (!m_visible) return 0;
    if (m_drawObject != nullptr) m_drawObject->Draw();
    // A hidden widget returns earlier, so its rebuilt bit survives until it is drawn visibly.
    m_dirty &= ~PhWidgetDirty::kRebuilt;
    return 0;
}

void PhWidget::UpdateVisibility() {
    if (m_drawObject == nullptr) return;
    const bool ready = m_drawObject->IsReady() != 0;
    if ((m_state & PhHandlerState::kDrawNotReady) && ready) {
        // The bit changes before the callback, so a listener that gets back here does not fire the
        // same event again.
        m_state &= ~PhHandlerState::kDrawNotReady;
        PhEvent event(PhEventCode::kShown, kInput, 0, 0, 0, 0, 0);
        FireCallback(PhCallbackId::kShown, &event);
    } else if (!(m_state & PhHandlerState::kDrawNotReady) && !ready) {
        m_state |= PhHandlerState::kDrawNotReady;
        PhEvent event(PhEventCode::kHidden, kInput, 0, 0, 0, 0, 0);
        FireCallback(PhCallbackId::kHidden, &event);
    }
}

uint32_t PhWidgetTransformChanges(const PhWidget* widget) {
    return widget == nullptr ? 0 : widget->DirtyBits() & WidgetChange::kTransformChanged;
}

// ---- focus

int PhWidget::FocusPath() {
    if (m_owner == nullptr || !m_owner->IsKindOf(kTypeName)) return 1;
    // A refusal ends the climb, but owners lower down keep the current child they have just
    // recorded.
    if (!m_owner->SetCurrentChild(this)) return 0;
    return static_cast<PhWidget*>(m_owner)->FocusPath();
}

int PhWidget::Activate(PhEvent* event, int force) {
    if (!(m_categories & PhCategory::kFocus)) return 0;
    if (m_destroyed) return 0;
    // A null event counts as a pending one. A nonzero force keeps the focus on this widget even
    // when a descendant could take it.
    if (force == 0 && FindFocusable(nullptr, 0) != nullptr && (event == nullptr || event->Is(kPending))) {
        // Focus travels down to a descendant.
        PhEvent in = InputEvent(PhEventCode::kFocusIn);
        return DispatchEvent(&in);
    }
    if (!FocusPath()) return 0;
    PhEvent in = InputEvent(PhEventCode::kFocusIn);
    // The qualified call is needed: this class's OnFocusIn would lead straight back into Activate.
    PhHandler::OnFocusIn(event != nullptr ? event : &in);
    // Listeners of the focus change may have destroyed this widget or its page.
    if (m_destroyed) return 0;
    if (m_scene != nullptr && !m_scene->IsDestroyed()) PhSystem::SetActiveScene(m_scene);
    return 1;
}

int PhWidget::Deactivate(uint8_t includeDescendants) {
    PhHandler* focused = PhSystem::GetFocusHandler();
    if (focused == nullptr) return -1;
    if (focused != this) {
        // The focused handler need not be a widget, so its type is checked before the cast.
        if (!includeDescendants || !focused->IsKindOf(kTypeName) ||
            FindDescendant(static_cast<PhWidget*>(focused), PhFind::kTarget) == nullptr) {
            return -1;
        }
    }
    PhEvent out = InputEvent(PhEventCode::kFocusOut);
    return focused->HandleEvent(&out);
}

int PhWidget::OnFocusIn(PhEvent* event) { return Activate(event, 0); }

int PhWidget::OnFocusMove(PhEvent* event) {
    PhHandler::OnFocusMove(event);
    const uint32_t direction = event->Key();
    // Pad directions only fire their callbacks: the widget classes move focus themselves.
    if ((direction < 1 || direction > 4) && m_owner != nullptr && !m_destroyed) {
        MoveFocus(static_cast<int>(direction));
    }
    return 1;
}

// Returns the neighbour that accepted, even if its Activate passed the focus on to a descendant;
// null when none was found or it refused.
PhWidget* PhWidget::MoveFocus(int direction) {
    if (m_owner == nullptr) return nullptr;
    PhWidget* next = m_owner->FindFocusable(this, direction);
    if (next != nullptr && next->Activate(nullptr, 0) != 0) return next;
    return nullptr;
}
