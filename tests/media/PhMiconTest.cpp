// The moving icon on the engine trace: the quad it draws (fill colour, still texture, video
// frame), lazy creation of its players from its draws, the one system-wide movie slot, the
// first-frame and failure callbacks, clock pacing, the direct copy to the display, and what
// destroying a playing icon gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Camera.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/Micon.h"
#include "hux/MoviePlayerCount.h"
#include "hux/Surface.h"
#include "hux/WidgetSystem.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/media/Mpeg.h"
#include "huxhost/media/Vennic3plus.h"
#include "media/MiconGlobal.h"
#include "media/MiconMoviePlayer.h"
#include "media/PhMiconDraw.h"
#include "media/Wave.h"
#include "support/FlacWriter.h"
#include "support/FrameDriver.h"
#include "support/MovieWriter.h"
#include "support/TestEnv.h"

namespace icon_test {

constexpr uint32_t kCmdTextureEnable = 0x1E;
constexpr uint32_t kCmdPatchDivide = 0x36;
constexpr uint32_t kCmdMaterialColour = 0x55;
constexpr uint32_t kCmdMaterialAlpha = 0x58;
constexpr uint32_t kCmdTextureAddress = 0xA0;
constexpr uint32_t kCmdTextureWidth = 0xA8;
constexpr uint32_t kCmdTextureFunction = 0xC9;
constexpr uint32_t kCmdTextureSize = 0xB8;
constexpr uint32_t kCmdTextureScaleU = 0x48;
constexpr uint32_t kCmdTextureScaleV = 0x49;
constexpr uint32_t kCmdTextureOffsetU = 0x4A;
constexpr uint32_t kCmdTextureOffsetV = 0x4B;
constexpr uint32_t kCmdBezier = 0x05;
constexpr int kListBytes = 64 * 1024;

// Media data holding its own bytes; counts its destruction, which may run on a player's thread.
class IconData : public PhMiconData {
public:
    IconData(std::vector<uint8_t> bytes, std::atomic<int>* freed = nullptr)
        : PhMiconData(nullptr, 0), m_bytes(std::move(bytes)), m_freed(freed) {
        m_data = m_bytes.empty() ? nullptr : m_bytes.data();
        m_size = static_cast<uint32_t>(m_bytes.size());
    }
    ~IconData() override {
        if (m_freed) m_freed->fetch_add(1);
    }

private:
    std::vector<uint8_t> m_bytes;
    std::atomic<int>* m_freed;
};

// Counts the fires of one callback id and runs an optional action in the listener.
struct IconListener {
    int fired = 0;
    std::function<void()> action;
    static int Call(PhHandler*, PhEvent* event, void* user) {
        auto* self = static_cast<IconListener*>(user);
        EXPECT_EQ(event->Code(), 0x200u);
        ++self->fired;
        if (self->action) self->action();
        return 0;
    }
    void On(const std::unique_ptr<PhMicon>& icon, uint32_t id) { icon->SetCallback(id, Call, this); }
};

uint32_t TextureAddress(const GeTrace::Draw& d) {
    return (d.Register(kCmdTextureAddress) & 0xFFFFFF) | (d.Register(kCmdTextureWidth) & 0xF0000) << 8;
}

uint32_t DeviceAddress(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & ~DeviceWindow::kUncachedAlias);
}

// Best PSNR of the texture a draw sampled against the movie's pictures, and which picture.
int IdentifyTexture(const MovieWriter::Movie& movie, const GeTrace::Draw& d, double* psnr) {
    const size_t bytes = movie.frames[0].size();
    const auto* pixels = static_cast<const uint8_t*>(DeviceWindow::ToHost(TextureAddress(d), bytes));
    if (pixels == nullptr) return -1;
    int best = -1;
    *psnr = 0;
    for (size_t i = 0; i < movie.frames.size(); ++i) {
        const double p = MovieWriter::Psnr(pixels, movie.frames[i].data(), bytes / 4);
        if (p > *psnr) {
            *psnr = p;
            best = static_cast<int>(i);
        }
    }
    return best;
}

class IconTest : public ::testing::Test {
protected:
    // Icons a failed assertion leaves behind are deleted all the same.
    using IconPtr = std::unique_ptr<PhMicon>;

    void SetUp() override {
        DeviceWindow::EnsureMapped();
        MpegControl::ResetFailures();
        AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
        ASSERT_EQ(qorWaveInit(), 0);
        ASSERT_EQ(qorWaveAudioSetSample(0, 2048), 0);
        ASSERT_EQ(qorWaveAudioSetSample(1, 2048), 0);
        m_list = qorHuxMemalign(64, kListBytes);
        m_stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
        ASSERT_TRUE(m_list && m_stacks);
        qorGumSetMatrixStack(m_stacks, 8, 8, 8, 8);
        qorGuInit();
        GeTrace::ResetEngine();
    }
    void TearDown() override {
        // Every player has ended and given back its decoder, and every flag is clear.
        EXPECT_TRUE(TestEnv::WaitFor([] {
            return MpegControl::LiveDecoders() == 0 && Vennic3plusControl::OpenDecoders() == 0 &&
                   PhMicon::IsAnyPlaying() == 0;
        }));
        EXPECT_EQ(std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load(), 0);
        EXPECT_TRUE(TestEnv::WaitFor([] { return HostControl::SemaphoreCount("audio_canput") == 0; }));
        qorWaveExit();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        MpegControl::ResetFailures();
        HostControl::UseHostClock();
        qorHuxFree(m_stacks);
        qorHuxFree(m_list);
    }

