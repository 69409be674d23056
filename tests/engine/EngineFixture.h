// Starts the engine stand-in as the viewer does (loaded by name, started through the module
// service, given a start block in the device window) over a page folder of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EngineControl.h"
#include "huxhost/shell/QuillViewEngine.h"

namespace EngineTest {

// Generous: the loads are short, but a loaded machine may hold them up for a long while.
constexpr int kLoadLimitMs = 120000;

// Callbacks that record what the engine asked, with the thread it asked from.
struct CallbackRecord {
    std::string name;
    int argument;
    bool onMainThread;
    std::string text;  // the texts a download's callbacks were given, joined by " "
};
// What the recording findHelper answers.
constexpr const char* kRecordedHelper = "test_helper";
std::vector<CallbackRecord> TakeCallbackRecords();
// How often the extra request headers were asked for since the last take (once a page load).
int TakeHeaderAsks();
// Message codes that only change the busy count (bit 30), kept apart from the records.
constexpr uint32_t kBusyOnly = 0x40000000;
std::vector<uint32_t> TakeBusyCodes();
EngineCallbacks RecordingCallbacks();

// Writes a screen of the engine's size (R, G, B, A words) as engine-pages/<name>.png under the
// test's folder.
void SaveScreenPng(const std::string& name, const uint32_t* screen);

// The first painted box showing the text, or nullptr.
const QuillViewEngineControl::PaintedBox* FindText(const std::vector<QuillViewEngineControl::PaintedBox>& boxes,
                                                   const std::string& text);

// The first line of /proc/<pid>/<file> that begins with the prefix, or "".
std::string ProcLine(int pid, const std::string& file, const std::string& prefix);
// What /proc tells of a page process: the bytes it has mapped (every kind of mapping), and its
// address-space limit (0: none).
size_t MappedBytes(int pid);
size_t AddressSpaceLimit(int pid);

// Whether a page process has ended, every thread of it (looked at without reaping it: the engine
// does that).
inline bool PagesEnded(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The page processes as the engine recorded them, for tests that wait for one to end: a
// process may end before a test could read Control::PagesProcess. The latest started (generation
// 0: none yet), and the one of a generation, once it is the latest or after it.
QuillViewEngineControl::PagesLife LatestPages();
std::optional<QuillViewEngineControl::PagesLife> PagesOf(uint64_t generation);
// Waits until the engine recorded the end of the first page process started after `after`,
// giving why it ended ("" when none ended within limitMs).
std::string WaitForPagesEndAfter(uint64_t after, int limitMs);

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file under the page folder.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    void WritePage(const std::string& name, const std::string& html);
    // Opens the address, waits for the load and updates once: the page is on screen.
    void Show(const std::string& address);
    // Writes a page of the sheet and the body (its <body> element's style as given) as the file
    // and shows it.
    void ShowBodyPage(const std::string& file, const std::string& sheet, const std::string& bodyStyle,
                      const std::string& body) {
        WritePage(file, "<html><head><style>" + sheet + "</style></head><body style='" + bodyStyle + "'>" + body +
                            "</body></html>");
        Show("file:///" + file);
    }
    void Key(int code);
    // Loads what a key or an open asked for and shows it.
    void Settle();
    // 0xRRGGBB of the front buffer at (x, y).
    uint32_t Pixel(int x, int y) const;
    const uint32_t* Front() const;
    // Writes the front buffer as engine-pages/<name>.png under the test's folder.
    void SavePng(const std::string& name) const;
    std::vector<QuillViewEngineControl::PaintedBox> Boxes(QuillViewEngineControl::PaintedBox::Kind kind) const;
    // The words the last paint drew, in order, each followed by a space.
    std::string ShownText() const;
    // The nth text box drawn with exactly this text; a failure naming the words seen when none.
    std::optional<QuillViewEngineControl::PaintedBox> Word(const std::string& text, int nth = 0) const;

    std::string m_folder;
    EngineCallbackTable m_block{};
    int m_uiModule = 0;
    int m_authModule = 0;
    std::vector<CallbackRecord> m_startRecords;  // what the engine asked while it started
    // Calls the page process made that its sandbox's list does not name, which a test meant to
    // make; any other fails the test (the list misses one page work needs).
    uint64_t m_refusedExpected = 0;
    uint64_t m_refusedBefore = 0;
};

// For tests against the stand-in page process (HUX_PAGES_STAND_IN), which misbehaves when asked to
// load misbehave.html and answers as the page process otherwise: the two pages, and the engine's
// own process and limits again after each test.
class StandInFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WritePage("good.html", "<html><body><p>good</p></body></html>");
        WritePage("misbehave.html", "<html><body><p>misbehaving</p></body></html>");
    }
    void TearDown() override {
        QuillViewEngineControl::SubstitutePages({}, {});
        QuillViewEngineControl::LimitNoProgress(0);
        QuillViewEngineControl::LimitLoads(0, 0);
        EngineFixture::TearDown();
    }
    // The stand-in misbehaving so in place of the page process, from a new start.
    void RunStandIn(const char* misbehaviour) {
        QuillViewEngineControl::SubstitutePages(HUX_PAGES_STAND_IN, {misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
    // The real page process again, at the default quiet limit, showing a page.
    void RunRealPages() {
        QuillViewEngineControl::LimitNoProgress(0);
        QuillViewEngineControl::SubstitutePages({}, {});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        EXPECT_TRUE(Word("good"));
    }
};

}  // namespace EngineTest
