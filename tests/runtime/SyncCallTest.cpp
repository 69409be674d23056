/*
 * Checks an object that lets threads hand a function to one processing thread and wait for its
 * result. Call posts the function and blocks until the processing thread runs it inside Process; a
 * Call made on the processing thread itself runs at once. The tests therefore keep calling Process
 * while other threads wait, and join them only afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hux/Thread.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

struct Request {
    int input;
    int ranOn = 0;
};

int Double(void* argument) {
    auto* request = static_cast<Request*>(argument);
    request->ranOn = ThreadService::GetThreadId();
    return request->input * 2;
}

std::atomic<int> s_calls{0};
int Count(void*) { return ++s_calls; }

TEST(QorHuxSyncCall, ProcessWithNothingPostedCallsNothing) {
    QorHuxSyncCall call;
    s_calls = 0;
    call.Process();
    call.Process();
    EXPECT_EQ(s_calls.load(), 0);
}

// Several threads call at once; the processing thread serves them one at a time and each
// caller gets the result of its own function.
void ServeCallers(QorHuxSyncCall& call) {
    constexpr int kCallers = 6;
    constexpr int kCallsEach = 20;
    std::atomic<int> done{0};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCallsEach; ++i) {
                // Each input is different, so a result given to the wrong caller is noticed:
                // caller 3 with i = 4 sends 3004 and expects 6008. The request can live on the
                // caller's stack because Call returns only after the function has run.
                Request request{c * 1000 + i};
                if (call.Call(&Double, &request) != request.input * 2) wrong = true;
            }
            ++done;
        });
    }
    const int processor = ThreadService::GetThreadId();
    Request probe{7};
    // Joining before all callers are done would hang, since they wait for this thread to process
    // their calls.
    while (done.load() < kCallers) {
        call.Process();
        std::this_thread::yield();
    }
    for (auto& caller : callers) caller.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(call.Call(&Double, &probe), 14);  // on the processing thread: runs at once
    EXPECT_EQ(probe.ranOn, processor);
}

TEST(QorHuxSyncCall, EachCallerGetsItsOwnResult) {
    QorHuxSyncCall call;
    ServeCallers(call);
}

TEST(QorHuxSyncCall, TheGlobalInstanceServesTheMainThread) { ServeCallers(qorHuxGlobalSyncCall); }

TEST(QorHuxSyncCall, FunctionsRunOnTheProcessingThread) {
    QorHuxSyncCall call;
    Request request{21};
    int result = 0;
    std::thread caller([&] { result = call.Call(&Double, &request); });
    // A plain int is enough here: Double runs inside Process, so this thread both writes and reads
    // ranOn.
    while (request.ranOn == 0) {
        call.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join makes the write to result visible before it is read.
    caller.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(request.ranOn, ThreadService::GetThreadId());
}

// A posted function that itself calls through the same object runs it at once.
QorHuxSyncCall* s_nested = nullptr;
int CallsAgain(void*) { return s_nested->Call(&Count, nullptr) + 100; }

TEST(QorHuxSyncCall, ANestedCallDoesNotDeadlock) {
    QorHuxSyncCall call;
    // Must be set before the caller starts, because the posted function reads it.
    s_nested = &call;
    s_calls = 0;
    std::atomic<int> result{0};
    std::thread caller([&] { result = call.Call(&CallsAgain, nullptr); });
    // 0 can stand for no result yet, as the posted function returns 1 + 100 = 101.
    while (result.load() == 0) {
        call.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caller.join();
    EXPECT_EQ(result.load(), 101);
}

}  // namespace
