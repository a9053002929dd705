#pragma once

// Where the mix goes. Each output calls System::mix from its own thread at
// the pace of real time; the offline output has no object and advances only
// through snd::testing::render.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snd {

class System;

class Output {
public:
    virtual ~Output() = default;
    // A short name that lives as long as the process ("pulse", "silent"...).
    virtual const char* name() const = 0;
    // What plays, for the log: "PulseAudio server unix:/run/user/1000/pulse/native".
    virtual std::string describe() const = 0;
    // False for a stream a server has taken but not yet linked to a sink,
    // or not yet made for want of a sink: such an output, kept unstarted,
    // is heard from the moment the server's session manager links it.
    virtual bool heard() const { return true; }
    // True once an output that is not heard yet has lost its server: it
    // never will be.
    virtual bool gone() const { return false; }
    // An output mixes only once started, so that one that replaces another
    // is opened while the other still plays.
    virtual void start() {}
};

// The sound servers the engine plays to itself, in the order they are
// tried; SDL's device and the silent clock come after them.
enum class SoundServer { PipeWire, PulseAudio };

// For the player's setup, given SDL_AUDIODRIVER, PULSE_SERVER and
// PIPEWIRE_REMOTE (null or empty when unset): SDL_AUDIODRIVER naming one of
// the two servers' drivers asks for that server alone, naming another
// driver for none of them. Otherwise PipeWire comes first, where a desktop
// runs it, unless PULSE_SERVER names a PulseAudio server and PIPEWIRE_REMOTE
// does not name a PipeWire one: the player wants that server.
std::vector<SoundServer> soundServersToTry(const char* sdlDriver, const char* pulseServer, const char* pipewireRemote);

// Lets the game's thread cut short an open that waits on its server: a
// server that takes the connection and never answers would otherwise hold
// the exit for the whole of the open's wait.
class OpenCancel {
public:
    bool cancelled() const { return done.load(std::memory_order_acquire); }
    // From here on every open gives up at once; the open under way is woken.
    void cancel() {
        done.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> hold(mutex);
        if (wake != nullptr) {
            wake(wakeUser);
        }
    }
    // While an open waits, cancel() calls `waker` (which must not wait for
    // the open's thread beyond its own loop's lock). Set and cleared with
    // that lock not held.
    void setWaker(void (*waker)(void*), void* user) {
        std::lock_guard<std::mutex> hold(mutex);
        wake = waker;
        wakeUser = user;
    }
    void clearWaker() { setWaker(nullptr, nullptr); }

private:
    std::atomic<bool> done{false};
    std::mutex mutex;
    void (*wake)(void*) = nullptr;
    void* wakeUser = nullptr;
};

// Each open function gives an output that is not started yet, or nullptr
// with `whyNot` saying, for the log, why there is none. An open gives up
// once `cancel` (which may be null) is cancelled.

// A stream on the PulseAudio server the player's setup names, when it has a
// sink to play to.
std::unique_ptr<Output> openPulseOutput(System* system, std::string* whyNot, OpenCancel* cancel = nullptr);

// A stream on the player's PipeWire server (PIPEWIRE_REMOTE, or pipewire-0 in
// the runtime folder). The stream is heard() when it runs within
// kPipeWireHeardSeconds; otherwise (no audio sink in the graph, or nothing
// that links it) it waits to be linked, and `whyNot` says why.
std::unique_ptr<Output> openPipeWireOutput(System* system, std::string* whyNot, OpenCancel* cancel = nullptr);
inline constexpr double kPipeWireHeardSeconds = 1.0;

// The default SDL audio device at 48 kHz stereo float with a 512-frame
// buffer (256 on ALSA, which holds two of them besides SDL's own), or
// nullptr when there is no device to open. On Linux SDL's driver is the one
// SDL_AUDIODRIVER names, else ALSA: SDL's own PulseAudio and PipeWire
// drivers wait for their server without a limit, and the servers have been
// asked already.
std::unique_ptr<Output> openDeviceOutput(System* system, std::string* whyNot);

// Gives the calling thread, which mixes for an output, a real-time priority
// where the system allows it.
void raiseMixingThread();

// A thread that pulls the mix in 512-frame blocks on a real-time clock and
// drops it: positions, song ends and spectra go on without a device.
std::unique_ptr<Output> openSilentOutput(System* system);

// Who mixes for an output whose stream may stop and start under it: the
// stream's real-time callback or a clock that keeps the game's time
// meanwhile, never both at once. The callback only tries, and never waits;
// the side that hands over may wait for a mix under way to end.
class MixHandover {
public:
    // Real-time side, before a mix: true when the stream may mix now, and
    // then leave() follows the mix.
    bool enter() {
        busy.store(true, std::memory_order_seq_cst);
        if (streamMixes.load(std::memory_order_seq_cst)) {
            return true;
        }
        busy.store(false, std::memory_order_release);
        return false;
    }
    void leave() { busy.store(false, std::memory_order_release); }

    // The stream mixes from its next callback on.
    void toStream() { streamMixes.store(true, std::memory_order_seq_cst); }
    // No mix of the stream's is under way or to come once this returns.
    void toClock() {
        streamMixes.store(false, std::memory_order_seq_cst);
        while (busy.load(std::memory_order_seq_cst)) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<bool> streamMixes{false};
    std::atomic<bool> busy{false};
};

// A stream's mixing and the silent clock that stands in for it while it does
// not run: the song's time advances through one of them only, so that the
// time the game reads never runs ahead of the frames the stream was given.
class StreamOrClock {
public:
    using ClockMaker = std::unique_ptr<Output> (*)(System* system);
    explicit StreamOrClock(System* target, ClockMaker maker = &openSilentOutput) : system(target), makeClock(maker) {}

    // Real-time side, as MixHandover's.
    bool enter() { return handover.enter(); }
    void leave() { handover.leave(); }

    // The clock mixes from here on, the stream no more.
    void toClock() {
        if (clock == nullptr) {
            handover.toClock();
            clock = makeClock(system);
        }
    }
    // The stream mixes from its next callback on, from where the clock
    // stood: the clock has stopped before the stream may start.
    void toStream() {
        clock.reset();
        handover.toStream();
    }
    // Stops whichever mixes.
    void stop() {
        handover.toClock();
        clock.reset();
    }

private:
    System* system;
    ClockMaker makeClock;
    MixHandover handover;
    std::unique_ptr<Output> clock;
};

}  // namespace snd
