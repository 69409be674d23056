// Pages from outside through the engine stand-in: the bounds check on arbitrary HTML, and the
// pages inside the bounds laid out by litehtml and painted, as the loader thread does.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EnginePage.h"
#include "FuzzDataRoot.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kWidth = 480, kHeight = 272;

struct Folder {
    FuzzDataRoot root;
    std::string pages;
    Folder() {
        pages = root.path + "/pages";
        std::filesystem::create_directories(pages);
        std::ofstream(pages + "/s.css") << "p { color: #204060; margin: 3px } td { border: 1px solid red }";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size > kMaxInput) return 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    EnginePage::RunWithLargeStack([&] {
        if (EnginePage::CheckBounds(html.data(), html.size()) != EnginePage::Bounds::kInside) return;
        std::unique_ptr<EnginePage::Page> page =
            EnginePage::Build(folder.pages, "file:///page.html", html, {}, kWidth, kHeight);
        std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
        std::vector<QuillViewEngineControl::PaintedBox> boxes;
        page->Paint(pixels.data(), kWidth, kHeight, 0, 0, &boxes);
        for (const auto& box : boxes)
            if (box.kind == QuillViewEngineControl::PaintedBox::kLink && (box.y + box.height <= 0 || box.y >= kHeight))
                std::abort();  // a link off screen is not listed as painted
    });
    return 0;
}