    // One draw of the icon into a list of its own; what the engine drew.
    std::vector<GeTrace::Draw> DrawIcon(const IconPtr& icon) {
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        GeTrace::Clear();
        icon->Draw();
        qorGuFinish();
        qorGuSync(0, 0);
        return GeTrace::Draws();
    }

    // Draws (a millisecond apart, the manual clock moved by `stepUs` when in use) until the
    // condition holds after a draw; the last draw's trace.
    std::vector<GeTrace::Draw> DrawUntil(const IconPtr& icon, const std::function<bool()>& done, uint32_t stepUs = 0) {
        std::vector<GeTrace::Draw> draws;
        for (int i = 0; i < 3000; ++i) {
            if (stepUs) HostControl::AdvanceClock(stepUs);
            draws = DrawIcon(icon);
            if (done()) return draws;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "condition never held";
        return draws;
    }

public:
    static MovieWriter::Movie Movie(int frames = 12, const char* version = "0014") {
        MovieWriter::Recipe recipe;
        recipe.frames = frames;
        recipe.version = version;
        return MovieWriter::Make(recipe);
    }

protected:

    static IconPtr MakeIcon(float width = 64.0f, float height = 48.0f) {
        IconPtr icon(new PhMicon(nullptr, nullptr));
        const Vector4 size{width, height, 1.0f, 1.0f};
        icon->SetSize(&size);
        return icon;
    }

    void* m_list = nullptr;
    Matrix4* m_stacks = nullptr;
};

// The control grid, row by row from the top.
std::vector<float> ExpectedGrid() {
    const float steps[4] = {-0.5f, -0.166667f, 0.166667f, 0.5f};
    std::vector<float> grid;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) grid.insert(grid.end(), {steps[column], -steps[row], 0.0f});
    }
    return grid;
}

void ExpectQuad(const GeTrace::Draw& d, float width, float height) {
    EXPECT_EQ(d.command, kCmdBezier);
    EXPECT_EQ(d.vertexType, 0x180u);
    EXPECT_EQ(d.count, 16u);
    EXPECT_EQ(d.indexAddress, 0u);
    EXPECT_EQ(d.Register(kCmdPatchDivide), 8u | 8u << 8);
    std::vector<float> grid(d.vertices.size() / sizeof(float));
    std::memcpy(grid.data(), d.vertices.data(), grid.size() * sizeof(float));
    EXPECT_EQ(grid, ExpectedGrid());
    // The widget's size scales the unit grid to its extent.
    EXPECT_FLOAT_EQ(d.world[0], width);
    EXPECT_FLOAT_EQ(d.world[4], height);
}

uint32_t Material(const GeTrace::Draw& d) {
    return (d.Register(kCmdMaterialColour) & 0xFFFFFF) | (d.Register(kCmdMaterialAlpha) & 0xFF) << 24;
}

