// The wave library's voice calls, the font manager's exported words, before either starts, and
// media data made and counted by the plug-in, freed in the plug-in by the last release.
#include "PluginCheck.h"
#include "hux/FontMgr.h"
#include "hux/MiconData.h"
#include "hux/Wave.h"

namespace {

int s_musicFreed = 0;

class PluginMusic : public PhMiconData {
public:
    PluginMusic() : PhMiconData(kBytes, sizeof kBytes) {}
    ~PluginMusic() override { ++s_musicFreed; }

private:
    static constexpr unsigned char kBytes[4] = {'f', 'L', 'a', 'C'};
};

}  // namespace

PLUGIN_FAMILY(Media) {
    EXPECT_TRUE(qorWaveIsPlaying(9) < 0);  // no such voice
    EXPECT_TRUE(qorWaveSetVoice(0, nullptr, -1, 0) != 0);
    EXPECT_TRUE(qorHuxFontMgrGetFontCount() == 0);
    {
        PhMiconDataRef first(new PluginMusic);
        PhMiconDataRef second = first;
        EXPECT_TRUE(first->m_refCount == 2);
        first = nullptr;
        EXPECT_TRUE(s_musicFreed == 0 && second->m_refCount == 1);
    }
    EXPECT_TRUE(s_musicFreed == 1);
}
