// The sound where the player hears it: the real game, left to choose its own
// sound driver, plays to a private sound server whose null sink is recorded
// with parec, on PulseAudio and on PipeWire alike: on PipeWire through
// PipeWire's own API, as where libpipewire is there, and through
// pipewire-pulse, as where it is not. scripts/test.sh starts both servers and
// names them in REDAVAVE_SOUND_SERVER, REDAVAVE_PIPEWIRE_SERVER (pipewire-pulse)
// and REDAVAVE_PIPEWIRE_REMOTE (PipeWire's own socket); run by hand without
// them, the tests are skipped.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/game_process.h"
#include "tests/e2e/pictures.h"
#include "tests/e2e/sink_recorder.h"
#include "tests/e2e/stall_probe.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/sound_server.h"

namespace {

using namespace e2e;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr std::int64_t kFramesPerMs = kSinkRate / 1000;

// How the game reaches a server.
struct Route {
    const char* name;
    const char* kind;     // the server's, as scripts/sound-server.sh names it
    bool native;          // PipeWire: the game on PipeWire's own API, else through pipewire-pulse
    const char* inLog;    // how the log names the server, before its address
};
const Route kPulseAudio{"PulseAudio", "pulseaudio", false, "PulseAudio server "};
const Route kPipeWire{"PipeWire", "pipewire", true, "PipeWire server "};
const Route kPipeWirePulse{"PipewirePulse", "pipewire", false, "pipewire-pulse server "};

std::string routeName(const ::testing::TestParamInfo<Route>& info) { return info.param.name; }
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

// Every state below is waited for with this much time at most: a busy
// machine may be slow, but the state has to come.
constexpr double kPatience = 30.0;

class SoundTestBase : public ::testing::Test {
protected:
    // Skips unless there is a display and the run's server for `way`.
    void needServer(const Route& way) {
        route = way;
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (DISPLAY is unset); the test command starts Xvfb";
        }
        const bool pipewire = std::string(way.kind) == "pipewire";
        for (const char* variable : {pipewire ? "REDAVAVE_PIPEWIRE_SERVER" : "REDAVAVE_SOUND_SERVER",
                                     pipewire ? "REDAVAVE_PIPEWIRE_REMOTE" : nullptr}) {
            if (variable == nullptr) {
                continue;
            }
            const char* named = std::getenv(variable);
            if (named == nullptr || *named == '\0') {
                GTEST_SKIP() << "needs a " << way.kind << " server to listen to (" << variable
                             << " is unset); scripts/test.sh starts one, or: scripts/sound-server.sh start DIR "
                             << way.kind;
            }
            (pipewire && std::strcmp(variable, "REDAVAVE_PIPEWIRE_REMOTE") == 0 ? remote : server) = named;
        }
    }

    void writeSong(const std::string& name, const fixtures::ToneSong& song) {
        std::string error;
        ASSERT_TRUE(fixtures::writeSong((folder.musicFolder() / name).string(), fixtures::AudioFormat::Flac, song, &error))
            << error;
    }

    // The song at the sink's own rate, so that what arrives can be compared
    // sample for sample.
    static fixtures::ToneSong at48k(fixtures::ToneSong song) {
        song.sampleRate = kSinkRate;
        return song;
    }

    // Starts the game on the sound server (the run's, unless others are
    // named), the way the route says, and waits for its menu. On PipeWire
    // the server must have the game's stream from the way asked for. A game
    // on PipeWire's own API finds pipewire-pulse as well, as on a desktop.
    void startGame(std::unique_ptr<GameProcess>& game, const std::string& otherServer = {},
                   const std::string& otherRemote = {}, const std::vector<std::string>& environment = {}) {
        Launch launch;
        launch.soundServer = otherServer.empty() ? server : otherServer;
        const std::string pipewire = otherRemote.empty() ? remote : otherRemote;
        if (route.native) {
            launch.pipewireRemote = pipewire;
        }
        launch.environment = environment;
        game = std::make_unique<GameProcess>(folder, std::vector<std::string>{"-window"}, launch);
        ASSERT_NE(game->waitForWindow(), 0u) << game->standardError();
        ASSERT_TRUE(folder.waitForLogLine("#Initalized Audio")) << folder.logText();
        if (!pipewire.empty()) {
            // The output is sought beside the menu: its stream may come a
            // moment after the window on a busy machine.
            const std::vector<std::string> wanted{route.native ? "pipewire" : "pipewire-pulse"};
            std::vector<std::string> streams;
            for (double waited = 0.0; waited < kPatience; waited += 0.1) {
                streams = soundserver::playbackStreamApis(pipewire, "Redavave");
                if (!streams.empty()) {
                    break;
                }
                sleepFor(0.1);
            }
            EXPECT_EQ(streams, wanted) << "the game's streams at the server";
        }
    }

    // Starts the game once `recorder` hears the run's server.
    void startGameHeardBy(const SinkRecorder& recorder, std::unique_ptr<GameProcess>& game) {
        ASSERT_TRUE(recorder.started());
        ASSERT_TRUE(recorder.waitForFrames(kSinkRate / 10, kPatience)) << "parec delivers nothing";
        startGame(game);
    }

    // How many lines of the log start with `prefix`.
    int logLinesStartingWith(const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : folder.logLines()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // Waits until a line of the log starts with `prefix`.
    bool waitForLogLineStartingWith(const std::string& prefix, double seconds = kPatience) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (logLinesStartingWith(prefix) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sleepFor(0.05);
        }
        return true;
    }

    Route route = kPulseAudio;
    std::string server;  // for PULSE_SERVER, and parec
    std::string remote;  // PipeWire: for PIPEWIRE_REMOTE
    GameFolder folder;
};

// The tests every way to a server must pass, run on each.
class SoundTest : public SoundTestBase, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override { needServer(GetParam()); }
};

// The recorded frames between two marks, leaving out the first `settleMs`
// after the first mark while a change takes effect.
std::vector<float> between(const SinkRecorder& recorder, std::int64_t from, std::int64_t to, int settleMs = 150) {
    return recorder.left(from + settleMs * kFramesPerMs, to);
}

