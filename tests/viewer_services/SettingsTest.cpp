// Browser settings in the registry, data files and the request header lists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>
#include <string>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Kord.h"
#include "huxhost/shell/NetApctlInfo.h"
#include "huxhost/kernel/Registry.h"
#include "huxhost/shell/TzoErrorReport.h"
#include "quillview/QuillViewSettings.h"
#include "support/TestEnv.h"

namespace {

// Every browser key with a value of its own: integers 100 + row, texts "<key>-value".
void SeedBrowserKeys() {
    // The value carries the row number, so a test can tell which row was read: "cookie_mode" is
    // row 1 and reads 101, "webpage_quality" is row 18 and reads 118. A failed ASSERT in here
    // leaves only this function, not the test that called it.
    const SettingsKey* keys = QuillViewSettingsKeys();
    for (int i = 0; i < kSettingsKeyCount; ++i) {
        if (keys[i].type == QOR_REG_TYPE_INT) {
            int32_t value = 100 + i;
            ASSERT_EQ(0, HostControl::SetRegistryKey(kBrowserCategory, keys[i].name, QOR_REG_TYPE_INT, &value, 4));
        } else {
            std::string value = std::string(keys[i].name) + "-value";
            // The stored length counts the terminator, hence size() + 1.
            ASSERT_EQ(0, HostControl::SetRegistryKey(kBrowserCategory, keys[i].name, QOR_REG_TYPE_STR, value.c_str(),
                                                     static_cast<uint32_t>(value.size() + 1)));
        }
    }
}

// Starts each test with a seeded registry and an initialised block. The registry file has to be
// chosen before the seeding, because the seeded keys go to whichever file is current.
class ViewerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        HostControl::SetRegistryFile(TestEnv::MakeTempFolder("viewer-registry") + "/registry.txt");
        SeedBrowserKeys();
        SettingsInit(&block);
    }
    BrowserSettings block;
};

TEST_F(ViewerSettings, RoundTripsEveryKey) {
    ASSERT_EQ(0, QuillViewReadSettings(&block));
    EXPECT_STREQ("home_uri-value", SettingsGetText(&block, "home_uri"));
    EXPECT_STREQ("proxy_password-value", SettingsGetText(&block, "proxy_password"));
    EXPECT_EQ(101, SettingsGetInt(&block, "cookie_mode"));
    EXPECT_EQ(118, SettingsGetInt(&block, "webpage_quality"));

    // Both values differ from the seeded ones, so the second read can match only if the write
    // reached the registry.
    SettingsSetText(&block, "proxy_user", "someone");
    SettingsSetInt(&block, "javascript", 0);
    ASSERT_EQ(0, QuillViewWriteSettings(&block));
    BrowserSettings again;
    SettingsInit(&again);
    ASSERT_EQ(0, QuillViewReadSettings(&again));
    // Compares whole blocks, including the bytes behind each terminator. "someone" is shorter than
    // the seeded "proxy_user-value", so a leftover tail of the old text in one block would show
    // here.
    EXPECT_EQ(0, std::memcmp(&block, &again, sizeof block));
}

// A save is one registry write: a writer killed at any step leaves the record all old or
// all new, never a mix.
TEST_F(ViewerSettings, AKilledSaveLeavesTheWholeOldRecord) {
    ASSERT_EQ(0, QuillViewReadSettings(&block));
    // The copy has to be taken before the edits, as it is what a save stopped at step 0 must leave
    // behind.
    BrowserSettings old = block;
    SettingsSetText(&block, "home_uri", "http://new.test/");
    SettingsSetText(&block, "proxy_password", "new");
    SettingsSetInt(&block, "cookie_mode", 7);
    SettingsSetInt(&block, "webpage_quality", 9);
    for (int completed = 0; completed <= kSettingsKeyCount; ++completed) {
        SCOPED_TRACE(completed);
        HostControl::StopRegistryWriteAfter(completed);
        // The result is not checked, since the save may be cut short on purpose; what counts is
        // the record read back afterwards.
        QuillViewWriteSettings(&block);
        // Lifts the stop before the read and the reseeding, so that the limit applies to the save
        // alone.
        HostControl::StopRegistryWriteAfter(-1);
        BrowserSettings read;
        SettingsInit(&read);
        ASSERT_EQ(0, QuillViewReadSettings(&read));
        // With 0 completed steps nothing was stored and the old block is expected. From 1 on the
        // whole new block is expected, even though four keys changed, because they travel in one
        // write.
        const BrowserSettings& expected = completed == 0 ? old : block;
        EXPECT_EQ(0, std::memcmp(&read, &expected, sizeof read));
        // Puts the old record back, so that the next round again starts from a state that differs
        // from the new one. After round 0 it is still in place.
        if (completed > 0) SeedBrowserKeys();
    }
}

