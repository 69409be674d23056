/*
 * Checks how a decoder is chosen for some bytes, how the image drives it through its decode paths,
 * and how pictures are opened from a card. A scripted decoder takes the BMP kind's place, so a
 * test sets Script(), creates an Image over bytes starting with "BM", sets clip and size, and
 * calls GetPixels to run the decode. The script then shows which rows or planes the decoder was
 * given. Planes are kept after a decode, so FreeBuffers comes before each repeated GetPixels that
 * has to decode anew.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ImageFixtures.h"
#include "huxhost/kernel/HostControl.h"
#include "image/ImageProducers.h"
#include "support/TestEnv.h"

using namespace imagetest;
namespace fs = std::filesystem;

namespace {

const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The 14 bytes after the signature are zero; the scripted decoder takes its size and pixels from
// the script and does not read them.
const uint8_t kBmp[16] = {'B', 'M'};

TEST(ImageDecoderFactory, ProbesInOrderAndReportsWhyNothingCame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t kind;
        bool matches;
    } cases[] = {
        {"gim", {'M', 'I', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0, 0, 0, 0, 0}, 6, true},
        {"gim short", {'M', 'I', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0, 0, 0, 0}, 6, false},
        {"bmp 10 bytes", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, 5, true},
        {"jpeg", {0xFF, 0xD8}, 2, true},
        {"png", {kPngSignature, kPngSignature + 8}, 1, true},
        {"png 7", {kPngSignature, kPngSignature + 7}, 1, false},
        {"tiff le", {'I', 'I', '*', 0}, 3, true},
        {"tiff be", {'M', 'M', 0, '*'}, 3, true},
        {"gif89a", {'G', 'I', 'F', '8', '9', 'a'}, 4, true},
        {"gif88a", {'G', 'I', 'F', '8', '8', 'a'}, 4, false},
    };
    // The exact length is passed, so the table also pins the shortest input: 16 bytes match as GIM
    // and 15 do not, 8 match as PNG and 7 do not.
    for (const Case& c : cases) {
        EXPECT_EQ(c.matches, ProbeImageKind(c.kind, c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
            << c.name;
    }
    // A picture that fails the probe of the kind asked for is error 4.
    Image::SetLastError(ImageError::kOk);
    EXPECT_EQ(nullptr, CreateImageDecoder(kPngSignature, 8, ImageKind::kJpeg));
    EXPECT_EQ(ImageError::kNoDecoder, Image::GetLastError());
    // The error is reset before each call, otherwise one left by the previous call could satisfy
    // the next check.
    Image::SetLastError(ImageError::kOk);
    // A kind number that names no decoder gives kUnsupported, unlike a known kind whose probe
    // fails.
    EXPECT_EQ(nullptr, CreateImageDecoder(kPngSignature, 8, 9));
    EXPECT_EQ(ImageError::kUnsupported, Image::GetLastError());
    Image::SetLastError(ImageError::kOk);
    EXPECT_EQ(nullptr, CreateImageDecoder("nothing at all", 14, ImageKind::kProbe));
    EXPECT_EQ(ImageError::kUnsupported, Image::GetLastError());

    // From here to the end of the test the BMP kind is served by the scripted decoder.
    ScriptedDecoderScope scripted;
    ImageDecoder* decoder = CreateImageDecoder(kBmp, 10, ImageKind::kProbe);
    EXPECT_NE(nullptr, decoder);
    delete decoder;
}

// googletest builds a new fixture for each test, so each one starts from the default script: 8 x
// 8, top row first, decode path 1.
class RowDriverTest : public testing::Test {
protected:
    ScriptedDecoderScope m_scripted;
};

TEST_F(RowDriverTest, ABottomUpDecoderIsSkippedToTheClipAndComesOutTopFirst) {
    Script().height = 100;
    Script().width = 6;
    Script().topDown = false;
    Image* image = Image::CreateFromMemory(kBmp, sizeof kBmp, nullptr, ImageKind::kProbe);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(1, image->SetClipRect({0, 10, 6, 20}));
    // The decode size equals the clip size, so no scaling blurs the row values compared below.
    ASSERT_EQ(1, image->SetDecodeSize({6, 20}, 0));
    const PlaneEntry plane = image->GetPixels(1);
    ASSERT_NE(nullptr, plane.data);
    // The decoder delivers row 99 first. The clip covers rows 10 to 29, so rows 99 to 30 are
    // skipped, which is 70 rows, and then 29 down to 10 are read.
    EXPECT_EQ(70u, Script().skipped.size());
    ASSERT_EQ(20u, Script().read.size());
    EXPECT_EQ(29, Script().read.front());
    // Although row 29 was read first, output row 0 must be natural row 10. The pitch is 6 pixels
    // of 4 bytes, 24.
    for (int32_t y = 0; y < 20; ++y) {
        EXPECT_EQ(Pattern(3, 10 + y), ReadPixel32(static_cast<uint8_t*>(plane.data), 24, 3, y)) << y;
    }
    delete image;
}

TEST_F(RowDriverTest, TheBoxFilterScalesAndACancelStopsBeforeTheFirstRow) {
    Image* image = Image::CreateFromMemory(kBmp, sizeof kBmp, nullptr, ImageKind::kBmp);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(1, image->SetDecodeSize({4, 4}, 0));  // 8 x 8 to 4 x 4: pairs averaged
    const PlaneEntry plane = image->GetPixels(1);
    ASSERT_NE(nullptr, plane.data);
    const uint32_t p = ReadPixel32(static_cast<uint8_t*>(plane.data), 16, 1, 1);
    // Columns 2 and 3 give 33 and 49 (mean 41); rows 2 and 3 give 34 and 50 (mean 42).
    EXPECT_EQ(41u, p & 0xFF);
    EXPECT_EQ(42u, (p >> 8) & 0xFF);
    image->FreeBuffers();

    // The earlier decode left its rows in the record; it is cleared so that an empty list proves
    // the cancelled one read nothing.
    Script().read.clear();
    image->SetCancelCallback([](void*) -> int32_t { return 1; }, nullptr);
    EXPECT_EQ(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(ImageError::kCancelled, Image::GetLastError());
    EXPECT_TRUE(Script().read.empty());
    // A cancelled decode must leave the plane table marked empty, so no half-filled planes are
    // taken for a picture.
    EXPECT_EQ(1, image->m_pixels.m_empty);
    delete image;
}

TEST_F(RowDriverTest, WholeDecodesCropAndScaleOnlyWhenAsked) {
    Script().path = 2;
    Image* image = Image::CreateFromMemory(kBmp, sizeof kBmp, nullptr, ImageKind::kBmp);
    ASSERT_NE(nullptr, image);
    ASSERT_NE(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(&image->m_pixels, Script().decodedInto);  // straight into the image's planes
    image->FreeBuffers();

    ASSERT_EQ(1, image->SetClipRect({2, 4, 4, 2}));
    ASSERT_EQ(1, image->SetDecodeSize({4, 2}, 0));
    const PlaneEntry cropped = image->GetPixels(1);
    ASSERT_NE(nullptr, cropped.data);
    // With a clip set, the decoder gets another plane table, and the wanted part is then carried
    // over into the image's own.
    EXPECT_NE(&image->m_pixels, Script().decodedInto);
    // Output pixel (3, 1) lies at (2 + 3, 4 + 1) = (5, 5) in the natural picture.
    EXPECT_EQ(Pattern(5, 5), ReadPixel32(static_cast<uint8_t*>(cropped.data), 16, 3, 1));
    image->FreeBuffers();

    // The clip set above still applies, so the 4 x 2 crop is halved to 2 x 1.
    ASSERT_EQ(1, image->SetDecodeSize({2, 1}, 0));  // crop, then scale
    const PlaneEntry scaled = image->GetPixels(1);
    ASSERT_NE(nullptr, scaled.data);
    // This path picks a pixel and does not average. Columns 4 and 5 hold 65 and 81 in the low
    // byte; their mean would be 73, but 81 is expected, the value of column 5.
    EXPECT_EQ(Pattern(5, 5), ReadPixel32(static_cast<uint8_t*>(scaled.data), 8, 1, 0));
    delete image;
}

TEST_F(RowDriverTest, ScaledDecodesRestoreTheFormatOnEveryWayOut) {
    Script().path = 3;
    // The decoder answers 4 x 4 to a wish for 2 x 2, so a further scaling step is needed and the
    // size decoded differs from the size asked for. The image's format must read 2 x 2 again
    // afterwards.
    Script().scaledTo = {4, 4};
    Image* image = Image::CreateFromMemory(kBmp, sizeof kBmp, nullptr, ImageKind::kBmp);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(1, image->SetDecodeSize({2, 2}, 0));
    ASSERT_NE(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(2, image->m_format.width);
    EXPECT_EQ(2, image->m_format.sourceRect.width);
    image->FreeBuffers();

    // The same check for a decode that stops early: the format must be restored on this way out
    // too.
    image->SetCancelCallback([](void*) -> int32_t { return 1; }, nullptr);
    EXPECT_EQ(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(2, image->m_format.width);
    EXPECT_EQ(2, image->m_format.height);
    EXPECT_EQ(2, image->m_format.sourceRect.height);
    delete image;
}

class CardPathTest : public testing::Test {
protected:
    void SetUp() override {
        TestEnv::DataRoot();
        m_root = HostControl::DeviceFolder("rk0:");
        fs::create_directories(fs::path(m_root) / "DATA");
        // The name says PNG but the content starts with "BM", so opening it shows that the probe
        // goes by the bytes. The temporary stream closes at the end of the statement, so the file
        // is complete before a test opens it.
        std::ofstream(fs::path(m_root) / "DATA" / "x.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(kBmp), sizeof kBmp);
    }
    std::string m_root;
    ScriptedDecoderScope m_scripted;
};

TEST_F(CardPathTest, ComponentsJoinUnderTheCardAndNothingElse) {
    // A null pointer ends the component list. The leading "/" is optional, as the second list
    // shows.
    const char16_t* rooted[] = {u"/", u"DATA", u"x.png", nullptr};
    const CardPath good = {rooted, 0, 0, "picture"};
    Image* image = Image::CreateFromCardPath(&good, nullptr, ImageKind::kProbe, 0, 0);
    ASSERT_NE(nullptr, image);
    delete image;
    const char16_t* relative[] = {u"DATA", u"x.png", nullptr};
    const CardPath plain = {relative, 0, 0, nullptr};
    image = Image::CreateFromCardPath(&plain, nullptr, ImageKind::kProbe, 0, 0);
    EXPECT_NE(nullptr, image);
    delete image;

    fs::remove(fs::path(m_root) / "DATA" / "out");  // left by an earlier repetition
    // DATA/out/passwd would lead through this link to a file outside the card folder. The old link
    // has to go first because create_symlink throws if the name exists.
    fs::create_symlink("/etc", fs::path(m_root) / "DATA" / "out");
    std::u16string longName(1100, u'a');
    const char16_t* empty[] = {nullptr};
    const char16_t* onlyRoot[] = {u"/", nullptr};
    // This path, like the dot and slash ones, would reach the existing x.png if it were simply
    // joined, so the refusal comes from the component itself and not from an absent file.
    const char16_t* up[] = {u"DATA", u"..", u"DATA", u"x.png", nullptr};
    const char16_t* dot[] = {u".", u"DATA", u"x.png", nullptr};
    const char16_t* slash[] = {u"DATA/x.png", nullptr};
    const char16_t* device[] = {u"flash0:", u"x.png", nullptr};
    const char16_t* backslash[] = {u"DATA\\x.png", nullptr};
    const char16_t* blank[] = {u"DATA", u"", u"x.png", nullptr};
    // The array borrows longName's buffer, so the string must live until the loop is done.
    const char16_t* tooLong[] = {u"DATA", longName.c_str(), nullptr};
    const char16_t* symlink[] = {u"DATA", u"out", u"passwd", nullptr};
    for (const char16_t* const* components :
         {empty, onlyRoot, up, dot, slash, device, backslash, blank, tooLong, symlink}) {
        const CardPath bad = {components, 0, 0, nullptr};
        Image::SetLastError(ImageError::kOk);
        EXPECT_EQ(nullptr, Image::CreateFromCardPath(&bad, nullptr, ImageKind::kProbe, 0, 0));
        EXPECT_EQ(ImageError::kOpen, Image::GetLastError());
    }
}

TEST_F(CardPathTest, AShortFileProbesAsWhatItHolds) {
    // Two bytes are a whole file here: the probe has to work with what was read and not insist on
    // a full header's worth.
    std::ofstream(fs::path(m_root) / "DATA" / "tiny", std::ios::binary) << "BM";
    Image* image = Image::CreateFromFile("rk0:/DATA/tiny", nullptr, ImageKind::kProbe, 0, 0);
    EXPECT_NE(nullptr, image);
    delete image;
    Image::SetLastError(ImageError::kOk);
    EXPECT_EQ(nullptr, Image::CreateFromFile("rk0:/DATA/missing", nullptr, 0, 0, 0));
    EXPECT_EQ(ImageError::kOpen, Image::GetLastError());
    // The 4096 passed here goes beyond the 16 bytes that x.png holds, so no image is made.
    EXPECT_EQ(nullptr, Image::CreateFromFile("rk0:/DATA/x.png", nullptr, 0, 4096, 0));
}

}  // namespace
