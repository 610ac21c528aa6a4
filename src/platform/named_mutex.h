// A mutex shared by every process of the machine under one name. Windows: a
// named kernel mutex; POSIX: flock on a lock file named after the mutex in
// the temporary directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zt::platform {

enum class MutexWait {
    Acquired,
    TimedOut,
    // The last holder ended without releasing it. The wait is a failure and
    // the mutex has been released again, so the caller does not hold it.
    Abandoned,
    Failed,
};

class NamedMutex {
public:
    virtual ~NamedMutex() = default;
    virtual MutexWait Wait(uint32_t timeoutMs) = 0;
    // Only after a wait answered Acquired.
    virtual void Release() = 0;
};

// Not owned after creation; a mutex of that name that exists already is
// used. Each byte of `name` becomes one wide character of the system name.
// Null when the system refuses the name.
std::unique_ptr<NamedMutex> MakeNamedMutex(const std::string& name);

// Holds an acquired mutex until it goes out of scope.
class NamedMutexHold {
public:
    NamedMutexHold(NamedMutex* mutex, uint32_t timeoutMs)
        : mutex_(mutex), held_(mutex != nullptr && mutex->Wait(timeoutMs) == MutexWait::Acquired) {}
    ~NamedMutexHold() {
        if (held_) mutex_->Release();
    }
    NamedMutexHold(const NamedMutexHold&) = delete;
    NamedMutexHold& operator=(const NamedMutexHold&) = delete;

    bool Held() const { return held_; }

private:
    NamedMutex* mutex_;
    bool held_;
};

}  // namespace zt::platform
