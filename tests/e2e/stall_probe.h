#pragma once

// Whether the machine itself held real-time threads up: a thread of this
// process on each processor, at a real-time priority, that asks to be woken
// every millisecond and notes when it was woken late. (A processor can be
// held up while the other runs on.) On a virtual machine whose processors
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

#include "tests/e2e/sink_recorder.h"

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
    void run(int processor);

    const double thresholdMs_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> realTime_{false};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    double worstMs_ = 0.0;
    std::vector<std::thread> threads_;
    int processors_ = 0;
    std::atomic<int> realTimeThreads_{0};
};

// Whose the faulty blocks of a tone are. A block lost where the recorder
// (a real-time client of the same graph) lost frames within a block of it,
// or while the probe was held up around its arrival, is the machine's:
// every real-time thread of the graph was late alike. Any other is the
// game's. The level is that of the blocks the machine did not touch.
struct Blame {
    int machines = 0;
    std::vector<int> games;  // the game's faulty blocks
    double untouchedAmplitude = 0.0;
};
// `heard` judged the recording from frame `from` on, in blocks of `blockFrames`.
Blame blame(const ToneReport& heard, const SinkRecorder& recorder, const StallProbe& probe, std::int64_t from,
            std::int64_t blockFrames);

}  // namespace e2e
