// The cookie file: loaded only when it is a regular file, saved whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Http.h"
#include "support/TestEnv.h"

namespace {

class HttpCookies : public ::testing::Test {
protected:
    void SetUp() override {
        TestEnv::DataRoot();
        HttpControl::Reset();
        ASSERT_EQ(qorHttpStorageAttach(), 0);
        const std::string device = HttpControl::CookieFile();
        const std::string folder = HostControl::DeviceFolder(device.substr(0, device.find(':') + 1));
        std::filesystem::create_directories(folder);
        m_file = folder + "/" + device.substr(device.find('/') + 1);
        std::filesystem::remove_all(m_file);
    }
    void TearDown() override {
        HttpControl::StopCookieSaveBeforeRename(false);
        HttpControl::FailCookieRead(false);
        HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
        std::filesystem::remove_all(m_file);
        HttpControl::Reset();
    }

    std::vector<std::string> Siblings() const {
        std::vector<std::string> found;
        const std::filesystem::path file(m_file);
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().rfind(file.filename().string(), 0) == 0)
                found.push_back(entry.path().filename().string());
        return found;
    }

    std::string m_file;
};

}  // namespace

// A store that is a FIFO, a folder or a link is not read (without waiting for a writer, and not
// through the link): the load goes on without stored cookies and says why on the debug channel;
// a save then replaces it with a file of its own (a folder stays, and the save fails).
TEST_F(HttpCookies, AStoreThatIsNotARegularFileLeavesNoCookiesWithoutBlocking) {
    const std::string victim = std::filesystem::path(m_file).parent_path().parent_path() / "cookie-victim";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        const char* problem;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "it is a FIFO, not a file"},
        {"folder", [](const std::string& f) { std::filesystem::create_directory(f); }, "it is a folder, not a file"},
        {"link", [&](const std::string& f) { std::filesystem::create_symlink(victim, f); }, "it is a link, not a file"},
    };
    HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(victim) << "secret=1; outside.test\n"; }
        std::filesystem::remove_all(m_file);
        c.plant(m_file);
        HttpControl::SetCookies({"kept=1; a.test"});
        auto loaded = std::async(std::launch::async, [] { return qorHttpLoadSystemCookie(); });
        if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int writer = ::open(m_file.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the cookie load blocked";
            ::close(writer);
        }
        EXPECT_EQ(loaded.get(), 0);
        EXPECT_TRUE(HttpControl::Cookies().empty());
        const std::vector<std::string> said = HostControl::TakeDebugPrint();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(std::string("is not read: ") + c.problem + "; going on without stored cookies"),
                  std::string::npos)
            << said[0];
        HttpControl::SetCookies({"new=2; a.test"});
        auto saved = std::async(std::launch::async, [] { return qorHttpSaveSystemCookie(); });
        if (saved.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int reader = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK);
            ADD_FAILURE() << "the cookie save blocked";
            ::close(reader);
        }
        const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(m_file));
        EXPECT_EQ(saved.get() == 0, !folder);
        // A save that fails says why.
        const std::vector<std::string> afterSave = HostControl::TakeDebugPrint();
        EXPECT_EQ(afterSave, folder ? std::vector<std::string>{"http: flash1:/http_cookies.txt is not saved: Is a directory\n"}
                                    : std::vector<std::string>{});
        std::stringstream text;
        text << std::ifstream(victim).rdbuf();
        EXPECT_EQ(text.str(), "secret=1; outside.test\n");
    }
    // Without the storage module nothing is stored or read either, and the viewer goes on.
    ASSERT_EQ(qorHttpStorageDetach(), 0);
    HttpControl::SetCookies({"kept=1; a.test"});
    EXPECT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_TRUE(HttpControl::Cookies().empty());
    const std::vector<std::string> said = HostControl::TakeDebugPrint();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the cookie-storage module is not loaded"), std::string::npos) << said[0];
    HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
    std::filesystem::remove(victim);
}

// What a saver killed before its rename left is removed by the next load; a living saver's
// temporary file (another process's, or this one's) stays.
TEST_F(HttpCookies, TheNextLoadRemovesWhatADeadSaverLeft) {
    const std::filesystem::path folder = std::filesystem::path(m_file).parent_path();
    const std::string name = std::filesystem::path(m_file).filename().string();
    const std::string dead = name + "." + std::to_string(TestEnv::DeadProcessId()) + ".12345";
    const std::vector<std::string> living = {name + "." + std::to_string(::getppid()) + ".23456",
                                             name + "." + std::to_string(::getpid()) + ".34567"};
    for (const std::string& leftover : {dead, living[0], living[1]}) std::ofstream(folder / leftover) << "a=1; a.test\n";
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_TRUE(HttpControl::Cookies().empty()) << "nothing was saved";
    std::vector<std::string> left = Siblings();
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = living;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const std::string& leftover : living) std::filesystem::remove(folder / leftover);
}

