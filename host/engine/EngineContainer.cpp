/*
 * Serves litehtml as the page's drawing surface: it measures and paints text, boxes and pictures
 * on a pixman canvas, and reads sheets and pictures from the page's folder. PrepareHtml rewrites
 * the page's HTML and sets the byte allowance and custom properties that import_css goes on using.
 * Painting needs SetCanvas first; without a canvas the drawing calls paint nothing. Words that may
 * need reordering wait in m_line, and later fills, backgrounds and clip changes flush them first,
 * so things land in the order litehtml asked for them. m_clips bounds what is drawn, and
 * m_backgrounds remembers what lies under the text so that text of the same colour can be made
 * readable.
 */
#include "EngineContainer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <set>

#include <gumbo.h>

#include "EngineAddress.h"
#include "EngineBudget.h"
#include "EngineCssNesting.h"
#include "EngineHtml.h"
#include "EngineMedia.h"
#include "EngineWords.h"

using QuillViewEngineControl::PaintedBox;

namespace {

std::atomic<uint64_t> s_ownGlyphCount{0};
// Points at the counter in use, the one above until CountGlyphsIn names another. The pointer is
// atomic too, so it can be switched while another thread draws.
std::atomic<std::atomic<uint64_t>*> s_glyphsDrawn{&s_ownGlyphCount};

// Packs a colour as 0xAARRGGBB. The casts come before the shifts because a byte promoted to int
// and shifted by 24 would run into the sign bit from alpha 128 up.
uint32_t Argb(const litehtml::web_color& colour) {
    return uint32_t(colour.alpha) << 24 | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
}

pixman_color_t PixmanColour(uint32_t argb) {
    const uint32_t a = argb >> 24;
    // pixman wants colours multiplied by their alpha, in 16 bits a channel. The product is
    // rounded, then 257 spreads 0..255 over 0..65535: at alpha 128 a full channel gives (255 * 128
    // + 127) / 255 = 128, then 32896, the same as the alpha itself.
    auto channel = [a](uint32_t c) { return uint16_t((c * a + 127) / 255 * 257); };
    return pixman_color_t{channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF),
                          uint16_t(a * 257)};
}

// Boxes that do not meet give a width or height of 0, not a negative one, so callers need only
// test for an empty result.
litehtml::position Intersect(const litehtml::position& a, const litehtml::position& b) {
    int left = std::max(a.left(), b.left()), top = std::max(a.top(), b.top());
    int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    return litehtml::position(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace

// What a font handle given to litehtml points at: the face, plus the two line decorations that
// DrawText paints itself.
struct EngineContainer::Font {
    EngineFonts::Font* font;
    bool underline;
    bool lineThrough;
};

EngineContainer::EngineContainer(std::string folder, std::string address, int width, int height)
    : m_folder(std::move(folder)), m_base(std::move(address)), m_width(width), m_height(height),
      m_text(std::make_unique<EngineFonts::Fonts>()) {}

EngineContainer::~EngineContainer() {
    // The handles point at fonts that came from m_text, so they go first.
    m_fonts.clear();
    m_text.reset();
}

uint64_t EngineContainer::GlyphsDrawn() { return s_glyphsDrawn.load()->load(std::memory_order_relaxed); }

// The counter is borrowed and is written at each glyph drawn, so it must outlive all drawing or be
// replaced before it goes.
void EngineContainer::CountGlyphsIn(std::atomic<uint64_t>* counter) { s_glyphsDrawn = counter; }

// Starts painting on another canvas; canvas and boxes are borrowed, and boxes may be null when no
// record is wanted. The paper is compared whole with a 0xRRGGBB colour in TextColour, so its top
// byte has to be 0 for a match.
void EngineContainer::SetCanvas(pixman_image_t* canvas, std::vector<PaintedBox>* boxes, uint32_t paper) {
    // Held words were placed for the old canvas and under its clips, so they are drawn before
    // either is replaced.
    if (m_canvas) FlushLine();
    m_canvas = canvas;
    m_boxes = boxes;
    m_clips.clear();
    m_backgrounds.clear();
    m_paper = paper;
}

litehtml::uint_ptr EngineContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                litehtml::font_style italic, unsigned int decoration,
                                                litehtml::font_metrics* fm) {
    EngineBudget::Check();
    auto font = std::make_unique<Font>();
    font->font = m_text->Create(faceName ? faceName : "", size, weight, italic == litehtml::fontStyleItalic);
    font->underline = (decoration & litehtml::font_decoration_underline) != 0;
    font->lineThrough = (decoration & litehtml::font_decoration_linethrough) != 0;
    if (fm) {
        fm->ascent = font->font->ascent;
        fm->descent = font->font->descent;
        // The height is exactly ascent plus descent; DrawText relies on the descent to find the
        // baseline from the bottom of a word's box.
        fm->height = font->font->ascent + font->font->descent;
        fm->x_height = font->font->xHeight;
        // Spaces have to be drawn in decorated text, or the underline would break between words.
        fm->draw_spaces = font->underline || font->lineThrough;
    }
    // The vector holds pointers, so a Font stays at its address when the vector grows and the
    // handle returned below remains good.
    m_fonts.push_back(std::move(font));
    return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
}

void EngineContainer::delete_font(litehtml::uint_ptr) {}  // fonts live as long as the page

int EngineContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
    EngineBudget::Check();
    auto* font = reinterpret_cast<Font*>(handle);
    if (!font || !text) return 0;
    // Layout answers in 64ths of a pixel, so adding 32 before the shift rounds to the nearest: 700
    // is 10.9 pixels and gives 732 >> 6 = 11. The cap at half the int range leaves room for adding
    // such widths together.
    return int(std::min<int64_t>((m_text->Layout(*font->font, text, nullptr) + 32) >> 6, INT32_MAX / 2));
}

