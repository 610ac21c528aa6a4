// A reader on a serial port: the port string names the port (COM3, or a
// device path on POSIX systems), the parameter string its baud rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "readerimpl/reader_base.h"

namespace zt::reader::readerimpl {

class ComReader : public ReaderBase {
public:
    ComReader(std::string port, std::string param);
    // With a given system port, for tests; `style` decides how the port
    // string becomes a device path.
    ComReader(std::string port, std::string param, std::unique_ptr<platform::SerialPort> serial,
              platform::SerialPathStyle style);
    ~ComReader() override;

    // Read by the registry without the reader lock.
    uint64_t GetHandle() const override { return handle_.load(); }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override;
    int32_t Close() override;
    // The budget is not used: the port's own time-outs govern.
    int32_t Read(Bytes& data, uint32_t budgetMs) override;
    int32_t Write(const Bytes& data) override;
    int32_t Purge() override;
    int32_t SetTimeout(uint32_t ms) override;
    int32_t IsOpen() const override { return handle_.load() != kInvalidHandle ? 1 : 0; }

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
    int32_t failSetup();

    std::unique_ptr<platform::SerialPort> serial_;
    platform::SerialPathStyle style_;
    std::atomic<uint64_t> handle_{kInvalidHandle};
};

}  // namespace zt::reader::readerimpl
