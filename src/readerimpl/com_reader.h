// A reader on a serial port: the port string names the port (COM3, or a
// device path on POSIX systems), the parameter string its baud rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "readerimpl/reader_base.h"

namespace zt::reader::readerimpl {

class ComReader : public ReaderBase {
public:
    // The millisecond tick a read measures its time-out with.
    using TickSource = std::function<uint64_t()>;

    ComReader(std::string port, std::string param);
    // With a given system port and tick, for tests; `style` decides how the
    // port string becomes a device path.
    ComReader(std::string port, std::string param, std::unique_ptr<platform::SerialPort> serial,
              platform::SerialPathStyle style, TickSource tick = nullptr);
    ~ComReader() override;

    // Read by the registry without the reader lock.
    uint64_t GetHandle() const override { return handle_.load(); }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override;
    int32_t Close() override;
    // Waits at most the budget, and never longer than the port's read
    // time-out, for the whole buffer however many pieces the bytes arrive
    // in: the reads of one exchange share the exchange's budget.
    int32_t Read(Bytes& data, uint32_t budgetMs) override;
    int32_t Write(const Bytes& data) override;
    int32_t Purge() override;
    int32_t SetTimeout(uint32_t ms) override;
    int32_t IsOpen() const override { return handle_.load() != kInvalidHandle ? 1 : 0; }
    uint64_t NowMs() const override { return tick_(); }
    // The port's read time-out: that of opening until the next SetTimeout,
    // which may be below the stored (never lowered) timeoutMs.
    uint32_t TimeoutInForce() const override { return readTimeoutMs_; }

    // The decimal value at the start of `text`: leading blanks and a sign
    // allowed, stopping at the first non-digit, 0 without digits; values
    // beyond 32 bits saturate.
    static int32_t ParseDecimal(const std::string& text);

    // The device path for `port` with the number `portNumber`, or an empty
    // text when the port string names no device (number outside 1 to 256).
    static std::string DevicePath(platform::SerialPathStyle style, const std::string& port, int32_t portNumber);

    static bool IsSupportedBaudRate(int32_t baud);

    int32_t portNumber;
    int32_t baudRate;

private:
    // Closes the system port and takes over what it reports: on POSIX the
    // descriptor is gone even when close() complained.
    bool closePort();
    bool applyTimeouts(uint32_t readConstantMs);
    // Gives the port a read constant for the next system read only when it
    // has another one.
    bool limitPortRead(uint32_t readConstantMs);
    uint32_t lineTimeMs(std::size_t bytes) const;
    int32_t failSetup();

    std::unique_ptr<platform::SerialPort> serial_;
    platform::SerialPathStyle style_;
    TickSource tick_;
    // On a line of its own: other readers' look-ups read it during this
    // reader's exchanges.
    alignas(kCacheLineSize) std::atomic<uint64_t> handle_{kInvalidHandle};
    alignas(kCacheLineSize) uint32_t readTimeoutMs_;
    // What the port was last given as its read constant; a read lowers it
    // to the time it has left.
    uint32_t portReadConstantMs_;
};

}  // namespace zt::reader::readerimpl
