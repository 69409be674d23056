// The address entry: parsing and clamping of address and range texts, the formatted address
// against the caller's buffer, and edits by pad: begin, roll, octet moves, cancel and decide,
// with the callbacks they fire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hux/Button.h"
#include "hux/IPAddr.h"
#include "hux/Spin.h"
#include "widget/PhSystem.h"
#include "widget/TextWidgetFixture.h"
#include "widget/WidgetProbe.h"

namespace {

// Narrowing each 16-bit unit to char loses nothing for the digits and dots the tests read from
// these cells.
std::string IpCellText(PhTextPrim* cell) {
    String16 text;
    cell->GetSubstring(&text, 0, 16);
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text.Data()[i]);
    return out;
}

// Joins the values on show, which during an edit can differ from those Address returns.
std::string IpShown(const PhIPAddr* ip) {
    std::string out;
    for (int i = 0; i < PhIPAddr::kOctets; ++i) out += (i ? "." : "") + std::to_string(ip->Shown(i));
    return out;
}

// The buffer is read only on success, since a failed call leaves it unwritten; the substitute text
// then makes the comparison in the test fail visibly.
std::string IpAddressText(PhIPAddr* ip) {
    char text[PhIPAddr::kMaxTextSize];
    return ip->GetAddressString(text, sizeof text) == 0 ? text : "(failed)";
}

uint8_t IpCellVisible(PhTextPrim* cell) {
    uint8_t visible = 0;
    cell->GetParamByte(TextParam::kVisible, &visible);
    return visible;
}

class IPAddrTest : public TextWidgetTest {
protected:
    // Builds an entry that is set up and has a logging listener on each id, so a test can check
    // which callbacks fired and also their order. Without a parent it goes directly into the
    // scene.
    PhIPAddr* MakeEntry(PhWidget* parent = nullptr) {
        auto* ip = new PhIPAddr(parent != nullptr ? parent : m_scene);
        EXPECT_EQ(0, ip->Setup());
        const uint32_t ids[] = {0x80001, 0x80002, 0x80003, 0x80004, 0x80005, 0x80006, 0x80007, 0x80008,
                                0x20001, 0x20002, 0x20003, 0x20004, 0x20005, 0x20006};
        for (uint32_t id : ids) {
            m_board.Set(ip, id, [this, id](PhHandler*, PhEvent* e) {
                // An entry reads as the id in hex, then the first payload value: "80007=1" is id
                // 0x80007 with payload 1.
                m_log.push_back(ListenerBoard::Hex(id) + "=" + std::to_string(e->m_payload[0]));
            });
        }
        return ip;
    }
    // Runs a pad script to its end.
    void Pad(const std::string& script) {
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(m_driver->Script(script, &error)) << error;
        Frames(ScriptFrames(script));
    }

    ListenerBoard m_board;
    std::vector<std::string> m_log;
};

