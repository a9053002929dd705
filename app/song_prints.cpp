/*
 * Reads songs' audio fingerprints on one detached low-priority thread, so the caller never waits
 * on a file. want() queues a song under the mutex and starts the thread on first use. The thread
 * takes the front of the queue, reads its print with the lock released, and appends the result to
 * a list that take() empties. A failed read gives a zero print and an error string. The state sits
 * in a shared_ptr the thread also holds, so it can outlive this object.
 */
#include "app/song_prints.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/engine/sound.h"
#include "platform/system.h"

SongPrints::SongPrints() : shared_(std::make_shared<Shared>()) {}

SongPrints::~SongPrints() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // A thread busy reading finishes that read, stores its result in the shared state, then
        // sees stopping at its next wait and returns.
        shared_->stopping = true;
        shared_->wanted.clear();
    }
    shared_->wake.notify_all();
}

void SongPrints::want(const std::string& song, const std::string& file, bool played) {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A song played and then rested on by the menu stays played.
        const bool keep = played || std::any_of(s.wanted.begin(), s.wanted.end(),
                                                [&](const Wanted& w) { return w.played && w.song == song; });
        // This drops every entry not played and any earlier entry for this song, so at most one
        // menu-rested song waits at a time, while played ones keep their order.
        s.wanted.erase(std::remove_if(s.wanted.begin(), s.wanted.end(),
                                      [&](const Wanted& w) { return !w.played || w.song == song; }),
                       s.wanted.end());
        s.wanted.push_back({song, file, keep});
        if (!s.started) {
            // Without a thread the songs stay unknown by their audio, as
            // they were before fingerprints: nothing else is lost.
            try {
                std::thread(&SongPrints::readerLoop, shared_).detach();
                s.started = true;
            } catch (const std::system_error&) {
                // started stays false, so a later want() tries to start the thread again.
                s.wanted.clear();
                return;
            }
        }
    }
    s.wake.notify_one();
}

std::vector<SongPrints::Taken> SongPrints::take() {
    std::vector<Taken> taken;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    taken.swap(shared_->taken);
    return taken;
}

void SongPrints::readerLoop(std::shared_ptr<Shared> shared) {
    plat::lowerThreadPriority();
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.stopping || !s.wanted.empty(); });
        if (s.stopping) {
            return;
        }
        const Wanted next = std::move(s.wanted.front());
        s.wanted.erase(s.wanted.begin());
        // The lock is released during the read, so want() and take() never wait on the disk.
        lock.unlock();

        snd::Fingerprint print;
        const snd::Result result = snd::fingerprint(next.file.c_str(), &print);

        lock.lock();
        s.taken.push_back({next.song, result == snd::OK ? print.value : 0, result == snd::OK ? print.earlier : 0,
                           result == snd::OK ? std::string() : snd::errorString(result)});
    }
}
