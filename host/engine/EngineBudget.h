// A page load's allowance of time. litehtml cannot be interrupted from outside and some small
// pages take it minutes (nested tables, long descendant selectors, floats), so the renderer's
// callbacks, which litehtml makes throughout a load, check the budget of the load running on
// their thread and throw Abandoned once it is spent or cancelled: the throw unwinds litehtml and
// the half-built document is dropped with everything it holds.
#pragma once
#include <litehtml.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "EngineInherited.h"
#include "EngineReach.h"

namespace EngineBudget {

// What one page may take to parse and lay out: about five times what a page of as many elements
// as a page may have (a flat run of them) takes.
constexpr uint64_t kLoadSteps = 10'000'000;
constexpr std::chrono::milliseconds kLoadTime{20000};

struct Abandoned {};

// Work is counted in steps (an element laid out, a selector tried on an element, a callback),
// which bounds what litehtml repeats without end the same on any machine; time is the processor
// time of the loading thread, which bounds what each step costs, whatever else the machine runs.
class Budget {
public:
    Budget(uint64_t steps, std::chrono::milliseconds processorTime);
    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled.load(); }
    // Counts steps; true once the budget is spent. Called on the loading thread only.
    bool Spend(uint64_t steps);
    // Counts processor time the load spent on another thread (its bounds checked alongside).
    void Charge(std::chrono::nanoseconds processorTime) { m_timeAtStart -= processorTime; }
    uint64_t Steps() const { return m_steps; }
    // Laying out a float looks at every float placed before it.
    uint64_t FloatSteps() { return 1 + kFloatWeight * m_floats++; }

private:
    static constexpr uint64_t kFloatWeight = 2;
    uint64_t m_stepLimit;
    uint64_t m_steps = 0;
    uint64_t m_floats = 0;
    std::chrono::nanoseconds m_timeLimit;
    std::chrono::nanoseconds m_timeAtStart;
    std::chrono::nanoseconds m_lastReading;  // of the coarse wall clock, when the processor clock was read
    std::atomic<bool> m_cancelled{false};
};

// Makes budget the one of the load running on this thread while it lives; one load at a time.
class Scope {
public:
    explicit Scope(Budget* budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Budget* m_previous;
};

// Counts steps of the load running on this thread and throws Abandoned once its budget is
// spent; nothing on a thread that runs no load.
void Check(uint64_t steps = 1);
// The passes over a page's text (decoding, its sheets rewritten, imports read) count a step for
// each this many bytes they go through or make.
constexpr size_t kBytesPerStep = 64;
// Counts a pass over so many bytes.
inline void CheckBytes(size_t bytes) { Check(1 + bytes / kBytesPerStep); }
// The same for laying out a floated element.
void CheckFloat();
// Whether a load runs on this thread.
bool Loading();

// An element of litehtml's class Base that turns away a selector naming another tag before
// litehtml's own matching, which begins with that same test: a style sheet's selectors are
// tried on every element, and most name another tag.
template <class Base>
class Matched : public EngineReach::Reaching<EngineInherited::Remembering<Base>> {
public:
    explicit Matched(const std::shared_ptr<litehtml::document>& doc)
        : EngineReach::Reaching<EngineInherited::Remembering<Base>>(doc) {}
    using Base::select;
    int select(const litehtml::css_selector& selector, bool applyPseudo) override {
        return NamesOtherTag(selector) ? litehtml::select_no_match : Base::select(selector, applyPseudo);
    }

protected:
    bool NamesOtherTag(const litehtml::css_selector& selector) const {
        const std::string& tag = selector.m_right.m_tag;
        return !tag.empty() && tag != this->m_tag && tag != "*";
    }
};

// An element of litehtml's class Base that checks the budget as litehtml lays it out or
// matches a selector against it: a step for each selector of a sheet tried on it, counted at
// once, and one more for each that names its tag (litehtml then walks its ancestors).
template <class Base>
class Checked : public Matched<Base> {
public:
    explicit Checked(const std::shared_ptr<litehtml::document>& doc) : Matched<Base>(doc) {}
    using Matched<Base>::select;
    int render(int x, int y, int maxWidth, bool secondPass) override {
        if (this->get_float() != litehtml::float_none) CheckFloat();
        else Check();
        return Base::render(x, y, maxWidth, secondPass);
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
};

// Layout and selector matching call no callback of the container, so every element is made
// here, of the class litehtml would make for its tag, checking the budget as litehtml lays it out
// or matches a selector against it: whatever the tag, a page's work counts (null for the
// elements of text only, style and script, which litehtml makes and never lays out).
std::shared_ptr<litehtml::element> CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& doc);

}  // namespace EngineBudget
