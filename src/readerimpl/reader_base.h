// A transport: moves bytes between the library and one reader and carries the
// device parameters the reader reports about itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/cache_line.h"
#include "platform/clock.h"
#include "readerimpl/frame_trace.h"

namespace zt::reader::readerimpl {

inline constexpr uint64_t kInvalidHandle = ~uint64_t{0};
inline constexpr uint32_t kDeviceInfoSize = 16;
inline constexpr int32_t kTransportSerial = 0;
inline constexpr int32_t kTransportUsb = 1;

// Every transport starts and ends on a cache line, so that no other
// reader's objects share its lines: the registry's look-up reads the vtable
// pointer and the handle of every reader before the one it finds, while
// those readers are in the middle of their exchanges.
class alignas(kCacheLineSize) ReaderBase {
public:
    ReaderBase(std::string port, std::string param) : port(std::move(port)), param(std::move(param)) {}
    virtual ~ReaderBase() = default;

    ReaderBase(const ReaderBase&) = delete;
    ReaderBase& operator=(const ReaderBase&) = delete;

    // All ones when not open.
    virtual uint64_t GetHandle() const = 0;
    virtual int32_t BeginExchange() = 0;
    virtual int32_t EndExchange() = 0;
    virtual int32_t Open() = 0;
    virtual int32_t Close() = 0;
    // `data.size()` is the number of bytes wanted; on success `data` holds
    // exactly the bytes received.
    virtual int32_t Read(Bytes& data, uint32_t budgetMs) = 0;
    virtual int32_t Write(const Bytes& data) = 0;
    // 1 when the discard worked, 0 otherwise; callers ignore the answer.
    virtual int32_t Purge() = 0;
    virtual int32_t SetTimeout(uint32_t ms) = 0;
    virtual int32_t IsOpen() const = 0;

    virtual uint32_t GetTimeout() const { return timeoutMs; }
    // The time-out the transport waits for answers with now. A transport
    // whose stored time-out only grows, or whose Open sets a time-out of its
    // own, answers what it really waits; the others answer timeoutMs.
    virtual uint32_t TimeoutInForce() const { return timeoutMs; }
    // Takes the six fields of a 16-byte device information block (big-endian);
    // a shorter block changes nothing.
    virtual void ApplyDeviceInfo(const Bytes& block);
    virtual int32_t GetTransportType() const { return transportType; }
    // The millisecond tick the transport measures its reads with; the time
    // budget of an exchange is measured with the same one.
    virtual uint64_t NowMs() const { return platform::TickMs(); }

    // The frame trace: a protocol traces its whole frames, a USB transport
    // the reports it moves instead (its frames are not traced twice). Frames
    // of an exchange that carries a secret show their length only.
    void TraceFrame(TraceDirection direction, ByteView bytes) const {
        if (transportType != kTransportUsb) TraceReport(direction, bytes);
    }
    void TraceReport(TraceDirection direction, ByteView bytes) const {
        if (FrameTrace::On()) FrameTrace::Record(port, direction, bytes, traceMasked);
    }

    std::string port;
    std::string param;
    uint32_t maxFrameLength = 512;
    uint32_t infoWord6 = 1024;
    uint32_t configSize = 1024;
    uint32_t timeoutMs = 35;
    int32_t transportType = kTransportUsb;
    int32_t protocolFamily = 0;
    uint32_t infoByte9 = 2;
    uint8_t infoByte8 = 0;
    // Set by the protocol for the exchanges of commands that carry a secret;
    // read and written under the reader lock only.
    bool traceMasked = false;
};

// Masks the frames of one exchange when `secret`; a mask already in force
// (an exchange inside a secret one) stays.
class TraceMaskScope {
public:
    TraceMaskScope(ReaderBase& transport, bool secret) : transport_(transport), before_(transport.traceMasked) {
        transport_.traceMasked = before_ || secret;
    }
    ~TraceMaskScope() { transport_.traceMasked = before_; }
    TraceMaskScope(const TraceMaskScope&) = delete;
    TraceMaskScope& operator=(const TraceMaskScope&) = delete;

private:
    ReaderBase& transport_;
    bool before_;
};

}  // namespace zt::reader::readerimpl
