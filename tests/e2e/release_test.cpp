// The game as it is installed on another release of the distribution (in a
// chroot of it, by scripts/release-test.sh), on that release's SDL, Mesa and
// sound server: a tone song started from a pad through SDL's virtual
// controller, heard at the sink whole and at the level the kept volume sets,
// played to its Score menu, its best kept, and the game ended with code 0 and
// nothing on its standard error. Told what to run by the environment:
//
//   REDAVAVE_RELEASE_GAME     the game to start (the installed one, or a tarball's launcher)
//   REDAVAVE_RELEASE_LAYOUT   pipewire (the game on PipeWire's own API, pipewire-pulse beside it) or pulseaudio
//   REDAVAVE_RELEASE_NAME     how the figures name the run
//   REDAVAVE_RELEASE_PAD      pad_preload.cpp as built
//   REDAVAVE_SOUND_SERVER     the PulseAudio address (pipewire-pulse's on PipeWire)
//   REDAVAVE_PIPEWIRE_REMOTE  PipeWire's socket

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/game_process.h"
#include "tests/e2e/pad_driver.h"
#include "tests/e2e/pictures.h"
#include "tests/e2e/sink_recorder.h"
#include "tests/e2e/stall_probe.h"
#include "tests/support/audio_fixtures.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr double kVolume = 0.8;
constexpr double kPatience = 30.0;
constexpr int kSongNameCells = 9;  // "Tone.flac"

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until `text` of the file holds `wanted`; the file's last text.
std::string waitForText(const fs::path& path, const std::string& wanted, double seconds = kPatience) {
    std::string text;
    for (double waited = 0.0; waited <= seconds; waited += 0.1) {
        text = readText(path);
        if (text.find(wanted) != std::string::npos) {
            break;
        }
        sleepFor(0.1);
    }
    return text;
}

