#include "support/TestEnv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "huxhost/kernel/HostControl.h"

namespace TestEnv {

namespace {
// A folder made for this process alone under the build folder's tests/<under>/; removed at exit by
// the process that made it (not by a forked child) unless `keep` says otherwise then.
struct RunFolder {
    std::string path;
    pid_t owner = ::getpid();
    std::function<bool()> keep;
    RunFolder(const char* under, const std::string& prefix, std::function<bool()> kept = {}) : keep(std::move(kept)) {
        const std::filesystem::path parent = std::filesystem::path(HUX_TEST_PICTURE_DIR) / under;
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        const char* made = ::mkdtemp(pattern.data());
        path = made ? made : (parent / (prefix + "-" + std::to_string(owner))).string();
    }
    ~RunFolder() {
        if (::getpid() != owner || (keep && keep())) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct Root : RunFolder {
    Root() : RunFolder("scratch", "huxtest") { HostControl::SetDataRoot(path); }
};

// The pictures of a run that failed stay for a person to look at (and every run's with
// HUX_KEEP_PICTURES set); a passing run's go with it, so that runs do not pile up.
struct Pictures : RunFolder {
    Pictures()
        : RunFolder("pictures", program_invocation_short_name, [this] {
              const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
              const bool kept = std::getenv("HUX_KEEP_PICTURES") != nullptr || unit->failed_test_count() > 0 ||
                                unit->ad_hoc_test_result().Failed();
              if (kept) std::fprintf(stderr, "the pictures of this run are in %s\n", path.c_str());
              return kept;
          }) {}
};
}  // namespace

const std::string& DataRoot() {
    static Root root;
    return root.path;
}

std::string MakeTempFolder(const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(DataRoot()) / "tmp" / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string PicturePath(const std::string& relative) {
    static Pictures pictures;
    std::filesystem::path path = std::filesystem::path(pictures.path) / relative;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return path.string();
}

pid_t DeadProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return child;
}

bool WaitFor(const std::function<bool()>& done, int limitMs) {
    for (int i = 0; i < limitMs; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

std::string FileText(const std::string& path) {
    // A FIFO or device where a file was expected holds no open up, and reads as nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::vector<char> chunk(size_t(64) << 10);
        for (;;) {
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(chunk.data(), size_t(got));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace TestEnv
