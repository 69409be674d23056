// The container reader over files written at test time: every mode alike, the result codes by
// their natural triggers, hashes, texts, and damaged files.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "hux/Heap.h"
#include "hux/ResourceContainer.h"
#include "huxhost/kernel/ContainerKey.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "runtime/Allocation.h"
#include "support/RcoFixtures.h"
#include "support/RcoWalk.h"

namespace {

using RC = ResourceContainer;
using namespace ResourceResult;
using rcofix::SetWord;
using rcofix::Word;

// The main heap's free bytes; equal before and after means nothing was left behind (free chunks
// may stay apart, so their count is no measure).
struct HeapState {
    uint32_t info[2] = {};
    HeapState() {
        // Allocating and freeing one byte is enough to create the main heap. It has to come before
        // the query, because without it the first snapshot would ask about a heap that does not
        // exist yet.
        qorHuxFree(qorHuxMalloc(1));  // the main heap exists from its first use on
        qorHuxGetHeapInfo(qorHuxGetMainHeap(), info);
    }
    bool operator==(const HeapState& o) const { return info[0] == o.info[0]; }
};

// Reduces a UTF-16 text to a byte string for comparison. `size` counts bytes, and the loop steps
// by two-byte units, keeps the low byte of each and drops zero units. "Hello" with its terminator
// is 12 bytes and comes back as five characters. A size of 0 or 1 gives an empty string, and a
// leftover odd byte is not read. Text outside the one-byte range would lose its high bytes.
std::string Text(const void* text, uint32_t size) {
    std::string out;
    const auto* p = static_cast<const uint8_t*>(text);
    for (uint32_t i = 0; i + 1 < size; i += 2)
        if (p[i] != 0 || p[i + 1] != 0) out += static_cast<char>(p[i]);
    return out;
}

// Folds a failed lookup into the returned string, such as "error -105", so texts and result codes
// can be compared in one expression and joined into one description.
std::string TextOf(ResourceContainer* c, const char* name) {
    int encoding;
    const void* text;
    uint32_t size;
    const int r = RC::GetTextByName(c, name, &encoding, &text, &size);
    return r == kOk ? Text(text, size) : "error " + std::to_string(r);
}

// Seeking by 0 from the current position reports the offset without moving it. The container must
// still hold an open file, so the tests ask this of on-demand containers before CloseFile.
int64_t FilePosition(ResourceContainer* c) { return FileService::Seek(Impl(c)->m_file, 0, SEEK_CUR); }

// How a test opens a container.
struct Way {
    // Goes into both the file name and the generated test name, so it must be unique among the
    // rows and use only letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* label;
    rco::Compression compression;
    // Passed to RC::Open. A memory image is opened without a mode, so there the value has no
    // effect on the opening.
    int mode;
    // Saves the file under "cph:" and opens it by its bare name with the prefix flag set to 1.
    // Otherwise the file goes to "flash0:" and is opened by its full path with the flag at 0.
    bool prefixed;
    // Hands the bytes straight to OpenImage, with no file involved.
    bool memory;
};

// Row 0 is the reference that the other rows are compared with, so it has to stay first. The
// packed rows use on-demand mode because a packed container is refused in whole-file mode and as a
// memory image.
constexpr Way kWays[] = {
    {"whole", rco::Compression::kNone, kResourceWholeFile, false, false},
    {"ondemand", rco::Compression::kNone, kResourceOnDemand, false, false},
    {"zlib", rco::Compression::kZlib, kResourceOnDemand, false, false},
    {"lzrc", rco::Compression::kLzrc, kResourceOnDemand, false, false},
    {"keyed_zlib", rco::Compression::kZlib, kResourceOnDemand, true, false},
    {"memory", rco::Compression::kNone, kResourceWholeFile, false, true},
};

// Works on its own copy, so the caller's description stays as it was. LZRC needs the fixture's
// packer set along with the compression kind, while zlib needs the kind alone.
rco::Description Compressed(rco::Description d, rco::Compression compression) {
    d.compression = compression;
    if (compression == rco::Compression::kLzrc) d.packer = rcofix::PackLzrc;
    return d;
}

// Opens `d` the given way; the bytes of a memory image live in `keep`.
int OpenWay(const Way& way, const rco::Description& d, rco::Bytes* keep, ResourceContainer** c, int language = 0) {
    *keep = rcofix::Write(Compressed(d, way.compression)).file;
    // The container reads from this buffer for as long as it is open, so the caller must keep
    // `keep` alive and unchanged in size until the container is closed.
    if (way.memory) return RC::OpenImage(keep->data(), language, c);
    const std::string name = std::string("way_") + way.label + ".rco";
    const std::string path = rcofix::Save(way.prefixed ? "cph:" : "flash0:", name, *keep);
    uint32_t loaded;
    return RC::Open(way.prefixed ? name.c_str() : path.c_str(), way.mode, way.prefixed ? 1 : 0, language, c, &loaded);
}

// What a container answers, written out so two modes can be compared.
std::string Describe(ResourceContainer* c) {
    std::string out;
    // Depth-first walk with an explicit stack. If the root cannot be had, the stack stays empty
    // and the tree part of the description is simply missing, which then shows up as a difference
    // between the strings.
    std::vector<ResourceEntry*> stack;
    ResourceEntry* e;
    if (RC::GetRoot(c, &e) == kOk) stack.push_back(e);
    while (!stack.empty()) {
        e = stack.back();
        stack.pop_back();
        // An entry without a readable name is written as "?", because building a string from a
        // null pointer is not allowed.
        const char* name = RC::GetEntryName(c, e);
        out += std::to_string(ResourceEntry::GetType(e)) + ":" + (name ? name : "?") + "/" +
               std::to_string(ResourceEntry::GetChildCount(e)) + " ";
        ResourceEntry* child;
        // Children are pushed from last to first, so the first child is popped first and the
        // description follows the order in the file. Using `child` as both input and output works
        // because the pointer is passed by value before the call overwrites it.
        for (int r = ResourceEntry::GetLastChild(e, &child); r == kOk; r = ResourceEntry::GetPrevSibling(child, &child))
            stack.push_back(child);
    }
    // Switching the language here is a lasting effect: the container is left in language 5 when
    // the description is done.
    for (int language : {0, 1, 5}) {
        EXPECT_EQ(RC::SetLanguage(c, language), kOk);
        out += "|" + TextOf(c, "msg_hello") + "|" + TextOf(c, "msg_bye");
    }
    // The container's own mode decides which calls are valid. With the whole image in memory, the
    // Get calls return pointers into it. On demand, the Read calls fetch the data into a buffer
    // that the caller has to free.
    const bool whole = Impl(c)->m_mode == kResourceWholeFile;
    for (const char* picture : {"tex_a", "tex_b"}) {
        int format;
        const void* data;
        uint32_t size;
        // Remains null in whole-file mode, where FreeData is still called on it, so one cleanup
        // path serves both modes.
        void* buffer = nullptr;
        const int r = whole ? RC::GetImageDataByName(c, picture, &format, &data, &size)
                            : RC::ReadImageDataByName(c, picture, &buffer, &format, &data, &size);
        EXPECT_EQ(r, kOk);
        // The bytes are copied into the description before FreeData runs, since after a Read call
        // `data` depends on `buffer`.
        if (r == kOk) out += " " + std::to_string(format) + ":" + std::string(static_cast<const char*>(data), size);
        RC::FreeData(buffer);
        if (!whole) {
            // A read on demand must leave the file rewound to its start, whatever offset the data
            // came from.
            EXPECT_EQ(FilePosition(c), 0);
        }
    }
    int format;
    const void *first, *second;
    uint32_t firstSize, secondSize;
    void* buffer = nullptr;
    // A sound comes back as two pieces, each with its own pointer and size, but with a single
    // buffer to free for both.
    const int r = whole ? RC::GetSoundDataByName(c, "snd_click", &format, &first, &firstSize, &second, &secondSize)
                        : RC::ReadSoundDataByName(c, "snd_click", &buffer, &format, &first, &firstSize, &second,
                                                  &secondSize);
    EXPECT_EQ(r, kOk);
    if (r == kOk)
        out += " " + std::string(static_cast<const char*>(first), firstSize) + "/" +
               std::string(static_cast<const char*>(second), secondSize);
    RC::FreeData(buffer);
    const void* script;
    uint32_t scriptSize;
    EXPECT_EQ(RC::GetMainScript(c, &script, &scriptSize), kOk);
    // Only the script's size enters the description. Its bytes are not compared between the modes.
    out += " script " + std::to_string(scriptSize);
    return out;
}

// Holds no state of its own; the fixture exists to hand one row of kWays to each test instance.
class EveryWay : public ::testing::TestWithParam<Way> {};

// Describes the sample through the reference way and again through the way under test, then
// requires identical strings. Because both descriptions are plain strings, the reference container
// can be closed before the second one is opened.
TEST_P(EveryWay, GivesTheSameEntriesTextsAndData) {
    const HeapState before;
    rco::Bytes keep;
    ResourceContainer* reference;
    ASSERT_EQ(OpenWay(kWays[0], rcofix::Sample(), &keep, &reference), kOk);
    const std::string expected = Describe(reference);
    RC::Close(reference);

    rco::Bytes bytes;
    ResourceContainer* c;
    ASSERT_EQ(OpenWay(GetParam(), rcofix::Sample(), &bytes, &c), kOk);
    EXPECT_EQ(Describe(c), expected);
    // Pins the actual texts, so two modes that are wrong in the same manner cannot pass by
    // agreeing. The languages follow in the order 0, 1 and 5, and the final error is "msg_bye",
    // which language 5 does not supply.
    EXPECT_NE(expected.find("|Hello|Goodbye|Bonjour|Au revoir, a bientot|Hallo|error -105"), std::string::npos)
        << expected;
    if (Impl(c)->m_mode == kResourceOnDemand) {
        // Blocks hold the sections whole; entries find their data inside.
        void* block;
        uint32_t size;
        ASSERT_EQ(RC::ReadBlock(c, 0x400, &block, &size), kOk);
        EXPECT_EQ(FilePosition(c), 0);
        ResourceEntry* picture;
        ASSERT_EQ(RC::FindImage(c, "tex_b", &picture), kOk);
        int format;
        const void* data;
        uint32_t length;
        // The entry comes from the tree and the data from the separately read block. Format 5,
        // length 200 and the value 9 at index 1 together tell that the data belongs to "tex_b" and
        // not to a neighbour in the same block. The checks must precede FreeBlock, as `data`
        // points into the block.
        ASSERT_EQ(RC::GetImageDataInBlock(block, picture, &format, &data, &length), kOk);
        EXPECT_EQ(format, 5);
        EXPECT_EQ(length, 200u);
        EXPECT_EQ(static_cast<const uint8_t*>(data)[1], 2 + 7);
        RC::FreeBlock(block);
    }
    RC::Close(c);
    // Compared only after both containers are closed, so anything an open, read or close failed to
    // give back shows as fewer free bytes.
    EXPECT_TRUE(HeapState() == before);
}

// The label becomes the suffix of the test name, so a failure reads as .../keyed_zlib and not as a
// bare index.
INSTANTIATE_TEST_SUITE_P(Containers, EveryWay, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Containers, LoadedSizeAndWhatStaysInMemory) {
    const rco::Written w = rcofix::Write(rcofix::Sample());
    const std::string path = rcofix::Save("flash0:", "sizes.rco", w.file);
    ResourceContainer* c;
    uint32_t loaded;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceWholeFile, 0, 0, &c, &loaded), kOk);
    EXPECT_EQ(loaded, w.file.size());
    RC::Close(c);
    // On demand only what comes up to the end of the event texts is read.
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
    // Each section is described in the header by two words, its offset and then its size, so their
    // sum is where the section ends. An events section at 0x300 with 0x40 bytes would give a
    // loaded size of 0x340.
    EXPECT_EQ(loaded, Word(w.file, rco::header::kSectionEvents) + Word(w.file, rco::header::kSectionEvents + 4));
    RC::Close(c);
    const std::string packed = rcofix::Save("flash0:", "sizes_z.rco", rcofix::Write(Compressed(rcofix::Sample(), rco::Compression::kZlib)).file);
    ASSERT_EQ(RC::Open(packed.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
    // A packed container reports 0 loaded bytes, even though its tree can be used once it has been
    // opened.
    EXPECT_EQ(loaded, 0u);
    RC::Close(c);
}

// One result code per row, each by its natural trigger; every out-parameter comes back cleared.
TEST(Containers, ResultCodes) {
    rco::Description d = rcofix::Sample();
    d.emptyTables = {};
    const rco::Written w = rcofix::Write(d);
    const std::string path = rcofix::Save("flash0:", "codes.rco", w.file);
    const std::string packed = rcofix::Save("flash0:", "codes_z.rco", rcofix::Write(Compressed(d, rco::Compression::kZlib)).file);
    // Two containers with the same content are needed because some codes depend on the mode:
    // on-demand calls are refused on `whole`, and in-memory data calls are refused on `lazy`.
    ResourceContainer *whole, *lazy;
    uint32_t loaded;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceWholeFile, 0, 0, &whole, &loaded), kOk);
    ASSERT_EQ(RC::Open(packed.c_str(), kResourceOnDemand, 0, 0, &lazy, &loaded), kOk);

    ResourceEntry *root, *pages, *page, *button, *label, *out;
    ASSERT_EQ(RC::GetRoot(whole, &root), kOk);
    ASSERT_EQ(RC::GetTable(whole, 0x800, &pages), kOk);
    ASSERT_EQ(RC::FindPage(whole, "page_main", &page), kOk);
    // The page has exactly these two children, the button first. That makes the button the entry
    // without a previous sibling, and the label the one without a next sibling and without
    // children.
    ASSERT_EQ(RC::FindChild(whole, page, "btn_ok", &button), kOk);
    ASSERT_EQ(RC::FindChild(whole, page, "lbl_title", &label), kOk);
    // A non-null value that no call would hand out, so a cleared out-parameter can be told from an
    // untouched one. It also serves as an entry pointer that belongs to no container, which the
    // entry calls must turn down without reading through it.
    auto* garbage = reinterpret_cast<ResourceEntry*>(0x1);
    // Either mark alone makes a reference empty: type 0xFFFF with an ordinary offset, or offset
    // 0xFFFFFFFF with an ordinary type.
    const ResourceRef emptyType{0xFFFF, 0, 0}, emptyOffset{0x402, 0, 0xFFFFFFFF};
    // What the last field means depends on the type: a place in the event texts for 0x400, a row
    // index for 0x401, and an entry's offset in the image for 0x402.
    const ResourceRef eventRef{0x400, 0, 0}, textRef{0x401, 0, 0}, pictureRef{0x402, 0, w.layout.entries.at("tex_a")};
    // The offset is a valid one on purpose, so that type 0x405 is the sole reason for the refusal.
    const ResourceRef badRef{0x405, 0, w.layout.entries.at("tex_a")}, farRef{0x410, 0, 0};
    // Here it is the other way round: `nowhere` has a valid type, and its offset 0x10 is where no
    // entry starts.
    const ResourceRef modelRef{0x403, 0, w.layout.entries.at("mdl_x")}, nowhere{0x402, 0, 0x10};

    struct Row {
        const char* what;
        int expected;
        int got;
    };
    // Resets `out` before each call, so a value left by the previous row cannot pass for a cleared
    // or a freshly found one.
    auto call = [&](auto f) {
        out = garbage;
        return f();
    };
    // Its argument, the call itself, is evaluated first, so `out` is checked right after that call
    // and before the next row touches it. The result code passes through unchanged.
    auto cleared = [&](int r) {
        EXPECT_EQ(out, nullptr);
        return r;
    };
    // The calls run from top to bottom while the array is being built, all sharing `out`; the loop
    // below merely compares stored codes. A new row must therefore leave both containers as the
    // later ones expect. Note the two failures of GetChildAt: a leaf gives kNoChild, while index 2
    // on a page with children 0 and 1 gives kBadIndex.
    const Row rows[] = {
        {"open: mode 2", kBadArgument, call([&] { ResourceContainer* x; return RC::Open(path.c_str(), 2, 0, 0, &x, &loaded); })},
        {"open: prefix flag 2", kBadArgument, call([&] { ResourceContainer* x; return RC::Open(path.c_str(), 0, 2, 0, &x, &loaded); })},
        {"open: missing file", kOpenFailed, call([&] { ResourceContainer* x; return RC::Open("flash0:nothing.rco", 0, 0, 0, &x, &loaded); })},
        {"table: other type", kBadTableType, cleared(call([&] { return RC::GetTable(whole, 0x700, &out); }))},
        {"first child: none", kNoChild, cleared(call([&] { return ResourceEntry::GetFirstChild(label, &out); }))},
        {"last child: none", kNoChild, cleared(call([&] { return ResourceEntry::GetLastChild(label, &out); }))},
        {"next: none", kNoNext, cleared(call([&] { return ResourceEntry::GetNextSibling(label, &out); }))},
        {"previous: none", kNoPrevious, cleared(call([&] { return ResourceEntry::GetPrevSibling(button, &out); }))},
        {"parent: none", kNoParent, cleared(call([&] { return ResourceEntry::GetParent(root, &out); }))},
        {"not an entry", kNoChild, cleared(call([&] { return ResourceEntry::GetFirstChild(garbage, &out); }))},
        {"child at: none", kNoChild, cleared(call([&] { return RC::GetChildAt(whole, label, 0, &out); }))},
        {"child at: index", kBadIndex, cleared(call([&] { return RC::GetChildAt(whole, page, 2, &out); }))},
        {"find: name", kNotFound, cleared(call([&] { return RC::FindImage(whole, "tex_zz", &out); }))},
        {"find child: leaf", kNoChild, cleared(call([&] { return RC::FindChild(whole, label, "x", &out); }))},
        {"page hash: name", kNotFound, cleared(call([&] { return RC::FindInPageHash(whole, "tex_a", &out); }))},
        {"ref: null", kNullRef, cleared(call([&] { return RC::ResolveRef(whole, nullptr, &out); }))},
        {"ref: type 0xFFFF", kEmptyRef, cleared(call([&] { return RC::ResolveRef(whole, &emptyType, &out); }))},
        {"ref: offset -1", kEmptyRef, cleared(call([&] { return RC::ResolveRef(whole, &emptyOffset, &out); }))},
        {"ref: event text", kEventTextRef, cleared(call([&] { return RC::ResolveRef(whole, &eventRef, &out); }))},
        {"ref: 0x405", kBadArgument, cleared(call([&] { return RC::ResolveRef(whole, &badRef, &out); }))},
        {"ref: 0x410", kBadArgument, cleared(call([&] { return RC::ResolveRef(whole, &farRef, &out); }))},
        {"ref: not an entry", kNotFound, cleared(call([&] { return RC::ResolveRef(whole, &nowhere, &out); }))},
        {"ref: picture", kOk, RC::ResolveRef(whole, &pictureRef, &out)},
        {"language 12", kBadLanguage, RC::SetLanguage(whole, 12)},
        {"close file: whole", kNotOnDemand, RC::CloseFile(whole)},
        {"flags: null", kWrongType, RC::GetFlags(nullptr, &loaded)},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;

    ResourceContainer* image = reinterpret_cast<ResourceContainer*>(garbage);
    EXPECT_EQ(RC::OpenImage(w.file.data(), 12, &image), kBadLanguage);
    EXPECT_EQ(image, nullptr);

    const void* data = garbage;
    // GetRefData and ResolveRef divide the types differently. An event reference has no entry, so
    // ResolveRef refuses it, yet GetRefData returns its string. A text reference is refused here
    // and goes through GetTextByRef.
    EXPECT_EQ(RC::GetRefData(whole, &textRef, &data), kBadArgument);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(RC::GetRefData(whole, &eventRef, &data), kOk);
    EXPECT_STREQ(static_cast<const char*>(data), "native:/onPress");
    EXPECT_EQ(RC::GetRefData(whole, &modelRef, &data), kOk);
    // The condition runs FindModel first, which fills `out` before the chosen branch reads it.
    // Data by reference and data by entry must be the same pointer, not just equal bytes.
    EXPECT_EQ(data, ResourceEntry::GetData(RC::FindModel(whole, "mdl_x", &out) == kOk ? out : nullptr));

    // Non-zero starting values, so that the zeroes expected after a failed call can only come from
    // the call.
    int format = 7, encoding = 7;
    const void* text = garbage;
    uint32_t size = 7;
    // The reference itself resolves, but to a model, so asking for a picture gives kWrongType, and
    // the matching call just below succeeds with the same reference.
    EXPECT_EQ(RC::GetImageDataByRef(whole, &modelRef, &format, &data, &size), kWrongType);
    EXPECT_EQ(RC::GetModelDataByRef(whole, &modelRef, &format, &data, &size), kOk);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(RC::GetTextByRef(whole, &pictureRef, &encoding, &text, &size), kWrongType);
    EXPECT_TRUE(encoding == 0 && text == nullptr && size == 0);
    EXPECT_EQ(RC::GetTextByName(whole, "msg_zz", &encoding, &text, &size), kNotFound);
    EXPECT_EQ(RC::SetLanguage(whole, 3), kOk);  // no table for 3: the text calls say so
    EXPECT_EQ(RC::GetTextByName(whole, "msg_hello", &encoding, &text, &size), kNoTextTable);
    // A row without text: success, nothing handed out.
    EXPECT_EQ(RC::SetLanguage(whole, 0), kOk);
    EXPECT_EQ(RC::GetTextByName(whole, "msg_none", &encoding, &text, &size), kOk);
    EXPECT_TRUE(encoding == 0 && text == nullptr && size == 0);
    // Row references check the index against the rows.
    const ResourceRef row2{0x401, 0, 2}, row3{0x401, 0, 3};
    // The table has three rows, so index 2 is the last one and index 3 lies just past the end.
    EXPECT_EQ(RC::GetTextByRef(whole, &row2, &encoding, &text, &size), kOk);
    EXPECT_EQ(Text(text, size), "Goodbye");
    EXPECT_EQ(RC::GetTextByRef(whole, &row3, &encoding, &text, &size), kNotFound);

    // Whole-image data against on-demand reads.
    void* buffer = garbage;
    EXPECT_EQ(RC::ReadBlock(whole, 0x400, &buffer, &size), kNotOnDemand);
    EXPECT_EQ(buffer, nullptr);
    // A packed container opened on demand keeps its tree in memory, but picture data stays in the
    // file and has to be fetched with the Read calls.
    EXPECT_EQ(RC::GetImageDataByName(lazy, "tex_a", &format, &data, &size), kNotInMemory);
    // 0x800 is a valid table type, as the GetTable call below shows, but there is no data block
    // for it to read. Block reads accept a narrower set of types than table lookups.
    EXPECT_EQ(RC::ReadBlock(lazy, 0x800, &buffer, &size), kBadTableType);
    EXPECT_EQ(RC::ReadBlock(lazy, 0x500, &buffer, &size), kOk);
    RC::FreeBlock(buffer);
    ResourceEntry* lazyPages;
    ASSERT_EQ(RC::GetTable(lazy, 0x800, &lazyPages), kOk);
    // The pages table is a real entry of this container, but not a picture.
    EXPECT_EQ(RC::ReadImageData(lazy, lazyPages, &buffer, &format, &data, &size), kNotFound);
    // From here on the calls that need the file report kFileClosed, while whatever the opening
    // brought into memory still answers. The order of the checks matters, since the file is not
    // reopened for data reads.
    EXPECT_EQ(RC::CloseFile(lazy), kOk);
    EXPECT_EQ(RC::ReadBlock(lazy, 0x500, &buffer, &size), kFileClosed);
    EXPECT_EQ(RC::ReadImageDataByName(lazy, "tex_a", &buffer, &format, &data, &size), kFileClosed);
    EXPECT_EQ(RC::GetRawDataByName(lazy, "raw_cfg", &format, &data, &size), kOk);  // in the record
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "conf");
    EXPECT_EQ(format, 2);

    RC::Close(whole);
    RC::Close(lazy);

    // A root of another type.
    rco::Bytes other = w.file;
    // In an unpacked image the root entry follows the header directly, so this overwrites the
    // root's type. Opening still succeeds and the mismatch is reported when the root is asked for.
    rcofix::SetHalf(other, rco::header::kSize + rco::entry::kType, 0x102);
    ASSERT_EQ(RC::OpenImage(other.data(), 0, &whole), kOk);
    out = garbage;
    EXPECT_EQ(RC::GetRoot(whole, &out), kBadRoot);
    EXPECT_EQ(out, nullptr);
    RC::CloseImage(whole);

    // Absent tables, a script table without data.
    rco::Description bare;
    // Tables listed here exist but have no content, whereas tables not mentioned are absent
    // altogether. The codes tell the two apart: an empty picture table gives kNotFound and an
    // empty script table kNoScript, while the absent tables give kNoData.
    bare.emptyTables = {0x201, 0x400};
    const std::string barePath = rcofix::Save("flash0:", "bare.rco", rcofix::Write(bare).file);
    ASSERT_EQ(RC::Open(barePath.c_str(), 0, 0, 0, &whole, &loaded), kOk);
    const void* script;
    EXPECT_EQ(RC::GetTable(whole, 0x500, &out), kNoData);
    EXPECT_EQ(RC::GetMainScript(whole, &script, &size), kNoScript);
    EXPECT_EQ(RC::FindImage(whole, "x", &out), kNotFound);  // the table has no first child
    EXPECT_EQ(RC::GetTextByName(whole, "x", &encoding, &text, &size), kNoData);
    EXPECT_EQ(RC::GetFirstPage(whole, &out), kNoData);
    RC::Close(whole);
}

