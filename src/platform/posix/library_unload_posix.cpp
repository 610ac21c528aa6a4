#include "platform/library_unload.h"

#include <atomic>

namespace zt::platform {
namespace {

// Constant-initialised: valid whatever order the statics are made in.
std::atomic<UnloadHandler> installedHandler{nullptr};

// Runs from dlclose, and at exit after the atexit handlers: after the
// program's global objects are gone, so none of them can still call in.
__attribute__((destructor)) void libraryUnloading() { RunUnloadHandler(); }

}  // namespace

void SetUnloadHandler(UnloadHandler handler) noexcept { installedHandler.store(handler); }

void RunUnloadHandler() noexcept {
    if (UnloadHandler handler = installedHandler.exchange(nullptr)) handler();
}

}  // namespace zt::platform
