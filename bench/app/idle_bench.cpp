// What the game costs while it is and while it is not looked at: the real
// game in a window on an X server of its own with a window manager
// (openbox), its CPU use (a share of one core, from /proc/<pid>/stat; the
// main loop's thread on its own beside the whole process, whose sound output
// mixes at the device's pace whatever the window does) and the pictures it
// presents a second (counted by the preloaded swap probe), side
// by side in one run: the song menu focused, a song playing, another window
// focused, the game paused, the game minimised; and the song menu of the game
// with its frame cap lifted (REDAVAVE_UNCAPPED=1), as it ran before the cap.
// A display that does not say its refresh rate is taken as 60 Hz. The sound
// goes to SDL's dummy device, or to the PulseAudio server named by
// REDAVAVE_SOUND_SERVER.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/bench_world.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kMeasureSeconds = 5.0;
// The game's window takes the whole screen. A small one: the software
// renderer draws the uncapped menu well above any refresh rate even on a
// busy machine, so that the cap has something to cap.
constexpr const char* kScreen = "640x480x24";
// After a change of state, before its measurement: the change takes effect.
constexpr double kSettleSeconds = 1.5;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Starts `argv` in `folder` (standard output and error to files there) with
// this process's environment; its process id, -1 when it did not start.
pid_t spawn(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (std::string& arg : text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (folder / (fs::path(args[0]).filename().string() + ".out")).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void stop(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// CPU seconds so far of the process, all its threads (from /proc/<pid>/stat),
// or of one of its threads (/proc/<pid>/task/<tid>/stat).
double cpuSeconds(const std::string& statFile) {
    std::ifstream in(statFile);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold spaces, in brackets.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Swaps the probe noted between two monotonic times.
int swapsBetween(const fs::path& probeFile, long long from, long long to) {
    std::ifstream in(probeFile);
    int swap = 0;
    long long at = 0;
    int drawn = 0;
    long long cpu = 0;
    int count = 0;
    while (in >> swap >> at >> drawn >> cpu) {
        count += at >= from && at < to ? 1 : 0;
    }
    return count;
}

struct Figures {
    double cpuShare = -1.0;      // of one core, the whole process
    double loopCpuShare = -1.0;  // of one core, the main loop's thread
    double framesPerSecond = -1.0;
};

// The X server and its window manager, on a display number of our own.
class Desktop {
public:
    explicit Desktop(const fs::path& folder) : folder_(folder) {
        for (int n = 420; n < 600 && display_.empty(); ++n) {
            if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
                !fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                display_ = ":" + std::to_string(n);
            }
        }
        if (display_.empty() || run("command -v openbox").empty()) {
            error_ = "no free display number, or openbox is missing (scripts/install-deps.sh installs it)";
            return;
        }
        xvfb_ = spawn({"Xvfb", display_, "-screen", "0", kScreen, "-nolisten", "tcp"}, folder_);
        setenv("DISPLAY", display_.c_str(), 1);
        // A busy machine may take its time over both.
        for (int i = 0; i < 300 && run("xdpyinfo >/dev/null 2>&1 && echo up") != "up\n"; ++i) {
            sleepFor(0.1);
        }
        windowManager_ = spawn({"openbox", "--sm-disable"}, folder_);
        for (int i = 0; i < 300 && run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") ==
                                       std::string::npos;
             ++i) {
            sleepFor(0.1);
        }
        if (run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos) {
            error_ = "Xvfb with openbox did not come up on " + display_;
        }
    }
    ~Desktop() {
        stop(other_);
        stop(windowManager_);
        stop(xvfb_);
    }
    const std::string& error() const { return error_; }

    // Another window, which takes the focus.
    bool focusAnotherWindow() {
        if (other_ < 0) {
            other_ = spawn({"xmessage", "-name", "idle_bench_other", "-geometry", "300x100+10+10", "another window"},
                           folder_);
        }
        const std::string id = firstLine(run("timeout 20 xdotool search --sync --onlyvisible --classname idle_bench_other"));
        return !id.empty() && run("xdotool windowactivate --sync " + id + " 2>&1; echo $?") == "0\n";
    }

private:
    fs::path folder_;
    std::string display_;
    std::string error_;
    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    pid_t other_ = -1;
};

class RunningGame {
public:
    RunningGame(benchworld::Folder& folder, bool uncapped) : folder_(folder) {
        probe_ = folder.path() / "swaps.txt";
        fs::remove(probe_);
        setenv("LD_PRELOAD", REDAVAVE_SWAP_PROBE, 1);
        setenv("REDAVAVE_PROBE_OUT", probe_.c_str(), 1);
        unsetenv("REDAVAVE_PROBE_SWAPS");
        unsetenv("REDAVAVE_PROBE_DRAWN");
        // The sound output mixes at its device's pace, drawn or not: on the
        // run's PulseAudio where test.sh names one, as on a player's desktop.
        if (const char* server = std::getenv("REDAVAVE_SOUND_SERVER")) {
            unsetenv("SDL_AUDIODRIVER");
            setenv("PULSE_SERVER", server, 1);
        } else {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
        setenv("REDAVAVE_MESSAGE_BOXES", "stderr", 1);
        setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
        if (uncapped) {
            setenv("REDAVAVE_UNCAPPED", "1", 1);
        } else {
            unsetenv("REDAVAVE_UNCAPPED");
        }
        pid_ = spawn({REDAVAVE_GAME_BINARY, "-window"}, folder.path());
        unsetenv("LD_PRELOAD");
        if (pid_ > 0) {
            window_ = firstLine(run("timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) +
                                    " --name Redavave 2>/dev/null"));
        }
        for (int i = 0; i < 300 && !window_.empty() && !logHas("#Initalized Audio"); ++i) {
            sleepFor(0.1);
        }
        if (window_.empty() || !logHas("#Initalized Audio")) {
            error_ = "the game did not start: " + log();
        }
    }
    ~RunningGame() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& error() const { return error_; }

    bool activate() { return run("xdotool windowactivate --sync " + window_ + " 2>&1; echo $?") == "0\n"; }
    bool minimise() { return run("xdotool windowminimize --sync " + window_ + " 2>&1; echo $?") == "0\n"; }
    bool key(const std::string& name) {
        return activate() && run("xdotool key --delay 30 " + name + " 2>&1; echo $?") == "0\n";
    }

    Figures measure() {
        sleepFor(kSettleSeconds);
        const long long from = monotonicNs();
        const std::string process = "/proc/" + std::to_string(pid_) + "/stat";
        const std::string loop = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat";
        const double cpuBefore = cpuSeconds(process);
        const double loopBefore = cpuSeconds(loop);
        sleepFor(kMeasureSeconds);
        const double cpuAfter = cpuSeconds(process);
        const double loopAfter = cpuSeconds(loop);
        const long long to = monotonicNs();
        const double seconds = static_cast<double>(to - from) / 1e9;
        return {(cpuAfter - cpuBefore) / seconds, (loopAfter - loopBefore) / seconds,
                swapsBetween(probe_, from, to) / seconds};
    }

    bool logHas(const std::string& line) const { return log().find(line) != std::string::npos; }
    std::string log() const {
        std::ifstream in(folder_.path() / "log.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    benchworld::Folder& folder_;
    fs::path probe_;
    pid_t pid_ = -1;
    std::string window_;
    std::string error_;
};

void BM_CpuAndFramesShownAndAway(benchmark::State& state) {
    static benchworld::Folder* folder = [] {
        auto* f = new benchworld::Folder;
        if (f->ready()) {
            f->addSong("Long Tone.ogg", fixtures::AudioFormat::Ogg, fixtures::tone(220.0, 60.0));
            fs::create_directories(f->path() / "runtime");
            fs::permissions(f->path() / "runtime", fs::perms::owner_all);
        }
        return f;
    }();
    if (!folder->ready()) {
        state.SkipWithError(folder->error().c_str());
        return;
    }
    const char* previousDisplay = std::getenv("DISPLAY");
    const std::string restoreDisplay = previousDisplay != nullptr ? previousDisplay : "";
    Desktop desktop(folder->path());
    if (!desktop.error().empty()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    struct Row {
        const char* state;
        Figures figures;
    };
    std::vector<Row> rows;
    std::string failure;
    for (auto _ : state) {
        {
            RunningGame uncapped(*folder, true);
            if (!uncapped.error().empty() || !uncapped.activate()) {
                failure = "uncapped: " + uncapped.error();
                break;
            }
            rows.push_back({"song menu, focused, cap lifted", uncapped.measure()});
        }
        RunningGame game(*folder, false);
        if (!game.error().empty()) {
            failure = game.error();
            break;
        }
        struct Step {
            const char* state;
            std::function<bool()> reach;
            const char* unreached;
        };
        const Step steps[] = {
            {"song menu, focused", [&] { return game.activate(); }, "the game did not take the focus"},
            {"song playing", [&] { return game.key("Return"); }, "Return did not reach the game"},
            {"another window focused", [&] { return desktop.focusAnotherWindow(); },
             "the other window did not take the focus"},
            // Back to the game, which paused the song when it lost the focus.
            {"paused", [&] { return game.activate(); }, "the game did not take the focus back"},
            {"minimised", [&] { return game.minimise(); }, "the game was not minimised"},
        };
        for (const Step& step : steps) {
            if (!step.reach()) {
                failure = step.unreached;
                break;
            }
            rows.push_back({step.state, game.measure()});
        }
    }
    if (!restoreDisplay.empty()) {
        setenv("DISPLAY", restoreDisplay.c_str(), 1);
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const char* server = std::getenv("REDAVAVE_SOUND_SERVER");
    std::printf("\nsound to %s\n", server != nullptr ? server : "SDL's dummy device");
    std::printf("%-32s %18s %18s %18s\n", "state", "CPU, % of a core", "of it main loop", "frames presented/s");
    for (const Row& row : rows) {
        std::printf("%-32s %18.1f %18.1f %18.1f\n", row.state, row.figures.cpuShare * 100.0,
                    row.figures.loopCpuShare * 100.0, row.figures.framesPerSecond);
    }
    const char* names[] = {"uncapped_menu", "menu", "playing", "other_window", "paused", "minimised"};
    for (std::size_t i = 0; i < rows.size() && i < std::size(names); ++i) {
        state.counters[std::string(names[i]) + "_cpu_pct"] = rows[i].figures.cpuShare * 100.0;
        state.counters[std::string(names[i]) + "_loop_cpu_pct"] = rows[i].figures.loopCpuShare * 100.0;
        state.counters[std::string(names[i]) + "_fps"] = rows[i].figures.framesPerSecond;
    }
    if (rows.size() >= 2) {
        state.counters["menu_cpu_of_uncapped"] = rows[1].figures.cpuShare / rows[0].figures.cpuShare;
    }
}
BENCHMARK(BM_CpuAndFramesShownAndAway)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
