// What the engine module and its page process (quillview_pages) say to each other: requests
// and answers as length-prefixed messages over stream sockets, the pixels of a paint in memory
// both map. Each struct that crosses is written field by field in one place (its Fields
// function), so that a field added later is one line there.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "EngineControl.h"
#include "EnginePage.h"

namespace EngineWire {

// The descriptors the page process is started with.
constexpr int kLoadSocket = 3;   // loads, error pages and the first paint of a page
constexpr int kPaintSocket = 4;  // the views keys ask for, and the tiles ahead
constexpr int kControlSocket = 5;  // cancels and the control surface's requests, served at once
constexpr int kSharedMemory = 6;   // Shared, then a canvas for each of the two sockets

// The page process's exit status when memory was refused it outside a page's budget.
constexpr int kTooLargeStatus = 3;

// The largest screen, in pixels: a canvas holds one view.
constexpr size_t kCanvasPixels = size_t(kEngineScreenWidth) * kEngineScreenHeightTall;
// A message larger than this is no message of ours: the other side is broken. The largest an
// honest answer comes to (a page at the element bound, its page bytes all link targets, target
// names and painted words) is under a quarter of it; see docs/engine.md.
constexpr uint32_t kMaxMessage = 64u << 20;
// What an honest page can hold, read from the page process no larger: links (one an element),
// targets (an id and a name an element), the line boxes of a link (no more than one a byte of the
// page) and the boxes of a paint (what the page process names of a view at most).
constexpr uint32_t kMostLinks = EnginePage::kMaxElements;
constexpr uint32_t kMostTargets = 2 * EnginePage::kMaxElements;
constexpr uint32_t kMostLines = EnginePage::kMaxPageBytes;
constexpr uint32_t kMostBoxes = EnginePage::kMostPaintedBoxes;
static_assert(kMostBoxes == kCanvasPixels / 4, "a box a 4 pixels of the tallest view");
// An address or base a page reports: longer than any path or address a reader meets.
constexpr size_t kMostAddress = 8192;
// A link's target, bounded as browsers bound an address. A page's own is no longer than its bytes
// but where a legacy encoding makes each byte a character of three (the page process cuts such a
// one here: a file address that long is refused all the same, and a command is named by its
// start); a longer one is no honest process's.
constexpr uint32_t kMostTarget = uint32_t(2) << 20;
static_assert(kMostTarget >= EnginePage::kMaxPageBytes, "a target of an honest page's bytes is kept whole");
// A page's error as its process names it: a sentence of the module's or the engine's own.
constexpr size_t kMostReason = 1024;

// Memory both map. The page process can write any of it at any time, so nothing here steers a
// decision of the module's: the counters are read by tests alone (through the control surface),
// and the canvases are pixels, copied out as they are.
struct Shared {
    std::atomic<uint64_t> glyphsDrawn;
    std::atomic<int32_t> stalled;  // loads waiting in the control surface's stall
    std::atomic<uint32_t> refusedCalls;  // calls its sandbox's list does not name, refused
    uint32_t canvas[2][kCanvasPixels];  // by socket: kLoadSocket - 3, kPaintSocket - 3
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

// Where a reader is on a page: the scroll and the focused link.
struct View {
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t focus = -1;
};

template <class Page>
int ClampScrollY(const Page& page, int scrollY, int height) {
    return std::clamp(scrollY, 0, std::max(0, page.Height() - height));
}

// A view returned to, kept within the page as it is now; a link gone, or off the screen, is not
// focused.
template <class Page>
View Returned(const Page& page, View view, int width, int height) {
    view.scrollY = ClampScrollY(page, view.scrollY, height);
    view.scrollX = std::clamp(view.scrollX, 0, std::max(0, page.Width() - width));
    const std::vector<EnginePage::Link>& links = page.Links();
    if (view.focus >= int(links.size())) view.focus = -1;
    if (view.focus >= 0) {
        const litehtml::position& box = links[size_t(view.focus)].box;
        if (box.bottom() <= view.scrollY || box.top() >= view.scrollY + height || box.right() <= view.scrollX ||
            box.left() >= view.scrollX + width)
            view.focus = -1;
    }
    return view;
}

enum class Op : uint32_t {
    kLoad = 1,       // LoadRequest -> LoadAnswer (its first view's pixels in the socket's canvas)
    kErrorPage,      // ErrorRequest -> PageInfo
    kPaint,          // PaintRequest -> PaintAnswer (pixels in the socket's canvas)
    kPaintAhead,     // PaintRequest -> PaintAnswer (no pixels)
    kFree,           // ids -> nothing more
    // Control socket: no answer.
    kCancel,         // sequence of the request to cancel
    kCrash,          // the process ends on SIGSEGV, as a page that crashes it would
    kFolder,         // the page folder: the first control message, before any request is served
    kTry,            // int32 Escape, path -> int32 errno (0: it passed), answered on the control socket
    // From the process on the control socket, with no body: its sandbox is set and it is about to
    // read its first request. Sent before it reads any page, so one that a page took over has
    // sent it already.
    kServing,
};

struct LoadRequest {
    uint64_t sequence = 0;  // what kCancel names
    std::string folder, base, reference;
    int32_t width = 0, height = 0;
    int64_t timeMs = 0;  // of processor time; the process's budget answers at EngineBudget::Early of it
    uint64_t memory = 0;
    int32_t stallMs = 0;
    bool stallHeedsStop = false;
    int32_t failure = 0;  // EngineBudget::Failure
    bool cancelled = false;
    std::vector<uint64_t> freed;  // pages to free alongside the bounds check
    int32_t language = -1;        // EnginePage::Reading
    bool link = false;
    // The first view is painted as part of the load: the view returned to, kept within the page,
    // else the top or the fragment's target.
    bool paint = false;
    bool returning = false;
    View view;
    std::vector<int32_t> toggledDetails;  // EnginePage::Reading's
};

struct ErrorRequest {
    std::string folder, address, why;
    int32_t width = 0, height = 0;
    std::string realPath;
    // The limits in force, as the page names the one met (0: the engine's own).
    int64_t timeMs = 0;
    uint64_t memory = 0;
    int64_t quietMs = 0;
};

struct PaintRequest {
    uint64_t sequence = 0;
    uint64_t id = 0;
    int32_t width = 0, height = 0, scrollX = 0, scrollY = 0, focus = -1;
    int64_t timeMs = 0;
    bool cancelled = false;
    int32_t stallMs = 0;  // the control surface's stall before the paint
};

struct PageInfo {
    uint64_t id = 0;
    std::string address, base, error;
    bool baseOutside = false;
    std::vector<EnginePage::Link> links;
    std::map<std::string, int> targets;
    int32_t height = 0, width = 0, initialScrollY = 0;
};

struct PaintAnswer {
    std::string why;  // "" when painted
    bool more = false;  // tiles ahead: some were painted
    std::vector<QuillViewEngineControl::PaintedBox> boxes;
};

struct LoadAnswer {
    PageInfo page;
    bool painted = false;
    View view;  // painted at
    PaintAnswer paint;
};

// A message being written, or read back. One Io serves both ways: `Fields` functions name each
// field once.
class Io {
public:
    Io() = default;  // writing
    explicit Io(std::vector<char> bytes) : m_bytes(std::move(bytes)), m_reading(true) {}
    bool Reading() const { return m_reading; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    const std::vector<char>& Bytes() const { return m_bytes; }
    // The next list read may hold no more items than this, or the next text no more bytes.
    Io& Most(uint32_t most) {
        m_most = most;
        return *this;
    }

    template <typename T>
    void Raw(T& value) {
        if (!m_reading) {
            const char* p = reinterpret_cast<const char*>(&value);
            m_bytes.insert(m_bytes.end(), p, p + sizeof value);
        } else if (m_at + sizeof value <= m_bytes.size()) {
            std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
            m_at += sizeof value;
        } else {
            m_failed = true;
        }
    }
    void operator()(bool& value) {
        uint8_t byte = value;
        Raw(byte);
        value = byte != 0;
    }
    void operator()(int32_t& value) { Raw(value); }
    void operator()(int64_t& value) { Raw(value); }
    void operator()(uint32_t& value) { Raw(value); }
    void operator()(uint64_t& value) { Raw(value); }
    void operator()(std::string& text) {
        uint32_t size = uint32_t(text.size());
        Raw(size);
        const uint32_t most = std::exchange(m_most, UINT32_MAX);
        if (!m_reading) {
            m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        } else if (size <= m_bytes.size() - m_at && size <= most) {
            text.assign(m_bytes.data() + m_at, size);
            m_at += size;
        } else {
            m_failed = true;
        }
    }
    template <typename T>
    void operator()(std::vector<T>& items) {
        uint32_t size = uint32_t(items.size());
        Raw(size);
        if (!m_reading) {
            for (T& item : items) Item(item);
            return;
        }
        // Grown as items are read: an item in memory may be many times its bytes here, and a
        // count the other side wrote is no promise of them.
        if (!Counted(size)) return;
        items.clear();
        for (uint32_t i = 0; i < size && !m_failed; ++i) {
            T item{};
            Item(item);
            if (!m_failed) items.push_back(std::move(item));
        }
    }
    template <typename K, typename V>
    void operator()(std::map<K, V>& items) {
        uint32_t size = uint32_t(items.size());
        Raw(size);
        if (!m_reading) {
            for (auto& [key, value] : items) {
                K k = key;
                (*this)(k);
                (*this)(value);
            }
            return;
        }
        if (!Counted(size)) return;
        for (uint32_t i = 0; i < size && !m_failed; ++i) {
            K key{};
            V value{};
            (*this)(key);
            (*this)(value);
            items.emplace(std::move(key), std::move(value));
        }
    }

private:
    // A count read: within what the reader allows and the bytes left (each item takes one at least).
    bool Counted(uint32_t size) {
        const uint32_t most = std::exchange(m_most, UINT32_MAX);
        if (size > most || size > m_bytes.size() - m_at) m_failed = true;
        return !m_failed;
    }
    template <typename T>
    void Item(T& item) {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) (*this)(item);
        else Fields(*this, item);
    }
    std::vector<char> m_bytes;
    size_t m_at = 0;
    bool m_reading = false;
    bool m_failed = false;
    uint32_t m_most = UINT32_MAX;
};

// What the module reads from the page process is no more trusted than a page: a place or size
// past this is no page's, and kept to it so that sums of a few of them cannot overflow.
constexpr int32_t kMostExtent = 1 << 28;
inline void Extent(Io& io, int32_t& value, int32_t least = -kMostExtent) {
    io(value);
    if (io.Reading()) value = std::clamp(value, least, kMostExtent);
}

inline void Fields(Io& io, View& view) {
    Extent(io, view.scrollX);
    Extent(io, view.scrollY);
    io(view.focus);
}
inline void Fields(Io& io, litehtml::position& box) {
    Extent(io, box.x);
    Extent(io, box.y);
    Extent(io, box.width);
    Extent(io, box.height);
}
inline void Fields(Io& io, EnginePage::Link& link) {
    io.Most(kMostTarget)(link.target);
    Fields(io, link.box);
    io.Most(kMostLines)(link.lines);
    io(link.details);
    // A summary toggles a details of the page: one of its elements.
    if (io.Reading() && (link.details < -1 || link.details >= EnginePage::kMaxElements)) link.details = -1;
}
inline void Fields(Io& io, QuillViewEngineControl::PaintedBox& box) {
    using Kind = QuillViewEngineControl::PaintedBox::Kind;
    int32_t kind = io.Reading() ? 0 : box.kind;
    io(kind);
    if (kind < Kind::kText || kind > Kind::kLink) return io.Fail();
    box.kind = Kind(kind);
    Extent(io, box.x);
    Extent(io, box.y);
    Extent(io, box.width);
    Extent(io, box.height);
    io(box.text);
    io(box.colour);
    io(box.focused);
}
inline void Fields(Io& io, LoadRequest& r) {
    io(r.sequence);
    io(r.folder);
    io(r.base);
    io(r.reference);
    io(r.width);
    io(r.height);
    io(r.timeMs);
    io(r.memory);
    io(r.stallMs);
    io(r.stallHeedsStop);
    io(r.failure);
    io(r.cancelled);
    io(r.freed);
    io(r.language);
    io(r.link);
    io(r.paint);
    io(r.returning);
    Fields(io, r.view);
    io.Most(kMostLinks)(r.toggledDetails);
}
inline void Fields(Io& io, ErrorRequest& r) {
    io(r.folder);
    io(r.address);
    io(r.why);
    io(r.width);
    io(r.height);
    io(r.realPath);
    io(r.timeMs);
    io(r.memory);
    io(r.quietMs);
}
inline void Fields(Io& io, PaintRequest& r) {
    io(r.sequence);
    io(r.id);
    io(r.width);
    io(r.height);
    io(r.scrollX);
    io(r.scrollY);
    io(r.focus);
    io(r.timeMs);
    io(r.cancelled);
    io(r.stallMs);
}
inline void Fields(Io& io, PageInfo& p) {
    io(p.id);
    io(p.address);
    io(p.base);
    if (io.Reading() && (p.address.size() > kMostAddress || p.base.size() > kMostAddress)) return io.Fail();
    io(p.baseOutside);
    io(p.error);
    if (io.Reading() && p.error.size() > kMostReason) return io.Fail();
    io.Most(kMostLinks)(p.links);
    io.Most(kMostTargets)(p.targets);
    Extent(io, p.height, 0);
    Extent(io, p.width, 0);
    Extent(io, p.initialScrollY, 0);
    if (io.Reading())
        for (auto& [name, y] : p.targets) y = std::clamp(y, -kMostExtent, kMostExtent);
}
// Why a paint was not made, as the page process may say it: one of its own few reasons, never
// anything else it wrote (which the module would send back in the error page's request).
inline bool PaintReason(const std::string& why) {
    static const char* const kReasons[] = {"", "stopped", "too large to show", "took too long to show",
                                           "could not be shown"};
    return std::find(std::begin(kReasons), std::end(kReasons), why) != std::end(kReasons);
}
inline void Fields(Io& io, PaintAnswer& a) {
    io(a.why);
    if (io.Reading() && !PaintReason(a.why)) return io.Fail();
    io(a.more);
    io.Most(kMostBoxes)(a.boxes);
}
inline void Fields(Io& io, LoadAnswer& a) {
    Fields(io, a.page);
    io(a.painted);
    Fields(io, a.view);
    Fields(io, a.paint);
    // The focus is a link of the page.
    if (io.Reading() && (a.view.focus < -1 || a.view.focus >= int64_t(a.page.links.size()))) a.view.focus = -1;
}

// Whole reads and writes on a stream socket; false once the other side is gone.
inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// A message whole, to be sent as its reader takes it: its length, its operation, then what the
// Io wrote.
inline std::vector<char> Framed(Op op, const Io& io) {
    std::vector<char> message(2 * sizeof(uint32_t));
    const uint32_t header[2] = {uint32_t(io.Bytes().size() + sizeof(uint32_t)), uint32_t(op)};
    std::memcpy(message.data(), header, sizeof header);
    message.insert(message.end(), io.Bytes().begin(), io.Bytes().end());
    return message;
}

// A message: its length, its operation, then what the Io wrote.
inline bool Send(int fd, Op op, const Io& io) {
    const uint32_t header[2] = {uint32_t(io.Bytes().size() + sizeof(uint32_t)), uint32_t(op)};
    return WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header) &&
           WriteAll(fd, io.Bytes().data(), io.Bytes().size());
}

template <typename T>
bool Send(int fd, Op op, T item) {
    Io io;
    Fields(io, item);
    return Send(fd, op, io);
}

// A message read as its bytes come: its buffer grows with what arrived, never to the size its
// header declares before the bytes do (a header is no promise of them).
class Receiver {
public:
    enum class State { kMore, kDone, kEnded };
    // Reads what the socket holds (flags: MSG_DONTWAIT not to wait for it): kDone once the whole
    // message is here, kEnded when the other side went or sent what is no message of ours.
    State Step(int fd, int flags) {
        m_progressed = false;
        for (;;) {
            char* into = nullptr;
            size_t wanted = 0;
            if (m_have < sizeof m_header) {
                into = reinterpret_cast<char*>(m_header) + m_have;
                wanted = sizeof m_header - m_have;
            } else {
                const size_t at = m_have - sizeof m_header;
                if (at == m_size) return State::kDone;
                if (m_body.size() == at) m_body.resize(std::min<size_t>(m_size, at + std::max<size_t>(at, kChunk)));
                into = m_body.data() + at;
                wanted = m_body.size() - at;
            }
            const ssize_t got = ::recv(fd, into, wanted, flags);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return State::kMore;
            if (got <= 0) return State::kEnded;
            m_progressed = true;
            m_have += size_t(got);
            if (m_have == sizeof m_header) {
                if (m_header[0] < sizeof(uint32_t) || m_header[0] > kMaxMessage) return State::kEnded;
                m_size = m_header[0] - sizeof(uint32_t);
                if (m_size == 0) return State::kDone;
            }
        }
    }
    bool Progressed() const { return m_progressed; }
    bool Begun() const { return m_have > 0; }
    size_t Have() const { return m_have; }  // its bytes read so far, the header's among them
    bool HeaderRead() const { return m_have >= sizeof m_header; }
    size_t Held() const { return m_body.capacity(); }
    Op Operation() const { return Op(m_header[1]); }
    std::vector<char> Take() { return std::move(m_body); }

private:
    static constexpr size_t kChunk = 64 * 1024;
    uint32_t m_header[2] = {0, 0};
    size_t m_have = 0;  // header and body bytes read
    size_t m_size = 0;  // the body's, once the header is read
    std::vector<char> m_body;
    bool m_progressed = false;
};

// Reads a whole message, waiting for it; false once the other side is gone or broken.
inline bool Receive(int fd, Op* op, std::vector<char>* body) {
    Receiver receiver;
    for (;;) {
        const Receiver::State state = receiver.Step(fd, 0);
        if (state == Receiver::State::kEnded) return false;
        if (state == Receiver::State::kDone) break;
    }
    *op = receiver.Operation();
    *body = receiver.Take();
    return true;
}

template <typename T>
bool Decode(std::vector<char> body, T* item) {
    Io io(std::move(body));
    Fields(io, *item);
    return !io.Failed();
}

}  // namespace EngineWire
