// Pages from outside through the engine stand-in: the bounds check on arbitrary HTML, and the
// pages inside the bounds laid out by litehtml and painted, as the loader thread does.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EnginePage.h"
#include "FuzzDataRoot.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kWidth = 480, kHeight = 272;

// The page folder, with the sheet the inputs may link.
struct PageFolder : FuzzPageFolder {
    PageFolder() { Write("s.css", "p { color: #204060; margin: 3px } td { border: 1px solid red }"); }
};

// One loader thread (its large stack) and one canvas for the whole run, as the engine keeps
// them: making them again for every input cost more than the page. Each input runs on the
// thread as a load does, and leaves nothing behind but the canvas it paints over whole.
class Loader {
public:
    Loader() : m_thread([this] { EnginePage::RunWithLargeStack([this] { Serve(); }); }) {}
    ~Loader() {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Run(const std::function<void()>& work) {
        std::unique_lock guard(m_lock);
        m_work = &work;
        m_wake.notify_all();
        m_wake.wait(guard, [this] { return m_work == nullptr; });
    }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{kWidth} * kHeight);

private:
    void Serve() {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stopping || m_work != nullptr; });
            if (m_work == nullptr) return;
            (*m_work)();
            m_work = nullptr;
            m_wake.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    const std::function<void()>* m_work = nullptr;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PageFolder folder;
    static Loader loader;
    if (size > kMaxInput) return 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    loader.Run([&] {
        if (EnginePage::CheckBounds(html.data(), html.size()) != EnginePage::Bounds::kInside) return;
        std::unique_ptr<EnginePage::Page> page =
            EnginePage::Build(folder.pages, "file:///page.html", html, {}, kWidth, kHeight);
        std::vector<QuillViewEngineControl::PaintedBox> boxes;
        page->Paint(loader.pixels.data(), kWidth, kHeight, 0, 0, &boxes);
        for (const auto& box : boxes)
            if (box.kind == QuillViewEngineControl::PaintedBox::kLink && (box.y + box.height <= 0 || box.y >= kHeight))
                std::abort();  // a link off screen is not listed as painted
    });
    return 0;
}
