/*
 * Stands in for the system's HID layer, so that a host under test talks to readers that live in
 * memory. The backend lists attached readers and opens them by path; an open handle checks that it
 * is still open and passes reports on to its reader, which several handles may share. The reader
 * records what the host writes, feeds the payload to the connected model and turns the model's
 * output back into reports, with reports queued by the test going first. One lock per reader
 * guards its queues, switches and counters. Blocking reads wait in real time unless the model has
 * a simulated clock, which is then moved forward instead.
 */
#include "hid_sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zt::sim {
namespace {

constexpr uint8_t kFeatureReportId = 6;
// One ID byte and 254 payload bytes, so a report holds exactly one DP packet.
constexpr std::size_t kFeatureReportLength = 255;
constexpr std::size_t kInputReportLength = 64;
// What the readers put in the first byte of their input reports; the host
// is not meant to look at it.
constexpr uint8_t kInputReportId = 0x01;
// All ones marks a closed handle; nextHandle counts up from far below it.
constexpr uint64_t kClosedHandle = ~uint64_t{0};
// A control transfer's round trip on the simulated clock.
constexpr uint64_t kFeatureRequestMs = 1;

// Far from small numbers, so that a simulated handle never meets another
// test's made-up one.
std::atomic<uint64_t> nextHandle{0x51D0000000000001ULL};

// The payload may be at most length - 1 bytes, since the copy is not bounded here; callers keep to
// this by asking the model for no more. What the payload does not fill stays zero.
Bytes reportAround(uint8_t id, std::size_t length, ByteView payload) {
    Bytes report(length, 0x00);
    report[0] = id;
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

std::optional<std::wstring> cut(const std::optional<std::wstring>& text) {
    if (!text) return text;
    return text->substr(0, platform::kHidStringChars);
}

class SimEnumeration : public platform::HidEnumeration {
public:
    struct Entry {
        std::string path;
        bool pathFails;
    };
    explicit SimEnumeration(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The position moves on before the failure is reported, so a host that carries on after Failed
    // gets the next reader and not the same one again.
    platform::HidStep Next(std::string& path) override {
        if (next_ >= entries_.size()) return platform::HidStep::End;
        const Entry& entry = entries_[next_++];
        if (entry.pathFails) return platform::HidStep::Failed;
        path = entry.path;
        return platform::HidStep::Interface;
    }

private:
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
};

// One open handle of a simulated reader.
class SimHidHandle : public platform::HidDevice {
public:
    // The handle shares ownership of the reader, so a reader detached from the backend goes on
    // working for handles already open.
    explicit SimHidHandle(std::shared_ptr<SimHidReader> reader) : reader_(std::move(reader)) {
        reader_->CountOpen();
    }

    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        if (!open() || reader_->Identity().attributesFail) return false;
        vendorId = reader_->Identity().vendorId;
        productId = reader_->Identity().productId;
        return true;
    }
    bool GetManufacturerString(std::wstring& text) override { return give(reader_->Identity().manufacturer, text); }
    // Only index 2 exists, and it gives the product string; any other index fails.
    bool GetIndexedString(uint32_t index, std::wstring& text) override {
        return index == 2 && give(reader_->Identity().product, text);
    }
    bool GetSerialNumberString(std::wstring& text) override { return give(reader_->Identity().serial, text); }

    bool GetFeature(std::span<uint8_t> report) override { return open() && reader_->GetFeature(report); }
    bool SetFeature(std::span<const uint8_t> report) override { return open() && reader_->SetFeature(report); }
    platform::HidTransfer ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved) override {
        // Set to zero first because the reader leaves the count alone when a transfer fails or
        // times out.
        moved = 0;
        if (!open()) return platform::HidTransfer::Failed;
        return reader_->ReadInput(into, timeoutMs, moved);
    }
    platform::HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs,
                                      std::size_t& moved) override {
        moved = 0;
        if (!open()) return platform::HidTransfer::Failed;
        return reader_->WriteOutput(report, timeoutMs, moved);
    }
    bool FlushInput() override { return open() && reader_->FlushInput(); }
    bool CancelIo() override {
        if (!open()) return false;
        reader_->CountCancel();
        return true;
    }
    // Closing again succeeds without being counted. When the reader refuses, the handle keeps its
    // value and stays usable, so a later Close can still succeed.
    bool Close() override {
        if (!open()) return true;
        if (!reader_->CloseAllowed()) return false;
        handle_ = kClosedHandle;
        return true;
    }
    uint64_t NativeHandle() const override { return handle_; }

private:
    bool open() const { return handle_ != kClosedHandle; }
    bool give(const std::optional<std::wstring>& source, std::wstring& text) {
        const std::optional<std::wstring> shown = cut(source);
        if (!open() || !shown) return false;
        text = *shown;
        return true;
    }

