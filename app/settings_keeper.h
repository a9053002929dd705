#pragma once

// Takes the player's settings (volume, last song) to disk and back. Read once
// at start; while the game runs, a change is handed to a writer thread at most
// once a second (holding Page Up changes the volume every frame), and what is
// left at exit is written before the game goes. Each write replaces the file
// whole and durably, as the best scores are, so the main loop never waits for
// the disk and no crash leaves half a file. Outcomes come back to the main
// thread, which alone writes the log.
//
// Two copies of the game may keep the same file: each write takes the lock
// beside it, reads what it holds then and writes this run's changes over it,
// so a setting one copy never touched does not undo the other's; never over a
// newer version's file. A write that fails is tried again with the next
// change and at exit. A write stuck at exit (a network folder whose server is
// gone) holds the game up only so long, and is left to end alone.

#include <optional>
#include <string>

#include "app/background_writer.h"
#include "game/settings.h"
#include "platform/durable_file.h"

class SettingsKeeper {
public:
    // How long the exit waits for the write handed over.
    static constexpr double kFinishWait = 10.0;

    explicit SettingsKeeper(std::string path = kSettingsFile, plat::ReplaceHook hook = nullptr,
                            double finishWait = kFinishWait);
    // Going, it finishes the write handed over (as finish() waits), then stops its thread.
    SettingsKeeper(const SettingsKeeper&) = delete;
    SettingsKeeper& operator=(const SettingsKeeper&) = delete;

    // The settings the file holds (defaults for what it does not). A damaged
    // file is kept under a new name and what could be read written back in
    // its place; a newer version's file, one that cannot be read and a link
    // that leads nowhere are left as they are and never written over. Logs
    // what it found.
    Settings load();

    // Once a pass, with what this run has set (the settings it changed, the
    // others left out) and a clock in seconds: hands them to the writer when
    // they changed and a second has passed since the last hand-over; returns
    // whether it did. Logs failed writes.
    bool keep(const Settings& changes, double seconds);
    // Whether keep() would hand changes over at `seconds` (a second since
    // the last hand-over), so that the settings need not be gathered before.
    bool takesChanges(double seconds) const { return seconds - lastHandOver_ >= kWriteEvery; }
    // Logs the writes that failed since; keep() does it too.
    void logOutcomes();

    // At exit: hands over what changed, waits until it is on disk (or failed);
    // after `finishWait` seconds, logs that the settings were not kept and
    // waits no more.
    // A last write that failed is tried once more.
    void finish(const Settings& changes) { finish(changes, finishAfter(writer_.finishWait())); }
    // The same, waiting until `until` at most.
    void finish(const Settings& changes, FinishBy until);
    // At exit, before another keeper's wait: hands over what changed, so
    // that both writes go on at once.
    void handOverLast(const Settings& changes);

private:
    // The least time between two writes while the player changes things.
    static constexpr double kWriteEvery = 1.0;

    void handOver(const Settings& changes);
    // Whether `changes` differ from those last handed over (over what was
    // read at start); notes them as handed over.
    bool changed(const Settings& changes);

    const std::string path_;
    bool writable_ = true;
    Settings read_;             // what the file held at start
    // The file as this run would have it (what was read, with the changes
    // last handed over); empty after a write failed.
    std::string lastText_;
    double lastHandOver_ = -1e9;
    bool started_ = false;
    // This run's changes to write; the error of each write that failed.
    BackgroundWriter<Settings, std::optional<std::string>> writer_;
};
