/*
 * Reads and writes the best-scores text file and keeps the in-memory table of songs sorted by
 * name. parseBestScores moves the file's bytes into a shared buffer and splits it into lines. It
 * checks the version line, then takes each line's score, optional fingerprint and name. Each entry
 * points into the file bytes or, for escaped names, into a second buffer whose views are set only
 * after all lines are read. It then sorts, merges duplicates and reports the earliest problem.
 * Every lookup binary-searches entries_ with bySong, so entries_ must stay sorted and free of
 * repeats. serialiseBestScores writes entries in that order through escapeSongName.
 */
#include "game/best_scores.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Length of the valid UTF-8 sequence at `text` (shortest form, no surrogates),
// or 0 when the bytes there are not one.
std::size_t utf8Length(const unsigned char* text, std::size_t size) {
    // Lead bytes 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms,
    // and 0xF5 and above would go past U+10FFFF. For example, C3 A9 gives length 2, value 0x03,
    // then (0x03<<6)|0x29 = 0xE9, which is at least 0x80, so the result is 2.
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned min = 0;
    unsigned value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    if (size < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (text[i] & 0x3Fu);
    }
    // The min test rejects overlong three- and four-byte forms: E0 80 80 decodes to 0, below
    // 0x800, so the result is 0.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "<score> " at the start of a line: false for anything else, a score beyond
// 32 bits included. `nameAt` gets where the name starts.
bool parseScore(const char* line, std::size_t size, int& score, std::size_t& nameAt) {
    // An optional '-' is accepted before the digits. A lone "-" has no digits and fails.
    std::size_t at = 0;
    if (at < size && line[at] == '-') {
        ++at;
    }
    const std::size_t digitsFrom = at;
    while (at < size && line[at] >= '0' && line[at] <= '9') {
        ++at;
    }
    const std::size_t digits = at - digitsFrom;
    // At most 11 digits fit in long long with room to spare, so strtoll cannot saturate. The
    // 32-bit range is then checked below: "2147483648 x" parses but exceeds INT_MAX, so it returns
    // false.
    if (digits == 0 || digits > 11 || at >= size || line[at] != ' ') {
        return false;
    }
    // The buffer is zeroed so that the at most 12 copied bytes (sign and 11 digits) end in a NUL
    // for strtoll.
    char number[16] = {};
    std::memcpy(number, line, at);
    const long long value = std::strtoll(number, nullptr, 10);
    if (value < INT_MIN || value > INT_MAX) {
        return false;
    }
    score = static_cast<int>(value);
    nameAt = at + 1;
    return true;
}

// The first problem of a file by line, whatever order they are found in.
struct Problem {
    std::size_t line = 0;
    const char* what = nullptr;
    void note(std::size_t at, const char* text) {
        // Keeps the lowest line number noted so far, so a problem found later in the pass can
        // still replace one noted earlier.
        if (what == nullptr || at < line) {
            line = at;
            what = text;
        }
    }
};

// The version line's number, after `prefix`, above this game's own (a single digit).
bool newerVersion(const char* line, std::size_t length, std::size_t prefix) {
    // A leading '0' is refused. More than one digit always counts as newer, so "…10" is newer. A
    // single digit must exceed the last character of the version-2 line: '3' is newer, '2' is not.
    if (length <= prefix || std::memcmp(line, kBestScoresVersionLine, prefix) != 0 || line[prefix] == '0') {
        return false;
    }
    for (std::size_t at = prefix; at < length; ++at) {
        if (line[at] < '0' || line[at] > '9') {
            return false;
        }
    }
    return length > prefix + 1 || line[prefix] > kBestScoresPrintsVersionLine[prefix];
}

// "\t<16 hex digits>" at the end of a line of version 2: the fingerprint,
// cut off the line's length. False when the tail is a tab and anything else.
bool takePrint(const char* line, std::size_t& length, std::uint64_t& print) {
    // With no tab, the line has no fingerprint: the result is true, print stays 0 and length is
    // unchanged.
    constexpr std::size_t kDigits = 16;
    const char* tab = static_cast<const char*>(std::memchr(line, '\t', length));
    if (tab == nullptr) {
        return true;
    }
    const std::size_t at = static_cast<std::size_t>(tab - line);
    // The tab must be followed by exactly 16 hex digits, which fill 64 bits without overflow.
    if (length - at != kDigits + 1) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = at + 1; i < length; ++i) {
        const int digit = hexDigit(line[i]);
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<unsigned>(digit);
    }
    // 0 means "no fingerprint" everywhere in the table, so a written zero is refused.
    if (value == 0) {
        return false;
    }
    print = value;
    // Cutting length at the tab keeps the fingerprint out of the name that parseScore and the
    // caller read next.
    length = at;
    return true;
}

