#pragma once

// Whether the machine itself held real-time threads up: a thread of this
// process at a real-time priority that asks to be woken every millisecond
// and notes when it was woken late. On a virtual machine whose processors
// the host takes away now and then, or in a long stretch of the kernel that
// cannot be pre-empted, every real-time thread is late alike: a sound
// server's, a recorder's and the game's. A block lost at such a moment says
// nothing about the game; one lost while the probe was on time does.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class StallProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Stall {
        Clock::time_point due;  // when the probe should have woken
        double lateMs = 0.0;
    };

    // Starts the probe; it stops when destroyed.
    explicit StallProbe(double thresholdMs = 2.5);
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Whether the probe runs at a real-time priority. A probe without one is
    // late behind any busy process and proves nothing: it excuses nothing.
    bool realTime() const { return realTime_.load(); }
    // Wake-ups later than the threshold so far.
    std::vector<Stall> stalls() const;
    // Whether a stall covers `moment`, give or take `marginMs`.
    bool stalledAround(Clock::time_point moment, double marginMs) const;
    double worstMs() const;
    // "the machine held a real-time thread up N times by more than T ms (worst W ms)".
    std::string summary() const;

private:
    void run();

    const double thresholdMs_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> realTime_{false};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    double worstMs_ = 0.0;
    std::thread thread_;
};

}  // namespace e2e
