// The lock files behind named mutexes on POSIX systems. They live in /tmp,
// where any user can put something at the name first: a symlink, a FIFO, a
// directory, a file of another user.
#include <gtest/gtest.h>

// Built where processes fork; Windows names its mutexes in the kernel.
#if __has_include(<sys/wait.h>)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_mutex.h"

namespace zt {
namespace {

using platform::MakeNamedMutex;
using platform::MutexWait;

constexpr mode_t kPrivate = 0600;

// A name of plain characters is the lock file's name as it stands.
std::string lockPath(const std::string& name) { return "/tmp/" + name + ".lock"; }

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

mode_t permissions(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool isSymlink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Mutex names no other test run meets, and whatever the test put into /tmp
// removed again.
class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char scratch[] = "/tmp/zt-lockfile-XXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        scratch_ = scratch;
    }

    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (unlink(it->c_str()) != 0) rmdir(it->c_str());
        rmdir(scratch_.c_str());
    }

    std::string freshName(const char* what) {
        std::string name = "zt.test." + std::string(what) + "." + std::to_string(getpid()) + "." +
                           std::to_string(++count_);
        made_.push_back(lockPath(name));
        return name;
    }

    // A file of the test's own, outside /tmp's top level.
    std::string scratchFile(const char* leaf, bool create) {
        std::string path = scratch_ + "/" + leaf;
        made_.insert(made_.begin(), path);
        if (create) {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, kPrivate);
            EXPECT_GE(fd, 0);
            if (fd >= 0) close(fd);
            chmod(path.c_str(), kPrivate);
        }
        return path;
    }

private:
    std::string scratch_;
    std::vector<std::string> made_;
    int count_ = 0;
};

struct SymlinkCase {
    const char* what;
    bool targetExists;
};

TEST_F(LockFileTest, ASymlinkAtTheNameIsNotFollowed) {
    const SymlinkCase cases[] = {
        {"to-a-file", true},
        {"dangling", false},
    };
    for (const SymlinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = scratchFile(c.what, c.targetExists);
        const std::string name = freshName(c.what);
        ASSERT_EQ(symlink(target.c_str(), lockPath(name).c_str()), 0);

        EXPECT_EQ(MakeNamedMutex(name), nullptr);
        EXPECT_TRUE(isSymlink(lockPath(name)));
        EXPECT_EQ(exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(permissions(target), kPrivate);
        }
    }
}

struct PlantedCase {
    const char* what;
    int (*plant)(const char* path);
};

TEST_F(LockFileTest, OnlyARegularFileIsTaken) {
    const PlantedCase cases[] = {
        {"fifo", [](const char* path) { return mkfifo(path, 0666); }},
        {"directory", [](const char* path) { return mkdir(path, 0777); }},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = freshName(c.what);
        ASSERT_EQ(c.plant(lockPath(name).c_str()), 0);
        const mode_t planted = permissions(lockPath(name));
        EXPECT_EQ(MakeNamedMutex(name), nullptr);
        EXPECT_EQ(permissions(lockPath(name)), planted);
    }
}

// Opening the mode of a lock file of another user's would be changing what
// is not ours; the lock works on it as it is.
TEST_F(LockFileTest, AnExistingFileKeepsItsModeAndANewOneIsOpenToEveryone) {
    const std::string existing = freshName("existing");
    const int fd = open(lockPath(existing).c_str(), O_WRONLY | O_CREAT | O_EXCL, kPrivate);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(lockPath(existing).c_str(), kPrivate), 0);
    auto mutex = MakeNamedMutex(existing);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->Wait(0), MutexWait::Acquired);
    mutex->Release();
    EXPECT_EQ(permissions(lockPath(existing)), kPrivate);

    const std::string created = freshName("created");
    const mode_t before = umask(077);
    auto fresh = MakeNamedMutex(created);
    umask(before);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(permissions(lockPath(created)), mode_t{0666});
}

// Exit status of a child that makes its own mutex of `name` and waits briefly.
int childWaitStatus(const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        auto theirs = MakeNamedMutex(name);
        _exit(theirs && theirs->Wait(50) == MutexWait::TimedOut ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(LockFileTest, TwoProcessesExcludeEachOther) {
    const std::string name = freshName("processes");
    auto mine = MakeNamedMutex(name);
    ASSERT_NE(mine, nullptr);

    ASSERT_EQ(mine->Wait(0), MutexWait::Acquired);
    const int status = childWaitStatus(name);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock this process holds";
    mine->Release();

    // The child takes the lock, says so, and ends holding it when told to.
    int taken[2];
    int finish[2];
    ASSERT_EQ(pipe(taken), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(taken[0]);
        close(finish[1]);
        auto theirs = MakeNamedMutex(name);
        const char held = theirs && theirs->Wait(1000) == MutexWait::Acquired ? 'y' : 'n';
        (void)!write(taken[1], &held, 1);
        char ignored;
        (void)!read(finish[0], &ignored, 1);
        _exit(0);
    }
    close(taken[1]);
    close(finish[0]);
    char held = 0;
    ASSERT_EQ(read(taken[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(mine->Wait(50), MutexWait::TimedOut);
    close(finish[1]);
    waitpid(child, nullptr, 0);
    close(taken[0]);
    // The kernel let go of the child's lock with the child.
    EXPECT_EQ(mine->Wait(1000), MutexWait::Acquired);
    mine->Release();
}

}  // namespace
}  // namespace zt

#endif
