// The rule that tells a page from other files, as its callers ask it: huxrun on the first
// 1,024 bytes it reads of a file given on its command line, the engine on the whole file when
// it loads a page and on the first 1,024 bytes when a download may be one. The rule looks at no
// more than those bytes, so every caller must answer alike for the same file: the same kind,
// and a refusal in the same words. The first byte of the input picks the file's name, the rest
// is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "EngineAddress.h"
#include "EnginePage.h"
#include "FuzzDataRoot.h"
#include "FuzzOptions.h"
#include "huxhost/kernel/PageKind.h"
#include "tools/huxrun/PageFile.h"

HUX_FUZZ_MAX_LEN(8 * 1024)

namespace {

constexpr const char* kNames[] = {
    "page.html", "PAGE.HTM", "a.xhtml", "notes.txt", "notes", "pic.png", "doc.PDF", "a.tar.gz", "b.Jpeg",
    "page.html.png", "a.png.html", "song.mp3", ".html", "x.", "read.me", "lib.so", "a.b.c.tiff", "v.Mkv",
};

bool Same(const PageKind::Verdict& a, const PageKind::Verdict& b) { return a.kind == b.kind && a.what == b.what; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static FuzzPageFolder folder;
    const std::string name = kNames[data[0] % std::size(kNames)];
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = folder.pages + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    // The rule on the whole file and on its first bytes.
    const PageKind::Verdict whole = PageKind::Classify(name, file);
    if (!Same(whole, PageKind::Classify(name, file.substr(0, PageKind::kSniffBytes)))) std::abort();
    // A name that says HTML is HTML unless its first bytes are another kind's signature.
    if (PageKind::NamesPage(name) && whole.kind == PageKind::Kind::kText) std::abort();

    // The engine loading it as a page, and sniffing it as a download.
    std::vector<char> bytes, head;
    if (EngineAddress::Read(folder.pages, name, EnginePage::kMaxPageBytes, &bytes) != EngineAddress::Refusal::kNone ||
        EngineAddress::Read(folder.pages, name, PageKind::kSniffBytes, &head, true) != EngineAddress::Refusal::kNone ||
        std::string_view(bytes.data(), bytes.size()) != file) {
        std::abort();
    }
    const PageKind::Verdict loaded = PageKind::Classify(name, std::string_view(bytes.data(), bytes.size()));
    const PageKind::Verdict sniffed = PageKind::Classify(name, std::string_view(head.data(), head.size()));
    if (!Same(loaded, whole) || !Same(sniffed, whole)) std::abort();

    // huxrun given the file: shown exactly when the engine would show it, refused in its words.
    std::string why;
    const bool shown = PageFile::Check(path, &why);
    if (shown != (whole.kind != PageKind::Kind::kOther)) std::abort();
    if (!shown && why != PageKind::Refusal(whole) + ": " + path) std::abort();
    ::unlink(path.c_str());
    return 0;
}
