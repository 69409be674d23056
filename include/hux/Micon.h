// PhMicon, the moving icon: a flat rectangle in the widget tree that shows a movie, plays
// music, or both, and otherwise shows a still texture or a plain fill colour. Everything lives
// in its draw object, which creates the players lazily when it draws while playing; at most
// one movie and one music play in the whole system, so an icon waits for a free slot.
//
// The media arrive as PhMiconData the caller makes and counts (hux/MiconData.h); the icon and
// its players hold references. Callback 0x80001 fires when the first frame of a movie is on
// screen, 0x80002 when a movie could not start.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/MiconData.h"
#include "hux/VectorMath.h"
#include "hux/Widget.h"

class PhMiconDraw;

// Callback ids fired on a moving icon (event code 0x200, no payload).
namespace PhMiconCallback {
constexpr uint32_t kFirstFrame = 0x80001;
constexpr uint32_t kMovieFailed = 0x80002;
}  // namespace PhMiconCallback

// Bits of PhMicon::SetPlayFlags (default 0xffff, used when the players are made).
namespace PhMiconPlay {
constexpr uint32_t kVideo = 0x1;   // decode the movie's pictures
constexpr uint32_t kAudio = 0x10;  // play the movie's sound
constexpr uint32_t kMusic = 0x20;  // play the music
constexpr uint32_t kAll = 0xffff;
}  // namespace PhMiconPlay

// Bits of PhMicon::SetOption.
namespace PhMiconOption {
constexpr uint32_t kDirectCopy = 0x1;  // copy each frame into the display's draw buffer
constexpr uint32_t kClockPaced = 0x2;  // pace the movie by the system clock
}  // namespace PhMiconOption

class PhMicon : public PhWidget {
public:
    // A null draw object gives a PhMiconDraw. Once SetDrawObject gives the icon a draw object of
    // another kind, the operations below do nothing and answer -1, 0 or null.
    HUX_EXPORT PhMicon(PhWidget* parent, PhMiconDraw* drawObject);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhMicon() override;

    // 1 while a movie or music player is active anywhere in the system.
    HUX_EXPORT static int IsAnyPlaying();

    // Data whose address is null count as none. Setting new data ends the running player;
    // a playing icon starts the new media at its next draw.
    HUX_EXPORT int SetMovie(const PhMiconDataRef& data);
    HUX_EXPORT int GetMovie(PhMiconDataRef* out);
    HUX_EXPORT int SetMusic(const PhMiconDataRef& data);
    HUX_EXPORT int GetMusic(PhMiconDataRef* out);
    // Multiplies the untextured quad's colour.
    HUX_EXPORT int SetFillColor(const Vector4* colour);
    HUX_EXPORT const Vector4* GetFillColor();
    // Mask 0: the icon is playing; else whether a player answers the mask (0x0F pictures
    // shown, 0xF0 sound decoded).
    HUX_EXPORT int IsPlaying(uint32_t mask);
    // Restarts when already playing; 1.
    HUX_EXPORT int Play();
    HUX_EXPORT int Stop();
    HUX_EXPORT int SetPlayFlags(uint32_t flags);
    HUX_EXPORT uint32_t GetPlayFlags();
    HUX_EXPORT int SetLoop(int loop);
    HUX_EXPORT int GetLoop();
    HUX_EXPORT int SetVolume(float volume);
    HUX_EXPORT float GetVolume();
    // Seconds; the movie plays from its start to `end`, then from `start` to `end` again.
    HUX_EXPORT int SetRange(float start, float end);
    // {start, end}, or null unless start < end.
    HUX_EXPORT const float* GetRange();
    // Sets (on non-zero) or clears the bits; the new option word.
    HUX_EXPORT uint32_t SetOption(uint32_t bits, int on);
    HUX_EXPORT uint32_t GetOption(uint32_t bits);
    // 0 without a movie player.
    HUX_EXPORT int GetVideoWidth();
    HUX_EXPORT int GetVideoHeight();
    HUX_EXPORT float GetCurrentTime();

private:
    // The draw object while it is an icon's, else null.
    PhMiconDraw* Micon() const;
};
