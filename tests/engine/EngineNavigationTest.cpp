// Links: up and down step between them, enter follows, back returns or asks the viewer to close;
// addresses that leave the page folder or the machine give an error page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineFixture.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;

namespace {

class EngineNavigation : public EngineFixture {};

std::vector<std::string> Addresses(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

TEST_F(EngineNavigation, KeysStepFollowAndReturn) {
    WritePage("a.html",
              "<html><body><p><a href='b.html'>to b</a></p><p><a href='sub/c.html#top'>to c</a></p>"
              "<p><a href='http://example.invalid/'>away</a></p></body></html>");
    WritePage("b.html", "<html><body><p>page b</p></body></html>");
    WritePage("sub/c.html", "<html><body><a href='../a.html'>up</a></body></html>");
    Show("file:///a.html");
    EXPECT_EQ(Control::Links(), 3);
    EXPECT_EQ(Control::FocusedLink(), -1);
    for (const Box& link : Boxes(Box::kLink)) EXPECT_FALSE(link.focused);

    Key(Control::kKeyDown);
    Key(Control::kKeyDown);
    Key(Control::kKeyUp);
    EXPECT_EQ(Control::FocusedLink(), 0);
    std::vector<Box> links = Boxes(Box::kLink);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_TRUE(links[0].focused);
    EXPECT_FALSE(links[1].focused);
    EXPECT_EQ(links[0].text, "b.html");
    SavePng("focus");
    // The focus frame lies just outside the link; the unfocused link has none.
    EXPECT_EQ(Pixel(links[0].x - 1, links[0].y + 2), 0xFF8000u);
    EXPECT_EQ(Pixel(links[1].x - 1, links[1].y + 2), 0xFFFFFFu);

    // A loaded page waits for the next update, which paints it into the other buffer.
    const int front = Control::FrontBuffer();
    qorQVUIKey(Control::kKeyEnter, 1, 0);
    ASSERT_TRUE(Control::WaitForLoads(kLoadLimitMs));
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::FrontBuffer(), front);
    qorQVUIUpdate(1, 0, 0, 0);
    EXPECT_EQ(Control::FrontBuffer(), 1 - front);
    EXPECT_EQ(Control::Address(), "file:///b.html");
    EXPECT_EQ(Control::History(), Addresses({"file:///a.html"}));
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_TRUE(Control::History().empty());
    EXPECT_EQ(Control::FocusedLink(), 0);  // back on the link followed

    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///sub/c.html");
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::History(), Addresses({"file:///a.html", "file:///sub/c.html"}));
    Key(Control::kKeyBack);
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_TRUE(TakeCallbackRecords().empty());

    // No history: back asks the viewer to close, on the thread that pressed it.
    Key(Control::kKeyBack);
    std::vector<CallbackRecord> asked = TakeCallbackRecords();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "closeRequest");
    EXPECT_EQ(asked[0].argument, 1);
    EXPECT_TRUE(asked[0].onMainThread);

    // Asked to confirm: back shows message 3, and only a confirming answer asks to close.
    Control::SetConfirmLeave(true);
    Key(Control::kKeyBack);
    qorQVUIDialogResult(3, 1, 0);
    qorQVUIDialogResult(2, 0, 0);
    qorQVUIDialogResult(3, 0, 0);
    Control::SetConfirmLeave(false);
    asked = TakeCallbackRecords();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].name, "message");
    EXPECT_EQ(asked[0].argument, 3);
    EXPECT_EQ(asked[1].name, "closeRequest");
    EXPECT_EQ(asked[1].argument, 1);

    // A link off the machine is refused as huxrun refuses such an address.
    for (int i = 0; i < 3; ++i) Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::PageError(), "only local files open");
    EXPECT_EQ(Control::Address(), "http://example.invalid/");
}

TEST_F(EngineNavigation, DownScrollsTheFocusedLinkIntoView) {
    std::string html = "<html><body><div style='height:400px'>top</div><a href='x.html'>low link</a></body></html>";
    WritePage("long.html", html);
    Show("file:///long.html");
    EXPECT_TRUE(Boxes(Box::kLink).empty());  // below the screen
    Key(Control::kKeyDown);
    std::vector<Box> links = Boxes(Box::kLink);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].focused);
    EXPECT_GE(links[0].y, 0);
    EXPECT_LE(links[0].y + links[0].height, kEngineScreenHeight);
}

