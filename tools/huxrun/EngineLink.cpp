#include "EngineLink.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "huxhost/shell/UtilityPrivate.h"

namespace EngineLink {

namespace {

struct Opening {
    std::mutex lock;
    std::condition_variable opened;
    std::thread thread;
    bool started = false;
    bool done = false;  // opened, or failed to
    const QuillViewEngineControl::RunnerTable* table = nullptr;
    std::string problem;

    // A run that ends before it needs the engine still waits for the opening it started.
    ~Opening() {
        if (thread.joinable()) thread.join();
    }
};

Opening& TheOpening() {
    static Opening opening;
    return opening;
}

// On the opening thread, or on the caller's when nothing was started.
void OpenModule(Opening* opening, bool prepare) {
    const std::string path = UtilityPrivateControl::EngineModulePath();
    const QuillViewEngineControl::RunnerTable* table = nullptr;
    std::string problem;
    // Never closed: the runner reads the engine until it ends.
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        using Entry = const QuillViewEngineControl::RunnerTable* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, kRunnerTableEntry));
        table = entry != nullptr ? entry() : nullptr;
        if (table == nullptr || table->size < sizeof(QuillViewEngineControl::RunnerTable)) {
            table = nullptr;
            problem = path + " has no runner table";
        }
    } else {
        const char* why = ::dlerror();
        problem = why != nullptr ? why : path;
    }
    {
        std::lock_guard guard(opening->lock);
        opening->table = table;
        opening->problem = problem;
        opening->done = true;
    }
    opening->opened.notify_all();
    if (table != nullptr && prepare) table->prepare();
}

}  // namespace

void Open() {
    Opening& opening = TheOpening();
    std::lock_guard guard(opening.lock);
    if (opening.started) return;
    // A thread that cannot be made leaves the opening to the first call of Table.
    try {
        opening.thread = std::thread(OpenModule, &opening, true);
        opening.started = true;
    } catch (const std::system_error&) {
    }
}

const QuillViewEngineControl::RunnerTable* Table() {
    Opening& opening = TheOpening();
    std::unique_lock guard(opening.lock);
    if (!opening.started) {
        opening.started = true;
        guard.unlock();
        OpenModule(&opening, false);
        guard.lock();
    }
    opening.opened.wait(guard, [&] { return opening.done; });
    static bool said = false;
    if (opening.table == nullptr && !said) {
        said = true;
        std::fprintf(stderr, "huxrun: cannot open the browser engine: %s\n", opening.problem.c_str());
    }
    return opening.table;
}

}  // namespace EngineLink
