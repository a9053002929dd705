// What the game remembers for the player, from the shell's side: the settings
// file through missing, damaged, newer, unwritable and full-disk cases, its
// writes spaced out while the player holds a key; bests that follow a song's
// fingerprint to a new name and are written there; and the Score menu after
// another copy of the game kept a higher score for the same song.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <fstream>
#include <string>

#include "app/Core.h"
#include "app/score_keeper.h"
#include "app/song_prints.h"
#include "audio/Audio.h"
#include "app/settings_keeper.h"
#include "game/screens.h"
#include "tests/app/counted_write.h"
#include "tests/app/held_write.h"
#include "tests/diag/working_folder.h"
#include "tests/support/audio_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

const std::string kHead = std::string(kSettingsVersionLine) + "\n";

Settings volumeAndSong(float volume, const std::string& song) {
    Settings settings;
    settings.hasVolume = true;
    settings.volume = volume;
    settings.hasLastSong = true;
    settings.lastSong = song;
    return settings;
}

TEST(SettingsKeeper, WhatIsReadAndWhatIsLeftOfTheFileAfterARun) {
    const struct {
        const char* what;
        const char* before;  // null: no file
        Settings set;        // by the player in the run
        float volumeRead;    // -1: none read
        std::string after;
        bool setAside;
        const char* logged;
    } cases[] = {
        {"missing", nullptr, volumeAndSong(0.25f, "A/b.mp3"), -1.0f, kHead + "volume 0.25\nlast song A/b.mp3\n", false,
         nullptr},
        {"good", "redavave settings 1\r\nvolume 0.70\nlast song x.ogg\n", volumeAndSong(0.7f, "x.ogg"), 0.7f,
         "redavave settings 1\r\nvolume 0.70\nlast song x.ogg\n", false, nullptr},
        {"damaged", "redavave settings 1\nvolume 0.40\nbrightness 3\n", volumeAndSong(0.4f, "\x01odd\\name.flac"), 0.4f,
         kHead + "volume 0.40\nlast song \\x01odd\\\\name.flac\n", true, "is damaged (line 3: not a setting): kept as"},
        {"cut short", "redavave settings 1\nvolume 0.4", volumeAndSong(0.5f, "s.ogg"), -1.0f,
         kHead + "volume 0.50\nlast song s.ogg\n", true, "is damaged (line 2: cut short)"},
        {"not ours", "\x89PNG\r\n", Settings(), -1.0f, kHead, true, "is damaged (line 1: no version line)"},
        {"newer version", "redavave settings 2\nvolume loud\n", volumeAndSong(0.1f, "s.ogg"), -1.0f,
         "redavave settings 2\nvolume loud\n", false, "is from a newer version of the game: left as it is"},
        {"volume below the bottom", nullptr, volumeAndSong(-3.5f, "s.ogg"), -1.0f, kHead + "volume 0.00\nlast song s.ogg\n",
         false, nullptr},
        {"volume above the top", "redavave settings 1\nvolume 1.00\n", volumeAndSong(1.01f, "s.ogg"), 1.0f,
         kHead + "volume 1.00\nlast song s.ogg\n", false, nullptr},
        {"volume out of range in the file", "redavave settings 1\nvolume 1.50\n", Settings(), -1.0f, kHead, true,
         "line 2: not a setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingFolder folder;
        if (c.before != nullptr) {
            writeFile(folder.path() / kSettingsFile, c.before);
        }
        {
            SettingsKeeper keeper;
            const Settings read = keeper.load();
            EXPECT_EQ(read.hasVolume, c.volumeRead >= 0.0f);
            if (read.hasVolume) {
                EXPECT_FLOAT_EQ(read.volume, c.volumeRead);
            }
            keeper.finish(c.set);
        }
        EXPECT_EQ(folder.read(folder.path() / kSettingsFile), c.after);
        const fs::path aside = folder.path() / (std::string(kSettingsFile) + ".damaged-1");
        EXPECT_EQ(fs::exists(aside), c.setAside);
        if (c.setAside) {
            EXPECT_EQ(folder.read(aside), c.before) << "kept byte for byte";
        }
        if (c.logged != nullptr) {
            EXPECT_THAT(folder.logText(), HasSubstr(c.logged));
        }
    }
}

TEST(SettingsKeeper, WhileThePlayerHoldsAKeyTheFileIsWrittenAtMostOnceASecondAndWhatIsLeftAtExit) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kSettingsFile;
    SettingsKeeper keeper;
    keeper.load();
    Settings now = volumeAndSong(0.99f, "s.ogg");
    EXPECT_FALSE(keeper.keep(Settings(), 99.0)) << "nothing changed";
    EXPECT_TRUE(keeper.keep(now, 100.0)) << "the first change is written at once";
    int handed = 0;
    for (int frame = 1; frame < 60; ++frame) {  // the volume going down a step each frame for a second
        now.volume = 0.99f - 0.01f * static_cast<float>(frame);
        handed += keeper.keep(now, 100.0 + frame / 60.0) ? 1 : 0;
    }
    EXPECT_EQ(handed, 0) << "nothing more within the second";
    now.volume = 0.25f;
    EXPECT_TRUE(keeper.keep(now, 101.0));
    now.volume = 0.2f;
    EXPECT_FALSE(keeper.keep(now, 101.5));
    keeper.finish(now);
    EXPECT_EQ(folder.read(file), kHead + "volume 0.20\nlast song s.ogg\n") << "what was left is written at exit";
}

