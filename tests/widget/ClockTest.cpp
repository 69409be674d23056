// The date and time editor: the record clamped into what the spins show, the 12-hour mapping
// both ways, the parts' places per order and mode, editing by pad (moving, leaving, deciding,
// cancelling), the tick, the texture selectors and a listener that ends the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hux/Button.h"
#include "hux/Clock.h"
#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/Spin.h"
#include "widget/PhSystem.h"
#include "widget/TextWidgetFixture.h"
#include "widget/WidgetProbe.h"

namespace {

// Sets up date and time editors in a scene and checks them from three sides: the stored record,
// the values the spins show and a log of the callbacks fired. An edit opens on activation, or by
// the edit button where there is one. The pad then changes only the spins; the record takes their
// values when the edit is decided and keeps its own when it is cancelled. Calls that would change
// the record are refused until Setup has run, and again while an edit is open. Pad presses are
// handled by running frames, so tests press, let the frames pass and then compare.
constexpr uint32_t kClockFocusLeft = PhCallbackId::kFocusUp + 2;
constexpr uint32_t kClockFocusRight = PhCallbackId::kFocusUp + 3;

// Narrows without a range check, so that impossible values such as month 13 or second 61 reach the
// clock as they are.
PhDateTime ClockDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return PhDateTime{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                      static_cast<uint8_t>(hour),  static_cast<uint8_t>(minute), static_cast<uint8_t>(second), 0};
}

// Fixed-width text makes a failed comparison readable. Even the widest values the fields can hold,
// five digits for the year and three for each of the others, need 26 bytes with the final zero.
std::string ClockText(const PhDateTime& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute,
                  r.second);
    return text;
}

class ClockTest : public TextWidgetTest {
protected:
    // Sets up a clock and adds a logging listener for each of the listed callback ids. All of them
    // write to the one m_log, also when a test makes several clocks, so tests clear it before the
    // step they check. A test that sets its own listener for one of these ids takes that id out of
    // the log.
    PhClock* MakeClock(uint32_t flags = 0, int32_t mode = PhClockLayout::k24Hour,
                       PhDateTime date = ClockDate(2007, 6, 15, 13, 45, 30), float tick = 0.0f,
                       int32_t order = PhClockLayout::kYearMonthDay) {
        auto* clock = new PhClock(m_scene);
        EXPECT_EQ(0, clock->Setup(&date, flags, String16(u"AM"), String16(u"PM"), order, mode, tick));
        for (uint32_t id : {0x80000u, 0x80001u, 0x80002u, 0x80003u, 0x80004u, 0x80005u, 0x80006u, kClockFocusLeft,
                            kClockFocusRight}) {
            m_board.Set(clock, id, [this, id](PhHandler*, PhEvent*) { m_log.push_back(ListenerBoard::Hex(id)); });
        }
        return clock;
    }
    // One press of the named pad buttons, and a frame to let go.
    void Pad(const std::string& buttons) {
        std::string error;
        // For "up" the script is "1 up" and then "1 -", one frame each. A failed assertion returns
        // from this helper alone, and the test goes on after it.
        ASSERT_TRUE(m_driver->Script("1 " + buttons + "\n1 -", &error)) << error;
        Frames(2);
    }
    // Year to second in field order, then the AM/PM spin at index 6.
    static std::vector<int32_t> SpinValues(const PhClock* clock) {
        std::vector<int32_t> values;
        for (int f = 0; f < 6; ++f) values.push_back(clock->NumberSpin(f)->Value());
        values.push_back(clock->AmPmSpin()->Value());
        return values;
    }
    // The focus moves the clock passed on, from the log.
    std::vector<std::string> FocusMoves() const {
        std::vector<std::string> moves;
        // The clock's own ids begin with 8 in hex and the focus ids with 2, so the first digit is
        // enough to tell them apart.
        for (const std::string& id : m_log) {
            if (id[0] == '2') moves.push_back(id);
        }
        return moves;
    }
    static PhHandler* SpinAtCursor(const PhClock* clock) {
        // The cursor counts positions from the left, and the layout's order decides which field
        // stands there: with order 32, position 0 is field 2, the day. The AM/PM spin is not one
        // of the number spins and has to be fetched separately.
        const int32_t field = clock->FieldAt(clock->CursorPosition());
        return field == PhClockField::kAmPm ? static_cast<PhHandler*>(clock->AmPmSpin()) : clock->NumberSpin(field);
    }
    // Reads the stored record, not the spins. The tests call it while no edit is open, since
    // during an edit the spins may already be ahead of the record.
    static PhDateTime RecordOf(const PhClock* clock) {
        PhDateTime r{};
        EXPECT_EQ(0, clock->GetDateTime(&r));
        return r;
    }

