#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/trace_file.h"

namespace zt::platform {
namespace {

class Win32AppendFile : public AppendFile {
public:
    explicit Win32AppendFile(HANDLE file) : file_(file) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    // A handle opened for appending only writes at the end of the file.
    bool Append(std::string_view line) override {
        while (!line.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(line.size() > 0x10000 ? 0x10000 : line.size());
            if (!WriteFile(file_, line.data(), chunk, &written, nullptr) || written == 0) return false;
            line.remove_prefix(written);
        }
        return true;
    }

private:
    HANDLE file_;
};

// The process's own environment (not a C runtime's copy of it), so that a
// program linked to any runtime can set the variable.
std::wstring environmentText(const char* variable) {
    wchar_t name[64];
    if (std::swprintf(name, 64, L"%hs", variable) < 0) return {};
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return value;
}

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFileNamedBy(const char* variable) {
    const std::wstring path = environmentText(variable);
    if (path.empty()) return nullptr;
    // Other programs may read, rename or delete the trace while it is written.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32AppendFile>(file);
}

}  // namespace zt::platform
