#include "EngineContainer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "EngineAddress.h"

using QuillViewEngineControl::PaintedBox;

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// The DejaVu file for a CSS family list, weight and style.
std::string FontFile(const std::string& families, int weight, bool italic) {
    std::string lower;
    for (char c : families) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool bold = weight >= 600;
    std::string name;
    if (lower.find("mono") != std::string::npos || lower.find("courier") != std::string::npos) {
        name = bold ? (italic ? "DejaVuSansMono-BoldOblique" : "DejaVuSansMono-Bold")
                    : (italic ? "DejaVuSansMono-Oblique" : "DejaVuSansMono");
    } else if ((lower.find("serif") != std::string::npos && lower.find("sans-serif") == std::string::npos) ||
               lower.find("times") != std::string::npos) {
        name = bold ? (italic ? "DejaVuSerif-BoldItalic" : "DejaVuSerif-Bold")
                    : (italic ? "DejaVuSerif-Italic" : "DejaVuSerif");
    } else {
        name = bold ? (italic ? "DejaVuSans-BoldOblique" : "DejaVuSans-Bold")
                    : (italic ? "DejaVuSans-Oblique" : "DejaVuSans");
    }
    return std::string(kFontFolder) + name + ".ttf";
}

// The next code point of UTF-8 text; malformed bytes read as U+FFFD, one byte each.
uint32_t NextCodePoint(const unsigned char*& at) {
    uint32_t c = *at++;
    int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && more == 0) return 0xFFFD;
    if (more) c &= 0x3F >> more;
    for (int i = 0; i < more; ++i) {
        if ((*at & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (*at++ & 0x3F);
    }
    return c;
}

uint32_t Argb(const litehtml::web_color& colour) {
    return uint32_t(colour.alpha) << 24 | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
}

pixman_color_t PixmanColour(uint32_t argb) {
    const uint32_t a = argb >> 24;
    auto channel = [a](uint32_t c) { return uint16_t((c * a + 127) / 255 * 257); };
    return pixman_color_t{channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF),
                          uint16_t(a * 257)};
}

litehtml::position Intersect(const litehtml::position& a, const litehtml::position& b) {
    int left = std::max(a.left(), b.left()), top = std::max(a.top(), b.top());
    int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    return litehtml::position(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace

struct EngineContainer::Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

struct EngineContainer::Font {
    Face* face;
    int ascent;
    int descent;
    int height;
    bool underline;
    bool lineThrough;
};

EngineContainer::EngineContainer(std::string folder, std::string address, int width, int height)
    : m_folder(std::move(folder)), m_base(std::move(address)), m_width(width), m_height(height) {
    if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
}

EngineContainer::~EngineContainer() {
    m_fonts.clear();
    m_faces.clear();
    if (m_library) FT_Done_FreeType(m_library);
}

void EngineContainer::SetCanvas(pixman_image_t* canvas, std::vector<PaintedBox>* boxes) {
    m_canvas = canvas;
    m_boxes = boxes;
    m_clips.clear();
}

EngineContainer::Face* EngineContainer::FaceFor(const std::string& file, int size) {
    auto key = std::make_pair(file, size);
    auto found = m_faces.find(key);
    if (found != m_faces.end()) return found->second.get();
    auto face = std::make_unique<Face>();
    if (!m_library || FT_New_Face(m_library, file.c_str(), 0, &face->face) != 0 ||
        FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size)) != 0) {
        if (face->face) FT_Done_Face(face->face);
        face->face = nullptr;
    }
    Face* result = face.get();
    m_faces.emplace(key, std::move(face));
    return result;
}

litehtml::uint_ptr EngineContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                litehtml::font_style italic, unsigned int decoration,
                                                litehtml::font_metrics* fm) {
    size = std::clamp(size, 1, 256);
    Face* face = FaceFor(FontFile(faceName ? faceName : "", weight, italic == litehtml::fontStyleItalic), size);
    auto font = std::make_unique<Font>();
    font->face = face;
    if (face->face) {
        const FT_Size_Metrics& metrics = face->face->size->metrics;
        font->ascent = int((metrics.ascender + 63) >> 6);
        font->descent = int((-metrics.descender + 63) >> 6);
        font->height = int((metrics.height + 63) >> 6);
    } else {
        font->ascent = size * 4 / 5;
        font->descent = size - font->ascent;
        font->height = size;
    }
    font->underline = (decoration & litehtml::font_decoration_underline) != 0;
    font->lineThrough = (decoration & litehtml::font_decoration_linethrough) != 0;
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->ascent + font->descent;
        fm->x_height = size / 2;
        fm->draw_spaces = font->underline || font->lineThrough;
    }
    m_fonts.push_back(std::move(font));
    return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
}