// An address the engine does not show gives an error page with the reason, in the words huxrun
// refuses the same file with; scheme and host names are matched without regard to case.
TEST_F(EngineNavigation, AddressesOutsideThePageFolderGiveAnErrorPage) {
    namespace fs = std::filesystem;
    WritePage("a.html", "<html><body>inside</body></html>");
    WritePage("doc.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    WriteFile("data.txt", {'t', 'e', 'x', 't', 0, 'z', 'e', 'r', 'o'});
    ASSERT_EQ(::mkfifo((fs::path(m_folder) / "fifo.html").c_str(), 0600), 0);
    fs::create_directories(fs::path(m_folder) / "folder");
    std::ofstream(fs::path(m_folder).parent_path() / "secret.html") << "<html><body>SECRET</body></html>";
    fs::create_symlink(fs::path(m_folder).parent_path(), fs::path(m_folder) / "link");
    struct Case {
        const char* address;
        const char* error;
    };
    const Case cases[] = {
        {"file:///a.html", ""},
        {"file:///folder/../a.html", ""},
        {"FILE://localhost/a%2Ehtml", ""},
        {"File://LocalHost/a.html", ""},
        {"file://localhostx/a.html", "only local files open"},
        {"file:///../secret.html", "outside the page folder"},
        {"file:///%2e%2e/secret.html", "outside the page folder"},
        {"file:///folder/..%2f..%2fsecret.html", "outside the page folder"},
        {"file:///link/secret.html", "outside the page folder"},
        {"file:///folder", "is a folder"},
        {"file:///fifo.html", "not a regular file"},
        {"file:///doc.pdf", "not a page or a text file (a PDF document)"},
        {"file:///data.txt", "not a page or a text file (binary data)"},
        {"file:///a.html%00.png", "not a valid address"},
        {"file:///a%zz.html", "not a valid address"},
        {"file:///missing.html", "no such file"},
        {"ftp://host/secret.html", "only local files open"},
        {"file://otherhost/a.html", "only local files open"},
        {"//otherhost/a.html", "only local files open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Show(c.address);
        EXPECT_EQ(Control::PageError(), c.error);
        for (const Box& text : Boxes(Box::kText)) EXPECT_NE(text.text, "SECRET");
    }
}

// A followed link to a file that is not a page is copied into the temporary folder and handed
// to the helper the viewer names; the page stays.
TEST_F(EngineNavigation, FollowedFileLinksAreDownloadsHandedToAHelper) {
    namespace fs = std::filesystem;
    WritePage("a.html", "<html><body><a href='files/Notes.TXT?x#y'>notes</a></body></html>");
    WriteFile("files/Notes.TXT", {'n', 'o', 't', 'e', 0, 0xFF});
    Show("file:///a.html");
    TakeCallbackRecords();
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_TRUE(Control::History().empty());
    EXPECT_EQ(Control::PageError(), "");

    std::vector<CallbackRecord> records = TakeCallbackRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "classifyContent");
    EXPECT_EQ(records[0].text, "TXT []");
    EXPECT_EQ(records[1].name, "saveFolderOf");
    EXPECT_EQ(records[2].name, "findHelper");
    EXPECT_EQ(records[2].text, "TXT []");
    EXPECT_EQ(records[3].name, "startHelperSession");
    EXPECT_EQ(records[3].argument, 0);
    const std::string prefix = std::string(kRecordedHelper) + " [] " + kQuillViewEngineTempFolder + "/";
    ASSERT_EQ(records[3].text.rfind(prefix, 0), 0u) << records[3].text;
    // No framework runs here to post them to: they come on the engine's own thread.
    for (const CallbackRecord& record : records) EXPECT_FALSE(record.onMainThread) << record.name;

    // The copy under the engine's own name, byte for byte.
    const std::string leaf = records[3].text.substr(prefix.size());
    EXPECT_NE(leaf, "Notes.TXT");
    EXPECT_EQ(fs::path(leaf).extension(), ".TXT");
    const fs::path copy = fs::path(HostControl::DeviceFolder("flash2:")) / "quillview/temp" / leaf;
    std::ifstream in(copy, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("note\0\xFF", 6));
    fs::remove(copy);
}

// A download that cannot be made shows why, calls no helper, leaves no copy, and back returns.
TEST_F(EngineNavigation, DownloadFailuresGiveAnErrorPage) {
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(HostControl::DeviceFolder("flash2:")) / "quillview/temp";
    WriteFile("data.bin", {1, 2, 3});
    fs::create_directories(fs::path(m_folder) / "folder");
    ASSERT_EQ(::mkfifo((fs::path(m_folder) / "fifo.bin").c_str(), 0600), 0);
    std::ofstream(fs::path(m_folder).parent_path() / "secret.bin") << "SECRET";
    fs::create_symlink(fs::path(m_folder).parent_path() / "secret.bin", fs::path(m_folder) / "link.bin");
    // A link planted in the temporary folder's place, to a folder outside the device's.
    const fs::path elsewhere = fs::path(m_folder).parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    enum Temp { kFolder, kFile, kLinkOut };
    struct Case {
        const char* target;
        const char* error;
        Temp temp;  // not a folder: the copy cannot be written
    };
    const Case cases[] = {
        {"missing.bin", "no such file", kFolder},
        {"folder", "is a folder", kFolder},
        {"fifo.bin", "not a regular file", kFolder},
        {"link.bin", "outside the page folder", kFolder},
        {"../secret.bin", "outside the page folder", kFolder},
        {"data.bin", "could not be saved", kFile},
        {"data.bin", "could not be saved", kLinkOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bool tempIsAFile = c.temp != kFolder;
        if (c.temp == kFile) {
            fs::remove_all(temp);
            std::ofstream(temp) << "";
        } else if (c.temp == kLinkOut) {
            fs::remove_all(temp);
            fs::create_directory_symlink(elsewhere, temp);
        }
        WritePage("a.html", std::string("<html><body><a href='") + c.target + "'>get</a></body></html>");
        Show("file:///a.html");
        TakeCallbackRecords();
        Key(Control::kKeyDown);
        Key(Control::kKeyEnter);
        EXPECT_EQ(Control::PageError(), c.error);
        for (const CallbackRecord& record : TakeCallbackRecords()) EXPECT_NE(record.name, "startHelperSession");
        if (!tempIsAFile) {
            EXPECT_TRUE(fs::is_empty(temp));
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written through a planted link";
        Key(Control::kKeyBack);
        EXPECT_EQ(Control::Address(), "file:///a.html");
        if (tempIsAFile) {
            fs::remove(temp);
            fs::create_directories(temp);
        }
    }
}

namespace {

// The helper's source named in the last start of a session ("" when none started).
std::string StartedSource() {
    std::string source;
    for (const CallbackRecord& record : TakeCallbackRecords())
        if (record.name == "startHelperSession") source = record.text.substr(record.text.rfind('/') + 1);
    return source;
}

}  // namespace

// Copies an earlier run left behind neither block a download nor stay: the next start removes the
// engine's own files (regular files under its names) and nothing else, and a copy's name that is
// taken is passed over.
TEST_F(EngineNavigation, CopiesOfEarlierRunsNeitherBlockNorStay) {
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(HostControl::DeviceFolder("flash2:")) / "quillview/temp";
    WritePage("a.html", "<html><body><a href='data.bin'>get</a></body></html>");
    WriteFile("data.bin", {1, 2, 3});
    Show("file:///a.html");
    TakeCallbackRecords();
    auto download = [&] {
        Key(Control::kKeyDown);
        Key(Control::kKeyEnter);
        return StartedSource();
    };
    const std::string first = download();
    ASSERT_EQ(first.rfind("download", 0), 0u) << first;
    // An earlier run's copies under the next names.
    const int number = std::atoi(first.c_str() + 8);
    for (int next = number + 1; next <= number + 3; ++next)
        std::ofstream(temp / ("download" + std::to_string(next) + ".bin")) << "old";
    const std::string second = download();
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_EQ(second, "download" + std::to_string(number + 4) + ".bin");

    // What is not the engine's own stays through a start.
    const fs::path outside = fs::path(m_folder).parent_path() / "outside-download.bin";
    std::ofstream(outside) << "KEEP";
    fs::create_symlink(outside, temp / "download999.bin");
    std::ofstream(temp / "notes.txt") << "keep";
    fs::create_directories(temp / "download998");
    qorQVUIStop();
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"download998", "download999.bin", "notes.txt"}));
    EXPECT_TRUE(fs::exists(outside));
    fs::remove(temp / "download999.bin");
    fs::remove(temp / "notes.txt");
    fs::remove(temp / "download998");
    fs::remove(outside);
}

