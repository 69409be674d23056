// One page of the engine stand-in: read, checked against the bounds litehtml is safe within,
// laid out at the screen's width, its links listed, painted at a scroll offset.
#pragma once
#include <litehtml.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineBudget.h"
#include "EngineContainer.h"

namespace EnginePage {

constexpr size_t kMaxPageBytes = 1024 * 1024;
// litehtml recurses once per level of the tree and has known faults on hostile trees: a parse
// deeper than this, or with more elements, is shown as an error page instead.
constexpr int kMaxDepth = 256;
constexpr int kMaxElements = 20000;
// gumbo frees its tree recursively, one frame per level: as deep as kMaxElements tags nest.
constexpr size_t kLoaderStackBytes = 64 * 1024 * 1024;

enum class Bounds { kInside, kTooDeep, kTooManyElements, kUnparsed };

// Counts the tags, then parses the HTML with gumbo and walks the tree without recursion. Needs a large stack (the
// parse tree is freed recursively): call it on a thread made by RunWithLargeStack.
Bounds CheckBounds(const char* html, size_t size);

// Runs work on a new thread with kLoaderStackBytes of stack and waits for it.
void RunWithLargeStack(const std::function<void()>& work);

struct Link {
    std::string target;  // the href as written
    litehtml::position box;  // in page coordinates
};

class Page {
public:
    ~Page();
    const std::string& Address() const { return m_address; }
    const std::string& Error() const { return m_error; }
    const std::vector<Link>& Links() const { return m_links; }
    int Height() const { return m_height; }
    const std::string& Folder() const { return m_container->Folder(); }

    // Paints the page into a 32-bit canvas (R, G, B, A in memory) of the screen's size.
    void Paint(uint32_t* pixels, int width, int height, int scrollY, int focusedLink,
               std::vector<QuillViewEngineControl::PaintedBox>* boxes);

private:
    friend std::unique_ptr<Page> Build(const std::string&, const std::string&, const std::string&,
                                       const std::string&, int, int);
    std::string m_address;
    std::string m_error;
    std::vector<Link> m_links;
    int m_height = 0;
    std::unique_ptr<EngineContainer> m_container;
    std::unique_ptr<litehtml::context> m_context;
    litehtml::document::ptr m_document;
};

// Loads a reference (resolved against the base address) from the folder; a reference that is
// refused, unreadable or out of bounds gives an error page, and so does a load that outruns its
// budget (or whose budget is cancelled). Runs on a thread with a large stack.
std::unique_ptr<Page> Load(const std::string& folder, const std::string& base, const std::string& reference,
                           int width, int height, EngineBudget::Budget* budget = nullptr);
// The page that says why the address could not be shown.
std::unique_ptr<Page> ErrorPage(const std::string& folder, const std::string& address, const std::string& why,
                                int width, int height);
// Lays out HTML as the page at the address (error: "" for a page that loaded).
std::unique_ptr<Page> Build(const std::string& folder, const std::string& address, const std::string& html,
                            const std::string& error, int width, int height);

}  // namespace EnginePage