TEST_F(IconTest, IsAFlatWidgetWithTheDrawObjectsSettings) {
    auto icon = MakeIcon();
    EXPECT_TRUE(icon->IsKindOf(PhMicon::StaticTypeName()));
    EXPECT_TRUE(icon->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_STREQ(icon->GetTypeName(), "PhMicon");
    EXPECT_EQ(icon->m_categories, 0x100u);
    EXPECT_EQ(icon->GetPlayFlags(), 0xffffu);
    EXPECT_EQ(icon->GetLoop(), 1);
    EXPECT_EQ(icon->GetVolume(), 1.0f);
    EXPECT_EQ(icon->GetOption(0xffffffff), 0u);
    const Vector4* fill = icon->GetFillColor();
    EXPECT_TRUE(fill->x == 0 && fill->y == 0 && fill->z == 0 && fill->w == 0);

    EXPECT_EQ(icon->GetRange(), nullptr);
    icon->SetRange(5.0f, 5.0f);
    EXPECT_EQ(icon->GetRange(), nullptr);
    icon->SetRange(2.0f, 4.0f);
    ASSERT_NE(icon->GetRange(), nullptr);
    EXPECT_EQ(icon->GetRange()[0], 2.0f);
    EXPECT_EQ(icon->GetRange()[1], 4.0f);
    EXPECT_EQ(icon->SetOption(0x3, 1), 0x3u);
    EXPECT_EQ(icon->SetOption(0x1, 0), 0x2u);
    EXPECT_EQ(icon->GetOption(0x3), 0x2u);
    icon->SetLoop(0);
    icon->SetVolume(0.25f);
    icon->SetPlayFlags(0x21);
    EXPECT_EQ(icon->GetLoop(), 0);
    EXPECT_EQ(icon->GetVolume(), 0.25f);
    EXPECT_EQ(icon->GetPlayFlags(), 0x21u);

    // Data without an address is no media; the getters copy the references out.
    PhMiconDataRef none(new IconData({}));
    PhMiconDataRef out = none;
    EXPECT_EQ(icon->SetMovie(none), 0);
    EXPECT_EQ(icon->GetMovie(&out), 0);
    EXPECT_FALSE(out);
    PhMiconDataRef music(new IconData({1, 2, 3}));
    EXPECT_EQ(icon->SetMusic(music), 0);
    EXPECT_EQ(icon->GetMusic(&out), 0);
    EXPECT_EQ(out.Get(), music.Get());
    EXPECT_EQ(music->m_refCount, 3);

    // Without players: nothing plays, nothing answers.
    EXPECT_EQ(icon->IsPlaying(0), 0);
    EXPECT_EQ(icon->Play(), 1);
    EXPECT_EQ(icon->IsPlaying(0), 1);
    EXPECT_EQ(icon->IsPlaying(0xff), 0);
    EXPECT_EQ(icon->GetVideoWidth(), 0);
    EXPECT_EQ(icon->GetVideoHeight(), 0);
    EXPECT_EQ(icon->GetCurrentTime(), 0.0f);
    icon->Stop();
    EXPECT_EQ(icon->IsPlaying(0), 0);
    icon.reset();
    EXPECT_EQ(music->m_refCount, 2);
}

// A draw object of another kind put in the icon's place is left alone: every operation is
// refused with -1, or answers 0 or null.
TEST_F(IconTest, AReplacedDrawObjectTurnsTheOperationsIntoRefusals) {
    auto icon = MakeIcon();
    PhMiconDataRef music(new IconData({1, 2, 3}));
    ASSERT_EQ(icon->SetMusic(music), 0);
    icon->SetDrawObject(new PhDrawObject(icon.get()));
    EXPECT_EQ(music->m_refCount, 1) << "the icon's own draw object went with its data";

    PhMiconDataRef out;
    const Vector4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    const int refused[] = {
        icon->SetMovie(music), icon->GetMovie(&out), icon->SetMusic(music), icon->GetMusic(&out),
        icon->SetFillColor(&colour), icon->Play(), icon->Stop(), icon->SetPlayFlags(1),
        icon->SetLoop(2), icon->SetVolume(0.5f), icon->SetRange(1.0f, 2.0f),
    };
    for (int result : refused) EXPECT_EQ(result, -1);
    EXPECT_EQ(music->m_refCount, 1);
    EXPECT_EQ(icon->GetFillColor(), nullptr);
    EXPECT_EQ(icon->GetRange(), nullptr);
    EXPECT_EQ(icon->IsPlaying(0), 0);
    EXPECT_EQ(icon->GetPlayFlags(), 0u);
    EXPECT_EQ(icon->GetLoop(), 0);
    EXPECT_EQ(icon->GetVolume(), 0.0f);
    EXPECT_EQ(icon->SetOption(0x3, 1), 0u);
    EXPECT_EQ(icon->GetOption(0x3), 0u);
    EXPECT_EQ(icon->GetVideoWidth(), 0);
    EXPECT_EQ(icon->GetVideoHeight(), 0);
    EXPECT_EQ(icon->GetCurrentTime(), 0.0f);
}

TEST_F(IconTest, WithoutFrameOrTextureTheQuadIsTheColourTimesTheFill) {
    struct Case {
        Vector4 colour;
        float alpha;
        Vector4 fill;
        uint32_t material;
    } cases[] = {
        {{1, 1, 1, 1}, 1.0f, {0, 0, 0, 0}, 0u},  // the default fill colour: nothing shows
        {{1, 1, 1, 1}, 1.0f, {1, 0.5f, 0.25f, 1}, 0xFF3F7FFFu},
        // Red, green and blue squared; alpha squared times the widget's alpha.
        {{0.5f, 1, 1, 0.5f}, 0.5f, {1, 1, 1, 1}, 0x1FFFFF3Fu},
        // A fill colour beyond 0..1 is held to the byte's range.
        {{1, 1, 1, 1}, 1.0f, {2.0f, -1.0f, 1, 1}, 0xFFFF00FFu},
    };
    auto icon = MakeIcon(64.0f, 48.0f);
    for (const Case& c : cases) {
        icon->SetColor(&c.colour);
        icon->SetAlpha(0, c.alpha);
        icon->SetFillColor(&c.fill);
        const auto draws = DrawIcon(icon);
        ASSERT_EQ(draws.size(), 1u);
        ExpectQuad(draws[0], 64.0f, 48.0f);
        EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 0u);
        EXPECT_EQ(Material(draws[0]), c.material) << std::hex << Material(draws[0]);
    }
    // The texture state is left as it was found.
    EXPECT_EQ(GeTrace::Register(kCmdTextureFunction) & 0xFFFF, 0x100u);
    icon.reset();
}

