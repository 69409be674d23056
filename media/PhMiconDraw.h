// The moving icon's draw object: it owns the icon's movie and music players, makes them when
// it draws while playing and the system-wide slot is free, and draws the current video frame,
// the still texture or the fill colour on a patch the size of its widget.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Micon.h"
#include "hux/MiconData.h"
#include "hux/Surface.h"
#include "hux/VectorMath.h"

class MiconMoviePlayer;
class MiconMusicPlayer;

class PhMiconDraw : public PhDrawObject {
public:
    // Two frame steps a draw once this much time has passed since the previous one.
    static constexpr uint32_t kSlowDrawMicroseconds = 25000;

    explicit PhMiconDraw(PhWidget* owner = nullptr);
    ~PhMiconDraw() override;

    // The still texture (any element).
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    int Draw() override;

    int SetMovie(const PhMiconDataRef& data);
    int GetMovie(PhMiconDataRef* out);
    int SetMusic(const PhMiconDataRef& data);
    int GetMusic(PhMiconDataRef* out);
    int SetFillColor(const Vector4* colour);
    const Vector4* GetFillColor() { return &m_fillColour; }
    int IsPlaying(uint32_t mask);
    int Play();
    int Stop();
    int SetPlayFlags(uint32_t flags);
    uint32_t GetPlayFlags() const { return m_playFlags; }
    int SetLoop(int loop);
    int GetLoop() const { return m_loop; }
    int SetVolume(float volume);
    float GetVolume() const { return m_volume; }
    int SetRange(float start, float end);
    const float* GetRange() const;
    uint32_t SetOption(uint32_t bits, int on);
    uint32_t GetOption(uint32_t bits) const { return m_options & bits; }
    int GetVideoWidth();
    int GetVideoHeight();
    float GetCurrentTime();

    MiconMoviePlayer* MoviePlayer() const { return m_moviePlayer; }
    MiconMusicPlayer* MusicPlayer() const { return m_musicPlayer; }

private:
    void DestroyMoviePlayer();
    void DestroyMusicPlayer();
    // Makes the players the data and the free system-wide slots allow.
    void CreatePlayers();
    int FrameSteps();
    bool CopyToDisplay(void* frame);
    void DrawQuad(bool hasFrame);
    void FireOnOwner(uint32_t id);

    MiconMoviePlayer* m_moviePlayer = nullptr;
    MiconMusicPlayer* m_musicPlayer = nullptr;
    uint8_t m_playing = 0;
    uint32_t m_playFlags = PhMiconPlay::kAll;
    int32_t m_loop = 1;
    float m_volume = 1.0f;
    float m_range[2] = {0.0f, 0.0f};
    uint32_t m_options = 0;
    uint32_t m_lastDrawTime = 0;  // 0: none yet
    SurfaceRef m_still;
    PhMiconDataRef m_movie;
    PhMiconDataRef m_music;
    Vector4 m_fillColour = {0.0f, 0.0f, 0.0f, 0.0f};
    void* m_lastFrame = nullptr;
};
