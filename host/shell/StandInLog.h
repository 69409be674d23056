// What every shell-side stand-in keeps for its control surface: its calls in order, each as
// "Name(arg, ...)", and failures asked for by call name (inside huxhost only).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class StandInLog {
public:
    void Record(const char* name, std::initializer_list<intptr_t> args = {});
    void RecordText(const char* name, const std::string& text);
    std::vector<std::string> Take();
    // The next `count` calls of `name` answer `code` (count < 0: every call until cleared).
    void Fail(const std::string& name, int code, int count);
    // The code a call of `name` must answer now, or 0; consumes one of a counted failure.
    int FailureFor(const char* name);
    void Reset();

private:
    struct Failure {
        int code;
        int count;
    };
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<std::string, Failure> m_failures;
};
