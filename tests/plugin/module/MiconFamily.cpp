// The moving icon as a plug-in builds it: the exported constructor with the default draw
// object, the forwarders, and media data the plug-in counts, released when the icon goes.
#include "PluginCheck.h"
#include "hux/Micon.h"

namespace {

int s_iconDataFreed = 0;

class PluginMovie : public PhMiconData {
public:
    // The bytes are a static member, so they already exist when the base constructor receives
    // them, before any part of this object is built.
    PluginMovie() : PhMiconData(kBytes, sizeof kBytes) {}
    ~PluginMovie() override { ++s_iconDataFreed; }

private:
    // Four bytes are given and the other twelve are zero; the base is told all 16.
    static constexpr unsigned char kBytes[16] = {'Z', 'K', 'M', 'V'};
};

}  // namespace

PLUGIN_FAMILY(Micon) {
    EXPECT_TRUE(PhMicon::IsAnyPlaying() == 0);
    auto* icon = new PhMicon(nullptr, nullptr);
    // The constructor was given no draw object, yet the icon has one.
    EXPECT_TRUE(icon->m_categories == 0x100 && icon->DrawObject() != nullptr);
    {
        PhMiconDataRef movie(new PluginMovie);
        EXPECT_TRUE(icon->SetMovie(movie) == 0);
        PhMiconDataRef out;
        // The three references are movie, the icon's own and out.
        EXPECT_TRUE(icon->GetMovie(&out) == 0 && out.Get() == movie.Get() && movie->m_refCount == 3);
        // Reading back the empty music overwrites out and so drops its reference to the movie.
        // When the scope ends, movie goes too and the icon holds the last one.
        EXPECT_TRUE(icon->SetMusic(PhMiconDataRef()) == 0 && icon->GetMusic(&out) == 0 && !out);
    }
    const Vector4 fill{0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_TRUE(icon->SetFillColor(&fill) == 0 && icon->GetFillColor()->x == 0.5f);
    EXPECT_TRUE(icon->SetPlayFlags(0x1) == 0 && icon->GetPlayFlags() == 0x1);
    EXPECT_TRUE(icon->SetLoop(0) == 0 && icon->GetLoop() == 0);
    EXPECT_TRUE(icon->SetVolume(0.5f) == 0 && icon->GetVolume() == 0.5f);
    // A range whose ends are equal is accepted but leaves no range, so GetRange answers null; 1 to
    // 2 below gives a real one.
    EXPECT_TRUE(icon->SetRange(5.0f, 5.0f) == 0 && icon->GetRange() == nullptr);
    EXPECT_TRUE(icon->SetRange(1.0f, 2.0f) == 0 && icon->GetRange()[1] == 2.0f);
    // GetOption answers only the bits that are set within the mask: 0x3 asks for two and 0x2 comes
    // back.
    EXPECT_TRUE(icon->SetOption(0x2, 1) == 0x2 && icon->GetOption(0x3) == 0x2);
    EXPECT_TRUE(icon->Play() == 1 && icon->IsPlaying(0) == 1 && icon->IsPlaying(0xF0) == 0);
    EXPECT_TRUE(icon->GetVideoWidth() == 0 && icon->GetVideoHeight() == 0 && icon->GetCurrentTime() == 0.0f);
    EXPECT_TRUE(icon->Stop() == 0 && icon->IsPlaying(0) == 0);
    EXPECT_TRUE(icon->Destroy() == 1 && icon->CollectDestroyed());
    // Checked only after the collection, because the icon's reference is what kept the movie
    // alive.
    EXPECT_TRUE(s_iconDataFreed == 1);
}