void EngineContainer::delete_font(litehtml::uint_ptr) {}  // fonts live as long as the page

int EngineContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
    auto* font = reinterpret_cast<Font*>(handle);
    if (!font || !text) return 0;
    FT_Face face = font->face->face;
    if (!face) return int(std::strlen(text)) * font->height / 2;
    FT_Pos advance = 0;
    for (auto* at = reinterpret_cast<const unsigned char*>(text); *at;) {
        uint32_t c = NextCodePoint(at);
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) advance += face->glyph->advance.x;
    }
    return int((advance + 32) >> 6);
}

void EngineContainer::ApplyClip() {
    litehtml::position clip(0, 0, m_width, m_height);
    for (const litehtml::position& c : m_clips) clip = Intersect(clip, c);
    pixman_region32_t region;
    pixman_region32_init_rect(&region, clip.x, clip.y, unsigned(clip.width), unsigned(clip.height));
    pixman_image_set_clip_region32(m_canvas, &region);
    pixman_region32_fini(&region);
}

void EngineContainer::Fill(int x, int y, int width, int height, uint32_t argb) {
    if (!m_canvas || width <= 0 || height <= 0 || (argb >> 24) == 0) return;
    litehtml::position box = Intersect(litehtml::position(x, y, width, height),
                                       litehtml::position(-32768, -32768, 65535, 65535));
    ApplyClip();
    pixman_color_t colour = PixmanColour(argb);
    pixman_rectangle16_t rect{int16_t(box.x), int16_t(box.y), uint16_t(box.width), uint16_t(box.height)};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, m_canvas, &colour, 1, &rect);
}

void EngineContainer::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                                litehtml::web_color color, const litehtml::position& pos) {
    auto* font = reinterpret_cast<Font*>(handle);
    if (!m_canvas || !font || !text) return;
    if (m_boxes) m_boxes->push_back({PaintedBox::kText, pos.x, pos.y, pos.width, pos.height, text, Argb(color), false});
    FT_Face face = font->face->face;
    const int baseline = pos.bottom() - font->descent;
    if (face) {
        ApplyClip();
        pixman_color_t colour = PixmanColour(Argb(color));
        pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
        FT_Pos pen = FT_Pos(pos.x) << 6;
        std::vector<uint8_t> coverage;
        for (auto* at = reinterpret_cast<const unsigned char*>(text); *at;) {
            uint32_t c = NextCodePoint(at);
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0) {
                // pixman wants rows of whole words.
                const int stride = int((bitmap.width + 3) & ~3u);
                coverage.assign(size_t(stride) * bitmap.rows, 0);
                for (unsigned row = 0; row < bitmap.rows; ++row)
                    std::memcpy(&coverage[size_t(row) * size_t(stride)], bitmap.buffer + ptrdiff_t(row) * bitmap.pitch,
                                bitmap.width);
                pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, int(bitmap.width), int(bitmap.rows),
                                                                reinterpret_cast<uint32_t*>(coverage.data()), stride);
                const int x = int((pen + 32) >> 6) + face->glyph->bitmap_left;
                const int y = baseline - face->glyph->bitmap_top;
                pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, m_canvas, 0, 0, 0, 0, x, y,
                                         int(bitmap.width), int(bitmap.rows));
                pixman_image_unref(mask);
            }
            pen += face->glyph->advance.x;
        }
        pixman_image_unref(solid);
    }
    if (font->underline) Fill(pos.x, baseline + 1, pos.width, 1, Argb(color));
    if (font->lineThrough) Fill(pos.x, baseline - font->ascent / 3, pos.width, 1, Argb(color));
}

int EngineContainer::pt_to_px(int pt) const { return pt * 96 / 72; }
int EngineContainer::get_default_font_size() const { return kDefaultFontSize; }
const litehtml::tchar_t* EngineContainer::get_default_font_name() const { return "sans-serif"; }

void EngineContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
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
            std::string number = std::to_string(marker.index) + ".";
            int width = text_width(number.c_str(), marker.font);
            draw_text(hdc, number.c_str(), marker.font, marker.color,
                      litehtml::position(p.right() - width, p.y, width, p.height));
        }
        return;
    }
}

std::string EngineContainer::Resolve(const char* src, const char* baseUrl) const {
    std::string base = baseUrl && *baseUrl ? baseUrl : m_base;
    EngineAddress::Resolved resolved = EngineAddress::Resolve(base, src ? src : "");
    return resolved.refusal == EngineAddress::Refusal::kNone ? resolved.address : std::string();
}