// A save writes a new file and renames it over the old one: a kill before the rename leaves
// the old cookies whole, and a link planted in the file's place is replaced, not written through.
TEST_F(HttpCookies, ASaveIsWholeOrNotAtAll) {
    HttpControl::SetCookies({"a=1; a.test", "b=2; b.test"});
    ASSERT_EQ(qorHttpSaveSystemCookie(), 0);
    HttpControl::SetCookies({"c=3; c.test"});
    HttpControl::StopCookieSaveBeforeRename(true);
    EXPECT_EQ(qorHttpSaveSystemCookie(), HostError::kIoError);
    HttpControl::StopCookieSaveBeforeRename(false);
    for (const std::string& name : Siblings())
        if (std::filesystem::path(m_file).filename() != name)
            std::filesystem::remove(std::filesystem::path(m_file).parent_path() / name);  // the dead writer's
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_EQ(HttpControl::Cookies(), (std::vector<std::string>{"a=1; a.test", "b=2; b.test"}));

    const std::string victim = std::filesystem::path(m_file).parent_path() / "victim";
    { std::ofstream(victim) << "precious"; }
    std::filesystem::remove(m_file);
    std::filesystem::create_symlink(victim, m_file);
    HttpControl::SetCookies({"c=3; c.test"});
    ASSERT_EQ(qorHttpSaveSystemCookie(), 0);
    std::stringstream text;
    text << std::ifstream(victim).rdbuf();
    EXPECT_EQ(text.str(), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(m_file));
    EXPECT_EQ(std::filesystem::status(m_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_EQ(HttpControl::Cookies(), std::vector<std::string>{"c=3; c.test"});
    std::filesystem::remove(victim);
    EXPECT_EQ(Siblings().size(), 1u) << "no temporary file is left by a save that finished";
}

// A store is read to its end. Within 1 MiB every cookie is kept (the last one without its line
// end too) and saved back as it was read; past it the oldest whole cookies go, a line longer
// than the bound on its own goes, and the trim is said on the debug channel. Nothing cut part
// way is kept.
TEST_F(HttpCookies, AStoreIsReadWholeAndTrimmedByWholeCookies) {
    HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    { std::ofstream(m_file, std::ios::binary) << "a=1; a.test\n\nb=2; b.test\nc=3; c.test"; }
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_EQ(HttpControl::Cookies(), (std::vector<std::string>{"a=1; a.test", "b=2; b.test", "c=3; c.test"}));
    EXPECT_TRUE(HostControl::TakeDebugPrint().empty());
    ASSERT_EQ(qorHttpSaveSystemCookie(), 0);
    EXPECT_EQ(TestEnv::FileText(m_file), "a=1; a.test\nb=2; b.test\nc=3; c.test\n");

    // 60,000 cookies of 20 bytes and their line ends (1.26 MB), after one line of 2 MiB.
    std::vector<std::string> cookies;
    std::string text = std::string(2u << 20, 'x') + "\n";
    for (int i = 0; i < 60000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "n%05d=value; a.test", i);
        cookies.emplace_back(line);
        text += cookies.back() + "\n";
    }
    { std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text; }
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    const size_t fit = (1u << 20) / 21;  // whole lines of 21 bytes within 1 MiB
    const std::vector<std::string> newest(cookies.end() - static_cast<std::ptrdiff_t>(fit), cookies.end());
    EXPECT_TRUE(HttpControl::Cookies() == newest) << HttpControl::Cookies().size() << " kept";
    EXPECT_EQ(HostControl::TakeDebugPrint(),
              std::vector<std::string>{"http: flash1:/http_cookies.txt holds 60001 cookies in " + std::to_string(text.size()) +
                                       " bytes, more than the 1048576 kept: the " + std::to_string(60001 - fit) +
                                       " oldest are dropped\n"});
    ASSERT_EQ(qorHttpSaveSystemCookie(), 0);
    std::string saved;
    for (const std::string& cookie : newest) saved += cookie + "\n";
    EXPECT_TRUE(TestEnv::FileText(m_file) == saved);
}

// A store that cannot be read whole (a read fails part way) leaves the viewer without stored
// cookies, and the next save leaves the store as it was instead of putting the part read, or
// nothing, over it; the next whole load saves again.
TEST_F(HttpCookies, APartReadIsNeverSavedOverTheStore) {
    HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "k" + std::to_string(i) + "=1; a.test\n";  // more than one read's block
    { std::ofstream(m_file, std::ios::binary) << text; }
    HttpControl::FailCookieRead(true);
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    HttpControl::FailCookieRead(false);
    EXPECT_TRUE(HttpControl::Cookies().empty());
    HttpControl::SetCookies({"new=1; a.test"});
    EXPECT_EQ(qorHttpSaveSystemCookie(), HostError::kBadState);
    EXPECT_TRUE(TestEnv::FileText(m_file) == text);
    EXPECT_EQ(HostControl::TakeDebugPrint(),
              (std::vector<std::string>{
                  "http: flash1:/http_cookies.txt is not read: a read failed part way: Input/output error; going on "
                  "without stored cookies, and not saving over them\n",
                  "http: flash1:/http_cookies.txt is not saved: it was not read whole, and what was read would replace it\n"}));
    ASSERT_EQ(qorHttpLoadSystemCookie(), 0);
    EXPECT_EQ(HttpControl::Cookies().size(), 10000u);
    ASSERT_EQ(qorHttpSaveSystemCookie(), 0);
    EXPECT_TRUE(TestEnv::FileText(m_file) == text);
}
