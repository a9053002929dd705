// The game as players of other distributions get it: the tarball that
// scripts/package.sh makes, unpacked into a folder of the player's choosing and
// started by its launcher from anywhere, working in ~/.local/share/redavave
// as the installed game does; and its --install and --uninstall, which add
// the menu entry and icons for the player and take exactly those away again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/e2e/game_process.h"
#include "tests/e2e/menu_walk.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/tree_snapshot.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The program a desktop starts for an Exec value whose first argument is
// quoted: the value's own escapes undone (\\ for \), then the argument's
// quoting (\", \`, \$ and \\ inside double quotes).
std::string execProgram(const std::string& exec) {
    std::string value;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char next = exec[++i];
            value += next == 's' ? ' ' : next;
        } else {
            value += exec[i];
        }
    }
    std::string program;
    if (value.empty() || value.front() != '"') {
        return value.substr(0, value.find(' '));
    }
    for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        program += value[i];
    }
    return program;
}

// A tarball made from this build and unpacked into a folder whose name needs
// quoting, beside a player's home with an empty music folder.
class TarballTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef REDAVAVE_OWN_FFMPEG
        GTEST_SKIP() << "the tarball carries the game's own FFmpeg; this build has none";
#endif
        int status = 0;
        const std::string made = run("REDAVAVE_DIST=" + quote(dist.string()) + " bash " +
                                         quote(std::string(REDAVAVE_SOURCE_DIR) + "/scripts/package.sh") +
                                         " tarball " + quote(REDAVAVE_BINARY_DIR) + " 2>&1",
                                     &status);
        ASSERT_EQ(status, 0) << made;
        const fs::path tarball = dist / (top.filename().string() + ".tar.gz");
        ASSERT_TRUE(fs::is_regular_file(tarball)) << made;
        fs::create_directories(games);
        const std::string unpacked =
            run("tar -xzf " + quote(tarball.string()) + " -C " + quote(games.string()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << unpacked;
        fs::create_directories(home / "Music");
        fs::create_directories(elsewhere);
    }

    // The environment of a player whose XDG variables are unset.
    std::string playerEnvironment() const {
        return "HOME=" + quote(home.string()) + " XDG_DATA_HOME= XDG_CONFIG_HOME= REDAVAVE_MUSIC=";
    }

    GameFolder folder;
    fs::path dist = folder.path() / "dist";
    fs::path games = folder.path() / "My Games $HOME";
    fs::path top = games / "redavave-" REDAVAVE_VERSION "-linux-x86_64";
    fs::path home = folder.path() / "home";
    fs::path elsewhere = folder.path() / "elsewhere";
};

TEST_F(TarballTest, PlaysFromWhereverItIsUnpackedAndWorksInTheHomesDataFolder) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (DISPLAY is unset); the test command starts Xvfb";
    }
    std::string error;
    fs::create_directories(home / "Music" / "Artist");
    ASSERT_TRUE(fixtures::writeSong((home / "Music" / "Artist" / "Tone.ogg").string(), fixtures::AudioFormat::Ogg,
                                    fixtures::tone(330.0, 2.0), &error))
        << error;
    const testworld::TreeSnapshot music = testworld::snapshotTree(home / "Music");
    const testworld::TreeSnapshot unpacked = testworld::snapshotTree(top);

    Launch launch;
    launch.program = (top / "redavave").string();
    launch.workingFolder = elsewhere;
    launch.environment = {"HOME=" + home.string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "REDAVAVE_MUSIC="};
    GameProcess game(folder, {"-window"}, launch);
    ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
    const fs::path data = home / ".local" / "share" / "redavave";
    playEachToItsScore(game, "tarball", {{"Artist/Tone.ogg", 15, 1.0}});
    if (HasFatalFailure()) {
        return;
    }
    // Its songs were played by the FFmpeg it brings, and its planets drawn
    // by the GLU it brings, from the unpacked folder.
    const std::string maps = readFile("/proc/" + std::to_string(game.pid()) + "/maps");
    const std::string libraries = (top / "lib" / "redavave").string();
    for (const char* library : {"avutil", "swresample", "avcodec", "avformat"}) {
        EXPECT_THAT(maps, HasSubstr(libraries + "/lib" + library + "_redavave.so."));
    }
    EXPECT_THAT(maps, HasSubstr(libraries + "/libGLU.so.1\n"));
    ASSERT_TRUE(game.key({"Escape"}));
    EXPECT_EQ(game.waitForExit(20.0), 0) << game.standardError();

    const std::string log = readFile(data / "log.txt");
    EXPECT_THAT(log, HasSubstr("#Music Folder: " + (home / "Music").string() + "\n"));
    EXPECT_THAT(log, ::testing::EndsWith("Unloaded Window OK!\n"));
    EXPECT_TRUE(fs::is_symlink(data / "resources" / "Textures"));
    EXPECT_EQ(fs::read_symlink(data / "resources" / "Textures"), top / "share" / "redavave" / "resources" / "Textures");
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the folder it was started from is not the game's";
    EXPECT_EQ(testworld::snapshotTree(home / "Music"), music);
    EXPECT_EQ(testworld::snapshotTree(top), unpacked) << "nothing is written into the unpacked folder";
    EXPECT_EQ(game.standardOutput(), "") << "the launcher drops the game's trace";
}

