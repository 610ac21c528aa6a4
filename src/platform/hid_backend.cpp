/*
 * Keeps one shared HID backend behind a lock, made on first request; a replaced one lives on while
 * callers hold it, and after a null is set the next request makes a system backend.
 */
#include <mutex>

#include "platform/hid.h"

namespace zt::platform {
namespace {

std::mutex backendLock;
std::shared_ptr<HidBackend> installedBackend;

}  // namespace

std::shared_ptr<HidBackend> CurrentHidBackend() {
    std::lock_guard<std::mutex> guard(backendLock);
    if (!installedBackend) installedBackend = MakeSystemHidBackend();
    return installedBackend;
}

void SetHidBackend(std::shared_ptr<HidBackend> backend) {
    std::lock_guard<std::mutex> guard(backendLock);
    installedBackend = std::move(backend);
}

}  // namespace zt::platform