// The part of the canvas that may be painted now: the view, cut to the canvas and to each clip in
// m_clips. It is worked out afresh on each call, so pushing or popping a clip needs no other
// upkeep.
litehtml::position EngineContainer::Clip() const {
    litehtml::position clip(0, 0, m_width, m_height);
    if (m_canvas)
        clip = Intersect(clip, litehtml::position(0, 0, pixman_image_get_width(m_canvas), pixman_image_get_height(m_canvas)));
    for (const litehtml::position& c : m_clips) clip = Intersect(clip, c);
    return clip;
}

// pixman keeps a clip on the image until another is set, so each paint sets its own first. It
// copies the region, which is why the local one can be released at once. Needs a canvas.
void EngineContainer::ApplyClip() {
    litehtml::position clip = Clip();
    pixman_region32_t region;
    pixman_region32_init_rect(&region, clip.x, clip.y, unsigned(clip.width), unsigned(clip.height));
    pixman_image_set_clip_region32(m_canvas, &region);
    pixman_region32_fini(&region);
}

void EngineContainer::Fill(int x, int y, int width, int height, uint32_t argb) {
    // Words still held were asked for before this fill and must lie beneath it. When the fill is
    // an underline of a word being flushed, m_line is already empty and nothing recurses.
    if (!m_line.empty()) FlushLine();
    if (!m_canvas || width <= 0 || height <= 0 || (argb >> 24) == 0) return;
    // pixman's rectangle has 16-bit fields, so the box is cut to -32768..32767 before the casts. A
    // box from -40000 to 40000 becomes x -32768 with width 65535; one wholly beyond the range is
    // left with no width and paints nothing.
    litehtml::position box = Intersect(litehtml::position(x, y, width, height),
                                       litehtml::position(-32768, -32768, 65535, 65535));
    ApplyClip();
    pixman_color_t colour = PixmanColour(argb);
    pixman_rectangle16_t rect{int16_t(box.x), int16_t(box.y), uint16_t(box.width), uint16_t(box.height)};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, m_canvas, &colour, 1, &rect);
}

// Gives the colour to draw text in: the one asked for, unless it is exactly the colour beneath,
// where the text would vanish; then it is black or white.
uint32_t EngineContainer::TextColour(uint32_t argb, const litehtml::position& pos) const {
    // Translucent text is left alone.
    if ((argb >> 24) != 0xFF) return argb;
    // What lies under the text is the last background painted under its middle, else the paper:
    // borders, list markers and other text do not count (a first line's box may reach up into a
    // border of its own colour).
    const int x = pos.x + pos.width / 2, y = pos.y + pos.height / 2;
    uint32_t under = m_paper;
    // Newest first, since the last background painted is the one on top.
    for (auto background = m_backgrounds.rbegin(); background != m_backgrounds.rend(); ++background)
        if (x >= background->box.left() && x < background->box.right() && y >= background->box.top() &&
            y < background->box.bottom()) {
            under = background->rgb;
            break;
        }
    if (under != (argb & 0xFFFFFF)) return argb;
    // Brightness weighted by channel, 0 to 255. By now the colour beneath equals a masked one, so
    // its top byte is 0 and >> 16 leaves red alone. Blue on blue gives 114 * 255 / 1000 = 29 and
    // turns white; white on white gives 255 and turns black.
    const uint32_t luma = (299 * (under >> 16) + 587 * (under >> 8 & 0xFF) + 114 * (under & 0xFF)) / 1000;
    return luma >= 128 ? 0xFF000000u : 0xFFFFFFFFu;
}

// Records the visible part of a painted background for TextColour. Entries are dropped from the
// end only, and the loop stops at the first one not wholly covered, so the list keeps its painting
// order.
void EngineContainer::NoteBackground(const litehtml::position& box, uint32_t rgb) {
    const litehtml::position shown = Intersect(box, Clip());
    if (shown.width <= 0 || shown.height <= 0) return;
    // One painted over earlier ones wholly hides them: the list stays as long as what shows.
    while (!m_backgrounds.empty() && m_backgrounds.back().box.left() >= shown.left() &&
           m_backgrounds.back().box.right() <= shown.right() && m_backgrounds.back().box.top() >= shown.top() &&
           m_backgrounds.back().box.bottom() <= shown.bottom())
        m_backgrounds.pop_back();
    m_backgrounds.push_back({shown, rgb});
}

