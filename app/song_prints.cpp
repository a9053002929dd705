#include "app/song_prints.h"

#include <algorithm>
#include <utility>

#include "audio/engine/sound.h"
#include "platform/system.h"

SongPrints::~SongPrints() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wanted_.clear();
    }
    wake_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void SongPrints::want(const std::string& song, const std::string& file, bool played) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_.erase(std::remove_if(wanted_.begin(), wanted_.end(),
                                     [&](const Wanted& w) { return !w.played || w.song == song; }),
                      wanted_.end());
        wanted_.push_back({song, file, played});
        if (!reader_.joinable()) {
            reader_ = std::thread(&SongPrints::readerLoop, this);
        }
    }
    wake_.notify_one();
}

std::vector<SongPrints::Taken> SongPrints::take() {
    std::vector<Taken> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(taken_);
    return taken;
}

void SongPrints::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return wanted_.empty() && !busy_; });
}

void SongPrints::readerLoop() {
    plat::lowerThreadPriority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !wanted_.empty(); });
        if (stopping_) {
            return;
        }
        const Wanted next = std::move(wanted_.front());
        wanted_.erase(wanted_.begin());
        busy_ = true;
        lock.unlock();

        snd::Fingerprint print;
        const snd::Result result = snd::fingerprint(next.file.c_str(), &print);

        lock.lock();
        busy_ = false;
        taken_.push_back({next.song, result == snd::OK ? print.value : 0,
                          result == snd::OK ? std::string() : snd::errorString(result)});
        idle_.notify_all();
    }
}