TEST(Containers, RefusalsLeaveNothingOpen) {
    const HeapState before;
    const rco::Bytes lz = rcofix::Write(Compressed(rcofix::Sample(), rco::Compression::kLzrc)).file;
    const std::string path = rcofix::Save("flash0:", "refused.rco", lz);
    ResourceContainer* c = reinterpret_cast<ResourceContainer*>(0x1);
    // Both out-parameters start with values a refusal has to replace: the container pointer must
    // come back null and the size 0.
    uint32_t loaded = 5;
    EXPECT_EQ(RC::Open(path.c_str(), kResourceWholeFile, 0, 0, &c, &loaded), kBadArgument);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(loaded, 0u);
    EXPECT_EQ(RC::OpenImage(lz.data(), 0, &c), kBadArgument);
    // A file descriptor left open would take the next number.
    const int probe = FileService::Open(path.c_str(), FileService::kOpenRead, 0);
    // Expects the lowest free descriptor after the three standard ones, so the check relies on
    // nothing else in the process holding a file open at this point, earlier tests included.
    EXPECT_EQ(probe, 3);
    FileService::Close(probe);
    EXPECT_TRUE(HeapState() == before);
}

// The hash is searched from the bucket to the end, then from the start; a hash offset of 0
// leaves the lookup to the walk. A slot aimed at another entry of the same name shows which
// of the two answered.
TEST(Containers, NameHashWrapsPastTheEnd) {
    rco::Description d = rcofix::Sample();
    // "ab" and "ba" sum alike: both in bucket 195 % 4 = 3, the last slot; "ba" wraps to slot 0.
    d.pictures = {{"tex_a", 0, {0}, {}}, {"ab", 0, {1}, {}}, {"ba", 0, {2}, {}}};  // "tex_a" in slot 1
    d.hashSlots[0x400] = 4;
    // Gives the page's second child the same name as the picture. A lookup that lands on this
    // widget can then be recognised by its type, 0x80D, against 0x401 for the picture.
    d.pages[0].children[1].name = "ba";
    rco::Written w = rcofix::Write(d);
    const uint32_t hash = Word(w.file, rco::header::kHashPictures);
    // Slots are four-byte words holding entry offsets, so slot 3 is at byte 12. With "ab" in it,
    // the search for "ba" finds its bucket taken and has to go on.
    ASSERT_EQ(Word(w.file, hash + 12), w.layout.entries.at("ab"));
    ASSERT_EQ(Word(w.file, hash + 0), w.layout.entries.at("ba"));  // the picture: first of the two
    uint32_t widgetOffset = 0;
    {
        ResourceContainer* c;
        ASSERT_EQ(RC::OpenImage(w.file.data(), 0, &c), kOk);
        ResourceEntry *page, *found;
        ASSERT_EQ(RC::FindPage(c, "page_main", &page), kOk);
        ASSERT_EQ(RC::GetChildAt(c, page, 1, &found), kOk);
        // Entry pointers point into the image itself, so subtracting the start of the image gives
        // the file offset, which is what a hash slot stores. The name cannot be used to look it up
        // in the layout, because "ba" leads to the picture there.
        widgetOffset = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(found) - w.file.data());
        ASSERT_EQ(RC::FindImage(c, "ba", &found), kOk);
        EXPECT_EQ(ResourceEntry::GetType(found), 0x401);
        RC::CloseImage(c);
    }
    rco::Bytes viaHash = w.file;
    // Aims the wrapped slot at the widget. The copy made next keeps this altered slot and loses
    // only the hash offset, so the two images differ in nothing but whether the hash is used.
    SetWord(viaHash, hash, widgetOffset);
    rco::Bytes walked = viaHash;
    SetWord(walked, rco::header::kHashPictures, 0);

    ResourceContainer *a, *b;
    ASSERT_EQ(RC::OpenImage(viaHash.data(), 0, &a), kOk);
    ASSERT_EQ(RC::OpenImage(walked.data(), 0, &b), kOk);
    ResourceEntry* found;
    ASSERT_EQ(RC::FindImage(a, "ba", &found), kOk);
    EXPECT_EQ(ResourceEntry::GetType(found), 0x80D);  // the hash answered, after wrapping
    ASSERT_EQ(RC::FindImage(b, "ba", &found), kOk);
    EXPECT_EQ(ResourceEntry::GetType(found), 0x401);  // the walk answered
    // A slot naming something that is not an indexed entry is passed over.
    SetWord(viaHash, hash, 0x11);
    RC::CloseImage(a);
    ASSERT_EQ(RC::OpenImage(viaHash.data(), 0, &a), kOk);
    ASSERT_EQ(RC::FindImage(a, "ba", &found), kOk);
    EXPECT_EQ(ResourceEntry::GetType(found), 0x401);
    RC::CloseImage(a);
    RC::CloseImage(b);
}

