#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/trace_file.h"

namespace zt::platform {
namespace {

class PosixAppendFile : public DropCountingFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { ::close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

protected:
    // O_APPEND puts each write at the end, so lines of other processes
    // tracing into the same file stay whole. The descriptor never blocks.
    std::size_t WriteAtOnce(std::string_view bytes) override {
        ssize_t written;
        do {
            written = ::write(fd_, bytes.data(), bytes.size());
        } while (written < 0 && errno == EINTR);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }

private:
    int fd_;
};

// Only a plain file of the user's own: what another user made there may be
// read by others, and a pipe or a device may hold every write up.
bool isOwnRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFileNamedBy(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') return nullptr;
    // No link followed; a FIFO without a reader fails here instead of waiting for one.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return nullptr;
    if (!isOwnRegularFile(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace zt::platform
