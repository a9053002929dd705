#pragma once

// A test that drives the game's window plays the desktop itself. The real one
// may move the focus at any moment on a busy machine (another program's
// window opening, Wine's own desktop, a window manager that hands the focus
// elsewhere at start): the game would be suspended by it, and a case would
// pass or fail by the desktop's timing. Its focus changes are kept away from
// the game; those a test sends carry a mark and go through.

#include <SDL.h>

namespace fixtures {

// SDL leaves the data of a focus change at zero.
constexpr Sint32 kFocusSentByTheTest = 0x7e57;

inline int onlyTheTestsFocusChanges(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT || (event->window.event != SDL_WINDOWEVENT_FOCUS_GAINED &&
                                           event->window.event != SDL_WINDOWEVENT_FOCUS_LOST)) {
        return 1;
    }
    return event->window.data1 == kFocusSentByTheTest ? 1 : 0;
}

// Until letDesktopFocusThrough; also drops the SDL events waiting.
inline void keepDesktopFocusAway() { SDL_SetEventFilter(onlyTheTestsFocusChanges, nullptr); }
inline void letDesktopFocusThrough() { SDL_SetEventFilter(nullptr, nullptr); }

// A focus change as the desktop would send it, marked as the test's own.
inline SDL_Event focusEvent(SDL_Window* window, Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = what;
    event.window.data1 = kFocusSentByTheTest;
    return event;
}

}  // namespace fixtures
