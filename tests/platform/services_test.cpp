// Platform services that need no window: boxes, the instance lock, clocks,
// the cursor counter and the screen-size override.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "tests/diag/working_folder.h"
#include "tests/support/test_env.h"

using namespace plat;

namespace {

// The lock folder (XDG_RUNTIME_DIR) and a holder killed from outside are the
// POSIX lock's; the Windows lock, a named mutex, has its cases below.
#ifndef _WIN32
// Points the lock at a folder of its own, so tests never meet a running game.
class LockFolder {
public:
    // Members are built in declaration order, so folder_ exists before variable_ points
    // XDG_RUNTIME_DIR at its path; on destruction the variable is restored first and the folder
    // goes after.
    LockFolder() : variable_("XDG_RUNTIME_DIR", folder_.path().c_str()) {}

private:
    WorkingFolder folder_;
    testenv::Scoped variable_;
};

// A second create of a held name still returns a handle, with exists set to true. Closing that
// handle must leave the first holder's lock in place, which the third create checks. Names are
// independent, and closing the first holder frees the name.
TEST(InstanceLockTest, OnlyOneHolderAtATime) {
    LockFolder folder;
    bool exists = true;
    InstanceLock* first = createInstanceLock("Rodadi Engine", &exists);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);

    InstanceLock* second = createInstanceLock("Rodadi Engine", &exists);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(exists);
    closeInstanceLock(second);  // owns nothing: must not free the first holder's lock

    InstanceLock* third = createInstanceLock("Rodadi Engine", &exists);
    EXPECT_TRUE(exists);
    closeInstanceLock(third);

    InstanceLock* other = createInstanceLock("Another Name", &exists);
    EXPECT_FALSE(exists);
    closeInstanceLock(other);

    closeInstanceLock(first);
    InstanceLock* again = createInstanceLock("Rodadi Engine", &exists);
    EXPECT_FALSE(exists);
    closeInstanceLock(again);
}

// A forked child takes the lock and reports through the pipe. The parent blocks on read until
// then, so it never probes before the child holds the lock.
TEST(InstanceLockTest, AKilledHolderLeavesNothingStuck) {
    LockFolder folder;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool exists = false;
        createInstanceLock("Rodadi Engine", &exists);
        // 'y' means the child took the lock as its first holder.
        const char byte = exists ? 'n' : 'y';
        (void)!write(ready[1], &byte, 1);
        pause();  // killed below, never returns
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    bool exists = false;
    closeInstanceLock(createInstanceLock("Rodadi Engine", &exists));
    EXPECT_TRUE(exists) << "the child holds it while it lives";

    // SIGKILL gives the child no chance to call closeInstanceLock; waitpid reaps it, so the
    // process is gone before the next create tries the name.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    InstanceLock* after = createInstanceLock("Rodadi Engine", &exists);
    EXPECT_NE(after, nullptr);
    EXPECT_FALSE(exists);
    closeInstanceLock(after);
    close(ready[0]);
    close(ready[1]);
}

