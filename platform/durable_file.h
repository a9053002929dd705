#pragma once

// Files the game keeps for the player, written so that no crash, kill, power
// cut, full disk or second copy of the game can leave them half written or lost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Where the folder part of `path` ends: its last separator ('/', and '\\'
// where that is one too), npos when it has none.
std::size_t lastSeparator(const std::string& path);

// Where a player's file really is. The name may be a link (into a synced or
// encrypted folder, say), or a link to a link: `path` is then the name the
// last link leads to, and the file is read, replaced and kept beside there.
// `dangling` when a link leads to no file (that folder not mounted yet).
struct FileTarget {
    std::string path;
    bool dangling = false;
};
// False with `error` for a name that cannot be followed (a loop of links).
bool findTarget(const char* path, FileTarget& target, std::string* error);
// The same for a file about to be written: a dangling link fails too, with
// `error` saying where it leads.
bool findTargetToWrite(const char* path, FileTarget& target, std::string* error);

// Where replaceFile stands at each step; a test's hook may stop it there.
enum class ReplaceStep {
    tempWritten,  // the whole new content is in the temporary file and flushed
    renamed,      // the temporary file has taken the old one's name
};
using ReplaceHook = bool (*)(ReplaceStep step);  // false fails the write at that step

// Writes `size` bytes as the whole new content of the file `path` leads to
// (itself, or a link's target, the link staying a link): into a temporary
// file made beside it (never an existing one) and held by this writer while
// it lives, flushed to disk, given the old file's mode and owners, then
// renamed over the target and the folder flushed.
// Afterwards the target holds either its old content or the new, complete.
// False with `error` set when it could not be done (a dangling link among
// the reasons); the old file is then as it was. A folder that cannot be
// flushed after the rename leaves the new file in place: the write is done,
// and `notFlushed` says why a power cut soon could still take it back.
// `hook`, for tests, is called at each step.
bool replaceFile(const char* path, const void* data, std::size_t size, std::string* error,
                 ReplaceHook hook = nullptr, std::string* notFlushed = nullptr);

// The temporary file of a write to `target`: "<target>.new-<process>-<n>",
// never the same twice in a process, so that a name seen once by another
// copy never comes back as a later write's.
std::string temporaryName(const std::string& target, unsigned long process);

// Removes a temporary file of replaceFile unless a live writer holds it, on
// this machine or another sharing the folder.
enum class Removal { removed, held, failed };
Removal removeUnheldTemporary(const char* path);

// Removes the temporary files beside `target` (the file a link leads to) of
// writes a crash or a kill cut short, leaving those a live writer holds
// (another copy's write going on); returns the paths removed.
std::vector<std::string> removeUnfinishedWrites(const std::string& target);

// Deletes a file the game made itself.
bool removeFile(const char* path);

// Reads the whole file. False when it does not exist (`missing` set) or cannot be read.
bool readWholeFile(const char* path, std::string& content, bool* missing, std::string* error);

// Keeps the file's content, byte for byte, under "<path>.damaged-<n>" with the
// lowest free n (never over an existing file), flushed to disk, while `path`
// itself stays as it is. `newName` gets the name. False with `error` when it could not.
bool keepCopy(const char* path, std::string* newName, std::string* error);

// An exclusive lock on a file of its own (made when missing, never removed),
// shared by every copy of the game that reaches it, on other machines too.
// The system drops it with the process, so a crash never leaves it held.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `seconds` for the lock. False with `error` when it stayed
    // held by another, or the lock file cannot be made. A lock file made now
    // takes the mode and group of `sharedLike`, the file it guards, where
    // there is one (so that every user who may write that file may take the
    // lock), else 0666 under the umask.
    bool take(const char* path, double seconds, std::string* error, const char* sharedLike = nullptr);
    void release();

private:
    enum class Try { taken, held, failed };
    // Each system's own: the lock file opened (made when missing; -1 with
    // `error` when it cannot be), one try at its lock, and its closing.
    static std::intptr_t openLockFile(const char* path, const char* sharedLike, std::string* error);
    static Try tryOnce(std::intptr_t file, const char* path, std::string* error);
    static void closeLockFile(std::intptr_t file);

    std::intptr_t handle_ = -1;
};

}  // namespace plat
