#pragma once

// Takes songs' fingerprints on a thread of its own, so that neither the menu
// nor a song's start waits for a file to be read. Songs are asked for as they
// are picked: a song picked while another is still waiting takes its place
// (scrolling through a thousand songs reads the ones the player stops on),
// but a song played stays asked for. Fingerprints come back to the main
// thread when it takes them.
//
// The thread is left to itself when the game goes: a read of a song on a
// network folder that hangs must not keep the game from exiting. What it
// shares with the game is kept alive by both until the last one lets go.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SongPrints {
public:
    SongPrints();
    ~SongPrints();  // drops what waits; a read under way ends on its own
    SongPrints(const SongPrints&) = delete;
    SongPrints& operator=(const SongPrints&) = delete;

    // `song` is the menu's entry, `file` what opens it. `played` keeps it
    // asked for whatever is picked after.
    void want(const std::string& song, const std::string& file, bool played);

    struct Taken {
        std::string song;
        std::uint64_t print;    // 0 when the file has none (damaged, not audio, gone)
        std::uint64_t earlier;  // the form an older game took, 0 when none
        std::string error;    // why, then
    };
    // What has been taken since the last call.
    std::vector<Taken> take();

private:
    struct Wanted {
        std::string song;
        std::string file;
        bool played;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<Wanted> wanted;  // guarded by mutex
        std::vector<Taken> taken;    // guarded by mutex
        bool stopping = false;       // guarded by mutex
        bool started = false;        // guarded by mutex: the thread runs
    };
    static void readerLoop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};
