// A transport connected in-process to a simulated device: Write feeds the
// device, Read takes its answer. A device that is silent or cuts a frame
// short makes Read answer ErrTimeout at once with the bytes it has, without
// waiting out the budget, so tests stay fast. On the device's simulated
// clock a Read waits instead: the clock moves to when the device's held
// output comes, or by the whole budget when nothing comes within it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <atomic>
#include <mutex>
#include <string>

#include "byte_device.h"
#include "readerimpl/reader_base.h"

namespace zt::sim {

struct LoopbackOptions {
    int32_t transportType = reader::readerimpl::kTransportSerial;
    // Announced on every open of a USB transport (0 RP family, 256 DP).
    int32_t protocolFamily = 0;
    // What Open answers; a negative code leaves the transport closed.
    int32_t openResult = 0;
    // What Write answers while open (a negative code simulates a broken line).
    int32_t writeResult = 0;
};

// Counters a test can keep after a reader took the transport over. Written
// by every read and write: on a cache line of its own.
struct alignas(kCacheLineSize) LoopbackStats {
    int opens = 0;
    int closes = 0;
    int purges = 0;
    int writes = 0;
    int reads = 0;
    uint32_t lastTimeout = 0;
    // The budget of the first read after the last write: what the exchange
    // gives its whole answer (later reads get what is left of it).
    uint32_t answerBudget = 0;
};

// What a transport is connected to while it is open.
struct LoopbackLink {
    std::shared_ptr<ByteDevice> device;
    LoopbackOptions options;
    std::shared_ptr<LoopbackStats> stats;
};

// Asked at every Open; nothing means no device behind the port (Open
// answers ErrPortInit).
using LoopbackLinkSource = std::function<std::optional<LoopbackLink>()>;

class LoopbackTransport : public reader::readerimpl::ReaderBase {
public:
    // Always connected to `device`.
    LoopbackTransport(std::shared_ptr<ByteDevice> device, std::string port, std::string param,
                      LoopbackOptions options = {}, std::shared_ptr<LoopbackStats> stats = nullptr);
    // Connected to whatever `source` names when it opens: readers live on in
    // the registry, and a later open may find another device behind the port.
    LoopbackTransport(LoopbackLinkSource source, std::string port, std::string param,
                      int32_t initialType = reader::readerimpl::kTransportSerial);
    ~LoopbackTransport() override;

    uint64_t GetHandle() const override;
    int32_t BeginExchange() override;
    int32_t EndExchange() override;
    int32_t Open() override;
    int32_t Close() override;
    int32_t Read(Bytes& data, uint32_t budgetMs) override;
    int32_t Write(const Bytes& data) override;
    int32_t Purge() override;
    int32_t SetTimeout(uint32_t ms) override;
    int32_t IsOpen() const override;
    uint64_t NowMs() const override;

private:
    // Under the lock, on the device's clock: takes what reaches the line
    // within the budget.
    void waitForOutput(SimClock& clock, Bytes& data, std::size_t wanted, uint32_t budgetMs);

    mutable std::mutex lock_;
    LoopbackLinkSource source_;
    std::shared_ptr<ByteDevice> device_;
    LoopbackOptions options_;
    std::shared_ptr<LoopbackStats> stats_;
    bool open_ = false;
    bool answerPending_ = false;
    // Read without the lock: the registry asks every reader for its handle
    // while other readers are in the middle of an exchange. On a line of its
    // own (the transport ends on a line boundary), away from the lock.
    alignas(kCacheLineSize) std::atomic<uint64_t> handle_{reader::readerimpl::kInvalidHandle};
};

}  // namespace zt::sim