// Below version 0x71 the text hash has two parts, so language 5 has none and only the walk finds
// its texts; from 0x71 on language 5 uses the sixth of twelve parts. Two rows share a name and
// the hash slot is aimed at the second, so the answer shows who found it.
TEST(Containers, TextHashPartsFollowTheVersion) {
    for (uint32_t version : {0x70u, 0x71u}) {
        rco::Description d = rcofix::Sample();
        d.version = version;
        // The third text table is the one for language 5, as the lookup in languageTables below
        // relies on.
        d.texts[2].rows = {{"dup", rcofix::Utf16("first")}, {"dup", rcofix::Utf16("second")}};
        d.hashSlots[0x300] = 4;
        rco::Written w = rcofix::Write(d);
        const uint32_t hash = Word(w.file, rco::header::kHashTexts);
        const uint32_t rows = w.layout.languageTables.at(5) + rco::record::kTextRows;
        // The hash size is parts times slots times four bytes: 2 * 4 * 4 = 32 below version 0x71
        // and 12 * 4 * 4 = 192 from there on. It confirms the writer's layout before the reader is
        // judged by it.
        ASSERT_EQ(Word(w.file, rco::header::kHashTexts + 4), (version < 0x71 ? 2u : 12u) * 4 * 4);
        if (version >= 0x71) {
            // The first "dup" sits in its bucket inside part 5.
            const uint32_t slot = hash + (5 * 4 + rco::ResourceNameHash("dup", 4)) * 4;
            ASSERT_EQ(Word(w.file, slot), rows);
            // Moves the slot on by one row, to the second "dup". A walk would stop at the first
            // one, so "second" can come only from the hash.
            SetWord(w.file, slot, rows + rco::row::kSize);
        }
        ResourceContainer* c;
        ASSERT_EQ(RC::OpenImage(w.file.data(), 5, &c), kOk);
        EXPECT_EQ(TextOf(c, "dup"), version < 0x71 ? "first" : "second") << std::hex << version;
        RC::CloseImage(c);
    }
}

