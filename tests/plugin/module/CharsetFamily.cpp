// The character encodings.
#include "PluginCheck.h"
#include "hux/Charset.h"
#include "hux/Libc.h"

PLUGIN_FAMILY(Charset) {
    // 0xD83D 0xDE00 is a surrogate pair for one character, so the three units before the
    // terminator count as two characters.
    const char16_t grin[] = {0xD83D, 0xDE00, u'!', 0};
    char utf8[8] = {};
    EXPECT_TRUE(qorHuxUtf16ToUtf8(utf8, sizeof utf8, grin) == 2);
    EXPECT_TRUE(qorHuxStrcmp(utf8, "\xF0\x9F\x98\x80!") == 0);
    EXPECT_TRUE(qorHuxUtf16CountChars(grin) == 2);
    char16_t back[4] = {};
    // The size is in bytes: the 8 of back hold exactly the pair, '!' and the terminator.
    EXPECT_TRUE(qorHuxUtf8ToUtf16(back, sizeof back, utf8) == 2);
    EXPECT_TRUE(back[0] == 0xD83D && back[1] == 0xDE00 && back[2] == u'!' && back[3] == 0);
    EXPECT_TRUE(qorHuxUtf8ToUtf16(back, 6, utf8) == 1);  // room for the pair, not the '!'
    CharsetOps ops;
    EXPECT_TRUE(qorHuxGetCharsetOps(17, &ops) == 0);
    EXPECT_TRUE(qorHuxGetCharsetOps(13, &ops) == 13);
}
