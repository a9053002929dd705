/*
 * Watches for times when the machine itself holds up real-time threads. The constructor starts one
 * thread per processor, at most 16; each is pinned to its processor, raised to SCHED_FIFO, and
 * sleeps to a deadline every millisecond. Each wake-up later than the threshold is recorded as a
 * stall, under the mutex that every reader also takes. The realTime flag becomes true only once
 * every thread has got real-time priority. blame then sorts a tone report's faulty blocks into the
 * machine's and the game's, using the recorder's gaps and these stalls.
 */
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
    // hardware_concurrency may report 0, so the clamp keeps at least one thread; a 32-processor
    // machine gets threads only on processors 0 to 15.
    processors_ = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16);
    for (int processor = 0; processor < processors_; ++processor) {
        // The threads capture this, so the destructor has to join them all before any member goes
        // away.
        threads_.emplace_back([this, processor] { run(processor); });
    }
}

StallProbe::~StallProbe() {
    // Each thread sees the flag after at most one period's sleep, so the joins return within about
    // a millisecond.
    quit_.store(true);
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void StallProbe::run(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    // Above the sound clients' data threads, as a sound server's own is.
    sched_param param{};
    param.sched_priority = std::min(88, sched_get_priority_max(SCHED_FIFO));
    // Only the last thread to succeed brings the count to processors_, so one refusal keeps
    // realTime false for good.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0 &&
        realTimeThreads_.fetch_add(1) + 1 == processors_) {
        realTime_.store(true);
    }
    Clock::time_point due = Clock::now() + kPeriod;
    while (!quit_.load()) {
        std::this_thread::sleep_until(due);
        const Clock::time_point woke = Clock::now();
        // Lateness is measured from the deadline, not from the previous wake-up.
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

// A moment counts from marginMs before the due time to lateMs plus marginMs after it. With a stall
// 5 ms late and a 30 ms margin, that spans 30 ms before the due time to 35 ms after it.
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
    // The text is cut to fit the 199 bytes that snprintf writes.
    std::snprintf(text, sizeof text, "the machine held a real-time thread up %zu times by more than %.1f ms (worst %.1f ms)%s",
                  stalls_.size(), thresholdMs_, worstMs_, realTime() ? "" : "; the probe had no real-time priority");
    return text;
}

Blame blame(const ToneReport& heard, const SinkRecorder& recorder, const StallProbe& probe, std::int64_t from,
            std::int64_t blockFrames) {
    const std::vector<std::int64_t> gaps = recorder.missedAt();
    Blame result;
    double sum = 0.0;
    for (int block = 0; block < heard.blocks; ++block) {
        const std::int64_t start = from + block * blockFrames;
        const bool faulty =
            std::find(heard.faultyBlocks.begin(), heard.faultyBlocks.end(), block) != heard.faultyBlocks.end();
        // A gap counts within one block either side of the start. With 480-frame blocks starting
        // at 4800, that covers frames 4320 to 5280.
        const bool recorderGap = std::any_of(gaps.begin(), gaps.end(), [&](std::int64_t gap) {
            return gap >= start - blockFrames && gap <= start + blockFrames;
        });
        // The probe is asked about the moment the block's last frame arrived, and the machine's
        // blocks are left out of the level.
        if (faulty && (recorderGap || probe.stalledAround(recorder.arrival(start + blockFrames - 1), 30.0))) {
            ++result.machines;
            continue;
        }
        if (faulty) {
            // The game's faulty blocks still count in the average level below.
            result.games.push_back(block);
        }
        sum += heard.amplitudes[static_cast<std::size_t>(block)];
    }
    const int untouched = heard.blocks - result.machines;
    // If the machine touched every block, the level is 0.0 rather than a division by zero.
    result.untouchedAmplitude = untouched > 0 ? sum / untouched : 0.0;
    return result;
}

}  // namespace e2e
