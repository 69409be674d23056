// The character-set table file: what huxsetup writes is what the runner loads, byte for byte,
// and a file that does not check is refused for its own reason, leaving the tables as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "tools/tables/CharsetFile.h"

namespace {

using hux::tables::CharsetTableSet;
using hux::tables::TableFileCheck;

// Built from iconv once for the program: it takes a while.
const CharsetTableSet& BuiltTables() {
    // The static is filled at the first call and shared by every test after it, so it is handed
    // out as const. EXPECT is used because the lambda returns a value.
    static const CharsetTableSet tables = [] {
        CharsetTableSet set;
        EXPECT_TRUE(hux::tables::BuildAllTables(&set));
        return set;
    }();
    return tables;
}

// Compares both directions of every character set, to and from UCS. A difference anywhere makes
// the whole result false.
bool SameTables(const CharsetTableSet& a, const CharsetTableSet& b) {
    bool same = a.sjis.jisToUcs == b.sjis.jisToUcs && a.sjis.ucsToJis == b.sjis.ucsToJis &&
                a.singleA.toUcs == b.singleA.toUcs && a.singleA.fromUcs == b.singleA.fromUcs &&
                a.singleB.toUcs == b.singleB.toUcs && a.singleB.fromUcs == b.singleB.fromUcs;
    for (int i = 0; i < 3; ++i)
        same = same && a.doubleByte[i].toUcs == b.doubleByte[i].toUcs && a.doubleByte[i].fromUcs == b.doubleByte[i].fromUcs;
    return same;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything loads the file. Opening it cuts off older contents.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Copies the bytes, so the position need not be aligned, but the four bytes from it must lie
// inside the file.
void PutWord(std::vector<uint8_t>* file, size_t at, uint32_t value) { std::memcpy(file->data() + at, &value, 4); }
uint32_t Word(const std::vector<uint8_t>& file, size_t at) {
    uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

// Header: magic 0..7, C library release 8..31, section count 32, checksum 36; then each
// section's offset and length from 40.
constexpr size_t kLibrary = 8;
constexpr size_t kChecksum = 36;
// Section i has its offset at 40 + 8 * i and its length 4 bytes later. With 12 sections the
// directory ends at 136.
constexpr size_t kDirectory = 40;

}  // namespace

TEST(CharsetTableFile, LoadsWhatWasWrittenByteForByte) {
    // Nothing here makes the folders flash0/charset, so the writer has to create them.
    const std::string path = TestEnv::MakeTempFolder("charset-file") + "/flash0/charset/tables.bin";
    ASSERT_TRUE(hux::tables::WriteTableFile(path, BuiltTables()));
    CharsetTableSet loaded;
    ASSERT_EQ(hux::tables::LoadTableFile(path, &loaded), TableFileCheck::kOk);
    EXPECT_TRUE(SameTables(loaded, BuiltTables()));
    // Every table starts 8-byte aligned in the file, so the 16-bit ones need no copy to align.
    const std::vector<uint8_t> file = ReadFile(path);
    // 12 sections: two for sjis, four for the single-byte sets and six for the three double-byte
    // ones.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(Word(file, kDirectory + 8 * i) % 8, 0u) << i;
}

// Each case spoils one thing in a good file and names the reason expected. That also fixes the
// order of the checks: a file short of its last byte has to be reported as a bad section, not as a
// bad checksum.
TEST(CharsetTableFile, RefusesAFileThatDoesNotCheck) {
    const std::string folder = TestEnv::MakeTempFolder("charset-file-bad");
    const std::string good = folder + "/good.bin";
    ASSERT_TRUE(hux::tables::WriteTableFile(good, BuiltTables()));
    const std::vector<uint8_t> original = ReadFile(good);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>*)> spoil;
        TableFileCheck check;
    };
    // The bad offsets 48 and 0xFFFFFFF8 are multiples of 8, so they cannot be refused for their
    // alignment. 48 lies within the directory, and 0xFFFFFFF8 is so near the top of 32 bits that
    // adding a length to it can wrap round.
    const Case cases[] = {
        {"empty", [](auto* f) { f->clear(); }, TableFileCheck::kBadHeader},
        {"another magic", [](auto* f) { (*f)[7] ^= 1; }, TableFileCheck::kBadHeader},
        {"another section count", [](auto* f) { PutWord(f, 32, 11); }, TableFileCheck::kBadHeader},
        {"another C library", [](auto* f) { (*f)[kLibrary] ^= 1; }, TableFileCheck::kOtherLibrary},
        {"cut short", [](auto* f) { f->pop_back(); }, TableFileCheck::kBadSection},
        {"a table shorter", [](auto* f) { PutWord(f, kDirectory + 8 * 3 + 4, Word(*f, kDirectory + 8 * 3 + 4) - 5); },
         TableFileCheck::kBadSection},
        {"a table misaligned", [](auto* f) { PutWord(f, kDirectory + 8 * 5, Word(*f, kDirectory + 8 * 5) + 1); },
         TableFileCheck::kBadSection},
        {"a table over the directory", [](auto* f) { PutWord(f, kDirectory, 48); }, TableFileCheck::kBadSection},
        {"a table far out", [](auto* f) { PutWord(f, kDirectory + 8 * 11, 0xFFFFFFF8u); }, TableFileCheck::kBadSection},
        {"a mapping changed", [](auto* f) { (*f)[f->size() - 1000] ^= 0x10; }, TableFileCheck::kBadChecksum},
        {"the checksum changed", [](auto* f) { PutWord(f, kChecksum, Word(*f, kChecksum) + 1); },
         TableFileCheck::kBadChecksum},
    };
    CharsetTableSet tables;
    // A marker no real table would match: it must survive every refused load, which shows that
    // nothing is stored before all checks have passed.
    tables.singleA.toUcs = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy each time, so that changes do not add up from case to case.
        std::vector<uint8_t> spoilt = original;
        c.spoil(&spoilt);
        const std::string path = folder + "/spoilt.bin";
        WriteFile(path, spoilt);
        EXPECT_EQ(hux::tables::LoadTableFile(path, &tables), c.check);
        EXPECT_EQ(tables.singleA.toUcs, (std::vector<uint16_t>{1, 2, 3}));
    }
    EXPECT_EQ(hux::tables::LoadTableFile(folder + "/none.bin", &tables), TableFileCheck::kMissing);
}

