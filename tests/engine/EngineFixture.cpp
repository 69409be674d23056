/*
 * Brings the engine up for each test with its two modules, a page folder of the test's own, frame
 * buffers in the main area and callbacks that record their calls, and takes it down again. A test
 * writes pages to the folder, shows an address, waits for it to settle, then reads pixels from the
 * front buffer or boxes from the last paint. The records live in variables of this namespace,
 * shared by the tests of a run, so SetUp empties them before and after the engine starts. The free
 * functions read a page process's limits and size from /proc and follow the lives of such
 * processes.
 */
#include "EngineFixture.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/UtilityPrivate.h"
#include "support/TestEnv.h"

namespace EngineTest {

namespace {

// Guards s_records and s_busyCodes, as callbacks may come from several threads. It is not
// recursive, so nothing may call Note while holding it.
std::mutex s_recordLock;
std::vector<CallbackRecord> s_records;
// Set at the start of SetUp, before the engine can call back; Note compares against it to tell
// whether a callback ran on the test's own thread.
std::thread::id s_mainThread;
std::atomic<int> s_headerAsks{0};
std::vector<uint32_t> s_busyCodes;  // under s_recordLock

// Returns 0 so that a callback can record itself and give its answer in one statement.
int Note(const char* name, int argument, std::string text = {}) {
    std::lock_guard guard(s_recordLock);
    s_records.push_back({name, argument, std::this_thread::get_id() == s_mainThread, std::move(text)});
    return 0;
}

ModuleService::StartOption EngineStartOption() {
    return {sizeof(ModuleService::StartOption), 0, 4096, 32, 0};
}

}  // namespace

// Reading and clearing are one atomic step, so an ask arriving in between is counted by the next
// call and not lost.
int TakeHeaderAsks() { return s_headerAsks.exchange(0); }

std::vector<uint32_t> TakeBusyCodes() {
    std::lock_guard guard(s_recordLock);
    return std::exchange(s_busyCodes, {});
}

std::vector<CallbackRecord> TakeCallbackRecords() {
    std::lock_guard guard(s_recordLock);
    std::vector<CallbackRecord> records;
    records.swap(s_records);
    return records;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// EngineCallbacks; whatever they keep must therefore live outside them. Apart from alwaysOne and
// version they answer 0, and only classifyContent and findHelper fill output parameters.
EngineCallbacks RecordingCallbacks() {
    EngineCallbacks c{};
    c.connectRequest = [](int kind, EngineWord, EngineWord, EngineWord) { return Note("connectRequest", kind); };
    c.keyboardRequest = [](int count, void*, EngineWord, EngineWord, EngineWord) { return Note("keyboardRequest", count); };
    c.readSettings = [](void*) { return Note("readSettings", 0); };
    c.writeSettings = [](const void*) { return Note("writeSettings", 0); };
    c.openDataFile = [](const char*) { return Note("openDataFile", 0); };
    c.closeRequest = [](int kind) { return Note("closeRequest", kind); };
    // A code with a bit of kBusyOnly set goes to a list of its own, so busy notices do not mix
    // with the records a test compares. The lock is taken only after the path through Note has
    // returned, since Note takes it too.
    c.message = [](uint32_t code) {
        if ((code & kBusyOnly) == 0) return Note("message", int(code));
        std::lock_guard guard(s_recordLock);
        s_busyCodes.push_back(code);
        return 0;
    };
    // The folder is a string literal, so the pointer handed out stays valid after the call. The
    // record's text has the form "pdf [application/pdf]".
    c.classifyContent = [](const char* extension, const char* mime, int* type, const char** folder, int flag) {
        *type = 0;
        *folder = "/VEL/COMMON";
        return Note("classifyContent", flag, std::string(extension) + " [" + mime + "]");
    };
    c.contentTypeList = [](int list, int*, const void**, int) { return Note("contentTypeList", list); };
    c.saveFolderOf = [](int type, const char**) { return Note("saveFolderOf", type); };
    c.findHelper = [](const char* extension, const char* mime, const char** name, int* keepSource) {
        *name = kRecordedHelper;
        *keepSource = 0;
        return Note("findHelper", 0, std::string(extension) + " [" + mime + "]");
    };
    c.startHelperSession = [](const char* name, const char* type, const char* source, EngineWord w4, EngineWord w5,
                              EngineWord w6) {
        // The three words are joined with OR, so an argument of 0 is what a test sees when all of
        // them are 0.
        return Note("startHelperSession", int(w4 | w5 | w6), std::string(name) + " [" + type + "] " + source);
    };
    c.engineAnswer = [](EngineWord a, EngineWord) { return Note("engineAnswer", int(a)); };
    c.bridgeSetting = [](int a, int, int) { return Note("bridgeSetting", a); };
    c.pluginCallbackOpen = [](EngineWord, int*, EngineWord, EngineWord, EngineWord) { return Note("pluginCallbackOpen", 0); };
    c.pluginCallbackCall = [](EngineWord, EngineWord, EngineWord, EngineWord, EngineWord) {
        return Note("pluginCallbackCall", 0);
    };
    c.authRequest = [] { return Note("authRequest", 0); };
    // Asked once a load: counted apart, so that the records show what a test's steps asked.
    c.extraHeaders = [](EngineWord, const EngineHeaderRow**) {
        ++s_headerAsks;
        return 0;
    };
    c.alwaysOne = [] { return 1; };
    c.methodCallback = [](EngineWord, EngineWord, EngineWord, EngineWord, EngineWord) { return Note("methodCallback", 0); };
    c.version = [] { return kEngineVersion; };
    return c;
}

// A failed assertion here skips the test's body, but TearDown still runs and has to cope with
// whatever was reached.
void EngineFixture::SetUp() {
    s_mainThread = std::this_thread::get_id();
    TakeCallbackRecords();
    TestEnv::DataRoot();
    DeviceWindow::EnsureMapped();
    m_folder = TestEnv::MakeTempFolder(std::string("pages-") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    QuillViewEngineControl::SetPageFolder(m_folder);
    QuillViewEngineControl::Reset();
    QuillViewEngineControl::KeepPaints(true);
    QuillViewEngineControl::KeepCalls(true);
    // Only the difference from this count matters in TearDown, so refusals from before this test
    // are not charged to it.
    m_refusedBefore = QuillViewEngineControl::RefusedCalls();

    ModuleService::LoadOption load{sizeof(ModuleService::LoadOption), 5, 5, 0, 0, 1, {0, 0}};
    m_uiModule = qorUtility_privateLoadModule(kEngineUiModuleName, &load);
    m_authModule = qorUtility_privateLoadModule(kEngineAuthModuleName, &load);
    ASSERT_GT(m_uiModule, 0);
    ASSERT_GT(m_authModule, 0);
    ModuleService::StartOption start = EngineStartOption();
    int status = 0;
    ASSERT_EQ(ModuleService::StartModule(m_uiModule, 0, nullptr, &status, &start), 0);
    ASSERT_EQ(ModuleService::StartModule(m_authModule, 0, nullptr, &status, &start), 0);

    // Frame buffers and work area in the main heap area, which nothing else uses here.
    void* base = nullptr;
    uint32_t size = 0;
    DeviceWindow::GetMainArea(&base, &size);
    // The main area is split at fixed offsets: the first frame buffer at 0, the second at 1 MiB
    // and the work area at 2 MiB. A larger screen or stride must keep kEngineScreenHeight *
    // kEngineFrameStride within 1 MiB, or the buffers overlap.
    auto* bytes = static_cast<uint8_t*>(base);
    m_block.size = sizeof m_block;
    m_block.workArea = bytes + 0x200000;
    m_block.workAreaSize = kEngineWorkAreaSize;
    m_block.screenWidth = kEngineScreenWidth;
    m_block.screenHeight = kEngineScreenHeight;
    m_block.pixelFormat = kEnginePixelFormat8888;
    m_block.frameBufferSize = kEngineScreenHeight * kEngineFrameStride;
    m_block.frameBuffers[0] = bytes;
    m_block.frameBuffers[1] = bytes + 0x100000;
    m_block.callbacks = RecordingCallbacks();
    m_block.language = 1;  // English: undeclared bytes that are no UTF-8 read as windows-1252
    ASSERT_EQ(qorQVUIStart(&m_block), 0) << QuillViewEngineControl::StartRefusal();
    // What the start itself called is kept apart, and the other two lists are emptied below, so a
    // test's records begin with its own first step.
    m_startRecords = TakeCallbackRecords();
    TakeHeaderAsks();
    TakeBusyCodes();
}

// The engine stops before the refused calls are counted, so that those made while stopping count
// too, and before the modules it was started with are unloaded.
void EngineFixture::TearDown() {
    QuillViewEngineControl::SetConfirmLeave(false);
    qorQVUIStop();
    EXPECT_EQ(QuillViewEngineControl::RefusedCalls() - m_refusedBefore, m_refusedExpected)
        << "the page process made calls its sandbox refused (their numbers are on standard error)";
    ModuleService::StartOption start = EngineStartOption();
    int status = 0;
    for (int id : {m_uiModule, m_authModule}) {
        // An id that is not positive means the module did not load, so there is nothing to stop.
        if (id <= 0) continue;
        ModuleService::StopModule(id, 0, nullptr, &status, &start);
        EXPECT_EQ(qorUtility_privateUnloadModule(id), 0);
    }
}

// The name may contain folders, which are made as needed, and an existing file is replaced. The
// stream is a temporary that closes at the end of its statement, so the file is complete when this
// returns.
void EngineFixture::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = std::filesystem::path(m_folder) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void EngineFixture::WritePage(const std::string& name, const std::string& html) {
    WriteFile(name, std::vector<uint8_t>(html.begin(), html.end()));
}

// Waits for the loads first and then runs one update, so the update finds them finished. A timeout
// fails the test and skips the update, but the assertion leaves only this method: the caller goes
// on.
void EngineFixture::Settle() {
    ASSERT_TRUE(QuillViewEngineControl::WaitForLoads(kLoadLimitMs));
    qorQVUIUpdate(1, 0, 0, 0);
}

void EngineFixture::Show(const std::string& address) {
    ASSERT_EQ(qorQVUIOpenUrl(address.c_str(), nullptr, 0), 0);
    Settle();
}

// Sends the press and then the release, since a key left down would carry over into the next step.
void EngineFixture::Key(int code) {
    qorQVUIKey(code, 1, 0);
    qorQVUIKey(code, 0, 0);
    Settle();
}

// Null while there is no front buffer. The pointer leads into the engine's own buffer, so later
// paints can change what it shows.
const uint32_t* EngineFixture::Front() const {
    int front = QuillViewEngineControl::FrontBuffer();
    return front < 0 ? nullptr : static_cast<const uint32_t*>(m_block.frameBuffers[front]);
}

// Gives 0xRRGGBB: bytes FF 80 10 in memory read as a little-endian word ending in 1080FF, and
// swapping the outer two gives 0xFF8010. With no front buffer the result has its top byte set,
// which no colour has, so comparisons with a colour fail. The coordinates are not checked.
uint32_t EngineFixture::Pixel(int x, int y) const {
    const uint32_t* front = Front();
    if (!front) return 0xDEADBEEF;
    uint32_t word = front[y * kEngineScreenWidth + x];  // R, G, B, A in memory
    return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF);
}

void EngineFixture::SavePng(const std::string& name) const {
    if (const uint32_t* front = Front()) SaveScreenPng(name, front);
}

// Shifts of 0, 8 and 16 take R, G and B in that order and drop the alpha, leaving three bytes a
// pixel with no padding between rows.
void SaveScreenPng(const std::string& name, const uint32_t* screen) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < kEngineScreenWidth * kEngineScreenHeight; ++i)
        for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(screen[i] >> (8 * c)));
    std::string why;
    EXPECT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath("engine-pages/" + name + ".png"), rgb.data(), kEngineScreenWidth,
                                         kEngineScreenHeight, &why))
        << why;
}