// A language block that unpacks larger than the text buffer fails and the buffer keeps the
// texts (and the language) it had.
TEST(Containers, OversizedLanguageKeepsThePreviousTexts) {
    for (bool packTexts : {true, false}) {
        rco::Description d = Compressed(rcofix::Sample(), rco::Compression::kZlib);
        d.packTexts = packTexts;
        // With terminators, "Hello" takes 12 bytes and "Goodbye" 16, together 28. The two texts of
        // language 1 take 16 and 42, so 58 bytes would be needed.
        d.textBufferSize = 28;  // language 0 fits exactly, language 1 does not
        const std::string path = rcofix::Save("flash0:", "small_buffer.rco", rcofix::Write(d).file);
        ResourceContainer* c;
        uint32_t loaded;
        ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
        EXPECT_EQ(TextOf(c, "msg_hello"), "Hello");
        EXPECT_EQ(RC::SetLanguage(c, 1), kTextsTooLarge);
        EXPECT_EQ(TextOf(c, "msg_hello"), "Hello");
        // Asking again must fail again. Had the first refusal recorded language 1 as current, this
        // call could wrongly report success without loading anything.
        EXPECT_EQ(RC::SetLanguage(c, 1), kTextsTooLarge);
        // A missing language gives its own code, distinct from one that is present but too large,
        // and the texts of language 0 still answer afterwards.
        EXPECT_EQ(RC::SetLanguage(c, 7), kNotFound);  // no block for 7
        EXPECT_EQ(TextOf(c, "msg_bye"), "Goodbye");
        RC::Close(c);
    }
}

