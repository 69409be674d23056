// The runner's own files in the data folder when something else was planted there: a FIFO does
// not hold a reader up, a link is neither read nor written through, and the file is made again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"
#include "tools/huxsetup/SetupFiles.h"
#include "tools/tables/CharsetFile.h"

namespace {

namespace fs = std::filesystem;

// What each planted thing is, made at a path.
struct Planted {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& victim)> plant;
};

const Planted kPlanted[] = {
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
};

}  // namespace

// The set-up check reads its list only as a regular file: anything else at the name means the
// fonts are checked again, at once.
TEST(DataFolder, TheSetUpCheckTakesOnlyARegularList) {
    TestEnv::DataRoot();
    const fs::path fonts = SetupFiles::FontFolder();
    fs::remove_all(fonts);
    fs::create_directories(fonts);
    for (const char* font : SetupFiles::kFonts) std::ofstream(fonts / font) << font;
    for (const SetupFiles::LanguageFont& font : SetupFiles::kLanguageFonts) std::ofstream(fonts / font.file) << font.file;
    for (const char* font : {SetupFiles::kImageFont, SetupFiles::kFallbackFont}) std::ofstream(fonts / font) << font;
    fs::create_directories(fs::path(SetupFiles::CharsetTablesFile()).parent_path());
    std::ofstream(SetupFiles::CharsetTablesFile()) << "tables";
    fs::create_directories(fs::path(HostControl::DeviceFolder("flash1:")) / SetupFiles::kDictionaryFolder);
    const fs::path list = fonts / SetupFiles::kCheckedList;
    const fs::path victim = fonts.parent_path() / "checked-elsewhere.txt";
    std::ofstream(victim) << SetupFiles::CheckedList();
    std::ofstream(list) << SetupFiles::CheckedList();
    ASSERT_TRUE(SetupFiles::Complete());
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.what);
        fs::remove_all(list);
        p.plant(list, victim);
        EXPECT_FALSE(TestEnv::Unblocked(list, [] { return SetupFiles::Complete(); }));
    }
    fs::remove_all(fonts);
    fs::remove(victim);
}

// The table file is mapped only when it is a regular file at its name, and written as a new file
// renamed into place: a FIFO, a folder or a link there is refused at once, and neither a link at
// the name nor one at the old fixed temporary name is written through.
TEST(DataFolder, TheTableFileIsNeitherWaitedForNorWrittenThroughALink) {
    const fs::path root = TestEnv::MakeTempFolder("data-tables");
    const fs::path file = root / "charset/tables.bin";
    const fs::path victim = root / "victim.bin";
    fs::create_directories(file.parent_path());
    hux::tables::CharsetTableSet built;
    ASSERT_TRUE(hux::tables::BuildAllTables(&built));
    ASSERT_TRUE(hux::tables::WriteTableFile(victim.string(), built));  // a good table file, elsewhere
    const std::string kept = TestEnv::FileText(victim);
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.what);
        fs::remove_all(file);
        p.plant(file, victim);
        hux::tables::MappedTableFile mapped;
        EXPECT_EQ(TestEnv::Unblocked(file, [&] { return mapped.Open(file.string()); }), hux::tables::TableFileCheck::kUnreadable);
    }
    fs::remove_all(file);
    fs::create_symlink(victim, file.string() + ".tmp");
    fs::create_symlink(victim, file);
    std::ofstream(victim, std::ios::trunc) << "precious";
    ASSERT_TRUE(hux::tables::WriteTableFile(file.string(), built));
    EXPECT_EQ(TestEnv::FileText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(file));
    hux::tables::MappedTableFile mapped;
    EXPECT_EQ(mapped.Open(file.string()), hux::tables::TableFileCheck::kOk);
    EXPECT_EQ(TestEnv::FileText(file), kept);
}
