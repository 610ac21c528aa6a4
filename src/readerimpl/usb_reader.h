// Readers attached by USB as HID devices. The port string names the reader
// by its number among the attached readers ("USB2"), or "USB" with the
// reader's USB serial number as the parameter string (the first reader when
// that is empty). The frame protocols' byte stream travels in HID reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/named_mutex.h"
#include "readerimpl/reader_base.h"
#include "readerimpl/usb_tables.h"

namespace zt::reader::readerimpl {

// The stream over reports: what does not depend on how a report moves.
class ReaderUsb : public ReaderBase {
public:
    // The millisecond tick every wait of the transport is measured with.
    using TickSource = std::function<uint64_t()>;

    // Without a tick, the system's.
    explicit ReaderUsb(TickSource tick = nullptr);

    // Read by the registry without the reader lock.
    uint64_t GetHandle() const override { return handle.load(); }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    // Served from `pending` first; missing bytes come in whole reports, all
    // of them within `budgetMs`. Surplus payload stays in `pending`.
    int32_t Read(Bytes& data, uint32_t budgetMs) override;
    // One report a payload-sized piece, the last one padded with 0xFF; an
    // empty write still sends one report.
    int32_t Write(const Bytes& data) override;
    int32_t SetTimeout(uint32_t ms) override;
    int32_t IsOpen() const override { return handle.load() != kInvalidHandle ? 1 : 0; }
    uint64_t NowMs() const override { return tick_(); }

    // On a line of its own: other readers' look-ups read it while this
    // reader's exchanges fill `pending`.
    alignas(kCacheLineSize) std::atomic<uint64_t> handle{kInvalidHandle};
    // The candidate number of the port string, -1 when it has none.
    alignas(kCacheLineSize) int32_t index = -1;
    ReportMode mode = ReportMode::Feature;
    // The device table's row of the reader last opened; null before.
    const UsbDeviceId* deviceId = nullptr;
    // Received bytes not yet handed to a reader of the stream.
    Bytes pending;

protected:
    const ReportFormat& Format() const { return ReportFormatOf(mode); }
    // What is left of `budgetMs` since `start` on the transport's tick.
    uint32_t MsLeft(uint64_t start, uint32_t budgetMs) const;
    // Appends one report's whole payload.
    virtual bool ReadReport(uint32_t budgetMs, Bytes& payload) = 0;
    // `piece` holds at most one payload.
    virtual bool SendReport(ByteView piece) = 0;

private:
    void handOver(Bytes& data, std::size_t wanted);

    TickSource tick_;
};

class UsbReader : public ReaderUsb {
public:
    // With a given tick for tests, whose devices answer on a clock of theirs.
    UsbReader(std::string port, std::string param, TickSource tick = nullptr);
    ~UsbReader() override;

    // Takes the device mutex for at most timeoutMs, finds the reader the
    // port and parameter strings name and keeps it open.
    int32_t Open() override;
    int32_t Close() override;
    int32_t Purge() override;

    // "zt.reader.usb" and the number of the port string, or the parameter
    // string when the port string has no number.
    static std::string MutexName(const std::string& port, const std::string& param);

    // The serial-number strings of the attached readers in candidate order;
    // what was found before the walk broke off when it did.
    static std::vector<std::wstring> EnumerateSerials();

protected:
    bool ReadReport(uint32_t budgetMs, Bytes& payload) override;
    bool SendReport(ByteView piece) override;

private:
    bool readFeatureReport(uint32_t budgetMs, Bytes& payload);
    bool readInterruptReport(uint32_t budgetMs, Bytes& payload);
    bool sendFeatureReport(ByteView piece);
    bool sendInterruptReport(ByteView piece);
    Bytes paddedReport(ByteView piece) const;
    void dropDevice();

    std::unique_ptr<platform::NamedMutex> mutex_;
    std::unique_ptr<platform::HidDevice> device_;
};

}  // namespace zt::reader::readerimpl