// Draws a word at once when nothing is held and neither the word nor its line runs right to left;
// otherwise the word joins m_line. A word at another height, or one starting left of the last
// word's right edge, begins a new line and flushes the old.
void EngineContainer::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                                litehtml::web_color color, const litehtml::position& pos) {
    auto* font = reinterpret_cast<Font*>(handle);
    if (!m_canvas || !font || !text) return;
    // litehtml places a line's words left to right; words of a right-to-left run, and every
    // word of a right-to-left paragraph, are held until the line ends and then drawn in its order.
    if (!m_line.empty() && (pos.y != m_line.back().pos.y || pos.height != m_line.back().pos.height ||
                            pos.x < m_line.back().pos.right()))
        FlushLine();
    const EngineFonts::Direction direction = EngineFonts::FirstStrong(text);
    // The first held word settles the direction of the whole line, and later ones copy it.
    // m_directions is kept in page coordinates while pos is relative to the tile being painted,
    // hence the origin added to both axes.
    const bool rightToLeftLine =
        m_line.empty() ? !m_directions.empty() &&
                             EngineDirection::RightToLeftAt(m_directions, pos.x + m_originX, pos.y + m_originY + pos.height / 2)
                       : m_line.front().rightToLeftLine;
    if (m_line.empty() && direction != EngineFonts::Direction::kRightToLeft && !rightToLeftLine) {
        DrawText(text, font, color, pos);
        return;
    }
    // Once one word is held the rest of the line is held too, left-to-right words included,
    // because FlushLine needs them to see where a run ends.
    m_line.push_back({text, font, color, pos, direction, rightToLeftLine});
}

namespace {

// Reverses the order of words first..last within the stretch of line they take.
template <typename Word>
void Mirror(std::vector<Word>& line, size_t first, size_t last) {
    int left = line[first].pos.x, right = line[first].pos.right();
    for (size_t k = first; k <= last; ++k) left = std::min(left, line[k].pos.x), right = std::max(right, line[k].pos.right());
    // Reflects each box within the stretch, so words of unlike width keep their gaps. Words at
    // 10..30 and 35..75 have ends summing to 85: the first moves to 85 - 30 = 55, the second to 85
    // - 75 = 10, and the gap of 5 remains.
    for (size_t k = first; k <= last; ++k) line[k].pos.x = left + right - line[k].pos.right();
}

}  // namespace

void EngineContainer::FlushLine() {
    std::vector<LineWord> line;
    // Emptied before anything is drawn: DrawText may call Fill for an underline, and Fill flushes
    // whatever m_line still holds.
    line.swap(m_line);
    if (line.empty()) return;
    using EngineFonts::Direction;
    // A right-to-left paragraph reads its line from the right; then each run against the base
    // direction, from one such word to the last with only neutral words between, is turned.
    const bool rightToLeft = line.front().rightToLeftLine;
    const Direction base = rightToLeft ? Direction::kRightToLeft : Direction::kLeftToRight;
    const Direction against = rightToLeft ? Direction::kLeftToRight : Direction::kRightToLeft;
    // The whole line is turned first, which also turns its left-to-right runs; the loop below
    // turns those a second time, so they read left to right again at their new place.
    if (rightToLeft) Mirror(line, 0, line.size() - 1);
    for (size_t i = 0; i < line.size();) {
        if (line[i].direction != against) {
            ++i;
            continue;
        }
        // The run ends at its last word against the base, so trailing neutral words stay where the
        // base puts them. In a left-to-right line held as R n R n L, the first three words are
        // turned and the second n keeps its place.
        size_t last = i;
        for (size_t j = i + 1; j < line.size() && line[j].direction != base; ++j)
            if (line[j].direction == against) last = j;
        Mirror(line, i, last);
        i = last + 1;
    }
    // Mirror moved only the positions; the words are still in the order litehtml gave them.
    for (const LineWord& word : line) DrawText(word.text.c_str(), word.font, word.color, word.pos);
}

