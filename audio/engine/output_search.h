#pragma once

// Which output the game plays to. Asking the servers takes a second or more
// (a stream waits to be linked, a server answers slowly), so the search runs
// on a thread of its own while the silent clock keeps the song's time: the
// first server in the order that is heard, else a stream that waits to be
// linked, SDL's device or the clock. Where no server could play, it goes on
// asking them every two seconds, and the first that can takes over.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/output.h"

namespace snd {

struct SystemImpl;

class OutputSearch {
public:
    OutputSearch() = default;
    OutputSearch(const OutputSearch&) = delete;
    OutputSearch& operator=(const OutputSearch&) = delete;
    ~OutputSearch() { stop(); }

    // Starts the search for `system`, whose output (the clock) plays already.
    void start(SystemImpl* system, std::vector<SoundServer> order);
    // Ends the search: nothing is handed over to the system once this
    // returns. An open under way is cut short; one that cannot be (SDL's
    // device on a driver that waits for its server) is left to end on its
    // own after kStopSeconds, the system no more touched by it.
    void stop();
    static constexpr double kStopSeconds = 2.0;

    struct Shared;  // what the search's thread keeps, which may outlive the system

private:
    std::shared_ptr<Shared> shared;
    std::thread seeker;
};

}  // namespace snd
