#pragma once

// The one central object of the game, the shell around play: window and
// context handles, the main loop's message record, the timer, frame time and
// frame rate, the application state, the client size and the shutdown. The
// play itself is `play`, changed by the functions of game/ and drawn by
// render/; the loop calls them in a fixed order and carries out what they ask.

#include <cstdint>
#include <future>
#include <string>

#include "app/frame_pacer.h"
#include "app/score_keeper.h"
#include "app/settings_keeper.h"
#include "app/song_prints.h"
#include "game/PlayState.h"
#include "platform/music_folder.h"
#include "platform/types.h"

struct SceneView;

class Core {
public:
    Core();
    virtual ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Window messages (app/messages.cpp). Returns whether it handled the message.
    virtual bool handleMessage(std::uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

    // Start-up and main loop (app/).
    void parseCommandLine(const char* commandLine);
    bool createWindow(plat::ModuleHandle instance);
    void killWindow();
    bool swapBuffers();
    void resizeView(int width, int height);
    void setOrtho();
    void runMainLoop();  // until WM_QUIT; called by createWindow after initGame
    // Asks the new context for vertical sync, or for none when the cap is
    // lifted (REDAVAVE_UNCAPPED=1), and learns the display's refresh rate.
    void startFramePacing();
    // Ends a pass that presented: sleeps out the rest of the display's
    // refresh where the swap did not wait for it.
    void paceFrame();
    void frame();
    bool update();
    // Carries out what the game asked for.
    void carryOut(ShellRequest request);
    // The pass's picture (render/'s drawScene on `play`); nothing after a shutdown.
    void drawScene();
    SceneView sceneView() const;
    void shutdown();
    void suspend();
    void resume();
    void countFrame();
    double readPerformanceTimer();
    double readMillisecondTimer();
    void initGame();
    void buildMusicList(const plat::MusicFolders& folders);  // the song search of initGame
    void startGamepads();  // the controllers and the player's mapping file, from initGame
    void buildMusicList(const char* folder) { buildMusicList(plat::MusicFolders{{folder}, {}}); }
    // Starts the search of musicFolders on a thread of its own, for initGame
    // to take (a big library is walked while the window is made). Nothing else
    // waits for it: a game that ends before initGame leaves it be.
    void findSongsAhead();
    // What the game remembers for the player (app/remember.cpp): the settings
    // read at start (the volume set, the menu on the last song played), and
    // once a pass the settings kept and the fingerprints of the songs picked
    // asked for and taken.
    void rememberAtStart();
    void followPlayer();
    // The settings this run set (the volume changed, a song played), the
    // others left out: they go over what the file holds when written.
    Settings settingsNow() const;

    // --- state ---
    double (Core::*timerFn)() = nullptr;
    double timerScale = 0.0;
    std::int64_t timerLast = 0;
    float fps = 60.0f;
    double frameTime = 0.0;
    plat::ModuleHandle hInstance = nullptr;
    plat::WindowHandle hWnd = nullptr;
    plat::Message msg{};
    plat::DeviceContext hDC = nullptr;
    plat::GlContext hRC = nullptr;
    int appState = 0;  // 0 before initialisation, 3 running, 4 suspended
    int screenWidth = 0;
    int screenHeight = 0;
    unsigned int carList = 0;
    PlayState play;
    plat::MusicFolders musicFolders;  // where initGame looks for songs
    std::future<plat::SongList> songsAhead;  // the search of musicFolders, when started ahead
    ScoreKeeper scoreKeeper;  // the best scores on disk
    SettingsKeeper settingsKeeper;  // the volume and the last song on disk
    SongPrints songPrints;          // fingerprints taken off the main thread
    Settings settings;              // as read at start
    float volumeAtStart = 0.0f;     // the volume once the settings were read
    float volumeSeen = 0.0f;        // the volume and the song played as the settings last saw them
    std::string songSeen;
    bool settingsChanged = false;   // since they were last handed to the keeper
    std::string printAsked;         // the song picked whose fingerprint was asked for last
    std::string restingOn;          // the song the menu is on, since restingSince (seconds)
    double restingSince = 0.0;
    std::string playedAsked;        // the same for the song played
    double exitWait = ScoreKeeper::kFinishWait;  // how long the exit waits for the writes, in all

    // --- bookkeeping of our own ---
    bool shutDownDone = false;   // shutdown has run; no frame work or drawing after it
    double fpsSeconds = 0.0;     // frame counter: seconds since its last computation
    double fpsFrames = 0.0;      // frame counter: frames since its last computation
    FramePacer framePacer;
    bool uncappedFrames = false;  // as many frames as the machine makes (developers, benchmarks)
    plat::WindowHandle messageWindow = nullptr;  // the window of the message being handled (hWnd is not set yet during creation)
};

// Application state values.
inline constexpr int APP_STATE_NONE = 0;
inline constexpr int APP_STATE_RUNNING = 3;
inline constexpr int APP_STATE_SUSPENDED = 4;

// The window procedure of the class "OpenGL" (app/messages.cpp).
plat::LRESULT windowProc(plat::WindowHandle window, std::uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

// The entry function: refuses a second copy, builds the Core, runs the game.
// Returns the process exit code (app/entry.cpp).
int gameMain(plat::ModuleHandle instance, const char* commandLine);
