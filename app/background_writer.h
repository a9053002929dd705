#pragma once

// A keeper's writer thread: the main loop hands work over and never waits for
// the disk; the thread does one piece at a time, at a lower priority, and
// hands the outcomes back for the main thread to log. How work handed over
// joins what still waits (added to it, or overtaking it) is the keeper's.
//
// The state lives in a block shared with the thread rather than in the
// keeper: the exit waits for the work only so long, and a piece stuck on a
// network folder whose server is gone is left behind with its thread, which
// ends, if ever, without touching a keeper that is gone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system.h"

// When an exit stops waiting for the writes: one moment for every keeper,
// so that the exit waits for them together no longer than for one.
using FinishBy = std::chrono::steady_clock::time_point;

inline FinishBy finishAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

template <class Work, class Outcome>
class BackgroundWriter {
public:
    // Runs on the thread only, so what it captures is the thread's alone; it
    // must not capture the keeper.
    using Doer = std::function<Outcome(const Work&)>;

    BackgroundWriter(double finishWait, Doer doer)
        : finishWait_(finishWait), shared_(std::make_shared<Shared>(std::move(doer))) {}

    // Lets the thread end once what was handed over is done, waiting for that
    // as finish() does (not at all after a finish() that gave up); a thread
    // still busy then is left to itself.
    ~BackgroundWriter() {
        if (!thread_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wake.notify_all();
        if (!gaveUp_ && idleBy(finishAfter(finishWait_), [](const Work&) {})) {
            thread_.join();
        } else {
            thread_.detach();  // holding what it needs
        }
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // `put(std::optional<Work>& waiting)` joins the new work to what waits,
    // under the lock; the thread starts with the first piece.
    template <class Put>
    void handOver(Put&& put) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            put(shared_->waiting);
            if (!thread_.joinable()) {
                thread_ = std::thread(&BackgroundWriter::run, shared_);
            }
        }
        shared_->wake.notify_one();
    }

    // Waits until everything handed over is done, until `until` at most.
    // False when it gave up, after `left(work)` for the piece under way and
    // the one waiting; later exits wait for them no more.
    template <class Left>
    bool finish(FinishBy until, Left&& left) {
        gaveUp_ = !idleBy(until, std::forward<Left>(left));
        return !gaveUp_;
    }
    bool finish(FinishBy until) {
        return finish(until, [](const Work&) {});
    }

    double finishWait() const { return finishWait_; }

    // Cheap enough for every pass of the main loop.
    bool outcomesWaiting() const { return shared_->outcomesWaiting.load(std::memory_order_acquire); }

    std::vector<Outcome> takeOutcomes() {
        std::vector<Outcome> outcomes;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        outcomes.swap(shared_->outcomes);
        shared_->outcomesWaiting.store(false, std::memory_order_release);
        return outcomes;
    }

private:
    struct Shared {
        explicit Shared(Doer work) : doer(std::move(work)) {}

        const Doer doer;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::optional<Work> waiting;  // guarded by mutex
        // Guarded by mutex; while set, read by the thread without it and
        // written by no one.
        std::optional<Work> underWay;
        bool stopping = false;         // guarded by mutex
        std::vector<Outcome> outcomes;  // guarded by mutex
        std::atomic<bool> outcomesWaiting{false};
    };

    template <class Left>
    bool idleBy(FinishBy until, Left&& left) {
        Shared& shared = *shared_;
        std::unique_lock<std::mutex> lock(shared.mutex);
        const bool idle =
            shared.idle.wait_until(lock, until, [&shared] { return !shared.waiting && !shared.underWay; });
        if (!idle) {
            for (const std::optional<Work>* work : {&shared.underWay, &shared.waiting}) {
                if (*work) {
                    left(**work);
                }
            }
        }
        return idle;
    }

    static void run(const std::shared_ptr<Shared>& owner) {
        Shared& shared = *owner;
        plat::lowerThreadPriority();
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            shared.wake.wait(lock, [&shared] { return shared.stopping || shared.waiting; });
            if (!shared.waiting) {
                return;  // stopping, nothing left to do
            }
            shared.underWay = std::move(shared.waiting);
            shared.waiting.reset();
            lock.unlock();

            Outcome outcome = shared.doer(*shared.underWay);

            lock.lock();
            shared.underWay.reset();
            shared.outcomes.push_back(std::move(outcome));
            shared.outcomesWaiting.store(true, std::memory_order_release);
            shared.idle.notify_all();
        }
    }

    const double finishWait_;
    bool gaveUp_ = false;
    const std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
