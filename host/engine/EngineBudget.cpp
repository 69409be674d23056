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

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>
#include <stdexcept>

#include "huxhost/Sanitizers.h"

#if HUX_SANITIZED
// The sanitizer's allocator counts what its allocations hold (not in every compiler's headers).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// The budgets of the work running now, a slot for each thread that runs some: the loader, the
// painter, and loaders and painters a stop left behind, at once. No thread-local: a module with
// thread storage leaves every thread's block behind when it is unloaded, and this one is unloaded
// and loaded again with the engine. Only a thread itself writes its own id into a slot, and
// clears it before it gives the slot up.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<pthread_t> owner{};
    std::atomic<Budget*> budget{nullptr};
};
constexpr size_t kSlots = 64;
Slot s_slots[kSlots];
// How many slots from the first were ever taken: a thread looks for its own among them only. The
// loader and the painter take the first two, and the look is made for every step of a load.
std::atomic<size_t> s_slotsUsed{0};

std::atomic<Failure> s_failure{Failure::kNone};

Slot* OwnSlot() {
    const pthread_t self = pthread_self();
    const size_t used = s_slotsUsed.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
        const Slot& slot = s_slots[i];
        if (slot.taken.load(std::memory_order_acquire) && pthread_equal(slot.owner.load(std::memory_order_relaxed), self))
            return &s_slots[i];
    }
    return nullptr;
}

Budget* Current() {
    const Slot* slot = OwnSlot();
    return slot ? slot->budget.load(std::memory_order_relaxed) : nullptr;
}
// One step may cost tens of milliseconds (a paragraph of a hundred thousand words laid out): the
// coarse clock, a read of shared memory, is looked at every few steps.
constexpr uint64_t kStepsPerClockRead = 8;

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

namespace {

// The process's memory in pages, as its statm file gives it: size (every mapping), resident,
// shared (files mapped, the device window), text, lib, data (with the stack), dirty. The file is
// opened once and kept open. False when it cannot be read.
bool Statm(unsigned long long (&fields)[7]) {
    struct File {
        int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        ~File() {
            if (fd >= 0) close(fd);
        }
    };
    static const File statm;
    char text[160];
    const ssize_t length = statm.fd >= 0 ? pread(statm.fd, text, sizeof text - 1, 0) : -1;
    if (length <= 0) return false;
    text[length] = '\0';
    char* at = text;
    for (unsigned long long& field : fields) field = std::strtoull(at, &at, 10);
    return true;
}

const size_t s_pageBytes = size_t(sysconf(_SC_PAGESIZE));

// Room left under a limit of the process's (SIZE_MAX: none).
size_t Room(int resource, unsigned long long pagesUsed) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t used = size_t(pagesUsed) * s_pageBytes;
    return limit.rlim_cur > used ? size_t(limit.rlim_cur) - used : 0;
}

// Whether the process's address space has less room left than its data. The system checks the
// address space first: memory refused now was refused for it, whatever was asked.
bool AddressSpaceTighter() {
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return false;
    unsigned long long fields[7];
    if (!Statm(fields)) return false;
    return Room(RLIMIT_AS, fields[0]) < Room(RLIMIT_DATA, fields[5]);
}

// What operator new calls when the allocator refuses it: noted by the budget of the work running
// on this thread while the process's memory is still as it was refused.
void Refusal() {
    if (Budget* budget = Current()) budget->Refused();
    throw std::bad_alloc();
}

}  // namespace

#if HUX_SANITIZED
size_t MemoryInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
size_t MemoryInUse() {
    // Resident memory less what is shared (files mapped, the device window): what the process's
    // own allocations hold, freed memory the allocator keeps for reuse included.
    unsigned long long fields[7];
    if (!Statm(fields)) return 0;
    const unsigned long long resident = fields[1], shared = fields[2];
    return resident > shared ? size_t(resident - shared) * s_pageBytes : 0;
}
#endif

Budget::Budget(std::chrono::milliseconds processorTime, size_t memory)
    : m_timeLimit(processorTime), m_timeAtStart(ThreadTime()), m_lastReading(Time(CLOCK_MONOTONIC_COARSE)),
      m_memoryLimit(memory), m_memoryAtStart(MemoryInUse()) {}

