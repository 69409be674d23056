/*
 * Checks the file helpers and the string splitter by comparing their results with what the host
 * file system holds. Each file test starts from an empty folder, plants files in it with plain
 * streams, hands the helper the matching flash1: path and reads the outcome back on the host side,
 * so a wrong path mapping fails the tests too. Folder listings after the writes also catch
 * leftover temporary files. The splitter test needs no folder and compares lists of parts.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hux/FileUtil.h"
#include "hux/Heap.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

class FileUtilTest : public testing::Test {
protected:
    void SetUp() override {
        // Called for its effect alone, before DeviceFolder is asked where the device lives.
        TestEnv::DataRoot();
        m_folder = fs::path(HostControl::DeviceFolder("flash1:")) / "util";
        // Clears what an earlier test left, since FolderEntries is compared with exact lists. A
        // folder that does not exist yet is no error here.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    // Must name the same folder as m_folder: one is the device's view of it, the other the host's.
    std::string Path(const std::string& name) const { return "flash1:/util/" + name; }
    void Put(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the helper under test runs.
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(m_folder / name, std::ios::binary);
        // A missing file also reads as an empty string, so a test that expects empty contents has
        // to check existence separately.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting allows comparison with a literal list, which
        // must itself be in byte order.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path m_folder;
};

TEST_F(FileUtilTest, WriteReplacesTheFile) {
    // Longer than its replacement on purpose: writing in place without truncating would leave "new
    // contents that are longer".
    Put("learn.dat", "old contents that are longer");
    EXPECT_EQ(qorHuxWriteFile(Path("learn.dat").c_str(), "new", 3, 0), 1);
    EXPECT_EQ(Get("learn.dat"), "new");
    EXPECT_EQ(qorHuxWriteFile(Path("fresh.dat").c_str(), "abc", 3, 0), 1);
    EXPECT_EQ(Get("fresh.dat"), "abc");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"fresh.dat", "learn.dat"}));

    EXPECT_EQ(qorHuxWriteFile(Path("learn.dat").c_str(), "other", 5, kWriteFileNoOverwrite), 0);
    EXPECT_EQ(Get("learn.dat"), "new");
    EXPECT_EQ(qorHuxWriteFile(Path("third.dat").c_str(), "x", 1, kWriteFileNoOverwrite), 1);
    EXPECT_EQ(Get("third.dat"), "x");

    EXPECT_EQ(qorHuxWriteFile(nullptr, "x", 1, 0), 0);
    // The name "a" is absent from the listing further down, so a refused call creates no file
    // either.
    EXPECT_EQ(qorHuxWriteFile(Path("a").c_str(), nullptr, 1, 0), 0);
    // Size 0 empties the file (or creates it) and still reports 0: no item was written.
    EXPECT_EQ(qorHuxWriteFile(Path("learn.dat").c_str(), "", 0, 0), 0);
    EXPECT_TRUE(fs::exists(m_folder / "learn.dat"));
    EXPECT_EQ(Get("learn.dat"), "");
    EXPECT_EQ(qorHuxWriteFile(Path("empty.dat").c_str(), "", 0, 0), 0);
    EXPECT_TRUE(fs::exists(m_folder / "empty.dat"));
    EXPECT_EQ(fs::file_size(m_folder / "empty.dat"), 0u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"empty.dat", "fresh.dat", "learn.dat", "third.dat"}));
    EXPECT_EQ(qorHuxWriteFile(Path("missing-folder/x").c_str(), "x", 1, 0), 0);
}

TEST_F(FileUtilTest, FailedWriteKeepsTheOldFile) {
    // The temporary file cannot be created: its name, longer than the file's, is too long.
    const std::string longName(240, 'l');
    // A 240-byte name fits the usual 255-byte limit, so this plain write works. A temporary suffix
    // of up to 15 bytes would fit as well, and the failure wanted below would not happen.
    Put(longName, "precious");
    EXPECT_EQ(qorHuxWriteFile(Path(longName).c_str(), "new", 3, 0), 0);
    EXPECT_EQ(Get(longName), "precious");

    Put("learn.dat", "precious");

    // The disk fills up part way through the write.
    const std::vector<char> big(4096, 'n');
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again afterwards. The 4096-byte write
    // can then get no further than byte 1000.
    small.rlim_cur = 1000;
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = qorHuxWriteFile(Path("learn.dat").c_str(), big.data(), static_cast<uint32_t>(big.size()), 0);
    // Limit and signal handler are process-wide, so both go back before the checks, which may
    // themselves write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Get("learn.dat"), "precious");
    // The long name is still there from the first half; a partly written temporary file would show
    // up as a third entry.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"learn.dat", longName}));
}

// A link planted at a temporary name (here the old fixed one) to another file of the device
// folder is never written through, and the saved file stays a plain file.
TEST_F(FileUtilTest, WriteNeverFollowsAPlantedLink) {
    Put("other.dat", "another file");
    Put("learn.dat", "old");
    // A relative target resolves from the link's own folder, so this points at the other.dat
    // planted above.
    fs::create_symlink("other.dat", m_folder / "learn.dat.tmp");
    EXPECT_EQ(qorHuxWriteFile(Path("learn.dat").c_str(), "new", 3, 0), 1);
    EXPECT_EQ(Get("learn.dat"), "new");
    // Had the link been renamed over learn.dat, the read above would still give "new" through it;
    // this check tells the two apart.
    EXPECT_FALSE(fs::is_symlink(m_folder / "learn.dat"));
    EXPECT_EQ(Get("other.dat"), "another file");
    // Nothing left behind: the planted link is still all there is besides the two files.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"learn.dat", "learn.dat.tmp", "other.dat"}));
}

TEST_F(FileUtilTest, SizeAndRead) {
    Put("ten", "0123456789");
    uint32_t size = 0;
    EXPECT_EQ(qorHuxGetFileSize(Path("ten").c_str(), &size), 1);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(qorHuxGetFileSize(Path("missing").c_str(), &size), 0);
    EXPECT_EQ(qorHuxGetFileSize(nullptr, &size), 0);

    char buffer[16] = {};
    uint32_t count = 99;
    EXPECT_EQ(qorHuxReadFile(Path("ten").c_str(), 3, buffer, 4, &count), 1);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // From offset 8 of 10 only 2 bytes remain. That still counts as success, so a caller has to
    // look at the count.
    EXPECT_EQ(qorHuxReadFile(Path("ten").c_str(), 8, buffer, 16, &count), 1);  // short at the end
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(qorHuxReadFile(Path("missing").c_str(), 0, buffer, 4, &count), 0);
    EXPECT_EQ(qorHuxReadFile(Path("ten").c_str(), 0, nullptr, 4, &count), 0);
    EXPECT_EQ(qorHuxReadFile(Path("ten").c_str(), 0, buffer, 4, nullptr), 0);
}

TEST_F(FileUtilTest, Load) {
    Put("ten", "0123456789");
    Put("empty", "");
    uint32_t size = 0;
    auto* whole = static_cast<char*>(qorHuxLoadFile(Path("ten").c_str(), 0, nullptr, &size, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(whole, size), "0123456789");
    // The loaded block belongs to the caller, who frees it through the same null heap handle it
    // was loaded with.
    qorHuxFreeHeap(nullptr, 0, whole);

    auto* tail = static_cast<char*>(qorHuxLoadFile(Path("ten").c_str(), 6, nullptr, &size, kHeapZeroFill));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(tail, size), "6789");
    qorHuxFreeHeap(nullptr, kHeapZeroFill, tail);

    size = 99;
    // An empty file gives a real block of size 0, which keeps it distinct from the null of a
    // failed load; it still has to be freed.
    void* empty = qorHuxLoadFile(Path("empty").c_str(), 0, nullptr, &size, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    qorHuxFreeHeap(nullptr, 0, empty);

    // Offset 11 lies past the end of the ten bytes, which is a failure and not an empty result.
    EXPECT_EQ(qorHuxLoadFile(Path("ten").c_str(), 11, nullptr, &size, 0), nullptr);
    EXPECT_EQ(qorHuxLoadFile(Path("missing").c_str(), 0, nullptr, &size, 0), nullptr);
    EXPECT_EQ(qorHuxLoadFile(Path("ten").c_str(), 0, nullptr, nullptr, 0), nullptr);
}

std::vector<std::string> Split(const char* text, const char* separator, int32_t maximum) {
    String8Vector parts;
    qorHuxSplitString(parts, String8(text), String8(separator), maximum);
    std::vector<std::string> out;
    for (const String8& part : parts) out.emplace_back(part.CStr(), static_cast<size_t>(part.Length()));
    return out;
}

TEST(SplitString, Table) {
    using V = std::vector<std::string>;
    // The limit counts parts, not cuts: with 2, the last part keeps the separators that remain in
    // it.
    EXPECT_EQ(Split("a,b,c", ",", 2), (V{"a", "b,c"}));
    EXPECT_EQ(Split("a,b,c", ",", 3), (V{"a", "b", "c"}));
    EXPECT_EQ(Split("a,b,c", ",", 100), (V{"a", "b", "c"}));
    EXPECT_EQ(Split("a,b,c", ",", 0), (V{"a,b,c"}));
    EXPECT_EQ(Split("a,b,c", ",", 1), (V{"a,b,c"}));
    EXPECT_EQ(Split("a,b,c", ",", -5), (V{"a,b,c"}));
    EXPECT_EQ(Split("abc", ",", 5), (V{"abc"}));
    // Neighbouring and trailing separators yield empty parts, so three commas always make four
    // parts here.
    EXPECT_EQ(Split("a,,b,", ",", 10), (V{"a", "", "b", ""}));
    EXPECT_EQ(Split("", ",", 10), (V{""}));
    EXPECT_EQ(Split("a::b::c", "::", 10), (V{"a", "b", "c"}));
    // An empty separator is never found, whatever the limit.
    EXPECT_EQ(Split("abc", "", 1000000), (V{"abc"}));
}

}  // namespace