void EngineContainer::DrawText(const char* text, Font* font, litehtml::web_color color, const litehtml::position& pos) {
    // Text wholly outside the clip costs nothing, however long it is.
    const litehtml::position clip = Clip();
    const int reach = font->font->size * 2;  // how far a glyph's ink may stray from its advance
    if (pos.y >= clip.bottom() || pos.bottom() <= clip.top() || pos.x >= clip.right() ||
        int64_t(pos.x) + pos.width + reach <= clip.left())
        return;
    // Recorded after the clip test, so text left out of this canvas is left out of the list too,
    // and with the colour the page asked for, not the one TextColour may put in its place.
    if (m_boxes) m_boxes->push_back({PaintedBox::kText, pos.x, pos.y, pos.width, pos.height, text, Argb(color), false});
    const uint32_t argb = TextColour(Argb(color), pos);
    const int baseline = pos.bottom() - font->font->descent;
    ApplyClip();
    pixman_color_t colour = PixmanColour(argb);
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    // Lays the text out once more, now with a callback for each glyph; returning false ends the
    // layout early, returning true moves on to the next glyph.
    m_text->Layout(*font->font, text, [&](const EngineFonts::Glyph& glyph) {
        // Glyph positions are in 64ths of a pixel from the start of the word, rounded here to
        // whole pixels.
        const int64_t x = pos.x + ((glyph.x + 32) >> 6);
        if (x - reach >= clip.right()) return false;  // glyphs are in visual order: the rest lie further right
        // The advance is rounded up and the reach added, so a glyph is skipped unrendered only
        // when its ink cannot touch the clip; later ones may still be inside.
        if (x + ((glyph.advance + 63) >> 6) + reach <= clip.left()) return true;
        s_glyphsDrawn.load(std::memory_order_relaxed)->fetch_add(1, std::memory_order_relaxed);
        const EngineFonts::Bitmap* bitmap = m_text->Render(glyph);
        if (!bitmap) return true;
        const int left = int(x) + bitmap->left;
        // Glyph heights grow upwards from the baseline and canvas rows grow downwards, so both the
        // offset and the bitmap's top are subtracted.
        const int top = baseline - int((glyph.y + 32) >> 6) - bitmap->top;
        if (left >= clip.right() || left + bitmap->width <= clip.left() || top >= clip.bottom() ||
            top + bitmap->rows <= clip.top())
            return true;
        // The mask borrows the bitmap's bytes without copying them, so it is released before the
        // callback returns. pixman needs the stride to be a multiple of 4.
        pixman_image_t* mask =
            pixman_image_create_bits(PIXMAN_a8, bitmap->width, bitmap->rows,
                                     reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bitmap->coverage.data())),
                                     bitmap->stride);
        pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, m_canvas, 0, 0, 0, 0, left, top, bitmap->width,
                                 bitmap->rows);
        pixman_image_unref(mask);
        return true;
    });
    pixman_image_unref(solid);
    // The lines take the corrected colour, to match the glyphs. The strike sits a third of the
    // ascent above the baseline: 4 pixels up for an ascent of 12.
    if (font->underline) Fill(pos.x, baseline + 1, pos.width, 1, argb);
    if (font->lineThrough) Fill(pos.x, baseline - font->font->ascent / 3, pos.width, 1, argb);
}

// Both are asked for whenever litehtml converts a length: the load's budget is checked there too.
int EngineContainer::pt_to_px(int pt) const {
    EngineBudget::Check();
    // Multiplied before dividing, to lose only the last fraction: 12pt gives 16 pixels and 10pt
    // gives 13.
    return pt * 96 / 72;
}
int EngineContainer::get_default_font_size() const {
    EngineBudget::Check();
    return kDefaultFontSize;
}
const litehtml::tchar_t* EngineContainer::get_default_font_name() const { return "sans-serif"; }

// Discs and squares are both painted as a filled box and circles as a one-pixel outline of it; the
// other kinds are written as text.
void EngineContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    FlushLine();
    const litehtml::position& p = marker.pos;
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_disc:
    case litehtml::list_style_type_square:
        Fill(p.x, p.y, p.width, p.height, Argb(marker.color));
        return;
    case litehtml::list_style_type_circle:
        Fill(p.x, p.y, p.width, 1, Argb(marker.color));
        Fill(p.x, p.bottom() - 1, p.width, 1, Argb(marker.color));
        Fill(p.x, p.y, 1, p.height, Argb(marker.color));
        Fill(p.right() - 1, p.y, 1, p.height, Argb(marker.color));
        return;
    default:
        if (marker.font) {
            std::string number = EngineHints::MarkerText(marker.marker_type, marker.index);
            int width = text_width(number.c_str(), marker.font);
            // Set against the right edge of the marker box, so numbers of unlike length line up on
            // the side next to the item. It goes through draw_text, so it takes part in the
            // ordering of right-to-left lines.
            draw_text(hdc, number.c_str(), marker.font, marker.color,
                      litehtml::position(p.right() - width, p.y, width, p.height));
        }
        return;
    }
}

// Gives the full address of a reference, or an empty string when EngineAddress refuses it. A
// missing or empty base means the page's own.
std::string EngineContainer::Resolve(const char* src, const char* baseUrl) const {
    std::string base = baseUrl && *baseUrl ? baseUrl : m_base;
    EngineAddress::Resolved resolved = EngineAddress::Resolve(base, src ? src : "", m_folder);
    return resolved.refusal == EngineAddress::Refusal::kNone ? resolved.address : std::string();
}