    ListenerBoard m_board;
    std::vector<std::string> m_log;
};

// Month, day and time are clamped one by one, the day against the length of its month: April 31
// becomes April 30. A year out of range does not keep the rest: 2150-05-20 10:11:12 becomes the
// first moment of 2099, and any moment of 1999 the first one of 2000.
TEST_F(ClockTest, SetDateTimeClampsTheRecordIntoWhatTheSpinsShow) {
    struct Case {
        PhDateTime in;
        // 0 means nothing changed, 1 that the record was taken as given, 2 that something had to
        // be clamped.
        int answer;
        const char* out;
    };
    const Case cases[] = {
        {ClockDate(2007, 2, 30), 2, "2007-02-28 00:00:00"},
        {ClockDate(2008, 2, 30), 2, "2008-02-29 00:00:00"},
        {ClockDate(2150, 5, 20, 10, 11, 12), 2, "2099-01-01 00:00:00"},
        {ClockDate(1999, 12, 31, 23, 59, 59), 2, "2000-01-01 00:00:00"},
        {ClockDate(2010, 0, 5), 2, "2010-01-05 00:00:00"},
        {ClockDate(2010, 13, 5), 2, "2010-12-05 00:00:00"},
        {ClockDate(2010, 4, 0), 2, "2010-04-01 00:00:00"},
        {ClockDate(2010, 4, 31, 24, 60, 61), 2, "2010-04-30 23:59:59"},
        {ClockDate(2010, 5, 1, 12, 0, 0), 1, "2010-05-01 12:00:00"},
    };
    PhClock* clock = MakeClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(ClockText(c.in));
        EXPECT_EQ(c.answer, clock->SetDateTime(&c.in));
        const PhDateTime r = RecordOf(clock);
        EXPECT_EQ(c.out, ClockText(r));
        Frame();
        const std::vector<int32_t> shown = SpinValues(clock);
        EXPECT_EQ((std::vector<int32_t>{r.year, r.month, r.day, r.hour, r.minute, r.second}),
                  std::vector<int32_t>(shown.begin(), shown.begin() + 6));
    }
    // The record of the last case once more, so there is nothing to change.
    const PhDateTime same = ClockDate(2010, 5, 1, 12, 0, 0);
    EXPECT_EQ(0, clock->SetDateTime(&same));

    // Fields one at a time, and the year range moving the record along.
    EXPECT_EQ(0, clock->SetField(PhClockField::kMinute, 0));
    // The record's day is already 1 and the answer is still 2: it reports the clamping, not a
    // change.
    EXPECT_EQ(2, clock->SetField(PhClockField::kDay, 0));
    EXPECT_EQ(1, clock->SetField(PhClockField::kMonth, 7));
    EXPECT_EQ(-1, clock->SetField(PhClockField::kAmPm, 1));
    int32_t value = 0;
    EXPECT_EQ(0, clock->GetField(PhClockField::kDay, &value));
    EXPECT_EQ(1, value);
    // The record stands at 2010-07-01 12:00, below the new range. It moves to the first moment of
    // 2020, so month and hour are lost along with the year.
    EXPECT_EQ(0, clock->SetYearRange(2020, 2030));
    EXPECT_EQ("2020-01-01 00:00:00", ClockText(RecordOf(clock)));
    EXPECT_EQ(-1, clock->SetYearRange(2020, 10000));  // five digits do not fit the year spin
}

