// The job queue as a plug-in reaches it. The queues themselves are started by the framework
// object; without one, every post is refused and says so with null.
#include "PluginCheck.h"
#include "hux/Job.h"

namespace {
int Work(void*, QorHuxJob*) { return 0; }
void Done(int, void*, QorHuxJob*, int) {}
}  // namespace

PLUGIN_FAMILY(Jobs) {
    EXPECT_TRUE(qorHuxPostJob(-1, Work, nullptr, 0, -1, Done) == nullptr);
    EXPECT_TRUE(qorHuxPostJob(0, Work, nullptr, kJobPriorityLimit, -1, Done) == nullptr);
    EXPECT_TRUE(qorHuxPostJob(0, nullptr, nullptr, 0, -1, Done) == nullptr);
    EXPECT_TRUE(qorHuxCancelJob(-1, nullptr) == 0 && qorHuxDiscardJob(99, nullptr) == 0);
    EXPECT_TRUE(qorHuxIsJobCancelRequested(nullptr) == 0);
    EXPECT_TRUE(qorHuxSleep(1) == 0);
}
