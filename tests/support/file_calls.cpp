/*
 * Stands in for the C library's write, fsync, fstat, fstat64, rename, link and unlink by defining
 * them in the program and forwarding each to the next definition found through dlsym. While a
 * Recording lives, the recording flag sends write, fsync, rename, link and unlink through pass.
 * There failureFor either arms an error in place of the real call or lets the call run, and
 * noteDone logs the call together with whether the watched file exists. fstat only runs a one-shot
 * hook that beforeFstat sets. All state is file-wide and kept under one mutex, except the flag,
 * which is atomic.
 */
#include "tests/support/file_calls.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace filecalls {

namespace {

// Read without the lock, so calls made while no Recording lives never touch the mutex; the
// constructor sets it last and the destructor clears it first.
std::atomic<bool> recording{false};
std::mutex guard;
std::vector<Call> noted;  // guarded
std::string watched;          // guarded
std::string failName, failPart;  // guarded
int failCode = 0;             // guarded
bool failWhole = false;       // guarded
std::string fstatPart;               // guarded
std::function<void()> beforeFstatRun;  // guarded

template <typename Function>
Function real(const char* name) {
    // RTLD_NEXT skips this program's own definition, so the wrapper reaches the library's function
    // instead of calling itself.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Resolves a descriptor to its path through its /proc/self/fd link; readlink writes no terminator,
// hence the length-built string, and a failure gives an empty path.
std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = readlink(link, path, sizeof path);
    return length < 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
}

// The error the call is to fail with, or 0 for none.
int failureFor(const char* name, const std::string& path) {
    std::lock_guard<std::mutex> lock(guard);
    // With part "save" and whole false, "/tmp/a/save.tmp" matches; with whole true only the exact
    // path "save" does.
    const bool matches = failWhole ? path == failPart : path.find(failPart) != std::string::npos;
    return failCode != 0 && failName == name && matches ? failCode : 0;
}

void noteDone(const char* name, std::string path, const char* to) {
    std::lock_guard<std::mutex> lock(guard);
    struct stat status {};
    // stat is not among the wrapped calls, so this check logs nothing; with no watched file the
    // flag is false.
    const bool there = !watched.empty() && stat(watched.c_str(), &status) == 0;
    noted.push_back({name, std::move(path), to, there});
}

}  // namespace

Recording::Recording(std::string file) {
    std::lock_guard<std::mutex> lock(guard);
    // failName, failPart and fstatPart are left as they were; a zero failCode and an empty hook
    // already disarm them.
    noted.clear();
    watched = std::move(file);
    failCode = 0;
    beforeFstatRun = nullptr;
    recording = true;
}

Recording::~Recording() {
    recording = false;
    std::lock_guard<std::mutex> lock(guard);
    failCode = 0;
    beforeFstatRun = nullptr;
}

std::vector<Call> Recording::calls() const {
    std::lock_guard<std::mutex> lock(guard);
    // A copy, so the caller can read it while other threads keep noting calls.
    return noted;
}

void Recording::fail(const char* name, const std::string& part, int code, bool whole) {
    std::lock_guard<std::mutex> lock(guard);
    failName = name;
    failPart = part;
    failCode = code;
    failWhole = whole;
}

void Recording::beforeFstat(const std::string& part, std::function<void()> first) {
    std::lock_guard<std::mutex> lock(guard);
    fstatPart = part;
    beforeFstatRun = std::move(first);
}

namespace {

// The run asked for at this fstat, taken so that it runs once, outside the guard.
void runBeforeFstat(int fd) {
    if (!recording) {
        return;
    }
    std::function<void()> run;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (beforeFstatRun && pathOf(fd).find(fstatPart) != std::string::npos) {
            // Swapping empties the stored hook, so it fires only once; it runs after the lock is
            // released because it may itself make wrapped calls, which take the non-recursive
            // mutex.
            run.swap(beforeFstatRun);
        }
    }
    if (run) {
        run();
    }
}

}  // namespace

// Makes the call, or fails it as asked, and notes it.
template <typename Result, typename Call>
Result pass(const char* name, const std::string& path, const char* to, Call call) {
    if (!recording) {
        return call();
    }
    int code = failureFor(name, path);
    // An armed failure skips the real call entirely: for example, fail("rename", "save", ENOSPC)
    // makes rename return -1 with errno ENOSPC, leaves the files untouched, and still notes the
    // call.
    Result result = static_cast<Result>(-1);
    if (code == 0) {
        result = call();
        // errno is taken right after the call because noteDone's stat and allocation may change
        // it; it is put back before returning.
        code = errno;
    }
    noteDone(name, path, to);
    errno = code;
    return result;
}

}  // namespace filecalls

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    // Resolved once, at the first call; static initialisation is thread-safe.
    static const auto next = filecalls::real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!filecalls::recording) {
        return next(fd, data, size);
    }
    // The readlink in pathOf is paid only while recording.
    return filecalls::pass<ssize_t>("write", filecalls::pathOf(fd), "", [&] { return next(fd, data, size); });
}

int fsync(int fd) {
    static const auto next = filecalls::real<int (*)(int)>("fsync");
    if (!filecalls::recording) {
        return next(fd);
    }
    return filecalls::pass<int>("fsync", filecalls::pathOf(fd), "", [&] { return next(fd); });
}

// Both names, for code built with either size of file offsets.
int fstat(int fd, struct stat* status) noexcept {
    static const auto next = filecalls::real<int (*)(int, struct stat*)>("fstat");
    // fstat is neither logged nor failed; the hook runs before the real call.
    filecalls::runBeforeFstat(fd);
    return next(fd, status);
}

int fstat64(int fd, struct stat64* status) noexcept {
    static const auto next = filecalls::real<int (*)(int, struct stat64*)>("fstat64");
    filecalls::runBeforeFstat(fd);
    return next(fd, status);
}

int rename(const char* from, const char* to) noexcept {
    static const auto next = filecalls::real<int (*)(const char*, const char*)>("rename");
    // For rename and link the path is the source and `to` the new name; there is no descriptor, so
    // no lookup is needed.
    return filecalls::pass<int>("rename", from, to, [&] { return next(from, to); });
}

int link(const char* from, const char* to) noexcept {
    static const auto next = filecalls::real<int (*)(const char*, const char*)>("link");
    return filecalls::pass<int>("link", from, to, [&] { return next(from, to); });
}

int unlink(const char* path) noexcept {
    static const auto next = filecalls::real<int (*)(const char*)>("unlink");
    return filecalls::pass<int>("unlink", path, "", [&] { return next(path); });
}

}  // extern "C"
