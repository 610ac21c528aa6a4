// Answers that come after their exchange has given up: a device (or a PIN
// pad whose user presses the last key late, a slow card, a reader busy with
// a long card operation) that answers a command once the host has timed out
// must not have that answer taken for the answer of a later command, and
// what it held must not reach the frame trace in clear. The device models
// answer in order, behind the late answer, on a simulated clock that the
// transports' waits move, so that answers seconds late cost no real time.
// Both generations, serial and USB (the simulated ports' USB transport,
// which takes the protocols' packet paths, and the HID transport itself over
// the simulated HID backend, with feature and interrupt reports), through
// the exports; then the reading loops alone against hostile devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "api/registry.h"
#include "command/command.h"
#include "command/dp_codes.h"
#include "command/rp_codes.h"
#include "common/hex.h"
#include "common/result_codes.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"
#include "reader/reader.h"
#include "reader/reader_impl.h"
#include "readerimpl/frame_trace.h"
#include "readerimpl/reader_base.h"
#include "readerimpl/transport_factory.h"
#include "readerimpl/usb_reader.h"
#include "readerimpl/usb_tables.h"
#include "rp_device.h"
#include "sim_clock.h"
#include "simulated_ports.h"
#include "support/byte_link.h"
#include "support/dp_frames.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using reader::command::Command;
using reader::readerimpl::FrameTrace;
namespace dp = reader::command::dp;
namespace rp = reader::command::rp;

constexpr uint32_t kTimeoutMs = 5500;
const Bytes kPsc = {0x5A, 0xC3, 0x7E};
// The answer a timed-out serial-number read owes; no card status starts so.
const Bytes kLateSerial = {'L', 'A', 'T', 'E', 'S', 'E', 'R', 'I', 'A', 'L', '0', '0', '0', '0', '0', '1'};
constexpr uint8_t kCardStatus = 0x01;  // a card in seat 0
constexpr int32_t kSeatState = 1;      // what ztGetCardStatus makes of it on both generations
const std::string kSerial = "ZTSERIAL00000042";
const std::string kDpVersion = "DP-LATE V1.00";

// How bytes stand in a trace line.
std::string inClear(const Bytes& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        appendHexText(Bytes{b}, text);
    }
    return text;
}

class TraceText : public platform::AppendFile {
public:
    explicit TraceText(std::shared_ptr<std::string> text, std::shared_ptr<std::mutex> lock)
        : text_(std::move(text)), lock_(std::move(lock)) {}
    bool Append(std::string_view line) override {
        std::lock_guard<std::mutex> guard(*lock_);
        text_->append(line);
        return true;
    }

private:
    std::shared_ptr<std::string> text_;
    std::shared_ptr<std::mutex> lock_;
};

