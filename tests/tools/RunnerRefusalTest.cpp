// What is not a page: huxrun names the reason, exits with 2 and leaves the disk as it was (no
// data folder, no frames folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PageFile.h"
#include "support/PngWriter.h"
#include "support/TestEnv.h"

namespace runnerrefusal {

namespace fs = std::filesystem;

// A fresh folder under the build folder.
fs::path BuildFolder(const std::string& name) {
    const fs::path folder = fs::path(TestEnv::PicturePath(name + "/x")).parent_path();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string PngBytes() {
    PngWriter::Png png;
    png.width = 2;
    png.height = 2;
    png.colourType = 2;
    png.rows = {PngWriter::PackRow(8, {255, 0, 0, 0, 255, 0}), PngWriter::PackRow(8, {0, 0, 255, 255, 255, 255})};
    const PngWriter::Bytes bytes = PngWriter::Encode(png);
    return std::string(bytes.begin(), bytes.end());
}

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs huxrun, prefix first (a program that runs it, or nothing); what it wrote to stderr.
Outcome RunHuxrun(const std::string& prefix, const std::string& arguments) {
    const std::string command = prefix + std::string(HUXRUN_PATH) + " " + arguments + " 2>&1 >/dev/null";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.errors += buffer;
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace runnerrefusal

// The first bytes decide, then the name: signatures and control bytes say binary, a picture's
// or a document's name says so even over text; HTML and text of any name open.
TEST(RunnerRefusal, TellsPagesFromOtherFilesByTheirFirstBytesAndName) {
    using namespace runnerrefusal;
    const fs::path root = BuildFolder("runner-refusal/sniff");
    struct Case {
        const char* name;
        std::string bytes;
        const char* kind;  // null: opens
    };
    const Case cases[] = {
        {"page.html", "<!DOCTYPE html><p>hi</p>", nullptr},
        {"notes.txt", "plain text\twith tabs\r\n\x1B[0m and an escape\n", nullptr},
        {"README", "no name at all", nullptr},
        {"empty.html", "", nullptr},
        {"wide.html", std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14), nullptr},
        {"wide.txt", std::string("\xFE\xFF\0n\0o\0t\0e\0\n\0<\0b\0>", 18), nullptr},
        {"wide-binary.txt", std::string("\xFF\xFEn\0\x01\0", 6), "binary data"},
        {"zero.html", std::string("<p>a\0zero</p>", 13), nullptr},  // named HTML: read as HTML
        {"doc.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", "a PDF document"},
        {"pic.png", PngBytes(), "a PNG picture"},
        {"pic.html", PngBytes(), "a PNG picture"},
        {"photo.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "a JPEG picture"},
        {"anim", "GIF89a\x01\x00\x01\x00", "a GIF picture"},
        {"bundle.txt", std::string("PK\x03\x04\x14\x00", 6), "a zip archive"},
        {"data.txt", std::string("text then\0a zero", 16), "binary data"},
        {"cut.png", "", "a .png file"},
        {"Shot.JPEG", "looks like text", "a .jpeg file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / c.name;
        Write(path, c.bytes);
        std::string why;
        const bool opens = PageFile::Check(path.string(), &why);
        EXPECT_EQ(opens, c.kind == nullptr) << why;
        if (c.kind) {
            EXPECT_EQ(why, std::string("not a page or a text file (") + c.kind + "): " + path.string());
        }
    }
    for (const char* address : {"http://example.com/", "HTTPS://example.com/a.html", "ftp://host/x", "mailto:me@here"})
        EXPECT_TRUE(PageFile::IsRemoteAddress(address)) << address;
    for (const char* local : {"page.html", "file:///a.html", "file:a.html", "c:page.html", "notes:v2.html", "/a/b:c"})
        EXPECT_FALSE(PageFile::IsRemoteAddress(local)) << local;
}

// Through the real program: each refusal names its reason, exits with 2, and creates neither the
// data folder nor the frames folder.
TEST(RunnerRefusal, RefusesWhatIsNotAPageWithItsReasonAndWritesNothing) {
    using namespace runnerrefusal;
    const fs::path root = BuildFolder("runner-refusal/run");
    const fs::path data = root / "data", frames = root / "frames";
    Write(root / "doc.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    Write(root / "pic.png", PngBytes());
    // A link whose name says text to a file whose name says otherwise: the page opens as the
    // file it leads to, and is judged as that.
    Write(root / "plain.pdf", "a document of plain words\n");
    fs::create_symlink("plain.pdf", root / "plain.txt");
    fs::create_directories(root / "folder");
    Write(root / "unreadable.html", "<p>hidden</p>");
    fs::permissions(root / "unreadable.html", fs::perms::none);
    fs::create_directories(root / "locked");
    Write(root / "locked/page.html", "<p>hidden</p>");
    fs::permissions(root / "locked", fs::perms::none);
    ASSERT_EQ(::mkfifo((root / "fifo.html").c_str(), 0600), 0);
    // Root reads through every permission: the run goes without the capabilities that let it,
    // so that the open meets the file's own bits.
    const std::string asUser = ::geteuid() == 0 ? "setpriv --bounding-set=-all --inh-caps=-all " : "";

    struct Case {
        std::string page;
        std::string why;
        std::string prefix;
    };
    const std::string r = root.string();
    const Case cases[] = {
        {r + "/doc.pdf", "not a page or a text file (a PDF document): " + r + "/doc.pdf", ""},
        {"file://" + r + "/pic.png", "not a page or a text file (a PNG picture): " + r + "/pic.png", ""},
        {r + "/folder", "is a folder: " + r + "/folder", ""},
        {r + "/unreadable.html", "permission denied: " + r + "/unreadable.html", asUser},
        {r + "/locked", "permission denied: " + r + "/locked", asUser},
        {r + "/locked/page.html", "permission denied: " + r + "/locked/page.html", asUser},
        {"http://example.com/index.html", "only local files open: http://example.com/index.html", ""},
        {r + "/missing.html", "no such file: " + r + "/missing.html", ""},
        // Scheme and host names whatever their case; devices and FIFOs are not opened at all.
        {"FILE://" + r + "/doc.pdf", "not a page or a text file (a PDF document): " + r + "/doc.pdf", ""},
        {"File://LOCALHOST" + r + "/missing.html", "no such file: " + r + "/missing.html", ""},
        {"FILE://elsewhere" + r + "/doc.pdf", "only local files open: FILE://elsewhere" + r + "/doc.pdf", ""},
        {r + "/fifo.html", "not a regular file: " + r + "/fifo.html", ""},
        {"/dev/null", "not a regular file: /dev/null", ""},
        {r + "/plain.txt", "not a page or a text file (a .pdf file): " + r + "/plain.pdf", ""},
        {"/dev/tty", "not a regular file: /dev/tty", "setsid --wait "},  // no controlling terminal
        // A regular file that opens and cannot be read: the engine's words, not the system's.
        {"/proc/self/mem", "not readable: /proc/self/mem", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        if (c.page == "/dev/tty" && !fs::exists(c.page)) continue;
        const Outcome outcome =
            RunHuxrun(c.prefix, "--data '" + data.string() + "' --frames '" + frames.string() + "' '" + c.page + "'");
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.errors, "huxrun: cannot open the page: " + c.why + "\n");
        EXPECT_FALSE(fs::exists(data));
        EXPECT_FALSE(fs::exists(frames));
    }
    fs::permissions(root / "locked", fs::perms::owner_all);
    fs::permissions(root / "unreadable.html", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::vector<std::string>({"doc.pdf", "fifo.html", "folder", "locked", "pic.png", "plain.pdf", "plain.txt",
                                        "unreadable.html"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }());
}
