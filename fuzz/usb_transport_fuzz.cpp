// The USB transport: UsbReader over a simulated HID reader, under raw reads,
// writes and RP exchanges; and the USB list export over readers with fuzzed
// serial-number strings. Reports queued from the input come first (whole
// reports as they stand, ID first); after them a FuzzedRpDevice or a
// FuzzedDpDevice answers, its frames cut into reports by the simulated
// reader. Input:
//   flags (bit 0: interrupt reports, bit 1: list first, bit 2: the device
//          answers DP frames in packets, and exchanges are DP exchanges)
//   [list: count, then per reader a length and that many 16-bit characters]
//   report count, then per report a length and its bytes
//   steps: kind (0 read, 1 write, 2 exchange, 3 encrypted exchange), arguments,
//          and the device's answer steps for an exchange
#include <cstdint>
#include <cstring>
#include <string>

#include "command/command.h"
#include "common/result_codes.h"
#include "harness/bounded.h"
#include "harness/fuzz_input.h"
#include "harness/fuzzed_dp_device.h"
#include "harness/fuzzed_rp_device.h"
#include "harness/seeds.h"
#include "hid_sim.h"
#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"
#include "readerimpl/usb_reader.h"
#include "readerimpl/usb_tables.h"
#include "rp_frame.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

namespace ri = reader::readerimpl;

constexpr uint8_t kInterruptFlag = 0x01;
constexpr uint8_t kListFlag = 0x02;
constexpr uint8_t kDpFlag = 0x04;
constexpr std::size_t kMostListed = 12;
constexpr std::size_t kLongestSerial = 70;
constexpr uint16_t kLongestRead = 2048;
constexpr uint32_t kBudgetMs = 2;
constexpr int kMostSteps = 8;
constexpr std::size_t kSlotBytes = 50;
constexpr std::size_t kMostSlots = 10;
constexpr uint8_t kStartSequence = 0x5A;

enum class Step : uint8_t { Read, Write, Exchange, EncryptedExchange };
constexpr uint8_t kSteps = 4;

sim::SimHidIdentity identity(bool interrupt, std::wstring serial) {
    sim::SimHidIdentity id;
    if (interrupt) {
        id.vendorId = 0x0483;
        id.productId = 0x5A54;
    }
    id.serial = std::move(serial);
    return id;
}

// The reader this target opens: a serial number of its own, so that the
// device mutex (named after it) is never shared with another program's test.
const std::wstring& ownSerial() {
    static const std::wstring serial = L"ZT-FUZZ-USB-TRANSPORT";
    return serial;
}

void checkList(FuzzInput& input, sim::ScopedSimHid& hid, bool interrupt) {
    const std::size_t readers = input.Byte() % (kMostListed + 1);
    for (std::size_t i = 0; i < readers; ++i) {
        std::wstring serial;
        for (std::size_t n = input.Byte() % (kLongestSerial + 1); n > 0; --n) serial.push_back(input.U16());
        hid.Attach(identity(interrupt, serial));
    }
    Bounded<char> list(ZT_USB_LIST_SIZE);
    const int32_t count = ztDevGetUsbList(list.get());
    Trace("ztDevGetUsbList", count);
    list.CheckFailureUntouched(count, "ztDevGetUsbList");
    if (count < 0) return;
    Expect(static_cast<std::size_t>(count) <= kMostSlots, "ztDevGetUsbList", "more slots than the list holds");
    for (int32_t i = 0; i < count; ++i)
        Expect(std::memchr(list.get() + kSlotBytes * i, 0, kSlotBytes) != nullptr, "ztDevGetUsbList",
               "a slot without its zero byte");
}

void read(FuzzInput& input, ri::UsbReader& transport) {
    Bytes data(input.U16() % kLongestRead);
    const std::size_t wanted = data.size();
    const int32_t result = transport.Read(data, kBudgetMs);
    Trace("UsbReader::Read", result);
    if (result >= 0) Expect(data.size() == wanted, "UsbReader::Read", "a finished read holds another count");
}

// Every report is whole, carries the report ID, and the payloads put
// together are the data, padded.
void write(FuzzInput& input, ri::UsbReader& transport, sim::SimHidReader& device) {
    const Bytes data = input.Take(input.U16() % kLongestRead);
    device.ClearSent();
    if (transport.Write(data) != ResultOk) return;
    const ri::ReportFormat& format = ri::ReportFormatOf(transport.mode);
    Bytes stream;
    for (const sim::SimHidReport& report : device.Sent()) {
        Expect(report.bytes.size() == format.reportLength && report.bytes[0] == format.reportId, "UsbReader::Write",
               "a report of another length or ID");
        stream.insert(stream.end(), report.bytes.begin() + 1, report.bytes.end());
    }
    Expect(stream.size() >= data.size() && std::equal(data.begin(), data.end(), stream.begin()), "UsbReader::Write",
           "the reports do not carry the data");
    Expect(std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(data.size()), stream.end(),
                       [](uint8_t b) { return b == ri::kPaddingByte; }),
           "UsbReader::Write", "the last report is not padded");
}

void exchange(FuzzInput& input, reader::protocol::Protocol& protocol, ri::UsbReader& transport) {
    reader::command::Command command(input.U16(), input.Take(input.Byte()));
    const int32_t result = protocol.Exchange(command, transport);
    Trace("Exchange", result);
    Expect(command.response.size() <= 0xFFFF, "Exchange", "more data than a frame carries");
}

