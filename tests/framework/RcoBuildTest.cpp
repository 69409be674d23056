// The container tool: a description builds the container the writer builds, byte for byte and
// the same every time; a bad description is refused with its JSON path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/ResourceIndex.h"
#include "hux/ResourceContainer.h"
#include "support/RcoFixtures.h"
#include "support/TestEnv.h"
#include "support/ZuptAssembler.h"

namespace {

namespace fs = std::filesystem;
using RC = ResourceContainer;

// A file that cannot be opened gives empty bytes, not an error, because the stream iterator is at
// its end from the start. Callers therefore check the tool's status or the emptiness of the result
// before relying on a comparison.
rco::Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return rco::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before a
// tool started next reads them. Opening it also empties an existing file, which lets a test reuse
// one name.
void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs the tool; the exit status, with its messages in `output`.
int RunTool(const fs::path& description, const fs::path& container, std::string* output) {
    // The quotes keep a path with spaces as one argument. The pipe carries standard output alone,
    // so standard error is joined to it to catch the tool's messages.
    const std::string command =
        std::string(RCOBUILD_PATH) + " '" + description.string() + "' '" + container.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // Callers reuse one string for several runs; without this it would still hold the messages of
    // the run before.
    output->clear();
    char chunk[256];
    while (pipe != nullptr && fgets(chunk, sizeof chunk, pipe) != nullptr) *output += chunk;
    // The pipe has been read to its end by now, so the tool is not cut off while it writes. The
    // value is a wait status, not the bare exit code (an exit with 1 reads as 256 on Linux), so
    // tests compare it only with 0.
    return pipe != nullptr ? pclose(pipe) : -1;
}

// Gives each test a folder of small input files, each with different contents, so that an entry
// filled from the wrong file shows up in a comparison.
class RcoBuild : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TestEnv::MakeTempFolder("rcobuild");
        WriteAll(folder / "a.bin", "picture bytes");
        WriteAll(folder / "m.bin", "model");
        WriteAll(folder / "left.raw", "left channel");
        WriteAll(folder / "right.raw", "right");
        WriteAll(folder / "cfg.bin", "raw data");
        // The smallest script, a lone END, but a properly assembled one: the tool refuses a file
        // that is no script, as the "/script" case below expects.
        ZuptAssembler z;
        z.END();
        const rco::Bytes script = z.Build();
        // Built from a range, since the script may hold zero bytes that would end a C string
        // early.
        WriteAll(folder / "main.zupt", std::string(script.begin(), script.end()));
    }
    fs::path folder;
};

constexpr const char* kDescription = R"({
  "version": 113,
  "compression": "zlib",
  "texts": {
    "1": { "title": "Caf\u00e9 \ud83d\ude00", "empty": null },
    "0": { "title": "Cafe" }
  },
  "pictures": [ { "name": "tex_a", "file": "a.bin", "format": 5 } ],
  "models": [ { "name": "mdl", "file": "m.bin" } ],
  "sounds": [ { "name": "snd", "channels": ["left.raw", "right.raw"], "format": 1 } ],
  "raw": [ { "name": "cfg", "file": "cfg.bin", "format": 2 } ],
  "script": "main.zupt"
})";

