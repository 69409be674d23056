// A long manual page (~550 KB, ~15,000 tags, written here): its load, and the caller's cost of one
// scroll step (the key and the update that shows the step), beside a minimal litehtml container
// over FreeType and pixman doing the same: parse, lay out and draw the first screen; draw the
// screen again at the new scroll.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <litehtml.h>
#include <pixman.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineControl.h"
#include "EnginePage.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/shell/UtilityPrivate.h"

namespace {

constexpr int kWidth = kEngineScreenWidth;
constexpr int kHeight = kEngineScreenHeight;

// Sections of a reference manual: heading, paragraphs with code and links, a list, a
// preformatted example and a small table.
std::string ManualPage() {
    std::string html = "<!DOCTYPE html><html><head><title>Manual</title><style>pre{background:#f0f0f0}"
                       "td{border:1px solid #999}</style></head><body><h1>Reference manual</h1>";
    for (int s = 0; html.size() < 550 * 1024; ++s) {
        const std::string n = std::to_string(s);
        html += "<h2 id='s" + n + "'>" + n + " Section about the function <code>nettle_op" + n + "</code></h2>";
        for (int p = 0; p < 3; ++p)
            html += "<p>The function <code>op" + n + "</code> takes a <em>context</em>, a length and a buffer; it "
                    "returns the number of bytes written, or zero when the <a href='#s" + std::to_string(s / 2) +
                    "'>context</a> was not initialised. See <a href='other.html#f" + n + "'>the notes</a> for "
                    "the <b>details</b> of its arguments and the errors it gives back to its caller.</p>";
        html += "<ul><li>first <code>arg</code></li><li>second <code>len</code></li><li>third <i>out</i></li></ul>";
        html += "<pre>int op" + n + "(struct ctx *c, size_t len,\n          uint8_t *out);\n</pre>";
        html += "<table><tr><th>Name</th><th>Value</th></tr><tr><td>size</td><td>" + n +
                "</td></tr></table>";
    }
    return html + "</body></html>";
}

size_t Tags(const std::string& html) {
    size_t tags = 0;
    for (size_t i = 0; i + 1 < html.size(); ++i)
        if (html[i] == '<' && std::isalpha(static_cast<unsigned char>(html[i + 1]))) ++tags;
    return tags;
}

// The bench's page folder and data folder, made fresh for the run and removed at its end.
struct Scratch {
    std::string pages = Make("bench-engine-page-XXXXXX");
    std::string data = Make("bench-engine-data-XXXXXX");
    Scratch() {
        const std::string page = ManualPage();
        HostFile::Replace(pages + "/manual.html", page.data(), page.size());
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(pages, ignored);
        std::filesystem::remove_all(data, ignored);
    }
    static std::string Make(const char* name) {
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        return ::mkdtemp(path.data()) != nullptr ? path : std::string();
    }
};

const Scratch& Folders() {
    static const Scratch scratch;
    return scratch;
}

const std::string& Folder() { return Folders().pages; }

// --- the minimal container: one FreeType face a size, its advances cached as any user would
// cache them (layout measures every word many times), pixman fills ---

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class MinimalContainer final : public litehtml::document_container {
public:
    MinimalContainer() { FT_Init_FreeType(&m_library); }
    ~MinimalContainer() {
        for (auto& [key, face] : m_faces) FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }
    pixman_image_t* canvas = nullptr;
    int texts = 0;

    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style,
                                   unsigned int, litehtml::font_metrics* fm) override {
        const char* file = std::strstr(faceName, "mono") ? kMono : weight >= 600 ? kBold : kSans;
        FT_Face& face = m_faces[{file, size}];
        if (!face) {
            FT_New_Face(m_library, file, 0, &face);
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        }
        const FT_Size_Metrics& m = face->size->metrics;
        fm->ascent = int((m.ascender + 63) >> 6);
        fm->descent = int((-m.descender + 63) >> 6);
        fm->height = fm->ascent + fm->descent;
        fm->x_height = size / 2;
        fm->draw_spaces = false;
        return reinterpret_cast<litehtml::uint_ptr>(face);
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const char* text, litehtml::uint_ptr font) override {
        auto face = reinterpret_cast<FT_Face>(font);
        auto& advances = m_advances[face];
        if (advances.empty()) advances.assign(256, -1);
        FT_Pos advance = 0;
        for (const char* at = text; *at; ++at) {
            FT_Pos& cached = advances[static_cast<unsigned char>(*at)];
            if (cached < 0) cached = FT_Load_Char(face, static_cast<unsigned char>(*at), FT_LOAD_DEFAULT) == 0 ? face->glyph->advance.x : 0;
            advance += cached;
        }
        return int((advance + 32) >> 6);
    }
    void draw_text(litehtml::uint_ptr, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                   const litehtml::position& pos) override {
        auto face = reinterpret_cast<FT_Face>(font);
        ++texts;
        pixman_color_t colour{uint16_t(color.red * 257), uint16_t(color.green * 257), uint16_t(color.blue * 257), 0xFFFF};
        pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
        FT_Pos pen = FT_Pos(pos.x) << 6;
        const int baseline = pos.bottom() - int((-face->size->metrics.descender + 63) >> 6);
        for (const char* at = text; *at; ++at) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*at), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            if (bitmap.width > 0 && bitmap.rows > 0) {
                const int stride = int((bitmap.width + 3) & ~3u);
                std::vector<uint8_t> coverage(size_t(stride) * bitmap.rows);
                for (unsigned row = 0; row < bitmap.rows; ++row)
                    std::memcpy(&coverage[row * size_t(stride)], bitmap.buffer + ptrdiff_t(row) * bitmap.pitch, bitmap.width);
                pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, int(bitmap.width), int(bitmap.rows),
                                                                reinterpret_cast<uint32_t*>(coverage.data()), stride);
                pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, canvas, 0, 0, 0, 0,
                                         int((pen + 32) >> 6) + face->glyph->bitmap_left,
                                         baseline - face->glyph->bitmap_top, int(bitmap.width), int(bitmap.rows));
                pixman_image_unref(mask);
            }
            pen += face->glyph->advance.x;
        }
        pixman_image_unref(solid);
    }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 14; }
    const char* get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
        Fill(marker.pos, marker.color);
    }
    void load_image(const char*, const char*, bool) override {}
    void get_image_size(const char*, const char*, litehtml::size& sz) override { sz.width = sz.height = 0; }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override { Fill(bg.clip_box, bg.color); }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& p, bool) override {
        if (b.top.width > 0) Fill(litehtml::position(p.x, p.y, p.width, b.top.width), b.top.color);
        if (b.bottom.width > 0) Fill(litehtml::position(p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width), b.bottom.color);
        if (b.left.width > 0) Fill(litehtml::position(p.x, p.y, b.left.width, p.height), b.left.color);
        if (b.right.width > 0) Fill(litehtml::position(p.right() - b.right.width, p.y, b.right.width, p.height), b.right.color);
    }
    void set_caption(const char*) override {}
    void set_base_url(const char*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, kWidth, kHeight); }
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = kWidth;
        media.height = media.device_height = kHeight;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }

