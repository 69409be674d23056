// Shared pieces of the text primitive tests: fonts of fixed advances installed for the font
// manager (slot 0: Latin, 10 pixels a character; slot 1: wide characters and the marks, 14
// pixels at scale 1), both 14 points so that a font set of 14 points draws them at scale 1, and
// a direct layout step that stands in for the layout thread.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "hux/String.h"
#include "text/PhTextPrim.h"

namespace texttest {

constexpr int32_t kLatinAdvance = 10;  // pixels
constexpr int32_t kWideAdvance = 14;

// Wide characters the slot-1 font has (ideographs, a full stop, a kana).
constexpr char16_t kIdeograph = 0x4E00;
constexpr char16_t kIdeographicStop = 0x3002;

class TextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
};

String16 Text(const std::u16string& units);
std::u16string Units(const PhTextPrim& prim);

// One pass and its application on the calling thread, as the layout thread and the frame
// update would run them.
void LayOut(PhTextPrim& prim);

// A new left-aligned primitive with the box and the text.
PhTextPrim* MakePrim(float width, float height, const std::u16string& text);

}  // namespace texttest