// Collects the frame trace while it lives.
class CollectedTrace {
public:
    CollectedTrace() { FrameTrace::UseFile(std::make_unique<TraceText>(text_, lock_)); }
    ~CollectedTrace() { FrameTrace::UseFile(nullptr); }
    std::string Text() const {
        std::lock_guard<std::mutex> guard(*lock_);
        return *text_;
    }

private:
    std::shared_ptr<std::string> text_ = std::make_shared<std::string>();
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

enum class Generation { RP, DP };
// Usb: the simulated ports' USB transport; Hid: UsbReader over the simulated
// HID backend.
enum class Line { Serial, Usb, Hid };
enum class Reports { Feature, Interrupt };

struct Kind {
    Generation generation;
    Line line;
    const char* name;
    // RP: every exchange over the encrypted channel, where a late envelope
    // answer (echo 0) meets the next challenge request.
    bool encrypted = false;
    Reports reports = Reports::Feature;  // Hid only
};

const Kind kKinds[] = {
    {Generation::RP, Line::Serial, "RpSerial"},
    {Generation::RP, Line::Serial, "RpSerialEncrypted", true},
    {Generation::RP, Line::Usb, "RpUsb"},
    {Generation::RP, Line::Hid, "RpHidFeature"},
    {Generation::RP, Line::Hid, "RpHidFeatureEncrypted", true},
    {Generation::RP, Line::Hid, "RpHidInterrupt", false, Reports::Interrupt},
    {Generation::DP, Line::Serial, "DpSerial"},
    {Generation::DP, Line::Usb, "DpUsb"},
    {Generation::DP, Line::Hid, "DpHidFeature"},
    {Generation::DP, Line::Hid, "DpHidInterrupt", false, Reports::Interrupt},
};

// A simulated HID reader of the kind's generation and reports.
sim::SimHidIdentity hidIdentity(const Kind& kind, const std::wstring& serial) {
    const bool interrupt = kind.reports == Reports::Interrupt;
    if (kind.generation == Generation::DP)
        return interrupt ? sim::SimHidIdentity::DpInterruptReader(serial) : sim::SimHidIdentity::DpFeatureReader(serial);
    // An RP product on the IDs the device table gives the kind's reports.
    const auto mode = interrupt ? reader::readerimpl::ReportMode::Interrupt : reader::readerimpl::ReportMode::Feature;
    const auto table = reader::readerimpl::UsbDeviceTable();
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& id) { return id.mode == mode; });
    sim::SimHidIdentity identity;
    identity.vendorId = entry->vendorId;
    identity.productId = entry->productId;
    identity.serial = serial;
    return identity;
}

// While it lives, the exports' USB readers are UsbReaders on `clock`.
class ClockedUsbReaders {
public:
    explicit ClockedUsbReaders(std::shared_ptr<sim::SimClock> clock) {
        reader::readerimpl::SetTransportFactory(
            [clock](reader::readerimpl::TransportKind kind, const std::string& port,
                    const std::string& param) -> std::unique_ptr<reader::readerimpl::ReaderBase> {
                if (kind != reader::readerimpl::TransportKind::Usb) return nullptr;
                return std::make_unique<reader::readerimpl::UsbReader>(port, param, [clock] { return clock->Now(); });
            });
    }
    ~ClockedUsbReaders() { reader::readerimpl::SetTransportFactory(nullptr); }
    ClockedUsbReaders(const ClockedUsbReaders&) = delete;
    ClockedUsbReaders& operator=(const ClockedUsbReaders&) = delete;
};

// The command that times out: the secret password read, or a plain one.
enum class LateCommand { ReadPassword4442, GetSerialNumber };

struct LateCase {
    Kind kind;
    LateCommand command;
    uint64_t afterTimeoutMs;  // when the answer comes, after the host gave up
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.kind.name << (c.command == LateCommand::ReadPassword4442 ? " password read" : " serial number read")
        << " answered " << c.afterTimeoutMs << " ms after the time-out";
}

std::string freshNumber() {
    static std::atomic<int> next{26100};
    return std::to_string(next++);
}

class LateAnswer : public ::testing::TestWithParam<LateCase> {
protected:
    void SetUp() override {
        const Kind kind = GetParam().kind;
        const bool usb = kind.line != Line::Serial;
        std::shared_ptr<sim::ByteDevice> device;
        if (kind.generation == Generation::RP) {
            rpDevice = std::make_shared<sim::RpDevice>();
            rpDevice->SetCardStatusByte(kCardStatus);
            rpDevice->SetSerialNumber(kSerial);
            rpDevice->UseClock(clock);
            device = rpDevice;
        } else {
            dpDevice = std::make_shared<sim::DpDevice>(usb ? sim::DpLine::UsbPackets : sim::DpLine::Serial);
            dpDevice->SetVersion(kDpVersion);
            dpDevice->SetCardStatusByte(kCardStatus);
            dpDevice->SetSerialNumber(kSerial);
            dpDevice->UseClock(clock);
            device = dpDevice;
        }
        if (kind.line == Line::Hid) {
            attachHid(kind, device);
        } else {
            addPort(kind, device);
        }
        ASSERT_EQ(ztDevOpen(port.c_str(), param.c_str(), &handle), ResultOk);
        if (kind.encrypted) {
            ASSERT_EQ(ztDevSetTransferMode(handle, 1), ResultOk);
        }
    }

