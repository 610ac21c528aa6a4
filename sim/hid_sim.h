// Simulated USB HID readers behind the library's HID seam. A test attaches
// any number of readers with chosen IDs and strings; every report the host
// sends is recorded, and answers come either from reports the test queues or
// from a device model (an RpDevice, say) that the reader is connected to:
// the payload of each report the host sends goes into the model's byte
// stream, and the model's answer comes back cut into reports.
//
// A model on a simulated clock (SimClock) answers by that clock: each
// feature request takes a millisecond of it, and an input read moves it to
// when the model's held output comes, or by its whole time-out when nothing
// comes within it. A test gives the reader the same clock as its tick.
//
//   zt::sim::ScopedSimHid hid;
//   auto reader = hid.Attach({.serial = L"SN0001"});
//   reader->Connect(std::make_shared<zt::sim::RpDevice>());
//   ztDevOpen("USB1", "", &handle);
//
//   auto dp = hid.Attach(zt::sim::SimHidIdentity::DpFeatureReader());
//   dp->Connect(std::make_shared<zt::sim::DpDevice>(zt::sim::DpLine::UsbPackets));
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "byte_device.h"
#include "platform/hid.h"

namespace zt::sim {

// What a simulated reader tells the host about itself. A string left empty
// (nullopt) cannot be read.
struct SimHidIdentity {
    uint16_t vendorId = 0x10C4;
    uint16_t productId = 0x82CD;
    std::optional<std::wstring> manufacturer = L"Kestrovanhal";
    std::optional<std::wstring> product = L"ZT RP reader";
    std::optional<std::wstring> serial = L"SIM0001";
    bool pathFails = false;        // the system cannot give its interface's path
    bool openFails = false;        // its path does not open
    bool attributesFail = false;   // its IDs cannot be read

    // Readers of the older DP family, whose model speaks DP frames in
    // 254-byte packets (DpDevice with DpLine::UsbPackets): a "SLAB" reader
    // with feature reports, and a "Q7" product of the RP maker with
    // interrupt reports.
    static SimHidIdentity DpFeatureReader(std::wstring serial = L"SIMDP001");
    static SimHidIdentity DpInterruptReader(std::wstring serial = L"SIMDP002");
};

enum class SimReportKind { Feature, Output };

struct SimHidReport {
    SimReportKind kind;
    Bytes bytes;  // the whole report, ID first
};

struct SimHidCounters {
    int opens = 0;
    int closes = 0;
    int featureRequests = 0;  // GetFeature calls, answered or not
    int inputReads = 0;
    int flushes = 0;
    int cancels = 0;
};

class SimHidReader {
public:
    explicit SimHidReader(SimHidIdentity identity);

    const SimHidIdentity& Identity() const { return identity_; }

    // Reports to the device feed `device`; its output answers the host:
    // feature reports 6 in feature mode, input reports otherwise.
    void Connect(std::shared_ptr<ByteDevice> device);

    // Answers queued ahead of the model: a whole feature report (ID first)
    // for the next successful GetFeature, a whole input report for a read.
    void QueueFeatureReport(Bytes report);
    void QueueInputReport(Bytes report);

    // After this many more answered reports the device goes silent: feature
    // requests are refused and input reads time out. Negative: never.
    void StopAnsweringAfter(int reports);
    // SetFeature and output writes fail.
    void RefuseWrites(bool refuse);
    // Output writes never complete (they time out).
    void HoldWrites(bool hold);
    // At most this many bytes of an output report go out per write call.
    void LimitWriteChunk(std::size_t bytes);
    void FailFlush(bool fail);
    // Close reports failure (the device stays open).
    void RefuseClose(bool refuse);

    std::vector<SimHidReport> Sent() const;
    void ClearSent();
    SimHidCounters Counters() const;

    // ---- used by the backend's device objects
    bool GetFeature(std::span<uint8_t> report);
    bool SetFeature(std::span<const uint8_t> report);
    platform::HidTransfer ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved);
    platform::HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs, std::size_t& moved);
    bool FlushInput();
    void CountCancel();
    void CountOpen();
    bool CloseAllowed();

private:
    template <class T>
    void setLocked(T& field, T value) {
        std::lock_guard<std::mutex> guard(lock_);
        field = value;
    }
    bool mayAnswer() const;
    void answered();
    // Under the lock, on the model's clock: queues what reaches the line
    // within `timeoutMs` as input reports.
    bool waitForInput(SimClock& clock, uint32_t timeoutMs);
    void feedModel(ByteView payload);
    void queueModelOutputAsInput();

    const SimHidIdentity identity_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::shared_ptr<ByteDevice> model_;
    std::deque<Bytes> featureQueue_;
    std::deque<Bytes> inputQueue_;
    std::vector<SimHidReport> sent_;
    SimHidCounters counters_;
    int answersLeft_ = -1;
    bool refuseWrites_ = false;
    bool holdWrites_ = false;
    std::size_t writeChunk_ = 0;
    bool failFlush_ = false;
    bool refuseClose_ = false;
};

class SimHidBackend : public platform::HidBackend {
public:
    struct Attached {
        std::string path;
        std::shared_ptr<SimHidReader> reader;
    };

    // Attached readers are enumerated in the order they were attached.
    std::shared_ptr<SimHidReader> Attach(SimHidIdentity identity);
    // What is attached now, in that order.
    std::vector<Attached> List();
    void Detach(const std::shared_ptr<SimHidReader>& reader);
    // The system gives no list of interfaces.
    void FailList(bool fail);

    std::unique_ptr<platform::HidEnumeration> Enumerate() override;
    std::unique_ptr<platform::HidDevice> Open(const std::string& path) override;

private:
    std::mutex lock_;
    std::vector<Attached> attached_;
    int nextPath_ = 1;
    bool failList_ = false;
};

// Installs a fresh backend for its lifetime; the system's comes back after.
class ScopedSimHid {
public:
    ScopedSimHid();
    ~ScopedSimHid();
    ScopedSimHid(const ScopedSimHid&) = delete;
    ScopedSimHid& operator=(const ScopedSimHid&) = delete;

    SimHidBackend& Backend() { return *backend_; }
    std::shared_ptr<SimHidReader> Attach(SimHidIdentity identity = {}) { return backend_->Attach(std::move(identity)); }

private:
    std::shared_ptr<SimHidBackend> backend_;
};

}  // namespace zt::sim
