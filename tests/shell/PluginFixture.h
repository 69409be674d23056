// A framework per test, driven by frames the way the shell drives it, and a log of what plug-in
// callbacks saw and on which thread.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hux/Framework.h"
#include "hux/Job.h"
#include "hux/Plugin.h"
#include "support/ShellDriver.h"

namespace pluginmgr {

// Thread a callback ran on, seen from the test's main thread.
enum class On { kMain, kOther };

struct Call {
    std::string what;
    On thread;
    bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.what << (call.thread == On::kMain ? "@main" : "@other");
}

class CallLog {
public:
    void Add(const std::string& what) {
        std::lock_guard guard(m_mutex);
        m_calls.push_back({what, std::this_thread::get_id() == m_main ? On::kMain : On::kOther});
    }
    std::vector<Call> Calls() {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    bool Has(const std::string& what) {
        std::lock_guard guard(m_mutex);
        for (const Call& call : m_calls)
            if (call.what == what) return true;
        return false;
    }
    void Reset() {
        std::lock_guard guard(m_mutex);
        m_calls.clear();
        m_main = std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::thread::id m_main = std::this_thread::get_id();
};

// The log of the running test; plug-in callbacks are plain functions.
inline CallLog& Log() {
    static CallLog log;
    return log;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().Reset();
        m_driver = std::make_unique<ShellDriver>();
    }
    void TearDown() override { m_driver.reset(); }

    Framework* TheFramework() const { return m_driver->Get(); }
    void Frame() { m_driver->Frame(); }

    // Frames until done answers true; false after about five seconds.
    bool Pump(const std::function<bool()>& done) {
        for (int frame = 0; frame < 5000; ++frame) {
            Frame();
            if (done()) return true;
            qorHuxSleep(1);
        }
        return false;
    }

    // Loads and waits for the load callback; null when it never came.
    Plugin* LoadNow(const PluginLoadParam& param) {
        static Plugin* loaded;
        loaded = nullptr;
        qorHuxLoadPlugin(&param, [](Plugin* plugin) { loaded = plugin; });
        return Pump([] { return loaded != nullptr; }) ? loaded : nullptr;
    }
    // Unloads and waits until the plug-in is gone.
    bool UnloadNow(Plugin* plugin) {
        static bool gone;
        gone = false;
        qorHuxUnloadPlugin(plugin, [](const char*) { gone = true; });
        return Pump([] { return gone; });
    }

    std::unique_ptr<ShellDriver> m_driver;
};

}  // namespace pluginmgr
