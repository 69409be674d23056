/*
 * Plays and draws the moving icon. The setters only store values and pass them to a live player;
 * Play merely raises a flag, and the next Draw makes the players, so nothing starts while the icon
 * is not drawn. Each Draw ticks the movie player, reports a first frame to the owner, then copies
 * the frame to the display or draws it on a patch. Owner callbacks can call back into this object
 * and end a player, so m_moviePlayer is compared again after each one.
 */
#include "media/PhMiconDraw.h"

#include "graphics/ColourBytes.h"
#include "graphics/Gu.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/kernel/UtilService.h"
#include "media/MiconGlobal.h"
#include "media/MiconMoviePlayer.h"
#include "media/MiconMusicPlayer.h"

namespace {

constexpr int kStateTexture = 9;
constexpr int kMaterialAmbient = 1;
constexpr int kPatchDivisions = 8;
constexpr int kGridVertexType = 0x180;  // three float coordinates, nothing else
constexpr int kGridSide = 4;
constexpr int kFramePixelFormat = 3;    // 8888
constexpr uint32_t kEventNotification = 0x200;

struct GridVertex {
    float x, y, z;
};
static_assert(sizeof(GridVertex) == 12);
constexpr size_t kGridBytes = sizeof(GridVertex) * kGridSide * kGridSide;

// The unit square centred on the widget's origin, row by row from the top; the engine reads it
// from framework memory, so it is built there on the first draw and kept.
const GridVertex* ControlGrid() {
    // Runs once. A failed allocation is kept as null too, and DrawQuad then draws nothing.
    static GridVertex* s_grid = [] {
        static constexpr float kSteps[kGridSide] = {-0.5f, -0.166667f, 0.166667f, 0.5f};
        auto* grid = static_cast<GridVertex*>(qorHuxMemalign(16, kGridBytes));
        if (grid == nullptr) return grid;
        for (int row = 0; row < kGridSide; ++row) {
            for (int column = 0; column < kGridSide; ++column) {
                // Rows run downwards while y points up, hence the minus: row 0, column 3 is (0.5,
                // 0.5, 0). Evenly spaced control points keep the patch flat and its mapping even.
                grid[row * kGridSide + column] = {kSteps[column], -kSteps[row], 0.0f};
            }
        }
        // The graphics engine reads memory and not the CPU cache, so the points must be written
        // back before the first draw.
        UtilService::WritebackDcacheRange(grid, kGridBytes);
        return grid;
    }();
    return s_grid;
}

}  // namespace

PhMiconDraw::PhMiconDraw(PhWidget* owner) : PhDrawObject(owner, DrawKind::kMicon) {}

PhMiconDraw::~PhMiconDraw() {
    // The players end before the references to the data they were made from are dropped.
    DestroyMoviePlayer();
    DestroyMusicPlayer();
    m_music = nullptr;
    m_movie = nullptr;
    m_still = nullptr;
}

void PhMiconDraw::DestroyMoviePlayer() {
    // Forgotten first: whatever the player's end runs finds no player here.
    MiconMoviePlayer* player = m_moviePlayer;
    m_moviePlayer = nullptr;
    MiconMoviePlayer::Destroy(player);
}

void PhMiconDraw::DestroyMusicPlayer() {
    MiconMusicPlayer* player = m_musicPlayer;
    m_musicPlayer = nullptr;
    MiconMusicPlayer::Destroy(player);
}

int PhMiconDraw::SetTexture(const SurfaceRef& texture, int) {
    m_still = texture;
    return 0;
}

int PhMiconDraw::GetTexture(SurfaceRef* out, int) {
    if (out != nullptr) *out = m_still;
    return 0;
}

int PhMiconDraw::SetMovie(const PhMiconDataRef& data) {
    // Data without bytes counts as no movie. m_playing is left alone, so a playing icon gets a
    // player for the new movie at its next Draw.
    m_movie = data && data->m_data != nullptr ? data.Get() : nullptr;
    DestroyMoviePlayer();
    return 0;
}

int PhMiconDraw::GetMovie(PhMiconDataRef* out) {
    if (out != nullptr) *out = m_movie;
    return 0;
}

int PhMiconDraw::SetMusic(const PhMiconDataRef& data) {
    m_music = data && data->m_data != nullptr ? data.Get() : nullptr;
    DestroyMusicPlayer();
    return 0;
}

int PhMiconDraw::GetMusic(PhMiconDataRef* out) {
    if (out != nullptr) *out = m_music;
    return 0;
}

int PhMiconDraw::SetFillColor(const Vector4* colour) {
    if (colour != nullptr) m_fillColour = *colour;
    return 0;
}

