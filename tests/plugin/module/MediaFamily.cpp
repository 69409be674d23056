// The wave library's voice calls and the font manager's exported words, before either starts.
#include "PluginCheck.h"
#include "hux/FontMgr.h"
#include "hux/Wave.h"

PLUGIN_FAMILY(Media) {
    EXPECT_TRUE(qorWaveIsPlaying(9) < 0);  // no such voice
    EXPECT_TRUE(qorWaveSetVoice(0, nullptr, -1, 0) != 0);
    EXPECT_TRUE(qorHuxFontMgrGetFontCount() == 0);
}
