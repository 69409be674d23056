/*
 * Gives the moving icon widget its media calls and passes them to its PhMiconDraw, which keeps the
 * settings and the players. The calls go through Micon() and OnMicon, so a widget built with
 * another kind of draw object answers with a fixed fallback. No playback state is kept here, and
 * IsAnyPlaying alone reads the system-wide flags instead.
 */
#include "hux/Micon.h"

#include "media/MiconGlobal.h"
#include "media/PhMiconDraw.h"

namespace {

// The address of this array is the type's identity: IsKindOf compares pointers, so an equal string
// stored elsewhere is not matched by this class.
const char kTypeName[] = "PhMicon";

}  // namespace

// A caller's draw object is taken as it is, whatever its kind; with none, a PhMiconDraw is made
// with this widget as its owner.
PhMicon::PhMicon(PhWidget* parent, PhMiconDraw* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhMiconDraw(this)) {
    // Shown, never focused.
    m_categories = PhCategory::kState;
}

PhMicon::~PhMicon() = default;

const char* PhMicon::StaticTypeName() { return kTypeName; }
bool PhMicon::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhMicon::GetTypeName() const { return kTypeName; }

// Answers for the whole system, so it can give 1 while this icon is stopped.
int PhMicon::IsAnyPlaying() {
    return MiconGlobal::g_movieActive.load() != 0 || MiconGlobal::g_musicActive.load() != 0 ? 1 : 0;
}

// The kind is tested before the cast because the constructor accepts any draw object; null then
// sends OnMicon to its fallback.
PhMiconDraw* PhMicon::Micon() const {
    return m_drawObject != nullptr && m_drawObject->Kind() == DrawKind::kMicon ? static_cast<PhMiconDraw*>(m_drawObject)
                                                                                : nullptr;
}

namespace {

// op on the icon's draw object, or otherwise without one.
template <class Result, class Op>
Result OnMicon(PhMiconDraw* draw, Result otherwise, Op op) {
    // Result is deduced from the fallback, so its type has to match the call's: 0u for uint32_t,
    // 0.0f for float. A plain nullptr would not give the pointer type, which is why those calls
    // name it.
    return draw != nullptr ? op(draw) : otherwise;
}

}  // namespace

int PhMicon::SetMovie(const PhMiconDataRef& data) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetMovie(data); });
}
int PhMicon::GetMovie(PhMiconDataRef* out) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->GetMovie(out); });
}
int PhMicon::SetMusic(const PhMiconDataRef& data) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetMusic(data); });
}
int PhMicon::GetMusic(PhMiconDataRef* out) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->GetMusic(out); });
}
int PhMicon::SetFillColor(const Vector4* colour) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetFillColor(colour); });
}
const Vector4* PhMicon::GetFillColor() {
    return OnMicon<const Vector4*>(Micon(), nullptr, [](PhMiconDraw* d) { return d->GetFillColor(); });
}
// Without a PhMiconDraw the icon counts as not playing, so the fallback is 0 and not the -1 of the
// setters.
int PhMicon::IsPlaying(uint32_t mask) {
    return OnMicon(Micon(), 0, [&](PhMiconDraw* d) { return d->IsPlaying(mask); });
}
int PhMicon::Play() { return OnMicon(Micon(), -1, [](PhMiconDraw* d) { return d->Play(); }); }
int PhMicon::Stop() { return OnMicon(Micon(), -1, [](PhMiconDraw* d) { return d->Stop(); }); }
int PhMicon::SetPlayFlags(uint32_t flags) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetPlayFlags(flags); });
}
uint32_t PhMicon::GetPlayFlags() { return OnMicon(Micon(), 0u, [](PhMiconDraw* d) { return d->GetPlayFlags(); }); }
int PhMicon::SetLoop(int loop) { return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetLoop(loop); }); }
int PhMicon::GetLoop() { return OnMicon(Micon(), 0, [](PhMiconDraw* d) { return d->GetLoop(); }); }
int PhMicon::SetVolume(float volume) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetVolume(volume); });
}
float PhMicon::GetVolume() { return OnMicon(Micon(), 0.0f, [](PhMiconDraw* d) { return d->GetVolume(); }); }
int PhMicon::SetRange(float start, float end) {
    return OnMicon(Micon(), -1, [&](PhMiconDraw* d) { return d->SetRange(start, end); });
}
const float* PhMicon::GetRange() {
    return OnMicon<const float*>(Micon(), nullptr, [](PhMiconDraw* d) { return d->GetRange(); });
}
// The fallback 0 is also what an empty option word gives, so callers cannot tell the two apart.
uint32_t PhMicon::SetOption(uint32_t bits, int on) {
    return OnMicon(Micon(), 0u, [&](PhMiconDraw* d) { return d->SetOption(bits, on); });
}
uint32_t PhMicon::GetOption(uint32_t bits) {
    return OnMicon(Micon(), 0u, [&](PhMiconDraw* d) { return d->GetOption(bits); });
}
int PhMicon::GetVideoWidth() { return OnMicon(Micon(), 0, [](PhMiconDraw* d) { return d->GetVideoWidth(); }); }
int PhMicon::GetVideoHeight() { return OnMicon(Micon(), 0, [](PhMiconDraw* d) { return d->GetVideoHeight(); }); }
float PhMicon::GetCurrentTime() { return OnMicon(Micon(), 0.0f, [](PhMiconDraw* d) { return d->GetCurrentTime(); }); }
