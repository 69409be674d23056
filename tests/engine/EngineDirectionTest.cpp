// Paragraphs whose base direction is right to left (dir on them or an ancestor, or the first
// strong character under dir="auto"): aligned to the right by default, their words ordered from
// the right with left-to-right runs kept in reading order.
#include <gtest/gtest.h>

#include <optional>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace EngineDirectionTest {

constexpr uint32_t kPaper = 0xFFFFFF;

class EngineDirection : public EngineFixture {
protected:
    std::vector<uint32_t> Cut(int x, int y, int width, int height) const {
        std::vector<uint32_t> cut;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column) cut.push_back(Pixel(column, row));
        return cut;
    }
};

// Hebrew words: shalom, olam; the two Latin words between them form a run of their own.
constexpr const char* kShalom = "\u05E9\u05DC\u05D5\u05DD";
constexpr const char* kOlam = "\u05E2\u05D5\u05DC\u05DD";

TEST_F(EngineDirection, ARightToLeftParagraphEndsAtTheRightEdgeAndReadsFromTheRight) {
    WritePage("rtl.html",
              std::string("<body style='margin:0;font-size:20px'>"
                          "<p style='margin:0'>") + kShalom + " one</p>"
                          "<div dir='rtl' style='width:300px'><p style='margin:0'>" + kShalom + " one two " + kOlam +
                          "</p></div></body>");
    Show("file:///rtl.html");
    SavePng("rtl-paragraph");
    const std::optional<Box> reference = Word(kShalom, 0);
    const std::optional<Box> first = Word(kShalom, 1);
    const std::optional<Box> plainOne = Word("one", 0);
    const std::optional<Box> one = Word("one", 1);
    const std::optional<Box> two = Word("two");
    const std::optional<Box> last = Word(kOlam);
    ASSERT_TRUE(reference && plainOne && first && one && two && last);
    // The first word read is the rightmost, flush with the div's right edge.
    EXPECT_EQ(first->x + first->width, 300);
    EXPECT_EQ(first->y, last->y);
    EXPECT_LT(last->x, one->x);
    EXPECT_LT(one->x, two->x);  // the Latin run in its own order
    EXPECT_LT(two->x, first->x);
    // The word drawn there is the one a left-aligned paragraph draws at the left; nothing is
    // left at the line's start.
    EXPECT_EQ(Cut(first->x, first->y, first->width, first->height),
              Cut(reference->x, reference->y, reference->width, reference->height));
    EXPECT_EQ(Cut(one->x, one->y, one->width, one->height), Cut(plainOne->x, plainOne->y, plainOne->width, plainOne->height));
    int inked = 0;
    while (inked < last->x && Pixel(inked, first->y + first->height / 2) == kPaper) ++inked;
    EXPECT_GE(inked, last->x);
    EXPECT_GT(last->x, 100);
}

TEST_F(EngineDirection, TheDocumentsDirectionAutoAndAnAuthorsAlignment) {
    WritePage("dirs.html",
              std::string("<html dir='rtl'><body style='margin:0;width:400px;font-size:20px'>"
                          "<p style='margin:0'>") + kShalom + "</p>"
                          "<p dir='ltr' style='margin:0'>" + kOlam + "</p>"
                          "<p dir='auto' style='margin:0'>" + kOlam + " left</p>"
                          "<div dir='ltr'><p dir='auto' style='margin:0'>(1) " + kShalom + " right</p>"
                          "<p dir='auto' style='margin:0'>12 later " + kShalom + "</p>"
                          "<p dir='rtl' style='margin:0;text-align:left'>" + kOlam + "</p></div></body></html>");
    Show("file:///dirs.html");
    SavePng("rtl-directions");
    const std::optional<Box> page = Word(kShalom, 0);
    const std::optional<Box> ltr = Word(kOlam, 0);
    const std::optional<Box> autoRtl = Word(kOlam, 1);
    const std::optional<Box> left = Word("left");
    const std::optional<Box> autoRtlLatin = Word("right");
    const std::optional<Box> autoLtr = Word("12");
    const std::optional<Box> authored = Word(kOlam, 2);
    ASSERT_TRUE(page && ltr && autoRtl && left && autoRtlLatin && autoLtr && authored);
    EXPECT_EQ(page->x + page->width, 400);  // html dir=rtl
    EXPECT_EQ(ltr->x, 0);                   // dir=ltr inside it
    // dir=auto by the first strong character: Hebrew first reads from the right...
    EXPECT_EQ(autoRtl->x + autoRtl->width, 400);
    EXPECT_LT(left->x, autoRtl->x);
    const std::optional<Box> number = Word("(1)");
    const std::optional<Box> shalomAuto = Word(kShalom, 1);
    ASSERT_TRUE(number && shalomAuto);
    EXPECT_EQ(number->x + number->width, 400);  // the neutral start is read first, at the right
    EXPECT_LT(shalomAuto->x, number->x);
    EXPECT_LT(autoRtlLatin->x, shalomAuto->x);
    // ...and a Latin letter first (digits are not strong) from the left, under an ltr div.
    EXPECT_EQ(autoLtr->x, 0);
    // An author's alignment wins over the direction's.
    EXPECT_EQ(authored->x, 0);
}

}  // namespace EngineDirectionTest