// Gives the decoded picture for a reference, reading it on first use, or null when it is refused,
// unreadable or past the page's pixel allowance.
const EnginePicture::Picture* EngineContainer::PictureFor(const char* src, const char* baseUrl) {
    std::string address = Resolve(src, baseUrl);
    if (address.empty()) return nullptr;
    auto found = m_pictures.find(address);
    if (found != m_pictures.end()) return found->second.pixels.empty() ? nullptr : &found->second;
    // The entry is made before the file is read, so a picture that fails stays in the cache
    // without pixels and is not tried again on the next layout or paint.
    EnginePicture::Picture& picture = m_pictures[address];
    // Once the allowance is spent new pictures stay empty. This also keeps the subtraction below
    // from wrapping round.
    if (m_picturePixels >= kMaxPagePixels) return nullptr;
    EngineAddress::Resolved resolved = EngineAddress::Resolve({}, address);
    std::vector<char> bytes;
    if (EngineAddress::Read(m_folder, resolved.path, kMaxPictureFile, &bytes) == EngineAddress::Refusal::kNone)
        EnginePicture::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture,
                              kMaxPagePixels - m_picturePixels);
    m_picturePixels += picture.pixels.size();
    return picture.pixels.empty() ? nullptr : &picture;
}

// Fills the cache early; the sizing and painting calls would otherwise read the picture
// themselves.
void EngineContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    PictureFor(src, baseurl);
}

void EngineContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                     litehtml::size& sz) {
    EngineBudget::Check();
    const EnginePicture::Picture* picture = PictureFor(src, baseurl);
    // A picture that cannot be had measures 0 by 0.
    sz.width = picture ? int(picture->width) : 0;
    sz.height = picture ? int(picture->height) : 0;
}

void EngineContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
    FlushLine();
    if (!m_canvas) return;
    const litehtml::position& clip = bg.clip_box;
    const uint32_t colour = Argb(bg.color);
    // A translucent fill shows a mix with what lies below it, so no single colour is noted for it.
    // A wholly transparent one changes nothing and is not noted.
    if (colour >> 24) NoteBackground(clip, colour >> 24 == 0xFF ? colour & 0xFFFFFF : kUnknownColour);
    Fill(clip.x, clip.y, clip.width, clip.height, colour);
    if (bg.image.empty()) return;
    const EnginePicture::Picture* picture = PictureFor(bg.image.c_str(), bg.baseurl.c_str());
    int width = bg.image_size.width, height = bg.image_size.height;
    if (!picture || width <= 0 || height <= 0) return;
    std::string address = Resolve(bg.image.c_str(), bg.baseurl.c_str());
    if (m_boxes)
        m_boxes->push_back({PaintedBox::kPicture, bg.position_x, bg.position_y, width, height, address, 0, false});
    // The image borrows the cached pixels, which pixman only reads as a source; the const_cast is
    // there for its signature.
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8b8g8r8, int(picture->width), int(picture->height),
        const_cast<uint32_t*>(picture->pixels.data()), int(picture->width * 4));
    // Scaled to the box litehtml gave the picture.
    pixman_transform_t transform;
    // The transform runs from canvas to picture, so the scale is picture size over box size: a
    // picture 200 wide in a box of 100 steps 2.0 source pixels for each one drawn.
    pixman_transform_init_scale(&transform, pixman_int_to_fixed(int(picture->width)) / width,
                                pixman_int_to_fixed(int(picture->height)) / height);
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    const bool tiled = bg.repeat != litehtml::background_repeat_no_repeat;
    // Without tiling the edge pixels are extended outwards, so the bilinear filter does not blend
    // the picture's border with transparency.
    pixman_image_set_repeat(source, tiled ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
    NoteBackground(tiled ? clip : Intersect(clip, litehtml::position(bg.position_x, bg.position_y, width, height)),
                   kUnknownColour);
    // Pushed just long enough for ApplyClip to set it on the canvas; the image keeps that clip
    // through the composite below, and the next paint sets its own.
    m_clips.push_back(clip);
    ApplyClip();
    m_clips.pop_back();
    if (tiled) {
        // The source offset keeps the tiles in step with the picture's position, not the clip's.
        // With tiles 40 wide from x 10 and a clip starting at 60, the offset is 50, which is 10
        // pixels into the second tile.
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, m_canvas, clip.x - bg.position_x,
                                 clip.y - bg.position_y, 0, 0, clip.x, clip.y, clip.width, clip.height);
    } else {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, m_canvas, 0, 0, 0, 0, bg.position_x,
                                 bg.position_y, width, height);
    }
    pixman_image_unref(source);
}

