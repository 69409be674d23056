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

// The set-up check tells a font by its bytes: one overwritten in place with bytes of the same
// size, its modification time put back, is not complete; the same bytes under a new stamp (a
// copied folder) are, and the list takes the new stamp, so that the next check reads nothing.
TEST(DataFolder, TheSetUpCheckTellsFontsByTheirBytes) {
    TestEnv::DataRoot();
    const fs::path fonts = SetupFiles::FontFolder();
    fs::remove_all(fonts);
    fs::create_directories(fonts);
    for (const char* name : SetupFiles::CheckedNames()) std::ofstream(fonts / name) << "glyphs of " << name;
    fs::create_directories(fs::path(SetupFiles::CharsetTablesFile()).parent_path());
    std::ofstream(SetupFiles::CharsetTablesFile()) << "tables";
    fs::create_directories(fs::path(HostControl::DeviceFolder("flash1:")) / SetupFiles::kDictionaryFolder);
    const fs::path list = fonts / SetupFiles::kCheckedList;
    std::ofstream(list) << SetupFiles::CheckedList();
    ASSERT_TRUE(SetupFiles::Complete());

    const fs::path font = fonts / "ltn0.fnt";
    struct stat before {};
    ASSERT_EQ(::stat(font.c_str(), &before), 0);
    const std::string bytes = TestEnv::FileText(font.string());
    std::ofstream(font, std::ios::trunc) << std::string(bytes.size(), '\0');
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, font.c_str(), times, 0), 0);
    EXPECT_FALSE(SetupFiles::Complete());

    // The right bytes again, in a new file: complete, and restamped.
    fs::remove(font);
    std::ofstream(font) << bytes;
    const std::string stale = TestEnv::FileText(list.string());
    EXPECT_TRUE(SetupFiles::Complete());
    EXPECT_NE(TestEnv::FileText(list.string()), stale);
    EXPECT_EQ(TestEnv::FileText(list.string()), SetupFiles::CheckedList());

    // A language's own font is wanted once a run takes the language, and checked by its bytes
    // from then on, whatever the language of later runs.
    const int chinese = SetupFiles::kLanguageFonts[1].language;
    const fs::path own = fonts / SetupFiles::LanguageFontOf(chinese);
    EXPECT_FALSE(SetupFiles::Complete(chinese));
    std::ofstream(own) << "glyphs of the language";
    EXPECT_FALSE(SetupFiles::Complete(chinese));  // there, but never checked
    std::ofstream(list, std::ios::trunc) << SetupFiles::CheckedList(chinese);
    EXPECT_TRUE(SetupFiles::Complete(chinese));
    EXPECT_TRUE(SetupFiles::Complete());
    struct stat made {};
    ASSERT_EQ(::stat(own.c_str(), &made), 0);
    std::ofstream(own, std::ios::trunc) << std::string(fs::file_size(own), 'x');
    const timespec ownTimes[2] = {made.st_atim, made.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, own.c_str(), ownTimes, 0), 0);
    EXPECT_FALSE(SetupFiles::Complete());
    fs::remove_all(fonts);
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
