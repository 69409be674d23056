// One page of the engine stand-in: read, checked against the bounds litehtml is safe within,
// laid out at the screen's width, its links listed, painted at a scroll offset.
#pragma once
#include <litehtml.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EngineBudget.h"
#include "EngineContainer.h"

namespace EnginePage {

struct Reading;

// Why a page is not shown when its process did almost no work for its limits' quiet time.
constexpr const char* kStoppedResponding = "stopped responding";

// The limits a page is held to, as its error page names the one it met.
struct Limits {
    std::chrono::milliseconds time = EngineBudget::kPageTime;  // of processor time
    size_t memory = EngineBudget::kPageMemory;
    // How long its process may do almost no work ("stopped responding"; 0: not named).
    std::chrono::milliseconds quiet{};
    // The limit a page too large to show met: its own memory, the page process's address space
    // (the value in force in the process), or both named where they cannot be told apart.
    EngineBudget::MemoryMet memoryMet = EngineBudget::MemoryMet::kEither;
};

constexpr size_t kMaxPageBytes = EngineContainer::kMaxPageBytes;
// litehtml recurses once per level of the tree and has known faults on hostile trees: a parse
// deeper than this, or with more elements, is shown as an error page instead. A page of the most
// bytes holds that many honestly (50,000 small elements and their paragraphs, a table of 10,000
// rows of three cells).
constexpr int kMaxDepth = 256;
constexpr int kMaxElements = 60000;
// gumbo frees its tree recursively, one frame per level: as deep as kMaxElements tags nest.
constexpr size_t kLoaderStackBytes = 64 * 1024 * 1024;
// The boxes a paint names, at most: a text run, picture or link drawn in the view takes some of
// its pixels, and one a 4 pixels of the tallest screen (480 x 280) is far more than a page a
// reader can read shows side by side. A view drawing more (overlapping) names the first ones.
constexpr size_t kMostPaintedBoxes = 480 * 280 / 4;

enum class Bounds { kInside, kTooDeep, kTooManyElements, kUnparsed };

// Counts the tags, then parses the HTML with gumbo and walks the tree without recursion. Needs a large stack (the
// parse tree is freed recursively): call it on a thread made by RunWithLargeStack.
Bounds CheckBounds(const char* html, size_t size);

// Runs work on a new thread with kLoaderStackBytes of stack and waits for it.
void RunWithLargeStack(const std::function<void()>& work);
// Runs work as RunWithLargeStack does while meanwhile runs on the calling thread; returns when
// both are done (both run here, one after the other, when no thread can be made).
void RunAlongside(const std::function<void()>& work, const std::function<void()>& meanwhile);

struct Link {
    std::string target;  // the href as written
    litehtml::position box;  // in page coordinates: around all of it
    // One box a line the link's text runs over (one for a link on one line), in page coordinates:
    // what the focus frames.
    std::vector<litehtml::position> lines;
    // A details' summary: the index of the details it opens and closes (target is then empty);
    // -1 for a link.
    int32_t details = -1;
};

// Immutable once built, except by Paint: positions, links and targets may be read from any
// thread while one thread paints.
class Page {
public:
    ~Page();
    const std::string& Address() const { return m_address; }
    // What the page's links resolve against: its <base href> (the first that names a file of the
    // page folder), else its address.
    const std::string& Base() const { return m_base.empty() ? m_address : m_base; }
    // The base is a whole path outside the page folder: a link relative to it names a path there.
    bool BaseOutside() const { return m_baseOutside; }
    const std::string& Error() const { return m_error; }
    // Links that show (not hidden, not of zero size), in document order.
    const std::vector<Link>& Links() const { return m_links; }
    int Height() const { return m_height; }
    int Width() const { return m_width; }
    const std::string& Folder() const { return m_container->Folder(); }
    // Where the fragment's target (an id, or a named anchor) starts; -1 when the page has none.
    int TargetY(const std::string& fragment) const;
    const std::map<std::string, int>& Targets() const { return m_targets; }
    // Where the page opens: the target of the fragment it was loaded with, else 0.
    int InitialScrollY() const { return m_initialScrollY; }