// Compares two runs of the tool with each other first, then with the container written in this
// process from an equal description, and last reads the text back through the container's own
// interface.
TEST_F(RcoBuild, BuildsWhatTheWriterBuildsTheSameEachTime) {
    WriteAll(folder / "desc.json", kDescription);
    std::string output;
    ASSERT_EQ(RunTool(folder / "desc.json", folder / "one.rco", &output), 0) << output;
    ASSERT_EQ(RunTool(folder / "desc.json", folder / "two.rco", &output), 0) << output;
    const rco::Bytes one = ReadAll(folder / "one.rco");
    EXPECT_EQ(one, ReadAll(folder / "two.rco"));

    // Stops before the terminating zero, as the files written in SetUp hold none.
    auto bytes = [](const char* text) { return rco::Bytes(text, text + std::strlen(text)); };
    rco::Description d;
    d.version = 113;
    d.compression = rco::Compression::kZlib;
    rco::Bytes cafe;
    // The same text as the JSON escapes, here in UTF-8: C3 A9 is U+00E9 and F0 9F 98 80 is
    // U+1F600.
    rco::Utf16FromUtf8("Caf\xC3\xA9 \xF0\x9F\x98\x80", &cafe);
    // Languages stay in the order the JSON lists them, 1 before 0, and its null becomes an entry
    // with no value, not an empty text.
    d.texts = {{1, 1, {{"title", cafe}, {"empty", std::nullopt}}}, {0, 1, {{"title", rcofix::Utf16("Cafe")}}}};
    d.pictures = {{"tex_a", 5, bytes("picture bytes"), {}}};
    // The JSON gives the model no format, which must come out as 0.
    d.models = {{"mdl", 0, bytes("model"), {}}};
    d.sounds = {{"snd", 1, bytes("left channel"), bytes("right")}};
    d.raw = {{"cfg", 2, bytes("raw data"), {}}};
    d.script = ReadAll(folder / "main.zupt");
    EXPECT_EQ(one, rcofix::Write(d).file);

    // Read back: the text is UTF-16, with a surrogate pair.
    const std::string path = rcofix::Save("flash0:", "built.rco", one);
    ResourceContainer* c;
    uint32_t loaded;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 1, &c, &loaded), 0);
    int encoding;
    const void* text;
    uint32_t size;
    ASSERT_EQ(RC::GetTextByName(c, "title", &encoding, &text, &size), 0);
    EXPECT_EQ(encoding, 1);
    // Little-endian units. U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and
    // its lower ten, 0x200, give DE00. With the closing zero unit that makes 8 units, 16 bytes, so
    // the reported size counts the terminator.
    const uint8_t expected[] = {'C', 0, 'a', 0, 'f', 0, 0xE9, 0, ' ', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    // Must stop the test on a mismatch, or the comparison below could read past the expected
    // bytes.
    ASSERT_EQ(size, sizeof expected);
    EXPECT_EQ(std::memcmp(text, expected, size), 0);
    RC::Close(c);
}

