// A page with a menu of a few hundred generated items and its scroll bar, drawn through the
// page's camera and driven by a pad script: the owner fills each item as it scrolls in, the
// focus row moves with presses and held repeats, and the window follows it. Every frame goes to
// menu-page/frame-NNN.png under the build folder so a person can look at it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hux/Camera.h"
#include "hux/Label.h"
#include "hux/MenuList.h"
#include "hux/Scroll.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "widget/PageFixture.h"
#include "widget/PhSystem.h"
#include "widget/WidgetProbe.h"
#include "support/TestEnv.h"

namespace {

constexpr int32_t kMenuItems = 300;
constexpr int32_t kMenuRows = 7;
constexpr float kMenuRowHeight = 26.0f;

std::u16string MenuPageText(const char* format, int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

class MenuPageTest : public PageTest {
protected:
    ListenerBoard m_board;
};

}  // namespace

TEST_F(MenuPageTest, AMenuOfThreeHundredItemsFollowsAPadScript) {
    auto* menu = new PhMenuList(m_scene, nullptr);
    auto* scroll = new PhScroll(menu, nullptr);  // found and linked by Setup
    const Vector4 at{-60.0f, 0.0f, 0.0f, 1.0f};
    menu->SetPosition(&at, nullptr);
    ASSERT_EQ(0, menu->Setup(kMenuItems, kMenuRows, 0, 2));
    EXPECT_EQ(scroll, menu->ScrollBar());
    ASSERT_EQ(0, menu->SetParamFloat(52, kMenuRowHeight));
    ASSERT_EQ(0, menu->SetParamInt(14, 0x01));  // rows from the left edge, window centred
    ASSERT_EQ(0, menu->SetElementParamFloat(1, TextParam::kFontSize, 14.0f));
    const Vector4 valueColumn{120.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(0, menu->SetElementParamVector(101, PrimParam::kPosition, &valueColumn));
    const Vector4 bar{180.0f, 24.0f, 0.0f, 1.0f};
    ASSERT_EQ(0, menu->SetSize(&bar));
    ASSERT_EQ(0, menu->SetTexture(Shaded(16, 16, {48, 96, 176, 255}), PhMenuList::kHighlightElement));
    for (int32_t s = 0; s <= kMenuRows; ++s) {
        for (int32_t c = 0; c < 2; ++c) Watch(PhLabelTextDraw::From(menu->SlotWidget(s, c)->DrawObject())->Text());
    }
    const Vector4 scrollAt{230.0f, 0.0f, 0.0f, 1.0f};
    const Vector4 scrollSize{8.0f, kMenuRowHeight * kMenuRows, 0.0f, 1.0f};
    static_cast<PhWidget*>(scroll)->SetPosition(&scrollAt, nullptr);
    scroll->SetSize(&scrollSize);
    for (int element = 1; element <= 5; ++element) {
        const Vector4 colour = element == 3 ? Vector4{0.9f, 0.9f, 0.95f, 1.0f} : Vector4{0.2f, 0.2f, 0.25f, 1.0f};
        scroll->SetElementParamVector(element, PrimParam::kColour, &colour);
    }

    // The owner fills an item when it scrolls in; every other item is dim.
    std::vector<int32_t> filled;
    std::vector<int32_t> moves;
    m_board.Set(menu, PhListCallback::kScrollIn, [&](PhHandler*, PhEvent* e) {
        const int32_t item = e->m_payload[0];
        filled.push_back(item);
        menu->SetString(Str(MenuPageText("Item %03d", item)), item << 16 | 200);
        menu->SetString(Str(MenuPageText("%d kB", item * 37 % 1000)), item << 16 | 201);
        if (item % 5 == 4) menu->SetItemState(item << 16 | 201, 1);
    });
    m_board.Set(menu, PhMenuListCallback::kFocusChanged, [&](PhHandler*, PhEvent* e) { moves.push_back(e->m_payload[0]); });
    ASSERT_EQ(1, menu->Activate(nullptr, 0));

    std::string error;
    ASSERT_TRUE(m_driver->Script("8 -\n2 down\n6 -\n2 down\n6 -\n60 down\n20 -\n2 up\n10 -\n30 up\n20 -", &error)) << error;
    constexpr int kFrames = 166;  // the script's length
    int32_t deepest = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        Frame();
        ASSERT_FALSE(Draws().empty()) << frame;
        EXPECT_TRUE(GeTrace::ListFaults().empty()) << frame;
        deepest = std::max(deepest, menu->FocusRow());
        // The focus row never leaves the window the list is heading for.
        EXPECT_LE(menu->TopItem(), menu->FocusRow());
        EXPECT_LT(menu->FocusRow(), menu->TopItem() + kMenuRows);
        char path[64];
        std::snprintf(path, sizeof path, "menu-page/frame-%03d.png", frame);
        ASSERT_TRUE(DisplayCapture::WriteDisplayedFrame(TestEnv::PicturePath(path), &error)) << error;
    }
    // Held down, the key repeated: the window scrolled well past its first page and back.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), menu->FocusRow());
    EXPECT_GT(deepest, kMenuRows + 2);
    EXPECT_LT(menu->FocusRow(), deepest - 5);
    // Only items that entered the window were asked for, each slot reused.
    EXPECT_LE(*std::max_element(filled.begin(), filled.end()), deepest + 1);
    EXPECT_EQ((kMenuRows + 1) * 2 + 1, menu->RowsContainer()->GetChildCount());
    EXPECT_EQ(static_cast<float>(menu->TopItem()), scroll->Target());
    EXPECT_EQ(-kMenuRowHeight * static_cast<float>(menu->FocusRow()), menu->HighlightY());
    EXPECT_EQ(menu, PhSystem::GetFocusHandler());
}
