/*
 * Runs the real game as a child process and drives it from outside. GameFolder gives each run a
 * temporary folder and reads the game's log.txt from it. GameProcess spawns the game with a
 * curated environment, stdin from /dev/null, and stdout/stderr in numbered files. It then works
 * through shell commands: xdotool for the window and keys, ImageMagick import for screenshots,
 * which readPpm decodes. waitForWindow must succeed first, because focus, key and screenshot do
 * nothing while no window id is known. VirtualScreen starts an Xvfb of its own and learns its
 * display number through a pipe.
 */
#include "tests/e2e/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The inherited environment, copied and filtered in start and passed unchanged to Xvfb.
extern char** environ;

namespace e2e {
namespace {

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The C strings of `texts`, ended by a null, as exec takes them; they live as long as `texts`.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        // data() gives a writable pointer into each string's buffer, so the strings must not be
        // changed or resized while the pointers are in use.
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// PPM (P6, 8 bits) as ImageMagick writes it.
Image readPpm(const std::string& bytes) {
    Image image;
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Skips the single whitespace byte after the max value. Without it the first pixel byte would
    // be taken from the header and every pixel would shift by one.
    in.get();
    if (magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0) {
        return {};
    }
    // Three bytes per pixel, so a 1024x768 window needs 2359296 bytes.
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    // A short read gives an empty Image, the same as a bad header, so callers only need to check
    // for emptiness.
    if (in.gcount() != static_cast<std::streamsize>(image.rgb.size())) {
        return {};
    }
    return image;
}

}  // namespace

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote closes the quoted word, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string run(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return output;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads until end of file, so the whole output is collected before pclose waits for the
    // command.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

namespace {
// The generated tree when it is there; the sound start-up needs its effects either way.
testworld::WorldOptions gameTree() {
    testworld::WorldOptions options;
    // Generated assets are used only when the run directory already holds resources/Textures as a
    // directory.
    options.generatedAssets = std::filesystem::is_directory(std::filesystem::path(REDAVAVE_RUN_DIR) / "resources/Textures");
    options.effects = true;
    options.lockFolder = true;
    return options;
}
}  // namespace

GameFolder::GameFolder() : world_("e2e", gameTree()) {
    // A failed setup is only reported on stderr; construction goes on and the test finds the
    // problem later.
    if (!world_.ok()) {
        std::fprintf(stderr, "e2e folder: %s\n", world_.error().c_str());
    }
    // Any value of the variable, even an empty one, keeps the folder after the test.
    if (std::getenv("REDAVAVE_KEEP_E2E") != nullptr) {
        world_.keep();
    }
#ifdef REDAVAVE_WINDOWS_GAME_DIR
    // The Windows game makes its own folder its working folder: a copy of it
    // and its DLLs goes into the test's folder.
    for (const auto& entry : std::filesystem::directory_iterator(REDAVAVE_WINDOWS_GAME_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (entry.path().filename() == "redavave.exe" || extension == ".dll") {
            std::filesystem::copy_file(entry.path(), path() / entry.path().filename());
        }
    }
#endif
}

GameFolder::~GameFolder() = default;

void GameFolder::addSong(const std::string& name, double seconds, int frequency) const {
    // With the defaults and 2 seconds, the filter reads sine=frequency=110:duration=2.000000; the
    // command's output and status are not looked at.
    run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(frequency) +
        ":duration=" + std::to_string(seconds) + " " + quote((musicFolder() / name).string()));
}

std::vector<std::string> GameFolder::logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(logText());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the Windows game's log is a text file of CR LF lines
        }
        lines.push_back(line);
    }
    return lines;
}

bool GameFolder::waitForLogLine(const std::string& line, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The whole log is read again on every pass, and only an exact whole-line match counts.
        // The log is checked once before the deadline test, so even a zero timeout looks at it.
        for (const std::string& logged : logLines()) {
            if (logged == line) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sleepSeconds(0.05);
    }
}

std::string GameFolder::logText() const { return readFile(path() / "log.txt"); }

GameProcess::GameProcess(const GameFolder& folder, const std::vector<std::string>& args, bool withDisplay)
    : folder_(folder) {
    Launch launch;
    launch.withDisplay = withDisplay;
    start(args, launch);
}

GameProcess::GameProcess(const GameFolder& folder, const std::vector<std::string>& args, const Launch& launch)
    : folder_(folder) {
    start(args, launch);
}