// Paints the top and bottom borders first, then the sides. A corner is cut only when both its
// borders have width and their colours differ; it is then painted row by row.
void EngineContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                   const litehtml::position& p, bool) {
    auto width = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden ? b.width : 0;
    };
    const int top = width(borders.top), bottom = width(borders.bottom), left = width(borders.left),
              right = width(borders.right);
    const uint32_t topColour = Argb(borders.top.color), bottomColour = Argb(borders.bottom.color),
                   leftColour = Argb(borders.left.color), rightColour = Argb(borders.right.color);
    // Where two borders of different colours meet they part on the diagonal from the outer corner
    // to the inner one (a coloured border between transparent ones is a triangle); borders of one
    // colour simply overlap. share(side, own, row): what the side border takes of the row-th row
    // of the own border's corner.
    auto share = [](int side, int own, int row) { return side * (2 * row + 1) / (2 * own); };
    const bool topLeft = top > 0 && left > 0 && topColour != leftColour;
    const bool topRight = top > 0 && right > 0 && topColour != rightColour;
    const bool bottomLeft = bottom > 0 && left > 0 && bottomColour != leftColour;
    const bool bottomRight = bottom > 0 && right > 0 && bottomColour != rightColour;
    for (int row = 0; row < top; ++row) {
        const int from = topLeft ? share(left, top, row) : 0, to = topRight ? share(right, top, row) : 0;
        // With no corner cut the whole border is one rectangle, so the loop ends after its first
        // pass.
        if (!topLeft && !topRight) {
            Fill(p.x, p.y, p.width, top, topColour);
            break;
        }
        Fill(p.x + from, p.y + row, p.width - from - to, 1, topColour);
    }
    for (int row = 0; row < bottom; ++row) {
        const int from = bottomLeft ? share(left, bottom, row) : 0, to = bottomRight ? share(right, bottom, row) : 0;
        if (!bottomLeft && !bottomRight) {
            Fill(p.x, p.bottom() - bottom, p.width, bottom, bottomColour);
            break;
        }
        // Rows count from the outer edge inwards, so for the bottom border they climb from the
        // last row of the box.
        Fill(p.x + from, p.bottom() - 1 - row, p.width - from - to, 1, bottomColour);
    }
    // The side borders: their corner rows one by one where cut, the rows between at once.
    auto side = [&](int x, int own, bool rightSide, bool cutTop, bool cutBottom, uint32_t colour) {
        if (own == 0) return;
        const int cutRows = (cutTop ? top : 0), cutRowsBelow = (cutBottom ? bottom : 0);
        for (int row = 0; row < cutRows; ++row) {
            // The same share that was left out of the top border's row, so the two colours meet
            // with neither a gap nor an overlap.
            const int w = share(own, top, row);
            Fill(rightSide ? x + own - w : x, p.y + row, w, 1, colour);
        }
        // In a box lower than its cut corners this height is zero or less, and Fill paints
        // nothing.
        Fill(x, p.y + cutRows, own, p.height - cutRows - cutRowsBelow, colour);
        for (int row = 0; row < cutRowsBelow; ++row) {
            const int w = share(own, bottom, row);
            Fill(rightSide ? x + own - w : x, p.bottom() - 1 - row, w, 1, colour);
        }
    };
    side(p.x, left, false, topLeft, bottomLeft, leftColour);
    side(p.right() - right, right, true, topRight, bottomRight, rightColour);
}

void EngineContainer::set_base_url(const litehtml::tchar_t* baseUrl) {
    // The first base that names a file of the folder is the page's, as a browser takes the first
    // with an href.
    if (m_baseSet || baseUrl == nullptr || *baseUrl == '\0') return;
    const EngineAddress::Resolved resolved = EngineAddress::Resolve(m_base, baseUrl, m_folder);
    // A refused base leaves m_baseSet false, so a later one can still be taken.
    if (resolved.refusal != EngineAddress::Refusal::kNone) return;
    m_base = resolved.address;
    m_baseSet = true;
    m_baseOutside = !resolved.written.empty();
}

// Works byte by byte: in the C locale only ASCII letters change, and the bytes of longer UTF-8
// characters pass through. The casts to unsigned char are needed because toupper and tolower are
// undefined for negative values.
void EngineContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    EngineBudget::Check();
    if (tt == litehtml::text_transform_uppercase)
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_lowercase)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_capitalize && !text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

void EngineContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    EngineBudget::Check();
    // Cleared before the first way out, so a sheet that is refused, repeated, too deep or
    // unreadable arrives as empty text.
    text.clear();
    std::string address = Resolve(url.c_str(), baseurl.c_str());
    if (address.empty()) return;
    // A sheet imports from where it was read: an import made in a sheet read here lies a level
    // below it. One read already, or on the way here (a sheet importing itself, or two importing
    // each other), is not read again.
    const auto importer = m_imported.find(baseurl);
    // The page itself is not in m_imported, so a sheet it links lies at depth 1, a sheet that one
    // imports at depth 2, and so on.
    const int depth = importer == m_imported.end() ? 1 : importer->second + 1;
    // The depth is tested before the address is recorded, so a sheet refused as too deep can still
    // be read when something nearer the page asks for it.
    if (depth > kMaxImportDepth || !m_imported.emplace(address, depth).second) return;
    std::vector<char> bytes;
    EngineAddress::Resolved resolved = EngineAddress::Resolve({}, address);
    // Imported sheets count against the page's size.
    if (EngineAddress::Read(m_folder, resolved.path, std::min(kMaxStylesheet, m_importBytesLeft), &bytes) !=
        EngineAddress::Refusal::kNone)
        return;
    m_importBytesLeft -= std::min(m_importBytesLeft, bytes.size());
    EngineBudget::CheckBytes(bytes.size());
    text.assign(bytes.begin(), bytes.end());
    // Handed back to litehtml so that the sheet's own relative addresses start from the sheet. It
    // is also the key by which an import made inside it finds its depth above.
    baseurl = address;
    // The order matters: nesting is flattened and media queries are settled first, so that
    // properties are collected from, and values put into, the text litehtml will get.
    if (EngineCssNesting::HasNesting(text)) text = EngineCssNesting::Flatten(text, &m_flatGrowthLeft);
    if (EngineMedia::HasForeignQuery(text)) text = EngineMedia::Settle(text, m_width, m_height);
    // A sheet read here may declare properties the page's own sheets did not.
    EngineCssVars::Properties own;
    EngineCssVars::Collect(text, &own);
    const size_t known = m_properties.size();
    m_properties.insert(own.begin(), own.end());
    // The resolver is reset only when the sheet brought something new; a sheet that declares
    // nothing further leaves its state as it was.
    if (m_properties.size() != known) m_resolver.Forget();
    text = m_resolver.Sheet(text, ExInEm());
    if (EngineCssVars::NeedsBounding(text)) text = EngineCssVars::Bounded(text);
}