// A write that never ends (a network folder whose server is gone) holds the
// exit up for a while only, and the log says what was not kept. The write, if
// it ever ends, ends on its own, after the keeper is gone.
TEST(SettingsKeeper, TheExitWaitsForAStuckWriteOnlySoLong) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kSettingsFile;
    writeFile(file, kHead + "volume 0.50\n");
    {
        SettingsKeeper keeper(kSettingsFile, held_write::hook, 0.2);
        keeper.load();
        keeper.finish(volumeAndSong(0.75f, "s.ogg"));
        EXPECT_THAT(folder.logText(),
                    HasSubstr("Settings not kept: its write to settings.txt did not end within 0.2 seconds"));
    }
    EXPECT_EQ(folder.read(file), kHead + "volume 0.50\n") << "the write is still held";
    held_write::release();
    EXPECT_EQ(folder.read(file), kHead + "volume 0.75\nlast song s.ogg\n");
}

// A newer version of the game started while this one runs writes its own
// file: this one's later writes leave it as it is.
TEST(SettingsKeeper, ANewerVersionsFileWrittenDuringTheRunIsLeftAsItIs) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kSettingsFile;
    writeFile(file, kHead + "volume 0.33\n");
    SettingsKeeper keeper;
    EXPECT_FLOAT_EQ(keeper.load().volume, 0.33f);
    const std::string newer = "redavave settings 2\nvolume 0.50\ntheme dark\n";
    writeFile(file, newer);
    keeper.finish(volumeAndSong(0.8f, "s.ogg"));
    EXPECT_EQ(folder.read(file), newer);
    EXPECT_THAT(folder.logText(), HasSubstr(std::string("Settings not kept: ") + kSettingsFile +
                                            " is from a newer version of the game: left as it is"));
}

// Two copies of the game: one lowers the volume and goes; the other, which
// read the old volume at its start and never touched it, plays a song. The
// file keeps the first one's volume and the second one's song.
TEST(SettingsKeeper, EachCopyWritesOnlyWhatItChangedOverWhatTheFileHoldsNow) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kSettingsFile;
    writeFile(file, kHead + "volume 0.50\nlast song x.ogg\n");
    SettingsKeeper first, second;
    EXPECT_FLOAT_EQ(first.load().volume, 0.5f);
    EXPECT_FLOAT_EQ(second.load().volume, 0.5f);
    Settings lowered;
    lowered.hasVolume = true;
    lowered.volume = 0.2f;
    second.finish(lowered);
    ASSERT_EQ(folder.read(file), kHead + "volume 0.20\nlast song x.ogg\n");
    Settings played;
    played.hasLastSong = true;
    played.lastSong = "y.ogg";
    EXPECT_TRUE(first.keep(played, 100.0));
    first.finish(played);
    EXPECT_EQ(folder.read(file), kHead + "volume 0.20\nlast song y.ogg\n");
}