void GameProcess::start(const std::vector<std::string>& args, const Launch& launch) {
    const GameFolder& folder = folder_;
    // The name is the text before the first '='; an entry with no '=' is its own name.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    const auto replaced = [&](const std::string& name) {
        for (const std::string& entry : launch.environment) {
            if (nameOf(entry) == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = nameOf(entry);
        // Drops inherited variables that are set again below or in launch.environment, so each
        // appears once. DISPLAY is dropped when the launch names its own display, and DISPLAY and
        // WAYLAND_DISPLAY are dropped when withDisplay is false.
        if (name == "XDG_RUNTIME_DIR" || name == "SDL_AUDIODRIVER" || name == "PULSE_SERVER" ||
            name == "PIPEWIRE_REMOTE" || name == "PIPEWIRE_RUNTIME_DIR" || name == "REDAVAVE_MESSAGE_BOXES" ||
            replaced(name) || (!launch.display.empty() && name == "DISPLAY") ||
            (!launch.withDisplay && (name == "DISPLAY" || name == "WAYLAND_DISPLAY"))) {
            continue;
        }
        environment.push_back(entry);
    }
    // Every start points XDG_RUNTIME_DIR at the folder's lock folder, whatever the launch says.
    environment.push_back("XDG_RUNTIME_DIR=" + folder.lockFolder().string());
    // The dummy audio driver is the default only when no sound server, no PipeWire remote and no
    // SDL_AUDIODRIVER of the launch's own is given.
    if (launch.soundServer.empty() && launch.pipewireRemote.empty() && !replaced("SDL_AUDIODRIVER")) {
        environment.push_back("SDL_AUDIODRIVER=dummy");
    }
    if (!launch.soundServer.empty()) {
        environment.push_back("PULSE_SERVER=" + launch.soundServer);
    }
    if (!launch.pipewireRemote.empty()) {
        environment.push_back("PIPEWIRE_REMOTE=" + launch.pipewireRemote);
    }
    if (launch.boxes != nullptr) {
        environment.push_back(std::string("REDAVAVE_MESSAGE_BOXES=") + launch.boxes);
    }
    // The launch's own entries come after those set above.
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    display_ = launch.display;
    if (!display_.empty()) {
        environment.push_back("DISPLAY=" + display_);
    }

    // envp and argv point into locals of this function, which stay alive until posix_spawn has
    // copied them.
    std::vector<char*> envp = cStrings(environment);

    std::vector<std::string> argvStrings;
    if (!launch.program.empty()) {
        argvStrings = {launch.program};
    } else {
#ifdef REDAVAVE_GAME_LAUNCHER
        // The launcher (wine) runs the game's copy in the test's folder.
        argvStrings = {REDAVAVE_GAME_LAUNCHER, (folder.path() / "redavave.exe").string()};
#else
        argvStrings = {REDAVAVE_GAME_BINARY};
#endif
    }
    // Kept before the arguments are appended: it is both argv[0] and the path handed to
    // posix_spawn.
    const std::string program = argvStrings.front();
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = cStrings(argvStrings);

    // Numbered by start, so two copies in one folder keep their own output.
    static int started = 0;
    // The count is shared by every GameProcess in the test binary, so the first start writes
    // stdout-1.txt, the second stdout-2.txt, and so on.
    ++started;
    const std::string out = (folder.path() / ("stdout-" + std::to_string(started) + ".txt")).string();
    const std::string err = (folder.path() / ("stderr-" + std::to_string(started) + ".txt")).string();
    outPath_ = out;
    errPath_ = err;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The game's working folder is the test folder unless the launch names another.
    const std::filesystem::path workingFolder = launch.workingFolder.empty() ? folder.path() : launch.workingFolder;
    // The child changes into this folder before exec, so relative paths in the game resolve
    // against it.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // posix_spawn does no PATH search, so program must be a path. On failure pid_ stays -1,
    // running() is false and waitForWindow returns 0.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

GameProcess::~GameProcess() {
    // running() reaps a game that has already exited, so only a live one is killed here.
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool GameProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // Like a shell, a death by signal is reported as 128 plus the signal, so SIGKILL gives
        // 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return true;
}

int GameProcess::waitForExit(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            // A timed-out game is killed and reaped here, and -1 is returned in place of its exit
            // code.
            return -1;
        }
        sleepSeconds(0.05);
    }
    return exitCode_;
}

