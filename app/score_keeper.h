#pragma once

// Takes the player's best scores to disk and back. The file is read once at
// start; every best set later is handed to a writer thread, which rewrites
// the whole file durably, so the main loop never waits for the disk. Outcomes
// come back to the main thread, which alone writes the log.
//
// Another copy of the game may keep the same file at the same time (started
// with another runtime folder, or on another machine sharing the home): each
// write takes the lock beside the file, reads what the file holds then, adds
// this session's bests (the higher score of a song wins) and writes it all.
//
// A write stuck at exit (a network folder whose server is gone) holds the
// game up only so long, and is left to end alone.

#include <chrono>
#include <string>
#include <vector>

#include "app/background_writer.h"
#include "game/PlayState.h"
#include "platform/durable_file.h"

class ScoreKeeper {
public:
    // How long the exit waits for the writes handed over.
    static constexpr double kFinishWait = 10.0;

    explicit ScoreKeeper(std::string path = kBestScoresFile, plat::ReplaceHook hook = nullptr,
                         double finishWait = kFinishWait);
    // Going, it finishes the writes handed over (as finish() waits), then stops its thread.
    ScoreKeeper(const ScoreKeeper&) = delete;
    ScoreKeeper& operator=(const ScoreKeeper&) = delete;

    // Reads the file into `play.bestScores`, after removing the temporary
    // files of writes cut short by a crash. A damaged file is kept under a new
    // name and what could be read written back in its place. A file that
    // cannot be read, a newer version's file and a link that leads nowhere are
    // left as they are and never written over (every later best then fails to
    // be kept). Logs what it found.
    void load(PlayState& play);

    // Once a pass: hands the bests set since the last call to the writer (the
    // fingerprints noted alone at most once a second), and logs the failed
    // writes, marking the Score menu's best as not kept.
    void keep(PlayState& play);

    // Hands over what waits, waits until everything handed over is on disk
    // (or failed), then keep(); a last write that failed is tried once more.
    // After `finishWait` seconds (or at `until`), logs the bests not kept and
    // waits no more.
    void finish(PlayState& play) { finish(play, finishAfter(writer_.finishWait())); }
    void finish(PlayState& play, FinishBy until);

private:
    // What the writer thread is handed: the bests set since the last
    // hand-over, and the count of bests set so far.
    struct Handed {
        std::vector<PlayState::NewBest> bests;
        unsigned through = 0;
    };
    struct Outcome {
        unsigned through;  // the last best it holds
        bool written;
        std::string error;
        std::vector<std::string> notes;  // for the log
        // The best the file holds, after the write, of each song it took:
        // another copy of the game may have kept a higher one meanwhile.
        std::vector<PlayState::NewBest> inFile;
    };

    // A song's best found under a name gone from the song list, now kept
    // under its new one: the old line may go.
    struct Moved {
        std::string from, to;
        std::uint64_t print;
    };
    // Under the lock beside the file `path` leads to: what the file holds now
    // with `bests` added and the lines `moved` dropped (where the file still
    // holds the best under the new name), written back when that changes it
    // (a damaged file always is, once kept under a new name). False with
    // `error` when nothing could be written. `after` gets what the file holds
    // once written.
    static bool merge(const std::string& path, plat::ReplaceHook hook, const BestScores& bests,
                      const std::vector<Moved>& moved, std::vector<std::string>& notes, std::string& error,
                      BestScores* after = nullptr);
    // The file's bests, after a write, of the songs handed for it.
    static std::vector<PlayState::NewBest> bestsInFile(const std::vector<PlayState::NewBest>& handed,
                                                       const BestScores& file);
    // The Score menu and the menus' bests by what the file holds now.
    static void takeFileBests(PlayState& play, const std::vector<PlayState::NewBest>& inFile);
    void takeOutcomes(PlayState& play);
    // Hands `play.unsavedBests` to the writer (or logs why none is kept).
    void handOver(PlayState& play);

    // The least time between two writes of fingerprints alone.
    static constexpr std::chrono::seconds kPrintsEvery{1};

    const std::string path_;
    const plat::ReplaceHook hook_;
    bool writable_ = true;
    std::string notWritable_;  // why, when it is not
    std::chrono::steady_clock::time_point lastHandOver_{};
    bool lastFailed_ = false;  // the last write that ended failed

    BackgroundWriter<Handed, Outcome> writer_;
};
