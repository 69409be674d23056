#include "shell/StandInLog.h"

#include <utility>

namespace {
// A stand-in's log is for tests and the runner; it keeps the latest calls only.
constexpr size_t kMaxCalls = 4096;
}  // namespace

void StandInLog::Record(const char* name, std::initializer_list<intptr_t> args) {
    std::string call = name;
    call += '(';
    const char* separator = "";
    for (intptr_t arg : args) {
        call += separator;
        call += std::to_string(arg);
        separator = ", ";
    }
    call += ')';
    std::lock_guard guard(m_lock);
    if (m_calls.size() >= kMaxCalls) m_calls.erase(m_calls.begin());
    m_calls.push_back(std::move(call));
}

void StandInLog::RecordText(const char* name, const std::string& text) {
    std::lock_guard guard(m_lock);
    if (m_calls.size() >= kMaxCalls) m_calls.erase(m_calls.begin());
    m_calls.push_back(std::string(name) + "(" + text + ")");
}

std::vector<std::string> StandInLog::Take() {
    std::lock_guard guard(m_lock);
    // Leaves an empty list behind, so the next Take returns later calls only; planned failures
    // stay.
    return std::exchange(m_calls, {});
}

void StandInLog::Fail(const std::string& name, int code, int count) {
    std::lock_guard guard(m_lock);
    if (count == 0) {
        m_failures.erase(name);
        return;
    }
    m_failures[name] = Failure{code, count};
}

int StandInLog::FailureFor(const char* name) {
    std::lock_guard guard(m_lock);
    auto found = m_failures.find(name);
    if (found == m_failures.end()) return 0;
    const int code = found->second.code;
    // A count of 2 fails two calls, and the third gets 0. A negative count is never lowered. The
    // code was copied above because erasing ends the entry.
    if (found->second.count > 0 && --found->second.count == 0) m_failures.erase(found);
    return code;
}

void StandInLog::Reset() {
    std::lock_guard guard(m_lock);
    m_calls.clear();
    m_failures.clear();
}
