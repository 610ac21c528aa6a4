// Serial ports through the Win32 communications functions: a COM device
// opened without overlapped I/O, whose time-outs the driver applies to the
// blocking ReadFile and WriteFile calls.
#include "platform/serial_port.h"

#include <windows.h>

#include <limits>
#include <optional>

namespace zt::platform {
namespace {

// Bytes asked for in each direction.
constexpr DWORD kQueueSize = 2048;

// Each row pairs a portable value with its DCB code and is searched both ways. A value without a
// row leaves the destination field as it was.
struct ParityEntry {
    Parity parity;
    BYTE native;
};

constexpr ParityEntry kParityTable[] = {
    {Parity::None, NOPARITY}, {Parity::Odd, ODDPARITY}, {Parity::Even, EVENPARITY},
    {Parity::Mark, MARKPARITY}, {Parity::Space, SPACEPARITY},
};

struct StopBitsEntry {
    StopBits stopBits;
    BYTE native;
};

constexpr StopBitsEntry kStopBitsTable[] = {
    {StopBits::One, ONESTOPBIT}, {StopBits::OneAndHalf, ONE5STOPBITS}, {StopBits::Two, TWOSTOPBITS},
};

std::wstring widen(const std::string& path) {
    // Device paths are ASCII ("COM3", "\\.\COM12").
    return std::wstring(path.begin(), path.end());
}

// One ReadFile or WriteFile moves at most this much.
DWORD chunkOf(std::size_t size) {
    // ReadFile and WriteFile count in 32 bits. In a 64-bit build a bare cast would turn 5 GiB into
    // 1 GiB; clipping gives 4294967295, and the caller learns the real amount from `moved`.
    constexpr std::size_t kMax = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(size < kMax ? size : kMax);
}

// Owns one handle, with INVALID_HANDLE_VALUE standing for closed. Settings, time-out, transfer and
// purge calls return false in that state.
class Win32SerialPort final : public SerialPort {
public:
    ~Win32SerialPort() override { Close(); }

    bool Open(const std::string& path) override {
        // The port is held exclusively, so opening the same path again would fail while the old
        // handle exists.
        Close();
        const std::wstring wide = widen(path);
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        handle_ = handle;
        // A record remembered from the previous device must not be written to this one.
        saved_.reset();
        // The queue sizes are a request the driver may round or ignore.
        SetupComm(handle_, kQueueSize, kQueueSize);
        return true;
    }

    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    bool GetLineSettings(SerialLineSettings& settings) override {
        if (!IsOpen()) return false;
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!GetCommState(handle_, &dcb)) return false;
        // SetLineSettings builds on this record instead of asking the driver again.
        saved_ = dcb;
        settings.baudRate = dcb.BaudRate;
        settings.dataBits = dcb.ByteSize;
        for (const ParityEntry& entry : kParityTable)
            if (entry.native == dcb.Parity) settings.parity = entry.parity;
        for (const StopBitsEntry& entry : kStopBitsTable)
            if (entry.native == dcb.StopBits) settings.stopBits = entry.stopBits;
        settings.binary = dcb.fBinary != 0;
        settings.softwareFlowOut = dcb.fOutX != 0;
        settings.softwareFlowIn = dcb.fInX != 0;
        return true;
    }

    bool SetLineSettings(const SerialLineSettings& settings) override {
        if (!IsOpen()) return false;
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        // The last record read or applied is the base; without one the driver is asked, so that
        // fields not set below keep the port's values.
        if (saved_) {
            dcb = *saved_;
        } else if (!GetCommState(handle_, &dcb)) {
            return false;
        }
        // Only these fields change; the rest of the record is the port's own.
        dcb.BaudRate = settings.baudRate;
        dcb.ByteSize = settings.dataBits;
        for (const ParityEntry& entry : kParityTable)
            if (entry.parity == settings.parity) dcb.Parity = entry.native;
        for (const StopBitsEntry& entry : kStopBitsTable)
            if (entry.stopBits == settings.stopBits) dcb.StopBits = entry.native;
        dcb.fBinary = settings.binary ? TRUE : FALSE;
        dcb.fOutX = settings.softwareFlowOut ? TRUE : FALSE;
        dcb.fInX = settings.softwareFlowIn ? TRUE : FALSE;
        if (!SetCommState(handle_, &dcb)) return false;
        // Stored only once the driver has accepted it; after a refusal the earlier record remains
        // the base.
        saved_ = dcb;
        return true;
    }

    bool SetTimeouts(const SerialTimeouts& timeouts) override {
        if (!IsOpen()) return false;
        COMMTIMEOUTS native{};
        native.ReadIntervalTimeout = timeouts.intervalMs;
        // With zero multipliers the total time-out does not grow with the byte count: a constant
        // of 500 allows 500 ms for 1 byte or for 4096.
        native.ReadTotalTimeoutMultiplier = 0;
        native.ReadTotalTimeoutConstant = timeouts.readTotalConstantMs;
        native.WriteTotalTimeoutMultiplier = 0;
        native.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
        return SetCommTimeouts(handle_, &native) != 0;
    }

    // An expired time-out is a success with fewer bytes, possibly none, so callers must look at
    // `moved` as well as the result.
    bool Read(std::span<uint8_t> into, std::size_t& moved) override {
        moved = 0;
        if (!IsOpen()) return false;
        DWORD got = 0;
        if (!ReadFile(handle_, into.data(), chunkOf(into.size()), &got, nullptr)) return false;
        moved = got;
        return true;
    }

    bool Write(std::span<const uint8_t> data, std::size_t& moved) override {
        moved = 0;
        if (!IsOpen()) return false;
        DWORD put = 0;
        // On failure `moved` stays 0, whatever count the driver left in `put`.
        if (!WriteFile(handle_, data.data(), chunkOf(data.size()), &put, nullptr)) return false;
        moved = put;
        return true;
    }

    // Ends pending transfers and empties both queues; input not yet read is lost.
    bool Purge() override {
        return IsOpen() && PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0;
    }

    bool Close() override {
        if (!IsOpen()) return true;
        // If closing fails the handle is kept, so IsOpen stays true and Close can be called again.
        if (!CloseHandle(handle_)) return false;
        handle_ = INVALID_HANDLE_VALUE;
        saved_.reset();
        return true;
    }

    uint64_t NativeHandle() const override {
        // All ones means closed. It is spelled out in 64 bits because a 32-bit
        // INVALID_HANDLE_VALUE would widen to 0x00000000FFFFFFFF.
        return IsOpen() ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle_)) : ~uint64_t{0};
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Empty until settings are first read or applied on the open port.
    std::optional<DCB> saved_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSerialPort() { return std::make_unique<Win32SerialPort>(); }

SerialPathStyle NativeSerialPathStyle() { return SerialPathStyle::Windows; }

}  // namespace zt::platform
