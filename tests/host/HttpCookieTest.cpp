// The cookie file: loaded only when it is a regular file, saved whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A FIFO or a folder in place of the file is refused at once, without waiting for a writer.
TEST_F(HttpCookies, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        std::filesystem::remove_all(m_file);
        if (fifo) {
            ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(m_file);
        }
        HttpControl::SetCookies({"kept=1; a.test"});
        auto loaded = std::async(std::launch::async, [] { return qorHttpLoadSystemCookie(); });
        if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int writer = ::open(m_file.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the cookie load blocked";
            ::close(writer);
        }
        EXPECT_LT(loaded.get(), 0);
        EXPECT_TRUE(HttpControl::Cookies().empty());
        HttpControl::SetCookies({"kept=1; a.test"});
        auto saved = std::async(std::launch::async, [] { return qorHttpSaveSystemCookie(); });
        if (saved.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int reader = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK);
            ADD_FAILURE() << "the cookie save blocked";
            ::close(reader);
        }
        saved.get();
    }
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
