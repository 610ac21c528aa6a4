/*
 * Cancels a transfer, waits a bounded time and only then asks for its state, so a completion that
 * overtakes the cancel still counts and keeps its bytes.
 */
#include "platform/transfer_cancel.h"

namespace zt::platform {

TransferEnd EndTimedOutTransfer(PendingTransfer& transfer) {
    transfer.Cancel();
    transfer.WaitForEnd(kCancelWaitMs);
    std::size_t moved = 0;
    switch (transfer.State(moved)) {
        case TransferState::Completed:
            return {HidTransfer::Done, moved, false};
        case TransferState::Cancelled:
            return {HidTransfer::TimedOut, 0, false};
        case TransferState::Failed:
            return {HidTransfer::Failed, 0, false};
        case TransferState::Running:
            break;
    }
    // Only Running gets here; the flag sets it apart from a cancel that took effect.
    return {HidTransfer::TimedOut, 0, true};
}

}  // namespace zt::platform
