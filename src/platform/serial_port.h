// A serial port of the operating system, as the serial transport needs it:
// open a device path, line settings, time-outs, blocking reads and writes
// bounded by those time-outs, purge, close. One implementation per system
// (posix/, win32/); the rest of the library never sees an OS type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zt::platform {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The part of a port's line settings the library reads and changes. Writing
// them back changes only these fields; everything else the driver keeps
// (hardware flow control, special characters, ...) stays as the port had it.
struct SerialLineSettings {
    uint32_t baudRate = 0;
    uint8_t dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool binary = true;
    // XON/XOFF: pausing our output on the device's XOFF, and sending XOFF
    // ourselves when our input queue fills.
    bool softwareFlowOut = false;
    bool softwareFlowIn = false;
};

// Milliseconds, with the meaning serial drivers give them: a read waits up
// to `readTotalConstantMs` for the first byte and ends once no further byte
// has come for `intervalMs`, never later than the total constant; a write
// gives up after `writeTotalConstantMs` and reports what it moved by then.
// A zero leaves that limit out (all three zero: reads and writes wait until
// the whole buffer has moved).
struct SerialTimeouts {
    uint32_t intervalMs = 0;
    uint32_t readTotalConstantMs = 0;
    uint32_t writeTotalConstantMs = 0;
};

// How this system names serial devices.
enum class SerialPathStyle {
    Windows,  // "COM3", "\\.\COM12"
    Posix,    // "/dev/ttyS2" for the third port; any "/..." path directly
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Read and write access, not shared with other openers, an existing
    // device that is a terminal. False when it cannot be opened; nothing
    // stays open then.
    virtual bool Open(const std::string& path) = 0;
    virtual bool IsOpen() const = 0;

    virtual bool GetLineSettings(SerialLineSettings& settings) = 0;
    virtual bool SetLineSettings(const SerialLineSettings& settings) = 0;
    virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;

    // Blocking within the time-outs. True with `moved` == 0 when they passed
    // without a byte; false when the system reports a failure.
    virtual bool Read(std::span<uint8_t> into, std::size_t& moved) = 0;
    virtual bool Write(std::span<const uint8_t> data, std::size_t& moved) = 0;

    // Drops unread input and unsent output, aborting transfers in progress.
    virtual bool Purge() = 0;

    // False when the system refuses. The port may still be closed afterwards
    // (a POSIX descriptor is released even when close() reports an error):
    // IsOpen and NativeHandle tell.
    virtual bool Close() = 0;

    // The descriptor or handle as a number; all ones when closed.
    virtual uint64_t NativeHandle() const = 0;
};

std::unique_ptr<SerialPort> MakeSerialPort();

SerialPathStyle NativeSerialPathStyle();

}  // namespace zt::platform
