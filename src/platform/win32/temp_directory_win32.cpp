#include <windows.h>

#include <vector>

#include "platform/temp_directory.h"

namespace zt::platform {
namespace {

// The user's temporary directory is the user's own on Windows.
class UserTemporaryDirectory : public PrivateDirectory {
public:
    explicit UserTemporaryDirectory(std::u16string path) : path_(std::move(path)) {}
    const std::u16string& Path() const override { return path_; }

private:
    std::u16string path_;
};

}  // namespace

std::optional<std::u16string> TemporaryDirectory() {
    // Asked for its length first: the directory may be longer than any
    // fixed buffer, and the caller decides what is too long.
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0) return std::nullopt;
    std::vector<wchar_t> path(needed + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(path.data()), length);
}

std::unique_ptr<PrivateDirectory> MakePrivateDirectory() {
    std::optional<std::u16string> path = TemporaryDirectory();
    if (!path) return nullptr;
    return std::make_unique<UserTemporaryDirectory>(std::move(*path));
}

}  // namespace zt::platform
