#include <windows.h>

#include <string>
#include <vector>

#include "platform/shared_library.h"

namespace zt::platform {
namespace {

// A DLL loaded by its full path finds its own dependencies beside it and in
// the default safe directories, never in the current directory.
constexpr DWORD kFullPathFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

class WindowsLibrary : public SharedLibrary {
public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    ~WindowsLibrary() override {
        if (!stays_) FreeLibrary(module_);
    }
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;

    void* Symbol(const char* name) const override {
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    }
    void StayLoaded() noexcept override { stays_ = true; }

private:
    HMODULE module_;
    bool stays_ = false;
};

// The directory of a module's file with its trailing separator; empty when
// the system does not tell. Long paths need more than MAX_PATH.
std::wstring moduleDirectory(HMODULE module) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            const std::wstring file(path.data(), length);
            const std::size_t separator = file.find_last_of(L"\\/");
            return separator == std::wstring::npos ? std::wstring() : file.substr(0, separator + 1);
        }
        path.resize(path.size() * 2);
    }
}

// The module this code is linked into: ztReader.dll, or a program that
// links the library statically.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

HMODULE loadFrom(const std::wstring& directory, const std::wstring& file) {
    if (directory.empty()) return nullptr;
    return LoadLibraryExW((directory + file).c_str(), nullptr, kFullPathFlags);
}

}  // namespace

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& name) {
    const std::wstring file = std::wstring(name.begin(), name.end()) + L".dll";
    HMODULE module = loadFrom(moduleDirectory(nullptr), file);
    if (module == nullptr) {
        const HMODULE own = ownModule();
        if (own != nullptr) module = loadFrom(moduleDirectory(own), file);
    }
    if (module == nullptr) module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    return std::make_unique<WindowsLibrary>(module);
}

}  // namespace zt::platform