// The renderer reads ex as pixels: sheets give it in em, by the default face's x-height.
double EngineContainer::ExInEm() {
    // 0 means not yet measured. The face is created once at size 100, and the ratio serves every
    // sheet and attribute after that.
    if (m_exInEm == 0) m_exInEm = m_text->Create(get_default_font_name(), 100, 400, false)->xHeightEm;
    return m_exInEm;
}

// Returns the page with its tabs, style elements and style attributes rewritten where litehtml
// needs it. It sets the import allowance, so it has to run before the first import_css.
std::string EngineContainer::PrepareHtml(const std::string& html) {
    // A page at or over the limit leaves 0 for its sheets; without the inner min the subtraction
    // would wrap to a huge allowance.
    m_importBytesLeft = kMaxPageBytes - std::min(kMaxPageBytes, html.size());
    EngineBudget::CheckBytes(html.size());
    const bool unbounded = EngineCssNesting::AnyStyleElement(html, EngineCssVars::NeedsBounding);
    const bool tabs = EngineHtml::MayHaveTabsInPre(html);
    // Plain searches decide whether the page needs parsing at all. A chance match in ordinary text
    // costs only the parse, since each piece is tested again below.
    if (html.find("var(") == std::string::npos && !EngineCssVars::HasExLength(html) && !unbounded &&
        !EngineCssNesting::StyleElementsNest(html) && !EngineMedia::HasForeignQuery(html) && !tabs)
        return html;
    // Gumbo's nodes point into both this tree and html, so the two must stay alive and unchanged
    // until the edits are built.
    const EngineHtml::Parsed parsed(html);
    // litehtml gives a tab a fixed width: preformatted text has its tabs at their stops first.
    std::vector<EngineHtml::Edit> edits = tabs ? EngineHtml::PreTabEdits(parsed, html) : std::vector<EngineHtml::Edit>{};
    std::vector<const GumboElement*> styles;   // style elements and linked sheets, in document order
    std::vector<const GumboAttribute*> attributes;  // style attributes
    for (const GumboNode* node : parsed.Elements()) {
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_STYLE || element.tag == GUMBO_TAG_LINK) styles.push_back(&element);
        if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style")) attributes.push_back(style);
    }
    // Properties first, from every sheet in order; then the sheets and attributes that use them.
    struct InlineSheet {
        const GumboText* text;
        std::string sheet;
        bool rewritten;  // nesting flattened, queries settled or deep groups dropped
    };
    std::vector<InlineSheet> inline_sheets;
    std::set<std::string> linked;
    // A copy, because this pass only looks ahead: import_css reads the same linked sheets again
    // and charges them to m_importBytesLeft itself.
    size_t linkedBytesLeft = m_importBytesLeft;
    for (const GumboElement* element : styles) {
        if (element->tag == GUMBO_TAG_LINK) {
            const GumboAttribute* rel = gumbo_get_attribute(&element->attributes, "rel");
            const GumboAttribute* href = gumbo_get_attribute(&element->attributes, "href");
            if (!rel || !href || std::strstr(rel->value, "stylesheet") == nullptr) continue;
            std::string address = Resolve(href->value, nullptr);
            std::vector<char> bytes;
            // Each sheet once, and what the page leaves of its size in all, as litehtml imports them.
            if (address.empty() || !linked.insert(address).second ||
                EngineAddress::Read(m_folder, EngineAddress::Resolve({}, address).path,
                                    std::min(kMaxStylesheet, linkedBytesLeft), &bytes) != EngineAddress::Refusal::kNone)
                continue;
            linkedBytesLeft -= bytes.size();
            EngineBudget::CheckBytes(bytes.size());
            // Linked sheets are only searched for properties here; their text is rewritten when
            // import_css reads them.
            EngineCssVars::Collect(std::string_view(bytes.data(), bytes.size()), &m_properties);
            continue;
        }
        for (unsigned i = 0; i < element->children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(element->children.data[i]);
            if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE) continue;
            std::string sheet = child->v.text.text;
            const bool nested = EngineCssNesting::HasNesting(sheet), foreign = EngineMedia::HasForeignQuery(sheet);
            if (nested) sheet = EngineCssNesting::Flatten(sheet, &m_flatGrowthLeft);
            if (foreign) sheet = EngineMedia::Settle(sheet, m_width, m_height);
            // Asked after flattening and settling, since it is their result that has to stay
            // within bounds.
            const bool deep = EngineCssVars::NeedsBounding(sheet);
            if (deep) sheet = EngineCssVars::Bounded(sheet);
            EngineCssVars::Collect(sheet, &m_properties);
            inline_sheets.push_back({&child->v.text, std::move(sheet), nested || foreign || deep});
        }
    }
    for (const auto& [text, sheet, rewritten] : inline_sheets) {
        // Finds where the text stands in html; a text that cannot be placed there gets npos and is
        // left as it is.
        const size_t offset = EngineHtml::OffsetIn(html, text->original_text.data, text->original_text.length);
        if ((sheet.find("var(") == std::string::npos && !EngineCssVars::HasExLength(sheet) && !rewritten) ||
            offset == std::string::npos)
            continue;
        // Values put in place may hold what the renderer misreads (a quoted brace).
        std::string resolved = m_resolver.Sheet(sheet, ExInEm());
        if (EngineCssVars::NeedsBounding(resolved)) resolved = EngineCssVars::Bounded(resolved);
        edits.push_back({offset, text->original_text.length, std::move(resolved)});
    }
    for (const GumboAttribute* attribute : attributes) {
        const size_t offset =
            EngineHtml::OffsetIn(html, attribute->original_value.data, attribute->original_value.length);
        if ((std::strstr(attribute->value, "var(") == nullptr && !EngineCssVars::HasExLength(attribute->value)) ||
            offset == std::string::npos)
            continue;
        std::string quoted = "\"";
        // The replaced span takes in the attribute's own quotes, so the new value brings its own
        // double ones and must escape any inside. A value of "A&B" with its quotes is written
        // &quot;A&amp;B&quot; and parses back to what the resolver gave.
        for (char c : m_resolver.Declarations(attribute->value, ExInEm())) {
            if (c == '&') quoted += "&amp;";
            else if (c == '"') quoted += "&quot;";
            else quoted += c;
        }
        edits.push_back({offset, attribute->original_value.length, quoted + "\""});
    }
    // The offsets all refer to the unedited page, so the edits are gathered first and applied
    // together; changing html along the way would shift the later ones.
    return EngineHtml::Edited(html, std::move(edits));
}

