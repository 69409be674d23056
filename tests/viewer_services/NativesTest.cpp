// Page-callable natives through the slot table the engine is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hux/DebugPrint.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Kord.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/kernel/Registry.h"
#include "quillview/QuillViewNatives.h"
#include "quillview/QuillViewSettings.h"
#include "support/TestEnv.h"
#include "ViewerCoreStub.h"

namespace {

// The engine's libraries as these tests need them: set-proxy and save answer what is set.
struct FakeEngine {
    // Returned by FakeSetProxy, so a test can choose the code that the native has to translate.
    int setProxyResult = 0;
    int saveResult = 0;
    std::string token;
    std::vector<BrowserSettings> saved;
    std::vector<std::string> opened;
    int authCloses = 0;
};
// The library entries are plain functions and reach the current test's record through this. SetUp
// sets it before publishing the libraries, and TearDown withdraws them before clearing it, so no
// published entry meets a null.
FakeEngine* s_engine = nullptr;

int FakeSetProxy(void*, const char* token) {
    s_engine->token = token;
    return s_engine->setProxyResult;
}
int FakeAuthOpen(void* context, const EngineWord*) {
    // The text goes 8 bytes into the context, which is where the sysQuillviewAuthOpen native takes
    // its answer from; the test expects this same text back.
    std::strcpy(static_cast<char*>(context) + 8, "signed-in");
    return 0;
}
int FakeAuthClose(void*) {
    ++s_engine->authCloses;
    return 0;
}
int FakeSave(const void* block) {
    // Copies the whole block. The caller wipes its own after the save, so a stored pointer would
    // show only zeros by the time the test looks.
    s_engine->saved.push_back(*static_cast<const BrowserSettings*>(block));
    return s_engine->saveResult;
}
int FakeOpenUrl(const char* address, const char*, int) {
    s_engine->opened.push_back(address);
    return 0;
}
// The sixth word carries the address for the result, so the peak is written there and the return
// value reports only success.
int FakePeak(int, const EngineWord* words) {
    *reinterpret_cast<EngineWord*>(words[5]) = 4242;
    return 0;
}

const QorQVAuthModule kAuth = {sizeof(QorQVAuthModule), FakeAuthOpen, FakeSetProxy, FakeAuthClose};
QorQVUIModule MakeUi() {
    QorQVUIModule ui{};
    ui.size = sizeof ui;
    ui.saveSettings = FakeSave;
    ui.openUrl = FakeOpenUrl;
    ui.getHeapUsePeak = FakePeak;
    return ui;
}
const QorQVUIModule kUi = MakeUi();

// Combines the registered user word and the argument count in one number, which shows both
// arrived: user 3 with two arguments gives 302.
int Answer42(EngineWord, int count, const char* const*, EngineWord user, int* kind, EngineWord* value, EngineWord,
             EngineWord, EngineWord) {
    *kind = 0;
    *value = user * 100 + count;
    return 0;
}

class ViewerNatives : public ::testing::Test {
protected:
    void SetUp() override {
        ViewerCoreStub::Reset();
        // The slot table is shared by the whole process, so natives registered by an earlier test
        // would change the counts expected here.
        QuillViewResetNatives();
        s_engine = &engine;
        ModuleService::PublishLibrary(kQorQVAuthLibrary, &kAuth);
        ModuleService::PublishLibrary(kQorQVUILibrary, &kUi);
        // Each test gets a registry file in a temporary folder, which keeps stored settings away
        // from the other tests.
        HostControl::SetRegistryFile(TestEnv::MakeTempFolder("viewer-natives") + "/registry.txt");
    }
    void TearDown() override {
        ModuleService::WithdrawLibrary(kQorQVAuthLibrary, &kAuth);
        ModuleService::WithdrawLibrary(kQorQVUILibrary, &kUi);
        s_engine = nullptr;
    }

