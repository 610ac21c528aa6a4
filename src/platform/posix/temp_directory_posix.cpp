/*
 * Finds the temporary directory and makes private directories in it, each removed when the object
 * that stands for it is destroyed. Callers get UTF-16 paths ending in a slash; the system calls
 * work on a UTF-8 form.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/utf_text.h"
#include "platform/temp_directory.h"

namespace zt::platform {
namespace {

constexpr char kDefaultTemporaryDirectory[] = "/tmp/";
constexpr char kPrivateDirectoryTemplate[] = "ztReader-XXXXXX";

// Unlinks every entry of the directory without following any of them.
void removeEntries(const std::string& path) {
    // With no trailing slash on the path, O_NOFOLLOW makes the open fail if a symlink has taken
    // the directory's place, so nothing in its target is unlinked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* directory = ::fdopendir(fd);
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only on
    // failure is it closed by hand.
    if (directory == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(directory);
}

class MadeDirectory : public PrivateDirectory {
public:
    MadeDirectory(std::string path, std::u16string wide) : path_(std::move(path)), wide_(std::move(wide)) {}
    ~MadeDirectory() override {
        // rmdir takes only an empty directory, so the entries go first.
        removeEntries(path_);
        ::rmdir(path_.c_str());
    }
    MadeDirectory(const MadeDirectory&) = delete;
    MadeDirectory& operator=(const MadeDirectory&) = delete;

    const std::u16string& Path() const override { return wide_; }

private:
    std::string path_;  // without the trailing separator
    std::u16string wide_;
};

}  // namespace

std::optional<std::u16string> TemporaryDirectory() {
    const char* variable = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so back() below always has a character to look at.
    std::string directory = variable != nullptr && *variable != '\0' ? variable : kDefaultTemporaryDirectory;
    if (directory.back() != '/') directory.push_back('/');
    return Utf8ToUtf16(directory);
}

std::unique_ptr<PrivateDirectory> MakePrivateDirectory() {
    const std::optional<std::u16string> parent = TemporaryDirectory();
    if (!parent) return nullptr;
    const std::optional<std::string> parentPath = Utf16ToUtf8(*parent);
    if (!parentPath) return nullptr;
    // mkdtemp overwrites the six X characters in place and needs them at the end, so the slash is
    // added only afterwards.
    std::string path = *parentPath + kPrivateDirectoryTemplate;
    // mkdtemp makes the directory with mode 0700, at a name nobody had.
    if (::mkdtemp(path.data()) == nullptr) return nullptr;
    std::optional<std::u16string> wide = Utf8ToUtf16(path + "/");
    // No object owns the new directory yet, so it is removed here.
    if (!wide) {
        ::rmdir(path.c_str());
        return nullptr;
    }
    return std::make_unique<MadeDirectory>(std::move(path), std::move(*wide));
}

}  // namespace zt::platform