    void addPort(const Kind& kind, std::shared_ptr<sim::ByteDevice> device) {
        ports.emplace();
        port = (kind.line == Line::Usb ? "USB" : "COM") + freshNumber();
        param = "115200";
        std::optional<sim::LoopbackOptions> options;
        if (kind.line == Line::Usb && kind.generation == Generation::DP)
            options = sim::LoopbackOptions{reader::readerimpl::kTransportUsb, reader::protocol::kFamilyDP};
        ports->Add(port, std::move(device), options);
    }

    // Named by its USB serial number, new for every case: the registry
    // keeps the readers it made.
    void attachHid(const Kind& kind, std::shared_ptr<sim::ByteDevice> device) {
        hid.emplace();
        usbReaders.emplace(clock);
        port = "USB";
        param = "LATE" + freshNumber();
        hid->Attach(hidIdentity(kind, std::wstring(param.begin(), param.end())))->Connect(std::move(device));
    }

    void TearDown() override { ztDevClose(handle); }

    const Bytes& lateData() const {
        return GetParam().command == LateCommand::ReadPassword4442 ? kPsc : kLateSerial;
    }

    // The next such command is answered, but only once the host gave up.
    void answerLate() {
        const uint64_t lateMs = kTimeoutMs + GetParam().afterTimeoutMs;
        const bool secret = GetParam().command == LateCommand::ReadPassword4442;
        if (rpDevice) {
            const uint32_t code = secret ? rp::kReadPassword4442 : rp::kGetSerialNumber;
            rpDevice->ForceStatus(0, code, 1, lateData());
            rpDevice->InjectFault({sim::RpFault::Late, code, 1, 0, lateMs});
        } else {
            const auto code = static_cast<uint8_t>(secret ? dp::kReadPassword4442 : dp::kGetSerialNumber);
            dpDevice->ForceStatus(0, code, 1, lateData());
            dpDevice->InjectFault({sim::DpFault::Late, code, 1, 0, lateMs});
        }
    }

    // Over USB the exchange that meets the late answer is the probe of the
    // reopen (a read that found no report in time closed the transport):
    // what the opens took must be the device's own information block, or
    // its own version text.
    void expectOpensTookTheDevicesOwnAnswers() {
        reader::Reader* opened = api::TheRegistry().FindReader(handle);
        ASSERT_NE(opened, nullptr);
        reader::ReaderImpl& impl = opened->Impl();
        if (rpDevice) {
            const Bytes info = rpDevice->DeviceInfo();
            const reader::readerimpl::ReaderBase& transport = *impl.Transport();
            EXPECT_EQ(transport.maxFrameLength, readBe16(info, 2));
            EXPECT_EQ(transport.configSize, readBe16(info, 4));
            EXPECT_EQ(transport.infoWord6, readBe16(info, 6));
            return;
        }
        const auto* protocol = dynamic_cast<const reader::protocol::ProtocolZTDP*>(impl.GetProtocol());
        ASSERT_NE(protocol, nullptr);
        EXPECT_EQ(protocol->knownVersion, kDpVersion);
    }

    int32_t runLateCommand() {
        if (GetParam().command == LateCommand::ReadPassword4442) {
            uint8_t password[ZT_PASSWORD_4442_SIZE] = {};
            return ztReadPassword4442(handle, password);
        }
        char serial[ZT_SERIAL_TEXT_SIZE] = {};
        return ztDevGetSerialNumber(handle, serial);
    }

    std::shared_ptr<sim::SimClock> clock = std::make_shared<sim::SimClock>();
    std::shared_ptr<sim::RpDevice> rpDevice;
    std::shared_ptr<sim::DpDevice> dpDevice;
    std::optional<sim::ScopedSimulatedPorts> ports;
    std::optional<sim::ScopedSimHid> hid;
    std::optional<ClockedUsbReaders> usbReaders;
    std::string port;
    std::string param;
    uint64_t handle = 0;
};