TEST_F(ViewerSettings, RefusesBadBlocksAndMismatchingKeys) {
    // The block starts with its own size in four bytes, and both the read and the write refuse a
    // block whose size is wrong.
    uint32_t size = 959;
    std::memcpy(block.bytes, &size, 4);
    EXPECT_EQ(-1, QuillViewReadSettings(&block));
    EXPECT_EQ(-1, QuillViewWriteSettings(&block));
    EXPECT_EQ(-1, QuillViewReadSettings(nullptr));

    // A text longer than its field: the keys before it are read, the rest not.
    SettingsInit(&block);
    const std::string address(200, 'a');
    ASSERT_EQ(0, HostControl::SetRegistryKey(kBrowserCategory, "proxy_address", QOR_REG_TYPE_STR, address.c_str(),
                                             static_cast<uint32_t>(address.size() + 1)));
    // Empties the report list first, so that the comparison below sees just the one report raised
    // by the mismatching read.
    TzoErrorReportControl::TakeReports();
    EXPECT_EQ(kSettingsMismatch, QuillViewReadSettings(&block));
    EXPECT_EQ(std::vector<int>{kSettingsMismatch}, TzoErrorReportControl::TakeReports());
    EXPECT_STREQ("home_uri-value", SettingsGetText(&block, "home_uri"));
    // "proxy_mode" is row 2 and comes before the bad key, so it holds 100 + 2. "proxy_port" comes
    // after it and keeps the 0 from SettingsInit instead of its seeded value.
    EXPECT_EQ(102, SettingsGetInt(&block, "proxy_mode"));
    EXPECT_EQ(0, SettingsGetInt(&block, "proxy_port"));

    // An integer stored as text.
    SeedBrowserKeys();
    // The reseeding has replaced the overlong address with one that fits, so the mismatch can come
    // only from the type of this key.
    ASSERT_EQ(0, HostControl::SetRegistryKey(kBrowserCategory, "char_size", QOR_REG_TYPE_STR, "9", 2));
    EXPECT_EQ(kSettingsMismatch, QuillViewReadSettings(&block));
}

TEST_F(ViewerSettings, TextFieldsEndInsideTheirField) {
    // 511 characters and the terminator fill "home_uri" exactly; garbage beyond it stays out.
    const std::string uri(511, 'u');
    ASSERT_EQ(0, HostControl::SetRegistryKey(kBrowserCategory, "home_uri", QOR_REG_TYPE_STR, uri.c_str(), 512));
    // Offset 4 is the text field right behind the size. Filling it with 'x' means that a read
    // which failed to store the terminator would give a length above 511.
    std::memset(block.bytes + 4, 'x', 512);
    ASSERT_EQ(0, QuillViewReadSettings(&block));
    EXPECT_EQ(511u, std::strlen(SettingsGetText(&block, "home_uri")));
    // An unterminated field written back is cut, not run into the next field.
    std::memset(block.bytes + 524, 'p', 128);
    // "home_uri" covers bytes 4 to 515, two 4-byte integers follow, and so "proxy_address" starts
    // at 524. All its 128 bytes are now 'p', with no terminator.
    ASSERT_EQ(0, QuillViewWriteSettings(&block));
    // Larger than the field, so that a text running on into the next field would show as a length
    // above 127 rather than as a small buffer.
    char stored[200] = {};
    ASSERT_EQ(0, QuillViewReadKey(kBrowserCategory, "proxy_address", stored, sizeof stored));
    EXPECT_EQ(127u, std::strlen(stored));
    char small[4];
    // The key still holds 511 characters, which four bytes cannot take. This has a code of its
    // own, apart from the mismatch.
    EXPECT_EQ(kSettingsBufferSmall, QuillViewReadKey(kBrowserCategory, "home_uri", small, sizeof small));
}

TEST(ViewerDataFiles, OpensOnlyItsOwnFiles) {
    TestEnv::DataRoot();  // the device folders
    const std::string etc = HostControl::DeviceFolder("flash0:") + "/tzo/etc";
    std::filesystem::create_directories(etc);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(etc + "/cptbl.dat") << "table";
    int fd = QuillViewOpenDataFile("cptbl.dat");
    ASSERT_GE(fd, 0);
    FileService::Close(fd);
    EXPECT_LT(QuillViewOpenDataFile("quillview.res"), 0);  // not there: the open error
    // From the etc folder this path would lead to the file created above, so the refusal comes
    // from the name and not from a file that is absent.
    EXPECT_EQ(kDataFileUnknown, QuillViewOpenDataFile("../etc/cptbl.dat"));
    EXPECT_EQ(kDataFileUnknown, QuillViewOpenDataFile("registry.txt"));
    EXPECT_EQ(kDataFileUnknown, QuillViewOpenDataFile(nullptr));
}

const EngineHeaderRow* Headers(int hostFlag, const char* app) {
    return static_cast<const EngineHeaderRow*>(QuillViewBuildHeaders(hostFlag, app));
}

