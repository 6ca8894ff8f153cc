#include "platform/clock/Clock.h"
#include "platform/lock/NamedLock.h"
#include "platform/paths/Paths.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <fstream>
#include <memory>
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
        struct stat st {};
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
    // Nor does the buttons' flag go there.
    {
        k470::platform::FlagFileStillImage sti;
        EXPECT_FALSE(sti.enableHwNotifications(k470::platform::kStillImageDeviceName, false));
        EXPECT_FALSE(std::filesystem::exists(
            k470::platform::FlagFileStillImage::flagFile(k470::platform::kStillImageDeviceName)));
    }
    k470::platform::paths::setRootOverride(root.path());
    if (savedTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
}

// The flag that holds the buttons off lasts as long as its holder: another reader sees it while the
// holder lives, and removes it once the holder is gone without switching back (a killed host), as it
// does an old flag nobody holds. Switching on removes only the caller's own flag.
TEST(NotificationFlag, LastsAsLongAsItsHolder) {
    using k470::platform::FlagFileStillImage;
    using k470::platform::kStillImageDeviceName;
    k470::test::TempRoot root;
    const std::filesystem::path flag = FlagFileStillImage::flagFile(kStillImageDeviceName);
    FlagFileStillImage reader;
    auto holder = std::make_unique<FlagFileStillImage>();
    ASSERT_TRUE(holder->enableHwNotifications(kStillImageDeviceName, false));
    std::string text;
    std::getline(std::ifstream(flag), text);
    EXPECT_EQ(text, "off " + std::to_string(::getpid()));
    EXPECT_FALSE(reader.hwNotificationsEnabled(kStillImageDeviceName));
    EXPECT_TRUE(reader.enableHwNotifications(kStillImageDeviceName, true));  // not the reader's to remove
    EXPECT_FALSE(reader.hwNotificationsEnabled(kStillImageDeviceName));
    EXPECT_FALSE(holder->hwNotificationsEnabled(kStillImageDeviceName));

    holder.reset();  // gone without switching on: its lock goes, its flag stays behind
    ASSERT_TRUE(std::filesystem::exists(flag));
    EXPECT_TRUE(reader.hwNotificationsEnabled(kStillImageDeviceName));
    EXPECT_FALSE(std::filesystem::exists(flag));

    std::ofstream(flag) << "off\n";  // left by a holder of old, which kept no lock
    EXPECT_TRUE(reader.hwNotificationsEnabled(kStillImageDeviceName));
    EXPECT_FALSE(std::filesystem::exists(flag));

    FlagFileStillImage again;
    ASSERT_TRUE(again.enableHwNotifications(kStillImageDeviceName, false));
    EXPECT_FALSE(reader.hwNotificationsEnabled(kStillImageDeviceName));
    EXPECT_TRUE(again.enableHwNotifications(kStillImageDeviceName, true));
    EXPECT_FALSE(std::filesystem::exists(flag));
    EXPECT_TRUE(reader.hwNotificationsEnabled(kStillImageDeviceName));
}
