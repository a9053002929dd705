// Windows, the message queue and the OpenGL context, under a real X server.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/gl_context.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/window_internal.h"

using namespace plat;

namespace {

// One call to the window procedure, as recordingProc received it.
struct Seen {
    WindowHandle window;
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by every test: SetUp clears seen after draining, so each test sees only its own messages.
std::vector<Seen> seen;
void* createParamSeen = nullptr;
void* userDataAtDestroy = nullptr;

// Records every message and keeps the creation parameter as the window's user data on WM_NCCREATE.
// It also checks that a nested destroy during WM_DESTROY is refused. Everything then goes to
// defWindowProc, whose default handling turns close requests and Alt+F4 into destruction.
LRESULT recordingProc(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({window, message, wParam, lParam});
    if (message == WM_NCCREATE) {
        // For WM_NCCREATE, lParam points at the CreateStruct, whose createParams is the last
        // argument to createWindow, here &marker.
        createParamSeen = reinterpret_cast<CreateStruct*>(lParam)->createParams;
        setWindowUserData(window, createParamSeen);
    }
    if (message == WM_DESTROY) {
        userDataAtDestroy = getWindowUserData(window);
        EXPECT_FALSE(destroyWindow(window)) << "already being destroyed";
    }
    return defWindowProc(window, message, wParam, lParam);
}

std::vector<std::uint32_t> messagesSeen() {
    std::vector<std::uint32_t> numbers;
    for (const Seen& s : seen) {
        numbers.push_back(s.message);
    }
    return numbers;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (DISPLAY is unset)";
        }
        WindowClass wc;
        // CS_OWNDC is what makes getDC hand back the same surface each time in the OpenGL test.
        wc.style = CS_OWNDC;
        wc.windowProc = recordingProc;
        wc.instance = moduleHandle();
        wc.cursorId = IDC_CROSS;
        wc.className = "TestClass";
        ASSERT_TRUE(registerClass(wc));
        // Messages left from earlier tests are dispatched before seen is cleared.
        drain();
        seen.clear();
    }
    void TearDown() override {
        // Tests that destroyed the window set it to null, so it is not destroyed twice.
        if (window != nullptr) {
            destroyWindow(window);
        }
        unregisterClass("TestClass", moduleHandle());
        drain();  // also takes a quit message a test left behind
    }

    void open(std::uint32_t style, int width = 320, int height = 200) {
        // CW_USEDEFAULT leaves the position to the window code. &marker travels to WM_NCCREATE as
        // the creation parameter.
        window = createWindow(WS_EX_APPWINDOW, "TestClass", "Test", style, CW_USEDEFAULT, 0, width, height,
                              moduleHandle(), &marker);
        ASSERT_NE(window, nullptr);
    }