// Records for `seconds` from now; the marks of the stretch.
std::pair<std::int64_t, std::int64_t> stretch(const SinkRecorder& recorder, double seconds) {
    const std::int64_t from = recorder.frames();
    sleepFor(seconds);
    return {from, recorder.frames()};
}

// Waits until `holds` is true of the recording; false when it never is.
template <typename Test>
bool waitForSound(const SinkRecorder& recorder, Test holds, double seconds = kPatience) {
    const auto deadline = SinkRecorder::Clock::now() + std::chrono::duration<double>(seconds);
    while (!holds(recorder)) {
        if (SinkRecorder::Clock::now() > deadline) {
            return false;
        }
        sleepFor(0.05);
    }
    return true;
}

// The tone's level over the last `seconds` recorded, in hundredths of
// `amplitude`, when every 10 ms block of it has the same one; -1 while it
// changes or there is not that much yet.
int steadyLevel(const SinkRecorder& recorder, double seconds, double amplitude) {
    const std::int64_t to = recorder.frames();
    const std::int64_t from = to - static_cast<std::int64_t>(seconds * kSinkRate);
    if (from < 0) {
        return -1;
    }
    const std::vector<float> heard = recorder.left(from, to);
    int level = -1;
    for (std::size_t at = 0; at + kBlockFrames <= heard.size(); at += kBlockFrames) {
        const double hundredths = fitTone(heard.data() + at, kBlockFrames, kToneHz).amplitude / amplitude * 100.0;
        const int block = static_cast<int>(std::lround(hundredths));
        if (std::fabs(hundredths - block) > 0.05 || (level >= 0 && block != level)) {
            return -1;
        }
        level = block;
    }
    return level;
}

// Whether the last `seconds` recorded are silent.
bool silentFor(const SinkRecorder& recorder, double seconds) {
    const std::int64_t to = recorder.frames();
    const std::int64_t from = to - static_cast<std::int64_t>(seconds * kSinkRate);
    return from >= 0 && peakOf(recorder.left(from, to)) == 0.0f;
}

TEST_P(SoundTest, ToneArrivesWholeAtTheLevelTheVolumeSetsThroughPauseAndRestart) {
    writeSong("Tone.flac", at48k(fixtures::tone(kToneHz, 40.0, kToneAmplitude)));
    SinkRecorder recorder(server);
    std::unique_ptr<GameProcess> game;
    startGameHeardBy(recorder, game);
    if (HasFatalFailure()) return;
    const std::string chosen = std::string("#Sound Output: ") + route.inLog + (route.native ? remote : server);
    // The output is chosen while the game starts, not before.
    ASSERT_TRUE(waitForLogLineStartingWith("#Sound Output: ")) << folder.logText();
    EXPECT_EQ(logLinesStartingWith("#Sound Output: "), 1) << folder.logText();
    EXPECT_EQ(logLinesStartingWith(chosen), 1) << "wanted: " << chosen << "\n" << folder.logText();

    // The menu is silent.
    sleepFor(0.3);
    auto [menuFrom, menuTo] = stretch(recorder, 0.7);
    EXPECT_EQ(peakOf(recorder.left(menuFrom, menuTo)), 0.0f) << "heard in the menu";

    // Enter plays the tone at full level. The ship is steered out of the
    // middle lane at once, so that nothing is collected and no effect joins
    // the tone.
    const std::int64_t enterFrame = recorder.frames();
    const auto enterTime = SinkRecorder::Clock::now();
    ASSERT_TRUE(game->key({"Return"}));
    run("xdotool keydown Left; sleep 0.8; xdotool keyup Left");
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(enterFrame, 0.01f) >= 0; }))
        << "the song never reached the sink";
    const std::int64_t first = recorder.firstAbove(enterFrame, 0.01f);
    std::printf("Enter to the first sample at the sink: %.1f ms\n",
                std::chrono::duration<double, std::milli>(recorder.arrival(first) - enterTime).count());

    // Page Up/Down step the volume by 0.01 in every frame the key is down; a
    // press lasts one frame or a few. The level at the sink must sit on that
    // grid, below (or above) the one before by at least one step a press. The
    // engine holds the stored 1.01 at its full 1.0.
    struct Step {
        std::vector<std::string> keys;
        int direction;  // -1 down, +1 up, 0 none
        const char* what;
    };
    const Step steps[] = {
        {{}, 0, "full level"},
        {{"Next"}, -1, "one Page Down"},
        {std::vector<std::string>(29, "Next"), -1, "29 more Page Downs"},
        {{"Prior"}, +1, "one Page Up"},
    };
    // The game takes one message a pass and steps the volume in every pass
    // a key is down, so a press lasts as many passes as its release takes to
    // come: `xdotool key` holds a key for 15 ms, and behind a compile its
    // release came late enough for four passes (one Page Down moved four
    // steps). Each press is sent here with its release right behind it, so
    // that the game has both waiting and holds the key for one pass (two
    // where the release misses that pass's look at the queue).
    const auto press = [&](const std::vector<std::string>& keys) {
        std::string line = "xdotool";
        for (const std::string& key : keys) {
            line += " keydown --delay 0 " + key + " keyup --delay 0 " + key;
        }
        int status = 0;
        run(line + " 2>&1", &status);
        return status == 0;
    };
    int level = 100;  // in hundredths of full volume
    for (const Step& step : steps) {
        if (!step.keys.empty()) {
            ASSERT_TRUE(game->focus());
            ASSERT_TRUE(press(step.keys));
        }
        // The game takes the keys one frame at a time: the level is measured
        // once it has moved a step a press and stays put.
        const int wanted = static_cast<int>(step.keys.size());
        const bool settled = waitForSound(recorder, [&](const SinkRecorder& r) {
            const int now = steadyLevel(r, 0.5, kToneAmplitude);
            return now >= 0 && (step.direction == 0 || (now - level) * step.direction >= wanted);
        });
        EXPECT_TRUE(settled) << step.what << ": the level never settled " << wanted << " steps away from " << level;
        auto [from, to] = stretch(recorder, 1.5);
        const std::vector<float> heard = between(recorder, from, to);
        const ToneFit fit = fitTone(heard.data(), kBlockFrames, kToneHz);
        const double hundredths = fit.amplitude / kToneAmplitude * 100.0;
        const int onGrid = static_cast<int>(std::lround(hundredths));
        EXPECT_NEAR(hundredths, onGrid, 0.05) << step.what << ": not a whole number of 0.01 steps";
        const int moved = (onGrid - level) * (step.direction == 0 ? 1 : step.direction);
        if (step.direction == 0) {
            EXPECT_EQ(onGrid, 100) << step.what;
        } else {
            EXPECT_GE(moved, static_cast<int>(step.keys.size())) << step.what << " moved " << onGrid - level << " steps";
            EXPECT_LE(moved, 3 * static_cast<int>(step.keys.size())) << step.what << " moved " << onGrid - level << " steps";
        }
        level = onGrid;
        const ToneReport report = checkTone(heard, kToneHz, kToneAmplitude * level / 100.0, 0.003);
        EXPECT_GE(report.blocks, 100) << step.what;
        EXPECT_EQ(report.faults, 0) << step.what << ": " << report.firstFault << " (mean amplitude "
                                    << report.meanAmplitude << ")";
    }

    // Paused: nothing, and for good.
    ASSERT_TRUE(game->key({"p"}));
    EXPECT_TRUE(waitForSound(recorder, [](const SinkRecorder& r) { return silentFor(r, 0.2); })) << "never paused";
    auto [pauseFrom, pauseTo] = stretch(recorder, 1.0);
    EXPECT_EQ(peakOf(recorder.left(pauseFrom, pauseTo)), 0.0f) << "heard while paused";

    // Space restarts the song from paused, at the volume the player set.
    const std::int64_t spaceFrame = recorder.frames();
    ASSERT_TRUE(game->key({"space"}));
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(spaceFrame, 0.01f) >= 0; }))
        << "the song never came back after Space";
    sleepFor(0.2);
    auto [restartFrom, restartTo] = stretch(recorder, 2.0);
    const ToneReport restarted = checkTone(between(recorder, restartFrom, restartTo), kToneHz,
                                           kToneAmplitude * level / 100.0, 0.003);
    EXPECT_GE(restarted.blocks, 150);
    EXPECT_EQ(restarted.faults, 0) << "after the restart: " << restarted.firstFault << " (mean amplitude "
                                   << restarted.meanAmplitude << ")";

    ASSERT_TRUE(game->key({"Escape"}));
    EXPECT_EQ(game->waitForExit(20.0), 0) << game->standardError();
}

