/*
 * Publishes a record whose function pointer leads back to this object, so that calls made through
 * it are logged and answered here. One mutex guards the log and the answer function, and readers
 * get copies of the log. Take also empties it.
 */
#include "support/QuillViewKit.h"

#include <utility>

#include "huxhost/kernel/ModuleService.h"

QuillViewKit::QuillViewKit() : m_record{Dispatch, this} {
    ModuleService::PublishLibrary(kQuillViewKitLibrary, &m_record);
}

QuillViewKit::~QuillViewKit() { ModuleService::WithdrawLibrary(kQuillViewKitLibrary, &m_record); }

void QuillViewKit::SetAnswer(Answer answer) {
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

std::vector<QuillViewKit::Call> QuillViewKit::Take() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_calls, {});
}

std::vector<QuillViewKit::Call> QuillViewKit::Calls() const {
    std::lock_guard guard(m_lock);
    return m_calls;
}

std::vector<std::string> QuillViewKit::Of(const std::string& who) const {
    std::vector<std::string> result;
    for (const Call& call : Calls()) {
        if (call.who != who) continue;
        // Entry 3 with arguments 10 and 20 becomes "3(10, 20)".
        std::string text = std::to_string(call.entry) + "(";
        for (size_t i = 0; i < call.args.size(); ++i) text += (i ? ", " : "") + std::to_string(call.args[i]);
        result.push_back(text + ")");
    }
    return result;
}

intptr_t QuillViewKit::Dispatch(void* self, const char* who, int entry, const intptr_t* args, int count) {
    auto* kit = static_cast<QuillViewKit*>(self);
    Call call{who, entry, std::vector<intptr_t>(args, args + count)};
    Answer answer;
    {
        std::lock_guard guard(kit->m_lock);
        kit->m_calls.push_back(call);
        answer = kit->m_answer;
    }
    // Runs on a copy with the lock released, so an answer may itself read the log, replace the
    // answer or cause another call without a deadlock.
    return answer ? answer(call) : 0;
}
