// Ending an HID transfer that ran out of time, against a scripted system: a
// cancel that works, a transfer that completes while it is being cancelled,
// one that fails, and a driver that never ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/transfer_cancel.h"

namespace zt {
namespace {

using platform::HidTransfer;
using platform::TransferState;

constexpr uint32_t kForever = 0xFFFFFFFF;  // INFINITE to the system's wait

// The transfer keeps running until it has been cancelled and given time to
// end; then it stands as the script says.
class ScriptedTransfer : public platform::PendingTransfer {
public:
    ScriptedTransfer(TransferState end, std::size_t moved) : end_(end), moved_(moved) {}

    void Cancel() override {
        calls.push_back("cancel");
        cancelled_ = true;
    }
    void WaitForEnd(uint32_t timeoutMs) override {
        calls.push_back("wait");
        waitedMs = timeoutMs;
        waitedAfterCancel_ = cancelled_;
    }
    TransferState State(std::size_t& moved) override {
        calls.push_back("state");
        if (!waitedAfterCancel_) return TransferState::Running;
        if (end_ == TransferState::Completed) moved = moved_;
        return end_;
    }

    std::vector<std::string> calls;
    uint32_t waitedMs = kForever;

private:
    TransferState end_;
    std::size_t moved_;
    bool cancelled_ = false;
    bool waitedAfterCancel_ = false;
};

struct CancelCase {
    const char* what;
    TransferState end;
    std::size_t moved;
    HidTransfer result;
    std::size_t delivered;
    bool stillRunning;
};

TEST(TransferCancel, ATimedOutTransferIsCancelledWaitedForBoundedlyAndAnsweredByItsResult) {
    const CancelCase cases[] = {
        {"cancelled", TransferState::Cancelled, 0, HidTransfer::TimedOut, 0, false},
        {"completed while being cancelled", TransferState::Completed, 64, HidTransfer::Done, 64, false},
        {"completed short while being cancelled", TransferState::Completed, 7, HidTransfer::Done, 7, false},
        {"failed", TransferState::Failed, 0, HidTransfer::Failed, 0, false},
        {"never ends", TransferState::Running, 0, HidTransfer::TimedOut, 0, true},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransfer transfer(c.end, c.moved);
        const platform::TransferEnd end = platform::EndTimedOutTransfer(transfer);
        EXPECT_EQ(end.result, c.result);
        EXPECT_EQ(end.moved, c.delivered);
        EXPECT_EQ(end.stillRunning, c.stillRunning);
        EXPECT_EQ(transfer.calls, (std::vector<std::string>{"cancel", "wait", "state"}));
        EXPECT_LT(transfer.waitedMs, kForever);
    }
}

}  // namespace
}  // namespace zt