// A write that fails (a full disk for a moment, a virus scanner holding the
// file): the next change, or else the exit, writes it again.
TEST(SettingsKeeper, AWriteThatFailedIsTriedAgainByTheNextChangeOrTheExit) {
    const struct {
        const char* what;
        bool changedAfter;  // another change before the exit
    } cases[] = {{"nothing changed after it", false}, {"another change after it", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingFolder folder;
        const fs::path file = folder.path() / kSettingsFile;
        writeFile(file, kHead + "volume 0.50\n");
        SettingsKeeper keeper(kSettingsFile, counted_write::hook);
        keeper.load();
        counted_write::reset(1);
        Settings now = volumeAndSong(0.4f, "s.ogg");
        EXPECT_TRUE(keeper.keep(now, 100.0));
        for (int i = 0; i < 2000 && counted_write::begun == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (c.changedAfter) {
            now.volume = 0.3f;
            EXPECT_TRUE(keeper.keep(now, 101.0));
        }
        keeper.finish(now);
        EXPECT_EQ(folder.read(file), kHead + (c.changedAfter ? "volume 0.30" : "volume 0.40") + "\nlast song s.ogg\n");
        EXPECT_THAT(folder.logText(), HasSubstr("Settings not kept: stopped after writing settings.txt.new-"));
    }
}

#ifndef _WIN32

// A folder the game cannot write (read-only) and a full disk (a small tmpfs):
// a line in the log, the old file as it was, and the game goes on.
TEST(SettingsKeeper, AFolderThatCannotBeWrittenOrAFullDiskCostsALogLineAndNothingElse) {
    const struct {
        const char* what;
        const char* options;
        unsigned long flags;
        const char* error;
    } cases[] = {
        {"read-only folder", "size=64k", MS_RDONLY, "Read-only file system"},
        {"full disk", "size=64k", 0, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingFolder folder;
        const fs::path disk = folder.path() / "disk";
        fs::create_directories(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, c.options) != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
        }
        struct Unmount {
            const fs::path& at;
            ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
        } unmount{disk};
        const fs::path file = disk / kSettingsFile;
        const std::string old = kHead + "volume 0.33\nlast song Some Artist/Some Album/Track.mp3\n";
        writeFile(file, old);
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (c.flags == 0 && filler.write(block.data(), block.size()) && filler.flush()) {
            }
        }
        if (c.flags != 0) {
            ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | c.flags, c.options), 0);
        }
        SettingsKeeper keeper(file.string());
        EXPECT_FLOAT_EQ(keeper.load().volume, 0.33f);
        keeper.finish(volumeAndSong(0.8f, std::string(300, 'n')));
        EXPECT_THAT(folder.logText(), ::testing::ContainsRegex(std::string("Settings not kept: [^\n]*") + c.error));
        EXPECT_EQ(folder.read(file), old);
    }
}

// A settings file the player keeps elsewhere through a link: the link stays a
// link and its target takes the write; a dangling link is left as it is.
TEST(SettingsKeeper, ALinkStaysALinkAndADanglingOneIsLeftAsItIs) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kSettingsFile;
    fs::create_directories(folder.path() / "dotfiles");
    const fs::path target = folder.path() / "dotfiles" / "redavave.txt";
    writeFile(target, kHead + "volume 0.33\n");
    fs::create_symlink(target, file);
    {
        SettingsKeeper keeper;
        EXPECT_FLOAT_EQ(keeper.load().volume, 0.33f);
        keeper.finish(volumeAndSong(0.8f, "s.ogg"));
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), target);
    EXPECT_EQ(folder.read(target), kHead + "volume 0.80\nlast song s.ogg\n");

    fs::remove(target);
    fs::remove(target.string() + ".lock");  // left beside the file by the write, as the scores' is
    {
        SettingsKeeper keeper;
        EXPECT_FALSE(keeper.load().hasVolume);
        keeper.finish(volumeAndSong(0.5f, "t.ogg"));
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(target)) << "nothing made where the link points";
    EXPECT_EQ(fs::directory_iterator(folder.path() / "dotfiles"), fs::directory_iterator());
    EXPECT_THAT(folder.logText(), HasSubstr("Settings not read, none will be kept this time"));
}

#endif

