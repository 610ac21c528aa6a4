// Named kernel mutexes.
#include <windows.h>

#include "platform/named_mutex.h"

namespace zt::platform {
namespace {

class KernelMutex : public NamedMutex {
public:
    explicit KernelMutex(HANDLE mutex) : mutex_(mutex) {}
    ~KernelMutex() override { CloseHandle(mutex_); }

    MutexWait Wait(uint32_t timeoutMs) override {
        switch (WaitForSingleObject(mutex_, timeoutMs)) {
            case WAIT_OBJECT_0:
                return MutexWait::Acquired;
            case WAIT_ABANDONED:
                // The system handed the mutex over to this thread; giving
                // it back keeps a failed wait from leaving it held.
                ReleaseMutex(mutex_);
                return MutexWait::Abandoned;
            case WAIT_TIMEOUT:
                return MutexWait::TimedOut;
            default:
                return MutexWait::Failed;
        }
    }

    void Release() override { ReleaseMutex(mutex_); }

private:
    HANDLE mutex_;
};

std::wstring widenEachByte(const std::string& name) {
    std::wstring wide;
    wide.reserve(name.size());
    for (unsigned char c : name) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

}  // namespace

std::unique_ptr<NamedMutex> MakeNamedMutex(const std::string& name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, widenEachByte(name).c_str());
    if (mutex == nullptr) return nullptr;
    return std::make_unique<KernelMutex>(mutex);
}

}  // namespace zt::platform
