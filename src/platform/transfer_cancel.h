// Ending an overlapped HID transfer that ran out of time. The decision is
// here, over the three system calls it takes, so that it can be driven
// without a device; the calls themselves are the win32 backend's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hid.h"

namespace zt::platform {

// How a transfer stands, as the system tells it without waiting.
enum class TransferState {
    Completed,  // ended well; the byte count tells how much moved
    Cancelled,  // ended by the cancel
    Failed,     // ended with another error
    Running,    // not ended
};

// The system calls on one transfer under way.
class PendingTransfer {
public:
    virtual ~PendingTransfer() = default;
    // Asks the system to cancel this transfer, and no other I/O of the
    // device or of the calling thread.
    virtual void Cancel() = 0;
    // Returns when the transfer has ended, or after `timeoutMs`.
    virtual void WaitForEnd(uint32_t timeoutMs) = 0;
    virtual TransferState State(std::size_t& moved) = 0;
};

// A driver that does not honour the cancel holds its caller this long, not
// for good.
inline constexpr uint32_t kCancelWaitMs = 1000;

struct TransferEnd {
    HidTransfer result;
    std::size_t moved;  // what a Done transfer moved
    // The transfer outlived the wait: the system may still write its
    // record and buffer, which must stay alive and must not be reused.
    bool stillRunning;
};

// Cancel, a bounded wait, then the transfer's own result: one that completed
// while being cancelled is Done with what it moved; one that was cancelled
// or is still running has TimedOut.
TransferEnd EndTimedOutTransfer(PendingTransfer& transfer);

}  // namespace zt::platform