    std::shared_ptr<SimHidReader> reader_;
    uint64_t handle_ = nextHandle++;
};

}  // namespace

// ---- SimHidIdentity

SimHidIdentity SimHidIdentity::DpFeatureReader(std::wstring serial) {
    // The vendor and product IDs stay at the defaults of SimHidIdentity; this reader differs from
    // the default one by its strings alone.
    SimHidIdentity identity;
    identity.manufacturer = L"SLAB";
    identity.product = L"ZT DP reader";
    identity.serial = std::move(serial);
    return identity;
}

SimHidIdentity SimHidIdentity::DpInterruptReader(std::wstring serial) {
    SimHidIdentity identity;
    identity.vendorId = 0x0483;
    identity.productId = 0x5A54;
    identity.product = L"Q7 DP reader";
    identity.serial = std::move(serial);
    return identity;
}

// ---- SimHidReader

SimHidReader::SimHidReader(SimHidIdentity identity) : identity_(std::move(identity)) {}

void SimHidReader::Connect(std::shared_ptr<ByteDevice> device) {
    std::lock_guard<std::mutex> guard(lock_);
    model_ = std::move(device);
}

void SimHidReader::QueueFeatureReport(Bytes report) {
    std::lock_guard<std::mutex> guard(lock_);
    featureQueue_.push_back(std::move(report));
}

void SimHidReader::QueueInputReport(Bytes report) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        inputQueue_.push_back(std::move(report));
    }
    // Wakes a read that waits in real time. The lock is released first, so the woken thread does
    // not run straight into it.
    arrived_.notify_all();
}

void SimHidReader::StopAnsweringAfter(int reports) { setLocked(answersLeft_, reports); }

void SimHidReader::RefuseWrites(bool refuse) { setLocked(refuseWrites_, refuse); }

void SimHidReader::HoldWrites(bool hold) { setLocked(holdWrites_, hold); }

void SimHidReader::LimitWriteChunk(std::size_t bytes) { setLocked(writeChunk_, bytes); }

void SimHidReader::FailFlush(bool fail) { setLocked(failFlush_, fail); }

void SimHidReader::RefuseClose(bool refuse) { setLocked(refuseClose_, refuse); }

std::vector<SimHidReport> SimHidReader::Sent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
}

void SimHidReader::ClearSent() {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.clear();
}

SimHidCounters SimHidReader::Counters() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counters_;
}

// A negative count never runs out, and zero means silent. After StopAnsweringAfter(2) two answered
// reports take the count from 2 to 0, and from then on nothing is answered. The caller holds the
// lock.
bool SimHidReader::mayAnswer() const { return answersLeft_ != 0; }

void SimHidReader::answered() {
    if (answersLeft_ > 0) --answersLeft_;
}

void SimHidReader::feedModel(ByteView payload) {
    if (model_) model_->Receive(payload);
}

void SimHidReader::queueModelOutputAsInput() {
    if (!model_) return;
    for (;;) {
        // 63 stream bytes fit behind the ID. A 254-byte packet taken in full pieces makes five
        // reports: four with 63 bytes and one with the last 2, zero-filled.
        const Bytes piece = model_->TakeOutput(kInputReportLength - 1);
        if (piece.empty()) break;
        inputQueue_.push_back(reportAround(kInputReportId, kInputReportLength, piece));
    }
}