    // Every waiting message, dispatched as the game loop does.
    void drain() {
        Message message;
        // Messages are taken with remove set to true. A quit is recorded with its code instead of
        // being dispatched.
        while (peekMessage(&message, true)) {
            if (message.message == WM_QUIT) {
                quitSeen = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            translateMessage(message);
            dispatchMessage(message);
        }
    }

    // Builds a key event addressed to this window's SDL id and puts it in SDL's queue, where
    // peekMessage later turns it into messages.
    void pushKey(Uint32 type, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = type;
        event.key.type = type;
        event.key.windowID = SDL_GetWindowID(window->sdl);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    void pushWindowEvent(Uint8 what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(window->sdl);
        event.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    int marker = 0;
    WindowHandle window = nullptr;
    bool quitSeen = false;
    int quitCode = -1;
};

TEST_F(WindowTest, CreationSendsItsMessagesInOrderWithTheCreationParameter) {
    open(WS_VISIBLE | WS_SYSMENU);
    const auto numbers = messagesSeen();
    ASSERT_GE(numbers.size(), 4u);
    EXPECT_EQ(numbers[0], WM_NCCREATE);
    EXPECT_EQ(numbers[1], WM_CREATE);
    EXPECT_EQ(numbers[2], WM_SIZE);
    EXPECT_EQ(numbers[3], WM_ACTIVATE);
    // The low word of WM_ACTIVATE's wParam holds the activation state.
    EXPECT_EQ(loWord(seen[3].wParam), WA_ACTIVE);
    EXPECT_EQ(seen[0].window, window);
    EXPECT_EQ(createParamSeen, &marker);

    Rect client;
    ASSERT_TRUE(getClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    // WM_SIZE packs width into the low 16 bits and height into the high ones: 320 | 200 << 16 is
    // 13107520.
    EXPECT_EQ(seen[2].lParam, LPARAM{320 | (200 << 16)});
}

TEST_F(WindowTest, UnknownClassGivesNoWindow) {
    // With no such class, nothing is created and not one message reaches the procedure.
    EXPECT_EQ(createWindow(0, "NoSuchClass", "x", WS_VISIBLE, 0, 0, 10, 10, moduleHandle(), nullptr), nullptr);
    EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, StylesGiveAFramelessPopupOrAFixedCaptionedWindow) {
    // A popup is borderless, fixed in size and placed at 0,0, even though createWindow was given
    // CW_USEDEFAULT.
    open(WS_POPUP | WS_VISIBLE);
    Uint32 flags = SDL_GetWindowFlags(window->sdl);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_RESIZABLE, 0u);
    int x = -1;
    int y = -1;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    destroyWindow(window);

    // With a caption and system boxes, the window keeps its border but still cannot be resized,
    // and it is made for OpenGL.
    open(WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    flags = SDL_GetWindowFlags(window->sdl);
    EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_OPENGL, 0u);
}

TEST_F(WindowTest, KeysTranslateToVirtualKeysAndAltMakesSystemKeys) {
    open(WS_VISIBLE);
    seen.clear();
    pushKey(SDL_KEYDOWN, SDLK_RIGHT);
    pushKey(SDL_KEYUP, SDLK_RIGHT);
    // With Alt held, both down and up come as system key messages.
    pushKey(SDL_KEYDOWN, SDLK_p, KMOD_LALT);
    pushKey(SDL_KEYUP, SDLK_p, KMOD_LALT);
    // F10 alone also comes as a system key, and keypad Enter reads as VK_RETURN.
    pushKey(SDL_KEYDOWN, SDLK_F10);
    pushKey(SDL_KEYDOWN, SDLK_KP_ENTER);
    pushKey(SDL_KEYDOWN, SDLK_SCROLLLOCK + 1000);  // no virtual key: dropped
    drain();

    struct Expected {
        std::uint32_t message;
        WPARAM key;
    };
    const Expected expected[] = {
        {WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT},     {WM_SYSKEYDOWN, VK_P},
        {WM_SYSKEYUP, VK_P},    {WM_SYSKEYDOWN, VK_F10}, {WM_KEYDOWN, VK_RETURN},
    };
    // Exactly six messages: the keycode with no virtual key produced none.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].message, expected[i].message);
        EXPECT_EQ(seen[i].wParam, expected[i].key);
        EXPECT_EQ(seen[i].window, window);
    }
}

TEST(KeyTableTest, CoversTheGamesKeysLettersDigitsAndFunctionKeys) {
    struct Case {
        SDL_Keycode sdl;
        std::uint32_t vk;
    };
    // Letters and digits map to their upper-case ASCII codes, so a is 0x41 and 9 is 0x39. F1 to
    // F12 run from 0x70 to 0x7B and keypad 5 is 0x65. Left and right modifiers fold into one key
    // each, and an unknown key gives 0.
    const Case cases[] = {
        {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_RETURN, VK_RETURN}, {SDLK_SPACE, VK_SPACE}, {SDLK_PAGEUP, VK_PRIOR},
        {SDLK_PAGEDOWN, VK_NEXT}, {SDLK_LEFT, VK_LEFT},     {SDLK_UP, VK_UP},       {SDLK_DOWN, VK_DOWN},
        {SDLK_a, 0x41},           {SDLK_d, 0x44},           {SDLK_p, 0x50},         {SDLK_z, 0x5A},
        {SDLK_0, 0x30},           {SDLK_9, 0x39},           {SDLK_F1, 0x70},        {SDLK_F4, VK_F4},
        {SDLK_F12, 0x7B},         {SDLK_LSHIFT, VK_SHIFT},  {SDLK_RALT, VK_MENU},   {SDLK_RCTRL, VK_CONTROL},
        {SDLK_KP_5, 0x65},        {SDLK_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::virtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
    }
}

// Of five focus events only three change the state. Gaining focus while active and a second loss
// give nothing, and a minimise gives WA_INACTIVE.
TEST_F(WindowTest, FocusChangesArriveAsActivationOnlyWhenTheyChangeSomething) {
    open(WS_VISIBLE);
    drain();
    seen.clear();
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);  // already active
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    // Minimised, the window is inactive even where it keeps the keyboard.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    drain();
    std::vector<WPARAM> activations;
    for (const Seen& s : seen) {
        if (s.message == WM_ACTIVATE) {
            activations.push_back(s.wParam);
        }
    }
    EXPECT_EQ(activations, (std::vector<WPARAM>{WA_INACTIVE, WA_ACTIVE, WA_INACTIVE}));
}

// The main loop of a game in the background sleeps here: an event of SDL's
// from any thread ends the wait as a message, and nothing ends it empty-handed.
TEST_F(WindowTest, WaitingForAMessageEndsWhenOneComesOrEmptyAfterItsTime) {
    open(WS_VISIBLE);
    // Creation's own events may come in late: waiting ends empty once they are through.
    bool endedEmpty = false;
    // Up to 100 waits of 20 ms let creation's late events through; the loop ends at the first wait
    // that returns with nothing.
    for (int i = 0; i < 100 && !endedEmpty; ++i) {
        endedEmpty = !waitMessage(20);
        drain();
    }
    EXPECT_TRUE(endedEmpty);

    const auto start = std::chrono::steady_clock::now();
    // The key comes from another thread after 100 ms, while the main thread is already waiting.
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pushKey(SDL_KEYDOWN, SDLK_a);
    });
    EXPECT_TRUE(waitMessage(20000));
    typist.join();
    // The wait allows 20 s, so ending within 10 s shows the key woke it rather than the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the key did not end the wait";
    Message message;
    ASSERT_TRUE(peekMessage(&message, true));
    EXPECT_EQ(message.message, WM_KEYDOWN);