// XDG_RUNTIME_DIR names a regular file, so no lock can be made under it. Create returns null and
// still writes false to exists, which starts true to show the write.
TEST(InstanceLockTest, UnusableFolderGivesNoLock) {
    WorkingFolder folder;
    folder.write("not-a-folder", "x");
    const std::string file = (folder.path() / "not-a-folder").string();
    testenv::Scoped variable("XDG_RUNTIME_DIR", file.c_str());
    bool exists = true;
    EXPECT_EQ(createInstanceLock("Rodadi Engine", &exists), nullptr);
    EXPECT_FALSE(exists);
}
#else
// The Windows lock is the named mutex "Rodadi Engine" (its sharing is covered
// in files_test.cpp): a copy that ends without letting go must not keep the
// name taken.
TEST(InstanceLockDeathTest, AHolderThatEndsWithoutLettingGoLeavesTheNameFree) {
    // With this style the death statement runs in a separate child process, which takes the lock
    // and ends with std::_Exit, skipping destructors and atexit handlers, so nothing there closes
    // the lock.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 3 and print holds it on stderr, meaning it got the name.
    EXPECT_EXIT(
        {
            bool exists = true;
            createInstanceLock("Rodadi Engine", &exists);
            std::fprintf(stderr, exists ? "found it taken\n" : "holds it\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "holds it");
    bool exists = true;
    InstanceLock* after = createInstanceLock("Rodadi Engine", &exists);
    EXPECT_NE(after, nullptr);
    EXPECT_FALSE(exists);
    closeInstanceLock(after);
}
#endif  // _WIN32

struct Box {
    std::string text;
    std::string title;
    std::uint32_t flags = 0;
    int count = 0;
} lastBox;

int recordBox(const char* text, const char* title, std::uint32_t flags) {
    // Each call replaces the fields, carries the count forward by one and answers IDOK.
    lastBox = {text, title, flags, lastBox.count + 1};
    return IDOK;
}

TEST(MessageBoxTest, RecordingBackendReplacesTheRealBoxUntilReset) {
    lastBox = {};
    setMessageBoxBackend(recordBox);
    EXPECT_EQ(messageBox(nullptr, "text", "title", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(lastBox.text, "text");
    EXPECT_EQ(lastBox.title, "title");
    EXPECT_EQ(lastBox.flags, MB_OK | MB_ICONERROR);

    // A null backend restores the default. With REDAVAVE_MESSAGE_BOXES set to stderr, it prints
    // title, colon and text on one line and answers IDOK.
    setMessageBoxBackend(nullptr);
    {
        testenv::Scoped toStderr("REDAVAVE_MESSAGE_BOXES", "stderr");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(messageBox(nullptr, "Could Not Create Window!", "Window Error", MB_OK), IDOK);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Window Error: Could Not Create Window!\n");
    }
    // Still one call: the stderr box never reached recordBox, so resetting the backend really
    // removed it.
    EXPECT_EQ(lastBox.count, 1);
}

TEST(TimerTest, CountersAdvanceAndTheHighResolutionOneCanBeMissing) {
    std::int64_t frequency = 0;
    ASSERT_TRUE(queryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 0);

    std::int64_t before = 0;
    std::int64_t after = 0;
    ASSERT_TRUE(queryPerformanceCounter(&before));
    const std::uint32_t msBefore = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(queryPerformanceCounter(&after));
    const std::uint32_t msAfter = timeGetTime();
    // Ticks divided by ticks per second: with a frequency of 1000000000 and 30000000 ticks between
    // the reads, seconds is 0.03.
    const double seconds = static_cast<double>(after - before) / static_cast<double>(frequency);
    EXPECT_GE(seconds, 0.029);
    EXPECT_LT(seconds, 1.0);
    // Unsigned subtraction keeps the difference right even if the 32-bit millisecond count wraps
    // between the reads.
    EXPECT_GE(msAfter - msBefore, 29u);
    EXPECT_LT(msAfter - msBefore, 1000u);

    disablePerformanceCounter(true);
    EXPECT_FALSE(queryPerformanceFrequency(&frequency));
    EXPECT_FALSE(queryPerformanceCounter(&after));
    disablePerformanceCounter(false);
    EXPECT_TRUE(queryPerformanceFrequency(&frequency));
}

TEST(CursorTest, CounterHidesBelowZeroAndCountsEveryCall) {
    // showCursor returns the counter after its change, so start is the value before this first
    // call. If it was 0, the calls return 1, 0, -1, -2, -1 and 0, and the counter ends where it
    // began.
    const int start = showCursor(true) - 1;
    EXPECT_EQ(showCursor(false), start);
    EXPECT_EQ(showCursor(false), start - 1);
    EXPECT_EQ(showCursor(false), start - 2);
    EXPECT_EQ(showCursor(true), start - 1);
    EXPECT_EQ(showCursor(true), start);
}

TEST(SystemMetricsTest, OverrideStandsInForTheDisplay) {
    // The override stands in for the display's size until 0 by 0 clears it. Without DISPLAY there
    // is then no size, and displayError gives a message.
    overrideScreenSize(1920, 1080);
    EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), 1080);
    overrideScreenSize(0, 0);
    if (std::getenv("DISPLAY") == nullptr) {
        EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 0) << "no display: no size";
        EXPECT_NE(displayError(), nullptr);
    }
}

// Whole parts compared in turn: 2.0.18 onwards, the 2.32 of sdl2-compat too.
TEST(SdlVersionTest, TheOldestSupportedAndEverythingAfterIt) {
    struct Case {
        int major, minor, patch;
        bool supported;
    };
    // Major decides first, then minor, then patch. 1.3.30 fails on its major 1 before 3 or 30 are
    // looked at, while 2.1.0 passes on minor 1 above 0 whatever its patch.
    for (const Case& c : {Case{2, 0, 17, false}, Case{2, 0, 18, true}, Case{2, 0, 20, true}, Case{1, 3, 30, false},
                          Case{2, 1, 0, true}, Case{2, 32, 74, true}, Case{3, 0, 0, true}, Case{0, 9, 99, false}}) {
        EXPECT_EQ(sdlVersionSupported(c.major, c.minor, c.patch), c.supported)
            << c.major << "." << c.minor << "." << c.patch;
    }
    EXPECT_EQ(sdlTooOld(), nullptr) << "the SDL the tests run with is supported";
}

}  // namespace
