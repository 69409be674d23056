// What a page's links and texts lead to: a <base href> they resolve against, whole paths of files in
// the page folder, framesets read as pages, a wrapped link framed line by line, error pages that
// name the file and say what to do, and undeclared text read in the system language's encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "EnginePage.h"
#include "huxhost/kernel/PageKind.h"
#include "support/PngWriter.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;
namespace fs = std::filesystem;

namespace {

class EngineLinkRules : public EngineFixture {
protected:
    // Follows the page's first link; the address then shown.
    std::string FollowFirst() {
        Key(Control::kKeyDown);
        Key(Control::kKeyEnter);
        return Control::Address();
    }
    // The texts drawn, joined: a path broken over lines reads whole.
    static std::string Drawn() {
        std::string text;
        for (const Box& box : Control::LastPaint())
            if (box.kind == Box::kText) text += box.text;
        return text;
    }
    // Whether a text box with exactly this text was drawn (no failure when not).
    bool Drawn(const std::string& text) const { return FindText(Control::LastPaint(), text) != nullptr; }
    // Restarts the engine as a viewer of the system language given would.
    void StartInLanguage(int language) {
        qorQVUIStop();
        m_block.language = language;
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
};

}  // namespace

namespace EngineLinkRulesTest {
constexpr uint32_t kFocus = 0xFF8000;
constexpr uint32_t kPaper = 0xFFFFFF;
}  // namespace EngineLinkRulesTest
using EngineLinkRulesTest::kFocus;

// Links, pictures and sheets resolve against the first <base href>; the page keeps its own address.
TEST_F(EngineLinkRules, BaseHrefIsWhatLinksPicturesAndSheetsResolveAgainst) {
    PngWriter::Png dot;
    dot.width = dot.height = 4;
    dot.colourType = 2;
    for (int y = 0; y < 4; ++y) dot.rows.push_back(PngWriter::PackRow(8, std::vector<uint32_t>(12, 0x20)));
    WriteFile("sub/dot.png", PngWriter::Encode(dot));
    WritePage("sub/look.css", "body { background: #204060 }");
    WritePage("sub/target.html", "<html><body><p>in sub</p></body></html>");
    WritePage("target.html", "<html><body><p>at the top</p></body></html>");
    WritePage("page.html",
              "<html><head><base target='_self'><base href='sub/'><base href='other/'><link rel=stylesheet href='look.css'>"
              "</head>"
              "<body><p><img src='dot.png' width=4 height=4> <a href='target.html'>target</a></p></body></html>");
    Show("file:///page.html");
    EXPECT_EQ(Control::Address(), "file:///page.html");
    EXPECT_EQ(Pixel(300, 200), 0x204060u);  // the sheet beside the base, not the page
    const std::vector<Box> pictures = Boxes(Box::kPicture);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].text, "file:///sub/dot.png");
    EXPECT_EQ(FollowFirst(), "file:///sub/target.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("sub"));
    // Back returns to the page by its own address.
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///page.html");
}