    // A posted quit also ends a wait, and it is then the message waiting.
    postQuitMessage(3);
    EXPECT_TRUE(waitMessage(20000));
    ASSERT_TRUE(peekMessage(&message, true));
    EXPECT_EQ(message.message, WM_QUIT);
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowThroughTheDefaultProcedure) {
    open(WS_VISIBLE);
    seen.clear();
    // A close event becomes WM_CLOSE, which defWindowProc answers by destroying the window.
    // Afterwards the handle is dead, so getClientRect and destroyWindow fail, and TearDown must
    // not see it.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    drain();
    EXPECT_EQ(messagesSeen(), (std::vector<std::uint32_t>{WM_CLOSE, WM_DESTROY}));
    Rect client;
    EXPECT_FALSE(getClientRect(window, &client));
    EXPECT_FALSE(destroyWindow(window));
    window = nullptr;
}

TEST_F(WindowTest, AltF4AsksToCloseButF4AloneDoesNot) {
    open(WS_VISIBLE);
    seen.clear();
    // F4 alone is a plain key. With Alt it is a system key that defWindowProc turns into
    // WM_SYSCOMMAND with SC_CLOSE, then close and destroy.
    pushKey(SDL_KEYDOWN, SDLK_F4);
    drain();
    EXPECT_EQ(messagesSeen(), (std::vector<std::uint32_t>{WM_KEYDOWN}));
    seen.clear();
    pushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LALT);
    drain();
    EXPECT_EQ(messagesSeen(), (std::vector<std::uint32_t>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(seen[1].wParam, SC_CLOSE);
    window = nullptr;
}

TEST_F(WindowTest, QueueHandsOutOneMessageAtATimeAndQuitComesLast) {
    open(WS_VISIBLE);
    drain();
    ASSERT_TRUE(postMessage(window, WM_KEYDOWN, VK_SPACE, 0));
    // The quit is posted between the two key messages, yet it is handed out after both.
    postQuitMessage(7);
    ASSERT_TRUE(postMessage(window, WM_KEYUP, VK_SPACE, 0));

    Message message;
    // With remove set to false, peekMessage only looks at the front message.
    ASSERT_TRUE(peekMessage(&message, false));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    ASSERT_TRUE(peekMessage(&message, true));  // still the same: peeking did not remove it
    EXPECT_EQ(message.message, WM_KEYDOWN);
    ASSERT_TRUE(peekMessage(&message, true));
    EXPECT_EQ(message.message, WM_KEYUP);
    ASSERT_TRUE(peekMessage(&message, true));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(peekMessage(&message, true));  // and never waits
}

TEST_F(WindowTest, DestroyingAWindowDropsItsQueuedMessages) {
    open(WS_VISIBLE);
    drain();
    postMessage(window, WM_KEYDOWN, VK_SPACE, 0);
    seen.clear();
    // Destroying sends WM_DESTROY alone, and the procedure still reads the user data set at
    // creation.
    ASSERT_TRUE(destroyWindow(window));
    EXPECT_EQ(messagesSeen(), (std::vector<std::uint32_t>{WM_DESTROY}));
    EXPECT_EQ(userDataAtDestroy, &marker) << "the handler of WM_DESTROY still finds its object";
    Message message;
    // Other messages may still come, but not the dropped key.
    EXPECT_FALSE(peekMessage(&message, true) && message.message == WM_KEYDOWN);
    // Posting to a destroyed handle fails.
    EXPECT_FALSE(postMessage(window, WM_KEYDOWN, VK_SPACE, 0));
    window = nullptr;
}

TEST_F(WindowTest, MoveWindowSizesByTheOuterRectangleAndSendsSize) {
    open(WS_VISIBLE | WS_SYSMENU);
    seen.clear();
    // moveWindow sizes the outer rectangle and ends with a WM_SIZE to the procedure.
    ASSERT_TRUE(moveWindow(window, 10, 20, 300, 150, true));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().message, WM_SIZE);
    Rect outer{0, 0, 0, 0};
    Rect client;
    ASSERT_TRUE(getClientRect(window, &client));
    // Whatever frame the window manager adds, client plus frame is the outer size.
    ASSERT_TRUE(adjustWindowRect(&outer, WS_VISIBLE | WS_SYSMENU, 0));
    // adjustWindowRect on an empty rectangle gives the frame alone. With a frame 4 px across and
    // 30 px down, a 296 by 120 client fits 300 by 150.
    EXPECT_EQ(client.right + (outer.right - outer.left), 300);
    EXPECT_EQ(client.bottom + (outer.bottom - outer.top), 150);
}

