/*
 * Builds one small version 2 font in memory and runs the font manager on it. The bytes are made
 * once and live until the program ends, so the pointer handed to the image slots stays valid
 * across tests. StartManager fills the slots before it starts the manager, and StopManager ends
 * the manager before it empties them.
 */
#include "text/FixedFont.h"

#include <gtest/gtest.h>

#include "text/FontFixture.h"
#include "text/FontMgr.h"

namespace fixedfont {

const std::vector<uint8_t>& Bytes() {
    static const std::vector<uint8_t> bytes = [] {
        fontwriter::Font font;
        font.version = 2;
        font.hSize = font.vSize = 14 << 6;
        for (int i = 0; i < 10; ++i) font.metrics[i] = 64 * (i + 1);
        font.metrics[2] = kMetric2;
        font.maxBitmapWidth = 8;
        font.maxBitmapHeight = 12;
        std::vector<uint32_t> codes = {' ', '.', 0x21E9, 0x25C1, 0x3042};
        for (uint32_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
        for (uint32_t code : codes) {
            fontwriter::Glyph g;
            g.code = code;
            // The code seeds the pattern, so glyphs of one size get different noise. The space
            // gets a pattern too and is not a blank glyph here.
            g.bitmap = fonttest::PatternBitmap(6, 9, code);
            g.bitmap.left = 1;
            g.bitmap.top = 9;
            g.metrics[0][0] = 6 * 64;
            g.metrics[0][1] = 9 * 64;
            g.metrics[1][0] = 64;
            g.metrics[2][0] = 9 * 64;
            g.metrics[3][0] = kAdvance * 64;
            g.metrics[3][1] = 12 * 64;
            font.glyphs.push_back(g);
        }
        return fontwriter::Write(font);
    }();
    return bytes;
}

void StartManager() {
    static const bool installed = [] {  // the registry is written through to disk: once
        fonttest::InstallStandardFonts();
        return true;
    }();
    (void)installed;
    for (uint32_t slot : {0u, 1u, 3u, 4u}) {
        qorHuxFontMgrSetFontImage(slot, Bytes().data(), static_cast<uint32_t>(Bytes().size()));
    }
    // A failed assertion returns from this function only; the calling test runs on unless it
    // checks for the failure.
    ASSERT_EQ(1, qorHuxFontMgrInit(1u << 20));
}

void StopManager() {
    qorHuxFontMgrTerm();
    for (uint32_t slot = 0; slot < kFontSlots; ++slot) qorHuxFontMgrSetFontImage(slot, nullptr, 0);
}

}  // namespace fixedfont
