/*
 * Reads and writes the settings text. parseSettings goes through the content line by line: it
 * accepts the version line first, then the first valid volume line and the first valid last-song
 * line. It records only the first problem but keeps every good line, and a newer version line
 * stops it at once. serialiseSettings writes the version line and then each setting that is
 * present, escaping the song name with the best-scores helper.
 */
#include "game/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "game/best_scores.h"

namespace {

constexpr std::string_view kVolumeKey = "volume ";
constexpr std::string_view kLastSongKey = "last song ";

bool startsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// "redavave settings <n>" with n above this game's own.
bool newerVersion(std::string_view line) {
    const std::string_view own = kSettingsVersionLine;
    // prefix is the length up to and including the last space. For "redavave settings 1" that is
    // 18, where the version digits begin.
    const std::size_t prefix = own.rfind(' ') + 1;
    // A version with no digits, or one that starts with '0' (such as "02"), never counts as newer.
    if (!startsWith(line, own.substr(0, prefix)) || line.size() == prefix || line[prefix] == '0') {
        return false;
    }
    unsigned long version = 0;
    const char* end = line.data() + line.size();
    const auto read = std::from_chars(line.data() + prefix, end, version);
    unsigned long mine = 0;
    std::from_chars(own.data() + prefix, own.data() + own.size(), mine);
    // Too many digits to hold is newer still.
    return read.ptr == end && (read.ec == std::errc::result_out_of_range || version > mine);
}

}  // namespace

SettingsReading parseSettings(const std::string& content) {
    SettingsReading reading;
    Settings& settings = reading.settings;
    const char* problem = nullptr;
    std::size_t problemLine = 0;
    // Only the first problem is kept; later ones still make the lines they are on count as bad.
    auto note = [&](std::size_t line, const char* what) {
        if (problem == nullptr) {
            problem = what;
            problemLine = line;
        }
    };
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < content.size();) {
        ++lineNumber;
        const std::size_t end = content.find('\n', at);
        // A last line without LF is dropped unread, and the file counts as damaged.
        if (end == std::string::npos) {
            note(lineNumber, "cut short");
            break;
        }
        std::string_view line(content.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lineNumber == 1) {
            if (line == kSettingsVersionLine) {
                continue;
            }
            if (newerVersion(line)) {
                reading.newer = true;
                reading.problem = "line 1: a newer version";
                return reading;
            }
            note(lineNumber, "no version line");
        }
        // A second volume line falls through to "not a setting"; the first one stays.
        if (startsWith(line, kVolumeKey) && !settings.hasVolume) {
            const std::string_view number = line.substr(kVolumeKey.size());
            float volume = 0.0f;
            const auto read = std::from_chars(number.data(), number.data() + number.size(), volume,
                                              std::chars_format::fixed);
            // A NaN fails both range comparisons, so it is rejected along with values outside 0 to
            // 1.
            if (read.ec == std::errc() && read.ptr == number.data() + number.size() && volume >= 0.0f &&
                volume <= 1.0f) {
                settings.hasVolume = true;
                settings.volume = volume;
                continue;
            }
        } else if (startsWith(line, kLastSongKey) && !settings.hasLastSong) {
            const std::string_view name = line.substr(kLastSongKey.size());
            if (!name.empty() && unescapeSongName(name.data(), name.size(), settings.lastSong)) {
                settings.hasLastSong = true;
                continue;
            }
            // The unescape writes into lastSong, so a rejected name must not linger there.
            settings.lastSong.clear();
        }
        note(lineNumber, "not a setting");
    }
    if (lineNumber == 0) {
        note(1, "empty");
    }
    if (problem != nullptr) {
        reading.damaged = true;
        reading.problem = "line " + std::to_string(problemLine) + ": " + problem;
    }
    return reading;
}

std::string serialiseSettings(const Settings& settings) {
    std::string out = kSettingsVersionLine;
    out += '\n';
    if (settings.hasVolume) {
        // NaN goes to 0, not to whatever a comparison makes of it.
        const float volume = settings.volume > 0.0f ? std::fmin(settings.volume, 1.0f) : 0.0f;
        char number[16];
        const auto written = std::to_chars(number, number + sizeof number, volume, std::chars_format::fixed, 2);
        out += kVolumeKey;
        out.append(number, written.ptr);
        out += '\n';
    }
    // An empty name would be rejected on reading, so it is not written.
    if (settings.hasLastSong && !settings.lastSong.empty()) {
        out += kLastSongKey;
        escapeSongName(settings.lastSong, out);
        out += '\n';
    }
    return out;
}