// 2000 divides by 400 and is a leap year; 1900 and 2100 divide by 100 but not by 400 and are not.
// A month that does not exist, -1 here, counts 31 days.
TEST_F(ClockTest, DaysInMonthFollowsTheLeapYearRule) {
    const int cases[][3] = {{2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2004, 2, 29}, {2007, 2, 28},
                            {2007, 4, 30}, {2007, 6, 30}, {2007, 9, 30}, {2007, 11, 30}, {2007, 1, 31},
                            {2007, 12, 31}, {2007, -1, 31}};
    for (const auto& c : cases) EXPECT_EQ(c[2], PhClock::DaysInMonth(c[0], c[1])) << c[0] << "-" << c[1];
}

// The two states refuse different things. Before Setup each operation tried here answers -1, even
// the reading ones. During an edit the calls that would change the record or the year range answer
// -1, while the shadow's parameters can still be set.
TEST_F(ClockTest, OperationsRefuseBeforeSetupAndWhileEditing) {
    auto* bare = new PhClock(m_scene);
    PhDateTime r = ClockDate(2007, 1, 1);
    SurfaceRef texture = Texture(8, 8);
    int32_t order = 0, mode = 0;
    EXPECT_EQ(-1, bare->SetDateTime(&r));
    EXPECT_EQ(-1, bare->GetDateTime(&r));
    EXPECT_EQ(-1, bare->SetLayout(16, 1, 0));
    EXPECT_EQ(-1, bare->GetLayout(&order, &mode));
    EXPECT_EQ(-1, bare->SetYearRange(2000, 2010));
    EXPECT_EQ(-1, bare->SetShadowRenderParam(nullptr));
    EXPECT_EQ(-1, bare->SetTexture(texture, 11));
    EXPECT_EQ(-1, bare->SetString(String16(u"x"), 14));
    EXPECT_EQ(-1, bare->Edit(1));

    PhClock* clock = MakeClock();
    const int32_t parts = clock->GetChildCount();
    // Answers 0 without setting up again; the unchanged child count shows that no second set of
    // parts was made.
    EXPECT_EQ(0, clock->Setup(&r, 1, String16(), String16(), 32, 0, 1.0f));  // set up once only
    EXPECT_EQ(parts, clock->GetChildCount());
    EXPECT_EQ(-1, clock->Edit(0));  // nothing to decide or cancel
    EXPECT_EQ(-1, clock->Edit(-1));
    // With no edit button, activation opens the edit at once.
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    EXPECT_TRUE(clock->IsEditing());
    EXPECT_EQ(-1, clock->Edit(1));
    EXPECT_EQ(-1, clock->SetDateTime(&r));
    EXPECT_EQ(-1, clock->SetField(PhClockField::kYear, 2001));
    EXPECT_EQ(-1, clock->SetYearRange(2000, 2010));
    EXPECT_EQ(0, clock->SetShadowRenderParam(nullptr));
}

