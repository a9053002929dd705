// The main loop, the per-frame work and the shutdown.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/Core.h"
#include "audio/Audio.h"
#include "game/keys.h"
#include "game/pad.h"
#include "platform/gamepad.h"
#include "platform/gl_context.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/FontHandler.h"
#include "render/scene.h"

namespace {
constexpr double kLongestFrame = 0.25;
// How long a pass with nothing to draw sleeps at most when no message comes.
constexpr std::uint32_t kIdleWaitMs = 250;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void Core::runMainLoop() {
    // Each pass presents what the pass before drew, then draws the next: the
    // first picture is drawn here, so that the first present shows the menu
    // rather than a picture nobody drew.
    if (appState == APP_STATE_RUNNING) {
        drawScene();
    }
    // msg keeps its zeroed value when nothing is waiting yet.
    plat::peekMessage(&msg, false);
    while (msg.message != plat::WM_QUIT) {
        // Inactive, minimised or shut down, the game has nothing to show or
        // time: the pass sleeps until a message comes rather than spin a core
        // for nobody. Shown, a pass takes one message at most and never waits:
        // the game keeps drawing.
        const bool idle = shutDownDone || appState != APP_STATE_RUNNING;
        if (idle) {
            plat::waitMessage(kIdleWaitMs);
        }
        if (plat::peekMessage(&msg, true)) {
            plat::translateMessage(msg);
            plat::dispatchMessage(msg);
        }
        frame();
        // After a shutdown the fonts, the sound and the context are gone: the
        // passes left until the quit message arrives draw nothing. While the
        // window is inactive nothing is swapped, so a picture drawn then is
        // never shown; the driver would keep every one of them (1.7 GB after
        // 40 s away on llvmpipe), so none is drawn.
        if (!shutDownDone && appState != APP_STATE_SUSPENDED) {
            drawScene();
        }
        if (!idle && !shutDownDone && appState == APP_STATE_RUNNING) {
            paceFrame();
        }
    }
}

void Core::startFramePacing() {
    const char* uncapped = std::getenv("REDAVAVE_UNCAPPED");
    uncappedFrames = uncapped != nullptr && std::strcmp(uncapped, "1") == 0;
    if (uncappedFrames) {
        plat::setSwapInterval(0);
        return;
    }
    // Adaptive where the driver has it: a picture that misses a refresh is
    // shown at once instead of a whole refresh later.
    if (!plat::setSwapInterval(-1)) {
        plat::setSwapInterval(1);
    }
    framePacer = FramePacer(plat::displayRefreshRate(hWnd));
}

void Core::paceFrame() {
    if (uncappedFrames) {
        return;
    }
    // The frame clock is not touched: the sleep is part of the next frame's
    // time, as a wait in the swap would be.
    const double sleep = framePacer.afterPass(steadySeconds());
    if (sleep > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
    }
}

SceneView Core::sceneView() const {
    SceneView view;
    view.window = hWnd;
    view.hasContext = hRC != nullptr;
    view.frameTime = frameTime;
    view.fps = fps;
    view.carList = carList;
    return view;
}

void Core::drawScene() {
    if (shutDownDone) {
        return;  // the context and everything drawn with it are gone
    }
    ::drawScene(play, sceneView());
    // The pass may have ended a song with a new best.
    scoreKeeper.keep(play);
    followPlayer();
}

void Core::frame() {
    if (shutDownDone || appState != APP_STATE_RUNNING) {
        return;
    }
    frameTime = (this->*timerFn)();
    if (frameTime > kLongestFrame) {
        frameTime = kLongestFrame;
    }
    if (update()) {
        countFrame();
    }
}

bool Core::update() {
    carryOut(processKeys(play, frameTime));
    carryOut(pollGamepad(play, frameTime, screenWidth, screenHeight));
    // The pad's exit button may have shut the game down just now.
    return !shutDownDone && swapBuffers();
}

void Core::carryOut(ShellRequest request) {
    switch (request) {
        case ShellRequest::quit:
            plat::showCursor(true);
            plat::postQuitMessage(0);
            break;
        case ShellRequest::shutDown:
            shutdown();
            break;
        case ShellRequest::none:
            break;
    }
}

void Core::shutdown() {
    if (shutDownDone) {
        return;
    }
    shutDownDone = true;
    // Both writes go on at once, and the exit waits for them together no
    // longer than for one.
    const FinishBy until = finishAfter(exitWait);
    settingsKeeper.handOverLast(settingsNow());
    scoreKeeper.finish(play, until);
    settingsKeeper.finish(settingsNow(), until);
    fontHandler.releaseAll();
    audio.shutdown();
    plat::closeGamepads();
    play.musicList.clear();
    play.songFiles.clear();
    killWindow();
}
