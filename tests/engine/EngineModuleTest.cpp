// The engine as the viewer meets it: the start block's checks, set answers, callbacks from either
// thread, the display list of its own, and its libraries while the modules come and go.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "EngineFixture.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"
#include "support/TestEnv.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

class EngineModule : public EngineFixture {};

// The command goes in the top byte and the argument is masked to the low 24 bits, so a wide
// argument cannot spill into the command: GeWord(0x9D, 512) gives 0x9D000200.
uint32_t GeWord(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }

}  // namespace

TEST_F(EngineModule, StartChecksTheBlock) {
    // A start while the engine runs is answered kBadState, as the end of this test shows, so it is
    // stopped first to let the answers below depend on the block alone.
    qorQVUIStop();
    struct Case {
        const char* refusal;
        // Each lambda captures nothing, so it converts to this plain function pointer; it spoils
        // one field and leaves the rest of the block as the fixture made it.
        void (*spoil)(EngineCallbackTable&);
    };
    const Case cases[] = {
        {"size", [](EngineCallbackTable& b) { b.size = 268; }},
        {"screen width", [](EngineCallbackTable& b) { b.screenWidth = 481; }},
        {"screen height", [](EngineCallbackTable& b) { b.screenHeight = 271; }},
        {"pixel format", [](EngineCallbackTable& b) { b.pixelFormat = 2; }},
        {"frame buffer size", [](EngineCallbackTable& b) { b.frameBufferSize = 280 * kEngineFrameStride; }},
        {"frame buffers", [](EngineCallbackTable& b) { b.frameBuffers[1] = nullptr; }},
        {"frame buffers", [](EngineCallbackTable& b) { b.frameBuffers[0] = static_cast<char*>(b.frameBuffers[0]) + 16; }},
        {"work area", [](EngineCallbackTable& b) { b.workAreaSize = 0x100000; }},
        {"callback 20", [](EngineCallbackTable& b) { b.callbacks.version = nullptr; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next, and leaves m_block
        // good for the start that ends the test.
        EngineCallbackTable block = m_block;
        c.spoil(block);
        EXPECT_EQ(qorQVUIStart(&block), HostError::kBadArgument) << c.refusal;
        // Nearly every case gets the same error code, so the refusal's text is what tells that the
        // intended check turned the block away and not another one.
        EXPECT_EQ(Control::StartRefusal(), c.refusal);
        EXPECT_FALSE(Control::Running());
    }
    // Height and buffer size change together, because the size is rows times stride; a size that
    // does not fit its screen is among the refusals above.
    EngineCallbackTable tall = m_block;
    tall.screenHeight = kEngineScreenHeightTall;
    tall.frameBufferSize = kEngineScreenHeightTall * kEngineFrameStride;
    ASSERT_EQ(qorQVUIStart(&tall), 0);
    EXPECT_EQ(Control::StartBlock().screenHeight, kEngineScreenHeightTall);
    EXPECT_TRUE(std::filesystem::is_directory(HostControl::DeviceFolder("flash2:") + "/quillview/temp"));
    EXPECT_EQ(qorQVUIStart(&tall), HostError::kBadState);  // already running
    qorQVUIStop();

    // A set answer stands in for the result even though the block is good, and a start answered
    // with an error leaves the engine stopped. Reset drops the set answer, so the same block then
    // starts.
    Control::SetResult("start", -7);
    EXPECT_EQ(qorQVUIStart(&m_block), -7);
    EXPECT_FALSE(Control::Running());
    Control::Reset();
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}

TEST_F(EngineModule, RecordsCallsAndGivesTheAnswersSet) {
    // Taking the calls empties the record, so that the full comparison at the end sees only what
    // this test calls.
    Control::TakeCalls();
    EXPECT_EQ(qorQVUISetNetwork(1), 0);
    Control::SetResult("openUrl", -3);
    EXPECT_EQ(qorQVUIOpenUrl("file:///a.html", "_top", 0), -3);
    EXPECT_TRUE(Control::WaitForLoads());  // refused: nothing loads
    EXPECT_EQ(qorQVUIOpenUrl(nullptr, nullptr, 0), HostError::kBadArgument);
    std::vector<uint8_t> settings(960);
    // The first word of the settings holds their size in bytes; the same 960 appears in the
    // recorded call.
    const uint32_t size = 960;
    std::memcpy(settings.data(), &size, sizeof size);
    EXPECT_EQ(qorQVUISaveSettings(settings.data()), 0);
    EngineWord value = 0;
    // The sixth word carries the address that the peak is written to. The value set for
    // heapUsePeak therefore arrives in value, while the call itself still returns 0.
    const EngineWord nativeWords[kEngineNativeWords] = {0, 0, 0, 0, 0, reinterpret_cast<EngineWord>(&value)};
    Control::SetResult("heapUsePeak", 12345);
    EXPECT_EQ(qorQVUIGetHeapUsePeak(1, nativeWords), 0);
    EXPECT_EQ(value, 12345);
    char context[64] = {};
    EXPECT_EQ(qorQVAuthOpen(context, nativeWords), 0);
    // The 40-character string is accepted and the five-character one refused. The same 40
    // characters are then refused with the code set, so a set answer overrides the one the string
    // would get.
    EXPECT_EQ(qorQVAuthSetProxy(context, "0123456789012345678901234567890123456789"), 0);
    EXPECT_EQ(qorQVAuthSetProxy(context, "short"), kQVAuthProxyRefusedA);
    Control::SetResult("auth.setProxy", kQVAuthProxyRefusedC);
    EXPECT_EQ(qorQVAuthSetProxy(context, "0123456789012345678901234567890123456789"), kQVAuthProxyRefusedC);
    // Calls are recorded in order whether they succeed or are refused, null arguments included, so
    // a new call anywhere above needs its entry here.
    EXPECT_EQ(Control::TakeCalls(),
              (std::vector<std::string>{"setNetwork(1)", "openUrl(\"file:///a.html\", \"_top\", 0)",
                                        "openUrl(null, null, 0)", "saveSettings(960)", "getHeapUsePeak(1)",
                                        "auth.open(context)",
                                        "auth.setProxy(\"0123456789012345678901234567890123456789\")",
                                        "auth.setProxy(\"short\")",
                                        "auth.setProxy(\"0123456789012345678901234567890123456789\")"}));
}

TEST_F(EngineModule, CallsBackFromEitherThread) {
    EXPECT_EQ(Control::Callback(Control::CallbackThread::kEngine,
                                [](const EngineCallbacks& c) { return int(c.version()); }),
              int(kEngineVersion));
    EXPECT_EQ(Control::Callback(Control::CallbackThread::kEngine,
                                [](const EngineCallbacks& c) { return c.message(2); }),
              0);
    EXPECT_EQ(Control::Callback(Control::CallbackThread::kCaller,
                                [](const EngineCallbacks& c) { return c.connectRequest(1, 0, 0, 0); }),
              0);
    std::vector<CallbackRecord> records = TakeCallbackRecords();
    // Three callbacks were made but two are recorded: version gives its answer without leaving a
    // record. The thread flag then tells the engine's thread from the caller's.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "message");
    EXPECT_FALSE(records[0].onMainThread);
    EXPECT_EQ(records[1].name, "connectRequest");
    EXPECT_TRUE(records[1].onMainThread);
}

// The draw enqueues one list of the engine's own: one sprite that copies the front buffer into
// the draw buffer the viewer's list left set up.
TEST_F(EngineModule, DrawShowsTheFrontBufferAsOneSprite) {
    WritePage("a.html",
              "<html><body style='background:#203040'><h1 style='color:#ffcc00'>Shown</h1>"
              "<p style='color:#ffffff'>by one sprite</p></body></html>");
    EXPECT_EQ(qorQVUIDraw(nullptr, 0), 0);  // nothing shown yet: nothing drawn
    Show("file:///a.html");

    // The stride is in pixels and wider than the screen, which leaves a strip at the right of each
    // row that the sprite must not touch.
    constexpr uint32_t kDrawBuffer = 0, kStride = 512;
    auto* vram = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + kDrawBuffer);
    // The fill is a known pattern, so a pixel the sprite never reached shows up as 0x55555555.
    std::memset(vram, 0x55, size_t{kStride} * kEngineScreenHeight * 4);
    GeTrace::ResetEngine();
    qorGeEdramSetSize(4 * 1024 * 1024);
    // Despite its name this is where the setup list is stored, not what is drawn to. It lies 3 MiB
    // into the 4 MiB set above, far past the filled rows, so neither the fill nor the sprite
    // overwrites the list.
    auto* target = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + 0x300000);
    // Corners are packed as the last column in the low ten bits and the last row above them: for
    // 480 by 272 that is 479 | 271 << 10, or 0x43DDF.
    const uint32_t setup[] = {
        GeWord(0xD2, 3), GeWord(0x9C, kDrawBuffer), GeWord(0x9D, kStride), GeWord(0xD4, 0),
        GeWord(0xD5, (kEngineScreenWidth - 1) | (kEngineScreenHeight - 1) << 10), GeWord(0x15, 0),
        GeWord(0x16, (kEngineScreenWidth - 1) | (kEngineScreenHeight - 1) << 10),
        GeWord(0x21, 1),  // blending left on by the viewer's list
        GeWord(0x0F, 0), GeWord(0x0C, 0)};
    std::memcpy(target, setup, sizeof setup);
    ASSERT_EQ(qorGeListSync(qorGeListEnQueue(target, nullptr, -1, nullptr), kGeSyncWait), 0);
    // The setup list has finished by now, since the sync waited for it; clearing the trace here
    // leaves only the engine's own list to be counted.
    GeTrace::Clear();

    ASSERT_EQ(qorQVUIDraw(nullptr, 0), 0);
    std::vector<GeTrace::Draw> draws = GeTrace::Draws();
    ASSERT_EQ(draws.size(), 1u);
    // A sprite is given by two opposite corners, hence two vertices for the whole screen.
    EXPECT_EQ(draws[0].primitive, 6u);
    EXPECT_EQ(draws[0].count, 2u);
    EXPECT_EQ(GeTrace::RejectedCount(), 0u);

    const uint32_t* front = Front();
    int different = 0;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kEngineScreenHeight; ++y)
        for (int x = 0; x < kEngineScreenWidth; ++x) {
            const uint32_t shown = vram[y * kStride + x];
            // The two pictures have different row lengths, kStride in video memory and the screen
            // width in the front buffer, so each needs its own index. Counting the differences
            // gives one failure instead of one for each pixel.
            different += shown != front[y * kEngineScreenWidth + x];
            // The lowest byte is red, so a pixel ending in 403020 is pushed as 20, 30, 40, and the
            // top byte is left out of the picture.
            for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(shown >> (8 * c)));
        }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(vram[kEngineScreenWidth], 0x55555555u);  // right of the sprite: untouched
    std::string why;
    EXPECT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath("engine-pages/drawn.png"), rgb.data(), kEngineScreenWidth,
                                         kEngineScreenHeight, &why)) << why;
    GeTrace::ResetEngine();
}

