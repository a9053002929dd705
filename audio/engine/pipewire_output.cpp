// Playing straight into a PipeWire graph, through PipeWire's own client
// library.
//
// Through pipewire-pulse, PipeWire's PulseAudio server, the least a stream
// gets is requests of 256 frames with three of them queued on top of the
// node's own latency: a new sound reached the sink some 25 ms after its
// start where PulseAudio took 17, a pause 40 to 60 ms where it took 29 to 50.
// A stream of PipeWire's own has no queue of that kind: the graph asks it for
// one cycle's frames at a time, and it asks the graph for cycles of
// kNodeLatency frames. The mix is made in the stream's real-time thread, in
// the callback in which PipeWire asks for it, straight into PipeWire's buffer:
// the callback never allocates, locks or waits (it took 0.15 ms at most).
// With that a new sound was at the sink 8 ms after its start (median; the
// graph at 256 frames), 4 ms with a recorder of 5 ms taking the graph down to
// 128, where PulseAudio took 16 to 18 in the same runs. At 256 frames no
// faulty block in half a minute of tone, quiet or beside two busy processes.
// At 128 frames every client of the graph has 2.7 ms to answer each cycle,
// and on a two-core virtual machine the stream came too late now and then
// (0 to 4 faulty blocks in half a minute; the recorder and the server's own
// driver missed cycles too): pipewire-pulse's queue hides that, for 15 ms
// more delay. (Another program that changes the graph's cycle while the game
// plays costs a gap of 32 to 64 frames, as it does PipeWire's own pw-play.)
//
// The server is taken only when the player hears it: its graph has an audio
// sink (a desktop of 2022 runs PipeWire beside PulseAudio for screen sharing
// and cameras, with no sink at all), and the stream runs within
// kPipeWireHeardSeconds, several times what a linked stream needs. The
// stream is made only once the graph has a sink, so that a graph without one
// never shows it coming and going. An output whose graph has no sink yet, or
// whose stream nobody links (a session manager that starts after the game,
// or crashed), is kept unstarted where no other server is heard, while SDL's
// device or the clock plays: it makes its stream when a sink appears, and
// takes over once the stream is linked.
//
// The stream mixes only while it runs (PipeWire's "streaming"). Before the
// session manager has linked it to a sink, with no sink to link it to, and
// while the server is away, the silent clock keeps the game's time instead;
// a StreamOrClock sees that only one of them mixes at a time.
//
// When the server goes away (restarted, or our connection ended) the game
// goes on on the clock from that moment, whether or not the stream had been
// asked for any sound yet, and the server is asked again every two seconds
// from the library's loop thread; a try that has not reached the server
// after kGiveUpSeconds is dropped for a new one. The stream takes over from
// the clock at the frame it reached once it runs again.
//
// libpipewire is opened on first use, and only when the server's socket is
// there, so that a machine without PipeWire starts as fast.

#include <pipewire/context.h>
#include <pipewire/core.h>
#include <pipewire/keys.h>
#include <pipewire/loop.h>
#include <pipewire/pipewire.h>
#include <pipewire/properties.h>
#include <pipewire/stream.h>
#include <pipewire/thread-loop.h>
#include <sched.h>
#include <spa/node/io.h>
#include <spa/utils/dict.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/engine/internal.h"
#include "audio/engine/opened_library.h"
#include "audio/engine/pipewire_format.h"
#include "audio/engine/pipewire_version.h"
#include "audio/engine/rate_converter.h"

// PipeWire's loop and core calls are macros built on GNU statement
// expressions, which clang's pedantic warnings name at each use.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace snd {

