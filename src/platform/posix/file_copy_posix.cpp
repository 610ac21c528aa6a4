#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_copy.h"
#include "platform/posix/utf_text.h"

namespace zt::platform {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Answers whether the kernel took the descriptor back cleanly: a write
    // that fails only at close (a full disk on NFS) is still a failed copy.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(to, buffer, static_cast<std::size_t>(got))) return false;
    }
}

// A copy onto the source itself would truncate the source first; Windows
// refuses it too.
bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool CopyFileReplacing(std::u16string_view source, const char* target) {
    if (target == nullptr) return false;
    const std::optional<std::string> sourcePath = Utf16ToUtf8(source);
    if (!sourcePath) return false;
    Descriptor from(open(sourcePath->c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid()) return false;
    Descriptor to(open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!to.valid() || sameFile(from.get(), to.get()) || ftruncate(to.get(), 0) != 0) return false;
    return copyContents(from.get(), to.get()) && to.Close();
}

}  // namespace zt::platform
