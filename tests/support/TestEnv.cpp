#include "support/TestEnv.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "huxhost/kernel/HostControl.h"

namespace TestEnv {

namespace {
struct Root {
    std::string path;
    Root() {
        // Under the build folder, whatever folder the test started in.
        const std::filesystem::path scratch = std::filesystem::path(HUX_TEST_PICTURE_DIR) / "scratch";
        std::error_code ignored;
        std::filesystem::create_directories(scratch, ignored);
        std::string pattern = (scratch / "huxtest-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        path = made ? made : (scratch / "huxtest").string();
        HostControl::SetDataRoot(path);
    }
    ~Root() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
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
    std::filesystem::path path = std::filesystem::path(HUX_TEST_PICTURE_DIR) / relative;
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
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

}  // namespace TestEnv
