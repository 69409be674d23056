// Arbitrary UTF-16 text laid out by a text primitive: lone surrogates, line feeds, image-font
// symbols, characters no font has, in a box, wrap, break rules, alignment, clipping, auto-size
// and line spacing from the input; then the caret moved and the text edited and laid out
// again. Fonts of fixed advances (Latin; wide characters) and an image font are installed once.
//
// Input: 10 control bytes, then the text as UTF-16 little-endian units.
//   0-1 box width, 2 box height, 3 wrap, clip and marks, 4 break rules, 5 horizontal alignment,
//   6 auto-size and font size, 7 line spacing, 8 caret, 9 the edit made afterwards
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzDataRoot.h"
#include "hux/String.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "support/FontWriter.h"
#include "support/ImageFontWriter.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/PhTextPrim.h"
#include "FuzzOptions.h"

// The 8,192 bytes it reads.
HUX_FUZZ_MAX_LEN(8192)

namespace {

constexpr size_t kControlBytes = 10;
// Fixed point with 6 fraction bits, as are the glyph metrics below: 72 becomes 4608 and 14 becomes
// 896. At 72 dots per inch a point is one pixel.
constexpr uint32_t kDpi = 72 << 6;
constexpr uint32_t kPoints = 14 << 6;

// These two live at file scope because the descriptor is made from s_imageFont and its address is
// handed to the image font library, both inside InstallOnce, which they must outlive.
imagefontwriter::Written s_imageFont;
ImageFontDescriptor s_imageFontDescriptor;

void SetU32(const std::string& category, const char* name, uint32_t value) {
    HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, sizeof value);
}
void SetString(const std::string& category, const char* name, const std::string& value) {
    HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_STR, value.data(), static_cast<uint32_t>(value.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // Stops the run at once, since without its font files the target would exercise little of the
    // layout.
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A font of the codes, each glyph a block of rows `advance` pixels apart.
std::vector<uint8_t> FixedFont(const std::vector<uint32_t>& codes, int32_t advance) {
    fontwriter::Font font;
    font.version = 2;
    font.hSize = font.vSize = kPoints;
    font.hResolution = font.vResolution = kDpi;
    for (int i = 0; i < 10; ++i) font.metrics[i] = 64 * (i + 1);
    font.maxBitmapWidth = static_cast<int16_t>(advance);
    font.maxBitmapHeight = 10;
    for (uint32_t code : codes) {
        fontwriter::Glyph g;
        g.code = code;
        // Two pixels narrower than the advance and set in by one, so each glyph keeps an empty
        // column on both sides: an advance of 10 gives 1 + 8 + 1.
        g.bitmap.width = static_cast<uint32_t>(advance - 2);
        g.bitmap.height = 10;
        g.bitmap.left = 1;
        g.bitmap.top = 10;
        // One byte per pixel with a value from 1 to 15, never 0, so no glyph is blank; code 0x41
        // (65) gives 6.
        g.bitmap.pixels.assign(g.bitmap.width * g.bitmap.height, static_cast<uint8_t>(code % 15 + 1));
        g.metrics[0][0] = static_cast<int32_t>(g.bitmap.width) * 64;
        g.metrics[0][1] = 10 * 64;
        g.metrics[3][0] = advance * 64;
        g.metrics[3][1] = 14 * 64;
        font.glyphs.push_back(g);
    }
    return fontwriter::Write(font);
}

void InstallOnce() {
    // The static's initializer runs on the first input only, and later calls just test its result.
    // The registry entries and font files must all be in place before qorHuxFontMgrInit at its
    // end.
    static const bool installed = [] {
        DeviceWindow::EnsureMapped();
        // Static, so the data root stays until the process ends and not just until this lambda
        // returns.
        static FuzzDataRoot root;
        const std::string fonts = HostControl::DeviceFolder("flash0:") + "/font";
        std::filesystem::create_directories(fonts);
        SetString("/DATA/FONT", "path_name", "flash0:/font");
        // Must match the number of INFO categories the loop below writes, INFO0 and INFO1.
        SetU32("/DATA/FONT", "num_fonts", 2);
        const char* files[] = {"wide.fnt", "latin.fnt"};
        for (uint32_t i = 0; i < 2; ++i) {
            const std::string category = "/DATA/FONT/PROPERTY/INFO" + std::to_string(i);
            for (const char* key : {"h_size", "v_size"}) SetU32(category, key, kPoints);
            for (const char* key : {"h_resolution", "v_resolution"}) SetU32(category, key, kDpi);
            for (const char* key : {"weight", "sub_style", "region_code", "country_code", "extra_attributes",
                                    "expire_date"})
                SetU32(category, key, 0);
            SetU32(category, "family_code", 1);
            SetU32(category, "style", 1);
            // The fonts share family and style and differ here: 1 for the wide font, 2 for the
            // Latin one.
            SetU32(category, "language_code", i == 0 ? 1 : 2);
            SetString(category, "font_name", files[i]);
            SetString(category, "file_name", files[i]);
        }
        std::vector<uint32_t> latin;
        for (uint32_t c = 0x20; c < 0x7F; ++c) latin.push_back(c);
        WriteFile(fonts + "/latin.fnt", FixedFont(latin, 10));
        // Only these six codes and 0x20 to 0x7E have glyphs in the two fonts, so most input units
        // take the missing-character path.
        WriteFile(fonts + "/wide.fnt", FixedFont({0x3002, 0x3042, 0x4E00, 0x4E01, 0xAC00, 0xFF01}, 14));
        s_imageFont = imagefontwriter::Write({imagefontwriter::PatternGlyph(0xF8C0, 16, 16, 1),
                                              imagefontwriter::PatternGlyph(0xF8C8, 21, 16, 2)});
        // The path is set before Descriptor is called, so that the descriptor is made from the
        // complete record.
        s_imageFont.path = "flash0:/font/imagefuzz.bin";
        WriteFile(fonts + "/imagefuzz.bin", s_imageFont.file);
        s_imageFontDescriptor = s_imageFont.Descriptor(kImageFontGlyphSet);
        qorHuxImageFontOpen(1, &s_imageFontDescriptor);
        return qorHuxFontMgrInit(1 << 20) != 0;
    }();
    if (!installed) std::abort();
}

void LayOut(PhTextPrim& prim) {
    // Clears the hand-over flag before each pass, then lays out and applies the result in the same
    // call, so the edits that follow work on a finished layout.
    prim.m_flags.fetch_and(~TextFlag::kHandOver);
    prim.Layout();
    prim.ApplyLayout();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lower bound is what lets c[0] to c[9] be read unchecked below; exactly 10 bytes means an
    // empty text.
    if (size < kControlBytes || size > 8192) return 0;
    InstallOnce();
    const uint8_t* c = data;
    String16 text;
    // Stops before a lone last byte: 13 bytes of input give one unit. Units are not checked for
    // pairing, so lone surrogates get through.
    for (size_t i = kControlBytes; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        text.Append(&unit, 1);
    }
    auto* prim = new PhTextPrim(qorHuxGetDefaultRenderParam(), nullptr);
    // Width is 0 to 1199 and height 0 to 510 in steps of 2, so empty boxes occur. Bytes FF FF give
    // 65535 % 1200 = 735.
    const Vector4 box{static_cast<float>((c[0] | c[1] << 8) % 1200), static_cast<float>(c[2] * 2), 0, 0};
    prim->SetParamVector(TextParam::kSize, &box);
    // Byte 3 is split three ways: 0x2D gives wrap 1, clip 1 and marks 5.
    prim->SetParamByte(TextParam::kWrap, c[3] & 3);
    prim->SetParamInt(TextParam::kClip, (c[3] >> 2) & 1);
    prim->SetParamInt(TextParam::kMarks, c[3] >> 3);
    prim->SetParamByte(TextParam::kBreakRules, c[4]);
    prim->SetParamInt(TextParam::kHAlign, c[5] % 4);
    prim->SetParamInt(TextParam::kAutoSize, c[6] & 0x0F);
    // The high four bits give sizes from 4 to 49 in steps of 3: 0x5A means auto-size 10 and font
    // size 19.
    prim->SetParamFloat(TextParam::kFontSize, 4.0f + static_cast<float>(c[6] >> 4) * 3.0f);
    // Read as signed, so spacing runs from -16 to 15.875 and lines may overlap; 0xF8 gives -1.
    prim->SetParamFloat(TextParam::kLineSpacing, static_cast<int8_t>(c[7]) / 8.0f);
    prim->SetParamByte(TextParam::kNoImageGlyphs, c[9] >> 7);
    prim->SetString(&text);
    LayOut(*prim);

    const uint32_t length = static_cast<uint32_t>(text.Length());
    // The remainder by length + 1 allows the position after the last unit, too.
    prim->SetCaret(length == 0 ? 0 : c[8] % (length + 1));
    // The low three bits pick one edit, with 7 falling to the default. The bits above serve as its
    // argument in cases 4 and 5, so they overlap with the image-glyph bit.
    switch (c[9] & 7) {
    case 0: prim->MoveCaretDown(c[8] % 5); break;
    case 1: prim->MoveCaretUp(c[8] % 5); break;
    // Signed, so the count runs from -128 to 127, zero included.
    case 2: prim->DeleteAtCaret(static_cast<int8_t>(c[8])); break;
    case 3: prim->InsertAtCaret(&text); break;
    // Neither number is fitted to the text length, so ranges past the end are tried: c[9] = 0x2C
    // picks this case and passes 5.
    case 4: prim->ReplaceText(c[8] % 7, c[9] >> 3, &text); break;
    case 5: prim->AddStyleRange(c[9] >> 3, c[8], c[8] % 9); break;
    case 6: prim->SetScrollLine(c[8] / 4.0f); break;
    default: prim->ScrollToCaret(); break;
    }
    // The second pass runs over whatever the edit left behind, such as a moved caret, changed text
    // or new style range.
    LayOut(*prim);
    // Each input makes and releases its own primitive, so no text or caret carries over to the
    // next; only the installed fonts stay.
    PhTextPrim::Release(prim);
    return 0;
}
