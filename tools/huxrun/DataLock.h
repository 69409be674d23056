// One run a data folder: a run holds a lock on <data>/huxrun.lock for as long as it lives, so a
// second run on the same folder is refused at once instead of sharing the stores and the
// installed modules with the first. The lock goes with the process, however it ends.
#pragma once
#include <string>

namespace DataLock {

enum class Result {
    kHeld,    // this run holds the folder
    kBusy,    // another run holds it
    kFailed,  // the lock file cannot be used (a link, a FIFO, a folder, no access)
};

// Takes the lock of the data folder; otherwise `message` says why, naming the run that holds it.
Result Take(const std::string& dataFolder, std::string* message);

}  // namespace DataLock