const EnginePicture::Picture* EngineContainer::PictureFor(const char* src, const char* baseUrl) {
    std::string address = Resolve(src, baseUrl);
    if (address.empty()) return nullptr;
    auto found = m_pictures.find(address);
    if (found != m_pictures.end()) return found->second.pixels.empty() ? nullptr : &found->second;
    EnginePicture::Picture& picture = m_pictures[address];
    if (m_picturePixels >= kMaxPagePixels) return nullptr;
    EngineAddress::Resolved resolved = EngineAddress::Resolve({}, address);
    std::vector<char> bytes;
    if (EngineAddress::Read(m_folder, resolved.path, kMaxPictureFile, &bytes) == EngineAddress::Refusal::kNone)
        EnginePicture::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture,
                              kMaxPagePixels - m_picturePixels);
    m_picturePixels += picture.pixels.size();
    return picture.pixels.empty() ? nullptr : &picture;
}

void EngineContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    PictureFor(src, baseurl);
}

void EngineContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                     litehtml::size& sz) {
    const EnginePicture::Picture* picture = PictureFor(src, baseurl);
    sz.width = picture ? int(picture->width) : 0;
    sz.height = picture ? int(picture->height) : 0;
}

void EngineContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
    if (!m_canvas) return;
    const litehtml::position& clip = bg.clip_box;
    if (bg.image.empty()) {
        Fill(clip.x, clip.y, clip.width, clip.height, Argb(bg.color));
        return;
    }
    Fill(clip.x, clip.y, clip.width, clip.height, Argb(bg.color));
    const EnginePicture::Picture* picture = PictureFor(bg.image.c_str(), bg.baseurl.c_str());
    int width = bg.image_size.width, height = bg.image_size.height;
    if (!picture || width <= 0 || height <= 0) return;
    std::string address = Resolve(bg.image.c_str(), bg.baseurl.c_str());
    if (m_boxes)
        m_boxes->push_back({PaintedBox::kPicture, bg.position_x, bg.position_y, width, height, address, 0, false});
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8b8g8r8, int(picture->width), int(picture->height),
        const_cast<uint32_t*>(picture->pixels.data()), int(picture->width * 4));
    // Scaled to the box litehtml gave the picture.
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_int_to_fixed(int(picture->width)) / width,
                                pixman_int_to_fixed(int(picture->height)) / height);
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    const bool tiled = bg.repeat != litehtml::background_repeat_no_repeat;
    pixman_image_set_repeat(source, tiled ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
    m_clips.push_back(clip);
    ApplyClip();
    m_clips.pop_back();
    if (tiled) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, m_canvas, clip.x - bg.position_x,
                                 clip.y - bg.position_y, 0, 0, clip.x, clip.y, clip.width, clip.height);
    } else {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, m_canvas, 0, 0, 0, 0, bg.position_x,
                                 bg.position_y, width, height);
    }
    pixman_image_unref(source);
}

void EngineContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                   const litehtml::position& p, bool) {
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    if (visible(borders.top)) Fill(p.x, p.y, p.width, borders.top.width, Argb(borders.top.color));
    if (visible(borders.bottom))
        Fill(p.x, p.bottom() - borders.bottom.width, p.width, borders.bottom.width, Argb(borders.bottom.color));
    if (visible(borders.left)) Fill(p.x, p.y, borders.left.width, p.height, Argb(borders.left.color));
    if (visible(borders.right))
        Fill(p.right() - borders.right.width, p.y, borders.right.width, p.height, Argb(borders.right.color));
}

void EngineContainer::set_base_url(const litehtml::tchar_t* baseUrl) {
    std::string resolved = Resolve(baseUrl, nullptr);
    if (!resolved.empty()) m_base = resolved;
}

void EngineContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase)
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_lowercase)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_capitalize && !text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

void EngineContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    text.clear();
    std::string address = Resolve(url.c_str(), baseurl.c_str());
    if (address.empty()) return;
    std::vector<char> bytes;
    EngineAddress::Resolved resolved = EngineAddress::Resolve({}, address);
    if (EngineAddress::Read(m_folder, resolved.path, kMaxStylesheet, &bytes) != EngineAddress::Refusal::kNone) return;
    text.assign(bytes.begin(), bytes.end());
    baseurl = address;
}

void EngineContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    m_clips.push_back(pos);
}

void EngineContainer::del_clip() {
    if (!m_clips.empty()) m_clips.pop_back();
}

void EngineContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, m_width, m_height);
}

void EngineContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = m_width;
    media.height = media.device_height = m_height;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = 96;
}

void EngineContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}