std::vector<LateCase> lateCases() {
    std::vector<LateCase> cases;
    for (const Kind& kind : kKinds)
        for (LateCommand command : {LateCommand::ReadPassword4442, LateCommand::GetSerialNumber})
            for (uint64_t afterMs : {300, 700, 3000, 20000}) cases.push_back({kind, command, afterMs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswer, ::testing::ValuesIn(lateCases()), [](const auto& info) {
    const LateCase& c = info.param;
    return std::string(c.kind.name) + (c.command == LateCommand::ReadPassword4442 ? "Password" : "Serial") +
           std::to_string(c.afterTimeoutMs) + "ms";
});

// An application polls the card status every 50 ms until well after the
// late answer came: every poll answers the card status or fails, none
// answers what the late command owed; then the reader goes on as before.
TEST_P(LateAnswer, IsNeverTheAnswerOfALaterCommandNorTracedInClear) {
    constexpr uint64_t kPollGapMs = 50;
    const CollectedTrace trace;
    answerLate();
    EXPECT_LT(runLateCommand(), 0);

    const uint64_t comes = clock->Now() + GetParam().afterTimeoutMs;
    int answeredAfter = 0;
    while (clock->Now() < comes + 2 * kTimeoutMs || answeredAfter < 2) {
        ASSERT_LT(clock->Now(), comes + 10 * kTimeoutMs) << "the reader never recovers";
        clock->Advance(kPollGapMs);
        int32_t state = -1;
        const int32_t result = ztGetCardStatus(handle, 0, &state);
        // A USB read that found no report in time closes the transport, and
        // the handle goes with it: the application opens the reader again.
        if (result == ErrInvalidHandle) ztDevOpen(port.c_str(), param.c_str(), &handle);
        if (result < 0) continue;
        EXPECT_EQ(result, ResultOk);
        EXPECT_EQ(state, kSeatState) << "at " << clock->Now() - comes << " ms after the late answer";
        if (clock->Now() > comes) ++answeredAfter;
    }
    char serial[ZT_SERIAL_TEXT_SIZE] = {};
    EXPECT_GT(ztDevGetSerialNumber(handle, serial), 0);
    EXPECT_EQ(std::string(serial), kSerial);
    expectOpensTookTheDevicesOwnAnswers();

    // The simulated ports' USB transport traces nothing: a USB transport
    // traces the reports it moves, as the HID one does.
    if (GetParam().kind.line == Line::Usb) return;
    const std::string text = trace.Text();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(inClear(lateData())), std::string::npos) << text;
}

// A port opened again after an exchange that timed out, while the encrypted
// channel is on, and the device's challenge answer claims 56,766 bytes and
// stops: the open costs the probe's time-out, nothing more.
TEST(LateAnswerOpen, AnOpenCostsAtMostItsProbesTimeOut) {
    auto clock = std::make_shared<sim::SimClock>();
    auto device = std::make_shared<sim::RpDevice>();
    device->UseClock(clock);
    sim::ScopedSimulatedPorts ports;
    const std::string port = "COM" + freshNumber();
    ports.Add(port, device);
    uint64_t handle = 0;
    ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
    ASSERT_EQ(ztDevSetTransferMode(handle, 1), ResultOk);
    device->InjectFault({sim::RpFault::Silent, rp::kEnvelope});
    int32_t state = 0;
    ASSERT_EQ(ztGetCardStatus(handle, 0, &state), ErrTimeout);
    // 56,766 payload bytes: the status word, the echo and 56,763 of data.
    device->ForceStatus(0, rp::kGetRandom, 1, Bytes(56763, 0x11));
    device->InjectFault({sim::RpFault::CutShort, rp::kGetRandom, 1, 40});

    const uint64_t before = clock->Now();
    uint64_t again = 0;
    EXPECT_EQ(ztDevOpen(port.c_str(), "115200", &again), ErrDeviceNotConnected);
    EXPECT_LE(clock->Now() - before, kTimeoutMs);
}

// Over USB the transport traces the reports it moves: the late report a
// later exchange passes over shows its length only.
TEST(LateAnswerOverUsb, TheLateReportIsPassedOverAndTracedByItsLengthOnly) {
    sim::ScopedSimHid hid;
    sim::SimHidIdentity identity;
    identity.serial = L"LATE-USB-1";
    const std::shared_ptr<sim::SimHidReader> simReader = hid.Attach(identity);
    auto device = std::make_shared<sim::RpDevice>();
    device->SetCardStatusByte(kCardStatus);
    device->InjectFault({sim::RpFault::Silent, rp::kReadPassword4442});
    simReader->Connect(device);
    reader::readerimpl::UsbReader usb("USB", "LATE-USB-1");
    ASSERT_EQ(usb.Open(), ResultOk);
    usb.SetTimeout(50);
    reader::protocol::ProtocolZTRP protocol;
    const CollectedTrace trace;

    Command read(rp::kReadPassword4442);
    EXPECT_LT(protocol.Exchange(read, usb), 0);
    // The answer the device owed comes now, ahead of anything else.
    const uint8_t echo = device->Log().back().sequence;
    const auto& format = reader::readerimpl::ReportFormatOf(reader::readerimpl::ReportMode::Feature);
    Bytes report(format.reportLength, reader::readerimpl::kPaddingByte);
    report[0] = format.reportId;
    const Bytes late = rpFrame({0x00, 0x00, echo, kPsc[0], kPsc[1], kPsc[2]});
    std::copy(late.begin(), late.end(), report.begin() + 1);
    simReader->QueueFeatureReport(report);

    Command status(rp::kGetCardStatus);
    EXPECT_EQ(protocol.Exchange(status, usb), ResultOk);
    EXPECT_EQ(status.response, Bytes{kCardStatus});
    const std::string text = trace.Text();
    EXPECT_NE(text.find(" < " + std::to_string(format.payloadLength) + " (masked)"), std::string::npos) << text;
    EXPECT_EQ(text.find(inClear(kPsc)), std::string::npos) << text;
}

// ---- the reading loops alone

// A link on a counted clock: every read takes `readMs`, and a read with no
// time left finds nothing.
struct CountedLink : ByteLink {
    static constexpr uint32_t kReadMs = 7;
    uint64_t now = 1'000'000;
    // When set, the device keeps talking: these bytes come at every read.
    Bytes stream;
    uint64_t NowMs() const override { return now; }
    int32_t Read(Bytes& data, uint32_t budgetMs) override {
        if (budgetMs == 0) {
            reads.push_back({data.size(), budgetMs});
            return ErrTimeout;
        }
        now += kReadMs;
        if (input.empty()) input.insert(input.end(), stream.begin(), stream.end());
        return ByteLink::Read(data, budgetMs);
    }
};

Bytes rpAnswer(uint8_t echo, const Bytes& data) {
    Bytes payload{0x00, 0x00, echo};
    payload.insert(payload.end(), data.begin(), data.end());
    return rpFrame(payload);
}

class RpLoop : public ::testing::Test {
protected:
    int32_t exchange(uint32_t code) {
        Command command(code);
        const int32_t result = protocol.Exchange(command, link);
        response = command.response;
        return result;
    }

    reader::protocol::ProtocolZTRP protocol;
    CountedLink link;
    Bytes response;
    CollectedTrace trace;
};

// The exchange after a secret one that ended early is masked whole, until
// an exchange has read its answer.
TEST_F(RpLoop, TheAnswerAfterStaleOnesIsTakenAndTheStaleOnesAreTracedByTheirLengthOnly) {
    link.transportType = reader::readerimpl::kTransportSerial;  // frames are traced by the protocol
    const uint8_t timedOut = protocol.sequence;
    link.answers = {{}};
    EXPECT_EQ(exchange(rp::kReadPassword4442), ErrTimeout);
    const uint8_t next = protocol.sequence;
    EXPECT_NE(next, timedOut);
    // The PSC, then an answer to an envelope (echo 0), then the answer.
    Bytes line = rpAnswer(timedOut, kPsc);
    const Bytes envelope = rpAnswer(0, {0x99});
    line.insert(line.end(), envelope.begin(), envelope.end());
    const Bytes answer = rpAnswer(next, {0x77, 0x88});
    line.insert(line.end(), answer.begin(), answer.end());
    link.answers = {line};
    EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
    EXPECT_EQ(response, (Bytes{0x77, 0x88}));
    std::string text = trace.Text();
    EXPECT_EQ(text.find(inClear(kPsc)), std::string::npos) << text;
    EXPECT_NE(text.find("< 11 (masked)"), std::string::npos) << text;
    EXPECT_EQ(text.find("77 88"), std::string::npos) << text;

    link.answers = {rpAnswer(protocol.sequence, {0x66, 0x55})};
    EXPECT_EQ(exchange(rp::kGetHardwareVer), ResultOk);
    text = trace.Text();
    EXPECT_NE(text.find("66 55"), std::string::npos) << text;
}

// The exchange after a success reads header and rest, nothing else; the one
// after a failure reads no more than that either when its answer is first.
TEST_F(RpLoop, AnExchangeReadsOnlyItsAnswer) {
    for (bool afterFailure : {false, true}) {
        link.answers = {afterFailure ? Bytes{} : rpAnswer(protocol.sequence, {0x01})};
        exchange(rp::kGetCardStatus);
        link.answers = {rpAnswer(protocol.sequence, {0x01})};
        const std::size_t readsBefore = link.reads.size();
        EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
        EXPECT_EQ(link.reads.size() - readsBefore, 2u) << afterFailure;  // header and rest
    }
}

// What a device that answers late and cuts answers short can put on the
// line in the exchange after a failure: the exchange answers its own answer
// or fails as a line fails, never with a status or data that the device did
// not give this request (a caller such as the PC/SC driver takes any other
// failure as news of the card).
struct LineAfterFailure {
    const char* name;
    std::vector<Bytes (*)(uint8_t stale, uint8_t own)> pieces;
    int32_t result;
};

Bytes staleWhole(uint8_t stale, uint8_t) { return rpAnswer(stale, kPsc); }
Bytes staleCutShort(uint8_t stale, uint8_t) {
    Bytes frame = rpAnswer(stale, kPsc);
    frame.resize(frame.size() - 2);
    return frame;
}
Bytes staleBadCheck(uint8_t stale, uint8_t) {
    Bytes frame = rpAnswer(stale, kPsc);
    frame[frame.size() - 2] ^= 0x01;
    return frame;
}
// Status 0x0001 on the device's part would be news of the card.
Bytes staleRefusal(uint8_t stale, uint8_t) { return rpFrame({0x00, 0x01, stale}); }
Bytes ownWhole(uint8_t, uint8_t own) { return rpAnswer(own, {0x77, 0x88}); }
Bytes ownCutShort(uint8_t, uint8_t own) {
    Bytes frame = rpAnswer(own, {0x77, 0x88});
    frame.resize(frame.size() - 2);
    return frame;
}

const LineAfterFailure kLinesAfterFailure[] = {
    {"a late answer, then the answer", {staleWhole, ownWhole}, ResultOk},
    {"a late refusal, then the answer", {staleRefusal, ownWhole}, ResultOk},
    {"two late answers, then the answer", {staleWhole, staleRefusal, ownWhole}, ResultOk},
    {"a late answer, then the answer cut short", {staleWhole, ownCutShort}, ErrTimeout},
    {"a late answer cut short, then the answer", {staleCutShort, ownWhole}, ErrFrameFormat},
    {"a late answer with a wrong check, then the answer", {staleBadCheck, ownWhole}, ErrFrameFormat},
    {"a late refusal, then nothing", {staleRefusal}, ErrTimeout},
};

TEST_F(RpLoop, AfterAFailureOnlyTheOwnAnswerOrALineFailureComes) {
    for (const LineAfterFailure& line : kLinesAfterFailure) {
        const uint8_t stale = protocol.sequence;
        link.answers = {{}};
        ASSERT_EQ(exchange(rp::kGetCardStatus), ErrTimeout);
        Bytes bytes;
        for (auto piece : line.pieces) {
            const Bytes part = piece(stale, protocol.sequence);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        link.answers = {bytes};
        response.clear();
        EXPECT_EQ(exchange(rp::kOpenCardExt), line.result) << line.name;
        const Bytes wanted = line.result == ResultOk ? Bytes{0x77, 0x88} : Bytes{};
        EXPECT_EQ(response, wanted) << line.name;
    }
}

// Stale answers without end: the exchange ends at its time-out.
TEST_F(RpLoop, AStreamOfStaleAnswersEndsAtTheTimeOut) {
    link.timeoutMs = 500;
    link.stream = rpAnswer(static_cast<uint8_t>(protocol.sequence + 128), {0x5A});
    const uint64_t start = link.now;
    EXPECT_EQ(exchange(rp::kGetCardStatus), ErrTimeout);
    EXPECT_LE(link.now - start, link.timeoutMs + CountedLink::kReadMs);
    EXPECT_GT(link.reads.size(), 50u);
}

class DpLoop : public ::testing::TestWithParam<int32_t> {
protected:
    DpLoop() {
        link.transportType = GetParam();
        link.timeoutMs = 500;
        protocol.knownVersion = kDpVersion;
    }
    Bytes onLine(const Bytes& frame) const {
        return GetParam() == reader::readerimpl::kTransportUsb ? dpPackets(frame) : frame;
    }
    static Bytes versionAnswer() { return dpAnswer(0, Bytes(kDpVersion.begin(), kDpVersion.end())); }
    int32_t cardStatus() {
        Command command(dp::kCardStatus, dp::unitRequest(dp::kReaderUnit));
        const int32_t result = protocol.Exchange(command, link);
        response = command.response;
        return result;
    }
    // Fails one exchange, so that the next one resynchronises.
    void failOnce() {
        link.answers = {{}};
        ASSERT_EQ(cardStatus(), ErrTimeout);
    }

    reader::protocol::ProtocolZTDP protocol;
    CountedLink link;
    Bytes response;
    CollectedTrace trace;
};

INSTANTIATE_TEST_SUITE_P(Lines, DpLoop,
                         ::testing::Values(reader::readerimpl::kTransportSerial, reader::readerimpl::kTransportUsb),
                         [](const auto& info) { return info.index == 0 ? std::string("Serial") : "Usb"; });

// Junk, a false start byte, a frame with a broken check and the late PSC
// before the version's answer: all passed over, and the command's own
// answer follows.
TEST_P(DpLoop, EverythingBeforeTheVersionsAnswerIsPassedOver) {
    failOnce();
    Bytes before;
    for (const Bytes& piece :
         {onLine({0x13, 0x37}), onLine({0x55, 0x00, 0x00, 0x01, 0x42, 0x00}), onLine(dpAnswer(0, kPsc))}) {
        before.insert(before.end(), piece.begin(), piece.end());
    }
    const Bytes version = onLine(versionAnswer());
    before.insert(before.end(), version.begin(), version.end());
    link.answers = {before, onLine(dpAnswer(0, {kCardStatus}))};
    EXPECT_EQ(cardStatus(), ResultOk);
    EXPECT_EQ(response, Bytes{kCardStatus});
    ASSERT_EQ(link.written.size(), 3u);  // the failed command, the version query, the command
    EXPECT_EQ(link.written[1][1], dp::kGetHardwareVer);
    EXPECT_EQ(trace.Text().find(inClear(kPsc)), std::string::npos) << trace.Text();
}

struct HostileCase {
    const char* name;
    Bytes stream;  // what the device sends without end
    Bytes once;    // or once, in answer to the version query
};

// The version's answer never comes: the command fails at the time-out, the
// line stays marked, and the next exchange resynchronises again.
TEST_P(DpLoop, WithoutTheVersionsAnswerNothingIsDeliveredAndTheTimeOutHolds) {
    const HostileCase cases[] = {
        {"stale answers without end", onLine(dpAnswer(0, kPsc)), {}},
        {"a stale answer lying about its length", {}, onLine({0x55, 0x00, 0xFF, 0xFF, 0x5A, 0xC3})},
        {"silence", {}, {}},
    };
    for (const HostileCase& c : cases) {
        failOnce();
        link.stream = c.stream;
        link.answers = {c.once};
        const uint64_t start = link.now;
        EXPECT_EQ(cardStatus(), ErrTimeout) << c.name;
        EXPECT_LE(link.now - start, link.timeoutMs + CountedLink::kReadMs) << c.name;
        link.stream.clear();
        link.input.clear();
        // The device is back in step: it answers both queries, the one that
        // went unanswered and the next one.
        const Bytes version = onLine(versionAnswer());
        Bytes versions = version;
        versions.insert(versions.end(), version.begin(), version.end());
        link.answers = {versions, onLine(dpAnswer(0, {kCardStatus}))};
        EXPECT_EQ(cardStatus(), ResultOk) << c.name;
        EXPECT_EQ(response, Bytes{kCardStatus}) << c.name;
    }
}

// A query whose answer is lost (broken on the line, cut short, or never
// sent) stays owed for ever: the line must not wait for it. The next
// query's answer puts it in step, and the command's own answer follows.
TEST_P(DpLoop, AQueryWhoseAnswerIsLostDoesNotStopTheNextExchanges) {
    const Bytes version = versionAnswer();
    Bytes broken = version;
    broken.back() ^= 0x01;
    const struct {
        const char* name;
        Bytes lost;
    } cases[] = {
        {"a broken check byte", onLine(broken)},
        {"cut short", onLine(Bytes(version.begin(), version.end() - 1))},
        {"no answer", {}},
    };
    for (const auto& c : cases) {
        failOnce();
        link.answers = {c.lost};
        EXPECT_EQ(cardStatus(), ErrTimeout) << c.name;
        link.input.clear();
        link.answers = {onLine(version), onLine(dpAnswer(0, {kCardStatus}))};
        EXPECT_EQ(cardStatus(), ResultOk) << c.name;
        EXPECT_EQ(response, Bytes{kCardStatus}) << c.name;
        // In step: the next exchange sends its command alone.
        const std::size_t before = link.written.size();
        link.answers = {onLine(dpAnswer(0, {kCardStatus}))};
        EXPECT_EQ(cardStatus(), ResultOk) << c.name;
        EXPECT_EQ(link.written.size(), before + 1) << c.name;
    }
}

// A query went unanswered, and the device answers it only as the next one
// is sent: the line is in step at the first version text, and the second
// one, which comes before the command's own answer, is passed over.
TEST_P(DpLoop, AVersionTextThatComesAfterTheLineIsInStepIsPassedOver) {
    failOnce();
    link.answers = {{}};
    EXPECT_EQ(cardStatus(), ErrTimeout);
    const Bytes version = onLine(versionAnswer());
    const Bytes own = onLine(dpAnswer(0, {kCardStatus}));
    link.answers = {version, [&] {
                        Bytes both = version;
                        both.insert(both.end(), own.begin(), own.end());
                        return both;
                    }()};
    EXPECT_EQ(cardStatus(), ResultOk);
    EXPECT_EQ(response, Bytes{kCardStatus});
}

}  // namespace
}  // namespace zt::test