    // Calls the slot of that method as the engine does: its dispatch with its own address.
    int Call(const char* method, std::vector<const char*> args, int* kind, EngineWord* value) {
        // A method without a slot gives -99, which keeps a missing native apart from the -1 of a
        // refused call.
        ExtNativeSlot* slot = Find(method);
        if (!slot) return -99;
        return slot->dispatch(7, static_cast<int>(args.size()), args.data(), reinterpret_cast<EngineWord>(slot), kind,
                              value, 0, 0, 0);
    }
    ExtNativeSlot* Find(const char* method) {
        void* table = nullptr;
        int count = 0;
        if (QuillViewGetNativeTable(&table, &count) != 0) return nullptr;
        for (int i = 0; i < count; ++i) {
            auto* slot = static_cast<ExtNativeSlot**>(table)[i];
            if (std::strcmp(slot->method, method) == 0) return slot;
        }
        return nullptr;
    }
    int Count() {
        void* table = nullptr;
        int count = 0;
        QuillViewGetNativeTable(&table, &count);
        return count;
    }
    // The test framework builds a new fixture for each test, so the recorded lists and chosen
    // results start fresh.
    FakeEngine engine;
};

TEST_F(ViewerNatives, RegistryOverwritesByMethodAndHolds96) {
    ASSERT_EQ(0, QuillViewRegisterBuiltinNatives(1));
    EXPECT_EQ(6, Count());
    // The method name alone is the key: a different MIME type does not make a second entry but
    // overwrites the built-in one, so the count stays 6.
    EXPECT_EQ(0, QuillViewRegisterNative("application/x-other", "sysGetEnv", Answer42, 3, 0));
    EXPECT_EQ(6, Count());
    EXPECT_STREQ("application/x-other", Find("sysGetEnv")->mime);
    int kind = -1;
    EngineWord value = 0;
    EXPECT_EQ(0, Call("sysGetEnv", {"a", "b"}, &kind, &value));
    EXPECT_EQ(302, value);

    static char names[96][12];
    // The six built-ins are already in, so counting from 6 adds 90 more and fills the table to
    // exactly 96.
    for (int i = 6; i < 96; ++i) {
        std::snprintf(names[i], sizeof names[i], "m%d", i);
        ASSERT_EQ(0, QuillViewRegisterNative(kExtPluginMime, names[i], Answer42, i, 0));
    }
    EXPECT_EQ(96, Count());
    EXPECT_EQ(-1, QuillViewRegisterNative(kExtPluginMime, "oneTooMany", Answer42, 0, 0));
    EXPECT_EQ(0, QuillViewRegisterNative(kExtPluginMime, "m95", Answer42, 5, 0));  // replacing still works
    EXPECT_EQ(0, Call("m95", {}, &kind, &value));
    // The replaced entry answers with its new user word: 5 * 100 with no arguments is 500, where
    // the old one would give 9500.
    EXPECT_EQ(500, value);

    for (auto [mime, method] : {std::pair<const char*, const char*>{"", "x"}, {kExtPluginMime, ""}, {nullptr, "x"},
                                {kExtPluginMime, nullptr}})
        EXPECT_EQ(-1, QuillViewRegisterNative(mime, method, Answer42, 0, 0));
    EXPECT_EQ(-1, QuillViewRegisterNative(kExtPluginMime, "x", nullptr, 0, 0));
}

TEST_F(ViewerNatives, DispatchTakesOnlyTheStartOfAUsedSlot) {
    ASSERT_EQ(0, QuillViewRegisterNative(kExtPluginMime, "a", Answer42, 1, 0));
    ASSERT_EQ(0, QuillViewRegisterNative(kExtPluginMime, "b", Answer42, 2, 0));
    ExtNativeSlot* slot = Find("a");
    int kind = -1;
    EngineWord value = 0;
    const auto base = reinterpret_cast<EngineWord>(slot);
    // Two slots are in use. These addresses point 4 and 8 bytes into the first, one slot before
    // it, one slot past the second, and to zero; none is the start of a used slot, so each must be
    // refused.
    const EngineWord addresses[] = {base + 4, base + 8, base - static_cast<EngineWord>(sizeof *slot),
                                    base + 2 * static_cast<EngineWord>(sizeof *slot), 0};
    for (EngineWord address : addresses)
        EXPECT_EQ(-1, QuillViewNativeDispatch(0, 0, nullptr, address, &kind, &value, 0, 0, 0)) << address - base;
    // One slot further on is the start of "b", so it is accepted and answers with user word 2: 2 *
    // 100 + 0 = 200.
    EXPECT_EQ(0, QuillViewNativeDispatch(0, 0, nullptr, base + static_cast<EngineWord>(sizeof *slot), &kind, &value,
                                         0, 0, 0));
    EXPECT_EQ(200, value);
}

TEST_F(ViewerNatives, SystemMethods) {
    ASSERT_EQ(0, QuillViewRegisterBuiltinNatives(0));
    // Set before the headers are built, because sysGetEnv answers from them and the product code
    // depends on the region.
    KordControl::SetRegion(0, 3);
    QuillViewBuildHeaders(0, nullptr);
    int kind = -1;
    EngineWord value = 0;
    ASSERT_EQ(0, Call("sysGetEnv", {"x-vel-productcode"}, &kind, &value));
    // Kind 1 marks the value as the address of a text, which is why it is cast back to a string
    // below.
    EXPECT_EQ(1, kind);
    EXPECT_STREQ("J1", reinterpret_cast<const char*>(value));
    ASSERT_EQ(0, Call("sysGetEnv", {"Cookie"}, &kind, &value));
    // A name with nothing to give is still a success with value 0; only a missing or null argument
    // is an error.
    EXPECT_EQ(0, value);
    EXPECT_EQ(-1, Call("sysGetEnv", {}, &kind, &value));
    EXPECT_EQ(-1, Call("sysGetEnv", {nullptr}, &kind, &value));
    ASSERT_EQ(0, Call("sysGetTotalHeapSize", {}, &kind, &value));
    EXPECT_EQ(0x280000, value);
    ASSERT_EQ(0, Call("sysGetHeapUsePeak", {}, &kind, &value));
    EXPECT_EQ(4242, value);
    ASSERT_EQ(0, Call("sysQuillviewAuthOpen", {}, &kind, &value));
    EXPECT_EQ(1, kind);
    EXPECT_STREQ("signed-in", reinterpret_cast<const char*>(value));
    ASSERT_EQ(0, Call("sysQuillviewAuthClose", {}, &kind, &value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(1, engine.authCloses);
    // Called without a place for the kind, these natives must refuse and not write through null.
    for (const char* method : {"sysGetEnv", "sysQuillviewAuthOpen", "sysQuillviewSetProxyConf", "sysGetTotalHeapSize"})
        EXPECT_EQ(-1, Call(method, {"x"}, nullptr, &value)) << method;
}

// 40 characters is the one token length accepted here; 39 and 41 are both refused below.
const std::string kToken(40, 't');

TEST_F(ViewerNatives, ProxyArguments) {
    ASSERT_EQ(0, QuillViewRegisterBuiltinNatives(0));
    const std::string long128(128, 'l');
    const std::string result482 = "http://r/" + std::string(473, 'r');
    const std::string result483 = result482 + "r";
    struct Case {
        std::vector<std::string> args;
        int result;
    };
    // Builds the nine arguments in the order the native expects, with the port and the two flags
    // fixed so that a case varies only what it tests.
    auto args = [&](std::string token, std::string mode, std::string address, std::string user, std::string pass,
                    std::string result) {
        return std::vector<std::string>{token, mode, address, "8080", "1", "1", user, pass, result};
    };
    const Case cases[] = {
        {args(kToken, "1", "proxy", "u", "p", "http://r/"), 0},
        {args(kToken.substr(1), "1", "proxy", "u", "p", "http://r/"), -1},   // 39-character token
        {args(kToken + "t", "1", "proxy", "u", "p", "http://r/"), -1},
        {args(kToken, "3", "proxy", "u", "p", "http://r/"), -1},
        {args(kToken, "-1", "proxy", "u", "p", "http://r/"), -1},
        {args(kToken, "1", long128, "u", "p", "http://r/"), -1},
        {args(kToken, "1", "proxy", long128, "p", "http://r/"), -1},
        {args(kToken, "1", "proxy", "u", long128, "http://r/"), -1},
        {args(kToken, "2", "proxy", "u", long128, "http://r/"), 0},           // mode 2 ignores them
        {args(kToken, "1", "proxy", "u", "p", result482), 0},
        {args(kToken, "1", "proxy", "u", "p", result483), -1},
        {{kToken, "0", "", "", "", "", "", ""}, -1},                           // eight arguments
    };
    for (const Case& c : cases) {
        std::vector<const char*> texts;
        for (const std::string& a : c.args) texts.push_back(a.c_str());
        // Cleared so that a token left by the case before cannot make a refused call look as if it
        // had gone through.
        engine.token.clear();
        int kind = -1;
        EngineWord value = 9;
        EXPECT_EQ(c.result, Call("sysQuillviewSetProxyConf", texts, &kind, &value)) << c.args[0].size() << " " << c.args[1];
        // A refused call reaches neither the authentication module nor the registry.
        EXPECT_EQ(c.result != 0 ? "" : kToken, engine.token);
    }
}

TEST_F(ViewerNatives, ProxyResultCodes) {
    ASSERT_EQ(0, QuillViewRegisterBuiltinNatives(0));
    // In mode 0 the proxy fields may all be empty, but the nine places must still be there.
    std::vector<const char*> texts = {kToken.c_str(), "0", "", "", "", "", "", "", ""};
    // The native returns 0 whenever its arguments are accepted and reports the outcome in the
    // value. Two of the codes become -1 and the third -2, while 5, which has no entry of its own,
    // counts as success with 0.
    for (auto [code, expected] : {std::pair{static_cast<int>(0x80108e29u), -1}, {static_cast<int>(0x80108e2au), -1},
                                  {static_cast<int>(0x80108e2bu), -2}, {5, 0}}) {
        engine.setProxyResult = code;
        int kind = -1;
        EngineWord value = 9;
        EXPECT_EQ(0, Call("sysQuillviewSetProxyConf", texts, &kind, &value));
        EXPECT_EQ(expected, value);
    }
}

// The settings the native lays out, answered as the save question would be.
class ViewerProxySave : public ViewerNatives {
protected:
    void SetUp() override {
        ViewerNatives::SetUp();
        // Gives every settings key a recognisable value, 7 for numbers and "kept" for texts, so a
        // test can tell a setting that was preserved from one that was overwritten. The base
        // set-up must run first, since it chooses the registry file. The text length 5 includes
        // the terminator.
        const SettingsKey* keys = QuillViewSettingsKeys();
        for (int i = 0; i < kSettingsKeyCount; ++i) {
            int32_t number = 7;
            ASSERT_EQ(0, keys[i].type == QOR_REG_TYPE_INT
                             ? HostControl::SetRegistryKey(kBrowserCategory, keys[i].name, 2, &number, 4)
                             : HostControl::SetRegistryKey(kBrowserCategory, keys[i].name, 3, "kept", 5));
        }
    }
    // Filled by QuillViewFillProxySettings and used up by the save answer, which wipes it, so it
    // has to be filled again before each answer.
    BrowserSettings block;
};

TEST_F(ViewerProxySave, SaveKeepsOtherSettingsAndAppendsTheResult) {
    // Keeps the printed lines, so that the end of the test can search all four rounds for the
    // password.
    HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    const char* texts[] = {kToken.c_str(), "1", "proxy.example", "70000", "5", "0", "user", "secret-pass", ""};
    struct Case {
        int answer;
        int save;
        const char* url;
        const char* expected;
        size_t saves;
    };
    // Answer 0 saves and 1 declines. The result added to the address is 0 for a save that worked,
    // 1 for one that failed and 2 for a declined one. It is joined with a question mark, or with
    // an ampersand if the address already has a query. An empty address stays empty, but the
    // settings are saved all the same.
    const Case cases[] = {
        {0, 0, "http://r/page", "http://r/page?method=SetProxyConf&result=0", 1},
        {0, 1, "http://r/page?a=1", "http://r/page?a=1&method=SetProxyConf&result=1", 1},
        {1, 0, "http://r/page", "http://r/page?method=SetProxyConf&result=2", 0},
        {0, 0, "", "", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, QuillViewFillProxySettings(texts, 9, &block));
        std::strcpy(qv->urlBuffer, c.url);
        engine.saved.clear();
        engine.opened.clear();
        engine.saveResult = c.save;
        QuillViewSaveSettingsAnswer(c.answer, &block);
        EXPECT_STREQ(c.expected, qv->urlBuffer);
        ASSERT_EQ(c.saves, engine.saved.size());
        // After a declined save the result page is opened through the UI library, with the address
        // that already carries the result.
        if (c.answer != 0) {
            EXPECT_EQ(std::vector<std::string>{c.expected}, engine.opened);
        }
        for (uint8_t byte : block.bytes) ASSERT_EQ(0, byte);  // wiped after use
        // Nothing was saved when the question was declined, so there is no first element to read
        // below.
        if (c.saves == 0) continue;
        BrowserSettings& saved = engine.saved[0];
        // The block begins with its own size as a 32-bit number.
        EXPECT_EQ(kBrowserSettingsSize, *reinterpret_cast<uint32_t*>(saved.bytes));
        EXPECT_STREQ("kept", SettingsGetText(&saved, "home_uri"));
        EXPECT_EQ(7, SettingsGetInt(&saved, "javascript"));
        EXPECT_EQ(1, SettingsGetInt(&saved, "proxy_mode"));
        EXPECT_STREQ("proxy.example", SettingsGetText(&saved, "proxy_address"));
        EXPECT_EQ(0, SettingsGetInt(&saved, "proxy_port"));  // above 65535
        // A non-zero flag is stored as 1: the text 5 gives 1, and the 0 after it stays 0.
        EXPECT_EQ(1, SettingsGetInt(&saved, "proxy_protect"));
        EXPECT_EQ(0, SettingsGetInt(&saved, "proxy_autoauth"));
        EXPECT_STREQ("secret-pass", SettingsGetText(&saved, "proxy_password"));
    }
    for (const std::string& line : HostControl::TakeDebugPrint())
        EXPECT_EQ(std::string::npos, line.find("secret-pass")) << line;
    // The setting outlasts this test, so it is switched off again.
    HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
}

TEST_F(ViewerProxySave, PortsAndModes) {
    struct Case {
        const char* mode;
        const char* port;
        int storedPort;
        const char* address;
    };
    // 65535 is the highest port stored as given. A negative number or the hexadecimal text 0x50
    // becomes 0 and does not make the call fail. In modes 0 and 2 the port, address and password
    // are left empty even though they were passed.
    for (const Case& c : {Case{"1", "65535", 65535, "proxy"}, Case{"1", "-8", 0, "proxy"}, Case{"1", "0x50", 0, "proxy"},
                          Case{"0", "8080", 0, ""}, Case{"2", "8080", 0, ""}}) {
        const char* texts[] = {kToken.c_str(), c.mode, "proxy", c.port, "1", "1", "user", "pass", ""};
        ASSERT_EQ(0, QuillViewFillProxySettings(texts, 9, &block));
        // The mode is a single digit, so subtracting the character 0 gives its number.
        EXPECT_EQ(c.mode[0] - '0', SettingsGetInt(&block, "proxy_mode"));
        EXPECT_EQ(c.storedPort, SettingsGetInt(&block, "proxy_port")) << c.port;
        EXPECT_STREQ(c.address, SettingsGetText(&block, "proxy_address"));
        EXPECT_STREQ(c.mode[0] == '1' ? "pass" : "", SettingsGetText(&block, "proxy_password"));
        EXPECT_STREQ("kept", SettingsGetText(&block, "home_uri"));
    }
}

TEST_F(ViewerNatives, HooksAndCallIds) {
    int id = 0;
    // With no hook set the call succeeds and hands out ids counting up from 1.
    EXPECT_EQ(0, QuillViewPluginCallbackOpen(0, &id, 0, 0, 0));
    EXPECT_EQ(1, id);
    EXPECT_EQ(0, QuillViewPluginCallbackOpen(0, &id, 0, 0, 0));
    EXPECT_EQ(2, id);
    // The second argument is the call id. Ids start at 1, so 0 is refused even with no hook to
    // ask.
    EXPECT_EQ(-1, QuillViewPluginCallbackCall(1, 0, 0, 0, 0));
    EXPECT_EQ(0, QuillViewPluginCallbackCall(1, 2, 0, 0, 0));
    // Static, because the hook's functions are plain function pointers and a lambda that captured
    // a local could not be stored in them.
    static int s_seenUser = 0;
    // The user word arrives in different places: last for the open function, third for the call
    // function. Here it is 40.
    static const PluginCallbackHook hook = {
        [](EngineWord, int callId, EngineWord, EngineWord, EngineWord, EngineWord user) {
            s_seenUser = static_cast<int>(user);
            // Two ids were handed out above, so the next open offers 3 and is refused with 9.
            return callId == 3 ? 9 : 0;
        },
        [](EngineWord, EngineWord b, EngineWord user, EngineWord, EngineWord, EngineWord) {
            return static_cast<int>(b + user);
        },
        40};
    static const MethodCallbackHook method = {
        [](EngineWord a, EngineWord, EngineWord user, EngineWord, EngineWord, EngineWord) {
            return static_cast<int>(a * user);
        },
        3};
    // The hooks are passed as the addresses of their records, which are static and so stay valid
    // after the test returns.
    QuillViewSetHookRecords(reinterpret_cast<intptr_t>(&hook), reinterpret_cast<intptr_t>(&method));
    EXPECT_EQ(9, QuillViewPluginCallbackOpen(0, &id, 0, 0, 0));  // refused: the id is not used up
    EXPECT_EQ(0, id);
    EXPECT_EQ(40, s_seenUser);
    // The call id 2 plus the user word 40 gives 42, so the hook's own result is returned.
    EXPECT_EQ(42, QuillViewPluginCallbackCall(0, 2, 0, 0, 0));
    // 5 times the user word 3 is 15. The next call differs only in its second argument, 0, and is
    // refused with -1 where the hook would have given 15.
    EXPECT_EQ(15, QuillViewMethodCallback(5, 1, 0, 0, 0));
    EXPECT_EQ(-1, QuillViewMethodCallback(5, 0, 0, 0, 0));
}

}  // namespace