// One block's loudness above the song: the first difference of the samples,
// which a 30 Hz tone hardly has and a chime or a snare has plenty of.
double highBandLevel(const std::vector<float>& samples, std::size_t at) {
    double sum = 0.0;
    for (std::size_t i = at + 1; i < at + kBlockFrames; ++i) {
        const double d = samples[i] - samples[i - 1];
        sum += d * d;
    }
    return std::sqrt(sum / (kBlockFrames - 1));
}

// What the game does with its sound, on the one server.
class SoundOnPulseAudioTest : public SoundTestBase {
protected:
    void SetUp() override { needServer(kPulseAudio); }
};

TEST_F(SoundOnPulseAudioTest, HitEffectIsHeardWhenTheObjectReachesTheShip) {
    // Half a second of a low tone, then half a second a step higher, over and
    // over: each return of the low tone sends an object down the middle lane
    // where the ship stands, meeting it about a second later. Several come,
    // because a slow frame on a busy machine can carry one past the ship
    // uncollected. Both tones are too smooth to pass for an effect, and each
    // part ends on a whole number of periods.
    fixtures::ToneSong song = fixtures::tone(30.0, 0.5, kToneAmplitude);
    for (int i = 0; i < 8; ++i) {
        song.then(fixtures::tone(100.0, 0.5, kToneAmplitude)).then(fixtures::tone(30.0, 0.5, kToneAmplitude));
    }
    writeSong("Low.flac", at48k(song));
    SinkRecorder recorder(server);
    std::unique_ptr<GameProcess> game;
    startGameHeardBy(recorder, game);
    if (HasFatalFailure()) return;

    sleepFor(0.3);
    const std::int64_t enterFrame = recorder.frames();
    ASSERT_TRUE(game->key({"Return"}));
    ASSERT_TRUE(recorder.waitForFrames(enterFrame + 6 * kSinkRate, kPatience));
    const std::vector<float> heard = recorder.left(enterFrame, enterFrame + 6 * kSinkRate);

    std::vector<int> effectBlocks;
    for (std::size_t at = 0; at + kBlockFrames <= heard.size(); at += kBlockFrames) {
        if (highBandLevel(heard, at) > 0.01) {
            effectBlocks.push_back(static_cast<int>(at / kBlockFrames));
        }
    }
    ASSERT_FALSE(effectBlocks.empty()) << "no effect in the 6 s after Enter";
    // Objects are born 110 units ahead and travel 110 units a second: the hit
    // comes a second or more after the song starts, never at once.
    const double firstMs = effectBlocks.front() * 10.0;
    std::printf("first effect %.0f ms after Enter\n", firstMs);
    EXPECT_GT(firstMs, 900.0);
    // And the song itself plays before it.
    const std::int64_t before = static_cast<std::int64_t>(effectBlocks.front()) * kBlockFrames;
    EXPECT_GT(peakOf(std::vector<float>(heard.begin() + before - kSinkRate / 2, heard.begin() + before)), 0.4f);

    ASSERT_TRUE(game->key({"Escape"}));
    EXPECT_EQ(game->waitForExit(20.0), 0) << game->standardError();
}