int PhMiconDraw::IsPlaying(uint32_t mask) {
    // Mask 0 asks for the icon's own flag, which holds from Play to Stop even when no player could
    // be made; any other mask asks the players.
    if (mask == 0) return m_playing;
    return MiconMoviePlayer::IsPlaying(m_moviePlayer, mask) == 1 || MiconMusicPlayer::IsPlaying(m_musicPlayer, mask) == 1
               ? 1
               : 0;
}

int PhMiconDraw::Play() {
    // Playing again starts over: the old players go, and the next Draw makes new ones.
    if (m_playing) Stop();
    m_playing = 1;
    return 1;
}

int PhMiconDraw::Stop() {
    m_playing = 0;
    DestroyMoviePlayer();
    DestroyMusicPlayer();
    return 0;
}

int PhMiconDraw::SetPlayFlags(uint32_t flags) {
    // Read only when a player is made, so a change during playback waits for the next player.
    m_playFlags = flags;
    return 0;
}

int PhMiconDraw::SetLoop(int loop) {
    m_loop = loop;
    // The movie player's static calls are given the pointer even when it is null; the music
    // player's are member calls and need the test.
    MiconMoviePlayer::SetLoop(m_moviePlayer, loop);
    if (m_musicPlayer != nullptr) m_musicPlayer->SetLoop(loop);
    return 0;
}

int PhMiconDraw::SetVolume(float volume) {
    m_volume = volume;
    MiconMoviePlayer::SetVolume(m_moviePlayer, volume);
    if (m_musicPlayer != nullptr) m_musicPlayer->SetVolume(volume);
    return 0;
}

int PhMiconDraw::SetRange(float start, float end) {
    m_range[0] = start;
    m_range[1] = end;
    MiconMoviePlayer::SetRange(m_moviePlayer, start, end);
    return 0;
}

// A range counts only when start lies below end: the initial 0, 0 gives null, as does 5, 5.
const float* PhMiconDraw::GetRange() const { return m_range[0] < m_range[1] ? m_range : nullptr; }

uint32_t PhMiconDraw::SetOption(uint32_t bits, int on) {
    // Sets or clears just the given bits and returns the whole word: options 1 with bits 2
    // switched on gives 3.
    m_options = on != 0 ? m_options | bits : m_options & ~bits;
    return m_options;
}

int PhMiconDraw::GetVideoWidth() { return MiconMoviePlayer::GetWidth(m_moviePlayer); }
int PhMiconDraw::GetVideoHeight() { return MiconMoviePlayer::GetHeight(m_moviePlayer); }
float PhMiconDraw::GetCurrentTime() { return MiconMoviePlayer::GetCurrentTime(m_moviePlayer); }

void PhMiconDraw::FireOnOwner(uint32_t id) {
    PhEvent event(kEventNotification, PhEventBits::kInput, 0, 0, 0, 0, 0);
    m_owner->FireCallback(id, &event);
}

void PhMiconDraw::CreatePlayers() {
    // While another player holds the system-wide slot nothing is made, and each later Draw of a
    // playing icon tries again.
    if (m_moviePlayer == nullptr && m_movie && !MiconGlobal::g_movieActive.load()) {
        auto* player = new MiconMoviePlayer(m_movie, m_playFlags);
        m_moviePlayer = player;
        // Forgets the previous player's frame, so that the new player's first one is reported.
        m_lastFrame = nullptr;
        // A refused movie is reported once: the player stays attached and is not retried.
        if (!MiconGlobal::g_movieActive.load()) FireOnOwner(PhMiconCallback::kMovieFailed);
        // The listener may have stopped the icon or changed its movie, ending this player.
        if (m_moviePlayer == player) {
            // Settings made before the player existed are handed over before it starts.
            MiconMoviePlayer::SetLoop(player, m_loop);
            MiconMoviePlayer::SetVolume(player, m_volume);
            MiconMoviePlayer::SetRange(player, m_range[0], m_range[1]);
            MiconMoviePlayer::Start(player);
        }
    }
    // Music has a slot of its own, so both players can start in the same Draw.
    if (m_musicPlayer == nullptr && m_music && !MiconGlobal::g_musicActive.load()) {
        m_musicPlayer = new MiconMusicPlayer(m_music, m_playFlags);
        m_musicPlayer->SetLoop(m_loop);
        m_musicPlayer->SetVolume(m_volume);
        m_musicPlayer->Start();
    }
}