TEST_F(IconTest, AStillTextureIsDrawnInPlaceOfTheFill) {
    auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(64, 16 * 16 * 4));
    ASSERT_NE(pixels, nullptr);
    std::fill(pixels, pixels + 256, 0xFF00FF00u);
    {
        auto icon = MakeIcon(32.0f, 16.0f);
        EXPECT_EQ(icon->SetTexture(SurfaceRef(new Surface(16, 16, 3, 0, false, 1, pixels, 64)), 0), 0);
        SurfaceRef still;
        EXPECT_EQ(icon->GetTexture(&still, 0), 0);
        ASSERT_TRUE(still);
        const Vector4 fill{0, 0, 0, 0};
        icon->SetFillColor(&fill);
        const auto draws = DrawIcon(icon);
        ASSERT_EQ(draws.size(), 1u);
        ExpectQuad(draws[0], 32.0f, 16.0f);
        EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 1u);
        EXPECT_EQ(draws[0].Register(kCmdTextureFunction) & 0xFFFF, 0x100u);
        EXPECT_EQ(TextureAddress(draws[0]), DeviceAddress(pixels));
        EXPECT_EQ(Material(draws[0]), 0xFFFFFFFFu);  // the fill colour is not applied
        icon.reset();
        EXPECT_EQ(still->m_refCount, 1);  // the icon gave its reference back
    }
    qorHuxFree(pixels);
}

TEST_F(IconTest, PlayingCreatesThePlayerLazilyAndShowsTheFrames) {
    const auto movie = Movie();
    ASSERT_FALSE(movie.file.empty());
    auto icon = MakeIcon();
    IconListener first, failed;
    first.On(icon, PhMiconCallback::kFirstFrame);
    failed.On(icon, PhMiconCallback::kMovieFailed);
    icon->SetPlayFlags(PhMiconPlay::kVideo);
    icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
    auto* draw = static_cast<PhMiconDraw*>(icon->DrawObject());

    // Not playing: draws make nothing.
    DrawIcon(icon);
    EXPECT_EQ(draw->MoviePlayer(), nullptr);
    EXPECT_EQ(PhMicon::IsAnyPlaying(), 0);

    icon->Play();
    EXPECT_EQ(draw->MoviePlayer(), nullptr);
    // The draw that makes the player ticks it too: when its thread has already decoded (a
    // loaded machine may run it first), that very draw shows the first frame.
    auto draws = DrawIcon(icon);
    ASSERT_NE(draw->MoviePlayer(), nullptr);
    EXPECT_EQ(PhMicon::IsAnyPlaying(), 1);
    EXPECT_EQ(icon->GetVideoWidth(), 64);
    EXPECT_EQ(icon->GetVideoHeight(), 48);

    // The draw that first shows a frame fires 0x80001 and textures the quad with it.
    if (first.fired == 0) draws = DrawUntil(icon, [&] { return first.fired > 0; });
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 64.0f, 48.0f);
    EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 1u);
    EXPECT_EQ(draws[0].Register(kCmdTextureFunction) & 0xFFFF, 0u);
    EXPECT_EQ(Material(draws[0]), 0xFFFFFFFFu);
    double psnr = 0;
    EXPECT_EQ(IdentifyTexture(movie, draws[0], &psnr), 0);
    EXPECT_GE(psnr, 35.0);
    EXPECT_EQ(icon->IsPlaying(0x0F), 1);
    EXPECT_EQ(icon->IsPlaying(0xF0), 0);  // no sound asked for

    // The movie plays on in order; the first-frame callback stays quiet.
    int shown = 0;
    uint32_t lastAddress = TextureAddress(draws[0]);
    draws = DrawUntil(icon, [&] {
        const auto now = GeTrace::Draws();
        if (now.size() == 1 && TextureAddress(now[0]) != lastAddress) {
            lastAddress = TextureAddress(now[0]);
            double p = 0;
            EXPECT_EQ(IdentifyTexture(movie, now[0], &p), ++shown);
            EXPECT_GE(p, 35.0);
        }
        return shown == 3;
    });
    EXPECT_EQ(first.fired, 1);
    EXPECT_EQ(failed.fired, 0);

    icon->Stop();
    EXPECT_EQ(draw->MoviePlayer(), nullptr);
    EXPECT_EQ(icon->IsPlaying(0), 0);
    EXPECT_EQ(icon->GetVideoWidth(), 0);
    // Stopped: the fill colour again.
    draws = DrawIcon(icon);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 0u);
    icon.reset();
}

// A decoder that holds the first picture back gives nothing for the first unit: the callback
// still comes with frame 0.
TEST_F(IconTest, TheFirstFrameCallbackComesWithFrameZeroOfAReorderedMovie) {
    MovieWriter::Recipe recipe;
    recipe.lowDelay = false;
    recipe.bFrames = 2;
    const auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto icon = MakeIcon();
    IconListener first;
    first.On(icon, PhMiconCallback::kFirstFrame);
    icon->SetPlayFlags(PhMiconPlay::kVideo);
    icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
    icon->Play();
    auto draws = DrawUntil(icon, [&] { return first.fired > 0; });
    ASSERT_EQ(draws.size(), 1u);
    double psnr = 0;
    EXPECT_EQ(IdentifyTexture(movie, draws[0], &psnr), 0);
    EXPECT_GE(psnr, 35.0);
    icon->Stop();
}