// A volume kept from an earlier session is the level the player hears from
// the first sample of the next one, without a key touched.
TEST_F(SoundOnPulseAudioTest, KeptVolumeIsTheLevelHeardAtTheNextStart) {
    writeSong("Tone.flac", at48k(fixtures::tone(kToneHz, 20.0, kToneAmplitude)));
    {
        std::ofstream settings(folder.path() / "settings.txt", std::ios::binary);
        settings << "redavave settings 1\nvolume 0.7\n";
    }
    SinkRecorder recorder(server);
    std::unique_ptr<GameProcess> game;
    startGameHeardBy(recorder, game);
    if (HasFatalFailure()) return;

    sleepFor(0.3);
    const std::int64_t enterFrame = recorder.frames();
    ASSERT_TRUE(game->key({"Return"}));
    run("xdotool keydown Left; sleep 0.8; xdotool keyup Left");  // out of the middle lane: no effects
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(enterFrame, 0.01f) >= 0; }))
        << "the song never reached the sink";
    int level = -1;
    waitForSound(recorder, [&](const SinkRecorder& r) {
        level = steadyLevel(r, 0.5, kToneAmplitude);
        return level >= 0;
    });
    EXPECT_EQ(level, 70) << "in hundredths of full volume";

    ASSERT_TRUE(game->key({"Escape"}));
    EXPECT_EQ(game->waitForExit(20.0), 0) << game->standardError();
}

// The game in the background for five seconds in the middle of a song: the
// song is silent all the while, still paused when the game is back, and P
// goes on from where it stopped (not from the start, not from five seconds
// on); the game draws again. The song's level rises a step every half second,
// so the level heard tells where in the song it is.
TEST_F(SoundOnPulseAudioTest, SongPausedInTheBackgroundGoesOnWhereItStoppedAndTheGameDrawsAgain) {
    constexpr double kStepSeconds = 0.5;
    constexpr double kFirstLevel = 0.04;
    constexpr double kStep = 0.015;
    fixtures::ToneSong song = fixtures::tone(kToneHz, kStepSeconds, kFirstLevel);
    for (int step = 1; step < 40; ++step) {
        song.then(fixtures::tone(kToneHz, kStepSeconds, kFirstLevel + kStep * step));
    }
    writeSong("Rising.flac", at48k(song));
    SinkRecorder recorder(server);
    std::unique_ptr<GameProcess> game;
    startGameHeardBy(recorder, game);
    if (HasFatalFailure()) return;

    const std::int64_t enterFrame = recorder.frames();
    ASSERT_TRUE(game->key({"Return"}));
    run("xdotool keydown Left; sleep 0.8; xdotool keyup Left");  // out of the middle lane: no effects
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(enterFrame, 0.01f) >= 0; }))
        << "the song never reached the sink";
    sleepFor(3.0);

    // Away: the keyboard goes to the desktop.
    const std::int64_t awayFrame = recorder.frames();
    const std::string root = run("xwininfo -root | awk '/Window id:/ {print $4}'");
    run("xdotool windowfocus --sync " + root + " 2>&1");
    ASSERT_TRUE(waitForSound(recorder, [](const SinkRecorder& r) { return silentFor(r, 0.2); }))
        << "the song went on in the background";
    // The level a few blocks before the song fell silent, where no fade reaches.
    const std::vector<float> beforeAway = recorder.left(awayFrame - kSinkRate, recorder.frames());
    std::int64_t lastHeard = static_cast<std::int64_t>(beforeAway.size()) - 1;
    while (lastHeard > 0 && std::fabs(beforeAway[static_cast<std::size_t>(lastHeard)]) < 0.005f) {
        --lastHeard;
    }
    ASSERT_GE(lastHeard, 5 * kBlockFrames) << "nothing heard before the game went to the background";
    const double pausedLevel =
        fitTone(beforeAway.data() + lastHeard - 5 * kBlockFrames, kBlockFrames, kToneHz).amplitude;
    EXPECT_GT(pausedLevel, kFirstLevel + 4 * kStep) << "the song had played for seconds";

    auto [awayFrom, awayTo] = stretch(recorder, 5.0);
    EXPECT_EQ(peakOf(recorder.left(awayFrom, awayTo)), 0.0f) << "heard while in the background";

    // Back: the song waits for the player.
    ASSERT_TRUE(game->focus());
    auto [backFrom, backTo] = stretch(recorder, 1.0);
    EXPECT_EQ(peakOf(recorder.left(backFrom, backTo)), 0.0f) << "the song went on without the player";

    const std::int64_t goOnFrame = recorder.frames();
    ASSERT_TRUE(game->key({"p"}));
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(goOnFrame, 0.005f) >= 0; }))
        << "P did not bring the song back";
    const std::int64_t heardAgain = recorder.firstAbove(goOnFrame, 0.005f);
    ASSERT_TRUE(recorder.waitForFrames(heardAgain + 10 * kBlockFrames, kPatience));
    const std::vector<float> again = recorder.left(heardAgain + 5 * kBlockFrames, heardAgain + 6 * kBlockFrames);
    const double goOnLevel = fitTone(again.data(), kBlockFrames, kToneHz).amplitude;
    EXPECT_NEAR(goOnLevel, pausedLevel, 1.5 * kStep) << "the song went on elsewhere than where it stopped";

    // Playing again, the game draws new pictures: the course moves on.
    const Image first = game->screenshot();
    sleepFor(0.5);
    const Image next = game->screenshot();
    ASSERT_FALSE(first.rgb.empty());
    EXPECT_NE(first.rgb, next.rgb) << "no new picture after the game came back";

    ASSERT_TRUE(game->key({"Escape"}));
    EXPECT_EQ(game->waitForExit(20.0), 0) << game->standardError();
}

// A PulseAudio server that takes the game's connection and then never
// answers (stopped here, as a wedged one is), the only server the game is
// told of: the game plays on without it, and Escape ends it within the 10 s
// the exit promises, whatever the output search is doing then. SDL's own
// PulseAudio driver, and ALSA's pulse plugin, would wait for that server for
// ever.
TEST_F(SoundOnPulseAudioTest, EscapeEndsTheGameWhileItsServerTakesTheConnectionAndNeverAnswers) {
    soundserver::PrivateServer own("pulseaudio");
    ASSERT_TRUE(own.start());
    long pid = 0;
    {
        std::ifstream list(own.folder() + "/pids");
        ASSERT_TRUE(list >> pid);
    }
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }  // so that it can be stopped
    } resume{static_cast<pid_t>(pid)};

    Launch launch;
    launch.soundServer = own.address();
    launch.environment = {"SDL_AUDIODRIVER="};
    GameProcess game(folder, {"-window"}, launch);
    ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
    ASSERT_TRUE(folder.waitForLogLine("#Initalized Audio")) << folder.logText();
    // Past the game's own wait for the server, into what comes after it.
    sleepFor(4.0);
    ASSERT_TRUE(game.key({"Escape"}));
    const auto escaped = std::chrono::steady_clock::now();
    const int code = game.waitForExit(20.0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - escaped).count();
    EXPECT_EQ(code, 0) << game.standardError();
    EXPECT_LT(took, 10.0) << "seconds from Escape to the end";
    // Where ALSA's default device goes through alsa-lib's pulse plugin to the
    // same server, SDL's device waits on it too: the clock plays on, and no
    // output is named until one answers.
    EXPECT_LE(logLinesStartingWith("#Sound Output: "), 1) << folder.logText();
    EXPECT_EQ(logLinesStartingWith("#Sound Output: SDL's pulseaudio"), 0) << folder.logText();
}

