#include "readerimpl/usb_reader.h"

#include <algorithm>
#include <limits>

#include "common/result_codes.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "readerimpl/usb_enumeration.h"

namespace zt::reader::readerimpl {
namespace {

constexpr char kMutexPrefix[] = "zt.reader.usb";
constexpr std::size_t kUsbPrefixLength = 3;  // "USB"
constexpr uint32_t kUsbTimeoutMs = 5500;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the leading digits, saturating at the largest index.
int32_t leadingNumber(const std::string& text) {
    int64_t value = 0;
    for (std::size_t i = 0; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next step far inside 64 bits however many digits
        // follow: 99999999999 ends as 2147483647.
        value = std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(value);
}

bool hasNumber(const std::string& port) { return port.size() > kUsbPrefixLength; }

int32_t indexOf(const std::string& port) {
    return hasNumber(port) ? leadingNumber(port.substr(kUsbPrefixLength)) : -1;
}

}  // namespace

// ---- ReaderUsb

ReaderUsb::ReaderUsb(TickSource tick)
    : ReaderBase("USB1", ""), tick_(tick ? std::move(tick) : TickSource(platform::TickMs)) {
    transportType = kTransportUsb;
    timeoutMs = kUsbTimeoutMs;
}

uint32_t ReaderUsb::MsLeft(uint64_t start, uint32_t budgetMs) const {
    const uint64_t elapsed = NowMs() - start;
    return elapsed >= budgetMs ? 0 : static_cast<uint32_t>(budgetMs - elapsed);
}

void ReaderUsb::handOver(Bytes& data, std::size_t wanted) {
    const auto end = pending.begin() + static_cast<std::ptrdiff_t>(wanted);
    data.assign(pending.begin(), end);
    pending.erase(pending.begin(), end);
}

int32_t ReaderUsb::Read(Bytes& data, uint32_t budgetMs) {
    const std::size_t wanted = data.size();
    if (pending.size() >= wanted) {
        handOver(data, wanted);
        return ResultOk;
    }
    if (!IsOpen()) return ErrPortNotOpen;
    const std::size_t payload = Format().payloadLength;
    const std::size_t missing = wanted - pending.size();
    const std::size_t reports = (missing + payload - 1) / payload;
    const uint64_t start = NowMs();
    for (std::size_t i = 0; i < reports; ++i)
        if (!ReadReport(MsLeft(start, budgetMs), pending)) return ErrPortIo;
    handOver(data, wanted);
    return ResultOk;
}

int32_t ReaderUsb::Write(const Bytes& data) {
    if (!IsOpen()) return ErrPortNotOpen;
    const std::size_t payload = Format().payloadLength;
    const ByteView stream(data);
    std::size_t at = 0;
    // The test comes last so that empty data still sends one report, all padding after its ID.
    // With a payload of 63, 130 bytes go out as 63, 63 and 4.
    do {
        const std::size_t piece = std::min(payload, stream.size() - at);
        if (!SendReport(stream.subspan(at, piece))) return ErrPortIo;
        at += piece;
    } while (at < stream.size());
    return ResultOk;
}

int32_t ReaderUsb::SetTimeout(uint32_t ms) {
    timeoutMs = ms;
    return 0;
}

// ---- UsbReader

UsbReader::UsbReader(std::string port, std::string param, TickSource tick)
    : ReaderUsb(std::move(tick)), mutex_(platform::MakeNamedMutex(MutexName(port, param))) {
    this->port = std::move(port);
    this->param = std::move(param);
    index = indexOf(this->port);
}

UsbReader::~UsbReader() { dropDevice(); }

// A backslash separates the parts of a system object's name on Windows: a
// serial number holding one would name a mutex in a folder that is not
// there. It stands as an underscore.
std::string UsbReader::MutexName(const std::string& port, const std::string& param) {
    std::string name = kMutexPrefix + (hasNumber(port) ? std::to_string(indexOf(port)) : param);
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

std::vector<std::wstring> UsbReader::EnumerateSerials() {
    std::vector<std::wstring> serials;
    const std::shared_ptr<platform::HidBackend> backend = platform::CurrentHidBackend();
    // Answering false closes each device and keeps the walk going. Its end is not reported:
    // without a list the result is empty, and a broken walk yields the serials seen so far.
    WalkUsbCandidates(*backend, [&](UsbCandidate& candidate) {
        serials.push_back(candidate.serial);
        return false;
    });
    return serials;
}

void UsbReader::dropDevice() {
    if (device_) device_->Close();
    device_.reset();
    handle.store(kInvalidHandle);
}

int32_t UsbReader::Open() {
    if (!mutex_) return ErrPortInit;
    const platform::NamedMutexHold hold(mutex_.get(), timeoutMs);
    if (!hold.Held()) return ErrPortIo;
    // Opening again gives up the device held so far rather than leaking it.
    dropDevice();

    int32_t number = 0;
    UsbCandidate chosen;
    const std::shared_ptr<platform::HidBackend> backend = platform::CurrentHidBackend();
    const UsbWalkEnd end = WalkUsbCandidates(*backend, [&](UsbCandidate& candidate) {
        ++number;
        const bool wanted = index > 0 ? number == index
                                      : param.empty() || platform::WideToAnsi(candidate.serial) == param;
        if (wanted) chosen = std::move(candidate);
        return wanted;
    });
    if (!chosen.device) return end == UsbWalkEnd::Finished ? ErrDeviceNotConnected : ErrPortInit;

    mode = chosen.id->mode;
    deviceId = chosen.id;
    protocolFamily = UsbProtocolFamily(chosen.manufacturer, chosen.product);
    device_ = std::move(chosen.device);
    handle.store(device_->NativeHandle());
    return ResultOk;
}

int32_t UsbReader::Close() {
    const platform::NamedMutexHold hold(mutex_.get(), timeoutMs);
    if (!hold.Held()) return ErrPortIo;
    if (!device_ || handle.load() == kInvalidHandle) return ErrPortNotOpen;
    // A failed close keeps the device and the handle, so Close can be called again; dropDevice
    // forgets both whatever the result.
    if (!device_->Close()) return ErrPortClose;
    device_.reset();
    handle.store(kInvalidHandle);
    return ResultOk;
}

int32_t UsbReader::Purge() {
    pending.clear();
    return device_ && device_->FlushInput() ? 1 : 0;
}

bool UsbReader::ReadReport(uint32_t budgetMs, Bytes& payload) {
    if (!device_) return false;
    const std::size_t before = payload.size();
    const bool read = mode == ReportMode::Interrupt ? readInterruptReport(budgetMs, payload)
                                                    : readFeatureReport(budgetMs, payload);
    // `payload` may already hold bytes of earlier reports, so only those this report added are
    // traced.
    if (read) TraceReport(TraceDirection::FromDevice, ByteView(payload).subspan(before));
    return read;
}

bool UsbReader::SendReport(ByteView piece) {
    if (!device_) return false;
    const bool sent = mode == ReportMode::Interrupt ? sendInterruptReport(piece) : sendFeatureReport(piece);
    if (sent) TraceReport(TraceDirection::ToDevice, piece);
    return sent;
}

// The device refuses the request until it has an answer; asking again at
// once is what gets the answer soonest.
bool UsbReader::readFeatureReport(uint32_t budgetMs, Bytes& payload) {
    const ReportFormat& format = Format();
    Bytes report(format.reportLength);
    const uint64_t start = NowMs();
    while (MsLeft(start, budgetMs) > 0) {
        std::fill(report.begin(), report.end(), uint8_t{0});
        report[0] = format.reportId;
        if (!device_->GetFeature(report)) continue;
        if (report[0] != format.reportId) return false;
        payload.insert(payload.end(), report.begin() + 1, report.end());
        return true;
    }
    device_->CancelIo();
    return false;
}

// The first byte of an input report is its ID, whatever the device puts there.
bool UsbReader::readInterruptReport(uint32_t budgetMs, Bytes& payload) {
    const ReportFormat& format = Format();
    Bytes report(format.reportLength);
    std::size_t moved = 0;
    if (device_->ReadInput(report, budgetMs, moved) != platform::HidTransfer::Done) return false;
    // A short report is refused whole, since its stale tail would otherwise enter the byte stream
    // as data.
    if (moved != format.reportLength) return false;
    payload.insert(payload.end(), report.begin() + 1, report.end());
    return true;
}

Bytes UsbReader::paddedReport(ByteView piece) const {
    const ReportFormat& format = Format();
    Bytes report(format.reportLength, kPaddingByte);
    report[0] = format.reportId;
    // The copy is unchecked: `piece` must fit behind the ID byte. Write keeps to this by cutting
    // pieces to the payload length.
    std::copy(piece.begin(), piece.end(), report.begin() + 1);
    return report;
}

bool UsbReader::sendFeatureReport(ByteView piece) { return device_->SetFeature(paddedReport(piece)); }

// A device that never takes the report ends the write after the transport's
// time-out instead of holding the reader for good.
bool UsbReader::sendInterruptReport(ByteView piece) {
    const Bytes report = paddedReport(piece);
    std::size_t sent = 0;
    while (sent < report.size()) {
        std::size_t moved = 0;
        const platform::HidTransfer result =
            device_->WriteOutput(ByteView(report).subspan(sent), timeoutMs, moved);
        // A transfer may take part of the report, say 40 of 64 bytes, and the next round sends the
        // other 24. One that moves nothing must fail, or the loop would never end. The time-out
        // applies to each transfer, not to their sum.
        if (result != platform::HidTransfer::Done || moved == 0) return false;
        sent += moved;
    }
    return true;
}

}  // namespace zt::reader::readerimpl
