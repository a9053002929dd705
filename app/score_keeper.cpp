#include "app/score_keeper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "diag/ErrorHandler.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// "<digits>-<digits>": the process and attempt of a temporary file's name.
bool temporarySuffix(const char* text) {
    const char* dash = std::strchr(text, '-');
    if (dash == nullptr || dash == text || dash[1] == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (c != dash && (*c < '0' || *c > '9')) {
            return false;
        }
    }
    return true;
}

// How long a write waits for another copy's write to end.
constexpr double kLockWait = 10.0;

}  // namespace

struct ScoreKeeper::Writer {
    struct Outcome {
        unsigned change;  // the last best it holds
        bool written;
        std::string error;
        std::vector<std::string> notes;  // for the log
        // The best the file holds, after the write, of each song it took:
        // another copy of the game may have kept a higher one meanwhile.
        std::vector<PlayState::NewBest> inFile;
    };

    Writer(std::string file, plat::ReplaceHook stepHook) : path(std::move(file)), hook(stepHook) {}

    const std::string path;
    const plat::ReplaceHook hook;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<PlayState::NewBest> handed;   // guarded by mutex
    std::vector<PlayState::NewBest> writing;  // guarded by mutex: the bests new in the write under way
    unsigned handedThrough = 0;               // guarded by mutex
    bool busy = false;                        // guarded by mutex
    bool stopping = false;                    // guarded by mutex
    std::vector<Outcome> outcomes;            // guarded by mutex
    std::atomic<bool> outcomesWaiting{false};
    BestScores session;  // the thread's: every best set since start, added to the file at each write
};

ScoreKeeper::ScoreKeeper(std::string path, plat::ReplaceHook hook, double finishWait)
    : path_(std::move(path)),
      hook_(hook),
      finishWait_(finishWait),
      writer_(std::make_shared<Writer>(path_, hook_)) {}

void ScoreKeeper::removeUnfinishedWrites(const std::string& file, const char* what) {
    // Temporary files are made beside the file a link leads to. One that no
    // writer holds is a write a crash or a kill cut short, and the file it
    // was to replace is whole; one held is another copy's write going on.
    const std::size_t slash = plat::lastSeparator(file);
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string prefix = file.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
    for (const std::string& name : plat::listFiles(folder.c_str(), [](const char*) { return true; })) {
        if (name.compare(0, prefix.size(), prefix) == 0 && temporarySuffix(name.c_str() + prefix.size())) {
            const std::string temporary = folder + "/" + name;
            if (plat::removeUnheldTemporary(temporary.c_str()) == plat::Removal::removed) {
                errorHandler.log("Removed %s, %s cut short", temporary.c_str(), what);
            }
        }
    }
}

ScoreKeeper::~ScoreKeeper() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(writer_->mutex);
        writer_->stopping = true;
    }
    writer_->wake.notify_all();
    if (!gaveUp_ && waitIdle(finishWait_, nullptr)) {
        thread_.join();
    } else {
        thread_.detach();  // holding what it needs
    }
}

void ScoreKeeper::load(PlayState& play) {
    std::string error;
    plat::FileTarget target;
    if (!plat::findTargetToWrite(path_.c_str(), target, &error)) {
        writable_ = false;
        if (target.dangling) {
            // Its folder not there yet (not mounted, not synced): the link
            // stays, to find the file next time.
            notWritable_ = error;
            errorHandler.log("Best scores file %s: none will be kept this time", error.c_str());
        } else {
            notWritable_ = path_ + " could not be read";
            errorHandler.log("Best scores not read, none will be kept this time: %s", error.c_str());
        }
        return;
    }
    const std::string& file = target.path;
    removeUnfinishedWrites(file);
    std::string content;
    bool missing = false;
    if (!plat::readWholeFile(file.c_str(), content, &missing, &error)) {
        if (!missing) {
            writable_ = false;
            notWritable_ = file + " could not be read";
            errorHandler.log("Best scores not read, none will be kept this time: %s", error.c_str());
        }
        return;
    }
    ScoresReading reading = parseBestScores(std::move(content));
    if (reading.newer) {
        // Its lines may mean what this version cannot know: the newer game
        // finds its file as it left it.
        writable_ = false;
        notWritable_ = file + " is from a newer version of the game";
        errorHandler.log("Best scores file %s is from a newer version of the game: left as it is, none will be kept "
                         "this time",
                         file.c_str());
        return;
    }
    if (reading.damaged) {
        // What could be read goes back under the file's own name at once: a
        // start that sets no best must not leave the next one with nothing.
        std::vector<std::string> notes;
        if (merge(path_, hook_, BestScores(), notes, error)) {
            for (const std::string& note : notes) {
                errorHandler.log("%s", note.c_str());
            }
        } else {
            errorHandler.log("Best scores file %s is damaged (%s), %u songs read from it: %s", file.c_str(),
                             reading.problem.c_str(), static_cast<unsigned>(reading.scores.size()), error.c_str());
        }
    }
    play.bestScores = std::move(reading.scores);
}