// What goes away and comes back in a restart test.
struct Restart {
    Route route;
    bool pulseOnly;  // PipeWire: only pipewire-pulse restarts, the graph and the sink stay
    const char* name;
};

class SoundServerRestartTest : public SoundTestBase, public ::testing::WithParamInterface<Restart> {
protected:
    void SetUp() override { needServer(GetParam().route); }
};

std::string restartName(const ::testing::TestParamInfo<Restart>& info) { return info.param.name; }
void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.name; }

// The sound server stopped while the tone plays, and started again at the
// same address a little later: the game, silent meanwhile, finds it again by
// itself, and the tone goes on at the level the player set, every block of it
// whole. The server is the test's own, since the others share the run's.
TEST_P(SoundServerRestartTest, ToneIsBackSoonAfterTheServerRestartsWholeAndAtItsLevel) {
    const Restart& restart = GetParam();
    soundserver::PrivateServer own(restart.route.kind);
    ASSERT_TRUE(own.start());
    writeSong("Tone.flac", at48k(fixtures::tone(kToneHz, 60.0, kToneAmplitude)));
    auto recorder = std::make_unique<SinkRecorder>(own.address());
    ASSERT_TRUE(recorder->started());
    ASSERT_TRUE(recorder->waitForFrames(kSinkRate / 10, kPatience)) << "parec delivers nothing";
    std::unique_ptr<GameProcess> game;
    startGame(game, own.address(), own.remote());
    if (HasFatalFailure()) return;
    const std::string named = restart.route.inLog + (restart.route.native ? own.remote() : own.address());

    // The tone, the ship out of the middle lane, a volume of the player's:
    // the level once ten Page Downs have taken it down and it stays there.
    sleepFor(0.3);
    ASSERT_TRUE(game->key({"Return"}));
    run("xdotool keydown Left; sleep 0.8; xdotool keyup Left");
    ASSERT_TRUE(game->key(std::vector<std::string>(10, "Next")));
    int hundredths = -1;
    ASSERT_TRUE(waitForSound(*recorder, [&](const SinkRecorder& r) {
        hundredths = steadyLevel(r, 0.5, kToneAmplitude);
        return hundredths >= 0 && hundredths <= 90;
    })) << "ten Page Downs never took the tone down ten steps";
    const double level = hundredths / 100.0 * kToneAmplitude;

    if (restart.pulseOnly) {
        own.stopPulse();
    } else {
        own.stop();
    }
    recorder.reset();
    ASSERT_TRUE(waitForLogLineStartingWith("#Sound Output Lost: " + named)) << folder.logText();
    sleepFor(2.5);  // a try at the missing server fails meanwhile
    ASSERT_TRUE(restart.pulseOnly ? own.startPulse() : own.start());
    const auto restarted = SinkRecorder::Clock::now();
    recorder = std::make_unique<SinkRecorder>(own.address());
    ASSERT_TRUE(recorder->started());
    ASSERT_TRUE(waitForSound(*recorder, [](const SinkRecorder& r) { return r.firstAbove(0, 0.01f) >= 0; }))
        << "the tone never came back; stderr: " << game->standardError() << "\nthe log:\n" << folder.logText();
    const std::int64_t first = recorder->firstAbove(0, 0.01f);
    const double backMs = std::chrono::duration<double, std::milli>(recorder->arrival(first) - restarted).count();
    std::printf("the tone back at the sink %.0f ms after the server's restart\n", backMs);
    EXPECT_LT(backMs, 3000.0);

    ASSERT_TRUE(recorder->waitForFrames(first + 2 * kSinkRate, kPatience));
    const ToneReport after = checkTone(recorder->left(first, first + 2 * kSinkRate), kToneHz, level, 0.003);
    std::printf("after the return: %d blocks, %d faulty, mean amplitude %.4f (before: %.4f)\n", after.blocks,
                after.faults, after.meanAmplitude, level);
    EXPECT_GE(after.blocks, 190);
    EXPECT_EQ(after.faults, 0) << after.firstFault << " (mean amplitude " << after.meanAmplitude << ")";
    EXPECT_EQ(logLinesStartingWith("#Sound Output Lost: "), 1) << folder.logText();
    EXPECT_EQ(logLinesStartingWith("#Sound Output Back: " + named), 1) << folder.logText();

    ASSERT_TRUE(game->key({"Escape"}));
    EXPECT_EQ(game->waitForExit(20.0), 0) << game->standardError();
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerRestartTest,
                         ::testing::Values(Restart{kPulseAudio, false, "PulseAudio"},
                                           Restart{kPipeWire, false, "PipeWire"},
                                           Restart{kPipeWirePulse, true, "PipewirePulseAlone"}),
                         restartName);

INSTANTIATE_TEST_SUITE_P(Servers, SoundTest, ::testing::Values(kPulseAudio, kPipeWire, kPipeWirePulse), routeName);

// The sound layouts of players' desktops beyond the two above, each started
// by the test itself: the game, left to find its sound as on such a desktop,
// is heard at the sink the layout plays to, whole and at full level, and the
// log names the output that plays (and why the ones before it were passed
// over).
struct Layout {
    const char* name;
    const char* kind;  // as scripts/sound-server.sh names it
    // The game's own variables, given the server's folder and address.
    std::vector<std::string> (*environment)(const soundserver::PrivateServer& own, const std::string& folder);
    // The log line that names the output, given the server.
    std::string (*chosen)(const soundserver::PrivateServer& own);
    double sessionAfter;  // PipeWire: the session manager starts this long after the game; 0: with the server
};

