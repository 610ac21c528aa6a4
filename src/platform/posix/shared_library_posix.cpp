/*
 * Loads shared libraries through dlopen and looks up symbols in them; the returned object owns the
 * handle and closes it when destroyed, unless told to stay loaded.
 */
#include <dlfcn.h>

#include "platform/shared_library.h"

namespace zt::platform {
namespace {

class DlLibrary : public SharedLibrary {
public:
    explicit DlLibrary(void* handle) : handle_(handle) {}
    ~DlLibrary() override {
        if (!stays_) dlclose(handle_);
    }
    DlLibrary(const DlLibrary&) = delete;
    DlLibrary& operator=(const DlLibrary&) = delete;

    void* Symbol(const char* name) const override { return dlsym(handle_, name); }
    void StayLoaded() noexcept override { stays_ = true; }

private:
    void* handle_;
    bool stays_ = false;
};

}  // namespace

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& name) {
    const std::string file = "lib" + name + ".so";
    // RTLD_NOW makes a library with unresolved functions fail here instead of at the first call
    // into it.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::make_unique<DlLibrary>(handle);
}

}  // namespace zt::platform