// Indexes in a path count from 0, so the second picture is "/pictures/1". A field that is absent
// is still named, as in "/models/0/name". In the case where a picture and a widget share the name
// "x", the reference is refused all the same.
TEST_F(RcoBuild, NamesThePathOfWhatIsWrong) {
    const struct {
        const char* json;
        const char* path;
    } cases[] = {
        {R"({"pictures": [{"name": "a", "file": "a.bin"}, {"name": "b", "file": "missing.bin"}]})", "/pictures/1/file"},
        {R"({"texts": {"12": {"a": "b"}}})", "/texts/12"},
        {R"({"texts": {"0": {"a": 5}}})", "/texts/0/a"},
        {R"({"sounds": [{"name": "s", "channels": []}]})", "/sounds/0/channels"},
        {R"({"models": [{"file": "m.bin"}]})", "/models/0/name"},
        {R"({"compression": "lzma"})", "/compression"},
        {R"({"script": "a.bin"})", "/script"},
        {R"({"raw": [{"name": "r", "file": "cfg.bin", "format": 70000}]})", "/raw/0/format"},
        {R"({"pages": [{"name": "p", "widgets": [{"type": "planet"}]}]})", "/pages/0/widgets/0/type"},
        {R"({"pages": [{"name": "p", "widgets": [{"type": "plane", "bogus": 1}]}]})", "/pages/0/widgets/0/bogus"},
        {R"({"pages": [{"name": "p", "widgets": [{"type": "plane", "texture": "none"}]}]})",
         "/pages/0/widgets/0/texture"},
        {R"({"pages": [{"name": "p", "widgets": [{"type": "plane", "children": [{"type": 2050, "size": [1]}]}]}]})",
         "/pages/0/widgets/0/children/0/size"},
        {R"({"pages": [{"name": "p", "onCancel": "nowhere"}]})", "/pages/0/onCancel"},
        // References naming an entry of another kind than the field needs.
        {R"({"pictures": [{"name": "pic", "file": "a.bin"}], "pages": [{"name": "p", "widgets": [{"type": "plane", "onInit": "pic"}]}]})",
         "/pages/0/widgets/0/onInit"},
        {R"({"pictures": [{"name": "pic", "file": "a.bin"}], "anims": [{"name": "a", "actions": [{"type": "position", "target": "pic"}]}]})",
         "/anims/0/actions/0/target"},
        {R"({"pages": [{"name": "p", "widgets": [{"type": "plane", "name": "x"}]}], "anims": [{"name": "a", "actions": [{"type": "position", "target": "a"}]}]})",
         "/anims/0/actions/0/target"},
        {R"({"pictures": [{"name": "x", "file": "a.bin"}], "pages": [{"name": "p", "widgets": [{"type": "plane", "name": "x", "onInit": "x"}]}]})",
         "/pages/0/widgets/0/onInit"},
        {R"({"anims": [{"name": "a", "actions": [{"type": "plane"}]}]})", "/anims/0/actions/0/type"},
        {R"({"anims": [{"name": "a", "actions": [{"type": "wait", "time": "soon"}]}]})", "/anims/0/actions/0/time"},
    };
    for (const auto& k : cases) {
        WriteAll(folder / "bad.json", k.json);
        std::string output;
        EXPECT_NE(RunTool(folder / "bad.json", folder / "bad.rco", &output), 0) << k.json;
        // The description's name before the path and the colon after it pin both ends: a message
        // naming only the parent, or something deeper, does not match.
        EXPECT_NE(output.find((folder / "bad.json").string() + ": " + k.path + ":"), std::string::npos) << output;
    }
}

TEST_F(RcoBuild, RefusesAFilePast32BitsNamingItsEntry) {
    // Sparse: the size is there, the bytes never are; the tool must not read them.
    WriteAll(folder / "huge.bin", "");
    // One byte more than 32 bits can count, 4294967296. The sum is done in uintmax_t, as in 32
    // bits it would wrap to 0.
    fs::resize_file(folder / "huge.bin", uintmax_t{UINT32_MAX} + 1);
    WriteAll(folder / "big.json", R"({"models": [{"name": "big", "file": "huge.bin"}]})");
    std::string output;
    EXPECT_NE(RunTool(folder / "big.json", folder / "big.rco", &output), 0);
    EXPECT_NE(output.find("/models/0/file: entry 'big' does not fit"), std::string::npos) << output;
    // A refused description must leave no container behind, not even a partial one.
    EXPECT_FALSE(fs::exists(folder / "big.rco"));
    fs::remove(folder / "huge.bin");
}

// The container that the build rule made from tests/framework/data.
TEST(RcoBuildRule, BuildsTheContainerAtBuildTime) {
    const rco::Bytes bytes = ReadAll(SAMPLE_CONTAINER);
    // Also catches a container that was not built, since an unreadable file gives empty bytes.
    ASSERT_FALSE(bytes.empty());
    const std::string path = rcofix::Save("flash0:", "rule.rco", bytes);
    ResourceContainer* c;
    uint32_t loaded;
    ASSERT_EQ(RC::Open(path.c_str(), kResourceOnDemand, 0, 1, &c, &loaded), 0);
    void* buffer;
    int format;
    const void* data;
    uint32_t size;
    ASSERT_EQ(RC::ReadImageDataByName(c, "tex_icon", &buffer, &format, &data, &size), 0);
    const rco::Bytes icon = ReadAll(fs::path(SAMPLE_FOLDER) / "icon.txt");
    // The picture's data is a plain text file, so it must come back byte for byte, with no
    // decoding. It is compared before the buffer is freed, as the data may lie inside that buffer.
    EXPECT_EQ(rco::Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size), icon);
    RC::FreeData(buffer);
    RC::Close(c);
}

}  // namespace