std::string layoutName(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// Where the layout's runtime folder is, for the game's libraries: PipeWire
// looks in PIPEWIRE_RUNTIME_DIR, libpulse in PULSE_RUNTIME_PATH, before the
// runtime folder the game's own lock keeps.
std::string runtimeOf(const soundserver::PrivateServer& own) { return own.folder() + "/runtime"; }

const Layout kLayouts[] = {
    {"PipeWireWithoutPipewirePulse", "pipewire-nopulse",
     [](const soundserver::PrivateServer& own, const std::string&) {
         return std::vector<std::string>{"PIPEWIRE_REMOTE=" + own.remote(), "SDL_AUDIODRIVER="};
     },
     [](const soundserver::PrivateServer& own) { return "#Sound Output: PipeWire server " + own.remote(); }, 0.0},
    {"PulseAudioBesideAPipeWireWithoutSink", "pulseaudio-beside-pipewire",
     [](const soundserver::PrivateServer& own, const std::string&) {
         return std::vector<std::string>{"PIPEWIRE_RUNTIME_DIR=" + runtimeOf(own),
                                         "PULSE_RUNTIME_PATH=" + runtimeOf(own) + "/pulse", "SDL_AUDIODRIVER="};
     },
     // libpulse names a server it found by itself by its socket alone.
     [](const soundserver::PrivateServer& own) {
         return "#Sound Output: PulseAudio server " + runtimeOf(own) + "/pulse/native (PipeWire " + runtimeOf(own) +
                "/pipewire-0 has no audio sink)";
     },
     0.0},
    {"PipeWireWhoseSessionManagerStartsLate", "pipewire-nosession",
     [](const soundserver::PrivateServer& own, const std::string&) {
         return std::vector<std::string>{"PIPEWIRE_REMOTE=" + own.remote(), "SDL_AUDIODRIVER="};
     },
     [](const soundserver::PrivateServer& own) { return "#Sound Output: PipeWire server " + own.remote(); }, 5.0},
    // No server where the game looks; ALSA's default device goes through
    // alsa-lib's pulse plugin to a PulseAudio the game cannot find: a
    // stand-in for a card that keeps real time.
    {"AlsaAlone", "pulseaudio",
     [](const soundserver::PrivateServer& own, const std::string& folder) {
         return alsaThroughPulse(folder, own.address());
     },
     [](const soundserver::PrivateServer&) { return std::string("#Sound Output: SDL's alsa device ("); }, 0.0},
};

class SoundLayoutTest : public SoundTestBase, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override { needServer(kPulseAudio); }
};

TEST_P(SoundLayoutTest, ToneIsHeardWholeAtFullLevelAndTheLogNamesTheOutput) {
    const Layout& layout = GetParam();
    soundserver::PrivateServer own(layout.kind);
    ASSERT_TRUE(own.start()) << "the layout did not start";
    writeSong("Tone.flac", at48k(fixtures::tone(kToneHz, 30.0, kToneAmplitude)));
    // Without a session manager nothing links the recorder either: it
    // starts with the session manager.
    const bool late = layout.sessionAfter > 0.0;
    std::unique_ptr<SinkRecorder> recorder;
    const auto record = [&] {
        recorder = std::make_unique<SinkRecorder>(own.address());
        ASSERT_TRUE(recorder->started());
        ASSERT_TRUE(recorder->waitForFrames(kSinkRate / 10, kPatience)) << "parec delivers nothing";
    };
    if (!late) {
        record();
        if (HasFatalFailure()) return;
    }

    Launch launch;
    launch.environment = layout.environment(own, folder.path().string());
    const auto started = SinkRecorder::Clock::now();
    GameProcess game(folder, {"-window"}, launch);
    ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
    ASSERT_TRUE(folder.waitForLogLine("#Initalized Audio")) << folder.logText();
    const std::string chosen = layout.chosen(own);
    ASSERT_TRUE(waitForLogLineStartingWith("#Sound Output: ")) << folder.logText();
    EXPECT_EQ(logLinesStartingWith("#Sound Output: "), 1) << folder.logText();
    if (!late) {
        EXPECT_EQ(logLinesStartingWith(chosen), 1) << "wanted: " << chosen << "\n" << folder.logText();
    } else {
        // SDL's device or the clock plays meanwhile, and says why.
        EXPECT_NE(folder.logText().find(own.remote() + " did not link the game's stream"), std::string::npos)
            << folder.logText();
    }

    sleepFor(0.3);
    const std::int64_t enterFrame = late ? 0 : recorder->frames();
    StallProbe probe;
    ASSERT_TRUE(game.key({"Return"}));
    run("xdotool keydown Left; sleep 0.8; xdotool keyup Left");
    auto linked = SinkRecorder::Clock::now();
    if (late) {
        const double since = std::chrono::duration<double>(SinkRecorder::Clock::now() - started).count();
        sleepFor(std::max(0.0, layout.sessionAfter - since));
        ASSERT_TRUE(own.startSessionManager());
        linked = SinkRecorder::Clock::now();
        record();
        if (HasFatalFailure()) return;
        // The stream, once linked, takes over, and the log says so.
        EXPECT_TRUE(waitForLogLineStartingWith(chosen)) << "wanted: " << chosen << "\n" << folder.logText();
        EXPECT_EQ(logLinesStartingWith("#Sound Output: "), 2) << folder.logText();
    }
    ASSERT_TRUE(waitForSound(*recorder, [&](const SinkRecorder& r) { return r.firstAbove(enterFrame, 0.01f) >= 0; }))
        << "the song never reached the sink; the log:\n" << folder.logText();
    const std::int64_t first = recorder->firstAbove(enterFrame, 0.01f);
    if (late) {
        // From the moment the session manager links streams, which the
        // recorder's first frames tell: its own start behind busy processes
        // is not the game's affair.
        const double afterStart = std::chrono::duration<double>(recorder->arrival(first) - linked).count();
        const double afterLink = std::chrono::duration<double>(recorder->arrival(first) - recorder->arrival(0)).count();
        std::printf("heard %.2f s after the session manager started, %.2f s after it linked the recorder\n", afterStart,
                    afterLink);
        EXPECT_LT(afterLink, 3.0);
    }
    // A moment for the start to settle, then three seconds of tone.
    ASSERT_TRUE(recorder->waitForFrames(first + kSinkRate / 5 + 3 * kSinkRate, kPatience));
    const ToneReport heard = checkTone(recorder->left(first + kSinkRate / 5, first + kSinkRate / 5 + 3 * kSinkRate),
                                       kToneHz, kToneAmplitude, 0.003);
    EXPECT_GE(heard.blocks, 290);
    // A block lost while the machine held every real-time thread up is not
    // the game's (see StallProbe); any other is.
    const Blame blamed = blame(heard, *recorder, probe, first + kSinkRate / 5, kBlockFrames);
    std::printf("%d faulty blocks of %d, %d of them the machine's; %s\n", heard.faults, heard.blocks, blamed.machines,
                probe.summary().c_str());
    EXPECT_TRUE(blamed.games.empty()) << blamed.games.size() << " faulty blocks while the machine kept time; the first "
                                      << "fault: " << heard.firstFault << " (mean amplitude " << heard.meanAmplitude
                                      << ")";
    EXPECT_LE(blamed.machines, heard.blocks / 50) << "too much of the tone lost to the machine to judge the game";

    ASSERT_TRUE(game.key({"Escape"}));
    EXPECT_EQ(game.waitForExit(20.0), 0) << game.standardError();
}