// The search is anchored at position 0, so a prefix further along a line does not match. An empty
// prefix matches the first line, which is how MappedBytes reads a file of one line; no match gives
// an empty string.
std::string ProcLine(int pid, const std::string& file, const std::string& prefix) {
    std::istringstream text(TestEnv::FileText("/proc/" + std::to_string(pid) + "/" + file));
    for (std::string line; std::getline(text, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

// Before any page process has lived, the answer has generation 0, so that WaitForPagesEndAfter can
// take it as its starting point.
QuillViewEngineControl::PagesLife LatestPages() {
    const auto lives = QuillViewEngineControl::PagesLives();
    return lives.empty() ? QuillViewEngineControl::PagesLife{0, -1, false, {}} : lives.back();
}

std::optional<QuillViewEngineControl::PagesLife> PagesOf(uint64_t generation) {
    for (const auto& life : QuillViewEngineControl::PagesLives())
        if (life.generation == generation) return life;
    return std::nullopt;
}

// Follows the first life listed with a generation above the given one, even if a later one ends
// sooner: after 3, with 4 and 5 listed, it waits for 4. The list is fetched anew at each check.
// The reason is set only once that life has ended, so a timeout returns an empty string.
std::string WaitForPagesEndAfter(uint64_t after, int limitMs) {
    std::string why;
    TestEnv::WaitFor(
        [&] {
            for (const auto& life : QuillViewEngineControl::PagesLives())
                if (life.generation > after) {
                    if (life.ended) why = life.why;
                    return life.ended;
                }
            return false;
        },
        limitMs);
    return why;
}

// The first field of statm is the total size in pages: 25600 pages of 4096 bytes make 100 MiB. If
// nothing can be read the answer is 0.
size_t MappedBytes(int pid) {
    std::istringstream statm(ProcLine(pid, "statm", ""));
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// The row holds the soft limit, then the hard one; cutting off the name leaves the soft limit as
// the first field. A result of 0 means there is no limit.
size_t AddressSpaceLimit(int pid) {
    const std::string name = "Max address space";
    std::istringstream fields(ProcLine(pid, "limits", name).substr(name.size()));
    size_t soft = 0;
    // "unlimited" reads as no number.
    return fields >> soft ? soft : 0;
}

// The pointer leads into the caller's vector, so that must outlive it and stay unchanged; do not
// pass a temporary and keep the result.
const QuillViewEngineControl::PaintedBox* FindText(const std::vector<QuillViewEngineControl::PaintedBox>& boxes,
                                                   const std::string& text) {
    for (const auto& box : boxes)
        if (box.text == text) return &box;
    return nullptr;
}

std::vector<QuillViewEngineControl::PaintedBox> EngineFixture::Boxes(QuillViewEngineControl::PaintedBox::Kind kind) const {
    std::vector<QuillViewEngineControl::PaintedBox> boxes;
    for (const auto& box : QuillViewEngineControl::LastPaint())
        if (box.kind == kind) boxes.push_back(box);
    return boxes;
}

// Leading spaces are cut, boxes of spaces alone are skipped and one space follows each text: "
// one", " " and "two" give "one two ".
std::string EngineFixture::ShownText() const {
    std::string text;
    for (const QuillViewEngineControl::PaintedBox& box : Boxes(QuillViewEngineControl::PaintedBox::kText))
        if (const size_t first = box.text.find_first_not_of(' '); first != std::string::npos)
            text += box.text.substr(first) + " ";
    return text;
}

// Counts matches from 0 and needs the whole text to be equal. The countdown runs only on a match,
// as && stops before it otherwise: with nth 1 the first match lowers it to 0 and the second is
// returned.
std::optional<QuillViewEngineControl::PaintedBox> EngineFixture::Word(const std::string& text, int nth) const {
    std::string seen;
    for (const QuillViewEngineControl::PaintedBox& box : Boxes(QuillViewEngineControl::PaintedBox::kText)) {
        if (box.text == text && nth-- == 0) return box;
        seen += " [" + box.text.substr(0, 40) + "]";
    }
    // Fails the test without ending it and lists the texts seen, each cut to 40 bytes; a caller
    // must check the result before using it.
    ADD_FAILURE() << "no word " << text << " among" << seen;
    return std::nullopt;
}

}  // namespace EngineTest
