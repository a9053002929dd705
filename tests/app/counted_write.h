#pragma once

// A replace hook that counts the writes begun (their temporary file written)
// and fails the first `refused` of them, as a full disk for a moment would.

#include <atomic>

#include "platform/durable_file.h"

namespace counted_write {

inline std::atomic<int> begun{0}, refused{0};

inline bool hook(plat::ReplaceStep step) {
    if (step != plat::ReplaceStep::tempWritten) {
        return true;
    }
    ++begun;
    return refused.fetch_sub(1) <= 0;
}

// From now on: none begun, the next `failing` refused.
inline void reset(int failing) {
    begun = 0;
    refused = failing;
}

}  // namespace counted_write