// Words already held belong under the old clip, so they are drawn before the new one counts. The
// clip is the plain rectangle; the corner radii are not used.
void EngineContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    FlushLine();
    m_clips.push_back(pos);
}

void EngineContainer::del_clip() {
    // Drawn while the clip they were placed under still holds. An unmatched call finds the list
    // empty and does nothing more.
    FlushLine();
    if (!m_clips.empty()) m_clips.pop_back();
}

void EngineContainer::get_client_rect(litehtml::position& client) const {
    EngineBudget::Check();
    // The view starts at 0,0 while there is no canvas. When a tile 800 pixels down the page is
    // painted, m_originY is 800 and the view's top lies at -800.
    client = litehtml::position(0, 0, m_width, m_height);
    // The page is painted in tiles a screen high, each once and shown at any scroll: a box fixed
    // to the view is drawn where it lies on the page's first screen, not again in every tile.
    if (m_canvas) client.move_to(-m_originX, -m_originY);
}

void EngineContainer::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
                                 const std::function<void(const litehtml::tchar_t*)>& onSpace) {
    // Each word and space becomes an element: a text of a million of them is a load's work. Text
    // is split while litehtml holds the parse tree: a spent load makes no more of them.
    EngineBudget::Steps steps;
    const std::function<void(const litehtml::tchar_t*)> word = [&](const litehtml::tchar_t* w) {
        if (!steps.Exhausted()) onWord(w);
    };
    const std::function<void(const litehtml::tchar_t*)> space = [&](const litehtml::tchar_t* w) {
        if (!steps.Exhausted()) onSpace(w);
    };
    // Text that Split reports as invalid goes to litehtml's own splitter, with the same counted
    // callbacks. The base class is named outright so that the call does not come back to this
    // override.
    EngineWords::Split(text, word, space, [&](const char* invalid) {
        litehtml::document_container::split_text(invalid, word, space);
    });
}

void EngineContainer::get_media_features(litehtml::media_features& media) const {
    EngineBudget::Check();
    media.type = litehtml::media_type_screen;
    // The same width and height are given to EngineMedia::Settle, so queries settled there and
    // those left to litehtml are judged against one view.
    media.width = media.device_width = m_width;
    media.height = media.device_height = m_height;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    // Matches the 96 pixels to the inch that pt_to_px uses.
    media.resolution = 96;
}

void EngineContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}
