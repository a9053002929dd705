#include "app/settings_keeper.h"

#include <utility>

#include "diag/ErrorHandler.h"

namespace {

// How long a write waits for another copy's write to end.
constexpr double kLockWait = 10.0;

// `changes` over `settings`: what this run set, over what the file holds.
Settings applied(Settings settings, const Settings& changes) {
    if (changes.hasVolume) {
        settings.hasVolume = true;
        settings.volume = changes.volume;
    }
    if (changes.hasLastSong) {
        settings.hasLastSong = true;
        settings.lastSong = changes.lastSong;
    }
    return settings;
}

}  // namespace

SettingsKeeper::SettingsKeeper(std::string path, plat::ReplaceHook hook, double finishWait)
    : path_(std::move(path)),
      writer_(finishWait, [file = path_, hook](const Settings& changes) -> std::optional<std::string> {
          // Under the lock beside the file, what it holds now (another copy
          // may have written since), with this run's changes over it.
          std::string error;
          plat::FileTarget target;
          if (!plat::findTargetToWrite(file.c_str(), target, &error)) {
              return error;
          }
          plat::FileLock lock;
          if (!lock.take((target.path + ".lock").c_str(), kLockWait, &error, target.path.c_str())) {
              return error;
          }
          std::string there;
          bool missing = false;
          Settings now;
          if (plat::readWholeFile(target.path.c_str(), there, &missing, &error)) {
              SettingsReading reading = parseSettings(there);
              if (reading.newer) {
                  // A newer version of the game started since: its file stays as it is.
                  return file + " is from a newer version of the game: left as it is";
              }
              now = std::move(reading.settings);
          } else if (!missing) {
              return error;  // what could not be read is never written over
          }
          const std::string text = serialiseSettings(applied(std::move(now), changes));
          if (!missing && text == there) {
              return std::nullopt;
          }
          error.clear();
          if (plat::replaceFile(target.path.c_str(), text.data(), text.size(), &error, hook)) {
              return std::nullopt;
          }
          return error;
      }) {}

Settings SettingsKeeper::load() {
    started_ = true;
    std::string error;
    plat::FileTarget target;
    if (!plat::findTargetToWrite(path_.c_str(), target, &error)) {
        writable_ = false;
        errorHandler.log("Settings not read, none will be kept this time: %s", error.c_str());
        return Settings();
    }
    const std::string& file = target.path;
    for (const std::string& temporary : plat::removeUnfinishedWrites(file)) {
        errorHandler.log("Removed %s, a write of the settings cut short", temporary.c_str());
    }
    std::string content;
    bool missing = false;
    if (!plat::readWholeFile(file.c_str(), content, &missing, &error)) {
        if (!missing) {
            writable_ = false;
            errorHandler.log("Settings not read, none will be kept this time: %s", error.c_str());
        }
        lastText_ = serialiseSettings(Settings());
        return Settings();
    }
    SettingsReading reading = parseSettings(content);
    if (reading.newer) {
        writable_ = false;
        errorHandler.log("Settings file %s is from a newer version of the game: left as it is, none will be kept "
                         "this time",
                         file.c_str());
        return Settings();
    }
    read_ = reading.settings;
    lastText_ = serialiseSettings(read_);
    if (reading.damaged) {
        // Kept as it was for the player to see; what could be read goes back
        // under the file's name at once.
        std::string aside;
        if (!plat::keepCopy(file.c_str(), &aside, &error)) {
            writable_ = false;
            errorHandler.log("Settings file %s is damaged (%s) and could not be set aside, none will be kept this "
                             "time: %s",
                             file.c_str(), reading.problem.c_str(), error.c_str());
            return reading.settings;
        }
        errorHandler.log("Settings file %s is damaged (%s): kept as %s", file.c_str(), reading.problem.c_str(),
                         aside.c_str());
        handOver(Settings());
    }
    return reading.settings;
}

bool SettingsKeeper::keep(const Settings& changes, double seconds) {
    logOutcomes();
    if (!writable_ || !started_ || !takesChanges(seconds) || !changed(changes)) {
        return false;
    }
    lastHandOver_ = seconds;
    handOver(changes);
    return true;
}

void SettingsKeeper::handOverLast(const Settings& changes) {
    logOutcomes();
    if (writable_ && started_ && changed(changes)) {
        handOver(changes);
    }
}

bool SettingsKeeper::changed(const Settings& changes) {
    std::string text = serialiseSettings(applied(read_, changes));
    if (text == lastText_) {
        return false;
    }
    lastText_ = std::move(text);
    return true;
}

void SettingsKeeper::finish(const Settings& changes, FinishBy until) {
    handOverLast(changes);
    bool done = writer_.finish(until);
    logOutcomes();
    if (done && lastText_.empty()) {
        // The last write failed (a full disk for a moment): once more, in the time left.
        handOverLast(changes);
        done = writer_.finish(until);
        logOutcomes();
    }
    if (!done) {
        errorHandler.log("Settings not kept: its write to %s did not end within %g seconds", path_.c_str(),
                         writer_.finishWait());
    }
}

void SettingsKeeper::handOver(const Settings& changes) {
    // A write not yet begun is overtaken: each holds all of the run's changes.
    writer_.handOver([&changes](std::optional<Settings>& waiting) { waiting = changes; });
}

void SettingsKeeper::logOutcomes() {
    if (!writer_.outcomesWaiting()) {
        return;
    }
    for (const std::optional<std::string>& error : writer_.takeOutcomes()) {
        if (error) {
            errorHandler.log("Settings not kept: %s", error->c_str());
            // Whatever it held is not known to be on disk: the next change,
            // or the exit, writes it all again.
            lastText_.clear();
        }
    }
}