unsigned long GameProcess::waitForWindow(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Stops once a window is found, the game has exited or the deadline passes. The id is cached,
    // so later calls return at once.
    while (window_ == 0 && running() && std::chrono::steady_clock::now() < deadline) {
        const std::string found =
            onDisplay("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " --name 'Redavave 1.3' 2>/dev/null");
        window_ = std::strtoul(found.c_str(), nullptr, 10);
        if (window_ == 0) {
            sleepSeconds(0.1);
        }
    }
    return window_;
}

bool GameProcess::focus() {
    if (window_ == 0) {
        return false;
    }
    int status = 0;
    onDisplay("xdotool windowfocus --sync " + std::to_string(window_) + " 2>&1", &status);
    return status == 0;
}

bool GameProcess::key(const std::vector<std::string>& keys) {
    if (window_ == 0) {
        return false;
    }
    // A failed focus still sends the keys, but the result is true only when the focus and every
    // key succeeded.
    int status = focus() ? 0 : 1;
    for (const std::string& name : keys) {
        int keyStatus = 0;
        // --delay waits 30 ms between keystrokes within one name's sequence.
        onDisplay("xdotool key --delay 30 " + quote(name) + " 2>&1", &keyStatus);
        status |= keyStatus;
    }
    return status == 0;
}

Image captureWindow(unsigned long window, const std::filesystem::path& file) {
    int status = 0;
    // Uses plain run rather than onDisplay, so the window is looked for on the test's own DISPLAY.
    run("import -depth 8 -window " + std::to_string(window) + " " + quote("ppm:" + file.string()) + " 2>&1", &status);
    return status == 0 ? readPpm(readFile(file)) : Image{};
}

Image GameProcess::screenshot(const std::filesystem::path& keepAs) {
    // The window of a game that has ended may linger (wine's does), and
    // import waits on it for good.
    if (window_ == 0 || !running()) {
        return {};
    }
    // One file per folder, overwritten by each call. keepLastScreenshot converts this same file,
    // so it has to run before the next screenshot.
    const std::filesystem::path file = folder_.path() / "screenshot.ppm";
    int status = 0;
    onDisplay("import -depth 8 -window " + std::to_string(window_) + " " + quote("ppm:" + file.string()) + " 2>&1",
              &status);
    if (status != 0) {
        return {};
    }
    if (!keepAs.empty()) {
        keepLastScreenshot(keepAs);
    }
    return readPpm(readFile(file));
}

void GameProcess::keepLastScreenshot(const std::filesystem::path& keepAs) const {
    std::filesystem::create_directories(keepAs.parent_path());
    run("convert " + quote((folder_.path() / "screenshot.ppm").string()) + " " + quote(keepAs.string()));
}

std::string GameProcess::onDisplay(const std::string& command, int* status) const {
    // The DISPLAY prefix applies to this one command only, leaving the test's environment
    // unchanged.
    return run(display_.empty() ? command : "DISPLAY=" + quote(display_) + " " + command, status);
}

VirtualScreen::VirtualScreen(int width, int height) {
    // Xvfb writes the number it took to this pipe once it is ready for clients.
    int ready[2] = {-1, -1};
    if (pipe(ready) != 0) {
        error_ = "no pipe for Xvfb";
        return;
    }
    // Xvfb receives the pipe's write end by its number through -displayfd.
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argvText = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
                                         "-noreset"};
    std::vector<char*> argv = cStrings(argvText);
    // Its output is of no use here; only its pipe end stays open in it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // The child closes the read end it does not use.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading, so the read loop ends at EOF if Xvfb exits
    // without writing.
    close(ready[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(ready[0]);
        error_ = "Xvfb cannot be started";
        return;
    }
    std::string number;
    char c = 0;
    // Reads one byte at a time up to the newline, so "1\n" gives the display ":1".
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    // The server process may still run here; pid_ is set, so the destructor still terminates it.
    if (number.empty()) {
        error_ = "Xvfb did not start a " + screen + " screen";
        return;
    }
    display_ = ":" + number;
}

VirtualScreen::~VirtualScreen() {
    if (pid_ > 0) {
        // SIGTERM, then a wait, so Xvfb is gone before the destructor returns.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string GameProcess::standardError() const { return readFile(errPath_); }
std::string GameProcess::standardOutput() const { return readFile(outPath_); }

}  // namespace e2e