// Walks the rows up to the one with a null name, which ends the list. Joining them in order lets
// one string comparison check names, values, sequence and absent headers together.
std::string Describe(const EngineHeaderRow* rows) {
    std::string text;
    for (; rows->name; ++rows) text += std::string(rows->name) + "=" + rows->value + "|";
    return text;
}

TEST(ViewerHeaders, ByHostFlagRegionAndApplicationHeader) {
    const std::string app63(63, 'a');
    // One character past the limit: 63 characters still make an application header, 64 drop it
    // entirely rather than cut it.
    const std::string app64(64, 'a');
    const std::string agent = "User-Agent=Mozilla/4.0 (VEL (Glyndor Portable); 2.00)|";
    struct Case {
        int hostFlag;
        int regionResult;
        int region;
        const char* app;
        std::string expected;
    };
    // Host flag 0 gives LX and 1 gives SX. A failed region query leaves out the product code
    // alone. An application text that is null, empty, too long or holds a control character such
    // as a tab or line break leaves out its header, and the other rows stay as they are.
    const Case cases[] = {
        {0, 0, 3, nullptr, agent + "x-vel-productcode=J1|x-vel-browser=3.90 (LX; system=3.90)|"},
        {1, 0, 13, "", agent + "x-vel-productcode=CN9|x-vel-browser=3.90 (SX; system=3.90)|"},
        {0, 0, 2, nullptr, agent + "x-vel-productcode=TOOL|x-vel-browser=3.90 (LX; system=3.90)|"},
        {0, -1, 3, nullptr, agent + "x-vel-browser=3.90 (LX; system=3.90)|"},
        {1, 0, 8, app63.c_str(),
         agent + "x-vel-productcode=MX2|x-vel-browser=3.90 (SX; system=3.90)|x-vel-application=" + app63 + "|"},
        {1, 0, 8, app64.c_str(), agent + "x-vel-productcode=MX2|x-vel-browser=3.90 (SX; system=3.90)|"},
        {0, 0, 4, "app\r\nSet-Cookie: x", agent + "x-vel-productcode=UC2|x-vel-browser=3.90 (LX; system=3.90)|"},
        {0, 0, 4, "app\tx", agent + "x-vel-productcode=UC2|x-vel-browser=3.90 (LX; system=3.90)|"},
    };
    for (const Case& c : cases) {
        KordControl::SetRegion(c.regionResult, c.region);
        EXPECT_EQ(c.expected, Describe(Headers(c.hostFlag, c.app))) << c.region << " " << (c.app ? c.app : "");
    }
    KordControl::SetRegion(0, 7);
    Headers(0, nullptr);
    // The lookup works on the list built last, so Headers has to run first. A header that was not
    // built and a null name both give null.
    EXPECT_STREQ("CEK", QuillViewHeaderValue("x-vel-productcode"));
    EXPECT_EQ(nullptr, QuillViewHeaderValue("x-vel-application"));
    EXPECT_EQ(nullptr, QuillViewHeaderValue(nullptr));

    int index = 0;
    // Columns are query result, region and expected index. Region 13 maps to itself, while 14, 2
    // and a failed query fall back to 1, and the call still returns 0 for them.
    for (auto [result, region, expected] : {std::tuple{0, 13, 13}, {0, 14, 1}, {0, 2, 1}, {-5, 5, 1}}) {
        KordControl::SetRegion(result, region);
        EXPECT_EQ(0, QuillViewRegionIndex(&index));
        EXPECT_EQ(expected, index);
    }
    // The region is shared by the whole process and would otherwise carry over into later tests.
    KordControl::Reset();
}

TEST(ViewerHeaders, AccessPointHeaderOnlyForTheExactPair) {
    struct Case {
        const char* profile;
        const char* accessPoint;
        bool present;
    };
    const EngineHeaderRow* rows = nullptr;
    // Both names must match in full and in case: a lower-case first letter or one extra character
    // is enough to drop the header.
    for (const Case& c : {Case{"Lumospot", "GLYNDOR", true}, Case{"lumospot", "GLYNDOR", false},
                          Case{"Lumospot", "GLYNDOR2", false}, Case{"", "", false}}) {
        NetApctlControl::SetInfo(kNetApctlInfoProfileName, c.profile);
        NetApctlControl::SetInfo(kNetApctlInfoAccessPointName, c.accessPoint);
        // The header is derived from the names at this call, so it must come after SetInfo and
        // before the list is fetched.
        QuillViewBuildEnvironmentHeader();
        ASSERT_EQ(0, QuillViewExtraHeaders(0, &rows));
        // Without a match the list is empty but still has its ending row, so Describe can walk it
        // and gives "".
        EXPECT_EQ(c.present ? "x-vel-environment=ap=Lumospot|" : "", Describe(rows)) << c.profile;
    }
    EXPECT_EQ(-1, QuillViewExtraHeaders(0, nullptr));
    NetApctlControl::ResetInfo();
}

}  // namespace