// Compares string_views bytewise, which gives the byte order that entries_ is kept in.
bool bySong(const BestScores::Entry& a, const BestScores::Entry& b) { return a.song < b.song; }

}  // namespace

const int* BestScores::find(std::string_view song) const {
    // Entry{song, 0, 0} is only a probe key for lower_bound.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{song, 0, 0}, bySong);
    return at != entries_.end() && at->song == song ? &at->score : nullptr;
}

bool BestScores::offer(std::string_view song, int score, std::uint64_t print) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{song, 0, 0}, bySong);
    if (at != entries_.end() && at->song == song) {
        // An equal score is not kept, so only a strictly better score counts.
        if (score <= at->score) {
            return false;
        }
        at->score = score;
        // A zero print leaves the stored fingerprint as it was.
        if (print != 0) {
            at->print = print;
        }
        return true;
    }
    // The name is copied into a string of its own held by storage_, so the entry's view stays
    // valid after the caller's text is gone.
    storage_.push_back(std::make_shared<const std::string>(song));
    entries_.insert(at, Entry{*storage_.back(), score, 0, print});
    return true;
}

bool BestScores::notePrint(std::string_view song, std::uint64_t print, std::uint64_t earlier) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{song, 0, 0}, bySong);
    // An existing fingerprint is replaced only when `earlier` matches it. With stored A, (B, A)
    // changes it, while (B, 0) or (B, C) returns false.
    if (print == 0 || at == entries_.end() || at->song != song || at->print == print ||
        (at->print != 0 && (earlier == 0 || at->print != earlier))) {
        return false;
    }
    at->print = print;
    return true;
}

bool BestScores::replacePrint(std::string_view song, std::uint64_t print) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{song, 0, 0}, bySong);
    // Unlike notePrint, any stored fingerprint is overwritten.
    if (print == 0 || at == entries_.end() || at->song != song || at->print == print) {
        return false;
    }
    at->print = print;
    return true;
}

const BestScores::Entry* BestScores::entry(std::string_view song) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{song, 0, 0}, bySong);
    return at != entries_.end() && at->song == song ? &*at : nullptr;
}

bool BestScores::dropMoved(std::string_view song, std::string_view keptUnder, std::uint64_t print) {
    const Entry* moved = entry(song);
    const Entry* kept = entry(keptUnder);
    // The kept score may equal the moved one (kept->score < moved->score fails only when kept is
    // lower).
    if (print == 0 || song == keptUnder || moved == nullptr || kept == nullptr || moved->print != print ||
        kept->print != print || kept->score < moved->score) {
        return false;
    }
    // The index is recovered from the pointer. Erasing shifts later entries, so pointers from
    // entry, find or findByPrint taken before the call no longer refer to the same songs.
    entries_.erase(entries_.begin() + (moved - entries_.data()));
    return true;
}

const BestScores::Entry* BestScores::findByPrint(std::uint64_t print) const {
    // Asked once per song picked, not per frame: a walk is quick enough and
    // keeps the table one plain array.
    const Entry* best = nullptr;
    if (print == 0) {
        return best;
    }
    for (const Entry& entry : entries_) {
        // Only a strictly higher score replaces the current pick, so a tie keeps the song that
        // comes first in name order.
        if (entry.print == print && (best == nullptr || entry.score > best->score)) {
            best = &entry;
        }
    }
    return best;
}