// The hour spin shows the hour modulo 12, with 0 written as 12, and the AM/PM spin says which half
// of the day it is: hour 0 is 12 AM, 13 is 1 PM.
TEST_F(ClockTest, TwelveHourModeShowsAndStoresHoursBothWays) {
    struct Case {
        int hour;
        int32_t shown, amPm;  // AM/PM spin: 1 AM, 0 PM
    };
    const Case cases[] = {{0, 12, 1}, {1, 1, 1}, {11, 11, 1}, {12, 12, 0}, {13, 1, 0}, {23, 11, 0}};
    PhClock* clock = MakeClock(0, PhClockLayout::k12Hour);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour);
        const PhDateTime r = ClockDate(2007, 6, 15, c.hour, 0, 0);
        clock->SetDateTime(&r);
        Frame();
        EXPECT_EQ(c.shown, clock->NumberSpin(PhClockField::kHour)->Value());
        EXPECT_EQ(c.amPm, clock->AmPmSpin()->Value());
        int32_t amPm = -1;
        EXPECT_EQ(0, clock->GetField(PhClockField::kAmPm, &amPm));
        EXPECT_EQ(c.amPm, amPm);
    }
    // Deciding 12 stores 0 with AM and 12 with PM.
    for (const Case& c : {Case{0, 12, 1}, Case{12, 12, 0}, Case{21, 9, 0}}) {
        SCOPED_TRACE(c.hour);
        // The spins are set directly within an open edit, and Edit(0) turns them back into an
        // hour: 9 with PM stores 9 + 12 = 21. The checks after this loop rely on that 21 being the
        // last hour stored.
        ASSERT_EQ(0, clock->Edit(1));
        clock->NumberSpin(PhClockField::kHour)->SetValue(c.shown);
        clock->AmPmSpin()->SetValue(c.amPm);
        ASSERT_EQ(0, clock->Edit(0));
        EXPECT_EQ(c.hour, RecordOf(clock).hour);
    }
    // Leaving the 12-hour mode turns the hour spin back to 0-23, for the date-only mode too.
    for (int32_t mode : {PhClockLayout::k24Hour, PhClockLayout::kDateOnly}) {
        ASSERT_EQ(0, clock->SetLayout(16, PhClockLayout::k12Hour, 0));
        EXPECT_EQ(9, clock->NumberSpin(PhClockField::kHour)->Value());
        ASSERT_EQ(0, clock->SetLayout(16, mode, 0));
        EXPECT_EQ(0, clock->NumberSpin(PhClockField::kHour)->Min());
        EXPECT_EQ(23, clock->NumberSpin(PhClockField::kHour)->Max());
        EXPECT_EQ(21, clock->NumberSpin(PhClockField::kHour)->Value());
        // Deciding an edit in which nothing was touched must leave the hour at 21, which would
        // fail if the spin were still showing 9.
        ASSERT_EQ(0, clock->Edit(1));
        ASSERT_EQ(0, clock->Edit(0));
        EXPECT_EQ(21, RecordOf(clock).hour);
    }
}

// The positions are centres. With order 32 and no time shown, the row is 22 + 8.25 + 22 + 8.25 +
// 44 = 104.5 wide. The day runs from -52.25 to -30.25, so its centre is -41.25, and the slash
// after it is at -26.125. The edit button is 40 wider than the row, 144.5.
TEST_F(ClockTest, LayoutPlacesThePartsByOrderModeAndAlignment) {
    // x of: first, second, third date field, "/", "/", hour, ":", minute, ":", second, AM/PM.
    struct Case {
        int32_t order, mode, alignment;
        std::vector<int> dates;  // fields left to right
        std::vector<float> x;
        // Alignment 0 centres the row on x = 0, 1 starts it there and 2 ends it there. In mode 1
        // the row is 189.75 wide, so the button's centre lies at 94.875 to the right or to the
        // left.
        float buttonX, buttonWidth;
    };
    const Case cases[] = {
        {16, 2, 0, {0, 1, 2},
         {-86.625f, -45.375f, -15.125f, -60.5f, -30.25f, 15.125f, 28.875f, 42.625f, 56.375f, 70.125f, 97.625f},
         0.0f, 257.25f},
        {32, 0, 0, {2, 1, 0}, {-41.25f, -11.0f, 30.25f, -26.125f, 4.125f, 71.5f, 85.25f, 99.0f, 112.75f, 126.5f, 154.0f},
         0.0f, 144.5f},
        {64, 1, 1, {1, 2, 0}, {11.0f, 41.25f, 82.5f, 26.125f, 56.375f, 123.75f, 137.5f, 151.25f, 165.0f, 178.75f, 206.25f},
         94.875f, 229.75f},
        {64, 1, 2, {1, 2, 0},
         {-178.75f, -148.5f, -107.25f, -163.625f, -133.375f, -66.0f, -52.25f, -38.5f, -24.75f, -11.0f, 16.5f},
         -94.875f, 229.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + " mode " + std::to_string(c.mode) + " align " +
                     std::to_string(c.alignment));
        PhClock* clock = MakeClock(PhClockFlag::kEditButton, c.mode, ClockDate(2007, 6, 15), 0.0f, c.order);
        clock->SetParamInt(14, c.alignment);
        int32_t order = 0, mode = -1;
        EXPECT_EQ(0, clock->GetLayout(&order, &mode));
        EXPECT_EQ(c.order, order);
        EXPECT_EQ(c.mode, mode);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.dates[i], clock->FieldAt(i));
        const PhWidget* parts[11] = {clock->NumberSpin(c.dates[0]), clock->NumberSpin(c.dates[1]),
                                     clock->NumberSpin(c.dates[2]), clock->Separator(0),
                                     clock->Separator(1),           clock->NumberSpin(3),
                                     clock->Separator(2),           clock->NumberSpin(4),
                                     clock->Separator(3),           clock->NumberSpin(5),
                                     clock->AmPmSpin()};
        // Hidden parts have a place too: the date-only case still expects the hour at 71.5,
        // although the row's width leaves the time out.
        for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(c.x[i], parts[i]->Position().x) << "part " << i;
        EXPECT_FLOAT_EQ(c.buttonX, clock->EditButton()->Position().x);
        EXPECT_FLOAT_EQ(c.buttonWidth, clock->EditButton()->Size().x);
        // What the mode shows.
        for (int i = 5; i < 10; ++i) EXPECT_EQ(c.mode != 0, parts[i]->m_visible != 0) << "part " << i;
        EXPECT_EQ(c.mode == 2, parts[10]->m_visible != 0);
        // Destroy needs the frame after it to take effect, so each round's clock is gone before
        // the next one is made.
        clock->Destroy();
        Frame();
    }
    // The ticker word 256 lets the number spins show none past their ends.
    PhClock* clock = MakeClock();
    ASSERT_EQ(0, clock->SetLayout(16, 1, 256));
    for (int f = 0; f < 6; ++f) {
        // Starts at 0, so a call that leaves it unwritten fails the check.
        uint8_t noneAtEnds = 0;
        clock->NumberSpin(f)->GetParamByte(PhSpinParam::kNoneAtEnds, &noneAtEnds);
        EXPECT_EQ(1, noneAtEnds);
    }
}