namespace {

// The graph's cycle the stream asks for: 5.3 ms. The graph runs at the
// least any of its nodes asks for (a recorder or voice chat of the player's
// may ask for less).
constexpr const char* kNodeLatency = "256/48000";

// How long open() waits for the server to take the stream, and, while the
// server is away, how often it is asked again and when a try that has not
// reached it is dropped for a new one.
constexpr int kOpenSeconds = 2;
constexpr int kRetrySeconds = 2;
constexpr int kGiveUpSeconds = 5;

constexpr std::uint32_t kFrameBytes = 2 * sizeof(float);

// The most frames a cycle of a graph at another rate than the mix's is
// given: PipeWire's largest quantum.
constexpr std::uint32_t kMostConvertedFrames = 8192;

struct PipeWireApi {
    decltype(&pw_init) init = nullptr;
    decltype(&pw_thread_loop_new) loopNew = nullptr;
    decltype(&pw_thread_loop_destroy) loopDestroy = nullptr;
    decltype(&pw_thread_loop_start) loopStart = nullptr;
    decltype(&pw_thread_loop_stop) loopStop = nullptr;
    decltype(&pw_thread_loop_lock) lock = nullptr;
    decltype(&pw_thread_loop_unlock) unlock = nullptr;
    decltype(&pw_thread_loop_signal) signal = nullptr;
    decltype(&pw_thread_loop_get_time) deadlineIn = nullptr;
    decltype(&pw_thread_loop_timed_wait_full) waitUntil = nullptr;
    decltype(&pw_thread_loop_get_loop) loopOf = nullptr;
    decltype(&pw_context_new) contextNew = nullptr;
    decltype(&pw_context_destroy) contextDestroy = nullptr;
    decltype(&pw_context_connect) connect = nullptr;
    decltype(&pw_core_disconnect) disconnect = nullptr;
    decltype(&pw_properties_new) propertiesNew = nullptr;
    decltype(&pw_stream_new) streamNew = nullptr;
    decltype(&pw_stream_destroy) streamDestroy = nullptr;
    decltype(&pw_stream_add_listener) streamListen = nullptr;
    decltype(&pw_stream_connect) streamConnect = nullptr;
    decltype(&pw_stream_get_state) streamState = nullptr;
    decltype(&pw_stream_dequeue_buffer) dequeue = nullptr;
    decltype(&pw_stream_queue_buffer) queue = nullptr;
    decltype(&pw_proxy_destroy) proxyDestroy = nullptr;
    PipeWireSupport support;
    std::string version;

    // False when libpipewire is missing, too old, or lacks one of these;
    // `whyNot` says which.
    bool load(std::string* whyNot) {
        OpenedLibrary library("libpipewire-0.3.so.0");
        decltype(&pw_get_library_version) versionOf = nullptr;
        library.find(versionOf, "pw_get_library_version");
        if (versionOf == nullptr) {
            *whyNot = "no libpipewire-0.3";
            return false;
        }
        version = versionOf() != nullptr ? versionOf() : "?";
        support = pipewireSupport(version.c_str());
        if (!support.usable) {
            char text[128];
            std::snprintf(text, sizeof text, "libpipewire %s is older than %d.%d.%d", version.c_str(),
                          kOldestPipeWire[0], kOldestPipeWire[1], kOldestPipeWire[2]);
            *whyNot = text;
            return false;
        }
        library.find(init, "pw_init");
        library.find(loopNew, "pw_thread_loop_new");
        library.find(loopDestroy, "pw_thread_loop_destroy");
        library.find(loopStart, "pw_thread_loop_start");
        library.find(loopStop, "pw_thread_loop_stop");
        library.find(lock, "pw_thread_loop_lock");
        library.find(unlock, "pw_thread_loop_unlock");
        library.find(signal, "pw_thread_loop_signal");
        library.find(deadlineIn, "pw_thread_loop_get_time");
        library.find(waitUntil, "pw_thread_loop_timed_wait_full");
        library.find(loopOf, "pw_thread_loop_get_loop");
        library.find(contextNew, "pw_context_new");
        library.find(contextDestroy, "pw_context_destroy");
        library.find(connect, "pw_context_connect");
        library.find(disconnect, "pw_core_disconnect");
        library.find(propertiesNew, "pw_properties_new");
        library.find(streamNew, "pw_stream_new");
        library.find(streamDestroy, "pw_stream_destroy");
        library.find(streamListen, "pw_stream_add_listener");
        library.find(streamConnect, "pw_stream_connect");
        library.find(streamState, "pw_stream_get_state");
        library.find(dequeue, "pw_stream_dequeue_buffer");
        library.find(queue, "pw_stream_queue_buffer");
        library.find(proxyDestroy, "pw_proxy_destroy");
        if (!library.whole()) {
            *whyNot = "libpipewire " + version + " lacks a call the game makes";
            return false;
        }
        init(nullptr, nullptr);
        return true;
    }
};

// Loaded once; `whyNot` says why there is none.
const PipeWireApi* pipewireApi(std::string* whyNot) {
    static std::string why;
    static const PipeWireApi* api = [] {
        static PipeWireApi loaded;
        return loaded.load(&why) ? &loaded : nullptr;
    }();
    *whyNot = why;
    return api;
}

// The server's socket as libpipewire finds it: PIPEWIRE_REMOTE, a path or a
// name in PIPEWIRE_RUNTIME_DIR, else in XDG_RUNTIME_DIR; the name is
// pipewire-0 unless PIPEWIRE_REMOTE gives another. Empty when there is no
// folder to look in.
std::string serverSocket() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    if (name.front() == '/') {
        return name;
    }
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0') {
            return std::string(folder) + "/" + name;
        }
    }
    return {};
}