private:
    void Fill(const litehtml::position& p, const litehtml::web_color& c) {
        if (c.alpha == 0) return;
        pixman_color_t colour{uint16_t(c.red * 257), uint16_t(c.green * 257), uint16_t(c.blue * 257), uint16_t(c.alpha * 257)};
        // Cut to the canvas: pixman fills what it is given.
        const int left = std::max(p.left(), 0), top = std::max(p.top(), 0);
        const int right = std::min(p.right(), kWidth), bottom = std::min(p.bottom(), kHeight);
        if (left >= right || top >= bottom) return;
        pixman_rectangle16_t rect{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, canvas, &colour, 1, &rect);
    }
    FT_Library m_library = nullptr;
    std::map<std::pair<const char*, int>, FT_Face> m_faces;
    std::map<FT_Face, std::vector<FT_Pos>> m_advances;
};

// Built once, as its users build it: the container with its faces and advances, the context with
// the user-agent sheet (the same rules, the same layout).
struct Minimal {
    MinimalContainer container;
    litehtml::context context;
    litehtml::document::ptr document;
    litehtml::document::ptr before;  // the page shown until the next one is laid out
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight, pixels.data(), kWidth * 4);
    Minimal() {
        container.canvas = canvas;
        context.load_master_stylesheet(EnginePage::UserAgentStyle());
    }
    ~Minimal() {
        before.reset();
        document.reset();
        pixman_image_unref(canvas);
    }
    // litehtml's parse here goes through the engine module's gumbo_parse, loaded in this process,
    // which passes every text it was not offered to gumbo's own: the same parse.
    void Load(const std::string& html) {
        litehtml::document::ptr next = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
        next->render(kWidth);
        before = std::move(document);
        document = std::move(next);
        Draw(0);
    }
    void Draw(int scrollY) {
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        litehtml::position clip(0, 0, kWidth, kHeight);
        document->draw(reinterpret_cast<litehtml::uint_ptr>(canvas), 0, -scrollY, &clip);
    }
};

std::string ReadPage() {
    std::string page;
    HostFile::Read(Folder() + "/manual.html", size_t{16} << 20, &page, nullptr);
    return page;
}

void MinimalLoad(benchmark::State& state) {
    Folder();
    auto minimal = std::make_unique<Minimal>();
    for (auto _ : state) {
        const int texts = minimal->container.texts;
        minimal->Load(ReadPage());  // read each time, as the engine reads it
        if (minimal->document->height() < 50000 || minimal->container.texts == texts)
            state.SkipWithError("nothing laid out");
        // The page before goes once the next is shown, outside the timing, as the engine's goes.
        state.PauseTiming();
        minimal->before.reset();
        state.ResumeTiming();
    }
    minimal.reset();
    state.counters["tags"] = double(Tags(ReadPage()));
    state.counters["bytes"] = double(ReadPage().size());
}

void MinimalScrollStep(benchmark::State& state) {
    auto minimal = std::make_unique<Minimal>();
    minimal->Load(ReadPage());
    int scroll = 0;
    for (auto _ : state) {
        scroll += 24;
        minimal->Draw(scroll);
    }
    if (minimal->container.texts < 100) state.SkipWithError("nothing drawn");
}