// A link that writes the whole path of a file in the page folder opens it, however the address is
// written; a whole path elsewhere is outside the folder, and nothing there is read.
TEST_F(EngineLinkRules, WholePathsOpenInsideThePageFolderOnly) {
    const fs::path folder = fs::canonical(m_folder);
    WritePage("docs/u8.txt", "plain text here");
    std::ofstream(folder.parent_path() / "secret.html") << "<html><body>SECRET</body></html>";
    const std::string whole = (folder / "docs/u8.txt").string();
    struct Case {
        std::string href;
        const char* address;
        const char* error;
    };
    const Case cases[] = {
        {"file://" + whole, "file:///docs/u8.txt", ""},
        {whole, "file:///docs/u8.txt", ""},
        {"FILE://localhost" + whole, "file:///docs/u8.txt", ""},
        {"file://" + (folder / "docs/../docs/u8%2Etxt").string(), "file:///docs/u8.txt", ""},
        {(folder.parent_path() / "secret.html").string(), nullptr, PageKind::kOutsideFolder},
        {"file://" + (folder / "../secret.html").string(), nullptr, PageKind::kOutsideFolder},
        {(folder / "missing.txt").string(), "file:///missing.txt", PageKind::kNoSuchFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        WritePage("from.html", "<html><body><a href='" + c.href + "'>there</a></body></html>");
        Show("file:///from.html");
        const std::string shown = FollowFirst();
        if (c.address) {
            EXPECT_EQ(shown, c.address);
        }
        EXPECT_EQ(Control::PageError(), c.error);
        EXPECT_FALSE(Drawn("SECRET"));
        if (*c.error == '\0') {
            EXPECT_TRUE(Word("plain"));
        }
        Key(Control::kKeyBack);
    }
    // The refusal names the path the link wrote and the folder whose files open.
    WritePage("from.html", "<html><body><a href='" + (folder.parent_path() / "secret.html").string() +
                               "'>there</a></body></html>");
    Show("file:///from.html");
    FollowFirst();
    SavePng("whole-path-outside");
    EXPECT_NE(Drawn().find((folder.parent_path() / "secret.html").string()), std::string::npos) << Drawn();
    EXPECT_NE(Drawn().find("onlythefilesin" + folder.string() + "open."), std::string::npos) << Drawn();
}

// Beside a <base href> that writes a whole path outside the page folder, a relative link names a
// path there: refused by that path, unless it leads back into the folder.
TEST_F(EngineLinkRules, ABaseOutsideTheFolderLeadsOutside) {
    const fs::path folder = fs::canonical(m_folder);
    WritePage("docs/u8.txt", "plain text here");
    std::ofstream(folder.parent_path() / "secret.html") << "<html><body>SECRET</body></html>";
    struct Case {
        std::string base, href;
        const char* address;  // nullptr: refused as outside, naming the path written
        std::string named;
    };
    const Case cases[] = {
        {folder.parent_path().string() + "/", "secret.html", nullptr, (folder.parent_path() / "secret.html").string()},
        {"file:///etc/", "passwd", nullptr, "/etc/passwd"},
        {folder.parent_path().string() + "/", folder.filename().string() + "/docs/u8.txt", "file:///docs/u8.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " " + c.href);
        WritePage("from.html", "<html><head><base href='" + c.base + "'></head><body><a href='" + c.href +
                                   "'>there</a></body></html>");
        Show("file:///from.html");
        const std::string shown = FollowFirst();
        EXPECT_FALSE(Drawn("SECRET"));
        if (c.address) {
            EXPECT_EQ(shown, c.address);
            EXPECT_EQ(Control::PageError(), "");
            EXPECT_TRUE(Word("plain"));
        } else {
            EXPECT_EQ(Control::PageError(), PageKind::kOutsideFolder);
            EXPECT_NE(Drawn().find(c.named + "Outside"), std::string::npos) << Drawn();
        }
        Key(Control::kKeyBack);
    }
}

// A frameset shows its <noframes> as a page; without them, a link to each frame's page.
TEST_F(EngineLinkRules, FramesetsReadAsPages) {
    WritePage("with.html",
              "<html><head><title>Manual</title></head><frameset cols='30%,70%'><frame src='toc.html'>"
              "<frame src='body.html'><noframes><body><p>Read the <a href='toc.html'>contents</a> "
              "instead.</p></body></noframes></frameset></html>");
    WritePage("without.html",
              "<html><head><title>Manual</title></head><frameset rows='50%,50%'><frame src='toc.html' "
              "name='contents'><frame src='body.html' title='The text'></frameset></html>");
    WritePage("toc.html", "<html><body><p>table of contents</p></body></html>");
    Show("file:///with.html");
    SavePng("frameset-noframes");
    const std::optional<Box> read = Word("Read");
    ASSERT_TRUE(read);
    EXPECT_GT(read->y, 4);  // a paragraph, below the body's margin, not markup at the top edge
    EXPECT_FALSE(Drawn("<p>Read"));
    EXPECT_EQ(Control::Links(), 1);
    EXPECT_EQ(Control::PageError(), "");

    Show("file:///without.html");
    SavePng("frameset-links");
    const std::vector<Box> links = Boxes(Box::kLink);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].text, "toc.html");
    EXPECT_EQ(links[1].text, "body.html");
    EXPECT_FALSE(Drawn("contents"));  // the frame's name, which tells a reader nothing
    EXPECT_TRUE(Word("Manual"));
    EXPECT_EQ(FollowFirst(), "file:///toc.html");

    // <noframes> that hold only another frameset would show a blank page: both framesets' frames
    // are listed instead.
    WritePage("inner.html", "<html><frameset cols='50%,50%'><frame src='toc.html'><noframes><frameset>"
                            "<frame src='body.html'></frameset></noframes></frameset></html>");
    Show("file:///inner.html");
    const std::vector<Box> both = Boxes(Box::kLink);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].text, "toc.html");
    EXPECT_EQ(both[1].text, "body.html");
}