class PipeWireOutput final : public Output {
public:
    PipeWireOutput(const PipeWireApi& api, std::string address, System* target)
        : pw(api), socket(std::move(address)), system(target), mixer(target) {}

    ~PipeWireOutput() override {
        if (threadLoop != nullptr) {
            pw.lock(threadLoop);
            if (timer != nullptr) {
                pw_loop_destroy_source(loop, timer);
            }
            if (rateSeen != nullptr) {
                pw_loop_destroy_source(loop, rateSeen);
            }
            dropConnection();
            pw.unlock(threadLoop);
            pw.loopStop(threadLoop);
        }
        mixer.stop();
        if (context != nullptr) {
            pw.contextDestroy(context);
        }
        if (threadLoop != nullptr) {
            pw.loopDestroy(threadLoop);
        }
    }

    // "silent" while the server is away and the game plays to a clock.
    const char* name() const override { return away.load() ? "silent" : "pipewire"; }
    std::string describe() const override { return "PipeWire server " + socket; }
    bool heard() const override { return linked.load(); }
    bool gone() const override { return broken.load(); }

    void start() override {
        pw.lock(threadLoop);
        opened = true;
        streamNeeded();
        follow(stream != nullptr ? pw.streamState(stream, nullptr) : PW_STREAM_STATE_CONNECTING);
        pw.unlock(threadLoop);
    }

    // False, with `whyNot`, when the server cannot be reached. A graph
    // without an audio sink, or a stream that is not running by the time it
    // should, is kept, with `whyNot` saying so: the stream is made once a
    // sink appears, and is heard() once it is linked.
    bool open(std::string* whyNot, OpenCancel* cancel) {
        threadLoop = pw.loopNew("redavave-sound", nullptr);
        if (threadLoop == nullptr) {
            *whyNot = describe() + ": no loop: " + std::strerror(errno);
            return false;
        }
        loop = pw.loopOf(threadLoop);
        // The real-time configuration: the stream's thread at real-time
        // priority, where the system grants it.
        context = pw.contextNew(loop,
                                pw.propertiesNew(PW_KEY_CONFIG_NAME, pw.support.configName, PW_KEY_APP_NAME,
                                                 "Redavave", nullptr),
                                0);
        if (context == nullptr) {
            *whyNot = describe() + ": no context: " + std::strerror(errno);
            return false;
        }
        if (const int result = pw.loopStart(threadLoop); result < 0) {
            *whyNot = describe() + ": no loop thread: " + std::strerror(-result);
            return false;
        }
        openCancel = cancel;
        if (cancel != nullptr) {
            cancel->setWaker(&PipeWireOutput::onCancel, this);
        }
        pw.lock(threadLoop);
        timer = pw_loop_add_timer(loop, &PipeWireOutput::onTimer, this);
        rateSeen = pw_loop_add_event(loop, &PipeWireOutput::onRateSeen, this);
        bool ready = timer != nullptr && rateSeen != nullptr && connect();
        // Until the stream runs, the graph is known to have no sink, or the
        // time is up; a server that has not even taken the stream gets the
        // longer time.
        timespec heardBy{};
        timespec reachedBy{};
        pw.deadlineIn(threadLoop, &heardBy, static_cast<std::int64_t>(kPipeWireHeardSeconds * SPA_NSEC_PER_SEC));
        pw.deadlineIn(threadLoop, &reachedBy, static_cast<std::int64_t>(kOpenSeconds) * SPA_NSEC_PER_SEC);
        bool late = false;
        while (ready && !failed && !streaming && !(listed && sinks.empty()) && !cancelled()) {
            if (pw.waitUntil(threadLoop, late ? &reachedBy : &heardBy) != 0) {
                if (late || reached) {
                    break;
                }
                late = true;
            }
        }
        if (ready && !failed && !streaming && listed && sinks.empty()) {
            *whyNot = "PipeWire " + socket + " has no audio sink";
        } else if (!ready || failed || !reached) {
            *whyNot = describe() + (reason[0] != '\0' ? std::string(": ") + reason : ": no answer");
            ready = false;
        } else if (!streaming) {
            char text[64];
            std::snprintf(text, sizeof text, " did not link the game's stream within %.0f s", kPipeWireHeardSeconds);
            *whyNot = "PipeWire " + socket + text;
        }
        pw.unlock(threadLoop);
        if (cancel != nullptr) {
            cancel->clearWaker();
        }
        return ready && !cancelled();
    }

private:
    // From the game's thread, while open() waits.
    static void onCancel(void* user) {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->pw.lock(self->threadLoop);
        self->pw.signal(self->threadLoop, false);
        self->pw.unlock(self->threadLoop);
    }