TEST(ReleaseTest, ToneSongFromThePadIsHeardWholeAtTheVolumesLevelAndItsBestIsKept) {
    const std::string game = variable("REDAVAVE_RELEASE_GAME");
    const std::string layout = variable("REDAVAVE_RELEASE_LAYOUT");
    const std::string server = variable("REDAVAVE_SOUND_SERVER");
    const std::string remote = variable("REDAVAVE_PIPEWIRE_REMOTE");
    if (game.empty() || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "run by scripts/release-test.sh in a chroot of a release";
    }
    const bool pipewire = layout == "pipewire";
    ASSERT_TRUE(pipewire || layout == "pulseaudio") << "REDAVAVE_RELEASE_LAYOUT=" << layout;
    ASSERT_FALSE(server.empty()) << "REDAVAVE_SOUND_SERVER is unset";
    ASSERT_TRUE(!pipewire || !remote.empty()) << "REDAVAVE_PIPEWIRE_REMOTE is unset";

    // A player's home: the song in ~/Music, a volume kept from before.
    GameFolder folder;
    const fs::path home = folder.path() / "home";
    const fs::path data = home / ".local" / "share" / "redavave";
    fs::create_directories(home / "Music");
    fs::create_directories(data);
    fs::create_directories(folder.path() / "elsewhere");
    std::ofstream(data / "settings.txt") << "redavave settings 1\nvolume " << kVolume << "\n";
    fixtures::ToneSong song = fixtures::tone(kToneHz, 8.0, kToneAmplitude);
    song.sampleRate = kSinkRate;  // compared sample for sample at the sink
    std::string error;
    ASSERT_TRUE(fixtures::writeSong((home / "Music" / "Tone.flac").string(), fixtures::AudioFormat::Flac, song, &error))
        << error;

    if (!pipewire) {
        // PulseAudio hands the game's own blocks on to a recorder of the
        // monitor by reference, cannot for a block of another client's memfd
        // pool, and says so in its log as an error before it copies it. The
        // recorder takes copies from the start; the game reads the system's
        // configuration, as it would anyway.
        std::ofstream(folder.path() / "recorder-client.conf") << ".include /etc/pulse/client.conf\nenable-shm = no\n";
        setenv("PULSE_CLIENTCONFIG", (folder.path() / "recorder-client.conf").c_str(), 1);
    }
    // The recorder asks for 10 ms: the graph then runs at the game's own
    // latency, as on a desktop where the game is the quickest client.
    SinkRecorder recorder(pipewire ? remote : server, 10, pipewire ? Recorder::PipeWire : Recorder::Parec);
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.waitForFrames(kSinkRate / 10, kPatience)) << "the recorder hears nothing of the sink";

    PadDriver pad(folder.path(), variable("REDAVAVE_RELEASE_PAD"));
    Launch launch;
    launch.program = game;
    launch.workingFolder = folder.path() / "elsewhere";
    launch.environment = {"HOME=" + home.string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "REDAVAVE_MUSIC=",
                          "PULSE_CLIENTCONFIG=/etc/pulse/client.conf"};
    for (const std::string& entry : pad.environment()) {
        launch.environment.push_back(entry);
    }
    launch.soundServer = server;
    if (pipewire) {
        launch.pipewireRemote = remote;
    }
    GameProcess running(folder, {"-window"}, launch);
    ASSERT_NE(running.waitForWindow(kPatience), 0u) << running.standardError();
    ASSERT_TRUE(pad.plug()) << pad.error();
    ASSERT_TRUE(running.focus());
    const std::string run = variable("REDAVAVE_RELEASE_NAME") + "_" + layout;

    // The menu, drawn by the release's Mesa, with the song selected.
    const auto selected = [](const Image& image) { return showsSelectedName(image, kSongNameCells); };
    ASSERT_TRUE(selected(waitForPicture(running, run + "_menu", kPatience, selected))) << "the menu with Tone.flac";
    const std::string chosen = pipewire ? "#Sound Output: PipeWire server " + remote
                                        : "#Sound Output: PulseAudio server " + server;
    EXPECT_THAT(waitForText(data / "log.txt", chosen), ::testing::HasSubstr(chosen));

    StallProbe probe;
    // A plays it; the ship is steered out of the middle lane at once, so that
    // nothing is collected and no effect joins the tone.
    const std::int64_t pressFrame = recorder.frames();
    ASSERT_TRUE(pad.press("a")) << pad.error();
    EXPECT_TRUE(playing(waitForPicture(running, run + "_playing", 10.0, playing)));
    ASSERT_TRUE(pad.release("a")) << pad.error();
    ASSERT_TRUE(pad.press("dpleft")) << pad.error();
    sleepFor(0.8);
    ASSERT_TRUE(pad.release("dpleft")) << pad.error();
    std::int64_t first = -1;
    for (double waited = 0.0; first < 0 && waited < kPatience; waited += 0.05) {
        first = recorder.firstAbove(pressFrame, 0.01f);
        sleepFor(0.05);
    }
    ASSERT_GE(first, 0) << "the song never reached the sink; the log:\n" << readText(data / "log.txt");

    // Five seconds after a moment for the start to settle: every 10 ms block
    // the tone at the kept volume's level.
    const std::int64_t from = first + kSinkRate / 5;
    const std::int64_t to = from + 5 * kSinkRate;
    ASSERT_TRUE(recorder.waitForFrames(to, kPatience));
    const double level = kToneAmplitude * kVolume;
    const ToneReport heard = checkTone(recorder.left(from, to), kToneHz, level, 0.003);
    const Blame blamed = blame(heard, recorder, probe, from, kBlockFrames);
    const int machines = blamed.machines;
    const std::vector<int>& games = blamed.games;
    const double untouched = blamed.untouchedAmplitude;
    std::printf("%s: tone at %.4f (volume %.2f of %.2f: %.4f wanted), %d faulty 10 ms blocks of %d, %d of them "
                "where the machine held real-time threads up (the recorder missed %lld frames; %s)\n",
                run.c_str(), untouched, kVolume, kToneAmplitude, level, heard.faults, heard.blocks, machines,
                static_cast<long long>(recorder.missedFrames()), probe.summary().c_str());
    EXPECT_GE(heard.blocks, 490);
    EXPECT_LE(machines, heard.blocks / 50) << "too much of the tone lost to the machine to judge the game";
    EXPECT_TRUE(games.empty()) << games.size() << " faulty blocks while the machine kept time, the first block " << (games.empty() ? -1 : games.front()) << "; the first fault: "
                               << heard.firstFault;
    EXPECT_NEAR(untouched, level, level * 0.003);

    // To its end: the Score menu, and the best in the file the game keeps.
    EXPECT_TRUE(inScoreMenu(waitForPicture(running, run + "_score", kPatience, inScoreMenu)));
    const std::string best = waitForText(data / "best-scores.txt", " Tone.flac");
    EXPECT_THAT(best, ::testing::ContainsRegex("\n-?[0-9]+ Tone\\.flac(\t[0-9a-f]+)?\n")) << best;

    // BACK in the Score menu quits.
    pad.pressLast("back");
    EXPECT_EQ(running.waitForExit(20.0), 0) << running.standardError();
    EXPECT_EQ(running.standardError(), "") << "the game warned";
    EXPECT_THAT(readText(data / "log.txt"), ::testing::EndsWith("Unloaded Window OK!\n"));
}

}  // namespace
