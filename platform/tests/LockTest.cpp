#include "platform/lock/NamedLock.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <signal.h>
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

TEST(NamedLock, NameCannotLeaveTheLockFolder) {
    k470::test::TempRoot root;
    NamedLock lock("../../etc/passwd");
    EXPECT_EQ(lock.file().parent_path(), NamedLock::lockDir());
    EXPECT_TRUE(lock.tryLock(0));
}
