#include "app/score_keeper.h"

#include <algorithm>
#include <utility>

#include "diag/ErrorHandler.h"

namespace {

// How long a write waits for another copy's write to end.
constexpr double kLockWait = 10.0;

}  // namespace

ScoreKeeper::ScoreKeeper(std::string path, plat::ReplaceHook hook, double finishWait)
    : path_(std::move(path)),
      hook_(hook),
      // Every write holds all the session's bests: a later success keeps what an earlier failure did not.
      writer_(finishWait, [file = path_, hook, session = BestScores(),
                           moved = std::vector<Moved>()](const Handed& handed) mutable {
          for (const PlayState::NewBest& best : handed.bests) {
              session.offer(best.song, best.score, best.print);
              session.replacePrint(best.song, best.print);
              if (best.gone) {
                  moved.push_back({best.sameAs, best.song, best.print});
              }
          }
          Outcome outcome{handed.through, false, {}, {}, {}};
          BestScores inFile;
          outcome.written = merge(file, hook, session, moved, outcome.notes, outcome.error, &inFile);
          if (outcome.written) {
              outcome.inFile = bestsInFile(handed.bests, inFile);
          }
          return outcome;
      }) {}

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
    for (const std::string& temporary : plat::removeUnfinishedWrites(file)) {
        errorHandler.log("Removed %s, a write of the best scores cut short", temporary.c_str());
    }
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
        if (merge(path_, hook_, BestScores(), {}, notes, error)) {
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
                        const std::vector<Moved>& moved, std::vector<std::string>& notes, std::string& error,
                        BestScores* after) {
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
        changed = reading.scores.replacePrint(best.song, best.print) || changed;
    }
    for (const Moved& m : moved) {
        changed = reading.scores.dropMoved(m.from, m.to, m.print) || changed;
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
    // A best set in play is written at once, for the Score menu to say
    // whether it was kept. Fingerprints noted while the menu passes over a
    // library whose file holds none wait: one write a second holds them all.
    const auto now = std::chrono::steady_clock::now();
    if (!play.unsavedBests.empty() &&
        (now - lastHandOver_ >= kPrintsEvery ||
         std::any_of(play.unsavedBests.begin(), play.unsavedBests.end(),
                     [](const PlayState::NewBest& best) { return best.setHere; }))) {
        lastHandOver_ = now;
        handOver(play);
    }
    if (writer_.outcomesWaiting()) {
        takeOutcomes(play);
    }
}

void ScoreKeeper::handOver(PlayState& play) {
    if (play.unsavedBests.empty()) {
        return;
    }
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
        return;
    }
    writer_.handOver([&play](std::optional<Handed>& waiting) {
        if (!waiting) {
            waiting.emplace();
        }
        for (PlayState::NewBest& best : play.unsavedBests) {
            waiting->bests.push_back(std::move(best));
        }
        waiting->through = play.bestsSet;
    });
    play.unsavedBests.clear();
}

void ScoreKeeper::finish(PlayState& play, FinishBy until) {
    handOver(play);
    keep(play);
    std::vector<PlayState::NewBest> left;
    const auto whatIsLeft = [&left](const Handed& handed) {
        left.insert(left.end(), handed.bests.begin(), handed.bests.end());
    };
    bool done = writer_.finish(until, whatIsLeft);
    takeOutcomes(play);
    if (done && lastFailed_) {
        // A write that failed (a full disk for a moment) with no best after
        // it to try again: the session's bests go once more, in the time left.
        writer_.handOver([&play](std::optional<Handed>& waiting) {
            waiting.emplace();
            waiting->through = play.bestsSet;
        });
        done = writer_.finish(until, whatIsLeft);
        takeOutcomes(play);
    }
    for (const PlayState::NewBest& best : left) {
        errorHandler.log("Best score not kept: its write to %s did not end within %g seconds: %i for %s",
                         path_.c_str(), writer_.finishWait(), best.score, best.song.c_str());
    }
    if (!left.empty() && play.songEnd.newBest) {
        play.songEnd.notKept = true;  // the last best handed over is among them
    }
}

void ScoreKeeper::takeOutcomes(PlayState& play) {
    PlayState::SongEnd& end = play.songEnd;
    for (const Outcome& outcome : writer_.takeOutcomes()) {
        for (const std::string& note : outcome.notes) {
            errorHandler.log("%s", note.c_str());
        }
        if (!outcome.written) {
            errorHandler.log("Best score not kept: %s", outcome.error.c_str());
        }
        lastFailed_ = !outcome.written;
        if (end.newBest && outcome.through >= end.change && !end.written) {
            end.notKept = !outcome.written;
            end.written = outcome.written;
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
