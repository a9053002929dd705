#pragma once

// Takes songs' fingerprints on a thread of its own, so that neither the menu
// nor a song's start waits for a file to be read. Songs are asked for as they
// are picked: a song picked while another is still waiting takes its place
// (scrolling through a thousand songs reads the ones the player stops on),
// but a song played stays asked for. Fingerprints come back to the main
// thread when it takes them.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SongPrints {
public:
    SongPrints() = default;
    ~SongPrints();  // drops what waits, finishes the one being read
    SongPrints(const SongPrints&) = delete;
    SongPrints& operator=(const SongPrints&) = delete;

    // `song` is the menu's entry, `file` what opens it. `played` keeps it
    // asked for whatever is picked after.
    void want(const std::string& song, const std::string& file, bool played);

    struct Taken {
        std::string song;
        std::uint64_t print;  // 0 when the file has none (damaged, not audio, gone)
        std::string error;    // why, then
    };
    // What has been taken since the last call.
    std::vector<Taken> take();
    // Waits until nothing is asked for or being read (for tests and benchmarks).
    void waitIdle();

private:
    struct Wanted {
        std::string song;
        std::string file;
        bool played;
    };
    void readerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<Wanted> wanted_;  // guarded by mutex_
    std::vector<Taken> taken_;    // guarded by mutex_
    bool busy_ = false;           // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    std::thread reader_;
};