// A frameset without <noframes> lists each frame's page by its title (read from the page's first
// bytes only, and only from a page of the folder), else by its file name; never by the frame's
// name. The list reads as the same list written plainly does, pixel for pixel.
TEST_F(EngineLinkRules, AFramesetListsItsFramesByTheirPagesTitles) {
    const fs::path folder(m_folder);
    std::ofstream(folder.parent_path() / "outside.html") << "<html><head><title>SECRET</title></head></html>";
    WritePage("top.html", "<html><head><title>\n  The  Tide &amp; Manual\n</title></head><body>top</body></html>");
    WritePage("toc.html", "<html><head><meta charset='iso-8859-1'><title>Caf\xe9 contents</title></head></html>");
    WritePage("main part.html", "<html><body>no title</body></html>");
    WritePage("late.html", "<html><head>" + std::string(5000, ' ') + "<title>Too late</title></head></html>");
    WritePage("notes.txt", "Notes, no page.\n");
    WritePage("frames.html",
              "<html><head><title>Manual</title></head><frameset rows='20%,80%'><frame src='top.html' name='top'>"
              "<frameset cols='30%,70%'><frame src='toc.html' name='toc'><frame src='main%20part.html' name='main'>"
              "</frameset><frame src='late.html' name='late'><frame src='notes.txt' name='notes'>"
              "<frame src='../outside.html' name='out'><frame src='gone/' name='gone'>"
              "<frame src='top.html' title='Its own title'></frameset></html>");
    const char* const names[] = {"The Tide &amp; Manual", "Caf\u00e9 contents", "main part.html", "late.html",
                                 "notes.txt", "outside.html", "gone", "Its own title"};
    std::string plain = "<html><head><title>Manual</title></head><body><h1>Manual</h1><p>This page is made of "
                        "frames, which are shown one at a time here: follow a frame's link to read it.</p><ul>";
    const char* const sources[] = {"top.html", "toc.html",         "main%20part.html", "late.html",
                                   "notes.txt", "../outside.html", "gone/",            "top.html"};
    for (size_t i = 0; i < std::size(names); ++i)
        plain += std::string("<li><a href=\"") + sources[i] + "\">" + names[i] + "</a></li>";
    WritePage("plain.html", plain + "</ul></body></html>");
    Show("file:///plain.html");
    const std::vector<uint32_t> written(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    Show("file:///frames.html");
    SavePng("frameset-titles");
    EXPECT_EQ(Control::Links(), 8);
    EXPECT_TRUE(Word("Tide"));
    EXPECT_TRUE(Word("Caf\u00e9"));
    for (const char* word : {"top", "toc", "SECRET", "Too", "Notes,"}) EXPECT_FALSE(Drawn(word)) << word;
    EXPECT_TRUE(std::equal(written.begin(), written.end(), Front())) << "the list differs from the plain one";
}

// A link out of the page folder by ".." is refused and named by the path it leads to, as a link
// that writes that path whole is; nothing there is read.
TEST_F(EngineLinkRules, ALinkOutOfTheFolderByDotsIsNamedByItsRealPath) {
    const fs::path folder(m_folder);
    fs::create_directories(folder.parent_path() / "onlinedocs");
    std::ofstream(folder.parent_path() / "onlinedocs/index.html") << "<html><body>SECRET</body></html>";
    const std::string real = (folder.parent_path() / "onlinedocs/index.html").string();
    auto refusal = [this](const std::string& page, const std::string& href) {
        WritePage(page, "<html><body><p><a href='" + href + "'>the online docs</a></p></body></html>");
        Show("file:///" + page);
        FollowFirst();
        EXPECT_EQ(Control::PageError(), PageKind::kOutsideFolder);
        EXPECT_FALSE(Drawn("SECRET"));
        return std::vector<uint32_t>(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    };
    const std::vector<uint32_t> whole = refusal("whole.html", real + "#current");
    SavePng("outside-whole");
    EXPECT_NE(Drawn().find(real + "Outside"), std::string::npos) << Drawn();
    for (const auto& [page, href] : std::vector<std::pair<std::string, std::string>>{
             {"dots.html", "../onlinedocs/index.html#current"},
             {"docs/deeper/dots.html", "./../../../onlinedocs/./x/../index.html#current"}}) {
        SCOPED_TRACE(href);
        const std::vector<uint32_t> dots = refusal(page, href);
        SavePng("outside-dots");
        EXPECT_EQ(Drawn().find(".."), std::string::npos) << Drawn();
        EXPECT_TRUE(dots == whole) << "the error page differs from the whole path's: " << Drawn();
    }
}

// A frameset's tags count against the bounds as any page's: framesets nested past them are refused
// as too many elements, not read into a short page of links.
TEST_F(EngineLinkRules, AFramesetCountsAgainstTheElementBound) {
    std::string nested;
    for (int i = 0; i <= EnginePage::kMaxElements; ++i) nested += "<frameset>";
    WritePage("nested.html", nested + "<frame src='toc.html'>");
    Show("file:///nested.html");
    EXPECT_EQ(Control::PageError(), "too many elements");
    EXPECT_EQ(Control::Links(), 0);
}

// A link wrapped over two lines is framed line by line: the words before it on its first line
// stay outside the frame.
TEST_F(EngineLinkRules, AWrappedLinkIsFramedOnEachOfItsLines) {
    WritePage("wrap.html", "<html><body style='margin:8px'><p style='width:150px;font-size:16px'>words before "
                           "<a href='x.html'>one two three four five</a> after</p></body></html>");
    Show("file:///wrap.html");
    Key(Control::kKeyDown);
    SavePng("wrapped-link-focus");
    // The link's first word, and the first of its words on the next line.
    const std::optional<Box> first = Word("one");
    ASSERT_TRUE(first);
    std::optional<Box> second;
    const std::vector<Box> painted = Control::LastPaint();
    for (const char* word : {"two", "three", "four", "five"})
        if (const Box* box = FindText(painted, word); box && box->y > first->y && !second) second = *box;
    ASSERT_TRUE(second) << "the link did not wrap";
    ASSERT_LT(second->x, first->x);
    // Each line's part framed on its left.
    EXPECT_EQ(Pixel(first->x - 1, first->y + first->height / 2), kFocus);
    EXPECT_EQ(Pixel(second->x - 1, second->y + second->height / 2), kFocus);
    // Left of the link on its first line: the margin beside "words", no frame.
    EXPECT_EQ(Pixel(second->x - 1, first->y + first->height / 2), EngineLinkRulesTest::kPaper);
    // Above "words": no frame's top edge runs over the words before the link.
    EXPECT_EQ(Pixel(second->x + 2, first->y - 1), EngineLinkRulesTest::kPaper);
}

// An error page names the file by its real path, says why in a reader's words with the limit that
// was met, and which key goes back.
TEST_F(EngineLinkRules, ErrorPagesNameTheFileTheCauseAndTheWayBack) {
    WritePage("from.html", "<html><body><a href='missing.html'>gone</a></body></html>");
    WritePage("big.txt", std::string(PageKind::kMaxBytes + 1, 'x'));
    Show("file:///from.html");
    FollowFirst();
    SavePng("error-missing");
    EXPECT_EQ(Control::PageError(), PageKind::kNoSuchFile);
    EXPECT_NE(Drawn().find((fs::path(m_folder) / "missing.html").string() + "Nosuchfile."), std::string::npos)
        << Drawn();
    EXPECT_EQ(Drawn().find("file:///missing.html"), std::string::npos);
    EXPECT_NE(Drawn().find("Pressbacktoreturn"), std::string::npos);
    Show("file:///big.txt");
    EXPECT_EQ(Control::PageError(), PageKind::kTooLarge);
    EXPECT_TRUE(Word("MiB,"));
}

// Text that declares no encoding and is no UTF-8 reads in the system language's legacy encoding.
TEST_F(EngineLinkRules, UndeclaredTextReadsInTheSystemLanguagesEncoding) {
    struct Case {
        int language;
        const char* name;
        std::string bytes;
        const char* utf8;
    };
    const Case cases[] = {
        // Han and kana draw a character a box: the first stands for the text.
        {0, "sjis", "\x93\xFA\x96\x7B\x8C\xEA \x82\xA0", "\u65E5"},
        {11, "gbk", "\xD6\xD0\xCE\xC4 \xBA\xBA\xD7\xD6", "\u4E2D"},
        {10, "big5", "\xA4\xA4\xA4\xE5", "\u4E2D"},
        {9, "euckr", "\xC7\xD1\xB1\xDB", "\uD55C\uAE00"},
        {8, "cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
        {1, "latin", "caf\xE9", "caf\u00E9"},
        // UTF-8 cut short in its last character is still UTF-8, not Shift_JIS or GBK.
        {0, "cut-ja", "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA", "\u65E5"},
        {11, "cut-zh", "\xE4\xB8\xAD\xE6\x96\x87 \xE6", "\u4E2D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartInLanguage(c.language);
        for (const char* suffix : {".txt", ".html"}) {
            WritePage(c.name + std::string(suffix), c.bytes);
            Show("file:///" + std::string(c.name) + suffix);
            EXPECT_TRUE(Word(c.utf8)) << suffix;
        }
    }
    SavePng("legacy-encoding");
}
