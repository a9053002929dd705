#include "audio/engine/output_search.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "audio/engine/internal.h"

namespace snd {

struct OutputSearch::Shared {
    SystemImpl* system = nullptr;  // touched only while `quit` is false, under `mutex`, or by an open
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;  // under mutex
    bool done = false;  // under mutex: the search's thread has nothing left to do
    OpenCancel cancel;
};

namespace {

using Shared = OutputSearch::Shared;

bool quitting(Shared& search) {
    std::lock_guard<std::mutex> hold(search.mutex);
    return search.quit;
}

// An output that is not started keeps the system it was given but neither
// mixes nor tells: the search may drop it after the system is gone.
std::unique_ptr<Output> openServer(Shared& search, SoundServer server, std::string* whyNot) {
    return server == SoundServer::PipeWire ? openPipeWireOutput(search.system, whyNot, &search.cancel)
                                           : openPulseOutput(search.system, whyNot, &search.cancel);
}

void addReason(std::string* reasons, const std::string& why) {
    if (!why.empty()) {
        *reasons += (reasons->empty() ? "" : "; ") + why;
    }
}

// Puts `found` (nullptr: the output that plays stays) in place of the output
// that plays and tells the watcher; false, and nothing changed, once the
// search is stopping.
bool handOver(Shared& search, std::unique_ptr<Output> found, const std::string& reasons) {
    std::lock_guard<std::mutex> hold(search.mutex);
    if (search.quit) {
        return false;
    }
    SystemImpl& system = *search.system;
    std::string line;
    Output* starting = found.get();
    {
        std::lock_guard<std::mutex> outputLock(system.outputMutex);
        if (found != nullptr) {
            // The old output has stopped mixing before the new one starts,
            // so the song's time goes on from where it was heard.
            std::unique_ptr<Output> previous = std::move(system.output);
            previous.reset();
            system.output = std::move(found);
        }
        line = system.output->describe() + (reasons.empty() ? "" : " (" + reasons + ")");
    }
    // Told before it starts: a server lost at its start is then logged as
    // lost after it was chosen, not chosen after it was lost. The search
    // holds the system until it has started.
    system.tellOutput(OutputEvent::Chosen, line.c_str());
    if (starting != nullptr) {
        starting->start();
    }
    return true;
}

// A session manager that starts after the game, a headset plugged in later:
// the first server in the order that can play then takes over from SDL's
// device or the clock, the new stream opened while the old output still
// plays, and started the moment that one has stopped.
void seekServer(Shared& search, const std::vector<SoundServer>& passedOver) {
    constexpr auto kRetry = std::chrono::seconds(2);
    std::unique_lock<std::mutex> seekLock(search.mutex);
    for (;;) {
        if (search.wake.wait_for(seekLock, kRetry, [&search] { return search.quit; })) {
            return;
        }
        seekLock.unlock();
        std::unique_ptr<Output> found;
        for (SoundServer server : passedOver) {
            if (quitting(search)) {
                return;  // a release need not wait for the servers left to try
            }
            std::string why;
            found = openServer(search, server, &why);
            if (found != nullptr && found->heard()) {
                break;
            }
            found.reset();
        }
        if (found != nullptr && handOver(search, std::move(found), {})) {
            return;
        }
        seekLock.lock();
    }
}

void choose(Shared& search, const std::vector<SoundServer>& order) {
    std::string reasons;
    std::unique_ptr<Output> chosen;
    std::unique_ptr<Output> waiting;  // taken by a server, not yet linked to a sink
    std::string waitingWhy;
    for (SoundServer server : order) {
        if (quitting(search)) {
            return;
        }
        std::string why;
        std::unique_ptr<Output> tried = openServer(search, server, &why);
        if (tried != nullptr && tried->heard()) {
            chosen = std::move(tried);
            break;
        }
        if (tried != nullptr && waiting == nullptr) {
            waiting = std::move(tried);
            waitingWhy = why;
        } else {
            addReason(&reasons, why);
        }
    }
    if (chosen != nullptr) {
        addReason(&reasons, waitingWhy);
    } else if (waiting != nullptr) {
        // Heard once the server's session manager links it, which no other
        // output would be sooner on that desktop.
        chosen = std::move(waiting);
        addReason(&reasons, "its stream waits to be linked to a sink");
    }
    waiting.reset();
    std::vector<SoundServer> passedOver;
    if (chosen == nullptr) {
        if (quitting(search)) {
            return;  // SDL's device may wait for its server without a limit
        }
        std::string why;
        chosen = openDeviceOutput(search.system, &why);
        addReason(&reasons, why);
        passedOver = order;
    }
    // Without a card or a sound server the clock that already runs stays:
    // the game runs the same, only silently.
    if (!handOver(search, std::move(chosen), reasons) || passedOver.empty()) {
        return;
    }
    seekServer(search, passedOver);
}

}  // namespace

void OutputSearch::start(SystemImpl* system, std::vector<SoundServer> order) {
    shared = std::make_shared<Shared>();
    shared->system = system;
    seeker = std::thread([search = shared, order = std::move(order)] {
        choose(*search, order);
        std::lock_guard<std::mutex> hold(search->mutex);
        search->done = true;
        search->wake.notify_all();
    });
}

void OutputSearch::stop() {
    if (!seeker.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->quit = true;
    }
    shared->wake.notify_all();
    shared->cancel.cancel();
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(shared->mutex);
        ended = shared->wake.wait_for(hold, std::chrono::duration<double>(kStopSeconds),
                                      [this] { return shared->done; });
    }
    if (ended) {
        seeker.join();
    } else {
        seeker.detach();  // it holds its own share of what it touches
    }
    shared.reset();
}

void System::setOutputWatcher(OutputWatcher watcher, void* user) {
    SystemImpl* self = impl(this);
    self->outputWatcher = watcher;
    self->outputWatcherUser = user;
}

void SystemImpl::tellOutput(OutputEvent event, const char* detail) const {
    if (outputWatcher != nullptr) {
        outputWatcher(event, detail, outputWatcherUser);
    }
}

const char* System::outputName() const {
    const SystemImpl* self = static_cast<const SystemImpl*>(this);
    if (self->offline) {
        return "offline";
    }
    std::lock_guard<std::mutex> hold(self->outputMutex);
    return self->output != nullptr ? self->output->name() : "none";
}

}  // namespace snd
