/*
 * Records what the sink named "game" plays, keeping only the left channel, and judges it as a sine
 * tone. Two sources feed one growing vector `left_` plus `arrivals_`, which pairs each delivered
 * chunk's end frame with its arrival time. With PipeWire, a real-time capture callback fills fixed
 * rings in `Capture` and the drain thread moves them into `left_`. With parec, `readLoop` reads
 * the child's stdout. Every query locks `mutex_` and sees only frames already moved. `fitTone` and
 * `checkTone` then fit the tone block by block to find where the level, shape, peak or phase went
 * wrong.
 */
#include "tests/e2e/sink_recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/engine/pipewire_format.h"
#include "audio/engine/pipewire_version.h"

extern char** environ;

namespace e2e {

namespace {

// One interleaved stereo float frame; `process` keeps element 0 of each, the left channel.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);

}  // namespace

// The capture stream and what its real-time callback hands to the drain
// thread: the left channel in one ring and, in another, how many frames had
// come at the end of each cycle and when. The callback never waits.
struct SinkRecorder::Capture {
    // Indexed by the running frame count modulo kFrames; the 64-bit counts themselves never wrap
    // in practice.
    static constexpr std::uint64_t kFrames = 1u << 21;  // 44 s
    // 16384 cycles of 128 frames are 2097152 frames, as many as kFrames, so at that cycle size
    // both rings fill together.
    static constexpr std::uint64_t kCycles = 1u << 14;  // 44 s at 128 frames a cycle
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Compared with the graph's rate in `process`; when they differ, tick counts are not frame
    // counts and no gaps are measured.
    std::uint32_t rate = kSinkRate;  // the frames', which the graph's must match for missed cycles to be told
    std::vector<float> frames = std::vector<float>(kFrames);
    // Per published cycle: the value of framesIn after it, and when its callback ran.
    std::vector<std::pair<std::uint64_t, Clock::time_point>> cycles = std::vector<std::pair<std::uint64_t, Clock::time_point>>(kCycles);
    // Written only by the callback; cyclesIn is stored with release after the frames and the cycle
    // entry, so the drain thread's acquire sees both.
    std::atomic<std::uint64_t> framesIn{0};
    std::atomic<std::uint64_t> cyclesIn{0};
    // Advanced only by the drain thread once it has copied cycles, which frees their ring space
    // for the callback.
    std::atomic<std::uint64_t> cyclesOut{0};
    std::atomic<std::uint64_t> dropped{0};  // frames the drain thread had no room for
    // The graph's clock at the last cycle and the frames that came in it:
    // when the clock has gone on further by the next, this stream missed
    // cycles (it was late, and its frames were lost).
    std::uint64_t lastTicks = 0;
    // Zero until a cycle has been measured, so the first cycle is never counted as a gap.
    std::uint64_t lastCount = 0;
    std::atomic<std::uint64_t> missed{0};
    // Where in the recording each such loss is, the first kGaps of them.
    static constexpr std::uint64_t kGaps = 4096;
    std::vector<std::uint64_t> gapAt = std::vector<std::uint64_t>(kGaps);
    std::atomic<std::uint64_t> gaps{0};