// After CloseFile the data reads stop, while the texts of a compressed container still load by
// reopening the path, "cph:" with its key included.
TEST(Containers, TextsReopenTheFileTheWayItWasOpened) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The key is a setting of the host, not of a container. It has to be in place before the file
    // is saved and opened, and it is replaced at the end so that later tests do not run with this
    // one.
    HostSettings::SetContainerKey(key);
    const rco::Bytes bytes = rcofix::Write(Compressed(rcofix::Sample(), rco::Compression::kLzrc)).file;
    rcofix::Save("cph:", "keyed.rco", bytes);
    ResourceContainer* c;
    uint32_t loaded;
    ASSERT_EQ(RC::Open("keyed.rco", kResourceOnDemand, 1, 0, &c, &loaded), kOk);
    // Asks about the open descriptor, so it has to come before CloseFile.
    EXPECT_TRUE(HostControl::ContainerKeyGiven(Impl(c)->m_file));
    EXPECT_EQ(RC::CloseFile(c), kOk);
    void* block;
    uint32_t size;
    EXPECT_EQ(RC::ReadBlock(c, 0x400, &block, &size), kFileClosed);
    const void* base;
    EXPECT_EQ(RC::LoadTexts(c, 1, &base), kOk);
    // Texts of a packed container are unpacked into a buffer the container owns, and the returned
    // base is that buffer. The caller does not free it.
    EXPECT_EQ(base, Impl(c)->m_textBuffer);
    // LoadTexts also makes the loaded language the current one, since "Bonjour" is returned
    // without a call to SetLanguage.
    EXPECT_EQ(TextOf(c, "msg_hello"), "Bonjour");
    RC::Close(c);
    const uint8_t zero[16] = {};
    HostSettings::SetContainerKey(zero);
}