TEST_F(IconTest, OneMovieSlotForTheWholeSystem) {
    const auto movie = Movie(40);
    ASSERT_FALSE(movie.file.empty());
    PhMiconDataRef data(new IconData(movie.file));
    auto a = MakeIcon();
    auto b = MakeIcon();
    IconListener aFirst, bFirst, bFailed;
    aFirst.On(a, PhMiconCallback::kFirstFrame);
    bFirst.On(b, PhMiconCallback::kFirstFrame);
    bFailed.On(b, PhMiconCallback::kMovieFailed);
    for (PhMicon* icon : {a.get(), b.get()}) {
        icon->SetPlayFlags(PhMiconPlay::kVideo);
        icon->SetMovie(data);
        icon->Play();
    }
    auto* aDraw = static_cast<PhMiconDraw*>(a->DrawObject());
    auto* bDraw = static_cast<PhMiconDraw*>(b->DrawObject());
    DrawUntil(a, [&] { return aFirst.fired > 0; });
    // The second icon waits while the first one's player exists; it is not refused.
    for (int i = 0; i < 5; ++i) DrawIcon(b);
    EXPECT_EQ(bDraw->MoviePlayer(), nullptr);
    EXPECT_EQ(bFailed.fired, 0);
    EXPECT_EQ(std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load(), 1);

    // Play while playing ends the player: the movie restarts from its beginning once the old
    // player's thread has ended, and its first frame is announced again.
    a->Play();
    EXPECT_EQ(aDraw->MoviePlayer(), nullptr);
    const auto draws = DrawUntil(a, [&] { return aFirst.fired == 2; });
    EXPECT_NE(aDraw->MoviePlayer(), nullptr);
    double psnr = 0;
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(IdentifyTexture(movie, draws[0], &psnr), 0);

    // Once the first icon stops, the second one starts at a draw after the slot is free.
    a->Stop();
    DrawUntil(b, [&] { return bDraw->MoviePlayer() != nullptr; });
    EXPECT_TRUE(TestEnv::WaitFor([] { return std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load() == 1; }));
    DrawUntil(b, [&] { return bFirst.fired == 1; });
    EXPECT_EQ(bFailed.fired, 0);
    a.reset();
    b.reset();
}

TEST_F(IconTest, ARefusedMovieIsReportedOnceAndTheStillShows) {
    const auto refused = Movie(2, "0015");
    ASSERT_FALSE(refused.file.empty());
    auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(64, 16 * 16 * 4));
    ASSERT_NE(pixels, nullptr);
    auto icon = MakeIcon();
    icon->SetTexture(SurfaceRef(new Surface(16, 16, 3, 0, false, 1, pixels, 64)), 0);
    IconListener failed;
    failed.On(icon, PhMiconCallback::kMovieFailed);
    icon->SetMovie(PhMiconDataRef(new IconData(refused.file)));
    icon->Play();
    for (int i = 0; i < 4; ++i) {
        const auto draws = DrawIcon(icon);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(TextureAddress(draws[0]), DeviceAddress(pixels));
    }
    EXPECT_EQ(failed.fired, 1);
    EXPECT_EQ(PhMicon::IsAnyPlaying(), 0);
    EXPECT_EQ(icon->IsPlaying(0), 1);
    // Play removes the failed player: the next draw tries (and reports) again.
    icon->Play();
    DrawIcon(icon);
    EXPECT_EQ(failed.fired, 2);

    // A listener that stops the icon ends the player it is told about; the draw goes on without it.
    failed.action = [raw = icon.get()] { raw->Stop(); };
    icon->Play();
    const auto draws = DrawIcon(icon);
    EXPECT_EQ(failed.fired, 3);
    EXPECT_EQ(static_cast<PhMiconDraw*>(icon->DrawObject())->MoviePlayer(), nullptr);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 1u);
    icon.reset();
    qorHuxFree(pixels);
}

TEST_F(IconTest, AListenerThatStopsOnTheFirstFrameLeavesNoFrameDrawn) {
    const auto movie = Movie();
    ASSERT_FALSE(movie.file.empty());
    auto icon = MakeIcon();
    IconListener first;
    first.On(icon, PhMiconCallback::kFirstFrame);
    first.action = [raw = icon.get()] { raw->Stop(); };
    icon->SetPlayFlags(PhMiconPlay::kVideo);
    icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
    icon->Play();
    // The frame's slot may go with the player: the quad falls back to the fill colour.
    const auto draws = DrawUntil(icon, [&] { return first.fired > 0; });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 0u);
    EXPECT_EQ(icon->IsPlaying(0), 0);
    icon.reset();
}

