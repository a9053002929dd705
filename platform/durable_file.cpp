// What the file services share on every system: a link followed for a
// write, the temporary files' names and the removal of those left behind,
// and the wait for a lock.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/durable_file.h"
#include "platform/files.h"

namespace plat {

namespace {

// "<digits>-<digits>": the process and attempt of a temporary file's name.
bool temporarySuffix(const char* text) {
    const char* dash = std::strchr(text, '-');
    if (dash == nullptr || dash == text || dash[1] == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (c != dash && (*c < '0' || *c > '9')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool findTargetToWrite(const char* path, FileTarget& target, std::string* error) {
    if (!findTarget(path, target, error)) {
        return false;
    }
    if (target.dangling && error != nullptr) {
        *error = std::string(path) + " is a link to " + target.path + ", which is missing";
    }
    return !target.dangling;
}

std::string temporaryName(const std::string& target, unsigned long process) {
    static std::atomic<unsigned long> made{0};
    return target + ".new-" + std::to_string(process) + "-" + std::to_string(made++);
}

std::vector<std::string> removeUnfinishedWrites(const std::string& target) {
    // One that no writer holds is a write a crash or a kill cut short, and
    // the file it was to replace is whole.
    const std::size_t slash = lastSeparator(target);
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
    std::vector<std::string> removed;
    for (const std::string& name : listFiles(folder.c_str(), [](const char*) { return true; })) {
        if (name.compare(0, prefix.size(), prefix) == 0 && temporarySuffix(name.c_str() + prefix.size())) {
            const std::string temporary = folder + "/" + name;
            if (removeUnheldTemporary(temporary.c_str()) == Removal::removed) {
                removed.push_back(temporary);
            }
        }
    }
    return removed;
}

bool FileLock::take(const char* path, double seconds, std::string* error, const char* sharedLike) {
    release();
    const std::intptr_t file = openLockFile(path, sharedLike, error);
    if (file == -1) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const Try got = tryOnce(file, path, error);
        if (got == Try::taken) {
            handle_ = file;
            return true;
        }
        if (got == Try::failed || std::chrono::steady_clock::now() >= until) {
            if (got == Try::held && error != nullptr) {
                *error = std::string(path) + " stayed locked by another copy of the game";
            }
            closeLockFile(file);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FileLock::release() {
    if (handle_ != -1) {
        closeLockFile(handle_);  // the lock goes with the file's closing
        handle_ = -1;
    }
}

}  // namespace plat