// Bests and fingerprints from the shell's side: `takePrint` as the main loop
// calls it, the keeper writing what it asks for.
struct Session {
    PlayState play;
    ScoreKeeper keeper;
    Session() { keeper.load(play); }
    void finish(const std::string& song, int points) {
        play.playingSong = song;
        keepBest(play, points);
        keeper.finish(play);
    }
};

TEST(BestsThatFollow, ARenamedSongTakesItsBestAndTheFileNamesItWhereItIsNow) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kBestScoresFile;
    writeFile(file, std::string(kBestScoresVersionLine) + "\n70 Old/Name.mp3\n9 other.ogg\n");
    {
        Session first;
        // An old file: the best gets its song's fingerprint once it is taken.
        takePrint(first.play, "Old/Name.mp3", 0xABCDEF0123456789ull);
        takePrint(first.play, "other.ogg", 0);  // no fingerprint (a damaged song): left as it is
        first.keeper.finish(first.play);
    }
    EXPECT_EQ(folder.read(file), std::string(kBestScoresPrintsVersionLine) +
                                  "\n70 Old/Name.mp3\tabcdef0123456789\n9 other.ogg\n");

    Session next;
    next.play.musicList = {"New Folder/Renamed.mp3", "Unknown.mp3", "other.ogg"};
    EXPECT_EQ(next.play.bestScores.find("New Folder/Renamed.mp3"), nullptr);
    takePrint(next.play, "New Folder/Renamed.mp3", 0xABCDEF0123456789ull);
    takePrint(next.play, "Unknown.mp3", 0x1111111111111111ull);
    ASSERT_NE(next.play.bestScores.find("New Folder/Renamed.mp3"), nullptr) << "shown at once";
    EXPECT_EQ(*next.play.bestScores.find("New Folder/Renamed.mp3"), 70);
    EXPECT_EQ(next.play.bestScores.find("Unknown.mp3"), nullptr);
    next.keeper.finish(next.play);
    EXPECT_THAT(folder.logText(),
                HasSubstr("#Best Score Found: 70 for New Folder/Renamed.mp3, the same song as Old/Name.mp3"));
    // The old name is gone from the song list: its line goes with it, the
    // best staying under the new one.
    EXPECT_EQ(folder.read(file), std::string(kBestScoresPrintsVersionLine) +
                                  "\n70 New Folder/Renamed.mp3\tabcdef0123456789\n9 other.ogg\n");

    // Played under its new name: beaten or not, it is the same song's best.
    next.finish("New Folder/Renamed.mp3", 60);
    EXPECT_FALSE(next.play.songEnd.newBest);
    EXPECT_EQ(next.play.songEnd.best, 70);
    next.finish("New Folder/Renamed.mp3", 90);
    EXPECT_TRUE(next.play.songEnd.newBest);
    EXPECT_THAT(folder.read(file), HasSubstr("\n90 New Folder/Renamed.mp3\tabcdef0123456789\n"));
}

TEST(BestsThatFollow, TheScoreMenuShowsTheKeptBestWhenAnotherCopyKeptAHigherOne) {
    WorkingFolder folder;
    Session mine;
    Session other;  // started before this copy's song ended
    other.finish("Song.ogg", 80);
    ASSERT_TRUE(other.play.songEnd.newBest);

    mine.finish("Song.ogg", 30);
    EXPECT_FALSE(mine.play.songEnd.newBest) << "the file keeps the other copy's 80";
    EXPECT_FALSE(mine.play.songEnd.notKept);
    EXPECT_EQ(mine.play.songEnd.best, 80);
    EXPECT_EQ(*mine.play.bestScores.find("Song.ogg"), 80) << "the song menu shows it too";

    mine.finish("Song.ogg", 95);
    EXPECT_TRUE(mine.play.songEnd.newBest) << "the highest in the file after the merge";
    EXPECT_EQ(mine.play.songEnd.best, 95);
}