TEST_F(WindowTest, OpenGlContextIsDoubleBufferedWithDepthAndFixedFunction) {
    open(WS_VISIBLE);
    DeviceContext dc = getDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(getDC(window), dc);  // the class owns one surface per window

    PixelFormatDescriptor request;
    request.flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    // Creating a context before setPixelFormat fails.
    EXPECT_EQ(createContext(dc), nullptr) << "a context needs a pixel format first";
    const int format = choosePixelFormat(dc, &request);
    ASSERT_NE(format, 0);
    ASSERT_TRUE(setPixelFormat(dc, format, &request));
    GlContext context = createContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(dc, context));

    PixelFormatDescriptor described;
    ASSERT_TRUE(describePixelFormat(dc, format, &described));
    EXPECT_GE(described.depthBits, 16);
    EXPECT_GE(described.colorBits, 15);
    EXPECT_NE(described.flags & PFD_DOUBLEBUFFER, 0u);
    // A format number one past the chosen one is not described.
    EXPECT_FALSE(describePixelFormat(dc, format + 1, &described));

    // Immediate mode and the fixed-function matrix stack must work.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The empty loop cleared pending GL errors, so any error now comes from these calls.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(swapBuffers(dc));

    PixelFormatDescriptor tooDeep = request;
    // No format offers 64 depth bits, so the choice gives 0.
    tooDeep.depthBits = 64;
    EXPECT_EQ(choosePixelFormat(dc, &tooDeep), 0);

    // The context is released before it is deleted. After the window is destroyed, its DC can no
    // longer swap.
    EXPECT_TRUE(makeCurrent(nullptr, nullptr));
    EXPECT_TRUE(deleteContext(context));
    EXPECT_TRUE(releaseDC(window, dc));
    destroyWindow(window);
    window = nullptr;
    EXPECT_FALSE(swapBuffers(dc));
}

TEST_F(WindowTest, ClassesRegisterOnceAndUnregisterByModule) {
    WindowClass wc;
    wc.windowProc = recordingProc;
    wc.instance = moduleHandle();
    wc.className = "TestClass";
    // The fixture already registered TestClass. Unregistering needs the module it was registered
    // with; once unregistered, a second try fails, and so does TearDown's.
    EXPECT_FALSE(registerClass(wc)) << "the name is taken";
    EXPECT_FALSE(unregisterClass("TestClass", nullptr));
    EXPECT_TRUE(unregisterClass("TestClass", moduleHandle()));
    EXPECT_FALSE(unregisterClass("TestClass", moduleHandle()));
}

TEST_F(WindowTest, CursorPositionIsReadAndSetInScreenPixels) {
    open(WS_VISIBLE);
    // The position is set in screen pixels and read back unchanged.
    ASSERT_TRUE(setCursorPos(123, 45));
    Point point;
    ASSERT_TRUE(getCursorPos(&point));
    EXPECT_EQ(point.x, 123);
    EXPECT_EQ(point.y, 45);
}

TEST_F(WindowTest, DesktopSizeComesFromTheDisplay) {
    const int width = getSystemMetrics(SM_CXSCREEN);  // brings SDL's video up
    const int height = getSystemMetrics(SM_CYSCREEN);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    EXPECT_EQ(width, mode.w);
    EXPECT_EQ(height, mode.h);
    EXPECT_GE(screenBitsPerPixel(), 24);
    EXPECT_EQ(displayError(), nullptr);
    // Fullscreen at the desktop's own mode is accepted, and at half its size refused.
    EXPECT_TRUE(changeDisplaySettingsFullscreen(mode.w, mode.h, screenBitsPerPixel()));
    EXPECT_FALSE(changeDisplaySettingsFullscreen(mode.w / 2, mode.h / 2, screenBitsPerPixel()));
}

}  // namespace
