#pragma once

// The best score of every song the player has finished, and the plain-text
// file that keeps them. A song is known by its entry in the song list, any
// byte string. The file, one song per line after a version line:
//
//   redavave best scores 1
//   1250 Artist/Album/01 - Intro.mp3
//   -40 Odd\x0Aname.ogg
//
// Each line is the score (a signed 32-bit decimal), one space, and the name
// to the end of the line. In the name a backslash is written "\\" and every
// byte below 0x20, 0x7F and every byte that is not part of valid UTF-8 as
// "\xHH"; everything else stands as it is, so names read as they look.
// Lines end in LF (a CR before it is accepted); they are sorted by name.
//
// Version 2 adds what the song's audio is known by: a line may end in a tab
// and the song's fingerprint, 16 hex digits ("1250 Intro.mp3\t00c0ffee12345678").
// A tab in a name is always escaped, so the tab is never part of the name.
// A file is written as version 1 as long as no song in it has a fingerprint,
// so an older game goes on reading it. Fingerprints came in two forms, in the
// same 16 digits: the first game to take them hashed the first seconds'
// packets alone; now the song's length and shape are part of it. A line may
// hold either; an older game reads both and simply finds fewer songs by the newer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

inline constexpr const char* kBestScoresFile = "best-scores.txt";
inline constexpr const char* kBestScoresVersionLine = "redavave best scores 1";
inline constexpr const char* kBestScoresPrintsVersionLine = "redavave best scores 2";
// No line the game writes comes near this; a longer one is damage.
inline constexpr std::size_t kBestScoresLongestLine = 64 * 1024;

struct ScoresReading;

// Songs in byte order of their names, with the names kept in a few large
// buffers (the file's own bytes where a name needs no escape), so that a
// hundred thousand songs load and go with a handful of allocations.
class BestScores {
public:
    struct Entry {
        std::string_view song;
        int score;
        unsigned line;  // where it stood in the file, for its reader
        std::uint64_t print = 0;  // the song's fingerprint, 0 when not known
    };

    // The song's best, or null for a song never finished.
    const int* find(std::string_view song) const;
    // A finished song's score: kept when it is the song's first or beats its
    // best. Returns whether it was kept.
    // A fingerprint, when given, goes with a kept score.
    bool offer(std::string_view song, int score, std::uint64_t print = 0);
    // Gives a song that has a best but no fingerprint yet its fingerprint,
    // or one that has `earlier` (what an older game took for the same audio)
    // its present one. Returns whether it changed anything.
    bool notePrint(std::string_view song, std::uint64_t print, std::uint64_t earlier = 0);
    // A song's fingerprint as this game takes it, over whatever it had:
    // another copy's write holds nothing newer. Returns whether it changed anything.
    bool replacePrint(std::string_view song, std::uint64_t print);
    // The song's line, or null.
    const Entry* entry(std::string_view song) const;
    // Drops the line of `song`, a name left for `keptUnder`: only when both
    // have `print` and the best of `keptUnder` is as high. Returns whether it did.
    bool dropMoved(std::string_view song, std::string_view keptUnder, std::uint64_t print);
    // The highest best of any song with this fingerprint (the same audio
    // under another name), or null.
    const Entry* findByPrint(std::uint64_t print) const;
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    friend ScoresReading parseBestScores(std::string&& content);
    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<const std::string>> storage_;  // what the names point into
};

// What a scores file held. `damaged` when anything in it was not a line the
// game writes; `problem` then says what and where, first problem only.
// `newer` for the file of a newer version of the game, which gives nothing:
// its lines may mean otherwise.
struct ScoresReading {
    BestScores scores;
    bool damaged = false;
    bool newer = false;
    std::string problem;
};

// Reads the file's bytes (kept, for the names). Every good line counts, whatever surrounds it; a
// line cut off by the end of the file, a bad line, a duplicate (the higher
// score counts), a missing or foreign version line make it damaged.
ScoresReading parseBestScores(std::string&& content);
ScoresReading parseBestScores(const char* data, std::size_t size);

// The whole file for `scores`.
std::string serialiseBestScores(const BestScores& scores);

// A name as it stands in the file, and back; false for a broken escape or a
// NUL byte.
bool unescapeSongName(const char* text, std::size_t size, std::string& out);
void escapeSongName(std::string_view name, std::string& out);