TEST_F(ClockTest, PadMovesBetweenTheFieldsOfTheModeAndLeavesAtItsEdges) {
    // Last cursor position by mode: three date fields, six with the time, seven with AM/PM. Of
    // seven presses to the right, the date-only mode uses 2 for moving and passes 5 on; the other
    // modes pass on 2 and 1.
    const std::vector<int32_t> last = {2, 5, 6};
    for (int32_t mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        PhClock* clock = MakeClock(0, mode);
        m_log.clear();
        ASSERT_EQ(1, clock->Activate(nullptr, 0));
        EXPECT_EQ(std::vector<std::string>{"80000"}, m_log);
        std::vector<int32_t> positions;
        for (int i = 0; i < 7; ++i) {
            positions.push_back(clock->CursorPosition());
            // The cursor number alone is not enough; the focus has to sit on the spin under it at
            // each step.
            EXPECT_EQ(SpinAtCursor(clock), PhSystem::GetFocusHandler());
            Pad("right");
        }
        EXPECT_EQ(last[mode], clock->CursorPosition());
        // Right at the last field went on to the clock's listeners, once per press past it.
        EXPECT_EQ(std::vector<std::string>(7 - last[mode], ListenerBoard::Hex(kClockFocusRight)), FocusMoves());
        m_log.clear();
        Pad("left");
        EXPECT_EQ(last[mode] - 1, clock->CursorPosition());
        while (clock->CursorPosition() > 0) Pad("left");
        EXPECT_TRUE(FocusMoves().empty());
        Pad("left");  // left at the first field goes on too
        EXPECT_EQ(std::vector<std::string>{ListenerBoard::Hex(kClockFocusLeft)}, FocusMoves());
        // No listener moved the focus elsewhere, so passing the move on leaves the edit open.
        EXPECT_TRUE(clock->IsEditing());
        clock->Destroy();
        Frame();
    }
}

// The clock takes over focus that is given straight to its minute spin. With no edit button it
// opens an edit at the year, the first field. With one, the focus goes to the button, no edit
// starts and nothing is logged.
TEST_F(ClockTest, FocusReachingASpinGoesThroughTheClock) {
    for (uint32_t flags : {0u, PhClockFlag::kEditButton}) {
        SCOPED_TRACE(flags);
        PhClock* clock = MakeClock(flags);
        m_log.clear();
        ASSERT_EQ(1, clock->NumberSpin(PhClockField::kMinute)->Activate(nullptr, 0));
        const bool button = flags != 0;
        EXPECT_EQ(!button, clock->IsEditing());
        EXPECT_EQ(button ? static_cast<PhHandler*>(clock->EditButton()) : clock->NumberSpin(PhClockField::kYear),
                  PhSystem::GetFocusHandler());
        EXPECT_EQ(button ? std::vector<std::string>{} : std::vector<std::string>{"80000"}, m_log);
        clock->Destroy();
        Frame();
    }
}

