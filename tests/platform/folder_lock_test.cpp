/*
 * Checks a lock on a folder that is held through a lock file, both between objects of one process
 * and between processes. The fixture points the program folder at a temporary folder and names the
 * lock file there. For the case of two processes a forked child takes the lock, reports over a
 * pipe and waits until the test kills it.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FolderLock;
using testsupport::TempDir;

class FolderLockTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::fs::SetProgramFolderForTesting(dir_.path()); }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }
    std::string LockFile() const { return dir_.path() + "\\Mastrel.lock"; }
    TempDir dir_;
};

// A process that takes the lock and then waits to be killed.
pid_t HoldInAnotherProcess(const std::string& lockFile) {
    // The pipe makes the parent wait until the child has tried the lock. Without it the parent
    // could get there first and take the lock itself.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    // The child stays in this block until it is killed. If it left, it would go on running the
    // tests as a second copy of the parent.
    if (child == 0) {
        ::close(ready[0]);
        FolderLock lock;
        const char taken = lock.Lock(lockFile) == FolderLock::Result::kLocked ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // Stays 'n' if the child ends without writing, because the read then meets the end of the
    // pipe. That end is seen only because the parent has closed its own write side.
    char taken = 'n';
    (void)!::read(ready[0], &taken, 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    return child;
}

TEST_F(FolderLockTest, OneHolderAtATimeInThisProcess) {
    FolderLock first, second;
    EXPECT_EQ(first.Lock(LockFile()), FolderLock::Result::kLocked);
    EXPECT_TRUE(first.IsLocked());
    EXPECT_EQ(second.Lock(LockFile()), FolderLock::Result::kHeldElsewhere);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    EXPECT_FALSE(second.IsLocked());
    first.Unlock();
    EXPECT_EQ(second.Lock(LockFile()), FolderLock::Result::kLocked);
    {
        // Going out of scope lets it go as well.
        FolderLock scoped;
        EXPECT_EQ(scoped.Lock(dir_.path() + "\\other.lock"), FolderLock::Result::kLocked);
    }
    FolderLock again;
    EXPECT_EQ(again.Lock(dir_.path() + "\\other.lock"), FolderLock::Result::kLocked);
}

TEST_F(FolderLockTest, AnotherProcessHoldsItUntilItDiesWithoutCleaningUp) {
    const pid_t holder = HoldInAnotherProcess(LockFile());
    ASSERT_GT(holder, 0);
    FolderLock lock;
    EXPECT_EQ(lock.Lock(LockFile()), FolderLock::Result::kHeldElsewhere);

    // Killed as a crash would end it: the file stays behind, the lock does not.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    // kill only sends the signal. Waiting here makes sure that the child has ended, and its lock
    // with it, before the lock is tried again.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Mastrel.lock"));
    EXPECT_EQ(lock.Lock(LockFile()), FolderLock::Result::kLocked);
}

TEST_F(FolderLockTest, AFolderThatIsNotThereCannotBeLocked) {
    FolderLock lock;
    // A missing folder gives kFailed, not kHeldElsewhere, so a caller can tell "cannot lock" from
    // "in use". The attempt does not create the folder either.
    EXPECT_EQ(lock.Lock(dir_.path() + "\\missing\\Mastrel.lock"), FolderLock::Result::kFailed);
    EXPECT_NE(platform::GetLastError(), platform::kErrorSuccess);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
