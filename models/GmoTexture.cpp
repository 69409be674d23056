// Model textures: one picture each, embedded in the file or found through the picture
// callbacks.
#include "models/GmoInternal.h"

using namespace gmo;

namespace {

// Manages reference-counted textures that each hold at most one picture. Loading tries the
// embedded image first and offers it to the register callback; failing that, it asks the lookup
// callback by name. Binding sets up the picture and passes its UV rectangle to the render state.
// The two callbacks are shared by all textures, so they must be set before the loads that rely on
// them.
GmoPictureLookup s_lookup = nullptr;
GmoPictureRegister s_register = nullptr;

}  // namespace

extern "C" {

void qorGmoSetTextureCallbacks(GmoPictureLookup lookup, GmoPictureRegister registerPicture) {
    s_lookup = lookup;
    s_register = registerPicture;
}

GmoTexture* qorGmoTextureCreate(const void* chunk) {
    GmoTexture* texture = NewObject<GmoTexture>();
    if (texture == nullptr) return nullptr;
    texture->refCount = 1;
    if (chunk != nullptr) qorGmoTextureLoadChunk(texture, chunk);
    return texture;
}

void qorGmoTextureRelease(GmoTexture* texture) {
    if (texture == nullptr || --texture->refCount > 0) return;
    qorGimPictureRelease(texture->picture);
    Unlink(&texture->link);
    ReleaseObject(texture);
}

// Shares the texture by raising its count unless a copy is asked for, or kCopyIfAnimated is set
// and the picture is animated. Either way the caller owes one release.
GmoTexture* qorGmoTextureClone(GmoTexture* texture, uint32_t flags) {
    if (texture == nullptr) return nullptr;
    if ((flags & GmoClone::kCopyIfAnimated) && qorGmoTextureIsAnimated(texture)) flags |= GmoClone::kCopy;
    if (!(flags & (GmoClone::kCopy | GmoClone::kTextures))) {
        ++texture->refCount;
        return texture;
    }
    GmoTexture* copy = NewObject<GmoTexture>();
    if (copy == nullptr) return nullptr;
    copy->refCount = 1;
    SetOwner(&copy->link, texture->link.owner);
    if (texture->picture != nullptr) {
        copy->picture = qorGimPictureClone(texture->picture, 2);
        if (copy->picture == nullptr) {
            // The copy is already linked to its owner, so it goes through the full release, which
            // unlinks it before freeing.
            qorGmoTextureRelease(copy);
            return nullptr;
        }
    }
    return copy;
}

// The old picture goes first, so a failed load leaves the texture without one. The result is still
// true: false only means a null argument.
bool qorGmoTextureLoadChunk(GmoTexture* texture, const void* chunk) {
    if (texture == nullptr || chunk == nullptr) return false;
    qorGimPictureRelease(texture->picture);
    texture->picture = nullptr;
    const char* name = "";
    const uint8_t* image = nullptr;
    // The walk finishes before anything is loaded, so name and image may come in either order; if
    // one is repeated, the last counts.
    Children walk(static_cast<const uint8_t*>(chunk));
    while (const uint8_t* c = walk.Next()) {
        if (TypeOf(c) == kTextureName) name = reinterpret_cast<const char*>(DataOf(c));
        if (TypeOf(c) == kTexturePicture) image = DataOf(c);
    }
    if (image != nullptr) {
        GimPicture* picture = qorGimPictureCreate();
        // The image data starts with its own 32-bit size, followed by the bytes to load.
        if (picture != nullptr && qorGimPictureLoad(picture, image + 4, U32(image), 0)) {
            texture->picture = picture;
            if (s_register != nullptr) s_register(name, picture);
        } else {
            qorGimPictureRelease(picture);
        }
    }
    if (texture->picture == nullptr && s_lookup != nullptr) {
        GimPicture* found = s_lookup(name);
        if (found != nullptr) texture->picture = qorGimPictureClone(found, 2);
    }
    return true;
}

void qorGmoTextureSetPicture(GmoTexture* texture, GimPicture* picture, uint32_t flags) {
    // Setting the picture already held must do nothing: releasing it first could free the very
    // picture about to be cloned.
    if (texture == nullptr || picture == texture->picture) return;
    qorGimPictureRelease(texture->picture);
    texture->picture = picture != nullptr ? qorGimPictureClone(picture, flags) : nullptr;
}

GimPicture* qorGmoTextureGetPicture(GmoTexture* texture) { return texture ? texture->picture : nullptr; }

bool qorGmoTextureIsAnimated(GmoTexture* texture) {
    return texture != nullptr && texture->picture != nullptr && qorGimPictureIsAnimated(texture->picture);
}

void qorGmoTextureAnimate(GmoTexture* texture, float step) {
    if (texture != nullptr && texture->picture != nullptr) qorGimPictureAnimate(texture->picture, step);
}

void qorGmoTextureBind(GmoTexture* texture) {
    if (texture == nullptr || texture->picture == nullptr) return;
    qorGimPictureSetupTexture(texture->picture);
    qorGmoRenderSetTextureUv(qorGimPictureGetUvRect(texture->picture));
}

}  // extern "C"