TEST_F(IPAddrTest, AddressTextsParseClampAndLeaveTheShownValuesAloneWhenMalformed) {
    PhIPAddr* ip = MakeEntry();
    struct Case {
        const char* text;
        int result;
        const char* shown;  // after the call; a failure keeps "9.9.9.9"
    };
    // Text after a space or tab is ignored, an octet above 255 becomes 255 however many digits it
    // has, and an empty octet counts as 0, so "1..2." gives 1.0.2.0. Too few or too many octets,
    // or a letter directly after a digit, fail the whole text.
    const Case cases[] = {
        {"10.20.30.40", 4, "10.20.30.40"},
        {"10.20.30.40 trailing words", 4, "10.20.30.40"},
        {"10.20.30.40\t", 4, "10.20.30.40"},
        {"300.1.2.3", 4, "255.1.2.3"},
        {"99999999999999999999.1.2.3", 4, "255.1.2.3"},
        {"1..2.", 4, "1.0.2.0"},
        {"1.2.3", 0, "9.9.9.9"},
        {"1.2.3.4.5", 0, "9.9.9.9"},
        {"1.2.3.4x", 0, "9.9.9.9"},
        {"1.2a.3.4", 0, "9.9.9.9"},
        {"", 0, "9.9.9.9"},
        {nullptr, 0, "9.9.9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        ASSERT_EQ(4, ip->SetAddressString("9.9.9.9"));
        EXPECT_EQ(c.result, ip->SetAddressString(c.text));
        EXPECT_EQ(c.shown, IpShown(ip));
        EXPECT_EQ(c.shown, IpAddressText(ip));
        EXPECT_EQ(std::to_string(ip->Shown(0)), IpCellText(ip->OctetCell(0)));
        // Outside an edit the spin stands ready with the first octet's value.
        EXPECT_EQ(ip->Shown(0), ip->Spin()->Value());
    }
    EXPECT_EQ(".", IpCellText(ip->DotCell(2)));

    // Setup is not called on this one. The calls then return -1, which differs from the 0 a
    // malformed text gets on an entry that is set up.
    auto* unbuilt = new PhIPAddr(m_scene);
    char text[PhIPAddr::kMaxTextSize];
    EXPECT_EQ(-1, unbuilt->SetAddressString("1.2.3.4"));
    EXPECT_EQ(-1, unbuilt->SetRange("1.2.3.4", "1.2.3.4"));
    EXPECT_EQ(-1, unbuilt->GetAddressString(text, sizeof text));
    EXPECT_EQ(-1, unbuilt->SetShadowRenderParam(nullptr));
    EXPECT_EQ(-1, unbuilt->SetEditMode(PhIPAddrEdit::kEditing));
}

TEST_F(IPAddrTest, RangesClampTheAddressAndChangeNothingUnlessBothTextsAreWhole) {
    PhIPAddr* ip = MakeEntry();
    ASSERT_EQ(4, ip->SetAddressString("172.20.30.40"));
    ASSERT_EQ(4, ip->SetRange("10.0.0.0", "10.255.255.255"));
    // Setting a range also clamps the address already there: 172 becomes 10, and the other octets
    // fit and stay.
    EXPECT_EQ("10.20.30.40", IpAddressText(ip));
    EXPECT_EQ(10, ip->Spin()->Min());
    EXPECT_EQ(10, ip->Spin()->Max());
    // The result is still 4 when an octet had to be clamped; here 1 becomes 10.
    EXPECT_EQ(4, ip->SetAddressString("1.2.3.4"));
    EXPECT_EQ("10.2.3.4", IpAddressText(ip));

    // A malformed text, either one, or a minimum above its maximum: no octet's range moves.
    const char* const failing[][2] = {
        {"20.0.0.0", "30.1.2"},
        {"20.0.0", "30.255.255.255"},
        {"20.0.0.0", "30.255.255.255x"},
        {"20.5.0.0", "30.4.255.255"},
    };
    // Every pair but the last has one malformed text. The last is well formed, but its second
    // octet has minimum 5 above maximum 4, although 20 to 30 is fine for the first: octets are
    // compared one by one, not as whole addresses.
    for (const auto& texts : failing) {
        SCOPED_TRACE(std::string(texts[0]) + " - " + texts[1]);
        EXPECT_EQ(0, ip->SetRange(texts[0], texts[1]));
        // The rejected ranges all start at 20, so applying even the first octet would move this
        // minimum and push the shown 10 out of range.
        EXPECT_EQ(10, ip->Min(0));
        EXPECT_EQ(10, ip->Max(0));
        EXPECT_EQ(0, ip->Min(1));
        EXPECT_EQ(255, ip->Max(1));
        EXPECT_EQ("10.2.3.4", IpShown(ip));
    }
    // A range past 255 means 255.
    EXPECT_EQ(4, ip->SetRange("0.0.0.0", "999.255.255.255"));
    EXPECT_EQ(255, ip->Max(0));
    EXPECT_EQ(255, ip->Spin()->Max());
}

TEST_F(IPAddrTest, TheFormattedAddressNeedsRoomForItsTerminator) {
    PhIPAddr* ip = MakeEntry();
    ASSERT_EQ(4, ip->SetAddressString("255.255.255.255"));
    char text[PhIPAddr::kMaxTextSize];
    // The fill shows whether a refused call wrote anything: the address has 15 characters and
    // needs a 16th byte for the terminator, so a size of 15 must leave the buffer alone.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(-1, ip->GetAddressString(text, 15));
    EXPECT_EQ('x', text[0]);
    EXPECT_EQ(-1, ip->GetAddressString(nullptr, 16));
    EXPECT_EQ(0, ip->GetAddressString(text, 16));
    EXPECT_STREQ("255.255.255.255", text);
}

TEST_F(IPAddrTest, PadEditsRollAndMoveOverTheOctetsAndCancelOrDecide) {
    PhIPAddr* ip = MakeEntry();
    ASSERT_EQ(4, ip->SetAddressString("8.6.7.8"));
    ip->Activate(nullptr, 0);  // the focus goes on to the button
    ASSERT_EQ(ip->EditButton(), PhSystem::GetFocusHandler());
    EXPECT_EQ((std::vector<std::string>{"20001=0"}), m_log);

    for (const bool decide : {false, true}) {
        SCOPED_TRACE(decide ? "decide" : "cancel");
        m_log.clear();
        Pad("1 face1\n1 -");
        EXPECT_EQ(PhIPAddrEdit::kEditing, ip->EditState());
        EXPECT_EQ(ip->Spin(), PhSystem::GetFocusHandler());
        EXPECT_EQ(1, ip->Spin()->m_visible);
        // The octet's own cell is hidden while the spin stands in its place; otherwise both would
        // draw the number.
        EXPECT_EQ(0, IpCellVisible(ip->OctetCell(0)));
        EXPECT_EQ(30.78f, ip->Spin()->Position().x);
        EXPECT_EQ((std::vector<std::string>{"80006=0", "80003=0"}), m_log);

        m_log.clear();
        Pad("1 left\n1 -\n1 up\n1 -\n1 up\n1 -\n1 right\n1 -");
        EXPECT_EQ(1, ip->CurrentOctet());
        // Two rolls took the octet from 8 to 10. Moving on writes that value to the cell and shows
        // the cell again, while the spin takes over octet 1 with its value 6.
        EXPECT_EQ(10, ip->Shown(0));
        EXPECT_EQ("10", IpCellText(ip->OctetCell(0)));
        EXPECT_EQ(1, IpCellVisible(ip->OctetCell(0)));
        EXPECT_EQ(0, IpCellVisible(ip->OctetCell(1)));
        EXPECT_EQ(6, ip->Spin()->Value());
        // The spin moves one octet to the right, 54.08 from where the edit began.
        EXPECT_NEAR(30.78f + 54.08f, ip->Spin()->Position().x, 1e-4f);
        // Left on the first octet moves nothing and fires nothing.
        EXPECT_EQ((std::vector<std::string>{"80008=0", "80008=0", "80007=1", "80004=1"}), m_log);
        // Address keeps the old value during the edit, even after the spin has left the octet;
        // this is what lets a cancel bring 8 back.
        EXPECT_EQ(8, ip->Address(0));

        m_log.clear();
        Pad(decide ? "1 face1\n1 -" : "1 face2\n1 -");
        EXPECT_EQ(decide ? PhIPAddrEdit::kDecided : PhIPAddrEdit::kCancelled, ip->EditState());
        EXPECT_EQ(ip->EditButton(), PhSystem::GetFocusHandler());
        EXPECT_EQ(0, ip->Spin()->m_visible);
        EXPECT_EQ(1, IpCellVisible(ip->OctetCell(1)));
        // The button has the focus back before the entry announces the end.
        const std::vector<std::string> ended =
            decide ? std::vector<std::string>{"20001=0", "80006=6", "80001=6"}
                   : std::vector<std::string>{"20001=0", "80005=6", "80002=6"};
        EXPECT_EQ(ended, m_log);
        EXPECT_EQ(decide ? "10.6.7.8" : "8.6.7.8", IpAddressText(ip));
        EXPECT_EQ(decide ? "10" : "8", IpCellText(ip->OctetCell(0)));
    }

    // The last octet: right fires nothing; a roll read by GetAddressString mid-edit keeps its
    // cell text when the edit ends.
    ASSERT_EQ(4, ip->SetAddressString("1.2.3.254"));
    // The first press begins a new edit on octet 0, and three moves to the right reach octet 3.
    Pad("1 face1\n1 -\n1 right\n1 -\n1 right\n1 -\n1 right\n1 -");
    ASSERT_EQ(3, ip->CurrentOctet());
    m_log.clear();
    Pad("1 right\n1 -\n1 up\n1 -");
    EXPECT_EQ((std::vector<std::string>{"80008=0"}), m_log);
    // The formatted address already includes the roll from 254 to 255, although the edit has not
    // been decided.
    EXPECT_EQ("1.2.3.255", IpAddressText(ip));
    // The result is 3 with the edit on octet 3; the same call in the next test, with the edit on
    // octet 0, returns 0.
    EXPECT_EQ(3, ip->SetEditMode(PhIPAddrEdit::kDecided));
    EXPECT_EQ("255", IpCellText(ip->OctetCell(3)));
}

TEST_F(IPAddrTest, RepeatsAndWrongStatesNeitherBeginNorEndAnEdit) {
    PhIPAddr* ip = MakeEntry();
    ip->Activate(nullptr, 0);
    ASSERT_EQ(ip->EditButton(), PhSystem::GetFocusHandler());
    m_log.clear();
    // The repeat flag sits in the flags part of the parameter, above the key. The event goes
    // straight to the button, so no pad timing is involved.
    PhEvent repeat(PhEventCode::kKeyDown, PhEventBits::kInput,
                   0x1A | PhKeyParam::kRepeatFlag << PhKeyParam::kFlagsShift, 0, 0, 0, 0);
    ip->EditButton()->OnKeyEvent(&repeat);
    // An entry that has not been edited yet already reports kCancelled, which is why cancelling or
    // deciding it is refused with -1 below.
    EXPECT_EQ(PhIPAddrEdit::kCancelled, ip->EditState());
    EXPECT_EQ(-1, ip->SetEditMode(PhIPAddrEdit::kCancelled));
    EXPECT_EQ(-1, ip->SetEditMode(PhIPAddrEdit::kDecided));
    EXPECT_EQ(-1, ip->MoveOctet(1));
    EXPECT_EQ(-1, ip->SetEditMode(7));
    EXPECT_TRUE(m_log.empty());

    ASSERT_EQ(0, ip->SetEditMode(PhIPAddrEdit::kEditing));
    // A second begin is refused as well, and the running edit is left as it was.
    EXPECT_EQ(-1, ip->SetEditMode(PhIPAddrEdit::kEditing));
    // The spin's decide listener never sees a repeat (the spin drops them); the entry's own
    // check holds for a direct one too.
    ip->Spin()->FireCallback(PhSpinCallback::kDecide, &repeat);
    EXPECT_TRUE(ip->IsEditing());
    EXPECT_EQ(0, ip->SetEditMode(PhIPAddrEdit::kDecided));
    // Called directly, the modes fire nothing of their own; the button's focus coming back does.
    EXPECT_EQ((std::vector<std::string>{"20001=0"}), m_log);
    m_log.clear();
    Pad("30 face1\n1 -");  // a held key begins once; its repeats go to the spin
    EXPECT_TRUE(ip->IsEditing());
    EXPECT_EQ((std::vector<std::string>{"80006=0", "80003=0"}), m_log);
}

TEST_F(IPAddrTest, AListenerEndingThePageStopsTheEdit) {
    // The two ids end the page at different points: the push sound while the edit is beginning,
    // the decide while it is ending.
    for (const uint32_t fatal : {PhIPAddrCallback::kPushSound, PhIPAddrCallback::kDecide}) {
        SCOPED_TRACE(ListenerBoard::Hex(fatal));
        auto* page = new PhWidget(m_scene, nullptr);
        PhIPAddr* ip = MakeEntry(page);
        ip->Activate(nullptr, 0);
        ASSERT_EQ(ip->EditButton(), PhSystem::GetFocusHandler());
        // The decide case needs a running edit first, so that the press in the script below ends
        // it instead of beginning one.
        if (fatal == PhIPAddrCallback::kDecide) Pad("1 face1\n1 -");
        m_log.clear();
        // This replaces the listener MakeEntry set for the same id. It logs before it destroys the
        // page, and without a payload, so its entry can be told from the ordinary ones.
        m_board.Set(ip, fatal, [this, page, fatal](PhHandler*, PhEvent*) {
            m_log.push_back(ListenerBoard::Hex(fatal));
            page->Destroy();
        });
        Pad("1 face1\n1 -\n1 up\n1 -");  // the entry is gone after the first frame
        // Nothing fires after the listener that ended the page.
        EXPECT_EQ(ListenerBoard::Hex(fatal), m_log.back());
        Frame();
        EXPECT_EQ(nullptr, m_scene->FindDescendant(page, PhFind::kTarget));
    }
}

}  // namespace
