#include "platform/clock/Clock.h"
#include "platform/lock/NamedLock.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace k470::platform;

TEST(NamedLock, SecondProcessWaitsThenTakesItWhenTheHolderDies) {
    k470::test::TempRoot root;
    const std::string name = "Velkaro_K470 Twain User Interface";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        NamedLock lock(name);
        const char ok = lock.tryLock(0) ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        for (;;) pause();  // holds the lock until killed
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    NamedLock mine(name);
    EXPECT_FALSE(mine.tryLock(100));
    EXPECT_FALSE(mine.held());
    EXPECT_NE(mine.lastError().find("held by another process"), std::string::npos);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(mine.tryLock(0));
    EXPECT_TRUE(mine.held());

    // Within one process a second holder is refused too, and gets it after unlock.
    NamedLock other(name);
    EXPECT_FALSE(other.tryLock(0));
    mine.unlock();
    EXPECT_TRUE(other.tryLock(0));
    close(ready[0]);
    close(ready[1]);
}

// A process on virtual time still waits the wall time it asked for: the holder lets go in real time.
TEST(NamedLock, WaitRunsOnWallTimeUnderAVirtualClock) {
    k470::test::TempRoot root;  // virtual clock
    const std::string name = "wall time";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        NamedLock lock(name);
        const char ok = lock.tryLock(0) ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        realClock().sleepMs(60);
        _exit(0);  // the kernel lets the lock go
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    NamedLock mine(name);
    EXPECT_TRUE(mine.tryLock(5000)) << mine.lastError();
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(NamedLock, NameCannotLeaveTheLockFolder) {
    k470::test::TempRoot root;
    NamedLock lock("../../etc/passwd");
    EXPECT_EQ(lock.file().parent_path(), NamedLock::lockDir());
    EXPECT_TRUE(lock.tryLock(0));
}

// Without a runtime folder and with a root that can hold no file, the lock lives in the user's private
// folder under the temporary folder; where even that is not private, no lock is made and the failure
// says so rather than blaming another holder.
TEST(NamedLock, ARootThatCanNotHoldTheLockFallsBackToAPrivateFolder) {
    k470::test::TempRoot root;
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::filesystem::path tmp = root.path() / "tmp";
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // A root below a plain file: nothing can be created in it, whoever runs the test.
    std::ofstream(root.path() / "plain") << "x";
    k470::platform::paths::setRootOverride(root.path() / "plain" / "root");

    const std::filesystem::path mine = tmp / ("k470-run-" + std::to_string(::getuid()));
    {
        NamedLock lock("scanner");
        EXPECT_EQ(lock.file().parent_path(), mine);
        EXPECT_TRUE(lock.tryLock(0)) << lock.lastError();
        struct stat st{};
        ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    // Someone else's (or an open) folder of that name is not used.
    std::filesystem::permissions(mine, std::filesystem::perms::all);
    {
        NamedLock lock("scanner");
        EXPECT_FALSE(lock.tryLock(0));
        EXPECT_FALSE(lock.heldElsewhere());
        EXPECT_NE(lock.lastError().find("not private to this user"), std::string::npos) << lock.lastError();
    }
    k470::platform::paths::setRootOverride(root.path());
    if (savedTmp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", savedTmp.c_str(), 1);
}