bool Budget::Spend(uint64_t steps) {
    const uint64_t before = m_steps;
    m_steps += steps;
    if (Cancelled() || m_spent != Spent::kNo) return true;
    if (before / kStepsPerClockRead == m_steps / kStepsPerClockRead) return false;
    // The processor clock and the memory are each a system call: read only once the coarse wall
    // clock (no call, and never slower) has moved, a few hundred times a second at most.
    const std::chrono::nanoseconds wall = Time(CLOCK_MONOTONIC_COARSE);
    if (wall == m_lastReading) return false;
    m_lastReading = wall;
    return Measure();
}

bool Budget::Measure() {
    if (ThreadTime() - m_timeAtStart > m_timeLimit) m_spent = Spent::kTime;
    else if (m_memoryLimit != SIZE_MAX && Held() > m_memoryLimit) m_spent = Spent::kMemory;
    return m_spent != Spent::kNo;
}

size_t Budget::Held() const {
    const size_t inUse = MemoryInUse();
    return inUse > m_memoryAtStart ? inUse - m_memoryAtStart : 0;
}

void Budget::Refused() {
    if (m_spent == Spent::kNo && m_memoryLimit != SIZE_MAX && Held() > m_memoryLimit) m_spent = Spent::kMemory;
    if (m_spent != Spent::kMemory) m_addressSpaceMet = m_addressSpaceMet || AddressSpaceTighter();
}

MemoryMet Budget::Met() const {
    if (m_spent == Spent::kMemory) return MemoryMet::kPage;
    return m_addressSpaceMet ? MemoryMet::kAddressSpace : MemoryMet::kEither;
}

bool Budget::Takes(size_t bytes) {
    if (Cancelled() || m_spent != Spent::kNo) return true;
    const size_t held = Held();
    if (held > m_memoryLimit) {
        m_spent = Spent::kMemory;
    } else if (bytes > m_memoryLimit - held) {
        m_spent = Spent::kMemory;
        m_refusedAsked = true;
    }
    return m_spent != Spent::kNo;
}

Scope::Scope(Budget* budget) {
    // Refusals are noted by the work they end; a handler of the process's own stays.
    static const bool watched = [] {
        if (!std::get_new_handler()) std::set_new_handler(Refusal);
        return true;
    }();
    (void)watched;
    Slot* slot = OwnSlot();
    if (!slot && budget) {
        for (size_t i = 0; i < kSlots; ++i) {
            bool taken = false;
            if (s_slots[i].taken.compare_exchange_strong(taken, true, std::memory_order_acq_rel)) {
                s_slots[i].owner.store(pthread_self(), std::memory_order_relaxed);
                slot = &s_slots[i];
                m_claimed = true;
                size_t used = s_slotsUsed.load(std::memory_order_relaxed);
                while (used <= i && !s_slotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
                }
                break;
            }
        }
    }
    // With no slot free the work runs unbudgeted, as work outside a load does.
    m_slot = slot;
    if (slot) m_previous = slot->budget.exchange(budget, std::memory_order_relaxed);
}

Scope::~Scope() {
    auto* slot = static_cast<Slot*>(m_slot);
    if (!slot) return;
    slot->budget.store(m_previous, std::memory_order_relaxed);
    if (m_claimed) {
        slot->owner.store(pthread_t{}, std::memory_order_relaxed);
        slot->taken.store(false, std::memory_order_release);
    }
}

void Check(uint64_t steps) {
    Budget* budget = Current();
    if (budget != nullptr && budget->Spend(steps)) throw Abandoned{};
}

Steps::Steps() : m_budget(Current()) {}

bool Exhausted(uint64_t steps) {
    Budget* budget = Current();
    return budget != nullptr && budget->Spend(steps);
}

bool Loading() { return Current() != nullptr; }

void FailLoads(Failure failure) { s_failure.store(failure, std::memory_order_relaxed); }

void CheckFailure() {
    if (!Loading()) return;
    switch (s_failure.load(std::memory_order_relaxed)) {
    case Failure::kNone: break;
    case Failure::kAllocation: throw std::bad_alloc();
    case Failure::kException: throw std::length_error("failed for the control surface");
    }
}

