#include "platform/library_unload.h"

#include <windows.h>

#include <atomic>

namespace zt::platform {
namespace {

// Constant-initialised: valid whatever order the statics are made in.
std::atomic<UnloadHandler> installedHandler{nullptr};

}  // namespace

void SetUnloadHandler(UnloadHandler handler) noexcept { installedHandler.store(handler); }

void RunUnloadHandler() noexcept {
    if (UnloadHandler handler = installedHandler.exchange(nullptr)) handler();
}

}  // namespace zt::platform

// Called before the runtime destroys the library's static objects, so the
// handler still finds them. `reserved` is non-null when the process is
// exiting: the other threads have been stopped wherever they were, perhaps
// inside an exchange, and the system closes every handle itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) zt::platform::RunUnloadHandler();
    return TRUE;
}