TEST_F(ClockTest, LeavingTheClockByPadGivesUpTheEdit) {
    PhClock* clock = MakeClock(0, PhClockLayout::kDateOnly);
    auto* next = new Probe(m_scene);
    // Takes the place of the logging listener for this id, so the move itself is missing from the
    // log compared below. Giving the focus to another widget is what ends the edit; a move that
    // nobody takes up does not.
    m_board.Set(clock, kClockFocusRight, [&](PhHandler*, PhEvent*) { next->Activate(nullptr, 0); });
    const PhDateTime before = RecordOf(clock);
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    Pad("up");  // year + 1, given up below
    // Two moves reach the day, the last field of the date-only mode, so the next press to the
    // right is the one that leaves.
    Pad("right");
    Pad("right");
    EXPECT_TRUE(clock->IsEditing());
    m_log.clear();
    Pad("right");
    EXPECT_EQ(next, PhSystem::GetFocusHandler());
    EXPECT_FALSE(clock->IsEditing());
    EXPECT_EQ((std::vector<std::string>{"80006", "80002"}), m_log);  // the move's sound, the cancel
    EXPECT_EQ(ClockText(before), ClockText(RecordOf(clock)));
    // Coming back starts a new edit at the first field.
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    EXPECT_EQ(clock->NumberSpin(0), PhSystem::GetFocusHandler());
    EXPECT_EQ(0, clock->CursorPosition());
}

// The button opens the edit at the first field and has the focus again once the edit has ended,
// whether it was decided or cancelled. The two halves of the test use one clock, so the second
// starts from the record the first has stored.
TEST_F(ClockTest, EditButtonStartsAnEditThatThePadDecidesOrCancels) {
    PhClock* clock = MakeClock(PhClockFlag::kEditButton, PhClockLayout::k24Hour, ClockDate(2007, 6, 15, 13, 45, 30));
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    EXPECT_EQ(clock->EditButton(), PhSystem::GetFocusHandler());
    EXPECT_FALSE(clock->IsEditing());

    m_log.clear();
    Pad("face1");
    EXPECT_TRUE(clock->IsEditing());
    EXPECT_EQ(clock->NumberSpin(0), PhSystem::GetFocusHandler());
    Pad("up");
    Pad("right");
    Pad("down");
    Pad("face1");
    EXPECT_FALSE(clock->IsEditing());
    EXPECT_EQ(clock->EditButton(), PhSystem::GetFocusHandler());
    // The year went up once and the month down once, so 2007-06 becomes 2008-05, while day and
    // time stay as they were.
    EXPECT_EQ("2008-05-15 13:45:30", ClockText(RecordOf(clock)));
    // Sounds: the push, a roll, the move, a roll, the spin's decide.
    EXPECT_EQ((std::vector<std::string>{"80004", "80000", "80006", "80006", "80006", "80004", "80001"}), m_log);

    m_log.clear();
    Pad("face1");
    Pad("right");
    Pad("right");
    Pad("up");
    Pad("face2");
    EXPECT_FALSE(clock->IsEditing());
    EXPECT_EQ(clock->EditButton(), PhSystem::GetFocusHandler());
    // The push, the start, two moves and a roll, then 80005 for the back press and 80002 for the
    // cancel, where deciding ended with 80004 and 80001.
    EXPECT_EQ((std::vector<std::string>{"80004", "80000", "80006", "80006", "80006", "80005", "80002"}), m_log);
    EXPECT_EQ("2008-05-15 13:45:30", ClockText(RecordOf(clock)));
    // The day had been rolled on to 16; cancelling puts the spin back to what the record holds.
    EXPECT_EQ(15, clock->NumberSpin(PhClockField::kDay)->Value());
}