namespace {

// A key as the viewer hands it, without waiting for what it asks to load.
void Press(int code) {
    qorQVUIKey(code, 1, 0);
    qorQVUIKey(code, 0, 0);
}

}  // namespace

// Back stops the first page's load and asks to leave; declined, that page loads anew and back
// asks again, so that the reader is never left without a page. The same when the first page was
// being loaded again on the way back to it.
TEST_F(EngineNavigation, DecliningToLeaveAfterAStoppedFirstLoadShowsThatPage) {
    WritePage("first.html", "<html><body><p><a href='second.html'>second</a></p></body></html>");
    WritePage("second.html", "<html><body><p>the second page</p></body></html>");
    Control::SetConfirmLeave(true);
    auto askedToLeave = [] {
        const std::vector<CallbackRecord> asked = TakeCallbackRecords();
        return asked.size() == 1 && asked[0].name == "message" && asked[0].argument == 3;
    };

    Control::StallLoads(600000, true);
    ASSERT_EQ(qorQVUIOpenUrl("file:///first.html", nullptr, 0), 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    TakeCallbackRecords();
    Press(Control::kKeyBack);
    EXPECT_TRUE(askedToLeave());
    ASSERT_TRUE(TestEnv::WaitFor([] { return !Control::Stalled(); }, 60000));
    Control::StallLoads(0, true);
    qorQVUIDialogResult(3, 1, 0);
    Settle();
    EXPECT_EQ(Control::Address(), "file:///first.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_GE(Control::FrontBuffer(), 0);
    EXPECT_TRUE(Control::History().empty());
    TakeHeaderAsks();
    Key(Control::kKeyBack);
    EXPECT_TRUE(askedToLeave());
    qorQVUIDialogResult(3, 1, 0);  // declined with the page shown: it stays, nothing loads
    Settle();
    EXPECT_EQ(Control::Address(), "file:///first.html");
    EXPECT_EQ(TakeHeaderAsks(), 0);

    // Back from the second page loads the first again; stopped, and declined, it shows.
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    ASSERT_EQ(Control::Address(), "file:///second.html");
    Control::StallLoads(600000, true);
    Press(Control::kKeyBack);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    TakeCallbackRecords();
    Press(Control::kKeyBack);
    EXPECT_TRUE(askedToLeave());
    Control::StallLoads(0, true);
    qorQVUIDialogResult(3, 1, 0);
    Settle();
    EXPECT_EQ(Control::Address(), "file:///first.html");
    EXPECT_EQ(Control::FocusedLink(), 0);  // at the place left
    EXPECT_TRUE(Control::History().empty());
    Key(Control::kKeyBack);
    EXPECT_TRUE(askedToLeave());
}

// Back while a followed link's text file loads stops it and stays on the page it was followed
// from, whose history is as it was.
TEST_F(EngineNavigation, BackDuringAFollowedTextFileStaysOnThePage) {
    WritePage("first.html", "<html><body><p><a href='a.html'>a</a></p></body></html>");
    WritePage("a.html", "<html><body><p><a href='notes.txt'>notes</a></p></body></html>");
    WritePage("notes.txt", "plain notes\n");
    Show("file:///first.html");
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    ASSERT_EQ(Control::Address(), "file:///a.html");
    Key(Control::kKeyDown);
    Control::StallLoads(600000, true);
    Press(Control::kKeyEnter);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    TakeCallbackRecords();
    Press(Control::kKeyBack);
    Control::StallLoads(0, true);
    Settle();
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::History(), Addresses({"file:///first.html"}));
    EXPECT_EQ(Control::FocusedLink(), 0);
    EXPECT_TRUE(TakeCallbackRecords().empty());  // no leave asked
}
