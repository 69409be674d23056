// Test environment: a fresh temporary data root with the device folders, per test binary.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace TestEnv {
// The data root of this test process (created on first call, removed at exit).
const std::string& DataRoot();
// A fresh empty folder under the data root.
std::string MakeTempFolder(const std::string& name);
// Where a test writes a picture for a person to look at: relative under a folder of this process
// alone (the build folder's tests/pictures/<program>-XXXXXX), so that the same test run in two
// processes at once never shares a file; the folders on the way are made. The folder stays after
// a run with a failed test (or with HUX_KEEP_PICTURES set) and is removed after one that passed.
std::string PicturePath(const std::string& relative);
// The id of a process that has just ended (and been reaped): what a killed writer leaves.
pid_t DeadProcessId();
// Asks done every millisecond until it answers true, for about limitMs; its last answer.
bool WaitFor(const std::function<bool()>& done, int limitMs = 5000);
// The bytes of a regular file (a /proc file among them); empty when it cannot be read or is no
// regular file (a FIFO planted at the name does not hold the read up).
std::string FileText(const std::string& path);

// Runs `call` on a thread of its own; still blocked after ten seconds, it fails the test and is
// let go by opening the FIFO at `fifo` from the other end (an open then goes on; a read ends).
template <typename Call>
auto Unblocked(const std::string& fifo, Call call) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    }
    return result.get();
}
}  // namespace TestEnv
