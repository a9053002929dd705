/*
 * Holds process-wide test switches that the engine reads through offlineSystem, offlineRequested,
 * versionOverride, beforeOutputStarts and scriptedSpectrum, and that the functions in snd::testing
 * set. Most switches are atomics, so another thread may read them. The spectrum source is a plain
 * pair set and read on the game's thread. render drives whichever offline system was registered
 * through setOfflineSystem, decoding and then mixing it in chunks.
 */
#include "audio/engine/testing.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

#include "audio/engine/internal.h"

namespace snd {

namespace {

std::atomic<bool> offlineWanted{false};
std::atomic<SystemImpl*> currentOffline{nullptr};
std::atomic<unsigned> forcedVersion{0};
std::atomic<testing::BeforeStart> startHook{nullptr};
std::atomic<void*> startHookUser{nullptr};

// Set and read on the game's thread only, like every other engine call.
testing::SpectrumSource scriptSource = nullptr;
void* scriptUser = nullptr;

}  // namespace

SystemImpl* offlineSystem() { return currentOffline.load(); }
void setOfflineSystem(SystemImpl* system) { currentOffline.store(system); }
bool offlineRequested() { return offlineWanted.load(); }
unsigned versionOverride() { return forcedVersion.load(); }

void beforeOutputStarts() {
    // The hook is loaded once, so clearing it concurrently cannot make this call a null pointer.
    if (testing::BeforeStart hook = startHook.load()) {
        hook(startHookUser.load());
    }
}

bool scriptedSpectrum(float* out, int count) {
    if (scriptSource == nullptr) {
        return false;
    }
    scriptSource(out, count, scriptUser);
    return true;
}

namespace testing {

void useOfflineOutput(bool on) { offlineWanted.store(on); }

void render(float* out, int frames) {
    SystemImpl* system = currentOffline.load();
    if (system == nullptr) {
        return;
    }
    // Scratch stereo buffer, two floats per frame, so mix still runs when the caller passes no
    // output.
    std::vector<float> block(static_cast<size_t>(kDeviceBufferFrames) * 2);
    while (frames > 0) {
        // With a chunk of 512 frames, a request for 1200 frames would render as 512, 512 and then
        // 176.
        const int step = std::min(frames, kDeviceBufferFrames);
        {
            // Only the decode step holds decodeMutex; the mix that follows runs outside the lock.
            std::lock_guard<std::mutex> decodeLock(system->decodeMutex);
            system->pump(step, INT_MAX);
        }
        system->mix(out != nullptr ? out : block.data(), step);
        if (out != nullptr) {
            // Moves past the interleaved stereo samples just written.
            out += static_cast<size_t>(step) * 2;
        }
        frames -= step;
    }
}

void render(int frames) { render(nullptr, frames); }

void setSpectrumSource(SpectrumSource source, void* user) {
    scriptSource = source;
    scriptUser = user;
}

void overrideVersion(unsigned version) { forcedVersion.store(version); }

int liveSounds(System* system) { return static_cast<int>(impl(system)->sounds.size()); }

void setBeforeOutputStarts(BeforeStart hook, void* user) {
    // The user pointer is stored before the hook, so a reader that sees the new hook also sees its
    // user.
    startHookUser.store(user);
    startHook.store(hook);
}

}  // namespace testing

}  // namespace snd