// The runner's set-up writes the file; a runner that finds it spoilt builds the tables from
// iconv, says so, runs on and writes the file again.
TEST(CharsetTableFile, TheRunnerRebuildsASpoiltFile) {
    const std::string root = TestEnv::MakeTempFolder("charset-file-runner");
    const std::string path = root + "/data/flash0/charset/tables.bin";
    // Only stderr is kept, since the messages are looked for there. The shell starts that file
    // anew on each run, so after the second run it holds that run's messages alone.
    const std::string run = std::string(HUXRUN_PATH) + " --bare --count 1 --data " + root + "/data > /dev/null 2> " +
                            root + "/stderr.txt";
    ASSERT_EQ(std::system(run.c_str()), 0);
    CharsetTableSet loaded;
    ASSERT_EQ(hux::tables::LoadTableFile(path, &loaded), TableFileCheck::kOk);
    EXPECT_TRUE(SameTables(loaded, BuiltTables()));
    // A first run that finds no file writes it without a word; only a spoilt one is worth a
    // message.
    EXPECT_EQ(ReadFile(root + "/stderr.txt"), std::vector<uint8_t>{});

    std::vector<uint8_t> spoilt = ReadFile(path);
    // The middle of the file is far behind the 136 bytes of header and directory, so a table is
    // hit and the checksum no longer matches.
    spoilt[spoilt.size() / 2] ^= 0xFF;
    WriteFile(path, spoilt);
    // A spoilt file must not make the runner fail: it still has to end with 0.
    ASSERT_EQ(std::system(run.c_str()), 0);
    const std::vector<uint8_t> said = ReadFile(root + "/stderr.txt");
    EXPECT_NE(std::string(said.begin(), said.end()).find("does not check"), std::string::npos);
    // Loading it again shows that the file on disk was replaced, not just passed over for this
    // run.
    EXPECT_EQ(hux::tables::LoadTableFile(path, &loaded), TableFileCheck::kOk);
}
