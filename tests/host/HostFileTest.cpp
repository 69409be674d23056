// Files the runner keeps under names of their own: read only as regular files, never waiting on
// a FIFO or following a link at the name; written as new files renamed into place; what dead
// writers left removed, what living ones are writing kept.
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

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(HostFiles, ReadersTakeOnlyARegularFileAndNeverWait) {
    const fs::path folder = TestEnv::MakeTempFolder("hostfile-read");
    std::ofstream(folder / "file") << "bytes";
    std::ofstream(folder / "outside") << "secret";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    fs::create_symlink(folder / "outside", folder / "link");
    struct Case {
        const char* name;
        bool followLink;
        int result;
        const char* problem;  // or the bytes read
    };
    const Case cases[] = {
        {"file", false, 0, "bytes"},
        {"fifo", false, HostError::kBadArgument, "it is a FIFO, not a file"},
        {"folder", false, HostError::kBadArgument, "it is a folder, not a file"},
        {"link", false, HostError::kAccessDenied, "it is a link, not a file"},
        {"link", true, 0, "secret"},  // a file the user points at, not a store
        {"missing", false, HostError::kNotFound, "it cannot be opened: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.followLink ? " followed" : ""));
        std::string bytes, problem;
        const std::string path = (folder / c.name).string();
        EXPECT_EQ(TestEnv::Unblocked(folder / c.name,
                           [&] { return HostFile::Read(path, 1024, &bytes, &problem, c.followLink); }),
                  c.result);
        EXPECT_EQ(c.result == 0 ? bytes : problem, c.problem);
    }
    std::string bytes;
    EXPECT_EQ(HostFile::Read((folder / "file").string(), 4, &bytes, nullptr), HostError::kIoError) << "over the limit";
}

// Both writers, at a host path and beneath a device folder: a link or FIFO at the name is
// replaced (what the link names is untouched), a reader holding the old file keeps its bytes (a
// module loaded from it keeps its file), and of the temporaries "<name>.<pid>.<unique>" only
// those of dead writers of this name go.
TEST(HostFiles, ReplaceWritesANewFileAndRemovesOnlyDeadWritersLeftovers) {
    struct Writer {
        const char* what;
        std::function<int(const std::string& name, const std::string& bytes)> write;
    };
    const fs::path hostFolder = TestEnv::MakeTempFolder("hostfile-write");
    const fs::path deviceFolder = fs::path(HostControl::DeviceFolder("flash0:")) / "replace-font";
    fs::remove_all(deviceFolder);
    fs::create_directories(deviceFolder);
    const Writer writers[] = {
        {"host path", [&](const std::string& name, const std::string& bytes) {
             return HostFile::Replace((hostFolder / name).string(), bytes.data(), bytes.size());
         }},
        {"device path", [&](const std::string& name, const std::string& bytes) {
             return FileService::Replace(("flash0:/replace-font/" + name).c_str(), bytes.data(), bytes.size());
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        const fs::path folder = writer.what == std::string("host path") ? hostFolder : deviceFolder;
        const fs::path victim = folder.parent_path() / (folder.filename().string() + "-victim");
        std::ofstream(victim) << "precious";

        fs::create_symlink(victim, folder / "jpn0.fnt");
        ASSERT_EQ(writer.write("jpn0.fnt", "font one"), 0);
        EXPECT_EQ(TestEnv::FileText(victim), "precious");
        EXPECT_FALSE(fs::is_symlink(folder / "jpn0.fnt"));
        EXPECT_EQ(TestEnv::FileText(folder / "jpn0.fnt"), "font one");

        const int held = ::open((folder / "jpn0.fnt").c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(writer.write("jpn0.fnt", "font two, longer"), 0);
        char seen[32] = {};
        EXPECT_EQ(::pread(held, seen, sizeof seen, 0), 8);
        EXPECT_STREQ(seen, "font one");
        ::close(held);
        EXPECT_EQ(TestEnv::FileText(folder / "jpn0.fnt"), "font two, longer");

        ASSERT_EQ(::mkfifo((folder / "kr0.fnt").c_str(), 0600), 0);
        EXPECT_EQ(TestEnv::Unblocked(folder / "kr0.fnt", [&] { return writer.write("kr0.fnt", "korean"); }), 0);
        EXPECT_EQ(TestEnv::FileText(folder / "kr0.fnt"), "korean");

        const std::string dead = std::to_string(TestEnv::DeadProcessId());
        const std::vector<std::string> kept = {
            "jpn0.fnt." + std::to_string(::getppid()) + ".123456",  // another writer, alive
            "jpn0.fnt." + std::to_string(::getpid()) + ".234567",   // a writer of this process
            "kr0.fnt." + dead + ".345678",                          // another name's
            "jpn0.fnt." + dead,                                     // not a temporary's name
        };
        for (const std::string& name : kept) std::ofstream(folder / name) << "x";
        for (const char* unique : {".456789", ".7"}) std::ofstream(folder / ("jpn0.fnt." + dead + unique)) << "x";
        ASSERT_EQ(writer.write("jpn0.fnt", "font three"), 0);
        std::vector<std::string> expected = kept;
        expected.insert(expected.end(), {"jpn0.fnt", "kr0.fnt"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder), expected);
        fs::remove(victim);
    }
    fs::remove_all(deviceFolder);
}

// A frame folder's leftovers are swept as a whole: every frame's, none of another kind of file's.
TEST(HostFiles, RemoveLeftoversTakesWhatTheCallerNames) {
    const fs::path folder = TestEnv::MakeTempFolder("hostfile-sweep");
    const std::string dead = std::to_string(TestEnv::DeadProcessId());
    for (const std::string& name : {"frame-0000.png." + dead + ".123456789", "frame-0107.png." + dead + ".0",
                                   "notes.txt." + dead + ".123456", "frame-0001.png." + std::to_string(::getppid()) + ".123456",
                                   "frame-0002.png." + dead + ".old", "frame-0003.png." + dead + ".1234567890"})
        std::ofstream(folder / name) << "x";
    HostFile::RemoveLeftovers(folder.string(), [](std::string_view base) { return base.starts_with("frame-"); });
    // Not of a writer: its unique part is not the number a writer gives.
    std::vector<std::string> kept = {"frame-0001.png." + std::to_string(::getppid()) + ".123456",
                                     "frame-0002.png." + dead + ".old", "frame-0003.png." + dead + ".1234567890",
                                     "notes.txt." + dead + ".123456"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(folder), kept);
}
