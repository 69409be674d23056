// Owner links shared by every model-library record: an owned list per object, and the typed
// owner operations of bones, parts, materials, textures and motions.
#include "models/GmoInternal.h"

namespace gmo {
namespace {

// Keeps each record in at most one owner's singly linked list, using the link inside the record,
// so nothing is allocated. SetOwner leaves the old list before joining a new one, and Unlink also
// cuts a record off from everything it owns. Links hold no references: no count changes here. The
// typed functions only turn objects into links and handle null.
void Leave(GmoOwnerLink* object) {
    GmoOwnerLink* owner = object->owner;
    if (owner == nullptr) return;
    // Walking the address of each pointer makes removing the first object the same as removing a
    // later one.
    for (GmoOwnerLink** at = &owner->owned; *at != nullptr; at = &(*at)->next) {
        if (*at == object) {
            *at = object->next;
            break;
        }
    }
    object->next = nullptr;
    object->owner = nullptr;
}

}  // namespace

void SetOwner(GmoOwnerLink* object, GmoOwnerLink* owner) {
    // Setting the same owner again keeps the object's place in the list.
    if (object->owner == owner) return;
    Leave(object);
    if (owner != nullptr) {
        // New objects go to the front, so owning A and then B lists B first.
        object->next = owner->owned;
        owner->owned = object;
    }
    object->owner = owner;
}

// Afterwards no list or owner pointer leads to this object, so its memory can go. Owned objects
// are not released, only left without an owner.
void Unlink(GmoOwnerLink* object) {
    Leave(object);
    for (GmoOwnerLink* at = object->owned; at != nullptr;) {
        // Read before the link is cleared, or the walk would end at the first object.
        GmoOwnerLink* next = at->next;
        at->owner = nullptr;
        at->next = nullptr;
        at = next;
    }
    object->owned = nullptr;
}

}  // namespace gmo

namespace {

template <class T>
void SetOwnerOf(T* object, GmoModel* owner) {
    // A null owner detaches the object.
    if (object != nullptr) gmo::SetOwner(&object->link, owner != nullptr ? &owner->link : nullptr);
}
template <class T>
GmoModel* OwnerOf(T* object) {
    return object != nullptr ? gmo::OwnerModel(object->link) : nullptr;
}

}  // namespace

extern "C" {

void qorGmoBoneSetOwner(GmoBone* bone, GmoModel* owner) { SetOwnerOf(bone, owner); }
GmoModel* qorGmoBoneGetOwner(GmoBone* bone) { return OwnerOf(bone); }
void qorGmoPartSetOwner(GmoPart* part, GmoModel* owner) { SetOwnerOf(part, owner); }
GmoModel* qorGmoPartGetOwner(GmoPart* part) { return OwnerOf(part); }
void qorGmoMaterialSetOwner(GmoMaterial* material, GmoModel* owner) { SetOwnerOf(material, owner); }
GmoModel* qorGmoMaterialGetOwner(GmoMaterial* material) { return OwnerOf(material); }
void qorGmoTextureSetOwner(GmoTexture* texture, GmoModel* owner) { SetOwnerOf(texture, owner); }
GmoModel* qorGmoTextureGetOwner(GmoTexture* texture) { return OwnerOf(texture); }
void qorGmoMotionSetOwner(GmoMotion* motion, GmoModel* owner) { SetOwnerOf(motion, owner); }
GmoModel* qorGmoMotionGetOwner(GmoMotion* motion) { return OwnerOf(motion); }

}  // extern "C"