// The engine module started as the viewer starts it, over the bench's page folder; false when it
// did not start.
bool StartEngine(int* module) {
    HostControl::SetDataRoot(Folders().data);
    DeviceWindow::EnsureMapped();
    QuillViewEngineControl::SetPageFolder(Folder());
    ModuleService::LoadOption load{sizeof(ModuleService::LoadOption), 5, 5, 0, 0, 1, {0, 0}};
    *module = qorUtility_privateLoadModule(kEngineUiModuleName, &load);
    ModuleService::StartOption start{sizeof(ModuleService::StartOption), 0, 4096, 32, 0};
    int status = 0;
    if (*module <= 0 || ModuleService::StartModule(*module, 0, nullptr, &status, &start) != 0) return false;
    void* base = nullptr;
    uint32_t size = 0;
    DeviceWindow::GetMainArea(&base, &size);
    auto* bytes = static_cast<uint8_t*>(base);
    static EngineCallbackTable block{};
    block.size = sizeof block;
    block.workArea = bytes + 0x200000;
    block.workAreaSize = kEngineWorkAreaSize;
    block.screenWidth = kWidth;
    block.screenHeight = kHeight;
    block.pixelFormat = kEnginePixelFormat8888;
    block.frameBufferSize = kHeight * kEngineFrameStride;
    block.frameBuffers[0] = bytes;
    block.frameBuffers[1] = bytes + 0x100000;
    auto* callbacks = reinterpret_cast<void**>(&block.callbacks);
    for (int i = 0; i < kEngineCallbackCount; ++i) callbacks[i] = reinterpret_cast<void*>(+[] { return 0; });
    return qorQVUIStart(&block) == 0;
}

void StopEngine(int module) {
    qorQVUIStop();
    ModuleService::StartOption start{sizeof(ModuleService::StartOption), 0, 4096, 32, 0};
    int status = 0;
    ModuleService::StopModule(module, 0, nullptr, &status, &start);
    qorUtility_privateUnloadModule(module);
}

// The engine's load as the viewer sees it: the address opened, the page read, checked, laid out
// and its first screen painted on the engine's thread, then shown by an update.
void EngineLoad(benchmark::State& state) {
    int module = 0;
    if (!StartEngine(&module)) {
        state.SkipWithError("the engine module did not start");
        return;
    }
    for (auto _ : state) {
        qorQVUIOpenUrl("file:///manual.html", nullptr, 0);
        QuillViewEngineControl::WaitForLoads(600000);
        qorQVUIUpdate(1, 0, 0, 0);
        if (QuillViewEngineControl::Links() < 1000 || !QuillViewEngineControl::PageError().empty())
            state.SkipWithError("not loaded");
        // As a reader reads the page, the engine frees the page before and paints ahead on its
        // own threads; the minimal container's page before goes untimed too.
        state.PauseTiming();
        QuillViewEngineControl::WaitForRest(600000);
        state.ResumeTiming();
    }
    StopEngine(module);
}

// The engine as the viewer runs it: a key, then the update that shows the step. The painter's
// work between them runs on the engine's own thread and is not the caller's; the counter
// painter_ms says how long it took a step.
void EngineScrollStep(benchmark::State& state) {
    int module = 0;
    if (!StartEngine(&module) || qorQVUIOpenUrl("file:///manual.html", nullptr, 0) != 0 ||
        !QuillViewEngineControl::WaitForLoads(600000)) {
        state.SkipWithError("the page did not load");
        return;
    }
    qorQVUIUpdate(1, 0, 0, 0);
    int shown = 0, step = 0;
    double painterSeconds = 0;  // waited for the engine's own thread to paint the step
    for (auto _ : state) {
        const int key = QuillViewEngineControl::kKeyDown;
        ++step;
        const auto begin = std::chrono::steady_clock::now();
        qorQVUIKey(key, 1, 0);
        qorQVUIKey(key, 0, 0);
        auto spent = std::chrono::steady_clock::now() - begin;
        const auto painting = std::chrono::steady_clock::now();
        QuillViewEngineControl::WaitForLoads(600000);
        painterSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - painting).count();
        const int front = QuillViewEngineControl::FrontBuffer();
        const auto update = std::chrono::steady_clock::now();
        qorQVUIUpdate(1, 0, 0, 0);
        spent += std::chrono::steady_clock::now() - update;
        if (QuillViewEngineControl::FrontBuffer() != front) ++shown;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    if (shown != step) state.SkipWithError("a step showed nothing");
    state.counters["shown"] = shown;
    state.counters["painter_ms"] = step ? painterSeconds * 1000 / step : 0;
    StopEngine(module);
}

}  // namespace

BENCHMARK(EngineLoad)->Name("engine/load 550 KB page")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(MinimalLoad)->Name("litehtml minimal container/load 550 KB page")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EngineScrollStep)->Name("engine/scroll step, caller's cost")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(MinimalScrollStep)->Name("litehtml minimal container/scroll step")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();