// The attached-object slots live beside the image, so a read-only image works.
TEST(Containers, AttachedObjectsLiveBesideAReadOnlyImage) {
    const rco::Bytes bytes = rcofix::Write(rcofix::Sample()).file;
    void* map = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::memcpy(map, bytes.data(), bytes.size());
    // The mapping must be writable while the bytes are copied in and is locked afterwards. From
    // here on any write by the reader into the image would crash the test.
    ASSERT_EQ(mprotect(map, bytes.size(), PROT_READ), 0);
    ResourceContainer* c;
    ASSERT_EQ(RC::OpenImage(map, 0, &c), kOk);
    ResourceEntry *page, *button;
    ASSERT_EQ(RC::FindPage(c, "page_main", &page), kOk);
    ASSERT_EQ(RC::FindInPageHash(c, "btn_ok", &button), kOk);
    void** pageSlot = ResourceEntry::GetAttachedObject(page);
    void** buttonSlot = ResourceEntry::GetAttachedObject(button);
    ASSERT_NE(pageSlot, nullptr);
    // Slots belong to single entries: two entries must not share one, and a new slot holds null.
    ASSERT_NE(pageSlot, buttonSlot);
    EXPECT_EQ(*pageSlot, nullptr);
    *pageSlot = &c;
    // Asking a second time has to lead to the same slot, with the stored pointer still in it.
    EXPECT_EQ(*ResourceEntry::GetAttachedObject(page), &c);
    // Four bytes into a real entry is inside the image but not where an entry starts, so no slot
    // is given.
    EXPECT_EQ(ResourceEntry::GetAttachedObject(reinterpret_cast<const ResourceEntry*>(reinterpret_cast<const uint8_t*>(page) + 4)), nullptr);
    // The mapping is a plain copy, so the page's distance from its start is also its offset in
    // `bytes`.
    EXPECT_EQ(Word(bytes, static_cast<uint32_t>(reinterpret_cast<uint8_t*>(page) - static_cast<uint8_t*>(map)) +
                              rco::entry::kAttached),
              0u);
    RC::CloseImage(c);
    // A closed container's entries are nobody's.
    EXPECT_EQ(ResourceEntry::GetType(page), 0);
    munmap(map, bytes.size());
}

// Faults in the description of packed bodies and sections.
TEST(Containers, DamagedSizesGiveCodesNotOverruns) {
    const HeapState before;
    rco::Written w = rcofix::Write(Compressed(rcofix::Sample(), rco::Compression::kZlib));
    struct Case {
        const char* what;
        // Byte offset in the file of the one word that the case overwrites.
        uint32_t offset;
        uint32_t value;
        int expected;
    };
    // The packing description follows the file header directly and is not itself packed, so its
    // fields can be changed in place.
    const uint32_t packing = rco::header::kSize;
    // Added to a header of more than 16 bytes, 0xFFFFFFF0 wraps past 32 bits to a tiny sum. An
    // allocation of that sum would be far too small for the unpacked body, so the size has to be
    // refused as kNoMemory.
    const Case cases[] = {
        {"unpacked size wraps with the header", packing + rco::packing::kUnpackedSize, 0xFFFFFFF0, kNoMemory},
        {"unpacked size larger than the body", packing + rco::packing::kUnpackedSize, w.layout.imageSize, kReadFailed},
        {"unpacked size smaller than the body", packing + rco::packing::kUnpackedSize, w.layout.imageSize - 200, kReadFailed},
        {"packed size beyond the file", packing + rco::packing::kPackedSize, 0xFFFFFF00, kReadFailed},
        {"text buffer beyond the heap's sizes", packing + rco::packing::kTextBufferSize, 0xFFFFFFFF, kNoMemory},
    };
    for (const Case& k : cases) {
        rco::Bytes bytes = w.file;
        SetWord(bytes, k.offset, k.value);
        const std::string path = rcofix::Save("flash0:", "damaged.rco", bytes);
        ResourceContainer* c;
        uint32_t loaded;
        // Every case expects a failed open, so there is nothing to close. What a failed open might
        // leave behind is caught by the heap comparison at the end.
        EXPECT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), k.expected) << k.what;
    }
    // A zlib body whose check value does not match is refused, as zlib's uncompress refuses it.
    rco::Bytes bytes = w.file;
    // A zlib stream ends with its four-byte Adler-32 value, so the last packed byte belongs to the
    // check value. Flipping one bit of it leaves the compressed data intact and spoils the
    // comparison alone.
    bytes[w.layout.bodyOffset + Word(w.file, packing + rco::packing::kPackedSize) - 1] ^= 1;
    {
        const std::string path = rcofix::Save("flash0:", "damaged.rco", bytes);
        ResourceContainer* c;
        uint32_t loaded;
        EXPECT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kReadFailed);
    }
    // A section offset of 0 is absent for block reads too.
    bytes = w.file;
    SetWord(bytes, rco::header::kSectionPictureData, 0);
    const std::string path = rcofix::Save("flash0:", "damaged.rco", bytes);
    ResourceContainer* c;
    uint32_t loaded;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
    void* block;
    uint32_t size;
    // The damage shows only when the block is asked for; the opening itself succeeds.
    EXPECT_EQ(RC::ReadBlock(c, 0x400, &block, &size), kNoData);
    RC::Close(c);
    // Without event texts nothing of the tree is kept in memory on demand.
    bytes = rcofix::Write(rcofix::Sample()).file;
    SetWord(bytes, rco::header::kSectionEvents, 0);
    // Saves under the same name as before, so `path` from above now leads to the new bytes.
    rcofix::Save("flash0:", "damaged.rco", bytes);
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
    ResourceEntry* root;
    // On demand, an unpacked file is loaded up to the end of its event texts. With that section
    // gone the entries are not loaded, so opening works but there is no root to return.
    EXPECT_EQ(RC::GetRoot(c, &root), kBadRoot);
    RC::Close(c);
    EXPECT_TRUE(HeapState() == before);
}

