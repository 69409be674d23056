/*
 * Renames files through device paths and checks the outcome in the host folder behind flash1:. A
 * rename replaces an existing target, while a missing source, another device or a path leading out
 * of the folder is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Reads raw bytes, whitespace included. A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FileRename, ReplacesTheTargetWithinOneDevice) {
    TestEnv::DataRoot();
    const fs::path folder = fs::path(HostControl::DeviceFolder("flash1:")) / "rename";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // rename.
    std::ofstream(folder / "new.tmp", std::ios::binary) << "new";
    std::ofstream(folder / "data.dat", std::ios::binary) << "old";

    EXPECT_EQ(FileService::Rename("flash1:/rename/new.tmp", "flash1:/rename/data.dat"), 0);
    EXPECT_EQ(ReadWholeFile(folder / "data.dat"), "new");
    EXPECT_FALSE(fs::exists(folder / "new.tmp"));

    EXPECT_EQ(FileService::Rename("flash1:/rename/missing", "flash1:/rename/data.dat"), HostError::kNotFound);
    EXPECT_EQ(FileService::Rename("flash1:/rename/data.dat", "flash0:/data.dat"), HostError::kBadArgument);
    EXPECT_EQ(FileService::Rename("flash1:/rename/data.dat", "flash1:/../data.dat"), HostError::kAccessDenied);
    // None of the refused renames touched the file.
    EXPECT_EQ(ReadWholeFile(folder / "data.dat"), "new");
}
