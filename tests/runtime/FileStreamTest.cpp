/*
 * Tests the C-style file streams against real files in a folder of the flash1: device. Put and Get
 * reach the files through the host's file system, while the streams open them by device path, so
 * each side checks the other. Streams come from a fixed table of kStreamSlots slots, which is why
 * several tests look at slot reuse, failed opens and closed streams. The other tests cover modes,
 * the end-of-file and error indications, the pushed-back character and the limits of 32-bit
 * positions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hux/Stream.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        TestEnv::DataRoot();
        m_folder = fs::path(HostControl::DeviceFolder("flash1:")) / "streams";
        // Starts from an empty folder, whatever an earlier run left behind.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    // A failed ASSERT leaves a test before its closes, so the table is reset here to keep the
    // slots free for the next test.
    void TearDown() override { qorHuxResetStreams(); }

    std::string Path(const std::string& name) const { return "flash1:/streams/" + name; }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test opens it. Existing contents are replaced.
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(m_folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The host's path of the folder that Path names as flash1:/streams/.
    fs::path m_folder;
};

TEST_F(FileStreamTest, Modes) {
    Put("f", "0123456789");
    struct Case {
        const char* mode;
        bool opens, readable, writable;
    } cases[] = {
        {"r", true, true, false},   {"rb", true, true, false},  {"br", true, true, false},
        {"RB", true, true, false},  {"r+b", true, true, true},  {"rb+", true, true, true},
        {"r+", true, true, true},   {"x", false, false, false}, {"", false, false, false},
        {"b", false, false, false},
    };
    // Letter case and the place of the b do not matter, but b alone is no mode. The byte written
    // at offset 0 is the '0' already there, so the file must be unchanged after all the modes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FileStream* s = qorHuxFopen(Path("f").c_str(), c.mode);
        ASSERT_EQ(s != nullptr, c.opens);
        if (s == nullptr) continue;
        char byte = 0;
        EXPECT_EQ(qorHuxFread(&byte, 1, 1, s), c.readable ? 1u : 0u);
        qorHuxFseek(s, 0, 0);
        EXPECT_EQ(qorHuxFwrite("0", 1, 1, s), c.writable ? 1u : 0u);
        EXPECT_EQ(qorHuxFclose(s), 0);
    }
    EXPECT_EQ(Get("f"), "0123456789");

    FileStream* a = qorHuxFopen(Path("f").c_str(), "a");
    ASSERT_NE(a, nullptr);
    // Appending starts at the end, so the position is already 10 before anything is written.
    EXPECT_EQ(qorHuxFtell(a), 10);
    EXPECT_EQ(qorHuxFwrite("ab", 1, 2, a), 2u);
    qorHuxFclose(a);
    EXPECT_EQ(Get("f"), "0123456789ab");

    FileStream* w = qorHuxFopen(Path("f").c_str(), "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qorHuxFtell(w), 0);
    qorHuxFclose(w);
    EXPECT_EQ(Get("f"), "");

    EXPECT_EQ(qorHuxFopen(Path("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(qorHuxFopen(nullptr, "r"), nullptr);
    EXPECT_EQ(qorHuxFopen(Path("f").c_str(), nullptr), nullptr);
}

TEST_F(FileStreamTest, ShortReadSetsEndOfFileUntilSeek) {
    Put("ten", "0123456789");
    FileStream* s = qorHuxFopen(Path("ten").c_str(), "r");
    ASSERT_NE(s, nullptr);
    char buffer[12] = {};
    // 12 bytes are asked for and 10 are there: two whole items of 4 count, yet the position moves
    // to 10, past the incomplete third.
    EXPECT_EQ(qorHuxFread(buffer, 4, 3, s), 2u);
    EXPECT_EQ(qorHuxFeof(s), 1);
    EXPECT_EQ(qorHuxFerror(s), 0);
    EXPECT_EQ(qorHuxFtell(s), 10);
    EXPECT_EQ(qorHuxFread(buffer, 1, 1, s), 0u);  // nothing more until the indication is cleared
    EXPECT_EQ(qorHuxFseek(s, 0, 0), 0);
    EXPECT_EQ(qorHuxFeof(s), 0);
    EXPECT_EQ(qorHuxFread(buffer, 1, 3, s), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    // Two back from the end of 10 is 8, and one further is 9, so the next character is '9' and the
    // one after that is the end.
    EXPECT_EQ(qorHuxFseek(s, -2, 2), 0);
    EXPECT_EQ(qorHuxFtell(s), 8);
    EXPECT_EQ(qorHuxFseek(s, 1, 1), 0);
    EXPECT_EQ(qorHuxFgetc(s), '9');
    EXPECT_EQ(qorHuxFgetc(s), -1);
    EXPECT_EQ(qorHuxFeof(s), 1);
    EXPECT_EQ(qorHuxFseek(s, -1, 0), -1);
    EXPECT_EQ(qorHuxFseek(s, 0, 7), -1);
    qorHuxClearerr(s);
    EXPECT_EQ(qorHuxFeof(s), 0);
    qorHuxFclose(s);
}

TEST_F(FileStreamTest, ByteFFIsNotEndOfFile) {
    // The length is given because the bytes include a zero, which would otherwise end the string.
    Put("bin", std::string("\xFF\x80\x00\x7F", 4));
    FileStream* s = qorHuxFopen(Path("bin").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // Bytes come back as 0 to 255, which keeps 0xFF apart from the -1 that reports the end.
    EXPECT_EQ(qorHuxFgetc(s), 0xFF);
    EXPECT_EQ(qorHuxFgetc(s), 0x80);
    EXPECT_EQ(qorHuxFgetc(s), 0x00);
    EXPECT_EQ(qorHuxFgetc(s), 0x7F);
    // Reading the last byte does not set the indication; only the next attempt, which finds
    // nothing, does.
    EXPECT_EQ(qorHuxFeof(s), 0);
    EXPECT_EQ(qorHuxFgetc(s), -1);
    EXPECT_EQ(qorHuxFeof(s), 1);
    qorHuxFclose(s);

    FileStream* w = qorHuxFopen(Path("out").c_str(), "wb");
    EXPECT_EQ(qorHuxFputc(0x1FF, w), 0x1FF);  // the low byte is written, the character returned
    EXPECT_EQ(qorHuxFputc('x', w), 'x');
    qorHuxFclose(w);
    EXPECT_EQ(Get("out"), "\xFFx");
}

TEST_F(FileStreamTest, PushedBackCharacter) {
    Put("f", "xyz");
    FileStream* s = qorHuxFopen(Path("f").c_str(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(qorHuxFgetc(s), 'x');
    EXPECT_EQ(qorHuxUngetc('A', s), 'A');
    EXPECT_EQ(qorHuxUngetc('B', s), -1);  // one at most
    // Pushing back moves the position from 1 to 0, and reading the character moves it to 1 again.
    EXPECT_EQ(qorHuxFtell(s), 0);
    char buffer[4] = {};
    EXPECT_EQ(qorHuxFread(buffer, 1, 1, s), 1u);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(qorHuxFtell(s), 1);
    EXPECT_EQ(qorHuxUngetc('C', s), 'C');
    // One read joins both sources: the pushed-back C comes first, then y and z from the file.
    EXPECT_EQ(qorHuxFread(buffer, 1, 3, s), 3u);
    EXPECT_EQ(std::string(buffer, 3), "Cyz");
    EXPECT_EQ(qorHuxUngetc('D', s), 'D');
    EXPECT_EQ(qorHuxFseek(s, 0, 0), 0);  // seeking drops it
    EXPECT_EQ(qorHuxFgetc(s), 'x');
    qorHuxFclose(s);

    EXPECT_EQ(qorHuxUngetc('A', nullptr), -1);
    // A stream pointer refers to a slot of the table, so a closed one can still be passed in and
    // is refused.
    EXPECT_EQ(qorHuxUngetc('A', s), -1);  // closed
}

TEST_F(FileStreamTest, InvalidStreamsAndArguments) {
    // A null stream counts as being in error but not at its end.
    EXPECT_EQ(qorHuxFerror(nullptr), 1);
    EXPECT_EQ(qorHuxFeof(nullptr), 0);
    EXPECT_EQ(qorHuxFtell(nullptr), -1);
    EXPECT_EQ(qorHuxFseek(nullptr, 0, 0), -1);
    EXPECT_EQ(qorHuxFclose(nullptr), -1);
    EXPECT_EQ(qorHuxFileno(nullptr), -1);
    EXPECT_EQ(qorHuxFgetc(nullptr), -1);
    EXPECT_EQ(qorHuxFread(nullptr, 1, 1, nullptr), 0u);
    EXPECT_EQ(qorHuxStreamNoop(), 0);
    EXPECT_EQ(qorHuxStreamNoop2(), 0);

    Put("f", "abc");
    FileStream* s = qorHuxFopen(Path("f").c_str(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_GE(qorHuxFileno(s), 0);
    // Writing to a stream opened for reading sets the error indication, which then blocks reads as
    // well.
    EXPECT_EQ(qorHuxFwrite("q", 1, 1, s), 0u);
    EXPECT_EQ(qorHuxFerror(s), 1);
    EXPECT_EQ(qorHuxFgetc(s), -1);  // unusable until cleared
    qorHuxClearerr(s);
    char buffer[4] = {};
    // An item size of zero transfers nothing but is no error, unlike the oversized requests below.
    EXPECT_EQ(qorHuxFread(buffer, 0, 5, s), 0u);
    EXPECT_EQ(qorHuxFerror(s), 0);
    // A size * count that cannot be transferred is refused before the file is touched.
    EXPECT_EQ(qorHuxFread(buffer, SIZE_MAX / 2 + 1, 2, s), 0u);
    EXPECT_EQ(qorHuxFerror(s), 1);
    qorHuxClearerr(s);
    // 0x10000 * 0x10000 is 2^32, which would wrap to 0 in 32 bits. The position stays 0, so
    // nothing was read.
    EXPECT_EQ(qorHuxFread(buffer, 0x10000, 0x10000, s), 0u);
    EXPECT_EQ(qorHuxFtell(s), 0);
    EXPECT_EQ(qorHuxFclose(s), 0);
    EXPECT_EQ(qorHuxFclose(s), -1);
    EXPECT_EQ(qorHuxFerror(s), 1);
}

TEST_F(FileStreamTest, TwentySlots) {
    Put("f", "abc");
    std::vector<FileStream*> open;
    for (int i = 0; i < kStreamSlots; ++i) {
        FileStream* s = qorHuxFopen(Path("f").c_str(), "r");
        ASSERT_NE(s, nullptr) << i;
        open.push_back(s);
    }
    EXPECT_EQ(qorHuxFopen(Path("f").c_str(), "r"), nullptr);
    // With all the slots taken, this one is the only one free, so the next open must get it.
    EXPECT_EQ(qorHuxFclose(open[7]), 0);
    FileStream* again = qorHuxFopen(Path("f").c_str(), "r");
    EXPECT_EQ(again, open[7]);  // the first free slot
    // open[7] and again are the same pointer, so this loop closes the reopened stream too.
    for (FileStream* s : open) qorHuxFclose(s);
}

TEST_F(FileStreamTest, FailedOpensLeaveTheSlotFree) {
    Put("f", "abc");
    // Runs through more failures than there are slots, so an open that kept its slot after failing
    // would use up the table and make the last open fail. One call fails on the mode, the other on
    // the file.
    for (int i = 0; i < 3 * kStreamSlots; ++i) {
        EXPECT_EQ(qorHuxFopen(Path("f").c_str(), "x"), nullptr);
        EXPECT_EQ(qorHuxFopen(Path("missing").c_str(), "r"), nullptr);
    }
    const uint8_t request[16] = {0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(qorHuxOpenDeviceStream(request), nullptr);  // the memory card's control is not offered here
    FileStream* s = qorHuxFopen(Path("f").c_str(), "r");
    EXPECT_NE(s, nullptr);
    qorHuxFclose(s);
}

TEST_F(FileStreamTest, ConcurrentOpensTakeDistinctSlots) {
    Put("f", "abc");
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<FileStream*> got(kStreamSlots);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStreamSlots; ++i) {
        threads.emplace_back([&, i] { got[i] = qorHuxFopen(Path("f").c_str(), "r"); });
    }
    for (auto& t : threads) t.join();
    // A slot handed out twice would make the set smaller than the vector.
    std::set<FileStream*> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size());
    EXPECT_EQ(distinct.count(nullptr), 0u);
    for (FileStream* s : got) qorHuxFclose(s);
}

// Positions are 32-bit: a file whose end they cannot reach is refused instead of reporting a
// wrapped size (a 4 GiB + 16 byte file would report 16), and a stream never moves past them.
TEST_F(FileStreamTest, FilesBeyondThePositionRangeAreRefused) {
    struct Case {
        uint64_t size;
        bool opens;
    };
    // INT32_MAX is the last end a position can reach; one byte more, 2^31, is already refused.
    const Case cases[] = {
        {uint64_t{INT32_MAX}, true},
        {uint64_t{1} << 31, false},
        {(uint64_t{1} << 32) + 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Put("big", "");
        fs::resize_file(m_folder / "big", c.size);  // sparse
        // Mode w is not among these, as it would empty the file and lose the size under test.
        for (const char* mode : {"r", "a", "r+"}) {
            FileStream* s = qorHuxFopen(Path("big").c_str(), mode);
            EXPECT_EQ(s != nullptr, c.opens) << mode;
            if (s == nullptr) continue;
            EXPECT_EQ(qorHuxFseek(s, 0, 2), 0);
            EXPECT_EQ(qorHuxFtell(s), INT32_MAX);
            // One step past INT32_MAX fails and leaves the position where it was.
            EXPECT_EQ(qorHuxFseek(s, 1, 1), -1);
            EXPECT_EQ(qorHuxFtell(s), INT32_MAX);
            if (std::string(mode) != "r") {
                // Both writable modes stand at the last position here, so writing even one byte
                // must fail and set the error indication.
                EXPECT_EQ(qorHuxFputc('x', s), -1);
                EXPECT_EQ(qorHuxFerror(s), 1);
            }
            qorHuxFclose(s);
        }
        // Neither the refused opens nor the failed writes may change the file's length.
        EXPECT_EQ(fs::file_size(m_folder / "big"), c.size);
    }
    fs::remove(m_folder / "big");
}

}  // namespace
