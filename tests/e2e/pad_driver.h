#pragma once

// A pad in the game's process: pad_preload.cpp, loaded into it, plugs in one
// of SDL's virtual controllers and presses its buttons as told here.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/pictures.h"

namespace e2e {

// Drives the library in the game: commands into a file of the game's folder,
// each answered once SDL's state shows it.
class PadDriver {
public:
    // `library`: pad_preload.cpp as built; `folder`: where the commands and replies go.
    PadDriver(const std::filesystem::path& folder, std::string library) : folder_(folder), library_(std::move(library)) {
        std::ofstream(folder_ / "pad-commands").flush();
    }

    // What the game's environment needs for the pad to be in it.
    std::vector<std::string> environment() const {
        return {"LD_PRELOAD=" + library_, "REDAVAVE_TEST_PAD=" + folder_.string()};
    }

    bool plug() { return send("plug"); }
    bool unplug() { return send("unplug"); }
    bool press(const std::string& button) { return send("button " + button + " 1"); }
    bool release(const std::string& button) { return send("button " + button + " 0"); }
    // A press whose answer may never come: the game ends on it.
    void pressLast(const std::string& button) { post("button " + button + " 1"); }

    const std::string& error() const { return error_; }

private:
    int post(const std::string& command) {
        const int number = ++sent_;
        const std::string line = std::to_string(number) + " " + command + "\n";
        const int fd = open((folder_ / "pad-commands").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t written = write(fd, line.data(), line.size());
            (void)written;
            close(fd);
        }
        return number;
    }

    bool send(const std::string& command) {
        const std::string number = std::to_string(post(command)) + " ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream replies(folder_ / "pad-replies");
            for (std::string line; std::getline(replies, line);) {
                if (line.rfind(number, 0) == 0) {
                    error_ = line.substr(number.size()) == "ok" ? "" : command + ": " + line;
                    return error_.empty();
                }
            }
            sleepFor(0.02);
        }
        error_ = command + ": no answer from the game's pad";
        return false;
    }

    std::filesystem::path folder_;
    std::string library_;
    int sent_ = 0;
    std::string error_;
};

}  // namespace e2e