TEST_F(EngineModule, LibrariesLeaveWithTheirModules) {
    ModuleService::StartOption start{sizeof(ModuleService::StartOption), 0, 4096, 32, 0};
    int status = 0;
    // The two modules are stopped one at a time, so that the calls between them show each library
    // going with its own module and not with the other.
    ASSERT_EQ(ModuleService::StopModule(m_uiModule, 0, nullptr, &status, &start), 0);
    EXPECT_FALSE(Control::Running());  // the engine stops with its module
    EXPECT_EQ(qorQVUIOpenUrl("file:///a.html", nullptr, 0), kEngineLibraryAbsent);
    char context[8] = {};
    EXPECT_EQ(qorQVAuthClose(context), 0);  // the other module's library stays
    ASSERT_EQ(ModuleService::StopModule(m_authModule, 0, nullptr, &status, &start), 0);
    EXPECT_EQ(qorQVAuthClose(context), kEngineLibraryAbsent);
}

// At start the engine reads its settings and data file through the viewer and asks for the
// download lists; a save keeps the settings and has the viewer store them; a helper's request is
// answered at the next update; each load is one busy enter and one leave.
TEST_F(EngineModule, AsksTheViewerAtTheMomentsABrowserWould) {
    std::vector<std::string> asked;
    // The fixture kept these records from its start of the engine; joining name and argument lets
    // one comparison check both, and the order too.
    for (const CallbackRecord& record : m_startRecords) asked.push_back(record.name + "(" + std::to_string(record.argument) + ")");
    EXPECT_EQ(asked, (std::vector<std::string>{"readSettings(0)", "openDataFile(0)", "contentTypeList(1)",
                                               "contentTypeList(2)", "contentTypeList(3)"}));

    std::vector<uint8_t> settings(960, 0);
    const uint32_t size = 960;
    std::memcpy(settings.data(), &size, sizeof size);
    // A nonzero byte well past the size word makes the comparison below fail if only the size, or
    // a zeroed block, were kept.
    settings[600] = 0x5A;
    EXPECT_EQ(qorQVUISaveSettings(settings.data()), 0);
    EXPECT_EQ(Control::Settings(), settings);
    std::vector<CallbackRecord> records = TakeCallbackRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "writeSettings");

    EXPECT_EQ(qorQVUIHelperRequest(7, 8, 9, 10), 0);
    EXPECT_TRUE(TakeCallbackRecords().empty());  // not from inside the request
    // The request only leaves the answer pending; the update delivers it and clears it, which the
    // second update confirms by bringing no record.
    qorQVUIUpdate(1, 0, 0, 0);
    records = TakeCallbackRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "engineAnswer");
    EXPECT_EQ(records[0].argument, 0);
    qorQVUIUpdate(1, 0, 0, 0);
    EXPECT_TRUE(TakeCallbackRecords().empty());  // answered once

    WritePage("a.html", "<html><body>a</body></html>");
    Show("file:///a.html");
    // The enter and leave codes differ only in the top bit: 0x40000001 with 0x80000000 added is
    // 0xC0000001.
    EXPECT_EQ(TakeBusyCodes(), (std::vector<uint32_t>{0x40000001u, 0xC0000001u}));
    EXPECT_EQ(TakeHeaderAsks(), 1);
    // An update with no load behind it must not report busy again.
    qorQVUIUpdate(1, 0, 0, 0);
    EXPECT_TRUE(TakeBusyCodes().empty());
}
