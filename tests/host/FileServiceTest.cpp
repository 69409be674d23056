/*
 * Exercises FileService on real files: the tests lay out files, links and a FIFO directly in the
 * host folders behind the device prefixes, then reach them through device paths. One group covers
 * ordinary input and output with its error codes, another the container key command. The rest
 * check that no path or link leads out of a device folder and that replacing a file swaps it
 * whole. Host folders outlast a test, so the tests clear or overwrite what an earlier run may have
 * left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace FileService;

namespace {

// Gives the host folder behind a device prefix. DataRoot comes first because the device folders
// belong to the test environment.
std::string Folder(const char* prefix) {
    TestEnv::DataRoot();
    return HostControl::DeviceFolder(prefix);
}

// Makes missing parent folders. The temporary stream closes at the end of its statement, so the
// text can be read as soon as this returns.
void WriteHostFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads through the service, not the host. A failed open returns its code in angle brackets, so a
// failed comparison shows the error. It makes one read of at most 64 bytes, so it suits short
// files only, and a failed read looks like an empty file.
std::string ReadAll(const char* path) {
    int fd = Open(path, kOpenRead, 0);
    if (fd < 0) return "<" + std::to_string(fd) + ">";
    std::string text(64, '\0');
    int got = Read(fd, text.data(), static_cast<uint32_t>(text.size()));
    Close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

}  // namespace

TEST(Files, FlagsReadWriteSeekAndStatus) {
    fs::create_directories(fs::path(Folder("flash1:")) / "files");
    const char* path = "flash1:/files/data.bin";
    // 0x1B6 is octal 0666, the mode checked below after the process mask is applied.
    int fd = Open(path, kOpenWrite | kOpenCreate | kOpenTruncate, 0x1B6);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Write(fd, "hello world", 11), 11);
    // The last argument picks the origin: 0 is the start, 1 the current position and 2 the end.
    // Moving by 0 from the current position reports it, here 11 after the write.
    EXPECT_EQ(Seek(fd, 0, 1), 11);
    EXPECT_EQ(Close(fd), 0);
    EXPECT_EQ(Close(fd), HostError::kNotFound);
    EXPECT_EQ(ReadAll("flash1:files/data.bin"), "hello world");  // with or without the slash
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(fs::path(Folder("flash1:")) / "files/data.bin").permissions(),
              fs::perms(0666 & ~mask));

    // No seek is needed: in append mode the write lands after the 11 bytes already there.
    fd = Open(path, kOpenWrite | kOpenAppend, 0);
    EXPECT_EQ(Write(fd, "!", 1), 1);
    Close(fd);
    EXPECT_EQ(ReadAll(path), "hello world!");

    fd = Open(path, kOpenReadWrite, 0);
    // The file now has 12 bytes, so 6 back from the end is position 6, the start of "world!".
    // Reading 5 bytes leaves the last element of word zero, which ends the string.
    EXPECT_EQ(Seek(fd, -6, 2), 6);
    char word[6] = {};
    EXPECT_EQ(Read(fd, word, 5), 5);
    EXPECT_STREQ(word, "world");
    // A position past 4 GiB: the seek and the size are 64-bit.
    const int64_t far = (int64_t{5} << 30) + 3;
    // 5 GiB + 3 is 5368709123. Cut to 32 bits it would come back as 1073741827.
    EXPECT_EQ(Seek(fd, far, 0), far);
    EXPECT_EQ(Write(fd, "x", 1), 1);
    EXPECT_EQ(Seek(fd, 0, 7), HostError::kBadArgument);
    EXPECT_EQ(Seek(fd, -1, 0), HostError::kBadArgument);
    Close(fd);

    FileStatus status{};
    ASSERT_EQ(GetStatus(path, &status), 0);
    // Pins the layout as well as the value: the size must be a 64-bit field at byte 8 of the
    // structure. One byte written at far makes it far + 1.
    uint64_t sizeAtByte8;
    std::memcpy(&sizeAtByte8, reinterpret_cast<const char*>(&status) + 8, 8);
    EXPECT_EQ(sizeAtByte8, static_cast<uint64_t>(far) + 1);
    EXPECT_EQ(status.mode & 0x2000, 0x2000u);

    // Opening with truncate is enough to empty the file; nothing is written.
    fd = Open(path, kOpenWrite | kOpenTruncate, 0);
    Close(fd);
    ASSERT_EQ(GetStatus(path, &status), 0);
    EXPECT_EQ(status.size, 0u);

    EXPECT_EQ(Remove(path), 0);
    EXPECT_EQ(GetStatus(path, &status), HostError::kNotFound);
    EXPECT_EQ(Open(path, kOpenRead, 0), HostError::kNotFound);
    EXPECT_EQ(Remove(path), HostError::kNotFound);
    // The file does not exist either, yet the answer is kBadArgument: flags that ask for no access
    // are refused as such.
    EXPECT_EQ(Open("flash1:/files/new", 0, 0), HostError::kBadArgument);  // neither read nor write
    EXPECT_EQ(Open("flash1:/files", kOpenRead, 0), HostError::kBadArgument);  // a folder
    EXPECT_EQ(Read(9999, word, 1), HostError::kNotFound);
}

TEST(Files, PathsThatLeaveTheirFolderAreRefused) {
    fs::path flash0 = Folder("flash0:");
    fs::path rk0 = Folder("rk0:");
    WriteHostFile(rk0 / "secret.txt", "secret");
    WriteHostFile(flash0 / "inside.txt", "inside");
    fs::create_directories(flash0 / "links");
    // Links from an earlier run would make create_symlink throw, so they go first. The error code
    // keeps remove from throwing.
    std::error_code ignored;
    fs::remove(flash0 / "links/absolute", ignored);
    fs::remove(flash0 / "links/relative", ignored);
    fs::remove(flash0 / "links/dir", ignored);
    fs::create_symlink(rk0 / "secret.txt", flash0 / "links/absolute");
    // Resolved from flash0's links folder: two steps up reach the parent of the device folders,
    // then down into rk0. This relies on the two folders being siblings.
    fs::create_symlink("../../rk0/secret.txt", flash0 / "links/relative");
    fs::create_directory_symlink(rk0, flash0 / "links/dir");

    EXPECT_EQ(ReadAll("flash0:/inside.txt"), "inside");
    EXPECT_EQ(ReadAll("flash0:inside.txt"), "inside");
    EXPECT_EQ(ReadAll("flash0://./inside.txt"), "inside");
    struct Case {
        const char* path;
        int error;
    };
    // Three groups: paths that climb out with dots, paths without a device prefix, and paths
    // through links. An unknown device is kNotFound, while a slash before the colon means the text
    // is no device prefix and is refused as a host path.
    const Case cases[] = {
        {"flash0:../rk0/secret.txt", HostError::kAccessDenied},
        {"flash0:/links/../../rk0/secret.txt", HostError::kAccessDenied},
        {"flash0:/..", HostError::kAccessDenied},
        {"/etc/passwd", HostError::kAccessDenied},  // no device: a host path
        {"inside.txt", HostError::kAccessDenied},
        {"flash0:/links/absolute", HostError::kAccessDenied},
        {"flash0:/links/relative", HostError::kAccessDenied},
        {"flash0:/links/dir/secret.txt", HostError::kAccessDenied},
        {"nodevice0:/inside.txt", HostError::kNotFound},
        {"fl/ash0:inside.txt", HostError::kAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Open and GetStatus come before Remove, because Remove deletes the two file links and
        // would change their answers.
        EXPECT_EQ(Open(c.path, kOpenRead, 0), c.error);
        FileStatus status;
        EXPECT_EQ(GetStatus(c.path, &status), c.error);
        // Selects the three link cases without dots. The two file links can be removed themselves,
        // but the path through links/dir has a link in the middle, so removing it would reach into
        // rk0 and is refused.
        if (std::strstr(c.path, "links/") && !std::strstr(c.path, "..")) {
            // Removing a link removes the link, never its target.
            EXPECT_EQ(Remove(c.path), std::strstr(c.path, "dir/") ? c.error : 0);
        } else {
            EXPECT_EQ(Remove(c.path), c.error);
        }
    }
    EXPECT_TRUE(fs::exists(rk0 / "secret.txt"));
    // symlink_status looks at the link itself. Plain exists on the path would follow it to the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(flash0 / "links/absolute")));
    // Creating a file through the folder link is refused too, and the next check shows that
    // nothing appeared in rk0.
    EXPECT_EQ(Open("flash0:/links/dir/new.txt", kOpenWrite | kOpenCreate, 0x1A4),
              HostError::kAccessDenied);
    EXPECT_FALSE(fs::exists(rk0 / "new.txt"));
    EXPECT_EQ(Open(nullptr, kOpenRead, 0), HostError::kBadArgument);
}

TEST(Files, ContainerKeyControlOnlyOnContainers) {
    WriteHostFile(fs::path(Folder("cph:")) / "page.rco", "RCO");
    WriteHostFile(fs::path(Folder("flash0:")) / "plain.rco", "RCO");
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int fd = Open("cph:/page.rco", kOpenRead, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(HostControl::ContainerKeyGiven(fd));
    // The command takes exactly the 16-byte key here; half of it is a bad argument, while an
    // unknown command number is unsupported.
    EXPECT_EQ(Ioctl(fd, kIoctlContainerKey, key, 8, nullptr, 0), HostError::kBadArgument);
    EXPECT_EQ(Ioctl(fd, 0x04000002, key, 16, nullptr, 0), HostError::kUnsupported);
    EXPECT_EQ(Ioctl(fd, kIoctlContainerKey, key, 16, nullptr, 0), 0);
    EXPECT_TRUE(HostControl::ContainerKeyGiven(fd));
    char text[4] = {};
    EXPECT_EQ(Read(fd, text, 3), 3);
    EXPECT_STREQ(text, "RCO");
    Close(fd);

    // Same extension and same bytes as page.rco, but under flash0:, where the key command is not
    // supported.
    fd = Open("flash0:/plain.rco", kOpenRead, 0);
    EXPECT_EQ(Ioctl(fd, kIoctlContainerKey, key, 16, nullptr, 0), HostError::kUnsupported);
    Close(fd);
    EXPECT_EQ(Devctl("rk0:", 0x02435860, key, 16, nullptr, 0), HostError::kUnsupported);
}

// Only regular files are served, and whatever else lies in a device folder (a FIFO with no
// writer, a folder) is refused at once instead of holding the open up.
TEST(Files, OtherKindsOfFileAreRefusedWithoutWaiting) {
    const fs::path folder = fs::path(Folder("flash1:")) / "kinds";
    // mkfifo fails if the name already exists, so leftovers are cleared first.
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits for a writer, so a service that did so would hang
    // here instead of failing. The tests ask only for a negative result, not a particular code.
    for (int flags : {kOpenRead, kOpenReadWrite, kOpenWrite | kOpenCreate | kOpenTruncate}) {
        SCOPED_TRACE(flags);
        EXPECT_LT(Open("flash1:/kinds/fifo", flags, 0x180), 0);
        EXPECT_LT(Open("flash1:/kinds/sub", flags, 0x180), 0);
    }
    // A regular file still reads and writes as usual.
    const int fd = Open("flash1:/kinds/file", kOpenReadWrite | kOpenCreate, 0x180);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Write(fd, "abc", 3), 3);
    // The write left the position at 3, so it goes back to the start before reading.
    EXPECT_EQ(Seek(fd, 0, 0), 0);
    char text[4] = {};
    EXPECT_EQ(Read(fd, text, 3), 3);
    EXPECT_STREQ(text, "abc");
    Close(fd);
    fs::remove_all(folder);
}

// Whole files replaced and folders made beneath the device folder: a link at the name is
// replaced, a folder that is a link out of the device is refused, and nothing is left behind.
TEST(Files, ReplaceAndMakeFoldersStayBeneathTheDevice) {
    const fs::path root = fs::path(Folder("flash1:")) / "replace";
    fs::remove_all(root);
    // Placed in the parent of the device folder, so the links made below really lead out of the
    // device.
    const fs::path outside = fs::path(Folder("flash1:")).parent_path() / "replace-outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteHostFile(outside / "victim", "precious");

    // None of the three folders exists yet, so one call must make the whole chain.
    ASSERT_EQ(MakeFolders("flash1:/replace/a/b"), 0);
    EXPECT_EQ(MakeFolders("flash1:/replace/a/b"), 0) << "made already";
    ASSERT_EQ(Replace("flash1:/replace/a/b/file", "one", 3), 0);
    ASSERT_EQ(Replace("flash1:/replace/a/b/file", "two!", 4), 0);
    EXPECT_EQ(ReadAll("flash1:/replace/a/b/file"), "two!");

    fs::create_symlink(outside / "victim", root / "link");
    // If the write followed the link, "new" would land in the outside file, which is read back
    // further down.
    EXPECT_EQ(Replace("flash1:/replace/link", "new", 3), 0);
    EXPECT_FALSE(fs::is_symlink(root / "link"));
    EXPECT_EQ(ReadAll("flash1:/replace/link"), "new");

    fs::create_directory_symlink(outside, root / "out");
    EXPECT_LT(MakeFolders("flash1:/replace/out/c"), 0);
    EXPECT_LT(Replace("flash1:/replace/out/victim", "new", 3), 0);
    EXPECT_LT(Replace("flash1:/replace/../victim", "new", 3), 0);
    std::ifstream in(outside / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "precious");
    // Only victim is left outside: no folder c was made and no temporary file stayed. The next
    // check says the same of the folder where the two replacements happened.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "a/b"), fs::directory_iterator()), 1);
    fs::remove_all(root);
    fs::remove_all(outside);
}

// A file that already holds the bytes is left as it is (the same file, no new write); one that
// differs in content or length is replaced, and so is a link at the name even when what it
// points at holds the same bytes.
TEST(Files, ReplaceChangedWritesOnlyWhatDiffers) {
    const fs::path root = fs::path(Folder("flash1:")) / "changed";
    fs::remove_all(root);
    const fs::path outside = fs::path(Folder("flash1:")).parent_path() / "changed-outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteHostFile(outside / "victim", "same");
    ASSERT_EQ(MakeFolders("flash1:/changed"), 0);

    ASSERT_EQ(ReplaceChanged("flash1:/changed/file", "same", 4), 0);
    struct stat before {};
    ASSERT_EQ(::stat((root / "file").c_str(), &before), 0);
    EXPECT_EQ(ReplaceChanged("flash1:/changed/file", "same", 4), 0);
    struct stat after {};
    ASSERT_EQ(::stat((root / "file").c_str(), &after), 0);
    // The inode number tells a file left alone from a new one put in its place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";

    // Each entry is compared with what the one before it left. "sane" changes a byte at equal
    // length; "san" and then "sane!" share a prefix with the old content, so a comparison that
    // stopped at the shorter length would miss them; the last has size 0 and must empty the file.
    const struct {
        const char* bytes;
        size_t size;
    } changes[] = {{"sane", 4}, {"san", 3}, {"sane!", 5}, {"", 0}};
    for (const auto& change : changes) {
        ASSERT_EQ(ReplaceChanged("flash1:/changed/file", change.bytes, change.size), 0) << change.bytes;
        EXPECT_EQ(ReadAll("flash1:/changed/file"), std::string(change.bytes, change.size));
    }

    fs::create_symlink(outside / "victim", root / "link");
    EXPECT_EQ(ReplaceChanged("flash1:/changed/link", "same", 4), 0);
    EXPECT_FALSE(fs::is_symlink(root / "link"));
    EXPECT_EQ(ReadAll("flash1:/changed/link"), "same");
    EXPECT_LT(ReplaceChanged("flash1:/changed/../victim", "new", 3), 0);
    // The outside file still holds its own bytes after both the replaced link and the refused
    // path.
    std::ifstream in(outside / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "same");
    fs::remove_all(root);
    fs::remove_all(outside);
}