// A renamed song played while its fingerprint was still being taken (a slow
// network folder) sets a lower best under its new name; when the fingerprint
// comes, the higher best of the old name is the song's, on the Score menu too.
TEST(BestsThatFollow, ABestSetBeforeTheFingerprintCameGivesWayToTheHigherOneOfTheSameSong) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kBestScoresFile;
    writeFile(file, std::string(kBestScoresPrintsVersionLine) + "\n900 Old.mp3\t00000000000000aa\n");
    Session session;
    session.play.musicList = {"New.mp3", "Old.mp3"};  // a copy: both stay
    session.finish("New.mp3", 300);
    ASSERT_TRUE(session.play.songEnd.newBest);
    takePrint(session.play, "New.mp3", 0xaa);
    EXPECT_EQ(*session.play.bestScores.find("New.mp3"), 900);
    EXPECT_FALSE(session.play.songEnd.newBest);
    EXPECT_EQ(session.play.songEnd.best, 900);
    session.keeper.finish(session.play);
    EXPECT_EQ(folder.read(file), std::string(kBestScoresPrintsVersionLine) +
                                     "\n900 New.mp3\t00000000000000aa\n900 Old.mp3\t00000000000000aa\n");
    EXPECT_THAT(folder.logText(), HasSubstr("#Best Score Found: 900 for New.mp3, the same song as Old.mp3"));

    // A lower best of the same song elsewhere changes nothing.
    writeFile(file, std::string(kBestScoresPrintsVersionLine) + "\n5 Copy.mp3\t00000000000000aa\n");
    Session other;
    other.play.musicList = {"Mine.mp3"};
    other.finish("Mine.mp3", 40);
    takePrint(other.play, "Mine.mp3", 0xaa);
    EXPECT_EQ(*other.play.bestScores.find("Mine.mp3"), 40);
    EXPECT_TRUE(other.play.songEnd.newBest);
}

// A file written by the game before fingerprints held a song's length: a
// best under a name that is gone from the library is the renamed song's; one
// under a name still there may be a song that only begins alike (a single
// beside its extended version) and is left to it. A song's own best takes
// the present fingerprint, after which the one that only begins alike no
// longer matches it.
TEST(BestsThatFollow, AnOlderGamesFingerprintFindsASongOnlyUnderANameThatIsGone) {
    WorkingFolder folder;
    const fs::path file = folder.path() / kBestScoresFile;
    writeFile(file, std::string(kBestScoresPrintsVersionLine) +
                        "\n80 Gone.mp3\t00000000000000bb\n70 Single.mp3\t00000000000000aa\n");
    {
        Session session;
        session.play.musicList = {"Extended.mp3", "Renamed.mp3", "Single.mp3"};
        takePrint(session.play, "Extended.mp3", 0x1e, 0xaa);
        EXPECT_EQ(session.play.bestScores.find("Extended.mp3"), nullptr) << "Single.mp3 is still there";
        takePrint(session.play, "Renamed.mp3", 0x2e, 0xbb);
        ASSERT_NE(session.play.bestScores.find("Renamed.mp3"), nullptr);
        EXPECT_EQ(*session.play.bestScores.find("Renamed.mp3"), 80);
        takePrint(session.play, "Single.mp3", 0x3e, 0xaa);
        session.keeper.finish(session.play);
    }
    EXPECT_EQ(folder.read(file), std::string(kBestScoresPrintsVersionLine) +
                                     "\n80 Gone.mp3\t00000000000000bb\n80 Renamed.mp3\t000000000000002e\n"
                                     "70 Single.mp3\t000000000000003e\n");
    Session next;
    next.play.musicList = {"Extended.mp3"};  // the single gone now too
    takePrint(next.play, "Extended.mp3", 0x1e, 0xaa);
    EXPECT_EQ(next.play.bestScores.find("Extended.mp3"), nullptr);
}

#ifndef _WIN32

