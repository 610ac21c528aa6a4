#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/trace_file.h"

namespace zt::platform {
namespace {

class PosixAppendFile : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { ::close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    // O_APPEND puts each write at the end, so lines of other processes
    // tracing into the same file stay whole.
    bool Append(std::string_view line) override {
        while (!line.empty()) {
            const ssize_t written = ::write(fd_, line.data(), line.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            line.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFileNamedBy(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') return nullptr;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace zt::platform
