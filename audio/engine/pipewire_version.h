#pragma once

// What the PipeWire output may use of the libpipewire the player has, told
// from the library's version alone: desktops still ship releases older than
// the headers the game is built with, and a field a release lacks reads
// whatever lies past the end of that release's struct.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace snd {

struct PipeWireSupport {
    bool usable = false;     // the release has every call the output makes
    bool requested = false;  // pw_buffer has `requested` (frames the graph asks for)
    // The client configuration the release expects for a real-time stream:
    // later releases fold client-rt.conf into client.conf and warn when a
    // client names the old one.
    const char* configName = "client-rt.conf";
};

// The oldest release the output runs on: pw_thread_loop_get_time and
// pw_thread_loop_timed_wait_full came with it.
inline constexpr int kOldestPipeWire[3] = {0, 3, 7};

// `version` as pw_get_library_version gives it ("0.3.65", "1.4.2"); a
// version that cannot be read is not usable.
inline PipeWireSupport pipewireSupport(const char* version) {
    PipeWireSupport support;
    int major = 0;
    int minor = 0;
    int micro = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d.%d", &major, &minor, &micro) != 3) {
        return support;
    }
    const auto atLeast = [&](int a, int b, int c) {
        return major != a ? major > a : minor != b ? minor > b : micro >= c;
    };
    support.usable = atLeast(kOldestPipeWire[0], kOldestPipeWire[1], kOldestPipeWire[2]);
    support.requested = atLeast(0, 3, 49);
    if (atLeast(1, 3, 81)) {
        support.configName = "client.conf";
    }
    return support;
}

// How many frames the stream mixes in one cycle, at most `capacity` (the
// buffer's). A release with `requested` says it (0: nothing said, so the
// whole buffer). An older one does not: the graph's cycle, `cycleFrames` at
// `cycleRateNum`/`cycleRateDenom` seconds a frame (0 where the graph has not
// told it yet), is turned into the stream's frames, rounded up so that a
// resampled cycle never runs short; with neither, the whole buffer.
inline std::uint32_t framesPerCycle(const PipeWireSupport& support, std::uint64_t requested, std::uint64_t cycleFrames,
                                    std::uint32_t cycleRateNum, std::uint32_t cycleRateDenom, std::uint32_t streamRate,
                                    std::uint32_t capacity) {
    std::uint64_t asked = 0;
    if (support.requested) {
        asked = requested;
    } else if (cycleFrames != 0 && cycleRateNum != 0 && cycleRateDenom != 0) {
        const std::uint64_t scaled = cycleFrames * cycleRateNum * streamRate;
        asked = (scaled + cycleRateDenom - 1) / cycleRateDenom;
    }
    return asked == 0 ? capacity : static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, asked));
}

// What a release without `requested` does with the stream's frames on a
// graph at another rate than the stream's. Releases differ: 0.3.19 on its
// own server at 44.1 kHz converts the stream's 48 kHz frames to the graph's
// rate, while on a newer server whose graph was moved to 44.1 kHz it hands
// them on as they are, to be played 9 % slow and low.
enum class StreamRateHandling {
    Unknown,          // not seen for long enough yet
    LibraryConverts,  // the stream's frames go out at their own rate
    PassedOn,         // the graph gets them as its own: the game converts
};

// Told from what the library takes: `taken` stream frames (at `streamRate`)
// over `ticks` of the graph's clock at `graphRate` (cycles of `cycleFrames`).
// A library that converts takes streamRate frames a second of the graph's,
// one that passes them on the graph's rate. The frames the library holds
// for later blur that by up to a cycle (by half of one once the caller takes
// half the last cycle's off `taken`), so it waits for half a second and
// sixteen cycles, and takes the nearer of the two.
inline StreamRateHandling streamRateHandling(std::uint64_t taken, std::uint64_t ticks, std::uint64_t cycleFrames,
                                             std::uint32_t graphRate, std::uint32_t streamRate) {
    if (graphRate == 0 || streamRate == 0 || ticks == 0 || ticks < graphRate / 2 || ticks < 16 * cycleFrames) {
        return StreamRateHandling::Unknown;
    }
    const double seen = std::log(static_cast<double>(taken) / static_cast<double>(ticks));
    const double converting = std::log(static_cast<double>(streamRate) / graphRate);
    return std::fabs(seen - converting) < std::fabs(seen) ? StreamRateHandling::LibraryConverts
                                                          : StreamRateHandling::PassedOn;
}

}  // namespace snd
