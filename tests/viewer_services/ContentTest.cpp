// Content classification and the helper table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quillview/QuillViewContent.h"

namespace {

// Checks the content functions, which return 0 or -1 and write their answers through pointers. The
// first two tests need no set-up, because classification, save folders and type lists are asked
// for directly by value. The others share the one table behind QuillViewHelperTable(), which the
// fixture empties and refills with the default rows before each test and empties again afterwards.
// Those tests then add or remove rows and repeat a lookup, so the counts and row numbers they
// expect hold only when they start from that freshly filled table.
struct ClassifyCase {
    const char* extension;
    const char* mime;
    int result;
    int type;
    const char* folder;
};

TEST(ViewerContent, ClassifiesByMimePrefixThenExtension) {
    const ClassifyCase cases[] = {
        {"", "Video/MP4", 0, 15, "/VIDEO"},                                     // lower-cased, "video/" prefix
        {"", "video/vnd.mirv.mp4-m4v; codecs=avc1", 0, 4, "/MP_ROOT"},         // prefix with parameters
        {"", "video/vnd.mirv.mp4-ma", 0, 5, "/MP_ROOT"},                        // an earlier, longer row loses to none
        {"", "video/vnd.mirv.mlv-maq", 0, 10, "/MLE_ROOT"},
        {"", "AUDIO/x-anything", 0, 14, "/MUSIC"},
        {"", "application/x-tobu-nobo-nbmap", 0, 22, "/RKTOBU/NB"},
        {"JPG", "application/octet-stream", 0, 13, "/PICTURE"},                 // unknown MIME: the extension
        {"opml", "", 0, 24, "/VEL/RSSCH/IMPORT"},
        {"Sb2", "", 0, 21, "/RKTOBU/GUIDE"},
        {"jpgjpgjp", "", 0, 0, "/VEL/COMMON"},                                  // 8 characters: cut to 7, no row
        {"tiff", "x-video/zz", 0, 15, "/VIDEO"},                                // the MIME type wins
        {"mp3", nullptr, -1, -7, nullptr},                                      // no MIME type at all
        {nullptr, "text/html", -1, -7, nullptr},                                // no row and no extension
    };
    for (const ClassifyCase& c : cases) {
        // Preset to a value that no accepted case expects. The two refused cases expect -7 back,
        // which shows that a failing call leaves the caller's type alone.
        int type = -7;
        const char* folder = nullptr;
        EXPECT_EQ(c.result, QuillViewClassifyContent(c.extension, c.mime, &type, &folder, 0))
            << (c.mime ? c.mime : "(null)") << " " << (c.extension ? c.extension : "(null)");
        EXPECT_EQ(c.type, type) << (c.mime ? c.mime : "(null)");
        // A null folder in the case means no claim is made about what the call leaves there.
        if (c.folder) {
            EXPECT_STREQ(c.folder, folder);
        }
    }
}

TEST(ViewerContent, SaveFoldersAndTypeLists) {
    const char* folder = nullptr;
    EXPECT_EQ(0, QuillViewSaveFolderOf(0, &folder));
    EXPECT_STREQ("/VEL/COMMON", folder);
    EXPECT_EQ(0, QuillViewSaveFolderOf(25, &folder));
    EXPECT_STREQ("/VEL/RADIOPLAYER", folder);
    // These lie just outside the accepted range of 0 to 25. The call answers -1 but still hands
    // back the common folder, and the reset to null shows that the text was written by this call
    // and not by an earlier one.
    for (int type : {26, -1}) {
        folder = nullptr;
        EXPECT_EQ(-1, QuillViewSaveFolderOf(type, &folder));
        EXPECT_STREQ("/VEL/COMMON", folder);
    }
    // Type 3 lies between the accepted ends 0 and 25, so it is the null output pointer that is
    // refused here.
    EXPECT_EQ(-1, QuillViewSaveFolderOf(3, nullptr));

    struct ListCase {
        int list;
        int count;
        int first;
        int last;
    };
    // first and last are content types, not positions: list 1 has 8 entries, beginning with type
    // 13 and ending with type 5. The entries between the ends are not checked.
    for (const ListCase& c : {ListCase{1, 8, 13, 5}, ListCase{2, 8, 12, 7}, ListCase{3, 13, 4, 24}}) {
        int count = 0;
        const int* rows = nullptr;
        ASSERT_EQ(0, QuillViewContentTypeList(c.list, &count, &rows, 0));
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(c.first, rows[0]);
        EXPECT_EQ(c.last, rows[count - 1]);
    }
    int count = 0;
    const int* rows = nullptr;
    // The lists are numbered 1 to 3, so 0 and 4 are the nearest wrong numbers. The third call
    // names a valid list and fails on the null count.
    EXPECT_EQ(-1, QuillViewContentTypeList(0, &count, &rows, 0));
    EXPECT_EQ(-1, QuillViewContentTypeList(4, &count, &rows, 0));
    EXPECT_EQ(-1, QuillViewContentTypeList(1, nullptr, &rows, 0));
}

class ViewerHelperTable : public ::testing::Test {
protected:
    void SetUp() override {
        // AppendDefaults adds to whatever the table already holds, so the table must be emptied
        // first or rows from another test would shift the indexes.
        QuillViewHelperTable().Clear();
        QuillViewHelperTable().AppendDefaults();
    }
    void TearDown() override { QuillViewHelperTable().Clear(); }
};

struct FindCase {
    const char* extension;
    const char* mime;
    const char* name;
    int keep;
    int row;  // index of the row found; -1 none
};

TEST_F(ViewerHelperTable, FindsInFourPasses) {
    const FindCase cases[] = {
        {"opml", "", "dlaid_urlfile", 1, 1},                          // pass 1
        {"xml", "text/xml", "feedkeeper", 1, 2},                      // pass 2
        {"xds", "", "dlaid", 0, 0},                                   // pass 3
        {"zth", "application/x-vel-theme", "dlaid_sysdata", 1, 3},    // pass 2
        {"unknown", "", "dlaid_urlfile", 1, 4},                       // pass 4: the second row of that name
        {"", "", "dlaid_urlfile", 1, 4},
        {"XDS", "", "dlaid_urlfile", 1, 4},                           // exact, case-sensitive
    };
    for (const FindCase& c : cases) {
        const char* name = nullptr;
        int keep = -1;
        ASSERT_EQ(0, QuillViewFindHelper(c.extension, c.mime, &name, &keep)) << c.extension;
        EXPECT_STREQ(c.name, name) << c.extension;
        EXPECT_EQ(c.keep, keep) << c.extension;
    }
    QuillViewHelperTable().Clear();
    const char* name = nullptr;
    // An empty table has no fallback row for the last pass either, so a pair that the default rows
    // can match now gives -1.
    EXPECT_EQ(-1, QuillViewFindHelper("xml", "text/xml", &name, nullptr));
}

const char* const kAddedMimes[] = {"text/xml", nullptr};
const char* const kAddedExtensions[] = {"xml", nullptr};
const HelperRecord kAddedRow = {"reader", "sysHelperReader", 2, 1, kAddedMimes, kAddedExtensions, nullptr};

TEST_F(ViewerHelperTable, AddedRowsComeFirstAndAreNotDuplicated) {
    // SetUp has already put the defaults in, so they are cleared to let the added row go in front.
    // Both reader and feedkeeper fit xml with text/xml, and the earlier row wins.
    QuillViewHelperTable().Clear();
    QuillViewHelperTable().AddRows(&kAddedRow, 1);
    QuillViewHelperTable().AddRows(&kAddedRow, 1);  // identical: no second row
    QuillViewHelperTable().AppendDefaults();
    // One added row and five defaults; a second copy of reader would make it 7.
    EXPECT_EQ(6, QuillViewHelperTable().Count());
    const char* name = nullptr;
    // The keep output is optional: the lookup succeeds with a null pointer for it.
    ASSERT_EQ(0, QuillViewFindHelper("xml", "text/xml", &name, nullptr));
    EXPECT_STREQ("reader", name);
    QuillViewHelperTable().RemoveByName("reader");
    ASSERT_EQ(0, QuillViewFindHelper("xml", "text/xml", &name, nullptr));
    EXPECT_STREQ("feedkeeper", name);
    QuillViewHelperTable().RemoveByName("nobody");
    EXPECT_EQ(5, QuillViewHelperTable().Count());
}

TEST_F(ViewerHelperTable, RowsStayInPlaceWhileTheTableGrowsAndShrinks) {
    // A row's address is a native's user word and a session's helper: it must not move.
    const HelperRecord* first = QuillViewHelperTable().Row(0);
    const HelperRecord* last = QuillViewHelperTable().Row(4);
    static char names[40][8];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(names[i], sizeof names[i], "h%d", i);
        HelperRecord row = kAddedRow;
        row.name = names[i];
        // Each row gets its own name, since an identical row would not be added again. That makes
        // 5 + 40 = 45 rows, the least capacity expected below.
        ASSERT_NE(nullptr, QuillViewHelperTable().AddRow(row));
    }
    EXPECT_GE(QuillViewHelperTable().Capacity(), 45);
    EXPECT_EQ(first, QuillViewHelperTable().FindByName("dlaid"));
    EXPECT_STREQ("dlaid_urlfile", last->name);
    for (int i = 0; i < 40; ++i) QuillViewHelperTable().RemoveByName(names[i]);
    EXPECT_EQ(5, QuillViewHelperTable().Count());
    EXPECT_LE(QuillViewHelperTable().Capacity(), 25);  // shrunk by tens
    // The pointers are compared, not the names, so a row copied to a new place during growth or
    // shrinking would fail here.
    EXPECT_EQ(last, QuillViewHelperTable().Row(4));
    EXPECT_TRUE(QuillViewHelperTable().Holds(first));
}

}  // namespace
