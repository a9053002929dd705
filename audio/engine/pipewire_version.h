#pragma once

// What the PipeWire output may use of the libpipewire the player has, told
// from the library's version alone: desktops still ship releases older than
// the headers the game is built with, and a field a release lacks reads
// whatever lies past the end of that release's struct.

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

}  // namespace snd
