#include "readerimpl/com_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <thread>

#include "common/result_codes.h"
#include "platform/clock.h"

namespace zt::reader::readerimpl {
namespace {

constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 256;
// Below this number Windows knows the plain device name; from 10 on only the
// device namespace form opens.
constexpr int32_t kFirstNamespacePort = 10;

constexpr int32_t kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

constexpr uint32_t kIntervalMs = 10;
constexpr uint32_t kOpenReadConstantMs = 35;
constexpr uint32_t kWriteConstantMs = 20;

// The blanks the C library's number conversions skip.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "COM" or "com" and nothing but digits after it. The number itself is read
// leniently, but a string like LPT1 or COM3x must not open COM1 or COM3.
bool namesComPort(const std::string& port) {
    if (port.size() < 4 || (port.compare(0, 3, "COM") != 0 && port.compare(0, 3, "com") != 0)) return false;
    for (std::size_t at = 3; at < port.size(); ++at)
        if (!isDigit(port[at])) return false;
    return true;
}

std::string afterPrefix(const std::string& port) { return port.size() > 3 ? port.substr(3) : std::string(); }

using Clock = std::chrono::steady_clock;

bool longerThan(Clock::time_point since, uint32_t ms) {
    return Clock::now() - since >= std::chrono::milliseconds(ms);
}

}  // namespace

ComReader::ComReader(std::string port, std::string param)
    : ComReader(std::move(port), std::move(param), platform::MakeSerialPort(), platform::NativeSerialPathStyle()) {}

ComReader::ComReader(std::string port, std::string param, std::unique_ptr<platform::SerialPort> serial,
                     platform::SerialPathStyle style, TickSource tick)
    : ReaderBase(std::move(port), std::move(param)),
      portNumber(ParseDecimal(afterPrefix(this->port))),
      baudRate(ParseDecimal(this->param)),
      serial_(std::move(serial)),
      style_(style),
      tick_(tick ? std::move(tick) : TickSource(platform::TickMs)),
      readTimeoutMs_(kOpenReadConstantMs),
      portReadConstantMs_(kOpenReadConstantMs) {
    transportType = kTransportSerial;
}

ComReader::~ComReader() { closePort(); }

int32_t ComReader::ParseDecimal(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Accumulated as a magnitude one past INT32_MAX so that INT32_MIN fits.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value < kLimit ? value : kLimit - 1);
}

std::string ComReader::DevicePath(platform::SerialPathStyle style, const std::string& port, int32_t portNumber) {
    using platform::SerialPathStyle;
    if (style == SerialPathStyle::Posix && !port.empty() && port[0] == '/') return port;
    if (!namesComPort(port)) return std::string();
    if (portNumber < kLowestPort || portNumber > kHighestPort) return std::string();
    if (style == SerialPathStyle::Posix) return "/dev/ttyS" + std::to_string(portNumber - 1);
    const std::string name = "COM" + std::to_string(portNumber);
    return portNumber < kFirstNamespacePort ? name : "\\\\.\\" + name;
}

bool ComReader::IsSupportedBaudRate(int32_t baud) {
    for (int32_t supported : kBaudRates)
        if (supported == baud) return true;
    return false;
}

int32_t ComReader::Open() {
    const std::string path = DevicePath(style_, port, portNumber);
    if (path.empty()) return ErrParameter;
    if (!IsSupportedBaudRate(baudRate)) return ErrBaudRate;
    if (serial_->IsOpen() && !closePort()) return ErrPortClose;

    if (!serial_->Open(path)) return ErrPortInit;
    platform::SerialLineSettings settings;
    if (!serial_->GetLineSettings(settings)) return failSetup();
    settings.baudRate = static_cast<uint32_t>(baudRate);
    settings.dataBits = 8;
    settings.parity = platform::Parity::None;
    settings.stopBits = platform::StopBits::One;
    settings.binary = true;
    settings.softwareFlowOut = false;
    settings.softwareFlowIn = false;
    if (!serial_->SetLineSettings(settings)) return failSetup();
    // A port whose time-outs did not take would let a read wait forever.
    if (!applyTimeouts(kOpenReadConstantMs)) return failSetup();
    readTimeoutMs_ = kOpenReadConstantMs;

    handle_.store(serial_->NativeHandle());
    Purge();
    return ResultOk;
}

