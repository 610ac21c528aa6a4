// Named mutexes as flock locks on files in /tmp. The directory is fixed so
// that every process of the machine, whatever its environment, meets the
// same file. The kernel drops the lock of a process that ends, so a lock is
// never left abandoned.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/named_mutex.h"

namespace zt::platform {
namespace {

constexpr char kLockDirectory[] = "/tmp/";
constexpr char kLockSuffix[] = ".lock";
constexpr auto kPollInterval = std::chrono::milliseconds(1);

bool isPlainNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Any byte may be part of a mutex name; a file name takes the plain ones
// as they are and the others as %XX.
std::string lockFileName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string file = kLockDirectory;
    for (unsigned char c : name) {
        if (isPlainNameByte(c)) {
            file.push_back(static_cast<char>(c));
        } else {
            file.push_back('%');
            file.push_back(kHex[c >> 4]);
            file.push_back(kHex[c & 0x0F]);
        }
    }
    return file + kLockSuffix;
}

// Readable and writable by every user, whatever the umask, so that another
// user's process can take the same lock.
int createLockFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) fchmod(fd, 0666);
    return fd;
}

// Another user's lock file may be closed to writing; flock needs only a
// descriptor. O_NONBLOCK keeps a FIFO at the name from blocking the open.
int openExistingLockFile(const std::string& path) {
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = open(path.c_str(), O_RDWR | kFlags);
    return fd < 0 && errno == EACCES ? open(path.c_str(), O_RDONLY | kFlags) : fd;
}

int keepRegularFile(int fd) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
    close(fd);
    return -1;
}

// /tmp is writable by everyone, so whatever sits at the name may have been
// planted there: a symlink is not followed, only a regular file is taken,
// and only a file this call created gets its mode opened up. The file can
// vanish between the two opens (a cleaner of /tmp); once more creates it.
int openLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int created = createLockFile(path);
        if (created >= 0) return created;
        if (errno != EEXIST) return -1;
        const int existing = openExistingLockFile(path);
        if (existing >= 0) return keepRegularFile(existing);
        if (errno != ENOENT) return -1;
    }
    return -1;
}

class FlockMutex : public NamedMutex {
public:
    explicit FlockMutex(int fd) : fd_(fd) {}
    ~FlockMutex() override { close(fd_); }

    MutexWait Wait(uint32_t timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return MutexWait::Acquired;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return MutexWait::Failed;
            if (std::chrono::steady_clock::now() >= deadline) return MutexWait::TimedOut;
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    void Release() override { flock(fd_, LOCK_UN); }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<NamedMutex> MakeNamedMutex(const std::string& name) {
    const int fd = openLockFile(lockFileName(name));
    if (fd < 0) return nullptr;
    return std::make_unique<FlockMutex>(fd);
}

}  // namespace zt::platform
