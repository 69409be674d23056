// A page load's allowance of processor time and memory. litehtml cannot be interrupted from
// outside and some small pages take it minutes or gigabytes (nested tables, long descendant
// selectors, floats, spans, copied declarations), so the renderer's callbacks and the elements it
// makes, which litehtml calls throughout a load and a paint, check the budget of the work running
// on their thread and throw Abandoned once it is spent or cancelled: the throw unwinds litehtml
// and the half-built document is dropped with everything it holds.
#pragma once
#include <litehtml.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "EngineComputed.h"
#include "EngineFlow.h"
#include "EngineInherited.h"
#include "EngineReach.h"
#include "huxhost/EngineLimits.h"
#include "huxhost/Sanitizers.h"

namespace EngineBudget {

// The budget in the page process answers first, gracefully, at nine tenths of the time a load or
// a paint may take; past the whole of it the module's kill comes, should no check of the budget
// have come.
constexpr std::chrono::milliseconds Early(std::chrono::milliseconds time) { return time - time / 10; }

// Why a budget ran out.
enum class Spent { kNo, kCancelled, kTime, kMemory };

// The limit a load that ran out of memory met, as far as it can be told: its own memory (the
// budget's count past its limit), the page process's address space (memory refused while that
// had less room left than the process's data), or either.
enum class MemoryMet { kEither, kPage, kAddressSpace };

struct Abandoned {};

// The memory the process holds now, as the budget counts it: the bytes its allocations hold
// where the allocator can tell (sanitized builds), else its anonymous resident memory (glibc
// cannot tell cheaply: it walks every free chunk to count).
size_t MemoryInUse();

// Steps (an element made, laid out or drawn, a selector tried on an element, a callback, bytes
// of text gone through) are only counted, and every few of them, once the coarse wall clock has
// moved, the thread's processor time and the process's memory are read: the limits are those of
// what the work really uses, whatever pass uses it.
class Budget {
public:
    // memory SIZE_MAX: time only.
    explicit Budget(std::chrono::milliseconds processorTime = kLoadTime, size_t memory = kLoadMemory);
    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled.load(); }
    // Counts steps; true once the budget is spent or cancelled. Called on the budget's thread only.
    bool Spend(uint64_t steps);
    // For a pass about to take about `bytes` at once, with no check inside: true (spent) when
    // that would go past the memory allowed.
    bool Takes(size_t bytes);
    // Counts processor time the load spent on another thread (its bounds checked alongside).
    void Charge(std::chrono::nanoseconds processorTime) { m_timeAtStart -= processorTime; }
    // Why the budget ran out (kNo while it has not).
    Spent Why() const { return m_cancelled.load() ? Spent::kCancelled : m_spent; }
    // Whether its memory ran out on a pass asking for more than was left (a table's grid, sized
    // before it is made), not on what the work held.
    bool RefusedAsked() const { return m_refusedAsked; }
    // Called where the system refused the work memory (an allocation failed), before anything is
    // freed: the budget is spent when its count is past its limit, and notes whether the
    // process's address space was the limit met.
    void Refused();
    // Which limit the work's memory met, once its budget was spent or memory refused it.
    MemoryMet Met() const;
    uint64_t Steps() const { return m_steps; }
    // Laying out a float looks at every float placed before it.
    uint64_t FloatSteps() { return 1 + kFloatWeight * m_floats++; }

private:
    static constexpr uint64_t kFloatWeight = 2;
    // Reads the clocks and the memory; true when either is past its limit.
    bool Measure();
    // The memory the process holds beyond what it held at the start.
    size_t Held() const;
    uint64_t m_steps = 0;
    uint64_t m_floats = 0;
    std::chrono::nanoseconds m_timeLimit;
    std::chrono::nanoseconds m_timeAtStart;
    std::chrono::nanoseconds m_lastReading;  // of the coarse wall clock, when the others were read
    size_t m_memoryLimit;
    size_t m_memoryAtStart;
    Spent m_spent = Spent::kNo;
    bool m_refusedAsked = false;
    bool m_addressSpaceMet = false;
    std::atomic<bool> m_cancelled{false};
};

