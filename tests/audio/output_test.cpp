// How the engine picks its sound server, and how an output hands the mixing
// between its stream and the clock.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/output.h"
#include "audio/engine/pipewire_version.h"

namespace {

using snd::SoundServer;

TEST(SoundServersToTry, FollowTheDriverAskedForElsePipeWireFirstUnlessOnlyAPulseAudioServerIsNamed) {
    struct Case {
        const char* sdlDriver;
        const char* pulseServer;
        const char* pipewireRemote;
        std::vector<SoundServer> expected;
    };
    const std::vector<SoundServer> pipewireFirst = {SoundServer::PipeWire, SoundServer::PulseAudio};
    const std::vector<SoundServer> pulseFirst = {SoundServer::PulseAudio, SoundServer::PipeWire};
    const Case cases[] = {
        // A desktop as it comes: nothing set.
        {nullptr, nullptr, nullptr, pipewireFirst},
        {"", "", "", pipewireFirst},
        {nullptr, nullptr, "/run/user/1000/pipewire-0", pipewireFirst},
        // A PulseAudio server named, and no PipeWire: the player wants that one.
        {nullptr, "unix:/tmp/pulse/native", nullptr, pulseFirst},
        {nullptr, "tcp:music-box", "", pulseFirst},
        // Both named: PipeWire's own is the better path to it.
        {nullptr, "unix:/run/user/1000/pulse/native", "pipewire-0", pipewireFirst},
        // SDL's driver named: that server alone, or none for another driver.
        {"pipewire", "unix:/tmp/pulse/native", nullptr, {SoundServer::PipeWire}},
        {"pulseaudio", nullptr, "pipewire-0", {SoundServer::PulseAudio}},
        {"pulse", nullptr, nullptr, {SoundServer::PulseAudio}},
        {"alsa", "unix:/tmp/pulse/native", "pipewire-0", {}},
        {"dummy", nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + (c.sdlDriver ? c.sdlDriver : "(unset)") + " PULSE_SERVER=" +
                     (c.pulseServer ? c.pulseServer : "(unset)") +
                     " PIPEWIRE_REMOTE=" + (c.pipewireRemote ? c.pipewireRemote : "(unset)"));
        EXPECT_EQ(snd::soundServersToTry(c.sdlDriver, c.pulseServer, c.pipewireRemote), c.expected);
    }
}

// A stream's callback tries to mix as fast as it can while the other side
// hands the mixing to the clock, mixes there, and hands it back, over and
// over: never do both mix at once, and both get their turns.
TEST(MixHandover, StreamAndClockNeverMixAtOnce) {
    snd::MixHandover handover;
    std::atomic<int> mixing{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> quit{false};
    std::atomic<long> streamMixes{0};
    auto mix = [&] {
        if (mixing.fetch_add(1) != 0) {
            overlaps.fetch_add(1);
        }
        for (volatile int spin = 0; spin < 200; spin = spin + 1) {
        }
        mixing.fetch_sub(1);
    };
    std::thread stream([&] {
        while (!quit.load()) {
            if (handover.enter()) {
                mix();
                streamMixes.fetch_add(1);
                handover.leave();
            }
        }
    });
    constexpr int kRounds = 20000;
    long streamMixesSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        handover.toClock();
        mix();
        handover.toStream();
        // Now and then the stream gets a while to mix.
        if (round % 100 == 0) {
            const long before = streamMixes.load();
            while (streamMixes.load() == before) {
                std::this_thread::yield();
            }
            ++streamMixesSeen;
        }
    }
    quit.store(true);
    stream.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(streamMixesSeen, kRounds / 100);
}

// A stream that stops and runs again, as across a server's restart: while a
// clock stands in, from the moment it is made to the moment it is gone, the
// stream may not mix, or for a moment both advance the song and the game's
// time runs ahead of the frames the stream was given. The clock here asks
// the stream's side whether it may mix when it starts and when it stops.
struct ClockWatch {
    snd::StreamOrClock* mixer = nullptr;
    int clocks = 0;          // alive now
    int made = 0;
    int streamMixedBeside = 0;  // times the stream could mix while a clock lived
};
ClockWatch* clockWatch = nullptr;

class WatchedClock final : public snd::Output {
public:
    WatchedClock() {
        ++clockWatch->clocks;
        ++clockWatch->made;
        check();
    }
    ~WatchedClock() override {
        check();
        --clockWatch->clocks;
    }
    const char* name() const override { return "clock"; }
    std::string describe() const override { return "a clock"; }

private:
    static void check() {
        if (clockWatch->mixer->enter()) {
            ++clockWatch->streamMixedBeside;
            clockWatch->mixer->leave();
        }
    }
};

TEST(StreamOrClock, TheStreamMixesOnlyOnceTheClockHasStopped) {
    ClockWatch watch;
    clockWatch = &watch;
    snd::StreamOrClock mixer(nullptr, [](snd::System*) -> std::unique_ptr<snd::Output> {
        return std::make_unique<WatchedClock>();
    });
    watch.mixer = &mixer;
    EXPECT_FALSE(mixer.enter()) << "mixing before the stream ran";
    for (int restart = 0; restart < 3; ++restart) {
        mixer.toClock();  // the server went away, or the stream stopped
        EXPECT_EQ(watch.clocks, 1);
        EXPECT_FALSE(mixer.enter());
        mixer.toClock();  // a second loss while the clock already stands in
        EXPECT_EQ(watch.clocks, 1);
        mixer.toStream();  // it runs again
        EXPECT_EQ(watch.clocks, 0);
        EXPECT_TRUE(mixer.enter());
        mixer.leave();
    }
    mixer.toClock();
    mixer.stop();
    EXPECT_EQ(watch.clocks, 0);
    EXPECT_FALSE(mixer.enter());
    EXPECT_EQ(watch.made, 4);
    EXPECT_EQ(watch.streamMixedBeside, 0) << "the stream could mix while the clock still stood in";
    clockWatch = nullptr;
}

// What the PipeWire output may use of the libpipewire a player has: below
// the oldest release it runs on it is passed over, `requested` only where
// pw_buffer has it, and the real-time configuration by the name the release
// expects.
TEST(PipeWireSupport, FollowsTheLibrarysVersion) {
    struct Case {
        const char* version;
        bool usable;
        bool requested;
        const char* configName;
    };
    const Case cases[] = {
        {"0.3.6", false, false, "client-rt.conf"},  {"0.3.7", true, false, "client-rt.conf"},
        {"0.3.48", true, false, "client-rt.conf"},  {"0.3.49", true, true, "client-rt.conf"},
        {"0.3.65", true, true, "client-rt.conf"},   {"1.2.7", true, true, "client-rt.conf"},
        {"1.3.80", true, true, "client-rt.conf"},   {"1.3.81", true, true, "client.conf"},      {"1.4.2", true, true, "client.conf"},
        {"2.0.0", true, true, "client.conf"},       {"0.2.99", false, false, "client-rt.conf"},
        {"garbage", false, false, "client-rt.conf"}, {nullptr, false, false, "client-rt.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version != nullptr ? c.version : "(none)");
        const snd::PipeWireSupport support = snd::pipewireSupport(c.version);
        EXPECT_EQ(support.usable, c.usable);
        EXPECT_EQ(support.requested, c.requested);
        EXPECT_STREQ(support.configName, c.configName);
    }
}

// The frames mixed a cycle: what a newer library asks for, else the graph's
// cycle in the stream's frames, never past the buffer.
TEST(PipeWireSupport, FramesPerCycleFollowTheGraph) {
    const snd::PipeWireSupport old = snd::pipewireSupport("0.3.19");
    const snd::PipeWireSupport current = snd::pipewireSupport("0.3.65");
    struct Case {
        const char* what;
        const snd::PipeWireSupport* support;
        std::uint64_t requested;
        std::uint64_t cycleFrames;
        std::uint32_t rateDenom;
        std::uint32_t capacity;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {"new: as asked", &current, 512, 128, 48000, 8192, 512},
        {"new: asked past the buffer", &current, 9000, 0, 0, 8192, 8192},
        {"new: nothing asked", &current, 0, 1024, 48000, 8192, 8192},
        {"old: 128 at 48 kHz", &old, 0, 128, 48000, 8192, 128},
        {"old: 1024 at 48 kHz", &old, 0, 1024, 48000, 8192, 1024},
        {"old: requested not read", &old, 77, 1024, 48000, 8192, 1024},
        {"old: 1024 at 44.1 kHz", &old, 0, 1024, 44100, 8192, 1115},
        {"old: 128 at 44.1 kHz", &old, 0, 128, 44100, 8192, 140},
        {"old: 256 at 96 kHz", &old, 0, 256, 96000, 8192, 128},
        {"old: cycle past the buffer", &old, 0, 8192, 44100, 4096, 4096},
        {"old: no position yet", &old, 0, 0, 0, 4096, 4096},
        {"old: no rate yet", &old, 0, 1024, 0, 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snd::framesPerCycle(*c.support, c.requested, c.cycleFrames, 1, c.rateDenom, 48000, c.capacity), c.frames);
    }
}

// What an older library does with 48 kHz frames on a graph at another rate,
// told from what it took of them: 48000 a second of the graph's when it
// converts them, the graph's own rate when it passes them on, give or take
// the half cycle the library may hold; nothing said before half a second and
// sixteen cycles.
TEST(PipeWireSupport, StreamRateHandlingIsToldFromWhatTheLibraryTakes) {
    using snd::StreamRateHandling;
    struct Case {
        const char* what;
        std::uint64_t taken;
        std::uint64_t ticks;
        std::uint64_t cycle;
        std::uint32_t graphRate;
        StreamRateHandling handling;
    };
    const Case cases[] = {
        {"44.1 kHz, converted (0.3.19 on its own server)", 110385 - 557, 102400, 1024, 44100,
         StreamRateHandling::LibraryConverts},
        {"44.1 kHz, passed on (0.3.19 on a newer server)", 102400 + 557, 102400, 1024, 44100, StreamRateHandling::PassedOn},
        {"44.1 kHz, passed on, half a cycle held", 22050 + 557, 22050, 1024, 44100, StreamRateHandling::PassedOn},
        {"44.1 kHz, converted, half a cycle short", 24000 - 557, 22050, 1024, 44100, StreamRateHandling::LibraryConverts},
        {"44.1 kHz at 8192 frames, passed on", 131072 + 4458, 131072, 8192, 44100, StreamRateHandling::PassedOn},
        {"96 kHz, converted", 24000, 48000, 256, 96000, StreamRateHandling::LibraryConverts},
        {"96 kHz, passed on", 48000, 48000, 256, 96000, StreamRateHandling::PassedOn},
        {"32 kHz, converted", 24000, 16000, 512, 32000, StreamRateHandling::LibraryConverts},
        {"under half a second", 22000, 22000, 128, 44100, StreamRateHandling::Unknown},
        {"under sixteen cycles", 120000, 120000, 8192, 44100, StreamRateHandling::Unknown},
        {"no clock yet", 0, 0, 1024, 44100, StreamRateHandling::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snd::streamRateHandling(c.taken, c.ticks, c.cycle, c.graphRate, 48000), c.handling);
    }
}

}  // namespace