TEST_F(TarballTest, InstallAddsTheMenuEntryAndIconsForThePlayerAloneAndUninstallTakesThemAway) {
    // Another program's menu entry, which both steps leave alone.
    const fs::path share = home / ".local" / "share";
    fs::create_directories(share / "applications");
    std::ofstream(share / "applications" / "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    const std::string launcher = (top / "redavave").string();

    // XDG_DATA_HOME, when set, is where the desktop reads the player's entries.
    const fs::path xdgData = folder.path() / "xdg data";
    fs::create_directories(xdgData);
    // The player's folders, keyed by their paths below the test's folder.
    const auto playersFolders = [&] {
        testworld::TreeSnapshot all;
        for (const fs::path& root : {home, xdgData}) {
            for (const auto& [path, what] : testworld::snapshotTree(root)) {
                all[(root.filename() / path).lexically_normal().generic_string()] = what;
            }
        }
        return all;
    };
    for (const auto& [environment, data] : std::map<std::string, fs::path>{
             {playerEnvironment(), share}, {playerEnvironment() + " XDG_DATA_HOME=" + quote(xdgData.string()), xdgData}}) {
        SCOPED_TRACE(environment);
        const testworld::TreeSnapshot before = playersFolders();
        int status = 0;
        std::string output = run("cd / && env " + environment + " " + quote(launcher) + " --install 2>&1", &status);
        ASSERT_EQ(status, 0) << output;

        // Exactly the entry, the icons and the folders that hold them are new; nothing else changed.
        const std::string below = data.lexically_relative(folder.path()).string();
        std::set<std::string> expected = {below + "/applications/org.redavave.Redavave.desktop", below + "/icons",
                                          below + "/icons/hicolor"};
        if (data == xdgData) {
            expected.insert(below + "/applications");
        }
        for (const char* size : {"32x32", "48x48", "64x64", "128x128", "256x256"}) {
            const std::string apps = std::string("icons/hicolor/") + size + "/apps";
            expected.insert({below + "/icons/hicolor/" + size, below + "/" + apps, below + "/" + apps + "/redavave.png"});
            EXPECT_EQ(readFile(data / apps / "redavave.png"), readFile(top / "share" / apps / "redavave.png"));
        }
        std::set<std::string> added;
        for (const auto& [path, what] : playersFolders()) {
            const auto old = before.find(path);
            if (old == before.end()) {
                added.insert(path);
            } else {
                EXPECT_EQ(what, old->second) << path;
            }
        }
        EXPECT_EQ(added, expected);

        const fs::path entry = data / "applications" / "org.redavave.Redavave.desktop";
        output = run("desktop-file-validate " + quote(entry.string()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << output;
        const std::string text = readFile(entry);
        EXPECT_THAT(text, HasSubstr("\nIcon=redavave\n"));
        const std::size_t exec = text.find("\nExec=");
        ASSERT_NE(exec, std::string::npos) << text;
        const std::string execValue = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
        EXPECT_EQ(execProgram(execValue), launcher) << execValue;

        output = run("cd / && env " + environment + " " + quote(launcher) + " --uninstall 2>&1", &status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(playersFolders(), before);
    }

    // An entry of that name the player made is theirs: nothing is installed over it.
    const std::string own = "[Desktop Entry]\nType=Application\nName=My Redavave\nExec=somewhere/redavave\n";
    std::ofstream(share / "applications" / "org.redavave.Redavave.desktop") << own;
    int status = 0;
    const std::string output = run("env " + playerEnvironment() + " " + quote(launcher) + " --install 2>&1", &status);
    EXPECT_NE(status, 0) << output;
    EXPECT_EQ(readFile(share / "applications" / "org.redavave.Redavave.desktop"), own);
    EXPECT_FALSE(fs::exists(share / "icons"));
}

}  // namespace
