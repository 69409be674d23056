/*
 * Checks a typed key store kept in one text file, both through the qorReg handle calls and through
 * HostControl's direct setters, and compares what ends up on disk. A set through a handle stays in
 * memory until a flush or the last close, while a direct set writes at once. A write fills a
 * temporary file beside the registry and renames it into place; several tests stop it between
 * those steps, race it from a second process or plant something in its way. The rest feed it
 * damaged files, odd directory entries and bad arguments.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "support/TestEnv.h"

namespace {

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh registry file per test.
class Registry : public ::testing::Test {
protected:
    // The running test's name goes into the folder's name, and the service is pointed at the new
    // path before the test body makes its first call. Nothing is created at the path itself: the
    // tests that put a FIFO or a folder there need the name to be free.
    void SetUp() override {
        m_file = TestEnv::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "/registry.txt";
        HostControl::SetRegistryFile(m_file);
    }
    // A failed ASSERT leaves a test early, perhaps with the stop still switched on. Without this
    // reset the writes of later tests would end before their rename.
    void TearDown() override { HostControl::StopRegistryWriteBeforeRename(false); }

    static int SetInt(const char* category, const char* name, int32_t value) {
        return HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, 4);
    }

    // Opens the registry and a category the way the framework does (mode 2).
    void Open(const char* category, QorRegHandle* registry, QorRegHandle* handle, int mode = 2) {
        // ASSERT_EQ returns without a value, so this helper has to stay void and hands both
        // handles back through pointers.
        QorRegParam param{};
        param.regtype = 1;
        ASSERT_EQ(qorRegOpenRegistry(&param, 2, registry), 0);
        ASSERT_EQ(qorRegOpenCategory(*registry, category, mode, handle), 0);
    }

    // Files beside the registry file whose names start with its own and a dot.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> found;
        const std::filesystem::path file(m_file);
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            const std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. With "registry.txt." as the prefix, "registry.txt.tmp" counts and
            // "registry.txt" itself does not.
            if (name.rfind(file.filename().string() + ".", 0) == 0) found.push_back(name);
        }
        return found;
    }

    std::string m_file;
};

}  // namespace

TEST_F(Registry, TypedKeysSurviveAReopen) {
    // A quote, a backslash, a newline and a control byte must all come back unchanged. The newline
    // alone would split the key's line in the file if it were written raw. The size passed, and
    // the size reported later, include the terminating NUL.
    const char home[] = "http://example.test/\"q\"\\ \n\x7f";
    const unsigned char blob[] = {0x00, 0xFF, 0x10};
    ASSERT_EQ(HostControl::SetRegistryKey("/CONFIG/BROWSER", "home_uri", QOR_REG_TYPE_STR, home, sizeof home), 0);
    ASSERT_EQ(SetInt("/CONFIG/BROWSER", "cookie_mode", 1), 0);
    ASSERT_EQ(HostControl::SetRegistryKey("/CONFIG/BROWSER", "blob", QOR_REG_TYPE_BIN, blob, 3), 0);

    QorRegHandle registry, category, key;
    Open("/CONFIG/BROWSER", &registry, &category);
    int32_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(qorRegGetKeyInfo(category, "home_uri", &key, &type, &size), 0);
    EXPECT_EQ(type, QOR_REG_TYPE_STR);
    EXPECT_EQ(size, sizeof home);
    char text[512];
    // The filler makes sure that a zero in the last byte can only have been put there by the read.
    std::memset(text, 'z', sizeof text);
    ASSERT_EQ(qorRegGetKeyValue(category, key, text, sizeof text), 0);
    EXPECT_STREQ(text, home);
    EXPECT_EQ(text[511], 0);  // the rest of the caller's buffer is cleared

    int32_t mode = 5;
    EXPECT_EQ(qorRegSetKeyValue(category, "cookie_mode", &mode, 4), 0);
    char other[512] = "about:blank";  // a settings-block field: stored up to its end
    EXPECT_EQ(qorRegSetKeyValue(category, "home_uri", other, sizeof other), 0);
    EXPECT_EQ(qorRegFlushRegistry(registry), 0);
    EXPECT_EQ(qorRegCloseCategory(category), 0);
    EXPECT_EQ(qorRegCloseRegistry(registry), 0);

    Open("/CONFIG/BROWSER", &registry, &category);
    int32_t read = 0;
    ASSERT_EQ(qorRegGetKeyInfoByName(category, "cookie_mode", &type, &size), 0);
    EXPECT_EQ(type, QOR_REG_TYPE_INT);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(qorRegGetKeyValueByName(category, "cookie_mode", &read, 4), 0);
    EXPECT_EQ(read, 5);
    ASSERT_EQ(qorRegGetKeyValueByName(category, "home_uri", text, sizeof text), 0);
    EXPECT_STREQ(text, "about:blank");
    unsigned char bytes[3];
    ASSERT_EQ(qorRegGetKeyValueByName(category, "blob", bytes, 3), 0);
    EXPECT_EQ(std::memcmp(bytes, blob, 3), 0);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);

    // Keys are written in name order, not in the order they were set: home_uri was set first and
    // comes last. The bytes 00 FF 10 become lowercase hex, and of the 512-byte field only the text
    // before its NUL is kept.
    EXPECT_EQ(ReadText(m_file),
              "# hux registry\n\n[/CONFIG/BROWSER]\nblob bin 00ff10\ncookie_mode int 5\n"
              "home_uri str \"about:blank\"\n");
}

TEST_F(Registry, ACrashBetweenWriteAndRenameLeavesTheOldFile) {
    ASSERT_EQ(SetInt("/CONFIG/SYSTEM/SOUND", "operation_sound_mode", 1), 0);
    std::string before = ReadText(m_file);

    QorRegHandle registry, category;
    Open("/CONFIG/SYSTEM/SOUND", &registry, &category);
    HostControl::StopRegistryWriteBeforeRename(true);
    int32_t value = 0;
    EXPECT_EQ(qorRegSetKeyValue(category, "operation_sound_mode", &value, 4), 0);
    EXPECT_EQ(ReadText(m_file), before) << "a change waits for the flush";
    EXPECT_EQ(qorRegFlushCategory(category), HostError::kIoError);
    EXPECT_EQ(ReadText(m_file), before);
    EXPECT_EQ(TemporaryFiles().size(), 1u);  // the write that did not finish
    qorRegCloseCategory(category);
    // The failed flush did not drop the change. It is still pending, so the close tries the write
    // again and meets the same stop.
    EXPECT_EQ(qorRegCloseRegistry(registry), HostError::kIoError) << "the last close writes what is pending";

    HostControl::StopRegistryWriteBeforeRename(false);
    Open("/CONFIG/SYSTEM/SOUND", &registry, &category);
    // The change that never reached the file was also 0, so reading 1 below shows that it went
    // away with the last handle and that the old file is what counts.
    value = 0;
    ASSERT_EQ(qorRegGetKeyValueByName(category, "operation_sound_mode", &value, 4), 0);
    EXPECT_EQ(value, 1);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);
}

TEST_F(Registry, RefusesWhatItCannotServe) {
    // Only "horizontal" is created. The kNotFound results for "vertical" depend on that, and they
    // show that a set through a handle changes existing keys but does not add new ones.
    ASSERT_EQ(SetInt("/SYSPROFILE/RESOLUTION", "horizontal", 128 << 6), 0);
    QorRegHandle registry, category, unused;
    Open("/SYSPROFILE/RESOLUTION", &registry, &category);
    int32_t type;
    uint32_t size;
    char small[2];
    int32_t value = 1;
    EXPECT_EQ(qorRegGetKeyInfoByName(category, "vertical", &type, &size), HostError::kNotFound);
    // An integer key is 4 bytes. A 2-byte buffer is refused in both directions instead of passing
    // half a value.
    EXPECT_EQ(qorRegGetKeyValueByName(category, "horizontal", small, 2), HostError::kBadArgument);
    EXPECT_EQ(qorRegSetKeyValue(category, "horizontal", &value, 2), HostError::kBadArgument);
    EXPECT_EQ(qorRegSetKeyValue(category, "vertical", &value, 4), HostError::kNotFound);
    EXPECT_EQ(qorRegOpenCategory(registry, "/NOWHERE", 2, &unused), HostError::kNotFound);
    EXPECT_EQ(qorRegOpenCategory(registry, "/SYSPROFILE", 2, &unused), 0);  // a parent category
    QorRegHandle readOnly;
    ASSERT_EQ(qorRegOpenCategory(registry, "/SYSPROFILE/RESOLUTION", 1, &readOnly), 0);
    // The key exists and the value has the right size, so the refusal comes from mode 1, with
    // which this handle was opened.
    EXPECT_EQ(qorRegSetKeyValue(readOnly, "horizontal", &value, 4), HostError::kAccessDenied);
    // Closing the registry also ends the category handles opened from it, which is why the lookup
    // after this one fails although the key is still in the file.
    EXPECT_EQ(qorRegCloseRegistry(registry), 0);
    EXPECT_EQ(qorRegGetKeyInfoByName(category, "horizontal", &type, &size), HostError::kNotFound);

    QorRegParam badParam{};
    badParam.regtype = 2;
    EXPECT_EQ(qorRegOpenRegistry(&badParam, 2, &registry), HostError::kBadArgument);
    EXPECT_EQ(HostControl::SetRegistryKey("NOSLASH", "k", QOR_REG_TYPE_INT, &value, 4), HostError::kBadArgument);
    // A space separates name, type and value on a key's line, so a name that contains one could
    // not be read back.
    EXPECT_EQ(HostControl::SetRegistryKey("/A", "bad name", QOR_REG_TYPE_INT, &value, 4), HostError::kBadArgument);
}

TEST_F(Registry, AMalformedFileIsNotOpened) {
    // Each text breaks the format in its own way. For instance, 4294967296 is 2 to the power 32,
    // one more than 32 bits can hold, "0g" has a character that is not a hex digit, and "123" is
    // one and a half bytes. The length 32 given with the second text keeps the characters after
    // its NUL; without it the string would end there.
    const std::string files[] = {
        "key int 1\n",                         // a key outside any category
        std::string("[/A]\nkey str \"raw nul \0 inside\"\n", 32),  // would not survive a write
        "[/A]\nkey int twelve\n",
        "[/A]\nkey int 4294967296\n",
        "[/A]\nkey str \"open\n",
        "[/A]\nkey str \"bad \\q escape\"\n",
        "[/A]\nkey str \"nul \\x00\"\n",
        "[/A]\nkey bin 0g\n",
        "[/A]\nkey bin 123\n",
        "[/A]\nkey real 1.5\n",
        "[A]\nkey int 1\n",
        "[/A\nkey int 1\n",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the open below reads the file.
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text;
        QorRegParam param{};
        param.regtype = 1;
        QorRegHandle registry;
        // The whole file is parsed when the registry is opened, so a bad line shows up here and
        // not at the first read of its key.
        EXPECT_EQ(qorRegOpenRegistry(&param, 2, &registry), HostError::kIoError);
    }
}

// A FIFO or a folder in place of the file is refused at once, without waiting for a writer.
TEST_F(Registry, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    auto opened = std::async(std::launch::async, [] {
        QorRegParam param{};
        param.regtype = 1;
        QorRegHandle registry;
        return qorRegOpenRegistry(&param, 2, &registry);
    });
    // The ten seconds only limit a stuck open; a refusal ends the wait as soon as it comes.
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Blocked in the open: a writer lets it go on, so the test ends either way.
        const int writer = ::open(m_file.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the registry open blocked on a FIFO";
        ::close(writer);
    }
    EXPECT_EQ(opened.get(), HostError::kIoError);
    // The FIFO has to go first, because the folder takes the same name.
    std::filesystem::remove(m_file);
    std::filesystem::create_directory(m_file);
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle registry;
    EXPECT_EQ(qorRegOpenRegistry(&param, 2, &registry), HostError::kIoError);
}

// The temporary file has a fresh name and is created exclusively: a symlink planted where a
// fixed name would be is not written through, and no temporary file is left behind.
TEST_F(Registry, WritesNeverFollowAPlantedLink) {
    const std::string victim = std::filesystem::path(m_file).parent_path() / "victim";
    { std::ofstream(victim) << "precious"; }
    // The link's name begins like a temporary file's, so TemporaryFiles() would count it. That is
    // why it is removed before the check that nothing is left behind.
    std::filesystem::create_symlink(victim, m_file + ".tmp");
    ASSERT_EQ(SetInt("/CONFIG/SYSTEM", "a", 1), 0);
    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_NE(ReadText(m_file).find("a int 1"), std::string::npos);
    std::filesystem::remove(m_file + ".tmp");
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Two processes sharing the data folder write at once: every write succeeds and the file
// that remains is whole (each keeps its own temporary file).
TEST_F(Registry, TwoProcessesWritingAtOnceLeaveAWholeFile) {
    constexpr int kWrites = 40;
    // Counts failed writes instead of asserting, since the child can report to the parent only
    // through its exit status.
    auto writeMany = [](const char* name) {
        int failures = 0;
        for (int32_t i = 0; i < kWrites; ++i) {
            failures += HostControl::SetRegistryKey("/CONFIG/SYSTEM", name, QOR_REG_TYPE_INT, &i, 4) != 0;
        }
        return failures;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once. A normal return would carry on with the remaining tests in a
    // second process and report them twice.
    if (child == 0) ::_exit(writeMany("child") == 0 ? 0 : 1);
    EXPECT_EQ(writeMany("parent"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(TemporaryFiles().empty());
    QorRegHandle registry, category;
    // Open asserts that the file parses and has the category, which a half-written file would not
    // pass. Which of the values survived is left open, as that depends on how the two processes
    // interleave.
    Open("/CONFIG/SYSTEM", &registry, &category);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);
}

// A writer killed before its rename leaves its temporary file; the next open removes it, and
// keeps those of writers still alive.
TEST_F(Registry, TheNextOpenRemovesWhatADeadWriterLeft) {
    ASSERT_EQ(SetInt("/CONFIG/SYSTEM", "a", 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The switch is set after the fork, in the child's own copy of memory, so the parent's
        // writes are not stopped.
        HostControl::StopRegistryWriteBeforeRename(true);
        ::_exit(SetInt("/CONFIG/SYSTEM", "a", 2) == HostError::kIoError ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child also frees its process id. Until then it would remain as a zombie and
    // its id would still be in use when the open looks for dead writers.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(TemporaryFiles().size(), 1u);
    // Builds a temporary name as a writer would: the registry file's name, a process id and a
    // suffix, such as "registry.txt.4321.abcdef". The parent of the test process is a convenient
    // id that belongs to a living process.
    const std::string living = std::filesystem::path(m_file).filename().string() + "." + std::to_string(::getppid()) + ".abcdef";
    { std::ofstream(std::filesystem::path(m_file).parent_path() / living) << "being written"; }

    QorRegHandle registry, category;
    Open("/CONFIG/SYSTEM", &registry, &category);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{living});
    int32_t value = 0;
    ASSERT_EQ(qorRegGetKeyValueByName(category, "a", &value, 4), 0);
    // The child's 2 got only as far as its temporary file, so the value from before the fork is
    // still there.
    EXPECT_EQ(value, 1);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);
}

// How a start finds the registry file, and why it cannot be read, in words: the runner prints it.
// Damaged is what nothing can use as it is; unreadable is what cannot be opened or read at all.
TEST_F(Registry, ProblemsAreNamed) {
    using State = HostControl::RegistryState;
    // One situation: `make` puts something at the path it is given, and the other fields are the
    // state and the exact words expected for it. The words are empty when there is nothing to
    // complain about, which includes an absent file.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        State state;
        const char* problem;
    };
    const Case cases[] = {
        {"absent", [](const std::string&) {}, State::kAbsent, ""},
        {"good", [](const std::string& f) { std::ofstream(f) << "# c\n[/A]\nkey int 1\n"; }, State::kReadable, ""},
        {"FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, State::kDamaged,
         "it is a FIFO, not a file"},
        {"folder", [](const std::string& f) { std::filesystem::create_directory(f); }, State::kDamaged,
         "it is a folder, not a file"},
        {"link", [](const std::string& f) {
             // The target is a good registry, so the link itself is the only possible reason for
             // kDamaged.
             std::ofstream(f + "-target") << "# c\n[/A]\nkey int 1\n";
             std::filesystem::create_symlink(f + "-target", f);
         }, State::kDamaged, "it is a link, not a file"},
        {"17 MiB", [](const std::string& f) {
             { std::ofstream(f) << "[/A]\n"; }
             // Extending the file sets its length to 17 MiB, just past the limit, without writing
             // that much data.
             std::filesystem::resize_file(f, 17u << 20);
         }, State::kDamaged, "it is larger than 16 MiB"},
        {"bad line", [](const std::string& f) { std::ofstream(f) << "# c\n[/A]\nkey int twelve\n"; }, State::kDamaged,
         "line 3 is not a category, key or comment"},
        {"no access", [](const std::string& f) {
             // The content is good and only the permissions are taken away, which separates
             // kUnreadable from kDamaged.
             std::ofstream(f) << "[/A]\nkey int 1\n";
             ::chmod(f.c_str(), 0);
         }, State::kUnreadable, "it cannot be opened: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a file, a folder, a FIFO or a link, and remove_all deals
        // with each. It removes a link but not what it points to, so the "-target" file is deleted
        // separately at the end.
        std::filesystem::remove_all(m_file);
        c.make(m_file);
        if (c.state == State::kUnreadable && ::geteuid() == 0) continue;  // no file is closed to root
        const HostControl::RegistryCheck check = HostControl::CheckRegistry();
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(HostControl::RegistryProblem(), c.problem);
    }
    std::filesystem::remove_all(m_file);
    std::filesystem::remove(m_file + "-target");
}

// A registry file set aside keeps its name's stem and says so; an earlier one set aside is never
// replaced, and nothing is moved while a handle is open.
TEST_F(Registry, ADamagedFileIsSetAsideBesideEarlierOnes) {
    const std::filesystem::path folder = std::filesystem::path(m_file).parent_path();
    std::ofstream(m_file) << "first\n";
    // The mark goes between stem and extension, giving "registry-damaged.txt", and a number
    // follows when that name is taken. The call returns the new path, or an empty string when
    // nothing moved, with the cause in LastFileError().
    EXPECT_EQ(HostControl::SetRegistryAside(), (folder / "registry-damaged.txt").string());
    EXPECT_FALSE(std::filesystem::exists(m_file));
    std::filesystem::create_directory(m_file);  // anything at the name moves
    EXPECT_EQ(HostControl::SetRegistryAside(), (folder / "registry-damaged-2.txt").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "registry-damaged-2.txt"));
    EXPECT_EQ(ReadText((folder / "registry-damaged.txt").string()), "first\n");

    ASSERT_EQ(SetInt("/A", "key", 1), 0);
    QorRegHandle registry, category;
    Open("/A", &registry, &category);
    EXPECT_EQ(HostControl::SetRegistryAside(), "");
    EXPECT_EQ(HostControl::LastFileError(), EBUSY);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_file));

    // Nothing at the name: nothing moves, and the cause is named.
    std::filesystem::remove(m_file);
    EXPECT_EQ(HostControl::SetRegistryAside(), "");
    EXPECT_EQ(HostControl::LastFileError(), ENOENT);
}

// Keys set together are one write: all of them or, when it fails, none. Defaults ("keep") fill
// what is missing and leave the values there; the others are set unless they hold their value.
// Nothing is written when nothing changes.
TEST_F(Registry, KeysSetTogetherAreOneWrite) {
    // Builds a 4-byte integer key. With `keep` true it is a default, with false a value to
    // enforce.
    auto key = [](const char* category, const char* name, int32_t value, bool keep) {
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return HostControl::RegistryKey{category, name, QOR_REG_TYPE_INT, bytes, keep};
    };
    ASSERT_EQ(SetInt("/A", "kept", 7), 0);
    ASSERT_EQ(HostControl::SetRegistryKey("/A", "typed", QOR_REG_TYPE_STR, "text", 5), 0);
    const std::string before = ReadText(m_file);
    const std::vector<HostControl::RegistryKey> keys = {key("/A", "kept", 1, true), key("/A", "typed", 2, true),
                                                        key("/A", "new", 3, true), key("/B", "set", 4, false)};

    // With 0 no write gets through, with 1 the first one does, and -1 lifts the limit.
    HostControl::StopRegistryWriteAfter(0);
    // The old entry shows that the list is emptied even when the call fails.
    std::vector<std::string> changed = {"stale"};
    EXPECT_EQ(HostControl::SetRegistryKeys(keys, &changed), HostError::kIoError);
    HostControl::StopRegistryWriteAfter(-1);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(ReadText(m_file), before);
    for (const std::string& name : TemporaryFiles()) std::filesystem::remove(std::filesystem::path(m_file).parent_path() / name);

    // One write: a stop after it would not hold it back.
    HostControl::StopRegistryWriteAfter(1);
    ASSERT_EQ(HostControl::SetRegistryKeys(keys, &changed), 0);
    HostControl::StopRegistryWriteAfter(-1);
    // "kept" already has an integer and stays 7. "typed" held a string, so the integer default
    // counts as missing and replaces it. The list follows the order of the request, while the file
    // is sorted, with "new" before "typed".
    EXPECT_EQ(changed, (std::vector<std::string>{"/A typed", "/A new", "/B set"}));
    EXPECT_EQ(ReadText(m_file), "# hux registry\n\n[/A]\nkept int 7\nnew int 3\ntyped int 2\n\n[/B]\nset int 4\n");

    struct stat first {}, again {};
    ASSERT_EQ(::stat(m_file.c_str(), &first), 0);
    ASSERT_EQ(HostControl::SetRegistryKeys(keys, &changed), 0);
    EXPECT_TRUE(changed.empty());
    ASSERT_EQ(::stat(m_file.c_str(), &again), 0);
    // A write renames a new file over the old one and so changes the inode. The same inode means
    // that no write took place.
    EXPECT_EQ(again.st_ino, first.st_ino) << "rewritten without a change";

    // A value that differs is set unless the key is a default.
    std::vector<HostControl::RegistryKey> other = {key("/A", "kept", 9, true), key("/B", "set", 5, false)};
    ASSERT_EQ(HostControl::SetRegistryKeys(other, &changed), 0);
    EXPECT_EQ(changed, std::vector<std::string>{"/B set"});
    EXPECT_NE(ReadText(m_file).find("kept int 7\n"), std::string::npos);
    EXPECT_NE(ReadText(m_file).find("set int 5\n"), std::string::npos);
}

TEST_F(Registry, AnEmptyBinaryKeyReadsAsNothing) {
    ASSERT_EQ(HostControl::SetRegistryKey("/CONFIG/SYSTEM", "empty", QOR_REG_TYPE_BIN, nullptr, 0), 0);
    EXPECT_NE(ReadText(m_file).find("empty bin\n"), std::string::npos);
    QorRegHandle registry, category, key;
    Open("/CONFIG/SYSTEM", &registry, &category);
    int32_t type = 0;
    // Starts at 7 so that the 0 checked below must have been stored by the call.
    uint32_t size = 7;
    ASSERT_EQ(qorRegGetKeyInfo(category, "empty", &key, &type, &size), 0);
    EXPECT_EQ(type, QOR_REG_TYPE_BIN);
    EXPECT_EQ(size, 0u);
    unsigned char buffer[2] = {0xAA, 0xAA};
    EXPECT_EQ(qorRegGetKeyValue(category, key, buffer, 2), 0);
    // The buffer is larger than the empty value, and what the value does not fill is zeroed, just
    // as with a string.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(qorRegGetKeyValueByName(category, "empty", buffer, 0), 0);
    const unsigned char one = 5;
    EXPECT_EQ(qorRegSetKeyValue(category, "empty", &one, 0), 0);
    qorRegCloseCategory(category);
    qorRegCloseRegistry(registry);
}