// A feature-report reader refuses the request while it has nothing to say.
bool SimHidReader::GetFeature(std::span<uint8_t> report) {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.featureRequests;
    // Time passes even for a request that is then refused. A host that polls thus brings the clock
    // to the moment when held output is due; otherwise it could poll forever.
    if (const std::shared_ptr<SimClock> clock = model_ ? model_->Clock() : nullptr)
        clock->Advance(kFeatureRequestMs);
    if (!mayAnswer() || report.empty()) return false;
    Bytes answer;
    // A queued report is given whatever report ID was asked for; the model answers only requests
    // for its own ID.
    if (!featureQueue_.empty()) {
        answer = std::move(featureQueue_.front());
        featureQueue_.pop_front();
    } else if (model_ && report[0] == kFeatureReportId) {
        const Bytes piece = model_->TakeOutput(kFeatureReportLength - 1);
        if (piece.empty()) return false;
        answer = reportAround(kFeatureReportId, kFeatureReportLength, piece);
    } else {
        return false;
    }
    // Refused requests have returned by now, so only real answers use up the count.
    answered();
    std::fill(report.begin(), report.end(), uint8_t{0});
    std::copy_n(answer.begin(), std::min(answer.size(), report.size()), report.begin());
    return true;
}

bool SimHidReader::SetFeature(std::span<const uint8_t> report) {
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded before the refusal, so Sent() also shows feature reports that failed. WriteOutput
    // differs: refused or held output is not recorded.
    sent_.push_back({SimReportKind::Feature, Bytes(report.begin(), report.end())});
    if (refuseWrites_) return false;
    // The model sees the bytes after the ID, padding included. Reports with another ID are
    // accepted and recorded but do not reach it.
    if (report.size() > 1 && report[0] == kFeatureReportId) feedModel(report.subspan(1));
    return true;
}

platform::HidTransfer SimHidReader::ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved) {
    std::unique_lock<std::mutex> guard(lock_);
    ++counters_.inputReads;
    const std::shared_ptr<SimClock> clock = model_ ? model_->Clock() : nullptr;
    // With a clock nothing sleeps and the lock is held throughout. Without one, wait_for gives up
    // the lock while waiting, so that another thread can queue a report or write.
    const bool ready = clock ? waitForInput(*clock, timeoutMs)
                             : arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                                 [&] { return mayAnswer() && !inputQueue_.empty(); });
    if (!ready) return platform::HidTransfer::TimedOut;
    const Bytes report = std::move(inputQueue_.front());
    inputQueue_.pop_front();
    answered();
    // A read uses up one whole report; bytes that do not fit into the host's buffer are lost.
    moved = std::min(report.size(), into.size());
    std::copy_n(report.begin(), moved, into.begin());
    return platform::HidTransfer::Done;
}

// Steps the clock from one model output to the next. With the clock at 1000 and a time-out of 200,
// output due at 1050 moves the clock to 1050 and is queued on the next round; output due at 1300
// lies past the end, so the clock stops at 1200 and the read times out. A silenced reader does not
// ask for the next output and spends the whole time-out. Needs a connected model.
bool SimHidReader::waitForInput(SimClock& clock, uint32_t timeoutMs) {
    const uint64_t end = clock.Now() + timeoutMs;
    for (;;) {
        queueModelOutputAsInput();
        if (mayAnswer() && !inputQueue_.empty()) return true;
        const std::optional<uint64_t> next = mayAnswer() ? model_->NextOutputAt() : std::nullopt;
        if (!next || *next > end) {
            clock.AdvanceTo(end);
            return false;
        }
        clock.AdvanceTo(*next);
    }
}

