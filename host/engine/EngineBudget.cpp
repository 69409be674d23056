#include "EngineBudget.h"

#include <litehtml/el_anchor.h>
#include <litehtml/el_base.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_link.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_title.h>
#include <litehtml/el_tr.h>

#include <pthread.h>
#include <time.h>

#include <cstring>
#include <initializer_list>

// litehtml makes list items of a class of its own (which numbers them) but installs no header
// for it: its declaration as the library has it (its constructor sets the one flag, which lies in
// the tail padding of html_tag, and nothing else).
namespace litehtml {
class el_li : public html_tag {
public:
    explicit el_li(const std::shared_ptr<document>& doc);
    int render(int x, int y, int maxWidth, bool secondPass = false) override;

private:
    bool m_index_initialized;
};
static_assert(sizeof(el_li) == sizeof(html_tag));
}  // namespace litehtml

namespace EngineBudget {

namespace {

// The budget of the load running now and the thread that runs it. No thread-local: a module with
// thread storage leaves every thread's block behind when it is unloaded, and this one is unloaded
// and loaded again with the engine. The engine runs one load at a time.
std::atomic<Budget*> s_budget{nullptr};
std::atomic<pthread_t> s_owner{};

Budget* Current() {
    Budget* budget = s_budget.load(std::memory_order_acquire);
    return budget != nullptr && pthread_equal(s_owner.load(std::memory_order_relaxed), pthread_self()) ? budget
                                                                                                       : nullptr;
}
constexpr uint64_t kStepsPerClockRead = 256;

std::chrono::nanoseconds Time(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds ThreadTime() { return Time(CLOCK_THREAD_CPUTIME_ID); }

bool Is(const char* tag, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(tag, name) == 0) return true;
    return false;
}

}  // namespace

Budget::Budget(uint64_t steps, std::chrono::milliseconds processorTime)
    : m_stepLimit(steps), m_timeLimit(processorTime), m_timeAtStart(ThreadTime()),
      m_lastReading(Time(CLOCK_MONOTONIC_COARSE)) {}

bool Budget::Spend(uint64_t steps) {
    const uint64_t before = m_steps;
    m_steps += steps;
    if (Cancelled() || m_steps > m_stepLimit) return true;
    if (before / kStepsPerClockRead == m_steps / kStepsPerClockRead) return false;
    // The thread's processor clock is a system call, which a load made tens of thousands of
    // times: it is read only once the coarse wall clock (no call, and never slower) has moved.
    const std::chrono::nanoseconds wall = Time(CLOCK_MONOTONIC_COARSE);
    if (wall == m_lastReading) return false;
    m_lastReading = wall;
    return ThreadTime() - m_timeAtStart > m_timeLimit;
}

Scope::Scope(Budget* budget) : m_previous(Current()) {
    s_owner.store(pthread_self(), std::memory_order_relaxed);
    s_budget.store(budget, std::memory_order_release);
}
Scope::~Scope() { s_budget.store(m_previous, std::memory_order_release); }

void Check(uint64_t steps) {
    Budget* budget = Current();
    if (budget != nullptr && budget->Spend(steps)) throw Abandoned{};
}

bool Loading() { return Current() != nullptr; }

void CheckFloat() {
    Budget* budget = Current();
    if (budget != nullptr && budget->Spend(budget->FloatSteps())) throw Abandoned{};
}

std::shared_ptr<litehtml::element> CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& doc) {
    if (tag == nullptr) return nullptr;
    // The tags litehtml makes elements of classes of their own for; any other is a plain one.
    if (std::strcmp(tag, "table") == 0) return std::make_shared<Checked<litehtml::el_table>>(doc);
    if (Is(tag, {"td", "th"})) return std::make_shared<Checked<litehtml::el_td>>(doc);
    if (std::strcmp(tag, "tr") == 0) return std::make_shared<Checked<litehtml::el_tr>>(doc);
    if (std::strcmp(tag, "div") == 0) return std::make_shared<Checked<litehtml::el_div>>(doc);
    if (std::strcmp(tag, "p") == 0) return std::make_shared<Checked<litehtml::el_para>>(doc);
    if (std::strcmp(tag, "a") == 0) return std::make_shared<Checked<litehtml::el_anchor>>(doc);
    if (std::strcmp(tag, "body") == 0) return std::make_shared<Checked<litehtml::el_body>>(doc);
    if (std::strcmp(tag, "font") == 0) return std::make_shared<Checked<litehtml::el_font>>(doc);
    if (std::strcmp(tag, "br") == 0) return std::make_shared<Checked<litehtml::el_break>>(doc);
    if (std::strcmp(tag, "img") == 0) return std::make_shared<Checked<litehtml::el_image>>(doc);
    if (std::strcmp(tag, "link") == 0) return std::make_shared<Checked<litehtml::el_link>>(doc);
    if (std::strcmp(tag, "title") == 0) return std::make_shared<Checked<litehtml::el_title>>(doc);
    if (std::strcmp(tag, "li") == 0) return std::make_shared<Checked<litehtml::el_li>>(doc);
    if (std::strcmp(tag, "base") == 0) return std::make_shared<Checked<litehtml::el_base>>(doc);
    // Elements of text only, never laid out: litehtml's own.
    if (Is(tag, {"style", "script"})) return nullptr;
    return std::make_shared<Checked<litehtml::html_tag>>(doc);
}

}  // namespace EngineBudget
