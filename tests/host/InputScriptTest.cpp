/*
 * Checks the text format for scripted input and its playback. The first tests hand script text to
 * the parser and look at the spans, frame totals and error records it gives back, including the
 * caps on size and the refusal of files that cannot be read. The later ones load a parsed script
 * into the input source, step it a frame at a time and read the controller and the remote bridge,
 * which both answer from that one current frame. The source, controller and bridge keep state
 * between calls, so a test resets those whose state it relies on before it starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "huxhost/input/Ctrl.h"
#include "huxhost/input/InputScript.h"
#include "support/TestEnv.h"
#include "huxhost/shell/TzoBridge.h"

namespace {

using InputScript::Error;
using InputScript::Script;

// EXPECT rather than ASSERT, because a gtest ASSERT cannot return from a function with a value.
// After a failed parse the caller still gets a script, one without spans, so check the span count
// before indexing.
Script ParseOk(const std::string& text) {
    Script script;
    Error error;
    EXPECT_TRUE(InputScript::Parse(text.data(), text.size(), &script, &error)) << error.message;
    return script;
}

}  // namespace

// Seven lines give five spans, since the comment line and the blank one add none: 3 + 12 + 1 + 2 +
// 1 = 19 frames. The text also mixes a CRLF ending, a tab, leading spaces and a last line without
// its newline.
TEST(InputScript, SpansWithButtonsStickRemoteAndComments) {
    const Script script = ParseOk(
        "# a menu walk\n"
        "\n"
        "3 -\n"
        "12 up+left   # a diagonal\r\n"
        "  1\t0x4000 stick -128 127\n"
        "2 face1+face2+face3+face4+lshoulder+rshoulder+home+select+start remote 0x410 stick 5 -6\n"
        "1 down+right remote 7");
    ASSERT_EQ(script.spans.size(), 5u);
    EXPECT_EQ(script.totalFrames, 19u);
    EXPECT_EQ(script.spans[0].frames, 3u);
    EXPECT_EQ(script.spans[0].sample.buttons, 0u);
    EXPECT_FALSE(script.spans[0].sample.hasRemote);
    EXPECT_EQ(script.spans[1].sample.buttons, 0x90u);
    EXPECT_EQ(script.spans[2].sample.buttons, 0x4000u);
    EXPECT_EQ(script.spans[2].sample.stickX, -128);
    EXPECT_EQ(script.spans[2].sample.stickY, 127);
    // Nine names, nine bits: no two buttons share one, nor do they overlap the four directions in
    // 0x90 and 0x60.
    EXPECT_EQ(script.spans[3].sample.buttons, 0x1F309u);
    EXPECT_TRUE(script.spans[3].sample.hasRemote);
    EXPECT_EQ(script.spans[3].sample.remote, 0x410u);
    EXPECT_EQ(script.spans[3].sample.stickX, 5);
    EXPECT_EQ(script.spans[3].sample.stickY, -6);
    EXPECT_EQ(script.spans[4].sample.buttons, 0x60u);
    // The remote word is read as decimal here and as hex with the 0x prefix above.
    EXPECT_EQ(script.spans[4].sample.remote, 7u);
    EXPECT_TRUE(ParseOk("").spans.empty());
}

TEST(InputScript, ErrorsNameTheLine) {
    struct Case {
        // Owns its text, because the row with the long line is built from a temporary.
        std::string text;
        int line;
        const char* words;
    };
    // The comment counts towards the length: 6 bytes of "1 - # " and 256 of x are over the bound,
    // though the span itself is good.
    const std::string longLine = "1 - # " + std::string(InputScript::kMaxLineBytes, 'x');
    const Case cases[] = {
        {"1 -\n0 up\n", 2, "frame count '0'"},
        {"1000001 -", 1, "frame count"},
        {"x -", 1, "frame count 'x'"},
        {"\n\n5", 3, "buttons missing"},
        {"1 up+jump", 1, "unknown button 'jump'"},
        {"1 up+", 1, "empty button name"},
        {"1 0x", 1, "bad hex button word"},
        {"1 0x123456789", 1, "bad hex button word"},
        {"1 0xG", 1, "bad hex button word"},
        {"1 - stick 1", 1, "stick takes two numbers"},
        {"1 - stick 128 0", 1, "stick takes two numbers"},
        {"1 - stick 0 -129", 1, "stick takes two numbers"},
        {"1 - stick 0 0 stick 0 0", 1, "stick given twice"},
        {"1 - remote", 1, "remote takes"},
        {"1 - remote 4294967296", 1, "remote takes"},
        {"1 - remote 1 remote 2", 1, "remote given twice"},
        {"1 - turbo", 1, "unexpected 'turbo'"},
        {"1 -\n" + longLine, 2, "longer than 256 bytes"},
        {std::string("1 up\x01"), 1, "unknown button 'up?'"},
    };
    for (const Case& c : cases) {
        Script script;
        // A stale total, to show that a failed parse clears the script it was given, even when
        // earlier lines were good.
        script.totalFrames = 99;
        Error error;
        EXPECT_FALSE(InputScript::Parse(c.text.data(), c.text.size(), &script, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error.message;
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
        EXPECT_TRUE(script.spans.empty());
        EXPECT_EQ(script.totalFrames, 0u);
    }
}

TEST(InputScript, SizeCaps) {
    Script script;
    Error error;
    // Nothing but line ends, so only the size of the whole text can be at fault; such an error
    // belongs to no line and reports 0.
    const std::string huge(InputScript::kMaxTextBytes + 1, '\n');
    EXPECT_FALSE(InputScript::Parse(huge.data(), huge.size(), &script, &error));
    EXPECT_EQ(error.line, 0);

    std::string many;
    for (size_t i = 0; i <= InputScript::kMaxSpans; ++i) many += "1 -\n";
    EXPECT_FALSE(InputScript::Parse(many.data(), many.size(), &script, &error));
    EXPECT_EQ(error.line, static_cast<int>(InputScript::kMaxSpans) + 1);

    std::string long_run;
    // Each count is within the limit for one line; it is the sum that fails. Ten lines make
    // 10,000,000 frames and pass, the eleventh makes 11,000,000.
    for (int i = 0; i < 11; ++i) long_run += "1000000 up\n";
    EXPECT_FALSE(InputScript::Parse(long_run.data(), long_run.size(), &script, &error));
    EXPECT_EQ(error.line, 11);
    EXPECT_NE(error.message.find("frames in all"), std::string::npos);

    EXPECT_FALSE(InputScript::ParseFile("/nonexistent/input.txt", &script, &error));
    EXPECT_EQ(error.line, 0);
    // A file that is not there is named with the system's reason.
    EXPECT_EQ(error.cause, ENOENT);
    EXPECT_EQ(error.message, "cannot open the input script /nonexistent/input.txt: No such file or directory");

    // A FIFO at the name is refused at once, not waited on for a writer.
    const std::string fifo = TestEnv::MakeTempFolder("input-fifo") + "/input.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(TestEnv::Unblocked(fifo, [&] { return InputScript::ParseFile(fifo, &script, &error); }));
    EXPECT_EQ(error.message, "cannot read the input script " + fifo + ": it is not a regular file");
}

// The controller and the bridge answer from the frame the source was stepped to; after the
// script the input is idle and the remote read reports no new record.
TEST(InputSource, ControllerAndRemoteReadTheCurrentFrame) {
    InputSource::Reset();
    CtrlControl::Reset();
    TzoBridgeControl::Reset();
    InputSource::Load(ParseOk("2 up stick 40 -3 remote 0x10\n1 face1"));
    EXPECT_EQ(InputSource::Queued(), 3u);

    QorCtrlData data{};
    QorTzoRemoteRecord record{};
    // Loading does not make a frame current: the first step moves onto frame 1 of the 3 queued.
    ASSERT_TRUE(InputSource::NextFrame());
    EXPECT_EQ(qorCtrlReadBufferPositive(&data, 1), 1);
    EXPECT_EQ(data.buttons, InputScript::kUp);
    EXPECT_EQ(data.stickX, 128);  // digital mode: centred
    EXPECT_EQ(qorCtrlSetSamplingMode(kCtrlModeAnalog), kCtrlModeDigital);
    // Room for four samples still yields one, and the same frame can be read again without a step.
    // In analog mode the script's signed stick is offset by 128: 40 gives 168 and -3 gives 125.
    EXPECT_EQ(qorCtrlReadBufferPositive(&data, 4), 1);
    EXPECT_EQ(data.stickX, 168);
    EXPECT_EQ(data.stickY, 125);
    EXPECT_EQ(qorTzoBridgeReadRemote(&record), 1);
    EXPECT_EQ(record.keys, 0x10u);
    EXPECT_EQ(record.size, sizeof record);

    ASSERT_TRUE(InputSource::NextFrame());
    // Two steps, over the second frame of the first span and onto the one frame of the second.
    ASSERT_TRUE(InputSource::NextFrame());
    EXPECT_EQ(qorCtrlReadBufferPositive(&data, 1), 1);
    EXPECT_EQ(data.buttons, InputScript::kFace1);
    EXPECT_EQ(data.stickX, 128);
    // A marker: with no remote in the span the read returns 0 and must leave the caller's record
    // alone.
    record.keys = 0x55;
    EXPECT_EQ(qorTzoBridgeReadRemote(&record), 0);
    EXPECT_EQ(record.keys, 0x55u);

    // The step past the end returns false but still counts, so the frame number is 4 after a
    // script of 3.
    EXPECT_FALSE(InputSource::NextFrame());
    EXPECT_EQ(qorCtrlReadBufferPositive(&data, 1), 1);
    EXPECT_EQ(data.buttons, 0u);
    EXPECT_EQ(InputSource::FrameNumber(), 4u);
    EXPECT_EQ(qorCtrlReadBufferPositive(nullptr, 1), HostError::kBadArgument);
    EXPECT_EQ(qorCtrlReadBufferPositive(&data, 0), HostError::kBadArgument);
    EXPECT_EQ(qorTzoBridgeReadRemote(nullptr), 0);
    // Refused reads count too: four good controller reads and two with bad arguments, and for the
    // remote one record, one without news and one null.
    EXPECT_EQ(CtrlControl::GetState().reads, 6);
    EXPECT_EQ(TzoBridgeControl::GetState().remoteReads, 3);
}

TEST(InputSource, SamplingModeFailuresAndMasks) {
    CtrlControl::Reset();
    int mode = -1;
    EXPECT_EQ(qorCtrlSetSamplingMode(2), HostError::kBadArgument);
    // The set failure stays on until it is cleared with 0, and applies to both setting and getting
    // the mode.
    CtrlControl::FailSamplingMode(HostError::kNotAvailable);
    EXPECT_EQ(qorCtrlSetSamplingMode(kCtrlModeAnalog), HostError::kNotAvailable);
    EXPECT_EQ(qorCtrlGetSamplingMode(&mode), HostError::kNotAvailable);
    CtrlControl::FailSamplingMode(0);
    EXPECT_EQ(qorCtrlGetSamplingMode(&mode), 0);
    // The analog request made during the failure did not take effect.
    EXPECT_EQ(mode, kCtrlModeDigital);

    TzoBridgeControl::Reset();
    EXPECT_EQ(qorTzoBridgeSetSystemButtonMasks(1, 2, 3, 4), 0);
    const TzoBridgeControl::State state = TzoBridgeControl::GetState();
    EXPECT_EQ(state.maskCalls, 1);
    // The masks are kept in argument order, so the last index holds the fourth.
    EXPECT_EQ(state.systemButtonMasks[3], 4u);
}
