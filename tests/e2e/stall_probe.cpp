#include "tests/e2e/stall_probe.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>

namespace e2e {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(1);

double millisecondsBetween(StallProbe::Clock::time_point from, StallProbe::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

StallProbe::StallProbe(double thresholdMs) : thresholdMs_(thresholdMs) {
    thread_ = std::thread([this] { run(); });
}

StallProbe::~StallProbe() {
    quit_.store(true);
    thread_.join();
}

void StallProbe::run() {
    // Above the sound clients' data threads, as a sound server's own is.
    sched_param param{};
    param.sched_priority = std::min(88, sched_get_priority_max(SCHED_FIFO));
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    Clock::time_point due = Clock::now() + kPeriod;
    while (!quit_.load()) {
        std::this_thread::sleep_until(due);
        const Clock::time_point woke = Clock::now();
        const double late = millisecondsBetween(due, woke);
        if (late > thresholdMs_) {
            std::lock_guard<std::mutex> lock(mutex_);
            stalls_.push_back({due, late});
            worstMs_ = std::max(worstMs_, late);
        }
        // After a stall the probe goes on from now rather than catching up.
        due = std::max(due + kPeriod, woke);
    }
}

std::vector<StallProbe::Stall> StallProbe::stalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalls_;
}

bool StallProbe::stalledAround(Clock::time_point moment, double marginMs) const {
    if (!realTime()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(stalls_.begin(), stalls_.end(), [&](const Stall& stall) {
        return millisecondsBetween(stall.due, moment) >= -marginMs &&
               millisecondsBetween(stall.due, moment) <= stall.lateMs + marginMs;
    });
}

double StallProbe::worstMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return worstMs_;
}

std::string StallProbe::summary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    char text[200];
    std::snprintf(text, sizeof text, "the machine held a real-time thread up %zu times by more than %.1f ms (worst %.1f ms)%s",
                  stalls_.size(), thresholdMs_, worstMs_, realTime() ? "" : "; the probe had no real-time priority");
    return text;
}

}  // namespace e2e