bool ScoreKeeper::merge(const std::string& path, plat::ReplaceHook hook, const BestScores& bests,
                        std::vector<std::string>& notes, std::string& error, BestScores* after) {
    // The link is followed anew each time: its target may have come or gone.
    plat::FileTarget target;
    if (!plat::findTargetToWrite(path.c_str(), target, &error)) {
        return false;
    }
    const std::string& file = target.path;
    plat::FileLock lock;
    if (!lock.take((file + ".lock").c_str(), kLockWait, &error, file.c_str())) {
        return false;
    }
    std::string content;
    bool missing = false;
    ScoresReading reading;
    if (plat::readWholeFile(file.c_str(), content, &missing, &error)) {
        reading = parseBestScores(std::move(content));
    } else if (!missing) {
        return false;  // what could not be read is never written over
    }
    if (reading.newer) {
        error = file + " is from a newer version of the game: left as it is";
        return false;
    }
    const std::size_t read = reading.scores.size();
    bool changed = reading.damaged;
    for (const BestScores::Entry& best : bests.entries()) {
        changed = reading.scores.offer(best.song, best.score, best.print) || changed;
        changed = reading.scores.notePrint(best.song, best.print) || changed;
    }
    if (after != nullptr) {
        *after = reading.scores;  // its names stay where they are: shared, not copied
    }
    if (!changed) {
        return true;
    }
    // A damaged file gets a second name first; its own stays on it until the
    // new file takes it, so a failure leaves it where it was.
    std::string aside;
    if (reading.damaged && !plat::keepCopy(file.c_str(), &aside, &error)) {
        error = file + " is damaged (" + reading.problem + ") and could not be set aside: " + error;
        return false;
    }
    const std::string text = serialiseBestScores(reading.scores);
    std::string notFlushed;
    if (!plat::replaceFile(file.c_str(), text.data(), text.size(), &error, hook, &notFlushed)) {
        std::string now;
        if (!aside.empty() && plat::readWholeFile(file.c_str(), now, nullptr, nullptr) && now != text) {
            plat::removeFile(aside.c_str());  // the damaged file is still under its name
        }
        return false;
    }
    if (reading.damaged) {
        notes.push_back("Best scores file " + file + " is damaged (" + reading.problem + "): kept as " + aside + ", " +
                        std::to_string(read) + " songs read from it");
    }
    if (!notFlushed.empty()) {
        notes.push_back("Best scores kept in " + file + "; a power cut soon may lose them: " + notFlushed);
    }
    return true;
}

void ScoreKeeper::keep(PlayState& play) {
    if (!play.unsavedBests.empty()) {
        for (const PlayState::NewBest& best : play.unsavedBests) {
            if (best.setHere) {
                errorHandler.log("#New Best Score: %i for %s", best.score, best.song.c_str());
            } else if (!best.sameAs.empty()) {
                errorHandler.log("#Best Score Found: %i for %s, the same song as %s", best.score, best.song.c_str(),
                                 best.sameAs.c_str());
            }
        }
        if (!writable_) {
            errorHandler.log("Best score not kept: %s", notWritable_.c_str());
            play.songEnd.notKept = play.songEnd.newBest;
            play.unsavedBests.clear();
        } else {
            {
                std::lock_guard<std::mutex> lock(writer_->mutex);
                for (PlayState::NewBest& best : play.unsavedBests) {
                    writer_->handed.push_back(std::move(best));
                }
                writer_->handedThrough = play.bestsSet;
                if (!thread_.joinable()) {
                    thread_ = std::thread(&ScoreKeeper::writerLoop, writer_);
                }
            }
            play.unsavedBests.clear();
            writer_->wake.notify_one();
        }
    }
    if (writer_->outcomesWaiting.load(std::memory_order_acquire)) {
        takeOutcomes(play);
    }
}

