// The densest honest pages the viewer opens show with room to spare: each fits in half the memory
// a page may take, and in half what its page process may hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "DensePages.h"
#include "EngineFixture.h"
#include "EngineRemote.h"
#include "huxhost/EngineLimits.h"
#include "huxhost/Sanitizers.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

// A field of the page process's status, in bytes.
size_t StatusBytes(int pid, const std::string& field) {
    std::istringstream line(ProcLine(pid, "status", field + ":").substr(field.size() + 1));
    size_t kilobytes = 0;
    line >> kilobytes;
    return kilobytes << 10;
}

class EngineDense : public EngineFixture {};

}  // namespace

TEST_F(EngineDense, TheDensestPagesShowWithHalfTheirLimits) {
    struct Case {
        const char* name;
        std::string html;
        const char* word;  // one of its first screen
    };
    const Case cases[] = {
        {"table.html", DenseTable(), "00000"},  // to row 09999
        {"elements.html", DenseElements(), "element000"},
        {"scripts.html", MixedScripts(), "quick"},
    };
    WritePage("good.html", "<html><body><p>good</p></body></html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.html.size(), kDensePageBytes);
        ASSERT_GT(c.html.size(), kDensePageBytes - (size_t(32) << 10));
        WritePage(c.name, c.html);
        // A page process of its own, measured from its start.
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        const int pid = Control::PagesProcess();
        ASSERT_GT(pid, 0);
        const size_t before = StatusBytes(pid, "VmRSS");
        Control::LimitLoads(0, EngineBudget::kPageMemory / 2);
        Show(std::string("file:///") + c.name);
        EXPECT_EQ(Control::Address(), std::string("file:///") + c.name);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word(c.word));
        ASSERT_EQ(Control::PagesProcess(), pid);
        const size_t peak = StatusBytes(pid, "VmHWM") - before;
        // What its data limit counts: its heap, and the stacks its threads reserve.
        const size_t data = StatusBytes(pid, "VmData");
        const std::string name = "Max data size";
        std::istringstream limitField(ProcLine(pid, "limits", name).substr(name.size()));
        size_t dataLimit = 0;
        limitField >> dataLimit;
        // A sanitizer's shadow memory, red zones and quarantine are its own.
        if (!HUX_SANITIZED) {
            std::printf("%s: the page process's resident memory rose by %zu MiB at most, its data is %zu MiB\n",
                        c.name, peak >> 20, data >> 20);
            EXPECT_LT(2 * peak, EngineRemote::kProcessMemory) << (peak >> 20) << " MiB";
            EXPECT_LT(2 * data, dataLimit) << (data >> 20) << " MiB of " << (dataLimit >> 20);
        }
        Control::LimitLoads(0, 0);
    }
}