    bool cancelled() const { return openCancel != nullptr && openCancel->cancelled(); }

    // With the loop locked: a connection to the server and a stream on it
    // asked for; false when the server is not there.
    bool connect() {
        reached = false;
        failed = false;
        core = pw.connect(context, nullptr, 0);
        if (core == nullptr) {
            std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
            return false;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &PipeWireOutput::onCoreError;
            events.done = &PipeWireOutput::onCoreDone;
            return events;
        }();
        coreListener = {};
        pw_core_add_listener(core, &coreListener, &coreEvents, this);

        // The graph's audio sinks, and when the server has named them all.
        listed = false;
        sinks.clear();
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (registry == nullptr) {
            std::snprintf(reason, sizeof reason, "no registry: %s", std::strerror(errno));
            return false;
        }
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = &PipeWireOutput::onGlobal;
            events.global_remove = &PipeWireOutput::onGlobalRemoved;
            return events;
        }();
        registryListener = {};
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        listSeq = pw_core_sync(core, PW_ID_CORE, 0);
        return true;
    }

    // With the loop locked, once the graph's sinks are known: the stream
    // asked for. A graph with no sink never sees it, nor a node flicker in
    // the player's mixer at each look.
    bool makeStream() {

        // The player's mixer shows the stream under the game's name and icon.
        pw_properties* properties =
            pw.propertiesNew(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Game",
                             PW_KEY_NODE_LATENCY, kNodeLatency, PW_KEY_APP_NAME, "Redavave", PW_KEY_APP_ICON_NAME,
                             "redavave", nullptr);
        pw_stream* made = pw.streamNew(core, "Game", properties);
        if (made == nullptr) {
            std::snprintf(reason, sizeof reason, "no stream: %s", std::strerror(errno));
            return false;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = &PipeWireOutput::onStreamState;
            events.process = &PipeWireOutput::onProcess;
            events.io_changed = &PipeWireOutput::onIoChanged;
            return events;
        }();
        streamListener = {};
        pw.streamListen(made, &streamListener, &streamEvents, this);
        stream = made;
        liveStream.store(made, std::memory_order_release);

        std::uint8_t space[256];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        const spa_pod* formats[] = {stereoFloatFormat(&builder, kMixRate)};
        const auto flags =
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        const int result = pw.streamConnect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, formats, 1);
        if (result < 0) {
            std::snprintf(reason, sizeof reason, "no stream: %s", std::strerror(-result));
            return false;
        }
        return true;
    }

    // With the loop locked: the stream and the connection let go. The
    // stream's thread has left its callback for good once this returns.
    void dropConnection() {
        if (registry != nullptr) {
            spa_hook_remove(&registryListener);
            pw.proxyDestroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (stream != nullptr) {
            spa_hook_remove(&streamListener);
            liveStream.store(nullptr, std::memory_order_release);
            position.store(nullptr, std::memory_order_release);
            pw.streamDestroy(stream);
            stream = nullptr;
        }
        if (core != nullptr) {
            spa_hook_remove(&coreListener);
            pw.disconnect(core);
            core = nullptr;
        }
    }

    static void onCoreError(void* user, std::uint32_t id, int, int result, const char* message) {
        if (id != PW_ID_CORE) {
            return;  // about one object, not the connection
        }
        auto* self = static_cast<PipeWireOutput*>(user);
        std::snprintf(self->reason, sizeof self->reason, "%s",
                      message != nullptr && *message != '\0' ? message : std::strerror(-result));
        self->failed = true;
        self->broken.store(!self->opened);
        self->pw.signal(self->threadLoop, false);
        if (self->opened) {
            self->lose();
        }
    }

    static void onCoreDone(void* user, std::uint32_t id, int seq) {
        auto* self = static_cast<PipeWireOutput*>(user);
        if (id == PW_ID_CORE && seq == self->listSeq) {
            self->listed = true;
            // Once started the stream waits for a sink as any other does.
            if (self->opened || !self->sinks.empty()) {
                self->streamNeeded();
            }
            self->pw.signal(self->threadLoop, false);
        }
    }

    // With the loop locked: the stream made unless it is there already.
    void streamNeeded() {
        if (stream != nullptr || core == nullptr) {
            return;
        }
        if (!makeStream()) {
            failed = true;
            broken.store(!opened);
            if (opened) {
                lose();
            }
        }
    }

    static void onGlobal(void* user, std::uint32_t id, std::uint32_t, const char*, std::uint32_t,
                         const spa_dict* properties) {
        auto* self = static_cast<PipeWireOutput*>(user);
        const char* kind = properties != nullptr ? spa_dict_lookup(properties, PW_KEY_MEDIA_CLASS) : nullptr;
        if (kind != nullptr && std::strcmp(kind, "Audio/Sink") == 0) {
            self->sinks.push_back(id);
            if (self->listed) {
                self->streamNeeded();  // a sink that appears while the output waits
                self->pw.signal(self->threadLoop, false);
            }
        }
    }

    static void onGlobalRemoved(void* user, std::uint32_t id) {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->sinks.erase(std::remove(self->sinks.begin(), self->sinks.end(), id), self->sinks.end());
    }

    static void onStreamState(void* user, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->streaming = state == PW_STREAM_STATE_STREAMING;
        self->linked.store(self->streaming);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            std::snprintf(self->reason, sizeof self->reason, "%s",
                          error != nullptr ? error : "the server ended the stream");
            self->failed = true;
            self->broken.store(!self->opened);
        }
        self->reached = self->reached || state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
        self->pw.signal(self->threadLoop, false);
        if (self->opened) {
            self->follow(state);
        }
    }

    // Once open() has its stream: the stream mixes while it runs, the clock
    // otherwise; a stream that fails means the server is lost.
    void follow(pw_stream_state state) {
        if (failed) {
            lose();
            return;
        }
        if (reached) {
            pw_loop_update_timer(loop, timer, nullptr, nullptr, false);  // no need to give up on this try
        }
        if (state != PW_STREAM_STATE_STREAMING) {
            toClock();
            return;
        }
        if (away.load()) {
            away.store(false);
            tell(OutputEvent::Back, nullptr);
        }
        toStream();
    }

    // The server went away, or a new try to reach it failed.
    void lose() {
        toClock();
        if (!away.load()) {
            away.store(true);
            tell(OutputEvent::Lost, reason);
        }
        retryIn(kRetrySeconds);
    }

    void toClock() { mixer.toClock(); }
    void toStream() { mixer.toStream(); }

    void tell(OutputEvent event, const char* why) {
        char detail[sizeof reason + 512];
        std::snprintf(detail, sizeof detail, "PipeWire server %s%s%s", socket.c_str(), why != nullptr ? ": " : "",
                      why != nullptr ? why : "");
        impl(system)->tellOutput(event, detail);
    }

    // A new try at the server `seconds` from now, in place of any earlier.
    void retryIn(int seconds) {
        timespec when{};
        when.tv_sec = seconds;
        pw_loop_update_timer(loop, timer, &when, nullptr, false);
    }

    // In the loop's thread, so that neither the game nor the clock waits for
    // the server.
    static void onTimer(void* user, std::uint64_t) {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->dropConnection();
        if (self->connect()) {
            self->retryIn(kGiveUpSeconds);
        } else {
            self->lose();
        }
    }

    // In the loop's thread, once the stream's thread has seen a library
    // older than `requested` on a graph at another rate than the mix's: a
    // converter made for that rate, which the stream's thread takes up from
    // then on. Each is kept until the end, so that the stream's thread never
    // has one changed or freed under it; a graph changes its rate seldom.
    static void onRateSeen(void* user, std::uint64_t) {
        auto* self = static_cast<PipeWireOutput*>(user);
        const std::uint32_t rate = self->rateWanted.load(std::memory_order_acquire);
        for (ConverterSlot& slot : self->converters) {
            const std::uint32_t made = slot.rate.load(std::memory_order_relaxed);
            if (made == rate) {
                return;
            }
            if (made == 0) {
                slot.converter.configure(kMixRate, rate, kMostConvertedFrames);
                slot.rate.store(rate, std::memory_order_release);
                return;
            }
        }
    }

    // The stream's thread, on a graph at `rate`, other than the mix's, its
    // clock at `ticks`: what the library does with the stream's frames,
    // judged anew for each rate from what it takes of them. A new server's
    // clock (the old one restarted) starts the count afresh, and keeps what
    // was judged already.
    void judgeRate(std::uint32_t rate, std::uint64_t cycleFrames, std::uint64_t ticks) {
        if (rate != judgedRate) {
            judgedRate = rate;
            rateHandling = StreamRateHandling::Unknown;
        } else if (rateHandling != StreamRateHandling::Unknown) {
            return;
        } else if (ticks >= judgedFrom) {
            // The frames of the last cycle may still be held, half of them on the whole.
            rateHandling =
                streamRateHandling(judgedFrames - lastFrames / 2, ticks - judgedFrom, cycleFrames, rate, kMixRate);
            return;
        }
        judgedFrom = ticks;
        judgedFrames = 0;
        lastFrames = 0;
    }

    // The stream's thread: the converter to `rate`, or null (after asking
    // the loop's thread for one) while there is none.
    RateConverter* converterTo(std::uint32_t rate) {
        for (ConverterSlot& slot : converters) {
            if (slot.rate.load(std::memory_order_acquire) == rate) {
                return &slot.converter;
            }
        }
        if (rateWanted.exchange(rate, std::memory_order_acq_rel) != rate) {
            pw_loop_signal_event(loop, rateSeen);
        }
        return nullptr;
    }

    // PipeWire wants the next cycle's frames: as many as the graph asks
    // for, mixed straight into its buffer.
    static void onProcess(void* user) {
        auto* self = static_cast<PipeWireOutput*>(user);
        pw_stream* stream = self->liveStream.load(std::memory_order_acquire);
        if (stream == nullptr) {
            return;
        }
        // Per thread: an older library calls this from its loop's thread
        // while the stream starts and from its data thread from then on,
        // which it leaves at normal priority.
        thread_local bool raised = false;
        if (!raised) {
            raised = true;
            raiseUnlessRealTime();
        }
        pw_buffer* buffer = self->pw.dequeue(stream);
        if (buffer == nullptr) {
            return;
        }
        spa_data& data = buffer->buffer->datas[0];
        auto* out = static_cast<float*>(data.data);
        if (out != nullptr) {
            // Releases without `requested` are told the cycle by the graph's
            // position, which the server keeps up to date each cycle.
            std::uint64_t cycleFrames = 0;
            std::uint32_t rateNum = 0;
            std::uint32_t rateDenom = 0;
            std::uint64_t ticks = 0;
            if (!self->pw.support.requested) {
                if (const spa_io_position* at = self->position.load(std::memory_order_acquire)) {
                    cycleFrames = at->clock.duration;
                    rateNum = at->clock.rate.num;
                    rateDenom = at->clock.rate.denom;
                    ticks = at->clock.position;
                }
            }
            // On a graph at another rate such a release may hand the graph
            // the stream's frames as they are: once seen to, the stream is
            // given the cycle's own frames at the graph's rate, converted
            // here (silence until the converter is made).
            const bool otherRate = rateNum == 1 && rateDenom != 0 && rateDenom != kMixRate;
            if (otherRate) {
                self->judgeRate(rateDenom, cycleFrames, ticks);
            }
            const bool converted = otherRate && self->rateHandling == StreamRateHandling::PassedOn;
            RateConverter* converter = converted ? self->converterTo(rateDenom) : nullptr;
            const bool waiting = converted && converter == nullptr;
            std::uint32_t frames =
                framesPerCycle(self->pw.support, self->pw.support.requested ? buffer->requested : 0, cycleFrames, rateNum,
                               rateDenom, converted ? rateDenom : kMixRate, data.maxsize / kFrameBytes);
            if (!waiting && self->mixer.enter()) {
                if (converter != nullptr) {
                    frames = std::min(frames, converter->maxOut());
                    converter->convert(out, frames, [self](float* at, int count) { self->system->mix(at, count); });
                } else {
                    self->system->mix(out, static_cast<int>(frames));
                }
                self->mixer.leave();
            } else {
                std::memset(out, 0, frames * kFrameBytes);
            }
            self->judgedFrames += frames;
            self->lastFrames = frames;
            data.chunk->offset = 0;
            data.chunk->stride = kFrameBytes;
            data.chunk->size = frames * kFrameBytes;
            buffer->size = frames;
        }
        self->pw.queue(stream, buffer);
    }

    // The graph's position, where releases without `requested` read the
    // cycle's size; the server takes it away (null) when the stream leaves
    // the graph.
    static void onIoChanged(void* user, std::uint32_t id, void* area, std::uint32_t size) {
        if (id == SPA_IO_Position) {
            auto* self = static_cast<PipeWireOutput*>(user);
            self->position.store(area != nullptr && size >= sizeof(spa_io_clock) ? static_cast<spa_io_position*>(area)
                                                                                 : nullptr,
                                 std::memory_order_release);
        }
    }

    // PipeWire gives the stream's thread real-time priority itself where it
    // can; where it could not, the thread gets the mixing threads' own.
    static void raiseUnlessRealTime() {
        const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (policy != SCHED_FIFO && policy != SCHED_RR) {
            raiseMixingThread();
        }
    }

    const PipeWireApi& pw;
    const std::string socket;  // for the log
    System* system;
    pw_thread_loop* threadLoop = nullptr;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    StreamOrClock mixer;
    std::atomic<pw_stream*> liveStream{nullptr};  // read by the stream's thread
    std::atomic<spa_io_position*> position{nullptr};  // read by the stream's thread
    // Converters from the mix to the rates of graphs a library older than
    // `requested` was seen on (eight rates, more than a graph goes through):
    // made by the loop's thread, used by the stream's once `rate` is set.
    struct ConverterSlot {
        RateConverter converter;
        std::atomic<std::uint32_t> rate{0};
    };
    std::array<ConverterSlot, 8> converters;
    std::atomic<std::uint32_t> rateWanted{0};
    // The stream's thread only: what the library does on a graph at
    // `judgedRate`, and the frames it took since the graph's clock stood at
    // `judgedFrom`.
    std::uint32_t judgedRate = 0;
    std::uint64_t judgedFrom = 0;
    std::uint64_t judgedFrames = 0;
    std::uint32_t lastFrames = 0;
    StreamRateHandling rateHandling = StreamRateHandling::Unknown;
    // The rest with the loop locked.
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    std::vector<std::uint32_t> sinks;  // the graph's audio sinks
    int listSeq = -1;
    bool listed = false;     // the server has named every sink it had
    bool streaming = false;  // this try's stream runs
    spa_source* timer = nullptr;
    spa_source* rateSeen = nullptr;
    bool opened = false;
    bool reached = false;  // this try's stream is at the server
    bool failed = false;   // this try's connection or stream failed
    char reason[256] = {};
    std::atomic<bool> linked{false};  // the stream runs: read by the search
    std::atomic<bool> broken{false};  // failed before it was started: read by the search
    OpenCancel* openCancel = nullptr;  // open() only
    std::atomic<bool> away{false};  // read by name() on the game's thread
};

}  // namespace

std::unique_ptr<Output> openPipeWireOutput(System* system, std::string* whyNot, OpenCancel* cancel) {
    std::string socket = serverSocket();
    struct stat found {};
    if (socket.empty() || stat(socket.c_str(), &found) != 0 || !S_ISSOCK(found.st_mode)) {
        *whyNot = socket.empty() ? "no PipeWire (no runtime folder)" : "no PipeWire at " + socket;
        return nullptr;
    }
    std::string why;
    const PipeWireApi* api = pipewireApi(&why);
    if (api == nullptr) {
        *whyNot = "PipeWire " + socket + ": " + why;
        return nullptr;
    }
    auto output = std::make_unique<PipeWireOutput>(*api, std::move(socket), system);
    if (!output->open(whyNot, cancel)) {
        return nullptr;
    }
    return output;
}

}  // namespace snd