int32_t ComReader::failSetup() {
    closePort();
    return ErrPortSetup;
}

bool ComReader::closePort() {
    const bool closed = serial_->Close();
    handle_.store(serial_->NativeHandle());
    return closed;
}

int32_t ComReader::Close() {
    if (!serial_->IsOpen()) {
        handle_.store(kInvalidHandle);
        return ResultOk;
    }
    return closePort() ? ResultOk : ErrPortClose;
}

// Ten bit times a byte (start bit, eight data bits, stop bit), rounded up.
uint32_t ComReader::lineTimeMs(std::size_t bytes) const {
    constexpr uint64_t kBitsPerByte = 10;
    const uint64_t baud = baudRate > 0 ? static_cast<uint64_t>(baudRate) : 1;
    return static_cast<uint32_t>((bytes * kBitsPerByte * 1000 + baud - 1) / baud);
}

int32_t ComReader::Read(Bytes& data, uint32_t budgetMs) {
    const std::size_t wanted = data.size();
    if (wanted == 0) return ErrTimeout;
    if (!IsOpen()) return ErrPortNotOpen;
    Bytes arrived(wanted);
    std::size_t have = 0;
    // Each system read ends once the gap between bytes passes, and the next
    // one waits only for what is left of the limit: a device that trickles
    // its answer a byte at a time must not restart the time-out with every
    // byte (or every read of the exchange) while the reader lock is held.
    // The time the bytes themselves take on the line is no waiting for the
    // device: at 9600 baud a 24-byte answer is 25 ms of a 35 ms probe.
    const uint32_t limitMs = std::min(budgetMs, readTimeoutMs_) + lineTimeMs(wanted);
    const uint64_t start = tick_();
    while (have < wanted) {
        const uint64_t spent = tick_() - start;
        if (spent >= limitMs) return ErrTimeout;
        if (!limitPortRead(limitMs - static_cast<uint32_t>(spent))) return ErrPortIo;
        std::size_t moved = 0;
        if (!serial_->Read(std::span<uint8_t>(arrived).subspan(have), moved)) return ErrPortIo;
        if (moved == 0) return ErrTimeout;
        have += moved;
    }
    data = std::move(arrived);
    return ResultOk;
}

int32_t ComReader::Write(const Bytes& data) {
    if (!IsOpen()) return ErrPortNotOpen;
    std::size_t sent = 0;
    Clock::time_point lastProgress = Clock::now();
    while (sent < data.size()) {
        std::size_t moved = 0;
        if (!serial_->Write(std::span<const uint8_t>(data).subspan(sent), moved)) return ErrPortIo;
        if (moved > 0) {
            sent += moved;
            lastProgress = Clock::now();
            continue;
        }
        // The driver keeps taking the call but not the bytes (a line held by
        // hardware flow control, say): give up once a whole write time-out
        // has passed without progress instead of spinning.
        if (longerThan(lastProgress, kWriteConstantMs)) return ErrPortIo;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ResultOk;
}

int32_t ComReader::Purge() { return serial_->Purge() ? 1 : 0; }

int32_t ComReader::SetTimeout(uint32_t ms) {
    if (ms > timeoutMs) timeoutMs = ms;
    // The port gets `ms` itself, even when timeoutMs keeps a larger value.
    // A closed port keeps it for a reopen that restores it.
    readTimeoutMs_ = ms;
    if (serial_->IsOpen()) applyTimeouts(ms);
    return 0;
}

bool ComReader::applyTimeouts(uint32_t readConstantMs) {
    if (!serial_->SetTimeouts({kIntervalMs, readConstantMs, kWriteConstantMs})) return false;
    portReadConstantMs_ = readConstantMs;
    return true;
}

bool ComReader::limitPortRead(uint32_t readConstantMs) {
    return readConstantMs == portReadConstantMs_ || applyTimeouts(readConstantMs);
}

}  // namespace zt::reader::readerimpl
