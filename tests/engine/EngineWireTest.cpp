// What the module reads from its page process is held as a page is: a broken or hostile process
// may send any bytes, and none of them may make the module over-read, crash or hold more memory
// than the bytes it sent.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "EngineWire.h"

using namespace EngineWire;

namespace {

// Bytes as the page process would write them.
class Writer {
public:
    template <typename T>
    Writer& Put(T value) {
        const char* p = reinterpret_cast<const char*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + sizeof value);
        return *this;
    }
    Writer& Text(const std::string& text) {
        Put(uint32_t(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Writer& Zeros(size_t count) {
        m_bytes.resize(m_bytes.size() + count);
        return *this;
    }
    std::vector<char> Bytes() const { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

// A page's info up to its links' count.
Writer PageHead() {
    Writer w;
    w.Put(uint64_t(7)).Text("file:///a.html").Text("").Put(uint8_t(0)).Text("");
    return w;
}

PageInfo Encoded(PageInfo info) {
    Io io;
    Fields(io, info);
    PageInfo back;
    EXPECT_TRUE(Decode(io.Bytes(), &back));
    return back;
}

}  // namespace

// A count of links the bytes after it could never hold as links: the decode fails holding no
// more than a few times the bytes sent, not memory for the count (a link takes 72 bytes in
// memory; one byte a link was sent, and 24 make the smallest link).
TEST(EngineWire, AHostileCountHoldsNoMoreThanItsBytes) {
    constexpr uint32_t kCount = 1u << 20;
    Writer w = PageHead();
    w.Put(kCount).Zeros(kCount);
    PageInfo info;
    EXPECT_FALSE(Decode(w.Bytes(), &info));
    EXPECT_LE(info.links.capacity() * sizeof(EnginePage::Link), 8 * size_t(kCount));
}

// Lengths past the message, a painted box of no kind there is: the decode fails.
TEST(EngineWire, BrokenMessagesFail) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
    };
    const Case cases[] = {
        {"text longer than the message", Writer().Put(uint64_t(7)).Put(uint32_t(0xFFFFFFFF)).Zeros(8).Bytes()},
        {"text a byte past the end", Writer().Put(uint64_t(7)).Put(uint32_t(4)).Zeros(3).Bytes()},
        {"links past the message", PageHead().Put(uint32_t(0x7FFFFFFF)).Zeros(16).Bytes()},
        {"cut short", PageHead().Put(uint32_t(1)).Text("x").Put(int32_t(1)).Bytes()},
        // Bytes enough for them, but more than a page can have.
        {"links past the element bound", PageHead().Put(kMostLinks + 1).Zeros(24 * (kMostLinks + 1)).Bytes()},
        {"targets past the bound", PageHead().Put(uint32_t(0)).Put(kMostTargets + 1).Zeros(9 * (kMostTargets + 1)).Bytes()},
        {"lines past the bound", PageHead().Put(uint32_t(1)).Text("").Zeros(16).Put(kMostLines + 1)
                                     .Zeros(16 * size_t(kMostLines + 1)).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageInfo info;
        EXPECT_FALSE(Decode(c.bytes, &info));
    }
    for (int32_t kind : {-1, 3, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(kind);
        const std::vector<char> bytes = Writer()
                                            .Text("")
                                            .Put(uint8_t(0))
                                            .Put(uint32_t(1))
                                            .Put(kind)
                                            .Zeros(16)
                                            .Text("x")
                                            .Put(uint32_t(0))
                                            .Put(uint8_t(0))
                                            .Bytes();
        PaintAnswer answer;
        EXPECT_FALSE(Decode(bytes, &answer));
    }
}

// A page at the bounds decodes: the bounds are no lower than an honest page's.
TEST(EngineWire, APageAtTheBoundsDecodes) {
    Writer w = PageHead();
    w.Put(kMostLinks);
    // Each a summary of the details of its index; the first names one past the element bound.
    for (uint32_t i = 0; i < kMostLinks; ++i)
        w.Text("l").Zeros(16).Put(uint32_t(1)).Zeros(16).Put(int32_t(i == 0 ? kMostLinks : i));
    w.Put(kMostTargets);
    for (uint32_t i = 0; i < kMostTargets; ++i) w.Text(std::to_string(i)).Put(int32_t(i));
    w.Zeros(12);
    PageInfo info;
    ASSERT_TRUE(Decode(w.Bytes(), &info));
    EXPECT_EQ(info.links.size(), kMostLinks);
    EXPECT_EQ(info.targets.size(), kMostTargets);
    EXPECT_EQ(info.links[0].details, -1);  // no details of the page: a link, toggling nothing
    EXPECT_EQ(info.links[5].details, 5);
}

// An answer is read as its bytes come: a header declaring much, followed by a few bytes, holds
// memory for what came, not for what it declared; one past the largest answer is refused at once;
// one sent in pieces comes whole.
TEST(EngineWire, AnAnswerIsHeldAsItsBytesCome) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto header = [&](uint32_t size) {
        const uint32_t words[2] = {size + 4, uint32_t(Op::kLoad)};
        ASSERT_TRUE(WriteAll(pair[1], reinterpret_cast<const char*>(words), sizeof words));
    };
    {
        Receiver receiver;
        header(kMaxMessage - 4);
        ASSERT_TRUE(WriteAll(pair[1], "123456789", 9));
        EXPECT_EQ(receiver.Step(pair[0], MSG_DONTWAIT), Receiver::State::kMore);
        EXPECT_TRUE(receiver.Progressed());
        EXPECT_LE(receiver.Held(), size_t(64 * 1024));
        EXPECT_EQ(receiver.Step(pair[0], MSG_DONTWAIT), Receiver::State::kMore);
        EXPECT_FALSE(receiver.Progressed());
    }
    close(pair[0]);
    close(pair[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    {
        Receiver receiver;
        header(kMaxMessage);
        EXPECT_EQ(receiver.Step(pair[0], MSG_DONTWAIT), Receiver::State::kEnded);
    }
    {
        Receiver receiver;
        std::string text(300000, 'q');
        text[123456] = 'z';
        header(uint32_t(text.size()));
        EXPECT_EQ(receiver.Step(pair[0], MSG_DONTWAIT), Receiver::State::kMore);
        for (size_t at = 0; at < text.size(); at += 70000) {
            const size_t piece = std::min<size_t>(70000, text.size() - at);
            ASSERT_TRUE(WriteAll(pair[1], text.data() + at, piece));
            const Receiver::State state = receiver.Step(pair[0], MSG_DONTWAIT);
            EXPECT_EQ(state, at + piece == text.size() ? Receiver::State::kDone : Receiver::State::kMore);
        }
        EXPECT_EQ(receiver.Operation(), Op::kLoad);
        const std::vector<char> body = receiver.Take();
        EXPECT_EQ(std::string(body.begin(), body.end()), text);
    }
    close(pair[0]);
    close(pair[1]);
}

// Places and sizes past any page's are kept within bounds whose sums cannot overflow; a page's
// height, width and first scroll are never negative; a first view's focus names a link of the
// page or none.
TEST(EngineWire, PlacesAreKeptWithinPages) {
    PageInfo info;
    info.height = INT_MIN;
    info.width = -5;
    info.initialScrollY = INT_MAX;
    info.targets["x"] = INT_MAX;
    info.links.push_back({"a", {INT_MAX, INT_MIN, INT_MAX, INT_MIN}, {{INT_MIN, INT_MAX, 1, 2}}});
    const PageInfo back = Encoded(info);
    EXPECT_EQ(back.height, 0);
    EXPECT_EQ(back.width, 0);
    EXPECT_EQ(back.initialScrollY, 1 << 28);
    EXPECT_EQ(back.targets.at("x"), kMostExtent);
    ASSERT_EQ(back.links.size(), 1u);
    const litehtml::position& box = back.links[0].box;
    EXPECT_EQ(box.x, kMostExtent);
    EXPECT_EQ(box.y, -kMostExtent);
    EXPECT_EQ(box.width, kMostExtent);
    EXPECT_EQ(box.height, -kMostExtent);
    EXPECT_GT(int64_t(box.bottom()) + box.bottom(), INT_MIN);
    EXPECT_EQ(back.links[0].lines[0].x, -kMostExtent);

    for (int32_t focus : {1, 5, INT_MAX, -2, INT_MIN}) {
        SCOPED_TRACE(focus);
        LoadAnswer answer;
        answer.page.links.push_back({"a", {0, 0, 10, 10}, {}});
        answer.painted = true;
        answer.view = View{INT_MIN, INT_MAX, focus};
        Io io;
        Fields(io, answer);
        LoadAnswer read;
        ASSERT_TRUE(Decode(io.Bytes(), &read));
        EXPECT_EQ(read.view.focus, -1);
        EXPECT_EQ(read.view.scrollX, -kMostExtent);
        EXPECT_EQ(read.view.scrollY, kMostExtent);
    }
}