TEST_F(IconTest, ClockPacingTakesTwoFrameStepsAfterASlowDraw) {
    const auto movie = Movie(16);
    ASSERT_FALSE(movie.file.empty());
    HostControl::UseManualClock(1000);
    auto icon = MakeIcon();
    IconListener first;
    first.On(icon, PhMiconCallback::kFirstFrame);
    icon->SetPlayFlags(PhMiconPlay::kVideo);
    icon->SetOption(PhMiconOption::kClockPaced, 1);
    icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
    icon->Play();
    // The decoder's calls are counted as they come: the record keeps only the latest.
    int decoded = 0;
    auto countDecodes = [&decoded] {
        for (const auto& call : MpegControl::TakeCalls()) decoded += call.call == MpegControl::Call::kDecodeVideo;
    };
    MpegControl::TakeCalls();
    auto draws = DrawUntil(icon, [&] {
        countDecodes();
        return first.fired > 0;
    }, 10000);
    uint32_t shownAddress = TextureAddress(draws[0]);
    // The shown frame's slot stays with the display until a new frame replaces it: the decoder
    // gets ahead by the two other frames the queue takes. Each draw waits until it has, so that
    // only the pacing decides whether a new frame shows.
    auto decodedAtLeast = [&](int count) {
        return TestEnv::WaitFor([&] {
            countDecodes();
            return decoded >= count;
        });
    };
    int shown = 1;
    auto newFrames = [&](uint32_t stepUs, int count) {
        int changed = 0;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(decodedAtLeast(shown + 2));
            HostControl::AdvanceClock(stepUs);
            draws = DrawIcon(icon);
            if (TextureAddress(draws[0]) != shownAddress) ++changed, ++shown;
            shownAddress = TextureAddress(draws[0]);
        }
        return changed;
    };
    // Draws 10 ms apart: a new frame every second draw; 40 ms apart: every draw.
    EXPECT_EQ(newFrames(10000, 2), 1);
    EXPECT_EQ(newFrames(40000, 2), 2);
    icon.reset();
}