// The fingerprint reader: a song played stays asked for while the menu rests
// on it and moves on before the reader gets to it (busy here on a read that
// hangs, a pipe nobody writes to yet); a song only rested on gives way.
TEST(SongPrints, APlayedSongStaysAskedForWhateverTheMenuDoesAfter) {
    WorkingFolder folder;
    const std::string song = (folder.path() / "played.ogg").string();
    ASSERT_TRUE(fixtures::writeSong(song, fixtures::AudioFormat::Ogg, fixtures::tone(440.0, 1.0)));
    const std::string pipe = (folder.path() / "slow.ogg").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::map<std::string, std::uint64_t> taken;
    {
        SongPrints prints;
        prints.want("slow.ogg", pipe, true);
        prints.want("played.ogg", song, true);
        prints.want("played.ogg", song, false);  // the menu rests on it
        prints.want("rested.ogg", song, false);
        prints.want("last.ogg", song, false);
        // The hung read ends once the reader is on it (a while at most: a
        // reader that never gets there leaves the checks below to say so).
        for (int i = 0; i < 2000; ++i) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 2000 && taken.size() < 3; ++i) {
            for (const SongPrints::Taken& t : prints.take()) {
                taken[t.song] = t.print;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(taken.count("slow.ogg"), 1u);
    EXPECT_NE(taken["played.ogg"], 0u);
    EXPECT_EQ(taken["last.ogg"], taken["played.ogg"]);
    EXPECT_EQ(taken.count("rested.ogg"), 0u);
}

#endif

// The shell as the main loop drives it: the settings and the prints read off
// the play state, and the exit.
class CoreRemembers : public ::testing::Test {
protected:
    void SetUp() override { audio.songPath.clear(); }
    WorkingFolder folder;
};

// Return pressed within a quarter second of the selection: the song played
// is asked for all the same, and its best goes to disk with its fingerprint.
TEST_F(CoreRemembers, ASongPlayedAtOnceGetsItsFingerprintInTheScoresFile) {
    const std::string song = (folder.path() / "a.ogg").string();
    ASSERT_TRUE(fixtures::writeSong(song, fixtures::AudioFormat::Ogg, fixtures::tone(440.0, 1.0)));
    {
        Core core;
        core.play.musicList = {"a.ogg"};
        core.play.songFiles = {song};
        core.scoreKeeper.load(core.play);
        core.rememberAtStart();
        core.play.selectedSong = 0;
        core.followPlayer();
        core.play.inMenu = false;
        core.play.playingSong = "a.ogg";
        audio.songPath = song;
        for (int i = 0; i < 2000 && core.play.songPrints.count("a.ogg") == 0; ++i) {
            core.followPlayer();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        keepBest(core.play, 40);
        core.shutdown();
    }
    // No regular expression: Windows' gtest knows no brackets or counts.
    const std::string scores = folder.read(kBestScoresFile);
    const std::string head = "redavave best scores 2\n40 a.ogg\t";
    ASSERT_EQ(scores.size(), head.size() + 17) << scores;
    EXPECT_EQ(scores.substr(0, head.size()), head);
    EXPECT_EQ(scores.substr(head.size() + 16), "\n");
    EXPECT_EQ(scores.find_first_not_of("0123456789abcdef", head.size()), head.size() + 16) << scores;
}

// A run that plays nothing and only turns the volume down writes the volume
// alone, over what the file holds then: the last song another copy played
// meanwhile stays. The last step down, left for the exit, reaches the file
// within the exit's wait even while the scores' write is stuck (another copy
// holding its lock).
TEST_F(CoreRemembers, TheExitWritesWhatChangedAndNothingElseWhileTheScoresWait) {
    const fs::path file = folder.path() / kSettingsFile;
    writeFile(file, kHead + "volume 0.50\nlast song b.ogg\n");
    plat::FileLock otherCopy;
    std::string error;
    ASSERT_TRUE(otherCopy.take((folder.path() / (std::string(kBestScoresFile) + ".lock")).string().c_str(), 1.0, &error))
        << error;
    {
        Core core;
        core.exitWait = 2.0;
        core.play.musicList = {"a.ogg", "b.ogg"};
        core.scoreKeeper.load(core.play);
        core.rememberAtStart();
        EXPECT_EQ(core.play.selectedSong, 1);
        writeFile(file, kHead + "volume 0.50\nlast song c.ogg\n");  // the other copy's
        core.play.playingSong = "a.ogg";
        keepBest(core.play, 10);  // a best whose write waits for the lock
        core.play.playingSong.clear();  // and back in the menu, nothing playing
        audio.volume = 0.3f;
        core.followPlayer();  // written at once
        audio.volume = 0.25f;
        core.followPlayer();  // within the second: left for the exit
        core.shutdown();
        EXPECT_EQ(folder.read(file), kHead + "volume 0.25\nlast song c.ogg\n");
        EXPECT_THAT(folder.logText(), ::testing::Not(HasSubstr("Settings not kept")));
    }
}

}  // namespace