INSTANTIATE_TEST_SUITE_P(Layouts, SoundLayoutTest, ::testing::ValuesIn(kLayouts), layoutName);

// The server goes away when the game's stream is ready and before the server
// has asked it for any sound: the song plays on, silently, to its Score
// screen, and the log tells of the loss once.
class LossBeforeFirstRequestTestBase : public SoundTestBase {
protected:
    // Enter, the server gone by `cut` a moment later, and the Score screen.
    // `named` empty: the server's stream was not what played, and nothing is lost.
    void playToScoreThroughLoss(GameProcess& game, const std::string& named, void (*cut)(void*), void* what) {
        ASSERT_TRUE(game.key({"Return"}));
        sleepFor(0.3);
        cut(what);
        if (!named.empty()) {
            EXPECT_TRUE(waitForLogLineStartingWith("#Sound Output Lost: " + named)) << folder.logText();
        }
        ASSERT_TRUE(inScoreMenu(waitForPicture(game, "lost_before_first_request_score", 2 * kPatience, inScoreMenu)))
            << "the song never ended; stderr: " << game.standardError() << "\nthe log:\n" << folder.logText();
        EXPECT_EQ(logLinesStartingWith("#Sound Output Lost: "), named.empty() ? 0 : 1) << folder.logText();
        ASSERT_TRUE(game.key({"Escape"}));
        EXPECT_EQ(game.waitForExit(20.0), 0) << game.standardError();
    }
};

class LossBeforeFirstRequestTest : public LossBeforeFirstRequestTestBase, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override { needServer(GetParam()); }
};

// PulseAudio's protocol: a stand-in in front of the run's server makes that
// moment, holding back the server's first request.
TEST_P(LossBeforeFirstRequestTest, GameThatLosesItsServerBeforeItsFirstRequestPlaysTheSongToItsScore) {
    soundserver::PulseProxy proxy(server);
    ASSERT_TRUE(proxy.listening());
    writeSong("Short.flac", at48k(fixtures::tone(kToneHz, 3.0, kToneAmplitude)));
    std::unique_ptr<GameProcess> game;
    startGame(game, proxy.address(), {}, {"PULSE_CLIENTCONFIG=" + proxy.clientConfig()});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(proxy.waitForStreamReady(kPatience)) << "the stand-in never saw the game's stream made";
    playToScoreThroughLoss(*game, route.inLog + proxy.address(),
                           [](void* stand) { static_cast<soundserver::PulseProxy*>(stand)->cut(); }, &proxy);
}

INSTANTIATE_TEST_SUITE_P(Servers, LossBeforeFirstRequestTest, ::testing::Values(kPulseAudio, kPipeWirePulse),
                         routeName);

// PipeWire's own API: a server of the test's own without its session
// manager, so that nothing links the game's stream to the sink and the graph
// never asks it for sound.
class LossBeforeFirstRequestOnPipeWireTest : public LossBeforeFirstRequestTestBase {
protected:
    void SetUp() override { needServer(kPipeWire); }
};

TEST_F(LossBeforeFirstRequestOnPipeWireTest, GameThatLosesItsServerBeforeItsFirstRequestPlaysTheSongToItsScore) {
    // No PulseAudio server for the game either: its stream on PipeWire waits
    // to be linked while the clock plays, and the server that goes away
    // leaves the clock playing.
    soundserver::PrivateServer own("pipewire-nosession");
    ASSERT_TRUE(own.start());
    writeSong("Short.flac", at48k(fixtures::tone(kToneHz, 3.0, kToneAmplitude)));
    std::unique_ptr<GameProcess> game;
    startGame(game, "unix:" + own.folder() + "/runtime/pulse/native", own.remote());
    if (HasFatalFailure()) return;
    playToScoreThroughLoss(*game, {}, [](void* stack) { static_cast<soundserver::PrivateServer*>(stack)->stop(); },
                           &own);
}

// A player's older PipeWire: Debian 11's client library (0.3.19, which
// does not say how many frames a cycle wants, and which on this newer server
// hands the graph the stream's frames as they are whatever rate the graph
// runs at) with its own modules, loaded by the game in place of the
// system's, plays to a graph whose cycle and rate are forced. The tone lasts at the sink as long as the song: the
// song neither runs ahead of what is heard nor falls behind it. It is heard
// whole but where the recorder itself came late to the graph: at 128 frames
// a cycle this two-core virtual machine delays the graph's own clients now
// and then. The recorder records at the graph's rate, so that nothing
// converts what it hears and it can tell the cycles it missed.
// scripts/test.sh fetches the library and names its folder in
// REDAVAVE_OLD_PIPEWIRE.
struct Graph {
    const char* name;
    int quantum;
    int rate;
};
std::string graphName(const ::testing::TestParamInfo<Graph>& info) { return info.param.name; }
void PrintTo(const Graph& graph, std::ostream* out) { *out << graph.name; }