namespace {

bool IsTable(const litehtml::element& el) {
    const litehtml::style_display display = el.get_display();
    return display == litehtml::display_table || display == litehtml::display_inline_table;
}

// The rows of a table as litehtml finds them: its own and those of its row groups, however deep.
void TableRows(const litehtml::element& el, std::vector<litehtml::element::ptr>* rows) {
    for (size_t i = 0, n = el.get_children_count(); i < n; ++i) {
        litehtml::element::ptr child = el.get_child(int(i));
        switch (child->get_display()) {
        case litehtml::display_table_row: rows->push_back(std::move(child)); break;
        case litehtml::display_table_row_group:
        case litehtml::display_table_header_group:
        case litehtml::display_table_footer_group: TableRows(*child, rows); break;
        default: break;
        }
    }
}

int Span(const litehtml::element& cell, const char* name) {
    return std::max(1, std::atoi(cell.get_attr(name, "1")));
}

}  // namespace

namespace {

// The bytes of a table's grid, at most a load's memory and one more.
size_t TableGridBytes(const litehtml::element& table) {
    std::vector<litehtml::element::ptr> rows;
    TableRows(table, &rows);
    Check(rows.size());
    // The grid as litehtml's add_cell lays it out: each cell at the first column no span from a
    // row above still covers, every row then made as wide as the widest.
    const size_t cellBytes = sizeof(litehtml::table_cell);
    const size_t mostCells = kLoadMemory / cellBytes;
    std::vector<int> covered;  // rows each column is still covered for, this one included
    size_t columns = 0;
    for (const litehtml::element::ptr& row : rows) {
        size_t column = 0;
        for (size_t i = 0, n = row->get_children_count(); i < n; ++i) {
            const litehtml::element::ptr cell = row->get_child(int(i));
            if (cell->get_display() != litehtml::display_table_cell) continue;
            while (column < covered.size() && covered[column] > 0) ++column;
            const size_t span = size_t(Span(*cell, "colspan"));
            // Spans are at most 1,000 wide: a grid past what any budget allows stops here.
            if (column + span > mostCells) return kLoadMemory + 1;
            if (covered.size() < column + span) covered.resize(column + span, 0);
            std::fill(covered.begin() + long(column), covered.begin() + long(column + span), Span(*cell, "rowspan"));
            column += span;
        }
        size_t width = covered.size();
        while (width > 0 && covered[width - 1] == 0) --width;
        columns = std::max(columns, width);
        if (rows.size() * columns > mostCells) return kLoadMemory + 1;
        for (int& left : covered)
            if (left > 0) --left;
    }
    return rows.size() * columns * cellBytes;
}

}  // namespace

void CheckTableGrids(const litehtml::element& root) {
    Budget* budget = Current();
    if (budget == nullptr) return;
    size_t bytes = 0;
    // The document holds every element while the walk runs (nothing here runs page code): plain
    // addresses, not a counted copy of each child.
    std::vector<const litehtml::element*> pending{&root};
    while (!pending.empty()) {
        const litehtml::element& el = *pending.back();
        pending.pop_back();
        if (budget->Spend(1)) throw Abandoned{};
        if (IsTable(el)) bytes = std::min(bytes + TableGridBytes(el), kLoadMemory + 1);
        if (bytes > kLoadMemory && budget->Takes(bytes)) throw Abandoned{};
        if (const litehtml::elements_vector* children = EngineReach::Children(&el))
            for (const litehtml::element::ptr& child : *children) pending.push_back(child.get());
    }
    if (bytes > 0 && budget->Takes(bytes)) throw Abandoned{};
}

std::string ClampedSpan(const char* value, int most) {
    // Leading spaces, then digits; anything else, or nothing, or zero, is one.
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\f' || *value == '\r') ++value;
    if (*value == '+') ++value;
    long long span = 0;
    for (; *value >= '0' && *value <= '9'; ++value) span = std::min<long long>(span * 10 + (*value - '0'), most);
    return std::to_string(span < 1 ? 1 : span);
}

void CheckFloat() {
    Budget* budget = Current();
    if (budget != nullptr && budget->Spend(budget->FloatSteps())) throw Abandoned{};
}

std::shared_ptr<litehtml::element> CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& doc) {
    // A spent load makes litehtml's plain elements, which take no more than their tags, until
    // gumbo's tree is freed and the next check ends it.
    if (tag == nullptr || Exhausted()) return nullptr;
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
