// The frame cap where swaps do not wait for the display.

#include "app/frame_pacer.h"

#include <algorithm>

FramePacer::FramePacer(double refreshHz) : period_(1.0 / (refreshHz > 0.0 ? refreshHz : 60.0)) {}

double FramePacer::afterPass(double now) {
    if (passStart_ < 0.0) {
        passStart_ = now;
        return 0.0;
    }
    // The pass's own work and its swap, without the sleep before it. A
    // sleep that ran over is counted into this pass, so the next sleep is
    // that much shorter and the rate keeps to the refresh on average.
    const double took = now - passStart_;
    if (took < kQuickShare * period_) {
        quickPasses_ = std::min(quickPasses_ + 1, kMostCounted);
    } else {
        quickPasses_ = std::max(quickPasses_ - 1, 0);
    }
    const double sleep = pacing() ? std::max(period_ - took, 0.0) : 0.0;
    passStart_ = now + sleep;
    return sleep;
}