class OldPipeWireTest : public SoundTestBase, public ::testing::WithParamInterface<Graph> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (DISPLAY is unset); the test command starts Xvfb";
        }
        const char* named = std::getenv("REDAVAVE_OLD_PIPEWIRE");
        if (named == nullptr || *named == '\0') {
            GTEST_SKIP() << "needs Debian 11's libpipewire-0.3-0 (REDAVAVE_OLD_PIPEWIRE is unset or empty): "
                            "scripts/old-pipewire.sh fetches it, and says why when it cannot";
        }
        library = named;
    }

    std::string library;
};

TEST_P(OldPipeWireTest, ToneIsHeardWholeForAsLongAsTheSong) {
    const Graph& graph = GetParam();
    soundserver::PrivateServer own("pipewire-nopulse");
    ASSERT_TRUE(own.start()) << "the server did not start";
    for (const std::string& setting : {"clock.force-rate " + std::to_string(graph.rate),
                                       "clock.force-quantum " + std::to_string(graph.quantum)}) {
        int status = -1;
        const std::string said =
            run("PIPEWIRE_REMOTE='" + own.remote() + "' pw-metadata -n settings 0 " + setting + " 2>&1", &status);
        ASSERT_EQ(status, 0) << said;
    }
    constexpr double kSongSeconds = 4.0;
    writeSong("Tone.flac", at48k(fixtures::tone(kToneHz, kSongSeconds, kToneAmplitude)));
    const int rate = graph.rate;
    SinkRecorder recorder(own.remote(), 5, Recorder::PipeWire, rate);
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.waitForFrames(rate / 10, kPatience)) << "the recorder hears nothing";

    Launch launch;
    launch.environment = {"PIPEWIRE_REMOTE=" + own.remote(), "SDL_AUDIODRIVER=", "LD_LIBRARY_PATH=" + library,
                          "PIPEWIRE_MODULE_DIR=" + library + "/pipewire-0.3", "SPA_PLUGIN_DIR=" + library + "/spa-0.2"};
    GameProcess game(folder, {"-window"}, launch);
    ASSERT_NE(game.waitForWindow(), 0u) << game.standardError();
    ASSERT_TRUE(waitForLogLineStartingWith("#Sound Output: PipeWire server " + own.remote())) << folder.logText();
    std::ifstream maps("/proc/" + std::to_string(game.pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_NE(mapped.find(library + "/libpipewire-0.3.so.0"), std::string::npos) << "the game did not load " << library;

    // The game tells what the library does with its frames on a graph at
    // another rate from what it takes of them over its first half second.
    sleepFor(1.0);
    StallProbe probe;
    const std::int64_t enterFrame = recorder.frames();
    ASSERT_TRUE(game.key({"Return"}));
    ASSERT_TRUE(waitForSound(recorder, [&](const SinkRecorder& r) { return r.firstAbove(enterFrame, 0.01f) >= 0; }))
        << "the song never reached the sink; the log:\n" << folder.logText();
    const std::int64_t first = recorder.firstAbove(enterFrame, 0.01f);
    const std::int64_t songFrames = static_cast<std::int64_t>(kSongSeconds * rate);
    ASSERT_TRUE(recorder.waitForFrames(first + songFrames + rate, kPatience));
    const std::int64_t from = first + rate / 5;
    const ToneReport heard = checkTone(recorder.left(from, from + 3 * rate), kToneHz, kToneAmplitude, 0.003, rate);
    EXPECT_GE(heard.blocks, 290);
    // At 128 frames a cycle is 2.7 ms: a block lost while the machine held
    // real-time threads up is the machine's, not the game's.
    const std::vector<std::int64_t> recorderMissed = recorder.missedAt();
    const Blame blamed = blame(heard, recorder, probe, from, rate / 100);
    const int ours = static_cast<int>(blamed.games.size());
    EXPECT_EQ(ours, 0) << "faulty blocks while the machine kept time, the first block "
                       << (blamed.games.empty() ? -1 : blamed.games.front()) << "; the first fault: " << heard.firstFault
                       << " (mean amplitude " << heard.meanAmplitude << "; " << probe.summary() << ")";
    EXPECT_LE(blamed.machines, heard.blocks / 50) << "too much of the tone lost to the machine to judge the game";
    // How long the tone lasted at the sink, to its last loud sample.
    const std::vector<float> after = recorder.left(first, first + songFrames + rate);
    std::int64_t last = 0;
    for (std::size_t at = 0; at < after.size(); ++at) {
        last = std::fabs(after[at]) > 0.01f ? static_cast<std::int64_t>(at) : last;
    }
    const double lasted = static_cast<double>(last) / rate;
    const std::string errors = game.standardError();
    int missed = 0;
    for (std::size_t at = errors.find("missed"); at != std::string::npos; at = errors.find("missed", at + 1)) {
        ++missed;
    }
    std::printf("%s: tone lasted %.3f s of a %.1f s song; %d faulty blocks of %d, %d of them the machine's; the "
                "recorder missed %lld frames in %zu gaps; %s; %d \"missed\" lines on the game's stderr\n",
                graph.name, lasted, kSongSeconds, heard.faults, heard.blocks, blamed.machines,
                static_cast<long long>(recorder.missedFrames()), recorderMissed.size(), probe.summary().c_str(),
                missed);
    EXPECT_NEAR(lasted, kSongSeconds, 0.05);

    ASSERT_TRUE(game.key({"Escape"}));
    game.key({"Escape"});
    EXPECT_EQ(game.waitForExit(20.0), 0) << errors;
}

INSTANTIATE_TEST_SUITE_P(Graphs, OldPipeWireTest,
                         ::testing::Values(Graph{"Quantum1024", 1024, 48000}, Graph{"Quantum128", 128, 48000},
                                           Graph{"Quantum1024At44100", 1024, 44100}),
                         graphName);

}  // namespace