// With kNoCancel the back press still fires its own callback, 80005, but no cancel follows and the
// edit stays open. The decide press ends it as usual.
TEST_F(ClockTest, BackDoesNothingWithoutCancelAndWithoutEditButton) {
    PhClock* clock = MakeClock(PhClockFlag::kNoCancel);
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    m_log.clear();
    Pad("face2");
    EXPECT_TRUE(clock->IsEditing());
    EXPECT_EQ(std::vector<std::string>{"80005"}, m_log);
    Pad("face1");
    EXPECT_FALSE(clock->IsEditing());
}

// The upper end of the day spin follows the month and year on the spins, before anything is
// stored. Going from January 31 to February pulls the value down to 28. In 2008 the end rises to
// 29, but the value is not raised with it.
TEST_F(ClockTest, DaySpinFollowsTheMonthWhileEditing) {
    PhClock* clock = MakeClock(0, PhClockLayout::kDateOnly, ClockDate(2007, 1, 31));
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    Pad("right");
    Pad("up");  // February
    EXPECT_EQ(28, clock->NumberSpin(PhClockField::kDay)->Max());
    EXPECT_EQ(28, clock->NumberSpin(PhClockField::kDay)->Value());
    Pad("left");
    Pad("up");  // 2008: a leap year, the day keeps its value
    EXPECT_EQ(29, clock->NumberSpin(PhClockField::kDay)->Max());
    Pad("face1");
    EXPECT_EQ("2008-02-28 00:00:00", ClockText(RecordOf(clock)));
    // A record of a longer month shows its last day again.
    const PhDateTime march = ClockDate(2008, 3, 31);
    // The answer 1 shows that day 31 is measured against March and not against the end of 29 left
    // on the spin by February.
    EXPECT_EQ(1, clock->SetDateTime(&march));
    Frame();
    EXPECT_EQ(31, clock->NumberSpin(PhClockField::kDay)->Value());
}

// The count is sampled every 15 frames, half an interval, so each tick must also fall in the right
// half: 0 at frame 15, 1 at 30 and 45, 2 at 60 and 75, 3 at 90.
TEST_F(ClockTest, TickFiresOncePerInterval) {
    PhClock* clock = MakeClock(0, PhClockLayout::k24Hour, ClockDate(2007, 6, 15), 0.5f);
    int ticks = 0;
    m_board.Set(clock, PhClockCallback::kTick, [&](PhHandler*, PhEvent*) { ++ticks; });
    std::vector<int> seen;
    for (int frame = 1; frame <= 90; ++frame) {
        Frame();
        if (frame % 15 == 0) seen.push_back(ticks);
    }
    // 30 frames of 1/60 s a tick.
    EXPECT_EQ((std::vector<int>{0, 1, 1, 2, 2, 3}), seen);
    // An interval of 0 starts no timer.
    PhClock* still = MakeClock(0, PhClockLayout::k24Hour, ClockDate(2007, 6, 15), 0.0f);
    EXPECT_EQ(0, still->IsAnimating(PhClock::kTickTimer));
}

