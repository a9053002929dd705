// What the game remembers, on the real game across real restarts: the volume
// and the last song played come back, and a song renamed, moved into another
// folder and retagged keeps its best.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/best_score_run.h"
#include "tests/support/tree_snapshot.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The volume the settings file holds, or -1.
double volumeOnDisk(const fs::path& file) {
    std::smatch match;
    const std::string text = fileText(file);
    return std::regex_search(text, match, std::regex("\nvolume ([0-9.]+)\n")) ? std::stod(match[1]) : -1.0;
}

class RememberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (DISPLAY is unset); the test command starts Xvfb";
        }
    }
    GameFolder folder;
};

TEST_F(RememberTest, TheVolumeAndTheLastSongPlayedComeBackAfterARestart) {
    // In the menu's order; the names' lengths tell on screen which is selected.
    folder.addSong("A.ogg", 1.0, 220);
    folder.addSong("B.ogg", 1.0, 330);
    folder.addSong("The Third Song.ogg", 1.0, 440);
    const fs::path settings = folder.path() / "settings.txt";
    {
        GameProcess game(folder, {"-window"});
        ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
        waitForPicture(game, "remember_1_menu", 20.0, [](const Image& image) { return showsSelectedName(image, 5); });
        ASSERT_TRUE(game.key({"End"}));
        const Image last = waitForPicture(game, "remember_1_last", 10.0,
                                          [](const Image& image) { return showsSelectedName(image, 18); });
        ASSERT_TRUE(showsSelectedName(last, 18));
        ASSERT_TRUE(game.key({"Return"}));
        ASSERT_TRUE(inScoreMenu(waitForPicture(game, "remember_1_score", 30.0, inScoreMenu))) << game.standardError();
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(game.key({"Next"}));  // Page Down
        }
        ASSERT_TRUE(game.key({"Escape"}));
        EXPECT_EQ(game.waitForExit(30.0), 0) << game.standardError();
    }
    const double turnedDown = volumeOnDisk(settings);
    EXPECT_GT(turnedDown, 0.5) << fileText(settings);
    EXPECT_LE(turnedDown, 0.91) << fileText(settings);
    EXPECT_THAT(fileText(settings), ::testing::HasSubstr("\nlast song The Third Song.ogg\n"));

    // The menu opens on that song; a step up starts from the kept volume, not
    // from the game's own loud start.
    {
        GameProcess game(folder, {"-window"});
        ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
        const Image menu = waitForPicture(game, "remember_2_menu", 20.0,
                                          [](const Image& image) { return showsSelectedName(image, 18); });
        EXPECT_TRUE(showsSelectedName(menu, 18)) << "the menu is not on The Third Song.ogg";
        ASSERT_TRUE(game.key({"Prior"}));  // Page Up
        ASSERT_TRUE(game.key({"Escape"}));
        EXPECT_EQ(game.waitForExit(30.0), 0) << game.standardError();
    }
    const double upAgain = volumeOnDisk(settings);
    EXPECT_GT(upAgain, turnedDown) << fileText(settings);
    EXPECT_LT(upAgain, turnedDown + 0.05) << fileText(settings);
    EXPECT_EQ(folder.logText().find("damaged"), std::string::npos) << folder.logText();
}

TEST_F(RememberTest, ASongRenamedMovedAndRetaggedKeepsItsBest) {
    folder.addSong("Tune.ogg", 1.5, 60);
    {
        GameProcess game(folder, {"-window"});
        ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
        waitForPicture(game, "follow_1_menu", 20.0, [](const Image& image) { return showsSelectedName(image, 8); });
        ASSERT_TRUE(game.key({"Return"}));
        ASSERT_TRUE(inScoreMenu(waitForPicture(game, "follow_1_score", 30.0, inScoreMenu))) << game.standardError();
        ASSERT_TRUE(game.key({"Escape"}));
        EXPECT_EQ(game.waitForExit(30.0), 0) << game.standardError();
    }
    const fs::path scores = folder.path() / "best-scores.txt";
    std::smatch kept;
    const std::string before = fileText(scores);
    ASSERT_TRUE(std::regex_match(before, kept, std::regex("redavave best scores 2\n(-?[0-9]+) Tune\\.ogg\t([0-9a-f]{16})\n")))
        << before;
    const std::string best = kept[1], print = kept[2];

    // A tagger's work: new title and artist, the file named by them in a
    // folder of the artist's, the old file gone.
    const fs::path moved = folder.musicFolder() / "Some Artist" / "Some Album" / "01 - New Title.ogg";
    fs::create_directories(moved.parent_path());
    const std::string retag = "ffmpeg -nostdin -loglevel error -y -i '" + (folder.musicFolder() / "Tune.ogg").string() +
                              "' -map 0:a -c copy -metadata title='New Title' -metadata artist='Some Artist' '" +
                              moved.string() + "'";
    ASSERT_EQ(std::system(retag.c_str()), 0) << retag;
    fs::remove(folder.musicFolder() / "Tune.ogg");
    // The player's links, one of them dangling, beside the moved song: the
    // print is taken by reading, and the folder stays as the player left it.
    {
        std::ofstream(folder.path() / "cover.jpg") << "not a song";
    }
    fs::create_symlink(folder.path() / "cover.jpg", moved.parent_path() / "cover.jpg");
    fs::create_symlink("Gone.ogg", moved.parent_path() / "02 - Gone.ogg");
    const testworld::TreeSnapshot music = testworld::snapshotTree(folder.musicFolder());

    const std::string name = "Some Artist/Some Album/01 - New Title.ogg";
    {
        GameProcess game(folder, {"-window"});
        ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
        const std::string position = "Song 1 of 1   Best: " + best;
        const Image menu = waitForPicture(game, "follow_2_menu", 20.0,
                                          [&](const Image& image) { return showsPositionLine(image, position); });
        EXPECT_TRUE(showsPositionLine(menu, position)) << position;
        EXPECT_TRUE(folder.waitForLogLine("#Best Score Found: " + best + " for " + name + ", the same song as Tune.ogg"))
            << folder.logText();
        ASSERT_TRUE(game.key({"Escape"}));
        EXPECT_EQ(game.waitForExit(30.0), 0) << game.standardError();
    }
    EXPECT_THAT(fileText(scores), ::testing::HasSubstr("\n" + best + " " + name + "\t" + print + "\n"));
    EXPECT_EQ(testworld::snapshotTree(folder.musicFolder()), music);
}

}  // namespace