// A link that reaches back into the tree, a child count above the chain, a name outside its
// section: the index keeps each entry once and answers only for what holds.
TEST(Containers, TheIndexKeepsOnlyWhatHolds) {
    rco::Written w = rcofix::Write(rcofix::Sample());
    const uint32_t page = w.layout.entries.at("page_main");
    const uint32_t label = w.layout.entries.at("lbl_title");
    const uint32_t button = w.layout.entries.at("btn_ok");
    SetWord(w.file, page + rco::entry::kChildCount, 9);
    // Links are distances from the entry itself. With the label at 0x300 and the page at 0x200 the
    // value is 0xFFFFFF00, and adding 0x300 wraps to 0x200, the page. Followed blindly, the chain
    // would loop from child to parent for ever.
    SetWord(w.file, label + rco::entry::kNext, 0xFFFFFFFF - label + page + 1);  // wraps onto the page
    SetWord(w.file, button + rco::entry::kName, 0x7FFFFFFF);
    SetWord(w.file, label + rco::entry::kPrevious, 4);  // not the button's distance
    ResourceContainer* c;
    ASSERT_EQ(RC::OpenImage(w.file.data(), 0, &c), kOk);
    ResourceEntry *p, *child, *out;
    ASSERT_EQ(RC::FindPage(c, "page_main", &p), kOk);
    // The count comes from the two children actually reached, not from the 9 written in the page,
    // so index 2 is already out of range.
    EXPECT_EQ(ResourceEntry::GetChildCount(p), 2u);
    EXPECT_EQ(RC::GetChildAt(c, p, 2, &out), kBadIndex);
    ASSERT_EQ(RC::GetChildAt(c, p, 1, &child), kOk);
    // The page is in the index already, so the link back to it is dropped and the label becomes
    // the last child.
    EXPECT_EQ(ResourceEntry::GetNextSibling(child, &out), kNoNext);
    EXPECT_EQ(ResourceEntry::GetPrevSibling(child, &out), kNoPrevious);
    ASSERT_EQ(RC::GetChildAt(c, p, 0, &child), kOk);
    // The button itself stays in the tree although its name lies outside the section. It just has
    // no name, and so a search by name cannot find it either.
    EXPECT_EQ(RC::GetEntryName(c, child), nullptr);
    EXPECT_EQ(RC::FindInPageHash(c, "btn_ok", &out), kNotFound);
    ASSERT_NE(RC::GetLabelNames(c), nullptr);
    RC::CloseImage(c);

    // Label names run to their section's end: the section is not handed out, the names that
    // end inside it still are.
    const uint32_t labels = Word(w.file, rco::header::kSectionLabels);
    // Overwrites the section's last byte, the terminator of its last name. A caller scanning the
    // section as strings would run past its end.
    w.file[labels + Word(w.file, rco::header::kSectionLabels + 4) - 1] = 'x';
    ASSERT_EQ(RC::OpenImage(w.file.data(), 0, &c), kOk);
    EXPECT_EQ(RC::GetLabelNames(c), nullptr);
    EXPECT_EQ(RC::FindPage(c, "page_main", &p), kOk);
    RC::CloseImage(c);
}

// Texts must lie inside their base and end with a zero unit; row counts must fit the record.
TEST(Containers, TextRowsAreChecked) {
    rco::Written w = rcofix::Write(rcofix::Sample());
    // The rows follow the fixed part of the text record. Row 0 is "msg_hello", so adding a field
    // offset to `rows` damages that row and no other.
    const uint32_t rows = w.layout.languageTables.at(0) + rco::record::kTextRows;
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    // The intact text is 12 bytes, five letters and a zero unit. A size of 10 ends on the letter
    // "o", and a size of 1 cannot hold even one unit.
    const Case cases[] = {
        {"size without the zero unit", rows + rco::row::kTextSize, 10},
        {"size past the section", rows + rco::row::kTextSize, 0x7FFFFFFF},
        {"offset past the section", rows + rco::row::kTextOffset, 0xFFFFFFF0},
        {"odd size of one byte", rows + rco::row::kTextSize, 1},
    };
    for (const Case& k : cases) {
        rco::Bytes bytes = w.file;
        SetWord(bytes, k.offset, k.value);
        ResourceContainer* c;
        ASSERT_EQ(RC::OpenImage(bytes.data(), 0, &c), kOk);
        EXPECT_EQ(TextOf(c, "msg_hello"), "error -105") << k.what;
        // A bad row must not spoil its neighbours, so the other text of the same table still has
        // to be found.
        EXPECT_EQ(TextOf(c, "msg_bye"), "Goodbye") << k.what;
        RC::CloseImage(c);
    }
    rco::Bytes bytes = w.file;
    // Even at 8 bytes a row, 0x20000000 rows come to 2^32 bytes, which is 0 in 32-bit arithmetic.
    // A size check done that way would let the count through, so the whole table has to be
    // rejected.
    SetWord(bytes, w.layout.languageTables.at(0) + rco::record::kTextRowCount, 0x20000000);
    ResourceContainer* c;
    ASSERT_EQ(RC::OpenImage(bytes.data(), 0, &c), kOk);
    EXPECT_EQ(TextOf(c, "msg_hello"), "error -105");
    RC::CloseImage(c);
}

