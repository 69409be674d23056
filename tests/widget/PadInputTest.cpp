#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "huxhost/input/Ctrl.h"
#include "huxhost/shell/TzoBridge.h"
#include "support/FrameDriver.h"
#include "widget/PadInput.h"

namespace {

constexpr uint32_t kFocusMove = 0x83;

FrameDriver::Options CallerDisplay(float frameStep = 1.0f) {
    FrameDriver::Options options;
    options.mode = 1;  // no buffers, no flip: only input matters here
    options.frameStep = frameStep;
    return options;
}

// "frame code key flags device" for key events, "frame code x y" for analog ones; focus moves
// are left out unless asked for.
std::vector<std::string> Describe(const std::vector<FrameDriver::Posted>& posted, bool focusMoves = false) {
    std::vector<std::string> lines;
    for (const FrameDriver::Posted& p : posted) {
        char line[64];
        if (p.code == kFocusMove && !focusMoves) continue;
        if (p.code == 0x21 || p.code == 0x22)
            std::snprintf(line, sizeof line, "%d %x %d %d", p.frame, p.code, p.payload0, p.payload1);
        else
            std::snprintf(line, sizeof line, "%d %x %x %x %x", p.frame, p.code, p.parameter & 0xFF,
                          (p.parameter >> 8) & 0xFF, (p.parameter >> 16) & 0xF);
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<std::string> Play(FrameDriver& driver, const std::string& script, int frames) {
    std::string error;
    EXPECT_TRUE(driver.Script(script, &error)) << error;
    driver.Frames(frames);
    return Describe(driver.TakePosted());
}

}  // namespace

// Scripts to the exact key events they post: one key event a frame at most, the diagonal rule,
// same-frame presses in table order, the enter assignment and modifier keys.
TEST(PadInput, ScriptsPostExactKeySequences) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* script;
        int frames;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"up held, then left: left dropped", nullptr, "1 up\n1 up+left\n1 -", 3, {"1 11 1 0 0", "3 12 1 0 0"}},
        {"left held, then up: up dropped", nullptr, "1 left\n1 up+left\n1 -", 3, {"1 11 3 0 0", "3 12 3 0 0"}},
        {"both in one frame: up goes through", nullptr, "1 up+left\n1 -", 2, {"1 11 1 0 0", "2 12 1 0 0"}},
        {"down+right after right", nullptr, "1 right\n2 down+right\n1 -", 4, {"1 11 4 0 0", "4 12 4 0 0"}},
        {"raw directions pass diagonals", [] { EXPECT_EQ(qorHuxPadSetRawDirections(1), 1); },
         "2 up+left\n2 -", 4, {"1 11 1 0 0", "2 11 3 0 0", "3 12 1 0 0", "4 12 3 0 0"}},
        {"two buttons, two frames, table order", nullptr, "2 face2+face1\n2 -", 4,
         {"1 11 1a 0 0", "2 11 1b 0 0", "3 12 1a 0 0", "4 12 1b 0 0"}},
        {"every key of the table, in table order", [] { qorHuxPadSetRawDirections(1); }, "13 0x1F3F9\n13 -", 26,
         {"1 11 1 0 0", "2 11 2 0 0", "3 11 3 0 0", "4 11 4 0 0", "5 11 1a 0 0", "6 11 1b 0 0",
          "7 11 1c 0 0", "8 11 1d 0 0", "9 11 1e 0 0", "10 11 1f 0 0", "11 11 5 0 0", "12 11 6 0 0",
          "13 11 7 0 0", "14 12 1 0 0", "15 12 2 0 0", "16 12 3 0 0", "17 12 4 0 0", "18 12 1a 0 0",
          "19 12 1b 0 0", "20 12 1c 0 0", "21 12 1d 0 0", "22 12 1e 0 0", "23 12 1f 0 0", "24 12 5 0 0",
          "25 12 6 0 0", "26 12 7 0 0"}},
        {"enter assignment 1 swaps the face buttons", [] { qorHuxPadSetEnterButton(1); },
         "1 face2\n1 -\n1 face1\n1 -", 4, {"1 11 1a 0 0", "2 12 1a 0 0", "3 11 1b 0 0", "4 12 1b 0 0"}},
        {"modifier slot 0 on the left shoulder", [] { EXPECT_EQ(qorHuxPadSetModifierKey(0x1E, 0), 0x11); },
         "1 lshoulder\n1 lshoulder+face1\n1 lshoulder\n1 -", 4, {"2 11 1a 1 0", "3 12 1a 1 0"}},
        {"modifiers in slots 1 and 3", [] {
             qorHuxPadSetModifierKey(0x1E, 1);
             qorHuxPadSetModifierKey(0x1F, 3);
         },
         "1 lshoulder+rshoulder+start\n1 -", 2, {"1 11 7 a 0", "2 12 7 0 0"}},
        {"bits outside the table post nothing", nullptr, "2 0x20000\n1 up", 3, {"3 11 1 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDriver driver(CallerDisplay());
        if (c.setup) c.setup();
        EXPECT_EQ(Play(driver, c.script, c.frames), c.events);
    }
}

// The first repeat comes at the 12th update after the press, then every 3rd, with flag 0x80,
// and each key down of a direction queues a focus move behind it.
TEST(PadInput, HeldKeysRepeat) {
    {
        FrameDriver driver(CallerDisplay());
        ASSERT_TRUE(driver.Script("30 down\n1 -"));
        driver.Frames(31);
        const std::vector<FrameDriver::Posted> posted = driver.TakePosted();
        EXPECT_EQ(Describe(posted), (std::vector<std::string>{"1 11 2 0 0", "13 11 2 80 0", "16 11 2 80 0",
                                                              "19 11 2 80 0", "22 11 2 80 0", "25 11 2 80 0",
                                                              "28 11 2 80 0", "31 12 2 0 0"}));
        const std::vector<std::string> all = Describe(posted, true);
        ASSERT_GE(all.size(), 4u);
        EXPECT_EQ(all[2], "13 11 2 80 0");
        EXPECT_EQ(all[3], "13 83 2 80 0");
        EXPECT_EQ(all.back(), "31 12 2 0 0");  // a key up moves no focus
    }

    // The pad's timers follow the frame length; the second source's count one frame an update.
    FrameDriver doubled(CallerDisplay(2.0f));
    EXPECT_EQ(Play(doubled, "9 face3 remote 0x10\n1 - remote 0", 14),
              (std::vector<std::string>{"1 11 1c 0 0", "2 11 4b 0 2", "7 11 1c 80 0", "9 11 1c 80 0",
                                        "10 12 1c 0 0", "11 12 4b 0 2"}));
}

// The second source posts only in frames the pad posted nothing; a frame without a remote record
// keeps the last keys.
TEST(PadInput, RemoteSharesTheGate) {
    FrameDriver driver(CallerDisplay());
    EXPECT_EQ(Play(driver, "1 up remote 0x401\n1 up\n1 - remote 0x400\n2 -\n1 - remote 0\n1 - remote 0x80\n1 - remote 0", 8),
              (std::vector<std::string>{"1 11 1 0 0", "2 11 50 0 2", "3 12 1 0 0", "4 12 50 0 2",
                                        "5 11 54 0 2", "6 12 54 0 2", "7 11 4f 0 2", "8 12 4f 0 2"}));
    EXPECT_EQ(qorHuxRemoteGetButtons(), 0u);
}

TEST(PadInput, AnalogDeadZone) {
    FrameDriver driver(CallerDisplay());
    const char* kScript = "1 - stick 20 20\n2 - stick 40 0\n1 - stick 3 -30\n1 -\n1 - stick 0 -33\n1 -";
    EXPECT_EQ(Play(driver, kScript, 7), std::vector<std::string>{}) << "analog is off by default";

    EXPECT_EQ(qorHuxPadEnableAnalog(), kCtrlModeDigital);
    EXPECT_EQ(qorHuxPadGetSamplingMode(), 1);
    EXPECT_EQ(Play(driver, kScript, 7),
              (std::vector<std::string>{"9 21 40 0", "10 21 40 0", "11 22 0 0", "13 21 0 -33", "14 22 0 0"}));

    struct Zone {
        int32_t radius;
        int32_t stick;
        bool moves;
    };
    // radius² saturates instead of wrapping to a negative zone that every position leaves.
    for (const Zone& zone : {Zone{64, 64, false}, Zone{64, 65, true}, Zone{-40, 41, true}, Zone{50000, 127, false},
                             Zone{50000, 0, false}}) {
        qorHuxPadSetAnalogDeadZone(zone.radius);
        const std::string script = "1 - stick " + std::to_string(zone.stick) + " 0\n1 -";
        const std::vector<std::string> events = Play(driver, script, 2);
        EXPECT_EQ(events.size(), zone.moves ? 2u : 0u) << zone.radius << " " << zone.stick;
    }

    EXPECT_EQ(qorHuxPadDisableAnalog(), kCtrlModeAnalog);
    EXPECT_EQ(qorHuxPadGetSamplingMode(), 0);
    EXPECT_TRUE(Play(driver, "1 - stick 100 100", 1).empty());
}

// A failing sampling-mode call leaves analog events as they were and is handed back; the hooks
// can be replaced.
TEST(PadInput, SamplingModeFailuresAndHooks) {
    FrameDriver driver(CallerDisplay());
    CtrlControl::FailSamplingMode(HostError::kNotAvailable);
    EXPECT_EQ(qorHuxPadEnableAnalog(), HostError::kNotAvailable);
    EXPECT_EQ(qorHuxPadGetSamplingMode(), HostError::kNotAvailable);
    CtrlControl::FailSamplingMode(0);
    EXPECT_TRUE(Play(driver, "1 - stick 100 0", 1).empty());

    static int s_setterCalls;
    s_setterCalls = 0;  // counts this run's calls, however often the test runs in the process
    qorHuxPadSetSamplingModeSetter([](int) { return ++s_setterCalls; });
    qorHuxPadSetSamplingModeGetter([](int* mode) {
        *mode = 7;
        return 0;
    });
    EXPECT_EQ(qorHuxPadEnableAnalog(), 1);
    EXPECT_EQ(qorHuxPadGetSamplingMode(), 0);
    qorHuxPadSetReadHook([]() -> uint32_t { return 0x8; });
    qorHuxPadSetAnalogHook([](int32_t* x, int32_t* y) {
        *x = INT32_MIN;  // squares beyond 32 bits
        *y = 0;
    });
    qorHuxRemoteSetReadHook([]() -> uint32_t { return 0x2; });
    driver.Frames(2);
    EXPECT_EQ(Describe(driver.TakePosted()),
              (std::vector<std::string>{"2 11 7 0 0", "2 21 -2147483648 0", "3 21 -2147483648 0", "3 11 51 0 2"}));
    EXPECT_EQ(qorHuxPadGetButtons(), 0x8u);
    qorHuxPadSetReadHook(nullptr);
    qorHuxPadSetAnalogHook(nullptr);
    driver.Frame();
    EXPECT_EQ(qorHuxPadGetButtons(), 0u);
}

// Locked sources post nothing (the pad still reads, the second source does not); a key held
// across the lock is released after it; an unlock without a lock does not lock input for good.
TEST(PadInput, Locks) {
    FrameDriver driver(CallerDisplay());
    qorHuxPadLock();
    qorHuxPadLock();
    qorHuxRemoteLock();
    const int reads = CtrlControl::GetState().reads;
    const int remoteReads = TzoBridgeControl::GetState().remoteReads;
    EXPECT_TRUE(Play(driver, "3 up remote 0x4", 3).empty());
    EXPECT_EQ(CtrlControl::GetState().reads, reads + 3);
    EXPECT_EQ(TzoBridgeControl::GetState().remoteReads, remoteReads);
    EXPECT_EQ(qorHuxPadGetButtons(), 0u) << "a locked read is discarded";
    qorHuxPadUnlock();
    EXPECT_TRUE(Play(driver, "1 up remote 0x4", 1).empty());
    qorHuxPadUnlock();
    qorHuxRemoteUnlock();
    EXPECT_EQ(Play(driver, "1 up remote 0x4\n1 up\n1 - remote 0\n1 -", 4),
              (std::vector<std::string>{"5 11 1 0 0", "6 11 52 0 2", "7 12 1 0 0", "8 12 52 0 2"}));

    // Held when the lock begins, released during it: the key up comes after the unlock.
    EXPECT_EQ(Play(driver, "1 left", 1), std::vector<std::string>{"9 11 3 0 0"});
    qorHuxPadLock();
    EXPECT_TRUE(Play(driver, "2 -", 2).empty());
    qorHuxPadUnlock();
    EXPECT_EQ(Play(driver, "1 -", 1), std::vector<std::string>{"12 12 3 0 0"});

    qorHuxPadUnlock();  // unmatched
    qorHuxRemoteUnlock();
    EXPECT_EQ(Play(driver, "1 home", 1), std::vector<std::string>{"13 11 5 0 0"});
    qorHuxPadLock();
    qorHuxRemoteLock();
    const int before = TzoBridgeControl::GetState().remoteReads;
    EXPECT_TRUE(Play(driver, "1 -", 1).empty());
    EXPECT_EQ(TzoBridgeControl::GetState().remoteReads, before);
    qorHuxPadUnlock();
    qorHuxRemoteUnlock();
    EXPECT_EQ(Play(driver, "1 -", 1), std::vector<std::string>{"15 12 5 0 0"});
    EXPECT_EQ(TzoBridgeControl::GetState().remoteReads, before + 1);
}

TEST(PadInput, SettingsAndSystemButtonMasks) {
    FrameDriver driver(CallerDisplay());
    EXPECT_EQ(qorHuxPadSetModifierKey(0x1C, -1), -1);
    EXPECT_EQ(qorHuxPadSetModifierKey(0x1C, 4), -1);
    EXPECT_EQ(qorHuxPadSetModifierKey(0x1C, 3), 0x14);
    EXPECT_EQ(qorHuxPadSetModifierKey(0x14, 3), 0x1C);
    EXPECT_EQ(qorHuxPadSetRawDirections(1), 1);
    EXPECT_EQ(qorHuxPadSetRawDirections(0), 0);

    struct Masks {
        uint32_t setting;
        int32_t assignment;
        uint32_t a, b, c, d;
    };
    const Masks table[] = {
        {0, 0, 0xF3F9, 0xE9F3F9, 0x2000, 0x33}, {1, 0, 0xF0F9, 0xE9F0F9, 0x2000, 0x3F},
        {2, 0, 0xF3F9, 0xE9F3F9, 0x400, 0x433}, {3, 0, 0xF0F9, 0xE9F0F9, 0x400, 0x43F},
        {0, 1, 0xF3F9, 0xE9F3F9, 0x4000, 0x33}, {1, 1, 0xF0F9, 0xE9F0F9, 0x4000, 0x3F},
        {2, 1, 0xF3F9, 0xE9F3F9, 0x400, 0x433}, {3, 1, 0xF0F9, 0xE9F0F9, 0x400, 0x43F},
    };
    uint32_t previous = 0;
    for (const Masks& m : table) {
        qorHuxPadSetEnterButton(m.assignment);
        EXPECT_EQ(qorHuxPadGetEnterButton(), m.assignment);
        EXPECT_EQ(qorHuxPadSetSystemButtons(m.setting), previous);
        previous = m.setting;
        const TzoBridgeControl::State state = TzoBridgeControl::GetState();
        EXPECT_EQ(state.systemButtonMasks[0], m.a) << m.setting << "/" << m.assignment;
        EXPECT_EQ(state.systemButtonMasks[1], m.b) << m.setting << "/" << m.assignment;
        EXPECT_EQ(state.systemButtonMasks[2], m.c) << m.setting << "/" << m.assignment;
        EXPECT_EQ(state.systemButtonMasks[3], m.d) << m.setting << "/" << m.assignment;
    }
    // The enter assignment hands the masks over too.
    const int calls = TzoBridgeControl::GetState().maskCalls;
    qorHuxPadSetEnterButton(0);
    EXPECT_EQ(TzoBridgeControl::GetState().maskCalls, calls + 1);
}
