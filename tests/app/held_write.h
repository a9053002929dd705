#pragma once

// A write that never ends, as on a network folder whose server is gone: a
// replace hook that holds a write once its temporary file is written, until
// the test lets it go. It lets go after a while all the same, so that an exit
// that waits for it fails the test rather than hangs it. Once let go, it holds
// nothing more in that test program.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/durable_file.h"

namespace held_write {

inline std::mutex mutex;
inline std::condition_variable changed;
inline bool goOn = false, renamed = false;

inline bool hook(plat::ReplaceStep step) {
    std::unique_lock<std::mutex> lock(mutex);
    if (step == plat::ReplaceStep::tempWritten) {
        changed.wait_for(lock, std::chrono::seconds(20), [] { return goOn; });
    } else {
        renamed = true;
        changed.notify_all();
    }
    return true;
}

// Lets the write go and waits until it has put its file in place (a while
// at most: a write that failed instead leaves the test's checks to say so).
inline void release() {
    std::unique_lock<std::mutex> lock(mutex);
    goOn = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [] { return renamed; });
}

}  // namespace held_write
