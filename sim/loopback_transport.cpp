#include "loopback_transport.h"

#include <atomic>

#include "common/result_codes.h"

namespace zt::sim {
namespace {

// Every open hands out a new value, as an operating system may.
uint64_t nextHandle() {
    // One counter serves all transports, so it is atomic. fetch_add returns the value before the
    // step: the first open gets the base, the next one base + 4.
    static std::atomic<uint64_t> next{0x51A0000000000000ULL};
    return next.fetch_add(4);
}

}  // namespace

// A null `stats` is replaced by a fresh object, because the other methods use stats_ without
// checking it. The transport type is inherited, so it is set in the body and not in the
// initializer list.
LoopbackTransport::LoopbackTransport(std::shared_ptr<ByteDevice> device, std::string port, std::string param,
                                     LoopbackOptions options, std::shared_ptr<LoopbackStats> stats)
    : ReaderBase(std::move(port), std::move(param)),
      device_(std::move(device)),
      options_(options),
      stats_(stats ? std::move(stats) : std::make_shared<LoopbackStats>()) {
    transportType = options_.transportType;
}

// No device is known yet; device_ stays null until Open has asked the source.
LoopbackTransport::LoopbackTransport(LoopbackLinkSource source, std::string port, std::string param,
                                     int32_t initialType)
    : ReaderBase(std::move(port), std::move(param)),
      source_(std::move(source)),
      stats_(std::make_shared<LoopbackStats>()) {
    transportType = initialType;
}

LoopbackTransport::~LoopbackTransport() = default;

// The acquire load pairs with the release stores in Open and Close.
uint64_t LoopbackTransport::GetHandle() const { return handle_.load(std::memory_order_acquire); }

int32_t LoopbackTransport::BeginExchange() { return 0; }
int32_t LoopbackTransport::EndExchange() { return 0; }

int32_t LoopbackTransport::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    if (source_) {
        // The source runs with lock_ held, and the mutex is not recursive: it must not call back
        // into a locking method of this transport.
        std::optional<LoopbackLink> link = source_();
        if (!link || !link->device) {
            // Without a link there are no new counters, so the attempt is counted in the current
            // ones.
            ++stats_->opens;
            return ErrPortInit;
        }
        device_ = std::move(link->device);
        options_ = link->options;
        // Swapped before the count below, so this open is counted in the link's own counters. A
        // link without counters keeps the previous ones.
        if (link->stats) stats_ = std::move(link->stats);
        transportType = options_.transportType;
    }
    ++stats_->opens;
    if (options_.openResult < 0) return options_.openResult;
    if (!device_) return ErrPortInit;
    open_ = true;
    handle_.store(nextHandle(), std::memory_order_release);
    // Other transport types keep the family they already had.
    if (transportType == reader::readerimpl::kTransportUsb) protocolFamily = options_.protocolFamily;
    // Bytes left from an earlier session must not be read as the answer to the first new command.
    device_->DiscardPending();
    return ResultOk;
}

int32_t LoopbackTransport::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    ++stats_->closes;
    open_ = false;
    handle_.store(reader::readerimpl::kInvalidHandle, std::memory_order_release);
    return ResultOk;
}

int32_t LoopbackTransport::Read(Bytes& data, uint32_t budgetMs) {
    std::lock_guard<std::mutex> guard(lock_);
    ++stats_->reads;
    if (answerPending_) stats_->answerBudget = budgetMs;
    answerPending_ = false;
    if (!open_) return ErrPortNotOpen;
    const std::size_t wanted = data.size();
    if (const std::shared_ptr<SimClock> clock = device_->Clock()) {
        waitForOutput(*clock, data, wanted, budgetMs);
        return data.size() == wanted ? ResultOk : ErrTimeout;
    }
    data = device_->TakeOutput(wanted);
    // The device answers as soon as a frame is complete, so whatever is
    // missing now would never come: no point waiting out the budget.
    return data.size() == wanted ? ResultOk : ErrTimeout;
}

void LoopbackTransport::waitForOutput(SimClock& clock, Bytes& data, std::size_t wanted, uint32_t budgetMs) {
    const uint64_t end = clock.Now() + budgetMs;
    data = device_->TakeOutput(wanted);
    while (data.size() < wanted) {
        const std::optional<uint64_t> next = device_->NextOutputAt();
        if (!next || *next > end) {
            clock.AdvanceTo(end);
            return;
        }
        clock.AdvanceTo(*next);
        const Bytes more = device_->TakeOutput(wanted - data.size());
        data.insert(data.end(), more.begin(), more.end());
    }
}

uint64_t LoopbackTransport::NowMs() const {
    std::lock_guard<std::mutex> guard(lock_);
    const std::shared_ptr<SimClock> clock = device_ ? device_->Clock() : nullptr;
    return clock ? clock->Now() : ReaderBase::NowMs();
}

int32_t LoopbackTransport::Write(const Bytes& data) {
    std::lock_guard<std::mutex> guard(lock_);
    ++stats_->writes;
    answerPending_ = true;
    if (!open_) return ErrPortNotOpen;
    if (options_.writeResult < 0) return options_.writeResult;
    device_->Receive(data);
    return ResultOk;
}

int32_t LoopbackTransport::Purge() {
    std::lock_guard<std::mutex> guard(lock_);
    ++stats_->purges;
    // Answers 1 after a purge and 0 when closed, not a result code.
    if (!open_) return 0;
    device_->DiscardPending();
    return 1;
}

int32_t LoopbackTransport::SetTimeout(uint32_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    timeoutMs = ms;
    stats_->lastTimeout = ms;
    return 0;
}

int32_t LoopbackTransport::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return open_ ? 1 : 0;
}

}  // namespace zt::sim