TEST_F(IconTest, DirectCopyWritesTheFrameIntoTheDisplaysDrawBuffer) {
    const auto movie = Movie();
    ASSERT_FALSE(movie.file.empty());
    constexpr int kWidth = 128, kHeight = 64;
    constexpr size_t kBufferBytes = size_t{kWidth} * kHeight * 4;
    auto* buffers = static_cast<uint8_t*>(qorHuxMemalign(64, 2 * kBufferBytes));
    ASSERT_NE(buffers, nullptr);
    SurfaceRef* main = qorHuxPhiGetMainSurface();
    const SurfaceRef saved = *main;

    struct Case {
        const char* name;
        int16_t width, height;
        int32_t format;
        bool copied;
    } cases[] = {
        {"32-bit, the frame fits", kWidth, kHeight, 3, true},
        {"16-bit display", kWidth, kHeight, 0, false},
        {"narrower than the frame", 32, kHeight, 3, false},
        {"lower than the frame", kWidth, 32, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(buffers, 0, 2 * kBufferBytes);
        auto* display = new Surface(c.width, c.height, c.format, 0, true, 2, buffers, kWidth * (c.format == 3 ? 4 : 2));
        display->SetBufferIndex(Surface::kDraw, 1);
        *main = SurfaceRef(display);
        auto icon = MakeIcon();
        IconListener first;
        first.On(icon, PhMiconCallback::kFirstFrame);
        icon->SetPlayFlags(PhMiconPlay::kVideo);
        icon->SetOption(PhMiconOption::kDirectCopy, 1);
        icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
        icon->Play();
        // No quad, ever: frames go straight to the display.
        const auto draws = DrawUntil(icon, [&] { return first.fired > 0; });
        EXPECT_TRUE(draws.empty());
        const uint8_t* drawBuffer = static_cast<uint8_t*>(display->GetBuffer(1));
        const uint32_t pitch = display->PitchInPixels() * 4;
        bool allZero = true;
        for (size_t i = 0; i < 2 * kBufferBytes; ++i) allZero = allZero && buffers[i] == 0;
        if (c.copied) {
            // Row by row at the display's pitch; the display buffer stays untouched.
            std::vector<uint8_t> picture(64 * 48 * 4);
            for (int row = 0; row < 48; ++row) std::memcpy(&picture[row * 64 * 4], drawBuffer + row * pitch, 64 * 4);
            EXPECT_GE(MovieWriter::Psnr(picture.data(), movie.frames[0].data(), 64 * 48), 35.0);
            for (size_t i = 0; i < kBufferBytes; ++i) ASSERT_EQ(buffers[i], 0) << i;
        } else {
            EXPECT_TRUE(allZero);
        }
        icon.reset();
        *main = saved;
        EXPECT_TRUE(TestEnv::WaitFor([] { return PhMicon::IsAnyPlaying() == 0; }));
    }
    qorHuxFree(buffers);
}

// Drawn into a frame, the playing icon shows the frame it was given across its whole extent:
// every pixel is the bilinear sample of the bound picture at its place (a patch without texture
// coordinates spreads them from 0 to 1). Written as moving-icon.png.
TEST_F(IconTest, ThePlayingIconShowsTheWholeFrameScaledToItsSize) {
    constexpr int kWidth = 480, kHeight = 272, kStride = 512, kScale = 2;
    const auto movie = Movie();
    ASSERT_FALSE(movie.file.empty());
    auto icon = MakeIcon(64.0f * kScale, 48.0f * kScale);
    IconListener first;
    first.On(icon, PhMiconCallback::kFirstFrame);
    icon->SetPlayFlags(PhMiconPlay::kVideo);
    icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
    icon->Play();
    DrawUntil(icon, [&] { return first.fired > 0; });

    // One frame: the icon's middle at the picture's middle, one unit a pixel.
    qorGuStart(kGuContextImmediate, m_list, kListBytes);
    qorGuDrawBuffer(3, 0, kStride);
    qorGuOffset(2048 - kWidth / 2, 2048 - kHeight / 2);
    qorGuViewport(2048, 2048, kWidth, kHeight);
    qorGuScissor(0, 0, kWidth, kHeight);
    qorGuEnable(2);
    qorGuDisable(4);
    qorGuTexFilter(1, 1);
    qorGuTexWrap(1, 1);
    qorGuClearColor(0xFF402010);
    qorGuClear(1);
    qorGumMatrixMode(kGumProjection);
    qorGumLoadIdentity();
    qorGumOrtho(0, kWidth, 0, kHeight, -10, 10);
    qorGumMatrixMode(kGumView);
    qorGumLoadIdentity();
    qorGumMatrixMode(kGumModel);
    qorGumLoadIdentity();
    const Vector4 middle{kWidth / 2.0f, kHeight / 2.0f, 0.0f, 1.0f};
    qorGumTranslate(&middle);
    GeTrace::Clear();
    icon->Draw();
    qorGuFinish();
    qorGuSync(0, 0);
    const auto draws = GeTrace::Draws();
    ASSERT_FALSE(draws.empty());
    const GeTrace::Draw& quad = draws.back();
    ASSERT_EQ(quad.command, kCmdBezier);
    ASSERT_EQ(quad.Register(kCmdTextureEnable), 1u);

    const auto* frame = reinterpret_cast<const uint32_t*>(DeviceWindow::kVramBase);
    std::vector<uint8_t> rgb;
    std::string why;
    ASSERT_TRUE(DisplayCapture::ToRgb(frame, kWidth, kHeight, kStride, 3, &rgb));
    EXPECT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath("moving-icon.png"), rgb.data(), kWidth, kHeight, &why)) << why;

    // What the icon was given to show: the picture its draw sampled.
    const int w = icon->GetVideoWidth(), h = icon->GetVideoHeight();
    const int bufferWidth = static_cast<int>(quad.Register(kCmdTextureWidth) & 0xFFFF);
    const auto* shown = static_cast<const uint8_t*>(DeviceWindow::ToHost(TextureAddress(quad), size_t{4} * bufferWidth * h));
    ASSERT_NE(shown, nullptr);
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
        return float(shown[(size_t(y) * bufferWidth + x) * 4 + c]);
    };
    const int left = kWidth / 2 - w * kScale / 2, top = kHeight / 2 - h * kScale / 2;
    // The texture window the draw used: size, then scale and offset of the coordinates.
    const auto window = [&](uint32_t command) {
        const uint32_t bits = quad.Register(command) << 8;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const float texWidth = float(1 << (quad.Register(kCmdTextureSize) & 0xF));
    const float texHeight = float(1 << ((quad.Register(kCmdTextureSize) >> 8) & 0xF));
    int worst = 0;
    for (int y = 1; y < h * kScale - 1; ++y) {
        for (int x = 1; x < w * kScale - 1; ++x) {
            const float u = ((x + 0.5f) / float(w * kScale) * window(kCmdTextureScaleU) + window(kCmdTextureOffsetU)) * texWidth - 0.5f;
            const float v = ((y + 0.5f) / float(h * kScale) * window(kCmdTextureScaleV) + window(kCmdTextureOffsetV)) * texHeight - 0.5f;
            const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
            const float fu = u - float(u0), fv = v - float(v0);
            for (int c = 0; c < 3; ++c) {
                const float expected = (texel(u0, v0, c) * (1 - fu) + texel(u0 + 1, v0, c) * fu) * (1 - fv) +
                                       (texel(u0, v0 + 1, c) * (1 - fu) + texel(u0 + 1, v0 + 1, c) * fu) * fv;
                const uint32_t pixel = frame[(top + y) * kStride + left + x];
                worst = std::max(worst, std::abs(int((pixel >> (8 * c)) & 0xFF) - int(std::lround(expected))));
            }
        }
    }
    EXPECT_LE(worst, 4) << "the icon does not show its frame scaled to its size";
    // Around the icon the page stays.
    EXPECT_EQ(frame[(top - 2) * kStride + left - 2] & 0xFFFFFF, 0x402010u);
    icon.reset();
}