    // Runs on PipeWire's real-time data thread and takes no lock; it either stores a whole cycle
    // or drops it whole into `dropped`.
    static void process(void* user) {
        auto* self = static_cast<Capture*>(user);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (buffer == nullptr) {
            return;
        }
        const Clock::time_point now = Clock::now();
        const spa_data& data = buffer->buffer->datas[0];
        if (data.data != nullptr && data.chunk != nullptr) {
            // The offset is taken modulo maxsize and the size is capped at maxsize, so reading
            // stays inside the mapped buffer.
            const auto* in = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) +
                                                            data.chunk->offset % data.maxsize);
            // For example, a 1024-byte chunk is 128 frames.
            const std::uint64_t count = std::min<std::uint64_t>(data.chunk->size, data.maxsize) / kFrameBytes;
            pw_time time{};
            if (pw_stream_get_time_n(self->stream, &time, sizeof time) == 0 && time.rate.denom == self->rate) {
                // Example: last cycle at tick 1000 with 128 frames, this one at 1384, so 256
                // frames were missed.
                if (self->lastCount != 0 && time.ticks > self->lastTicks + self->lastCount) {
                    self->missed.fetch_add(time.ticks - self->lastTicks - self->lastCount, std::memory_order_relaxed);
                    const std::uint64_t gap = self->gaps.load(std::memory_order_relaxed);
                    if (gap < kGaps) {
                        // Records framesIn before this cycle's frames, which is the gap's position
                        // in `left_` once drained, because dropped frames never advance framesIn.
                        self->gapAt[gap] = self->framesIn.load(std::memory_order_relaxed);
                        // The release pairs with the acquire in `missedAt`, so a counted entry is
                        // always written.
                        self->gaps.store(gap + 1, std::memory_order_release);
                    }
                }
                self->lastTicks = time.ticks;
                self->lastCount = count;
            }
            const std::uint64_t cycle = self->cyclesIn.load(std::memory_order_relaxed);
            const std::uint64_t head = self->framesIn.load(std::memory_order_relaxed);
            const std::uint64_t oldest = self->cyclesOut.load(std::memory_order_acquire);
            // tail is where the drain thread has yet to read. If every published cycle is drained,
            // that is head; otherwise it is the end of the last cycle already drained.
            const std::uint64_t tail = cycle == oldest ? head : self->cycles[(oldest - 1) % kCycles].first;
            // The cycle is stored only if both rings have room for it; otherwise the unread frames
            // would be overwritten.
            if (cycle - oldest < kCycles && head + count - tail <= kFrames) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    self->frames[(head + i) % kFrames] = in[2 * i];
                }
                // Written before the release store of cyclesIn below, so the drain thread never
                // reads a half-filled entry.
                self->cycles[cycle % kCycles] = {head + count, now};
                self->framesIn.store(head + count, std::memory_order_relaxed);
                self->cyclesIn.store(cycle + 1, std::memory_order_release);
            } else {
                self->dropped.fetch_add(count, std::memory_order_relaxed);
            }
        }
        // The buffer goes back to the stream even when it held no data, so the stream keeps enough
        // buffers.
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // Returns false on any failure; the destructor frees whatever was created before that.
    bool start(const std::string& remote, int latencyMs, std::uint32_t frameRate) {
        rate = frameRate;
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("sink-recorder", nullptr);
        if (loop == nullptr) {
            return false;
        }
        // The real-time client configuration under the name the library
        // knows, as the game's output asks for it: newer ones warn at the old name.
        context = pw_context_new(pw_thread_loop_get_loop(loop),
                                 pw_properties_new(PW_KEY_CONFIG_NAME,
                                                   snd::pipewireSupport(pw_get_library_version()).configName, nullptr),
                                 0);
        // The loop thread runs from here on, so the calls below must hold its lock.
        if (context == nullptr || pw_thread_loop_start(loop) < 0) {
            return false;
        }
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr), 0);
        if (core != nullptr) {
            // For example, 10 ms at 48000 gives "480/48000".
            const std::string latency = std::to_string(latencyMs * rate / 1000) + "/" + std::to_string(rate);
            // The capture-sink property makes the stream record what the target sink "game" plays,
            // its monitor, instead of a source.
            stream = pw_stream_new(core, "sink recorder",
                                   pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                     PW_KEY_TARGET_OBJECT, "game", PW_KEY_STREAM_CAPTURE_SINK, "true",
                                                     PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
        }
        bool connected = false;
        if (stream != nullptr) {
            // Static, because the stream keeps a pointer to these events for as long as it lives.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.process = &Capture::process;
                return e;
            }();
            pw_stream_add_listener(stream, &listener, &events, this);
            std::uint8_t space[256];
            spa_pod_builder builder{};
            spa_pod_builder_init(&builder, space, sizeof space);
            const spa_pod* formats[] = {snd::stereoFloatFormat(&builder, rate)};
            // With RT_PROCESS, `process` runs on the data thread itself, which is why it only
            // touches atomics and rings.
            connected = pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                       PW_STREAM_FLAG_MAP_BUFFERS |
                                                                       PW_STREAM_FLAG_RT_PROCESS),
                                          formats, 1) >= 0;
        }
        pw_thread_loop_unlock(loop);
        return connected;
    }

    // Stream and core go under the loop's lock so no callback runs during teardown; the loop is
    // stopped before the context and the loop are destroyed.
    ~Capture() {
        if (loop != nullptr) {
            pw_thread_loop_lock(loop);
            if (stream != nullptr) {
                pw_stream_destroy(stream);
            }
            if (core != nullptr) {
                pw_core_disconnect(core);
            }
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
        }
    }
};