    // Paints the view at (scrollX, scrollY) of the page into a 32-bit canvas (R, G, B, A in
    // memory) of the screen's size. The view is put together from tiles of the page, each the
    // screen's size, painted once when first shown: a scroll step paints a tile a screenful.
    void Paint(uint32_t* pixels, int width, int height, int scrollX, int scrollY, int focusedLink,
               std::vector<QuillViewEngineControl::PaintedBox>* boxes);
    void Paint(uint32_t* pixels, int width, int height, int scrollY, int focusedLink,
               std::vector<QuillViewEngineControl::PaintedBox>* boxes) {
        Paint(pixels, width, height, 0, scrollY, focusedLink, boxes);
    }
    // Paints the tiles of the views a screen above and below, ahead of the steps that show them;
    // false when all were painted already.
    bool PaintAhead(int width, int height, int scrollX, int scrollY);

private:
    struct Tile {
        int column, row;
        std::vector<uint32_t> pixels;
        std::vector<QuillViewEngineControl::PaintedBox> boxes;  // in the tile's own pixels
        uint64_t used;
    };
    static constexpr size_t kMaxTiles = 8;
    Tile& TileAt(int column, int row, int width, int height);

    // Lists the links and targets, in document order.
    void ListLinksAndTargets();

    friend struct Building;
    friend std::unique_ptr<Page> Load(const std::string&, const std::string&, const std::string&, int, int,
                                      EngineBudget::Budget*, const std::function<void()>&, const Reading&);
    std::string m_address;
    std::string m_base;
    bool m_baseOutside = false;
    std::string m_error;
    std::vector<Link> m_links;
    std::map<std::string, int> m_targets;  // id or anchor name -> top
    int m_height = 0;
    int m_width = 0;
    int m_initialScrollY = 0;
    size_t m_reserved = 0;  // the memory made ready for the document
    uint32_t m_viewColour = 0xFFFFFFFF;  // R, G, B, A in memory: what the page's background fills
    std::vector<Tile> m_tiles;
    uint64_t m_tileClock = 0;
    std::unique_ptr<EngineContainer> m_container;
    std::unique_ptr<litehtml::context> m_context;
    litehtml::document::ptr m_document;
};

// The user-agent style sheet every page starts from.
const char* UserAgentStyle();

// The fragment of a reference, without '#' ("" for none).
std::string Fragment(std::string_view reference);
// A text file shown as a page: its lines as written (decoded by its byte order mark, else UTF-8
// when valid, else the legacy encoding of the system language), wrapped at the screen's width.
std::unique_ptr<Page> TextPage(const std::string& folder, const std::string& address, const std::vector<char>& bytes,
                               int width, int height, int language = -1);

// Loads a reference (resolved against the base address) from the folder; a reference that is
// refused, unreadable or out of bounds gives an error page, and so does a load that outruns its
// budget (or whose budget is cancelled); the file is HTML or text by PageKind's rule, and one of
// another kind gives an error page in huxrun's words. Opens at the reference's fragment. Runs on a thread with a large
// stack. Meanwhile, when given, is the caller's own work (freeing the page shown before, whose
// memory this page then takes): it runs while the page's bounds are checked on a thread of their
// own, or not at all when the load ends before that. litehtml takes the tree the check parsed
// when it is to read the same text (see gumbo_parse in EnginePage.cpp).
struct Reading {
    // The system language's number, whose legacy encoding a page or text that declares none and
    // is no UTF-8 is read in (-1: windows-1252).
    int language = -1;
    // The reference is a link of a page: a whole path written in it is the host's (one in the page
    // folder names its file there, one elsewhere the folder lacks is outside it); else it is an
    // address of the engine's, from the page folder's root.
    bool link = false;
    // The details the reader opened or closed, by their index in document order.
    std::vector<int> toggledDetails;
    // What its error page names, should the load meet one of its limits.
    Limits limits;
};
std::unique_ptr<Page> Load(const std::string& folder, const std::string& base, const std::string& reference,
                           int width, int height, EngineBudget::Budget* budget = nullptr,
                           const std::function<void()>& meanwhile = {}, const Reading& reading = {});
// What the error page says of a load whose budget ran out.
std::string SpentText(EngineBudget::Spent why);
// Runs work (building or painting a page) within the budget, on this thread: "" when it ended,
// else why not (the budget spent or cancelled, memory refused, an exception from the libraries);
// for memory, the limit met goes to *met when given.
std::string WithinBudget(EngineBudget::Budget* budget, const std::function<void()>& work,
                         EngineBudget::MemoryMet* met = nullptr);
// The page that says why the address could not be shown, in a reader's words: the file by its
// real path (the folder's path and the file's, or realPath when given), why with the limit where
// one applies (of limits, for the time, memory and work), and that back returns. Error() is why.
std::unique_ptr<Page> ErrorPage(const std::string& folder, const std::string& address, const std::string& why,
                                int width, int height, const std::string& realPath = {}, const Limits& limits = {});
// Lays out HTML as the page at the address (error: "" for a page that loaded); with firstScreen,
// the view at the page's top is painted alongside the listing of its links.
std::unique_ptr<Page> Build(const std::string& folder, const std::string& address, const std::string& html,
                            const std::string& error, int width, int height, bool firstScreen = false);

}  // namespace EnginePage
