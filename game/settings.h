#pragma once

// What the game remembers for the player from one start to the next: the
// volume and the song played last. A small plain-text file with a version
// line, a setting a line:
//
//   redavave settings 1
//   volume 0.85
//   last song Artist/Album/01 - Intro.mp3
//
// The volume is a decimal from 0 to 1; the song is written as in the best
// scores file (a backslash as "\\", control characters and bytes that are not
// UTF-8 as "\xHH"). Lines end in LF (a CR before it is accepted). A setting
// not written keeps its default.

#include <string>

inline constexpr const char* kSettingsFile = "settings.txt";
inline constexpr const char* kSettingsVersionLine = "redavave settings 1";

struct Settings {
    bool hasVolume = false;
    float volume = 1.0f;
    bool hasLastSong = false;
    std::string lastSong;  // its entry in the song list
};

// What a settings file held. `damaged` (with `problem`, the first only) when
// anything in it was not a line the game writes; the good lines still count.
// `newer` for the file of a newer version of the game, which gives nothing.
struct SettingsReading {
    Settings settings;
    bool damaged = false;
    bool newer = false;
    std::string problem;
};

SettingsReading parseSettings(const std::string& content);
// The whole file; the volume clamped to 0 to 1, to two decimals.
std::string serialiseSettings(const Settings& settings);
