// The best-score table and its file: what each kind of file content gives,
// names of any bytes there and back, and which song ends set a best.

#include "game/best_scores.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "game/screens.h"

namespace {

// emplace keeps the first entry for a song, so a table holding one song twice would show only one
// of its scores here.
std::map<std::string, int> asMap(const BestScores& scores) {
    std::map<std::string, int> all;
    for (const BestScores::Entry& entry : scores.entries()) {
        all.emplace(entry.song, entry.score);
    }
    return all;
}

const std::string kHead = std::string(kBestScoresVersionLine) + "\n";

TEST(BestScoresFile, WhatEachContentGives) {
    struct Case {
        const char* what;
        std::string content;
        std::map<std::string, int> scores;
        const char* problem;  // null: a good file
    };
    // With its "5 " prefix, the line built from this name is two bytes over the longest line
    // allowed.
    const std::string longName(kBestScoresLongestLine, 'n');
    const Case cases[] = {
        {"good", kHead + "12 a.mp3\n-40 b c.ogg\n0 Artist/Album/01 - Intro.flac\n",
         {{"a.mp3", 12}, {"b c.ogg", -40}, {"Artist/Album/01 - Intro.flac", 0}}, nullptr},
        {"only the version line", kHead, {}, nullptr},
        {"CR LF line ends", std::string(kBestScoresVersionLine) + "\r\n12 a.mp3\r\n7 b.ogg\r\n",
         {{"a.mp3", 12}, {"b.ogg", 7}}, nullptr},
        {"the 32-bit limits", kHead + "2147483647 hi.mp3\n-2147483648 lo.mp3\n",
         {{"hi.mp3", INT_MAX}, {"lo.mp3", INT_MIN}}, nullptr},
        {"empty", "", {}, "line 1: empty"},
        {"cut in the middle of a line", kHead + "12 a.mp3\n130 Artist/So", {{"a.mp3", 12}}, "line 3: cut short"},
        {"cut in the version line", "redavave best sco", {}, "line 1: cut short"},
        {"garbage bytes", kHead + "12 a.mp3\n\x01\xFF\xFEgarbage\n7 b.ogg\n", {{"a.mp3", 12}, {"b.ogg", 7}},
         "line 3: not a score and a song"},
        {"a line over 64 KiB", kHead + "5 " + longName + "\n7 b.ogg\n", {{"b.ogg", 7}}, "line 2: line too long"},
        {"a score that overflows", kHead + "2147483648 a.mp3\n-2147483649 b.mp3\n99999999999999999999 c.mp3\n1 d.mp3\n",
         {{"d.mp3", 1}}, "line 2: not a score and a song"},
        {"a song listed twice: the higher counts", kHead + "12 a.mp3\n30 a.mp3\n5 a.mp3\n", {{"a.mp3", 30}},
         "line 3: a song listed twice"},
        {"no name, no space, a NUL escape", kHead + "12 \n12\n12 a\\x00b\n3 ok\n", {{"ok", 3}},
         "line 2: not a score and a song"},
        {"no version line", "12 a.mp3\n", {{"a.mp3", 12}}, "line 1: no version line"},
        {"an unknown version", "redavave best scores 1x\n12 a.mp3\n", {{"a.mp3", 12}}, "line 1: no version line"},
        {"version 0", "redavave best scores 0\n12 a.mp3\n", {{"a.mp3", 12}}, "line 1: no version line"},
        // A newer version's file is not damaged: it is another game's to read.
        {"a newer version", "redavave best scores 3\n12 a.mp3\n", {}, "line 1: a newer version"},
        {"a newer version of two digits", "redavave best scores 10\r\n12 a.mp3\n", {}, "line 1: a newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScoresReading reading = parseBestScores(c.content.data(), c.content.size());
        // A newer version is the only problem that leaves the file undamaged, and its scores are
        // not read at all.
        const bool newer = c.problem != nullptr && std::string(c.problem) == "line 1: a newer version";
        EXPECT_EQ(asMap(reading.scores), c.scores);
        // Every other problem, even a missing or unknown version line, marks the file damaged
        // while keeping what could be read.
        EXPECT_EQ(reading.damaged, c.problem != nullptr && !newer);
        EXPECT_EQ(reading.newer, newer);
        EXPECT_EQ(reading.problem, c.problem == nullptr ? "" : c.problem);
    }
}

TEST(BestScoresFile, NamesOfAnyBytesComeBackAsTheyWent) {
    BestScores scores;
    const std::string names[] = {
        "plain.mp3",
        "Artist/Album/01 - Intro.mp3",
        "line\nbreak\r.ogg",
        "back\\slash \\x41.flac",
        "\xC3\x9C" "ber \xE6\x9D\xB1 \xF0\x9F\x8E\xB5.wma",  // valid UTF-8 stays readable
        "latin1 \xFC\xE9 and cut \xE6\x9D.mp3",              // bytes that are not UTF-8
        "tab\tand del\x7F and trailing space ",
        std::string("\x01\x1F", 2),
    };
    // In order, the names get scores -3 to 4: plain.mp3 -3, the line-break name -1, the backslash
    // name 0, the UTF-8 name 1, and the Latin-1 name 2. The finds below look for these.
    int score = -3;
    for (const std::string& name : names) {
        scores.offer(name, score++);
    }
    const std::string file = serialiseBestScores(scores);
    const ScoresReading back = parseBestScores(file.data(), file.size());
    EXPECT_FALSE(back.damaged) << back.problem << "\n" << file;
    // Each name, control bytes and all, has to come back byte for byte.
    EXPECT_EQ(asMap(back.scores), asMap(scores));

    // A person reading the file sees one song a line, the readable names as they are.
    EXPECT_EQ(file.rfind(kHead, 0), 0u);
    EXPECT_NE(file.find("-3 plain.mp3\n"), std::string::npos) << file;
    EXPECT_NE(file.find("1 \xC3\x9C" "ber \xE6\x9D\xB1 \xF0\x9F\x8E\xB5.wma\n"), std::string::npos) << file;
    // The newline and carriage return are written as \x0A and \x0D, so each song stays on one
    // line.
    EXPECT_NE(file.find("-1 line\\x0Abreak\\x0D.ogg\n"), std::string::npos) << file;
    // A backslash is doubled, so the literal text \x41 in a name does not read back as the letter
    // A.
    EXPECT_NE(file.find("0 back\\\\slash \\\\x41.flac\n"), std::string::npos) << file;
    // Bytes that are not UTF-8 are written as upper-case \xHH escapes, while the valid UTF-8 above
    // stays as it is.
    EXPECT_NE(file.find("latin1 \\xFC\\xE9 and cut \\xE6\\x9D.mp3"), std::string::npos) << file;
}

// Version 2: a fingerprint after a tab. Read with each song; written only
// when some song has one, so a file without any stays one an older game reads.
TEST(BestScoresFile, FingerprintsGoWithTheirSongsThereAndBack) {
    using Prints = std::map<std::string, std::uint64_t>;
    // emplace keeps the first fingerprint seen for a song; an entry without one maps to 0.
    const auto printsOf = [](const BestScores& scores) {
        Prints all;
        for (const BestScores::Entry& entry : scores.entries()) {
            all.emplace(entry.song, entry.print);
        }
        return all;
    };
    const std::string v2 = std::string(kBestScoresPrintsVersionLine) + "\n";
    const struct {
        const char* what;
        std::string content;
        Prints prints;
        const char* problem;
    } cases[] = {
        {"version 2", v2 + "12 a.mp3\t00000000000000fF\n7 b c.ogg\n", {{"a.mp3", 0xFF}, {"b c.ogg", 0}}, nullptr},
        {"a tab in a version 1 name is part of it", kHead + "12 a\tb.mp3\n", {{"a\tb.mp3", 0}}, nullptr},
        {"a fingerprint too short, not hex, or 0", v2 + "1 a\t123\n2 b\t12345678901234zz\n3 c\t0000000000000000\n4 d\n",
         {{"d", 0}}, "line 2: not a score and a song"},
        {"listed twice: the higher score with its fingerprint", v2 + "5 a\t0000000000000001\n9 a\t0000000000000002\n",
         {{"a", 2}}, "line 3: a song listed twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The version 2 cases also check that a damaged line does not stop the lines after it.
        const ScoresReading reading = parseBestScores(c.content.data(), c.content.size());
        EXPECT_EQ(printsOf(reading.scores), c.prints);
        EXPECT_EQ(reading.problem, c.problem == nullptr ? "" : c.problem);
    }

    BestScores scores;
    scores.offer("tab\tname.mp3", 5);
    // No song has a fingerprint yet, so the file is still written as version 1.
    EXPECT_EQ(serialiseBestScores(scores).rfind(kHead, 0), 0u) << "no fingerprint: version 1";
    // notePrint with no earlier form sets a fingerprint only where none is held, returning true
    // when it does.
    EXPECT_TRUE(scores.notePrint("tab\tname.mp3", 0x0123456789ABCDEFull));
    EXPECT_FALSE(scores.notePrint("tab\tname.mp3", 0x42)) << "a song keeps the fingerprint it has";
    scores.offer("other.ogg", -2, 0x42);
    const std::string file = serialiseBestScores(scores);
    // Songs are written in name order. In version 2 a tab inside a name becomes \x09, so it cannot
    // be taken for the separator, and the fingerprint is written as 16 lower-case hex digits.
    EXPECT_EQ(file, v2 + "-2 other.ogg\t0000000000000042\n5 tab\\x09name.mp3\t0123456789abcdef\n");
    const ScoresReading back = parseBestScores(file.data(), file.size());
    EXPECT_FALSE(back.damaged) << back.problem;
    EXPECT_EQ(printsOf(back.scores), printsOf(scores));

    // The same audio under two names: the higher best is the one it has.
    scores.offer("copy.ogg", 7, 0x42);
    // Two songs now share fingerprint 0x42, and the lookup gives the one with the higher best, 7
    // rather than -2.
    ASSERT_NE(scores.findByPrint(0x42), nullptr);
    EXPECT_EQ(scores.findByPrint(0x42)->score, 7);
    EXPECT_EQ(scores.findByPrint(0x43), nullptr);
    // Fingerprint 0 stands for none, so it never finds a song.
    EXPECT_EQ(scores.findByPrint(0), nullptr);
}

// What a song's fingerprint becomes as scores and fingerprints come: a score
// never takes one away, an older game's form gives way to the present one,
// and another copy's fingerprint gives way to this game's.
TEST(BestScoresTable, ASongKeepsItsFingerprintUntilAPresentOneReplacesIt) {
    const std::uint64_t earlier = 0x1111, present = 0x2222, other = 0x3333;
    const struct {
        const char* what;
        std::uint64_t before;
        bool (*step)(BestScores&);
        bool changed;
        std::uint64_t after;
    } cases[] = {
        {"a higher score without a fingerprint", present, [](BestScores& s) { return s.offer("a", 9); }, true, present},
        {"a higher score with one", earlier, [](BestScores& s) { return s.offer("a", 9, 0x2222); }, true, present},
        {"a lower score with one", earlier, [](BestScores& s) { return s.offer("a", 1, 0x2222); }, false, earlier},
        {"the present form over the earlier", earlier, [](BestScores& s) { return s.notePrint("a", 0x2222, 0x1111); },
         true, present},
        {"the present form over another song's", other, [](BestScores& s) { return s.notePrint("a", 0x2222, 0x1111); },
         false, other},
        {"no earlier form given", earlier, [](BestScores& s) { return s.notePrint("a", 0x2222); }, false, earlier},
        {"the same again", present, [](BestScores& s) { return s.notePrint("a", 0x2222, 0x2222); }, false, present},
        {"replaced whatever it was", other, [](BestScores& s) { return s.replacePrint("a", 0x2222); }, true, present},
        {"not replaced by none", other, [](BestScores& s) { return s.replacePrint("a", 0); }, false, other},
        {"no song, nothing made", other, [](BestScores& s) { return s.replacePrint("b", 0x2222); }, false, other},
    };
    // Each row starts a fresh table with song "a" at 5 carrying `before`, then applies one step.
    // Whatever the step, exactly one song remains, and it carries `after`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BestScores scores;
        scores.offer("a", 5, c.before);
        EXPECT_EQ(c.step(scores), c.changed);
        ASSERT_NE(scores.findByPrint(c.after), nullptr);
        EXPECT_EQ(scores.findByPrint(c.after)->song, "a");
        EXPECT_EQ(scores.size(), 1u);
    }
}

TEST(BestScoresTable, FirstFinishOrAHigherScoreBecomesTheBest) {
    BestScores scores;
    EXPECT_EQ(scores.find("a"), nullptr);
    // A song with no best yet takes any score, so 0 and, below, -20 both count as firsts.
    EXPECT_TRUE(scores.offer("a", 0)) << "a first finish counts, even with 0";
    EXPECT_FALSE(scores.offer("a", 0));
    // An equal or lower score is refused and leaves the best as it was.
    EXPECT_FALSE(scores.offer("a", -5));
    EXPECT_TRUE(scores.offer("a", 9));
    ASSERT_NE(scores.find("a"), nullptr);
    EXPECT_EQ(*scores.find("a"), 9);
    EXPECT_TRUE(scores.offer("b", -20)) << "a negative first score counts too";
}

TEST(BestScoresTable, EachSongEndSaysWhatTheScoreMenuShows) {
    PlayState play;
    play.playingSong = "Album/a.mp3";
    // keepBest fills songEnd for the score menu and queues a new best in unsavedBests to be
    // written later.
    keepBest(play, 0);
    EXPECT_TRUE(play.songEnd.shown);
    EXPECT_TRUE(play.songEnd.newBest);
    EXPECT_EQ(play.songEnd.best, 0);
    ASSERT_EQ(play.unsavedBests.size(), 1u);
    EXPECT_EQ(play.unsavedBests[0].song, "Album/a.mp3");

    keepBest(play, -10);
    // A lower score still shows the menu, with the standing best of 0.
    EXPECT_FALSE(play.songEnd.newBest);
    EXPECT_EQ(play.songEnd.best, 0);
    EXPECT_EQ(play.unsavedBests.size(), 1u) << "nothing new to write";

    keepBest(play, 25);
    EXPECT_TRUE(play.songEnd.newBest);
    EXPECT_EQ(play.songEnd.best, 25);
    // After the two calls that set a best out of three, the test expects change to be 2.
    EXPECT_EQ(play.songEnd.change, 2u);
    EXPECT_EQ(play.unsavedBests.size(), 2u);
}

}  // namespace