// Makes budget the one of the work running on this thread while it lives (a load or a paint;
// several threads may run theirs at once).
class Scope {
public:
    explicit Scope(Budget* budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    void* m_slot = nullptr;  // this thread's
    Budget* m_previous = nullptr;
    bool m_claimed = false;  // the slot was taken for this scope
};

// Counts steps of the load running on this thread and throws Abandoned once its budget is
// spent; nothing on a thread that runs no load.
void Check(uint64_t steps = 1);
// The passes over a page's text (decoding, its sheets rewritten, imports read) count a step for
// each this many bytes they go through or make.
constexpr size_t kBytesPerStep = 64;
// Counts a pass over so many bytes.
inline void CheckBytes(size_t bytes) { Check(1 + bytes / kBytesPerStep); }
// Counts the steps of a walk of a whole document (or of a text's words) as Check does, its
// thread's budget looked up once, not for each element.
class Steps {
public:
    Steps();
    void Check(uint64_t steps = 1) {
        if (Exhausted(steps)) throw Abandoned{};
    }
    // As the function Exhausted does.
    bool Exhausted(uint64_t steps = 1) { return m_budget != nullptr && m_budget->Spend(steps); }

private:
    Budget* m_budget;
};
// Counts steps as Check does, without throwing: true once the budget is spent. For what litehtml
// calls while it holds gumbo's parse tree (making elements and splitting text), which an unwind
// would leak: that work stops making more, and the next Check throws.
bool Exhausted(uint64_t steps = 1);
// The same for laying out a floated element.
void CheckFloat();
// Whether a load runs on this thread.
bool Loading();

// What the control surface may have the next loads meet inside litehtml, as the element it makes
// first: an allocation that fails, or another exception of the libraries.
enum class Failure { kNone, kAllocation, kException };
void FailLoads(Failure failure);
// Throws what the control surface has the loads meet, in a load.
void CheckFailure();

// An element of litehtml's class Base that turns away a selector naming another tag before
// litehtml's own matching, which begins with that same test: a style sheet's selectors are
// tried on every element, and most name another tag.
template <class Base>
class Matched : public EngineReach::Reaching<EngineInherited::Remembering<EngineComputed::Computed<Base>>> {
public:
    explicit Matched(const std::shared_ptr<litehtml::document>& doc)
        : EngineReach::Reaching<EngineInherited::Remembering<EngineComputed::Computed<Base>>>(doc) {}
    using Base::select;
    int select(const litehtml::css_selector& selector, bool applyPseudo) override {
        return NamesOtherTag(selector) ? litehtml::select_no_match : Base::select(selector, applyPseudo);
    }

protected:
    // Tried for every selector of every sheet on every element: written so that no compiler
    // leaves a call to compare a one-letter name ("*").
    bool NamesOtherTag(const litehtml::css_selector& selector) const {
        const std::string& tag = selector.m_right.m_tag;
        if (tag.empty() || (tag.size() == 1 && tag[0] == '*')) return false;
        return tag.size() != this->m_tag.size() || std::memcmp(tag.data(), this->m_tag.data(), tag.size()) != 0;
    }
};

// A table's cells as litehtml will lay them out: a grid of as many rows as it has, each as wide
// as its widest (spans, and rows' spans from above, counted), in memory all at once and with no
// check inside: the sizes of all of a document's are asked of the budget before litehtml makes
// any.
void CheckTableGrids(const litehtml::element& root);
// A span as browsers read it: a number from 1 to kMaxColumnSpan (kMaxRowSpan for rows), 1 when
// it is none; what litehtml reads instead of the attribute as written.
constexpr int kMaxColumnSpan = 1000;
constexpr int kMaxRowSpan = 65534;
std::string ClampedSpan(const char* value, int most);

// An element of litehtml's class Base that checks the budget as litehtml makes, lays out, draws
// it or matches a selector against it: a step for each selector of a sheet tried on it, counted
// at once, and one more for each that names its tag (litehtml then walks its ancestors).
template <class Base>
class Checked : public Matched<Base>, public EngineFlow::Lines {
public:
    explicit Checked(const std::shared_ptr<litehtml::document>& doc) : Matched<Base>(doc) {}
    using Matched<Base>::select;
    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* value) override {
        if (name && value && std::strcmp(name, "colspan") == 0)
            return Base::set_attr(name, ClampedSpan(value, kMaxColumnSpan).c_str());
        if (name && value && std::strcmp(name, "rowspan") == 0)
            return Base::set_attr(name, ClampedSpan(value, kMaxRowSpan).c_str());
        Base::set_attr(name, value);
    }
    // litehtml makes each table's grid in the table's init, and wraps rows, cells and row
    // groups found out of place in tables, rows and cells of its own class: the grids of the
    // whole tree, all together, are asked of the budget as the root's init begins, before any.
    void init() override {
        Check();
        CheckFailure();
        if (!this->parent()) CheckTableGrids(*this);
        Base::init();
    }
    int render(int x, int y, int maxWidth, bool secondPass) override {
        if (this->get_float() != litehtml::float_none) CheckFloat();
        else Check();
        const int width = Matched<Base>::render(x, y, maxWidth, secondPass);
        if (this->m_text_align == litehtml::text_align_justify)
            EngineFlow::Justify(*this, this->m_boxes, this->m_pos.width);
        return width;
    }
    // Lines break only where a line may break. Each word and space is placed here: a text of a
    // million of them is laid out in one render of its block, which a cancel ends (counted a few
    // at a time: the common page places a few words in each block).
    int place_element(const litehtml::element::ptr& el, int maxWidth) override {
        if (++m_placed % kPlacedPerCheck == 0) Check(kPlacedPerCheck);
        auto place = [this, maxWidth](const litehtml::element::ptr& e) { return Base::place_element(e, maxWidth); };
        if (el->get_float() != litehtml::float_none)
            return EngineFlow::PlaceFloat(*this, this->m_boxes, el, maxWidth, place);
        return EngineFlow::Place(*this, this->m_boxes, this->m_white_space, *this, el, place);
    }
    // An inline element's edges go only to the words at its edges.
    bool is_first_child_inline(const litehtml::element::ptr& el) const override {
        return EngineFlow::BeginsInline(this, el, Base::is_first_child_inline(el));
    }
    bool is_last_child_inline(const litehtml::element::ptr& el) override {
        return EngineFlow::EndsInline(this, el, Base::is_last_child_inline(el));
    }
    void apply_stylesheet(const litehtml::css& stylesheet) override {
        Check(stylesheet.selectors().size());
        Matched<Base>::apply_stylesheet(stylesheet);
    }
    int select(const litehtml::css_selector& selector, bool applyPseudo) override {
        if (this->NamesOtherTag(selector)) return litehtml::select_no_match;
        Check();
        return Base::select(selector, applyPseudo);
    }
    // litehtml draws the whole tree once for each layer of z-index a page has.
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                       int zindex) override {
        Check();
        Matched<Base>::draw_children(hdc, x, y, clip, flag, zindex);
    }

private:
    static constexpr uint32_t kPlacedPerCheck = 32;
    uint32_t m_placed = 0;
};

// Layout and selector matching call no callback of the container, so every element is made
// here, of the class litehtml would make for its tag, checking the budget as litehtml lays it out
// or matches a selector against it: whatever the tag, a page's work counts (null for the
// elements of text only, style and script, which litehtml makes and never lays out).
std::shared_ptr<litehtml::element> CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& doc);

}  // namespace EngineBudget