int PhMiconDraw::FrameSteps() {
    if (!(m_options & PhMiconOption::kClockPaced)) return 1;
    const uint32_t now = ThreadService::GetSystemTimeLow();
    const uint32_t last = m_lastDrawTime;
    m_lastDrawTime = now;
    // Unsigned subtraction stays right when the 32-bit clock wraps: last 4,294,960,000 and now
    // 20,000 give 27,296, so two steps. A gap of 16,667 gives one. However long the gap, two is
    // the limit.
    return last != 0 && now - last > kSlowDrawMicroseconds ? 2 : 1;
}

int PhMiconDraw::Draw() {
    if (m_owner == nullptr) return 0;
    const int steps = FrameSteps();
    if (m_playing) CreatePlayers();

    MiconMoviePlayer* player = m_moviePlayer;
    void* frame = MiconMoviePlayer::Tick(player, steps);
    // First means that the Draw before had no frame, so a frame that follows an empty tick is
    // reported again.
    const bool first = frame != nullptr && m_lastFrame == nullptr;
    m_lastFrame = frame;
    if (first) {
        FireOnOwner(PhMiconCallback::kFirstFrame);
        // A listener that ended the player has freed the frame's slot with it.
        if (m_moviePlayer != player) frame = nullptr;
    }

    if (m_options & PhMiconOption::kDirectCopy) {
        if (frame != nullptr) CopyToDisplay(frame);
        return 0;
    }
    DrawQuad(frame != nullptr);
    return 0;
}

// Copies the frame into the main display surface's draw buffer, only when that is a 32-bit
// buffer the whole frame fits in.
bool PhMiconDraw::CopyToDisplay(void* frame) {
    const SurfaceRef* main = qorHuxPhiGetMainSurface();
    if (main == nullptr || !*main) return false;
    SurfaceRef display = *main;
    const int width = MiconMoviePlayer::GetWidth(m_moviePlayer);
    const int height = MiconMoviePlayer::GetHeight(m_moviePlayer);
    void* buffer = display->GetBuffer(display->GetBufferIndex(Surface::kDraw));
    // The pitch is tested apart from the width because rows may lie at a distance other than the
    // visible width.
    if (buffer == nullptr || display->Format() != kFramePixelFormat || width <= 0 || height <= 0 ||
        width > display->Width() || height > display->Height() ||
        static_cast<uint32_t>(width) > display->PitchInPixels())
        return false;
    // The frame's rows are packed at its own width, while the display's rows lie one pitch apart.
    qorGuCopyImage(kFramePixelFormat, 0, 0, width, height, width, frame, 0, 0,
                   static_cast<int>(display->PitchInPixels()), buffer);
    return true;
}

void PhMiconDraw::DrawQuad(bool hasFrame) {
    const GridVertex* grid = ControlGrid();
    if (grid == nullptr) return;
    const Vector4& c = m_owner->Colour();
    // The colour times itself with the widget's alpha folded in, as the other patch-drawn
    // widgets do: red, green and blue squared, alpha squared times the widget's alpha.
    const Vector4 withAlpha = {c.x, c.y, c.z, c.w * m_owner->Alpha()};
    Vector4 colour;
    // For example, a colour alpha of 0.5 and a widget alpha of 0.5 give 0.5 * 0.25 = 0.125.
    Vector4::Mul(&colour, &c, &withAlpha);
    if (hasFrame) {
        // The player's Tick has bound the frame with its UV offset and scale.
        qorGuEnable(kStateTexture);
        qorGuTexFunc(0, 0);
    } else if (m_still && m_still->BindTexture(0.0f, 0.0f, 1.0f, 1.0f) == SurfaceResult::kOk) {
        qorGuEnable(kStateTexture);
        qorGuTexFunc(0, 1);
    } else {
        qorGuDisable(kStateTexture);
        // Untextured, the fill colour tints the widget's colour; its initial zeros make the
        // product zero until SetFillColor is called.
        Vector4::MulAssign(&colour, &m_fillColour);
    }
    // A caller's fill colour beyond 0..1 is held to the byte range.
    qorGuMaterial(kMaterialAmbient, PackColourBytes(colour));
    qorGuPatchDivide(kPatchDivisions, kPatchDivisions);
    qorGumPushMatrix();
    // Stretches the unit square to the widget's size; the push and pop keep this scale from
    // whatever is drawn next.
    qorGumScale(&m_owner->Size());
    qorGumDrawBezier(kGridVertexType, kGridSide, kGridSide, nullptr, grid);
    qorGumPopMatrix();
    // The texture function, offset and scale are shared state that Tick or the branches above may
    // have changed, so they are put back for the next widget.
    qorGuTexFunc(0, 1);
    qorGuTexOffset(0.0f, 0.0f);
    qorGuTexScale(1.0f, 1.0f);
}
