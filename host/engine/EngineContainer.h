// The stand-in's litehtml container: text through EngineFonts (fontconfig, HarfBuzz, FriBidi,
// FreeType), fills, borders and scaled pictures through pixman into a 32-bit canvas, stylesheets
// and pictures read from the page folder, custom properties resolved before litehtml reads a
// sheet. One container serves one page and is used by one thread at a time.
#pragma once
#include <atomic>
#include <litehtml.h>
#include <pixman.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineBudget.h"
#include "EngineControl.h"
#include "EngineCssNesting.h"
#include "EngineCssVars.h"
#include "EngineDirection.h"
#include "EngineFlow.h"
#include "EngineFonts.h"
#include "EngineHints.h"
#include "EnginePicture.h"
#include "huxhost/kernel/PageKind.h"

class EngineContainer final : public litehtml::document_container, public EngineFlow::GlueHolder {
public:
    // Stylesheets and pictures read at most this much.
    static constexpr size_t kMaxStylesheet = 256 * 1024;
    // Sheets imported through sheets imported through... at most this deep.
    static constexpr int kMaxImportDepth = 8;
    // What a page and the sheets it imports may take together.
    static constexpr size_t kMaxPageBytes = PageKind::kMaxBytes;
    static constexpr size_t kMaxPictureFile = 4 * 1024 * 1024;
    static constexpr int kDefaultFontSize = 14;
    // Pixels all pictures of one page may decode to (64 MiB); later pictures show nothing.
    static constexpr uint64_t kMaxPagePixels = uint64_t{1} << 24;

    EngineContainer(std::string folder, std::string address, int width, int height);
    ~EngineContainer();
    EngineContainer(const EngineContainer&) = delete;
    EngineContainer& operator=(const EngineContainer&) = delete;

    // Where the next draw goes; boxes collect what it drew, offset by nothing (screen pixels). The
    // canvas is filled with paper (0xRRGGBB) where nothing is drawn.
    void SetCanvas(pixman_image_t* canvas, std::vector<QuillViewEngineControl::PaintedBox>* boxes,
                   uint32_t paper = 0xFFFFFF);
    // Where the canvas's top left corner lies on the page, for what is looked up by page pixels.
    void SetOrigin(int x, int y) { m_originX = x, m_originY = y; }
    // The boxes of right-to-left and left-to-right paragraphs, in page pixels.
    void SetDirections(std::vector<EngineDirection::Region> regions) { m_directions = std::move(regions); }
    const std::string& BaseAddress() const { return m_base; }
    // The <base href> writes a whole path outside the page folder: what resolves against it names
    // a path of the host's, not one of the folder's.
    bool BaseOutside() const { return m_baseOutside; }
    const std::string& Folder() const { return m_folder; }
    // The details the reader toggled, by their index in document order: set before the parse.
    void ToggleDetails(std::vector<int> toggled) { m_disclosures.Toggle(std::move(toggled)); }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& drawPos, bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* baseUrl) override;
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool validX,
                  bool validY) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& document) override {
        if (std::shared_ptr<litehtml::element> element = EngineHints::CreateElement(tag, document, &m_disclosures))
            return element;
        return EngineBudget::CreateElement(tag, document);
    }
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
                    const std::function<void(const litehtml::tchar_t*)>& onSpace) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // A filled rectangle in screen pixels (premultiplied colour), clipped.
    void Fill(int x, int y, int width, int height, uint32_t argb);
    // Collects the custom properties the page's own sheets declare and resolves var() in its
    // style elements and attributes; returns the HTML to parse. Sheets the page imports may take
    // what its HTML leaves of kMaxPageBytes.
    std::string PrepareHtml(const std::string& html);
    // Notes which words touch across an element's edge, once the document's styles are read.
    void NoteGlue(const litehtml::element::ptr& root) { m_glue.Note(root, this); }
    const EngineFlow::Glue& FlowGlue() const override { return m_glue; }
    // Glyphs taken to be drawn into any canvas since start-up: what paints cost, for tests.
    static uint64_t GlyphsDrawn();
    // Counts from now on in the counter given (one another process reads).
    static void CountGlyphsIn(std::atomic<uint64_t>* counter);

private:
    struct Font;
    struct LineWord {
        std::string text;
        Font* font;
        litehtml::web_color color;
        litehtml::position pos;
        EngineFonts::Direction direction;
        bool rightToLeftLine;  // the paragraph's base direction
    };
    void DrawText(const char* text, Font* font, litehtml::web_color color, const litehtml::position& pos);
    // Draws the words held for the current line, right-to-left runs in their order.
    void FlushLine();
    const EnginePicture::Picture* PictureFor(const char* src, const char* baseUrl);
    std::string Resolve(const char* src, const char* baseUrl) const;
    double ExInEm();
    litehtml::position Clip() const;
    void ApplyClip();
    // The colour to draw text in: its own, unless that is the colour of the background under it.
    uint32_t TextColour(uint32_t argb, const litehtml::position& pos) const;
    // Notes a background painted (0xRRGGBB, or kUnknownColour for a picture or a translucent
    // colour) over the box, clipped.
    void NoteBackground(const litehtml::position& box, uint32_t rgb);

    std::string m_folder;
    std::string m_base;
    bool m_baseSet = false;
    bool m_baseOutside = false;
    int m_width;
    int m_height;
    std::unique_ptr<EngineFonts::Fonts> m_text;
    std::vector<std::unique_ptr<Font>> m_fonts;
    EngineCssVars::Properties m_properties;
    EngineCssVars::Resolver m_resolver{m_properties};
    // Sheets imported (linked, or named by @import) by address, with how deep: each is read once.
    std::map<std::string, int> m_imported;
    size_t m_importBytesLeft = kMaxPageBytes;
    // What flattening nested rules may still add to the page's sheets.
    size_t m_flatGrowthLeft = EngineCssNesting::kMaxFlatGrowth;
    double m_exInEm = 0;
    std::map<std::string, EnginePicture::Picture> m_pictures;  // by address; empty when refused
    uint64_t m_picturePixels = 0;
    pixman_image_t* m_canvas = nullptr;
    std::vector<QuillViewEngineControl::PaintedBox>* m_boxes = nullptr;
    std::vector<litehtml::position> m_clips;
    // The backgrounds painted on the canvas, in the order painted, none wholly over an earlier
    // one; the paper beneath them all.
    struct Background {
        litehtml::position box;
        uint32_t rgb;
    };
    static constexpr uint32_t kUnknownColour = 0xFFFFFFFFu;
    std::vector<Background> m_backgrounds;
    uint32_t m_paper = 0xFFFFFF;
    std::vector<LineWord> m_line;
    std::vector<EngineDirection::Region> m_directions;
    int m_originX = 0;
    int m_originY = 0;
    EngineFlow::Glue m_glue;
    EngineHints::Disclosures m_disclosures;
};
