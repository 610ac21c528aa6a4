#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/trace_file.h"

namespace zt::platform {
namespace {

class Win32AppendFile : public DropCountingFile {
public:
    explicit Win32AppendFile(HANDLE file) : file_(file) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

protected:
    // A handle opened for appending only writes at the end of the file; a
    // disk file takes a write whole or fails. A line is far below 4 GiB.
    std::size_t WriteAtOnce(std::string_view bytes) override {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        if (!WriteFile(file_, bytes.data(), size, &written, nullptr)) return 0;
        return written;
    }

private:
    HANDLE file_;
};

// Only a plain disk file: not a link or other reparse point (opened as
// itself), not a directory, and no pipe, console or device, any of which
// may hold every write up.
bool isPlainDiskFile(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    return (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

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
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (!isPlainDiskFile(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file);
}

}  // namespace zt::platform