// Appends to `out` without clearing it, so callers can build a whole line in one string.
void escapeSongName(std::string_view name, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    for (std::size_t at = 0; at < size;) {
        const unsigned char c = bytes[at];
        if (c == '\\') {
            out += "\\\\";
            ++at;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
        } else if (const std::size_t length = c >= 0x80 ? utf8Length(bytes + at, size - at) : 0; length > 0) {
            out.append(name.substr(at, length));
            at += length;
        } else {
            // Every other byte becomes "\x" and two uppercase digits: 0x0A becomes "\x0A", a tab
            // "\x09", a lone 0xFF "\xFF". This is why a written name never holds a tab.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            ++at;
        }
    }
}

bool unescapeSongName(const char* text, std::size_t size, std::string& out) {
    out.clear();
    // Fast path: with no backslash the text is the name, accepted only if it holds no NUL.
    if (std::memchr(text, '\\', size) == nullptr) {
        out.assign(text, size);
        return std::memchr(text, '\0', size) == nullptr;
    }
    for (std::size_t at = 0; at < size; ++at) {
        const char c = text[at];
        if (c == '\0') {
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at + 1 < size && text[at + 1] == '\\') {
            out += '\\';
            ++at;
            continue;
        }
        // A backslash needs three more characters, 'x' and two hex digits. A shorter tail or
        // another letter fails.
        if (at + 3 >= size || text[at + 1] != 'x') {
            return false;
        }
        const int high = hexDigit(text[at + 2]);
        const int low = hexDigit(text[at + 3]);
        // "\x00" is refused because a name may not hold NUL. Lowercase digits are accepted here
        // although escapeSongName writes uppercase.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        out += static_cast<char>(high * 16 + low);
        at += 3;
    }
    return true;
}

ScoresReading parseBestScores(const char* data, std::size_t size) {
    // Copies the bytes once into a string that the buffer then takes over.
    return parseBestScores(std::string(data, size));
}

