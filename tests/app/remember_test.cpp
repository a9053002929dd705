// What the game remembers for the player, from the shell's side: the settings
// file through missing, damaged, newer, unwritable and full-disk cases, its
// writes spaced out while the player holds a key; bests that follow a song's
// fingerprint to a new name and are written there; and the Score menu after
// another copy of the game kept a higher score for the same song.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/score_keeper.h"
#include "app/settings_keeper.h"
#include "game/screens.h"
#include "tests/app/held_write.h"
#include "tests/diag/working_folder.h"

#ifndef _WIN32
#include <sys/mount.h>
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
    EXPECT_EQ(next.play.bestScores.find("New Folder/Renamed.mp3"), nullptr);
    takePrint(next.play, "New Folder/Renamed.mp3", 0xABCDEF0123456789ull);
    takePrint(next.play, "Unknown.mp3", 0x1111111111111111ull);
    ASSERT_NE(next.play.bestScores.find("New Folder/Renamed.mp3"), nullptr) << "shown at once";
    EXPECT_EQ(*next.play.bestScores.find("New Folder/Renamed.mp3"), 70);
    EXPECT_EQ(next.play.bestScores.find("Unknown.mp3"), nullptr);
    next.keeper.finish(next.play);
    EXPECT_THAT(folder.logText(),
                HasSubstr("#Best Score Found: 70 for New Folder/Renamed.mp3, the same song as Old/Name.mp3"));
    EXPECT_EQ(folder.read(file), std::string(kBestScoresPrintsVersionLine) +
                                  "\n70 New Folder/Renamed.mp3\tabcdef0123456789\n70 Old/Name.mp3\tabcdef0123456789\n"
                                  "9 other.ogg\n");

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

}  // namespace