TEST(Containers, AMemoryImageStaysInsideTheBytesItIsGiven) {
    const HeapState before;
    const rco::Bytes full = rcofix::Write(rcofix::Sample()).file;
    // The extent is worked out from the header alone, as no length is passed. It is the number of
    // bytes that the image claims to need.
    const uint64_t extent = ResourceImageExtent(full.data());
    ResourceContainer* c = nullptr;
    // Unlike RC::OpenImage, this call is told how many bytes there are and can compare that with
    // the extent.
    ASSERT_EQ(ResourceOpenImage(full.data(), full.size(), 0, &c), kOk);
    RC::CloseImage(c);
    rco::Bytes damaged = full;
    // Inflates the size word of one section. All bytes of the file are present, but the header now
    // claims more than were given.
    SetWord(damaged, rco::header::kSectionPictureData + 4, 0x7FFFFFFF);
    // Exact-size copies, so any read past them is caught.
    const rco::Bytes cases[] = {
        rco::Bytes(full.begin(), full.begin() + rco::header::kSize - 1),
        rco::Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(extent) - 1),
        damaged,
    };
    for (const rco::Bytes& bytes : cases) {
        // Preset to a non-null value before every case, so each refusal has to clear the pointer
        // itself.
        c = reinterpret_cast<ResourceContainer*>(0x1);
        EXPECT_EQ(ResourceOpenImage(bytes.data(), bytes.size(), 0, &c), kReadFailed) << bytes.size();
        EXPECT_EQ(c, nullptr);
    }
    EXPECT_TRUE(HeapState() == before);
}

// Files hold 0xFFFFFFFF as well as 0 for a section that is not there.
TEST(Containers, ASectionOffsetOfAllOnesIsAbsent) {
    rco::Bytes bytes = rcofix::Write(rcofix::Sample()).file;
    const uint64_t extent = ResourceImageExtent(bytes.data());
    SetWord(bytes, rco::header::kSectionSoundData, rco::kAbsentTable);
    SetWord(bytes, rco::header::kSectionEvents, rco::kAbsentTable);
    // Taken as a real offset, 0xFFFFFFFF would push the extent to about 4 GB and the image would
    // be refused as too short.
    EXPECT_LE(ResourceImageExtent(bytes.data()), extent);
    ResourceContainer* c = nullptr;
    ASSERT_EQ(ResourceOpenImage(bytes.data(), bytes.size(), 0, &c), kOk);
    ResourceEntry* page;
    EXPECT_EQ(RC::FindPage(c, "page_main", &page), kOk);
    rcowalk::Walk(c);
    RC::CloseImage(c);
    // The opening without a length has to cope with the absent sections as well.
    ASSERT_EQ(RC::OpenImage(bytes.data(), 0, &c), kOk);
    RC::CloseImage(c);
    const std::string path = rcofix::Save("flash0:", "absent.rco", bytes);
    uint32_t loaded = 0;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 0, &c, &loaded), kOk);
    EXPECT_EQ(loaded, rco::header::kSize);  // nothing past the header without event texts
    RC::Close(c);
}

// Truncation at every byte and fields set to edge values, in every way of opening: the reader
// answers with codes, reads nothing it may not, and leaves the heap as it was.
void OpenAndWalk(const Way& way, const rco::Bytes& bytes) {
    ResourceContainer* c = nullptr;
    int r;
    if (way.memory) {
        r = ResourceOpenImage(bytes.data(), bytes.size(), 0, &c);
        // Which codes are allowed depends on the way. With no file involved, kOpenFailed is not
        // accepted for a memory image, and neither is kNoMemory.
        EXPECT_TRUE(r == kOk || r == kReadFailed || r == kBadArgument) << r;
    } else {
        // Each mutant overwrites the previous one under the same name, so the container has to be
        // closed before the next is saved.
        const std::string path = rcofix::Save(way.prefixed ? "cph:" : "flash0:", "mutant.rco", bytes);
        uint32_t loaded;
        r = RC::Open(way.prefixed ? "mutant.rco" : path.c_str(), way.mode, way.prefixed, 0, &c, &loaded);
        EXPECT_TRUE(r == kOk || r == kOpenFailed || r == kReadFailed || r == kNoMemory || r == kBadArgument) << r;
    }
    // Tests the pointer and not the result, so a container handed out together with an error code
    // would also be walked and closed. Close serves memory images and files alike.
    if (c != nullptr) {
        rcowalk::Walk(c);
        RC::Close(c);
    }
}

TEST(Containers, TruncatedAtEveryByte) {
    const HeapState before;
    for (const Way& way : kWays) {
        // The prefixed way packs the sample just as the plain zlib way does, so its contents are
        // already covered by that row.
        if (way.prefixed) continue;
        const rco::Bytes full = rcofix::Write(Compressed(rcofix::Sample(), way.compression)).file;
        // Sizes run from the empty file to one byte short of the full one. Each cut is a separate
        // copy of that length, so for a memory image a read past the cut leaves the allocation.
        for (size_t size = 0; size < full.size(); ++size)
            OpenAndWalk(way, rco::Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(size)));
    }
    EXPECT_TRUE(HeapState() == before);
}

TEST(Containers, FieldsSetToEdgeValues) {
    const HeapState before;
    for (const Way& way : kWays) {
        if (way.prefixed) continue;
        const rco::Written w = rcofix::Write(Compressed(rcofix::Sample(), way.compression));
        const auto size = static_cast<uint32_t>(w.file.size());
        // Besides 0, 1 and all ones, the file's own size and one more are tried: the first offsets
        // that lie just past the last byte.
        const uint32_t values[] = {0, 1, 0xFFFFFFFF, size, size + 1};
        std::vector<uint32_t> fields;
        // Covers every word of the header, whatever it holds, so the list does not depend on
        // knowing the fields.
        for (uint32_t at = 0; at < rco::header::kSize; at += 4) fields.push_back(at);
        // The compression test is part of the loop condition, so for an unpacked file the loop
        // adds nothing.
        for (uint32_t at = 0; at < rco::packing::kSize && way.compression != rco::Compression::kNone; at += 4)
            fields.push_back(rco::header::kSize + at);
        if (way.compression == rco::Compression::kNone) {
            // Entries, records and rows only lie in the file when it is not packed.
            for (const auto& [name, offset] : w.layout.entries)
                for (uint32_t at = 0; at < rco::entry::kSize; at += 4) fields.push_back(offset + at);
            for (const auto& [name, offset] : w.layout.records)
                for (uint32_t at = 0; at < 28; at += 4) fields.push_back(offset + at);
            // Covers the first 8 bytes of each language table and then three rows.
            for (const auto& [language, offset] : w.layout.languageTables)
                for (uint32_t at = 0; at < 8 + 3 * rco::row::kSize; at += 4) fields.push_back(offset + at);
        }
        for (uint32_t block : w.layout.textBlocks)
            for (uint32_t at = 0; at < rco::textblock::kSize; at += 4) fields.push_back(block + at);
        for (uint32_t field : fields) {
            for (uint32_t value : values) {
                // Starts from an intact copy each time, so exactly one word is wrong and the
                // mutations do not build up.
                rco::Bytes bytes = w.file;
                // The fixed spans used above may reach beyond the last byte of the file, and
                // SetWord must not write there.
                if (field + 4 > bytes.size()) continue;
                SetWord(bytes, field, value);
                OpenAndWalk(way, bytes);
            }
        }
    }
    EXPECT_TRUE(HeapState() == before);
}

}  // namespace