platform::HidTransfer SimHidReader::WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs,
                                                std::size_t& moved) {
    std::unique_lock<std::mutex> guard(lock_);
    if (refuseWrites_) return platform::HidTransfer::Failed;
    // This wait runs in real time even when the model has a simulated clock, and notifications do
    // not end it early.
    if (holdWrites_) {
        // Never taken: the write waits out its time and is cancelled.
        arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return false; });
        ++counters_.cancels;
        return platform::HidTransfer::TimedOut;
    }
    // A chunk limit of 0 means no limit. With a limit of 20, a host that goes on with the unsent
    // rest of a 64-byte report writes 20, 20, 20 and 4 bytes. Only the first call sees the full
    // length and drops the ID, so the model receives 19 + 20 + 20 + 4 = 63 stream bytes.
    moved = writeChunk_ > 0 ? std::min(writeChunk_, report.size()) : report.size();
    sent_.push_back({SimReportKind::Output, Bytes(report.begin(), report.begin() + moved)});
    // The stream bytes of a report start after its ID; a report sent in
    // parts carries its ID in the first part only.
    const bool first = moved > 0 && report.size() == kInputReportLength;
    feedModel(report.subspan(first ? 1 : 0, first ? moved - 1 : moved));
    // A read without a clock looks only at the queue, so output the model has ready must be put
    // there now.
    queueModelOutputAsInput();
    guard.unlock();
    arrived_.notify_all();
    return platform::HidTransfer::Done;
}

bool SimHidReader::FlushInput() {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.flushes;
    if (failFlush_) return false;
    // Drops queued input reports only; queued feature reports and output still inside the model
    // remain.
    inputQueue_.clear();
    return true;
}

void SimHidReader::CountCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.cancels;
}

void SimHidReader::CountOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.opens;
}

// More than a question: permission also counts the close, so it must be asked once per actual
// close.
bool SimHidReader::CloseAllowed() {
    std::lock_guard<std::mutex> guard(lock_);
    if (refuseClose_) return false;
    ++counters_.closes;
    return true;
}

// ---- SimHidBackend

std::shared_ptr<SimHidReader> SimHidBackend::Attach(SimHidIdentity identity) {
    auto reader = std::make_shared<SimHidReader>(std::move(identity));
    std::lock_guard<std::mutex> guard(lock_);
    // Path numbers are not reused, so a reader attached again after Detach gets a new path and its
    // old one no longer opens.
    attached_.push_back({"sim-hid:" + std::to_string(nextPath_++), reader});
    return reader;
}

std::vector<SimHidBackend::Attached> SimHidBackend::List() {
    std::lock_guard<std::mutex> guard(lock_);
    return attached_;
}

void SimHidBackend::Detach(const std::shared_ptr<SimHidReader>& reader) {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(attached_, [&](const Attached& a) { return a.reader == reader; });
}

void SimHidBackend::FailList(bool fail) {
    std::lock_guard<std::mutex> guard(lock_);
    failList_ = fail;
}

std::unique_ptr<platform::HidEnumeration> SimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> guard(lock_);
    // Null stands for a failed listing; with no readers attached the host gets an enumeration that
    // ends at once.
    if (failList_) return nullptr;
    std::vector<SimEnumeration::Entry> entries;
    // The entries are copied, so attaching or detaching later does not disturb an enumeration
    // under way.
    for (const Attached& a : attached_) entries.push_back({a.path, a.reader->Identity().pathFails});
    return std::make_unique<SimEnumeration>(std::move(entries));
}

std::unique_ptr<platform::HidDevice> SimHidBackend::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Attached& a : attached_) {
        if (a.path != path) continue;
        if (a.reader->Identity().openFails) return nullptr;
        // Creating the handle takes the reader's lock while the backend's is held. Reader code
        // must therefore not call into the backend under its own lock, or the two could deadlock.
        return std::make_unique<SimHidHandle>(a.reader);
    }
    return nullptr;
}

// ---- ScopedSimHid

ScopedSimHid::ScopedSimHid() : backend_(std::make_shared<SimHidBackend>()) { platform::SetHidBackend(backend_); }

ScopedSimHid::~ScopedSimHid() { platform::SetHidBackend(nullptr); }

}  // namespace zt::sim
