#include "audio/engine/output_search.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    if (starting != nullptr) {
        beforeOutputStarts();
        // A server lost at its start is logged as lost after it was chosen,
        // not chosen after it was lost: its news waits for the line that
        // chose it. (Telling first would keep the song still for as long as
        // the line takes to write.)
        system.holdNews(true);
        starting->start();
    }
    system.tellOutput(OutputEvent::Chosen, line.c_str());
    system.holdNews(false);
    return true;
}

// How often a stream that waits to be linked is looked at, and how long
// the servers that could not play are left before they are asked again: two
// seconds, then twice as long each time, up to kLongestRetry.
constexpr auto kLinkCheck = std::chrono::milliseconds(100);
constexpr auto kFirstRetry = std::chrono::seconds(2);
constexpr auto kLongestRetry = std::chrono::seconds(16);

// No server could play at the start: SDL's device or the clock plays. A
// session manager that starts after the game, a headset plugged in later:
// the stream that waits is taken the moment it is linked, and the other
// servers, asked again now and then, take over as soon as one can play. The
// new output is opened while the old one still plays, and started the
// moment that one has stopped.
void seekServer(Shared& search, const std::vector<SoundServer>& passedOver, std::unique_ptr<Output> waiting,
                SoundServer waitingOn) {
    using Clock = std::chrono::steady_clock;
    auto retry = std::chrono::duration_cast<Clock::duration>(kFirstRetry);
    auto retryAt = Clock::now() + retry;
    std::unique_lock<std::mutex> seekLock(search.mutex);
    for (;;) {
        if (search.wake.wait_for(seekLock, kLinkCheck, [&search] { return search.quit; })) {
            return;
        }
        seekLock.unlock();
        if (waiting != nullptr && waiting->heard()) {
            handOver(search, std::move(waiting), {});
            return;
        }
        if (waiting != nullptr && waiting->gone()) {
            waiting.reset();
        }
        if (Clock::now() >= retryAt) {
            for (SoundServer server : passedOver) {
                if (quitting(search)) {
                    return;  // a release need not wait for the servers left to try
                }
                if (waiting != nullptr && server == waitingOn) {
                    continue;  // its stream is there, and is taken once linked
                }
                std::string why;
                std::unique_ptr<Output> found = openServer(search, server, &why);
                if (found != nullptr && found->heard()) {
                    handOver(search, std::move(found), {});
                    return;
                }
                if (found != nullptr && waiting == nullptr) {
                    waiting = std::move(found);
                    waitingOn = server;
                }
            }
            retry = std::min<Clock::duration>(retry * 2, kLongestRetry);
            retryAt = Clock::now() + retry;
        }
        seekLock.lock();
    }
}

void choose(Shared& search, const std::vector<SoundServer>& order) {
    std::string reasons;
    std::unique_ptr<Output> chosen;
    // Taken by a server but not heard yet: no sink, or nothing links it.
    std::unique_ptr<Output> waiting;
    SoundServer waitingOn = SoundServer::PipeWire;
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
            waitingOn = server;
            waitingWhy = why;
        } else {
            addReason(&reasons, why);
        }
    }
    addReason(&reasons, waitingWhy);
    if (chosen != nullptr) {
        waiting.reset();
        handOver(search, std::move(chosen), reasons);
        return;
    }
    if (quitting(search)) {
        return;  // SDL's device may wait for its server without a limit
    }
    // Without a card or a sound server the clock that already runs stays:
    // the game runs the same, only silently.
    std::string why;
    chosen = openDeviceOutput(search.system, &why);
    addReason(&reasons, why);
    if (handOver(search, std::move(chosen), reasons) && !order.empty()) {
        seekServer(search, order, std::move(waiting), waitingOn);
    }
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
    {
        std::lock_guard<std::mutex> hold(newsMutex);
        if (newsHeld && event != OutputEvent::Chosen) {
            heldNews.emplace_back(event, detail);
            return;
        }
    }
    if (outputWatcher != nullptr) {
        outputWatcher(event, detail, outputWatcherUser);
    }
}

void SystemImpl::holdNews(bool held) {
    std::vector<std::pair<OutputEvent, std::string>> news;
    {
        std::lock_guard<std::mutex> hold(newsMutex);
        newsHeld = held;
        news.swap(heldNews);
    }
    for (const auto& [event, detail] : news) {
        tellOutput(event, detail.c_str());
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