ScoresReading parseBestScores(std::string&& content) {
    ScoresReading reading;
    BestScores& scores = reading.scores;
    // Entries hold views into this buffer. It is added to storage_ below to keep those views
    // alive.
    const auto buffer = std::make_shared<const std::string>(std::move(content));
    const char* const data = buffer->data();
    const std::size_t size = buffer->size();
    std::size_t lines = 0;
    for (const char *at = data, *end = data + size;
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr; ++at) {
        ++lines;
    }
    // The count of '\n' is an upper bound on entries, so push_back below never reallocates.
    scores.entries_.reserve(lines);

    Problem problem;
    // Names with escapes are written out into one buffer of their own; their
    // views are made once it has stopped growing.
    std::string unescaped;
    struct Unescaped {
        std::size_t entry, from, length;
    };
    std::vector<Unescaped> pending;
    std::string name;
    std::size_t lineNumber = 0;
    bool withPrints = false;
    for (std::size_t at = 0; at < size;) {
        ++lineNumber;
        const void* found = std::memchr(data + at, '\n', size - at);
        // A last line with no line break is not parsed at all.
        if (found == nullptr) {
            // What the game writes ends in a line break: the file was cut here.
            problem.note(lineNumber, "cut short");
            break;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        std::size_t length = end - at;
        const char* line = data + at;
        at = end + 1;
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
        if (length > kBestScoresLongestLine) {
            problem.note(lineNumber, "line too long");
            continue;
        }
        if (lineNumber == 1) {
            const std::size_t prefix = std::strlen(kBestScoresVersionLine) - 1;  // up to the version number
            if (length == prefix + 1 && std::memcmp(line, kBestScoresVersionLine, length) == 0) {
                continue;
            }
            if (length == prefix + 1 && std::memcmp(line, kBestScoresPrintsVersionLine, length) == 0) {
                withPrints = true;
                continue;
            }
            if (newerVersion(line, length, prefix)) {
                // A newer game's file: its lines are not ours to read.
                reading.newer = true;
                reading.problem = "line 1: a newer version";
                // Returns with no entries, since nothing in a newer file is read.
                return reading;
            }
            problem.note(lineNumber, "no version line");
        }
        int score = 0;
        std::size_t nameAt = 0;
        std::uint64_t print = 0;
        // In a version-2 file the fingerprint is cut off first. `nameAt == length` refuses an
        // empty name.
        if ((withPrints && !takePrint(line, length, print)) || !parseScore(line, length, score, nameAt) ||
            nameAt == length) {
            problem.note(lineNumber, "not a score and a song");
            continue;
        }
        const char* text = line + nameAt;
        const std::size_t textLength = length - nameAt;
        if (std::memchr(text, '\\', textLength) == nullptr) {
            if (std::memchr(text, '\0', textLength) != nullptr) {
                problem.note(lineNumber, "not a score and a song");
                continue;
            }
            // An unescaped name is a view straight into the file buffer, with no copy.
            scores.entries_.push_back(
                {std::string_view(text, textLength), score, static_cast<unsigned>(lineNumber), print});
        } else {
            if (!unescapeSongName(text, textLength, name)) {
                problem.note(lineNumber, "not a score and a song");
                continue;
            }
            // Only the offset is recorded, because `unescaped` may reallocate while it grows. The
            // entry gets an empty view until the buffer is final.
            pending.push_back({scores.entries_.size(), unescaped.size(), name.size()});
            unescaped += name;
            scores.entries_.push_back({std::string_view(), score, static_cast<unsigned>(lineNumber), print});
        }
    }
    if (lineNumber == 0) {
        problem.note(1, "empty");
    }
    scores.storage_.push_back(buffer);
    if (!pending.empty()) {
        const auto names = std::make_shared<const std::string>(std::move(unescaped));
        scores.storage_.push_back(names);
        for (const Unescaped& u : pending) {
            scores.entries_[u.entry].song = std::string_view(names->data() + u.from, u.length);
        }
    }

    // The game writes the songs in order and each once.
    std::vector<BestScores::Entry>& entries = scores.entries_;
    if (!std::is_sorted(entries.begin(), entries.end(), bySong)) {
        // A stable sort keeps repeats of a name in file order, so the first of them is the earlier
        // line.
        std::stable_sort(entries.begin(), entries.end(), bySong);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].song == entries[i].song) {
            BestScores::Entry& first = entries[kept - 1];
            problem.note(std::max(first.line, entries[i].line), "a song listed twice");
            if (entries[i].score > first.score) {
                first.score = entries[i].score;
                first.print = entries[i].print != 0 ? entries[i].print : first.print;
            }
            // Either way, a missing fingerprint is taken from the repeat.
            first.print = first.print != 0 ? first.print : entries[i].print;
            continue;
        }
        entries[kept++] = entries[i];
    }
    entries.resize(kept);

    if (problem.what != nullptr) {
        reading.damaged = true;
        char text[96];
        // 96 bytes hold "line ", a 20-digit number and the longest message.
        std::snprintf(text, sizeof text, "line %lu: %s", static_cast<unsigned long>(problem.line), problem.what);
        reading.problem = text;
    }
    return reading;
}

std::string serialiseBestScores(const BestScores& scores) {
    std::string out;
    // An estimate only. The string grows if names are longer.
    out.reserve(32 + scores.size() * 64);
    const auto& entries = scores.entries();
    const bool withPrints =
        std::any_of(entries.begin(), entries.end(), [](const BestScores::Entry& e) { return e.print != 0; });
    // Version 1 is written while no entry has a fingerprint.
    out += withPrints ? kBestScoresPrintsVersionLine : kBestScoresVersionLine;
    out += '\n';
    for (const BestScores::Entry& entry : entries) {
        char number[24];
        std::snprintf(number, sizeof number, "%d ", entry.score);
        out += number;
        escapeSongName(entry.song, out);
        if (entry.print != 0) {
            // Fingerprints are written as 16 lowercase, zero-padded digits. hexDigit reads either
            // case.
            std::snprintf(number, sizeof number, "\t%016llx", static_cast<unsigned long long>(entry.print));
            out += number;
        }
        out += '\n';
    }
    return out;
}