// Reserving 120 s of frames keeps `push_back` from reallocating while the lock is held. The parec
// path uses neither `rate` nor `kSinkRate`; it passes 48000 in its arguments.
SinkRecorder::SinkRecorder(const std::string& server, int latencyMs, Recorder recorder, int rate) {
    left_.reserve(static_cast<std::size_t>(kSinkRate) * 120);
    if (recorder == Recorder::Parec) {
        startParec(server, latencyMs);
        return;
    }
    capture_ = std::make_unique<Capture>();
    // On failure capture_ is null, so no frames ever arrive and `missedFrames` returns -1.
    if (!capture_->start(server, latencyMs, static_cast<std::uint32_t>(rate))) {
        capture_.reset();
        return;
    }
    reader_ = std::thread([this] { drainLoop(); });
}

void SinkRecorder::startParec(const std::string& server, int latencyMs) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // Copies this process's environment, with any PULSE_SERVER replaced by the one given.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "PULSE_SERVER=", 13) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("PULSE_SERVER=" + server);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = {"parec",        "--raw",
                                     "--format=float32le", "--rate=48000",
                                     "--channels=2", "--latency-msec=" + std::to_string(latencyMs),
                                     "--device=game.monitor"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin reads /dev/null, stdout is the pipe's write end, and the read end is
    // closed.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed so that `read` returns 0 once parec exits.
    close(fds[1]);
    if (pid_ <= 0) {
        close(fds[0]);
        return;
    }
    pipe_ = fds[0];
    reader_ = std::thread([this] { readLoop(); });
}

SinkRecorder::~SinkRecorder() {
    quit_.store(true);
    capture_.reset();
    // Stopping parec ends its output, so the blocked `read` in `readLoop` returns and the join
    // below can finish.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (pipe_ >= 0) {
        close(pipe_);
    }
}

// The buffer holds 256 stereo frames. Bytes of a frame split across reads stay at the front for
// the next read. Example: carried 0 and 1028 bytes read gives 128 whole frames, with 4 bytes
// carried and moved to the start.
void SinkRecorder::readLoop() {
    std::vector<float> buffer(2 * 256);
    std::size_t carried = 0;  // bytes of a frame split between reads
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    const std::size_t capacity = buffer.size() * sizeof(float);
    while (!quit_.load()) {
        const ssize_t got = read(pipe_, bytes + carried, capacity - carried);
        if (got <= 0) {
            break;
        }
        const auto now = Clock::now();
        const std::size_t total = carried + static_cast<std::size_t>(got);
        const std::size_t frameBytes = 2 * sizeof(float);
        const std::size_t whole = total / frameBytes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < whole; ++i) {
                left_.push_back(buffer[2 * i]);
            }
            // One arrival per read: the total frame count after it and when the read returned.
            arrivals_.emplace_back(static_cast<std::int64_t>(left_.size()), now);
        }
        carried = total - whole * frameBytes;
        std::memmove(bytes, bytes + whole * frameBytes, carried);
    }
}

