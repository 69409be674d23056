#include "hux/Micon.h"

#include "media/MiconGlobal.h"
#include "media/PhMiconDraw.h"

namespace {

const char kTypeName[] = "PhMicon";

}  // namespace

PhMicon::PhMicon(PhWidget* parent, PhMiconDraw* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhMiconDraw(this)) {
    // Shown, never focused.
    m_categories = PhCategory::kState;
}

PhMicon::~PhMicon() = default;

const char* PhMicon::StaticTypeName() { return kTypeName; }
bool PhMicon::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhMicon::GetTypeName() const { return kTypeName; }

int PhMicon::IsAnyPlaying() {
    return MiconGlobal::g_movieActive.load() != 0 || MiconGlobal::g_musicActive.load() != 0 ? 1 : 0;
}

// The constructor gives every icon a PhMiconDraw.
PhMiconDraw* PhMicon::Micon() const { return static_cast<PhMiconDraw*>(m_drawObject); }

int PhMicon::SetMovie(const PhMiconDataRef& data) { return Micon()->SetMovie(data); }
int PhMicon::GetMovie(PhMiconDataRef* out) { return Micon()->GetMovie(out); }
int PhMicon::SetMusic(const PhMiconDataRef& data) { return Micon()->SetMusic(data); }
int PhMicon::GetMusic(PhMiconDataRef* out) { return Micon()->GetMusic(out); }
int PhMicon::SetFillColor(const Vector4* colour) { return Micon()->SetFillColor(colour); }
const Vector4* PhMicon::GetFillColor() { return Micon()->GetFillColor(); }
int PhMicon::IsPlaying(uint32_t mask) { return Micon()->IsPlaying(mask); }
int PhMicon::Play() { return Micon()->Play(); }
int PhMicon::Stop() { return Micon()->Stop(); }
int PhMicon::SetPlayFlags(uint32_t flags) { return Micon()->SetPlayFlags(flags); }
uint32_t PhMicon::GetPlayFlags() { return Micon()->GetPlayFlags(); }
int PhMicon::SetLoop(int loop) { return Micon()->SetLoop(loop); }
int PhMicon::GetLoop() { return Micon()->GetLoop(); }
int PhMicon::SetVolume(float volume) { return Micon()->SetVolume(volume); }
float PhMicon::GetVolume() { return Micon()->GetVolume(); }
int PhMicon::SetRange(float start, float end) { return Micon()->SetRange(start, end); }
const float* PhMicon::GetRange() { return Micon()->GetRange(); }
uint32_t PhMicon::SetOption(uint32_t bits, int on) { return Micon()->SetOption(bits, on); }
uint32_t PhMicon::GetOption(uint32_t bits) { return Micon()->GetOption(bits); }
int PhMicon::GetVideoWidth() { return Micon()->GetVideoWidth(); }
int PhMicon::GetVideoHeight() { return Micon()->GetVideoHeight(); }
float PhMicon::GetCurrentTime() { return Micon()->GetCurrentTime(); }