TEST_F(IconTest, MusicAloneLeavesTheQuadToTheFillColour) {
    const auto flac = FlacWriter::Encode(FlacWriter::Pattern(4 * 4096), {});
    ASSERT_FALSE(flac.empty());
    PhMiconDataRef music(new IconData(flac));
    auto a = MakeIcon();
    auto b = MakeIcon();
    for (PhMicon* icon : {a.get(), b.get()}) {
        icon->SetMusic(music);
        icon->Play();
    }
    auto* aDraw = static_cast<PhMiconDraw*>(a->DrawObject());
    auto* bDraw = static_cast<PhMiconDraw*>(b->DrawObject());
    auto draws = DrawIcon(a);
    ASSERT_NE(aDraw->MusicPlayer(), nullptr);
    EXPECT_EQ(aDraw->MoviePlayer(), nullptr);
    EXPECT_EQ(PhMicon::IsAnyPlaying(), 1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Register(kCmdTextureEnable), 0u);
    EXPECT_TRUE(TestEnv::WaitFor([&] { return a->IsPlaying(0xF0) == 1; }));
    EXPECT_EQ(a->IsPlaying(0x0F), 0);
    // One music at a time: the second icon waits for the slot.
    DrawIcon(b);
    EXPECT_EQ(bDraw->MusicPlayer(), nullptr);
    a->SetMusic(nullptr);  // ends the player; the data are none now
    EXPECT_EQ(aDraw->MusicPlayer(), nullptr);
    DrawUntil(b, [&] { return bDraw->MusicPlayer() != nullptr; });
    DrawIcon(a);
    EXPECT_EQ(aDraw->MusicPlayer(), nullptr);
    a.reset();
    b.reset();
}

TEST_F(IconTest, DestroyingAPlayingIconStopsItsPlayersAndReleasesItsData) {
    const auto movie = Movie(30);
    ASSERT_FALSE(movie.file.empty());
    const auto flac = FlacWriter::Encode(FlacWriter::Pattern(4 * 4096), {});
    ASSERT_FALSE(flac.empty());
    std::atomic<int> freed{0};
    auto icon = MakeIcon();
    IconListener first;
    first.On(icon, PhMiconCallback::kFirstFrame);
    {
        // The icon and its players hold the only references; every play flag is set.
        icon->SetMovie(PhMiconDataRef(new IconData(movie.file, &freed)));
        icon->SetMusic(PhMiconDataRef(new IconData(flac, &freed)));
    }
    icon->Play();
    DrawUntil(icon, [&] { return first.fired > 0 && icon->IsPlaying(0xF0) == 1; });
    EXPECT_EQ(std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load(), 1);
    EXPECT_EQ(icon->Destroy(), 1);
    EXPECT_TRUE(icon.release()->CollectDestroyed());
    // The players end on their own threads and give the last references back there.
    EXPECT_TRUE(TestEnv::WaitFor([&] { return freed.load() == 2; }));
    EXPECT_TRUE(TestEnv::WaitFor([] { return PhMicon::IsAnyPlaying() == 0; }));
}

}  // namespace icon_test

namespace icon_test {

// A page with a camera and a playing icon, through the widget system's frames: the camera
// draws the icon's quad with the icon's world matrix and the movie's first frame on it.
TEST(IconFrame, APlayingIconInASceneIsDrawnByTheCamera) {
    const auto movie = IconTest::Movie();
    ASSERT_FALSE(movie.file.empty());
    AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
    ASSERT_EQ(qorWaveInit(), 0);
    {
        FrameDriver driver;
        ASSERT_TRUE(driver.Started());
        auto* scene = new PhScene;
        new PhCamera(scene);
        auto* icon = new PhMicon(scene, nullptr);
        const Vector4 position{10.0f, 20.0f, 0.0f, 1.0f};
        const Vector4 size{64.0f, 48.0f, 1.0f, 1.0f};
        icon->SetPosition(&position, nullptr);
        icon->SetSize(&size);
        IconListener first;
        icon->SetCallback(PhMiconCallback::kFirstFrame, IconListener::Call, &first);
        icon->SetPlayFlags(PhMiconPlay::kVideo);
        icon->SetMovie(PhMiconDataRef(new IconData(movie.file)));
        icon->Play();
        std::vector<GeTrace::Draw> quads;
        for (int i = 0; i < 3000 && first.fired == 0; ++i) {
            GeTrace::Clear();
            driver.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(first.fired, 1);
        for (const GeTrace::Draw& d : GeTrace::Draws()) {
            if (d.command == kCmdBezier) quads.push_back(d);
        }
        ASSERT_EQ(quads.size(), 1u);
        ExpectQuad(quads[0], 64.0f, 48.0f);
        EXPECT_FLOAT_EQ(quads[0].world[9], 10.0f);
        EXPECT_FLOAT_EQ(quads[0].world[10], 20.0f);
        EXPECT_EQ(quads[0].Register(kCmdTextureEnable), 1u);
        double psnr = 0;
        EXPECT_EQ(IdentifyTexture(movie, quads[0], &psnr), 0);
        EXPECT_GE(psnr, 35.0);
        scene->Destroy();
        driver.Frame();
    }
    EXPECT_TRUE(TestEnv::WaitFor([] { return PhMicon::IsAnyPlaying() == 0 && MpegControl::LiveDecoders() == 0; }));
    EXPECT_TRUE(TestEnv::WaitFor([] { return HostControl::SemaphoreCount("audio_canput") == 0; }));
    qorWaveExit();
    AudioControl::SetPacing(AudioControl::Pacing::kManual);
}

}  // namespace icon_test