// Copies each published cycle into `left_` under the lock with its arrival time, then stores
// cyclesOut to hand the ring space back. `taken` follows framesIn because dropped cycles never add
// frames.
void SinkRecorder::drainLoop() {
    Capture& capture = *capture_;
    std::uint64_t taken = 0;  // frames moved on so far
    while (!quit_.load()) {
        const std::uint64_t in = capture.cyclesIn.load(std::memory_order_acquire);
        std::uint64_t cycle = capture.cyclesOut.load(std::memory_order_relaxed);
        if (cycle == in) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (; cycle < in; ++cycle) {
            const auto [end, when] = capture.cycles[cycle % Capture::kCycles];
            for (; taken < end; ++taken) {
                left_.push_back(capture.frames[taken % Capture::kFrames]);
            }
            arrivals_.emplace_back(static_cast<std::int64_t>(left_.size()), when);
        }
        capture.cyclesOut.store(cycle, std::memory_order_release);
    }
}

// Frames the graph skipped plus frames the rings had no room for; -1 on the parec path, which has
// no capture.
std::int64_t SinkRecorder::missedFrames() const {
    return capture_ != nullptr ? static_cast<std::int64_t>(capture_->missed.load() + capture_->dropped.load()) : -1;
}

std::vector<std::int64_t> SinkRecorder::missedAt() const {
    std::vector<std::int64_t> at;
    if (capture_ != nullptr) {
        const std::uint64_t count = capture_->gaps.load(std::memory_order_acquire);
        at.assign(capture_->gapAt.begin(), capture_->gapAt.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return at;
}

std::int64_t SinkRecorder::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::int64_t>(left_.size());
}

// Polls every 5 ms and returns false once `seconds` have passed without `count` frames.
bool SinkRecorder::waitForFrames(std::int64_t count, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (frames() < count) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Both bounds are clamped, so a range past the recording comes back short or empty instead of
// failing.
std::vector<float> SinkRecorder::left(std::int64_t from, std::int64_t to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto size = static_cast<std::int64_t>(left_.size());
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, from, size);
    return std::vector<float>(left_.begin() + from, left_.begin() + to);
}

// Finds the first chunk whose end is past `frame`, the chunk that delivered it. Example: with
// entries (128, t1) and (256, t2), frame 127 gives t1 and frame 128 gives t2. Returns the epoch if
// the frame has not yet arrived.
SinkRecorder::Clock::time_point SinkRecorder::arrival(std::int64_t frame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::lower_bound(arrivals_.begin(), arrivals_.end(), frame + 1,
                                        [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
    return found == arrivals_.end() ? Clock::time_point{} : found->second;
}

// Scans linearly from `from`, with negatives treated as 0, and returns -1 when no sample is louder
// than the threshold.
std::int64_t SinkRecorder::firstAbove(std::int64_t from, float threshold) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); i < left_.size(); ++i) {
        if (std::fabs(left_[i]) > threshold) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

ToneFit fitTone(const float* samples, int frames, double hz, int rate) {
    // Sine and cosine over a whole number of periods are orthogonal, so the
    // fit is two projections.
    const double step = 2.0 * M_PI * hz / rate;
    // The sums give the least-squares coefficients of `a*sin + b*cos`; each coefficient is its
    // projection divided by its basis function's energy.
    double s = 0.0, c = 0.0, ss = 0.0, cc = 0.0;
    ToneFit fit;
    for (int i = 0; i < frames; ++i) {
        const double x = samples[i];
        const double sn = std::sin(step * i), cs = std::cos(step * i);
        s += x * sn;
        c += x * cs;
        ss += sn * sn;
        cc += cs * cs;
        fit.peak = std::max(fit.peak, std::fabs(x));
    }
    const double a = ss > 0 ? s / ss : 0.0;
    const double b = cc > 0 ? c / cc : 0.0;
    fit.amplitude = std::hypot(a, b);
    // The phase of `a*sin + b*cos`, which `checkTone` compares between blocks.
    fit.phase = std::atan2(b, a);
    double left = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double d = samples[i] - (a * std::sin(step * i) + b * std::cos(step * i));
        left += d * d;
    }
    // The RMS of what the fitted sine leaves, so noise, clicks or other sounds raise it.
    fit.residual = frames > 0 ? std::sqrt(left / frames) : 0.0;
    return fit;
}

ToneReport checkTone(const std::vector<float>& samples, double hz, double amplitude, double tolerance, int rate) {
    ToneReport report;
    // 10 ms blocks: at 48000, 480 frames.
    const int blockFrames = rate / 100;
    // The phase carries from block to block only where a block holds whole periods.
    const bool wholePeriods = std::fmod(blockFrames * hz, rate) == 0.0;
    bool havePrevious = false;
    double previousPhase = 0.0;
    double sum = 0.0;
    char text[300];
    for (std::size_t at = 0; at + blockFrames <= samples.size(); at += blockFrames) {
        const ToneFit fit = fitTone(samples.data() + at, blockFrames, hz, rate);
        ++report.blocks;
        sum += fit.amplitude;
        report.amplitudes.push_back(fit.amplitude);
        double jump = 0.0;
        if (havePrevious && wholePeriods) {
            jump = std::remainder(fit.phase - previousPhase, 2.0 * M_PI);
        }
        const char* what = nullptr;
        // Only the first failing check names the fault, in the order level, residual, peak, phase.
        if (std::fabs(fit.amplitude - amplitude) > tolerance * amplitude) {
            what = "level";
        } else if (fit.residual > tolerance * amplitude) {
            what = "something besides the tone";
        } else if (fit.peak > amplitude * (1.0 + tolerance)) {
            what = "peak";
        } else if (std::fabs(jump) > 0.02) {
            what = "phase jump (piece lost or repeated)";
        }
        if (what != nullptr) {
            report.faultyBlocks.push_back(report.blocks - 1);
            // Only the first faulty block gets the detailed text; later ones are just listed in
            // faultyBlocks.
            if (++report.faults == 1) {
                // A gap the sink filled with silence shows as a run of
                // zeros; a piece the recorder lost, as none.
                int silent = 0;
                int longest = 0;
                for (int i = 0; i < blockFrames; ++i) {
                    silent = samples[at + i] == 0.0f ? silent + 1 : 0;
                    longest = std::max(longest, silent);
                }
                std::snprintf(text, sizeof text,
                              "%s in block %d: amplitude %.4f (want %.4f), residual %.5f, peak %.4f, jump %.3f rad, "
                              "%d frames of silence in a row",
                              what, report.blocks - 1, fit.amplitude, amplitude, fit.residual, fit.peak, jump, longest);
                report.firstFault = text;
            }
        }
        havePrevious = true;
        previousPhase = fit.phase;
    }
    report.meanAmplitude = report.blocks > 0 ? sum / report.blocks : 0.0;
    return report;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float x : samples) {
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

// Writes an ALSA configuration that sends the default pcm and ctl to the PulseAudio plugin at
// `server`, and a client configuration that stops libpulse autospawning a server. Returns the
// environment entries that point a child process at both files.
std::vector<std::string> alsaThroughPulse(const std::string& folder, const std::string& server) {
    const std::string alsa = folder + "/asoundrc";
    const std::string client = folder + "/client.conf";
    if (std::FILE* file = std::fopen(alsa.c_str(), "w")) {
        for (const char* kind : {"pcm", "ctl"}) {
            std::fprintf(file, "%s.!default {\n    type pulse\n    server \"%s\"\n}\n", kind, server.c_str());
        }
        std::fclose(file);
    }
    if (std::FILE* file = std::fopen(client.c_str(), "w")) {
        std::fprintf(file, "autospawn = no\n");
        std::fclose(file);
    }
    // No server where libpulse looks, and SDL left to choose its driver.
    return {"ALSA_CONFIG_PATH=" + alsa, "PULSE_CLIENTCONFIG=" + client, "PULSE_RUNTIME_PATH=" + folder + "/no-pulse",
            "SDL_AUDIODRIVER="};
}

}  // namespace e2e
