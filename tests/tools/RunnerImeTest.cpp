/*
 * Runs huxrun to its end with a count of 0 on a new data folder and expects flash1/dic there
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestEnv.h"

TEST(Runner, SetsUpTheInputMethodFolder) {
    const std::string root = TestEnv::MakeTempFolder("runner-ime");
    const std::string command = std::string(HUXRUN_PATH) + " --data " + root + "/data --count 0 --bare > /dev/null";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, whose exit code means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/data/flash1/dic"));
}