void run(FuzzInput& input) {
    const uint8_t flags = input.Byte();
    const bool interrupt = (flags & kInterruptFlag) != 0;
    sim::ScopedSimHid hid;
    if ((flags & kListFlag) != 0) checkList(input, hid, interrupt);
    const std::shared_ptr<sim::SimHidReader> device = hid.Attach(identity(interrupt, ownSerial()));
    const bool dp = (flags & kDpFlag) != 0;
    const auto rpAnswers = std::make_shared<FuzzedRpDevice>(input);
    const auto dpAnswers = std::make_shared<FuzzedDpDevice>(input, true);
    if (dp)
        device->Connect(dpAnswers);
    else
        device->Connect(rpAnswers);
    // The reads of a run that ends early must not outlive its input.
    struct Detach {
        FuzzedRpDevice& rp;
        FuzzedDpDevice& dp;
        ~Detach() {
            rp.Detach();
            dp.Detach();
        }
    } detach{*rpAnswers, *dpAnswers};
    for (std::size_t reports = input.Byte(); reports > 0; --reports) {
        Bytes report = input.Take(input.Byte());
        interrupt ? device->QueueInputReport(std::move(report)) : device->QueueFeatureReport(std::move(report));
    }
    ri::UsbReader transport("USB", std::string(ownSerial().begin(), ownSerial().end()));
    if (transport.Open() != ResultOk) return;
    transport.SetTimeout(kBudgetMs);
    reader::protocol::ProtocolZTRP rp;
    rp.sequence = kStartSequence;
    reader::protocol::ProtocolZTDP dpProtocol;
    reader::protocol::Protocol& plain = dp ? static_cast<reader::protocol::Protocol&>(dpProtocol) : rp;
    for (int i = 0; i < kMostSteps && !input.Empty(); ++i) {
        switch (static_cast<Step>(input.Byte() % kSteps)) {
            case Step::Read: read(input, transport); break;
            case Step::Write: write(input, transport, *device); break;
            case Step::Exchange:
                rp.encrypted = 0;
                exchange(input, plain, transport);
                break;
            case Step::EncryptedExchange:
                rp.encrypted = 1;
                exchange(input, plain, transport);
                break;
        }
    }
    transport.Close();
}

// Seeds: an exchange answered by the device, or by reports queued before it.
Bytes dpExchangeSeed(bool interrupt, std::size_t dataLength) {
    InputWriter in;
    in.Byte(static_cast<uint8_t>((interrupt ? kInterruptFlag : 0) | kDpFlag)).Byte(0);
    in.Byte(static_cast<uint8_t>(Step::Exchange)).U16(0xB0).Byte(7).Put(Bytes{0x80, 0, 0, 0, 0, 0, 0x12});
    DpAnswerWriter{in}.Frame(Bytes(dataLength, 0x44));
    return in.bytes;
}

Bytes exchangeSeed(bool interrupt, std::size_t dataLength) {
    InputWriter in;
    in.Byte(interrupt ? kInterruptFlag : 0).Byte(0);
    in.Byte(static_cast<uint8_t>(Step::Exchange)).U16(0x01).Byte(0);
    AnswerWriter{in}.Frame(Bytes(dataLength, 0x42));
    return in.bytes;
}

Bytes queuedFeatureSeed() {
    const Bytes frame = sim::rpframe::Wrap(sim::rpframe::AnswerPayload(0, kStartSequence, Bytes(11, 0x41)));
    const ri::ReportFormat& format = ri::ReportFormatOf(ri::ReportMode::Feature);
    Bytes report(format.reportLength, ri::kPaddingByte);
    report[0] = format.reportId;
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    InputWriter in;
    in.Byte(0).Byte(1).Byte(static_cast<uint8_t>(report.size())).Put(report);
    in.Byte(static_cast<uint8_t>(Step::Exchange)).U16(0x01).Byte(0);
    return in.bytes;
}

Bytes listSeed() {
    InputWriter in;
    in.Byte(kListFlag).Byte(3);
    for (const std::wstring serial : {L"ZT0001", L"A-serial-number-longer-than-the-forty-nine-bytes-of-a-slot", L""}) {
        in.Byte(static_cast<uint8_t>(serial.size()));
        for (wchar_t c : serial) in.U16(static_cast<uint16_t>(c));
    }
    in.Byte(0).Byte(static_cast<uint8_t>(Step::Write)).U16(300).Put(Bytes(300, 0x33));
    return in.bytes;
}

std::vector<Seed> seeds() {
    InputWriter readSeed;
    readSeed.Byte(0).Byte(2).Byte(255).Put(Bytes(255, 0x06)).Byte(255).Put(Bytes(255, 0x06));
    readSeed.Byte(static_cast<uint8_t>(Step::Read)).U16(300).Byte(static_cast<uint8_t>(Step::Read)).U16(100);
    return {
        {"feature-exchange", exchangeSeed(false, 11)},
        {"feature-exchange-queued-report", queuedFeatureSeed()},
        {"feature-exchange-two-reports", exchangeSeed(false, 400)},
        {"interrupt-exchange", exchangeSeed(true, 11)},
        {"interrupt-exchange-many-reports", exchangeSeed(true, 300)},
        {"feature-reads", readSeed.bytes},
        {"dp-feature-exchange-packets", dpExchangeSeed(false, 600)},
        {"dp-interrupt-exchange", dpExchangeSeed(true, 20)},
        {"list-and-write", listSeed()},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::run(input);
    return 0;
}