bool ScoreKeeper::waitIdle(double seconds, std::vector<PlayState::NewBest>* left) {
    Writer& writer = *writer_;
    std::unique_lock<std::mutex> lock(writer.mutex);
    const bool idle = writer.idle.wait_for(lock, std::chrono::duration<double>(seconds),
                                           [&writer] { return writer.handed.empty() && !writer.busy; });
    if (!idle && left != nullptr) {
        *left = writer.writing;
        left->insert(left->end(), writer.handed.begin(), writer.handed.end());
    }
    return idle;
}

void ScoreKeeper::finish(PlayState& play) {
    keep(play);
    std::vector<PlayState::NewBest> left;
    gaveUp_ = !waitIdle(finishWait_, &left);
    takeOutcomes(play);
    for (const PlayState::NewBest& best : left) {
        errorHandler.log("Best score not kept: its write to %s did not end within %g seconds: %i for %s",
                         path_.c_str(), finishWait_, best.score, best.song.c_str());
    }
    if (!left.empty() && play.songEnd.newBest) {
        play.songEnd.notKept = true;  // the last best handed over is among them
    }
}

void ScoreKeeper::takeOutcomes(PlayState& play) {
    std::vector<Writer::Outcome> outcomes;
    {
        std::lock_guard<std::mutex> lock(writer_->mutex);
        outcomes.swap(writer_->outcomes);
        writer_->outcomesWaiting.store(false, std::memory_order_release);
    }
    PlayState::SongEnd& end = play.songEnd;
    for (const Writer::Outcome& outcome : outcomes) {
        for (const std::string& note : outcome.notes) {
            errorHandler.log("%s", note.c_str());
        }
        // Every write holds all the session's bests: a later success keeps what an earlier failure did not.
        if (!outcome.written) {
            errorHandler.log("Best score not kept: %s", outcome.error.c_str());
        }
        if (end.newBest && outcome.change >= end.change) {
            end.notKept = !outcome.written;
        }
        takeFileBests(play, outcome.inFile);
    }
}

std::vector<PlayState::NewBest> ScoreKeeper::bestsInFile(const std::vector<PlayState::NewBest>& handed,
                                                         const BestScores& file) {
    std::vector<PlayState::NewBest> inFile;
    for (const PlayState::NewBest& best : handed) {
        if (const int* score = file.find(best.song)) {
            inFile.push_back({best.song, *score, 0, false, {}});
        }
    }
    return inFile;
}

void ScoreKeeper::takeFileBests(PlayState& play, const std::vector<PlayState::NewBest>& inFile) {
    PlayState::SongEnd& end = play.songEnd;
    for (const PlayState::NewBest& best : inFile) {
        play.bestScores.offer(best.song, best.score);
        // Another copy kept a higher score for the song meanwhile: this run's
        // is no longer the best, and the menu says which is.
        if (end.shown && end.song == best.song && best.score > end.best) {
            end.newBest = false;
            end.notKept = false;
            end.best = best.score;
        }
    }
}

void ScoreKeeper::writerLoop(const std::shared_ptr<Writer>& shared) {
    Writer& writer = *shared;
    plat::lowerThreadPriority();
    std::unique_lock<std::mutex> lock(writer.mutex);
    for (;;) {
        writer.wake.wait(lock, [&writer] { return writer.stopping || !writer.handed.empty(); });
        if (writer.handed.empty()) {
            return;  // stopping, nothing left to write
        }
        writer.writing.clear();
        writer.writing.swap(writer.handed);
        const unsigned through = writer.handedThrough;
        writer.busy = true;
        lock.unlock();

        // Only read, here and by a finish() that gives up on this write.
        for (const PlayState::NewBest& best : writer.writing) {
            writer.session.offer(best.song, best.score, best.print);
            writer.session.notePrint(best.song, best.print);
        }
        std::string error;
        std::vector<std::string> notes;
        BestScores file;
        const bool written = merge(writer.path, writer.hook, writer.session, notes, error, &file);
        std::vector<PlayState::NewBest> inFile =
            written ? bestsInFile(writer.writing, file) : std::vector<PlayState::NewBest>();

        lock.lock();
        writer.busy = false;
        writer.writing.clear();
        writer.outcomes.push_back({through, written, std::move(error), std::move(notes), std::move(inFile)});
        writer.outcomesWaiting.store(true, std::memory_order_release);
        writer.idle.notify_all();
    }
}
