#include "app/settings_keeper.h"

#include <utility>

#include "diag/ErrorHandler.h"

SettingsKeeper::SettingsKeeper(std::string path, plat::ReplaceHook hook, double finishWait)
    : path_(std::move(path)),
      writer_(finishWait, [file = path_, hook](const std::string& text) -> std::optional<std::string> {
          // A newer version of the game started since may have written its
          // own file: that one stays as it is.
          std::string there;
          bool missing = false;
          std::string error;
          if (plat::readWholeFile(file.c_str(), there, &missing, &error) && parseSettings(there).newer) {
              return file + " is from a newer version of the game: left as it is";
          }
          error.clear();
          if (plat::replaceFile(file.c_str(), text.data(), text.size(), &error, hook)) {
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
    lastText_ = serialiseSettings(reading.settings);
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
        handOver(lastText_);
    }
    return reading.settings;
}

bool SettingsKeeper::keep(const Settings& now, double seconds) {
    logOutcomes();
    if (!writable_ || !started_ || !takesChanges(seconds)) {
        return false;
    }
    std::string text = serialiseSettings(now);
    if (text == lastText_) {
        return false;
    }
    lastText_ = text;
    lastHandOver_ = seconds;
    handOver(std::move(text));
    return true;
}

void SettingsKeeper::handOverLast(const Settings& now) {
    if (writable_ && started_) {
        std::string text = serialiseSettings(now);
        if (text != lastText_) {
            lastText_ = text;
            handOver(std::move(text));
        }
    }
}

void SettingsKeeper::finish(const Settings& now, FinishBy until) {
    handOverLast(now);
    const bool done = writer_.finish(until);
    logOutcomes();
    if (!done) {
        errorHandler.log("Settings not kept: its write to %s did not end within %g seconds", path_.c_str(),
                         writer_.finishWait());
    }
}

void SettingsKeeper::handOver(std::string text) {
    // A write not yet begun is overtaken.
    writer_.handOver([&text](std::optional<std::string>& waiting) { waiting = std::move(text); });
}

void SettingsKeeper::logOutcomes() {
    if (!writer_.outcomesWaiting()) {
        return;
    }
    for (const std::optional<std::string>& error : writer_.takeOutcomes()) {
        if (error) {
            errorHandler.log("Settings not kept: %s", error->c_str());
        }
    }
}