// The low half of a selector names the texture and the high half the part. 8 is the arrows, 9
// their shadows and A the cursor, for number spins 0 to 5, the AM/PM spin as 6 and the edit button
// as 7. So 0x50009 is the shadow of the seconds spin. B, C and D set the same three on all seven
// spins, and 0x3000C shows the high half making no difference there. D also reaches element 2 of
// the button.
TEST_F(ClockTest, TextureSelectorsReachTheirParts) {
    PhClock* clock = MakeClock(PhClockFlag::kEditButton);
    PhClock* plain = MakeClock();
    auto arrows = [](PhSpin* spin) { return spin->Arrow(0).m_texture.Get(); };
    auto shadows = [](PhSpin* spin) { return spin->Arrow(1).m_texture.Get(); };
    // The local reference is dropped on return, so the bare pointer serves for comparing only.
    auto cursor = [](PhSpin* spin) {
        SurfaceRef out;
        spin->Cursor()->GetTexture(&out, 0);
        return out.Get();
    };
    auto spin = [&](int part) -> PhSpin* {
        return part == 6 ? static_cast<PhSpin*>(clock->AmPmSpin()) : clock->NumberSpin(part);
    };
    auto button = [&](int element) {
        SurfaceRef out;
        clock->EditButton()->GetTexture(&out, element);
        return out.Get();
    };
    struct Case {
        int selector;
        bool taken;
        std::vector<int> arrowsOf, shadowsOf, cursorOf;  // spins that took it
        int buttonElement;                                  // -1 none
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6};
    const Case cases[] = {
        {0x00008, true, {0}, {}, {}, -1},     {0x50009, true, {}, {5}, {}, -1},
        {0x6000A, true, {}, {}, {6}, -1},     {0x70009, true, {}, {}, {}, 0},
        {0x0000B, true, all, {}, {}, -1},     {0x3000C, true, {}, all, {}, -1},
        {0x0000D, true, {}, {}, all, 2},      {0x80008, false, {}, {}, {}, -1},
        {0x00007, false, {}, {}, {}, -1},     {0x0000E, false, {}, {}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ListenerBoard::Hex(static_cast<uint32_t>(c.selector)));
        // A new texture in each round, so a match means that this call set it and not an earlier
        // one.
        SurfaceRef texture = Texture(8, 8);
        const int answer = clock->SetTexture(texture, c.selector);
        EXPECT_EQ(c.taken, answer != -1) << answer;
        for (int p = 0; p < 7; ++p) {
            auto took = [&](const std::vector<int>& parts) { return std::count(parts.begin(), parts.end(), p) != 0; };
            EXPECT_EQ(took(c.arrowsOf), arrows(spin(p)) == texture.Get()) << "arrows " << p;
            EXPECT_EQ(took(c.shadowsOf), shadows(spin(p)) == texture.Get()) << "shadows " << p;
            EXPECT_EQ(took(c.cursorOf), cursor(spin(p)) == texture.Get()) << "cursor " << p;
        }
        for (int element : {0, 2}) EXPECT_EQ(c.buttonElement == element, button(element) == texture.Get());
    }
    SurfaceRef texture = Texture(8, 8);
    // This clock has no edit button, so part 7 is refused. The selector for all cursors still
    // succeeds, because the spins are there to take it.
    EXPECT_EQ(-1, plain->SetTexture(texture, 0x70008));
    EXPECT_NE(-1, plain->SetTexture(texture, 0x0000D));
}

// The cells are numbered like the spin's values, 1 for AM and 0 for PM, and selectors 14 and 15
// set their texts in that order. Selector 3 also answers 0 but changes neither label.
TEST_F(ClockTest, AmPmLabelsReachTheirItems) {
    PhClock* clock = MakeClock(0, PhClockLayout::k12Hour, ClockDate(2007, 6, 15, 9));
    Frame();
    auto cellText = [&](int cell) {
        String16 text;
        clock->AmPmSpin()->Cell(cell)->GetString(&text, 0);
        return std::u16string(text.Data(), static_cast<size_t>(text.Length()));
    };
    EXPECT_EQ(u"AM", cellText(1));
    EXPECT_EQ(u"PM", cellText(0));
    EXPECT_EQ(0, clock->SetString(String16(u"vorm."), 14));
    EXPECT_EQ(0, clock->SetString(String16(u"nachm."), 15));  // the item not shown
    EXPECT_EQ(0, clock->SetString(String16(u"x"), 3));
    EXPECT_EQ(u"vorm.", cellText(1));
    EXPECT_EQ(u"nachm.", cellText(0));
}

// The listener destroys the clock from within the clock's own callback, so the press handling that
// fired it goes on with a clock already given up. The flag tells a listener that ran from one that
// was never called.
TEST_F(ClockTest, ADecideListenerMayEndTheClock) {
    PhClock* clock = MakeClock(PhClockFlag::kEditButton);
    bool ended = false;
    m_board.Set(clock, PhClockCallback::kDecide, [&](PhHandler*, PhEvent*) {
        clock->Destroy();
        ended = true;
    });
    ASSERT_EQ(1, clock->Activate(nullptr, 0));
    Pad("face1");
    Pad("up");
    Pad("face1");  // the clock is gone after this frame
    EXPECT_TRUE(ended);
    // The clock was the only child made in the scene, so a count of 0 means that it has really
    // been removed and not just marked.
    EXPECT_EQ(0, m_scene->GetChildCount());
}

}  // namespace
