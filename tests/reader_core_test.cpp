// Opening, closing and exchanging through the reader core, with scripted
// protocols and memory transports in place of the devices.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/protocol_ztrp.h"
#include "reader/create_reader.h"
#include "reader/protocol_factory.h"
#include "reader/reader_dp.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp.h"
#include "support/scripted_protocol.h"

namespace zt::test {
namespace {

using reader::CreateReader;
using reader::Reader;
using reader::ReaderDP;
using reader::ReaderImpl;
using reader::ReaderRP;
using reader::readerimpl::TransportKind;

// The two probe codes, in the order CreateReader sends them: 0x97 from the RP reader, then 0xB0
// from the DP reader if the first probe timed out. The tests compare them with bench.sentCodes()
// to tell which generation was tried.
constexpr uint32_t kRpReadDeviceInfo = 0x97;
constexpr uint32_t kDpGetHardwareVer = 0xB0;

// Time-out 100 ms, largest frame 0x0300, configuration area 0x0200, word 6
// 0x0102, bytes 8 and 9: 7 and 9.
const Bytes kInfoBlock = {0x00, 0x64, 0x03, 0x00, 0x02, 0x00, 0x01, 0x02,
                          0x07, 0x09, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// Tests queue answers on bench.script, run a reader, then read back what happened: sentCodes() for
// commands, log(port) for opens and closes, made() for the transports built. Install and uninstall
// bracket each test, so readers have to be created inside the test body.
class ReaderCoreTest : public ::testing::Test {
protected:
    void SetUp() override { bench.install(); }
    void TearDown() override { DoubleBench::uninstall(); }

    DoubleBench bench;
};

struct ProbeCase {
    const char* name;
    // Consumed front to back, one per command sent. A row that expects a single probe therefore
    // lists a single answer.
    std::vector<ScriptedAnswer> answers;  // RP probe first, then the DP one
    int32_t result;
    bool dp;                     // the reader handed out is a ReaderDP
    // True only in the row whose 0x97 answer carries the block. A device that rejects the request
    // still opens, but without parameters.
    bool paramsRead;
    std::vector<uint32_t> sent;  // command codes, in order
    // Compared with opens minus closes being 1, so it holds whether the port was opened once, or
    // opened, closed and opened again for the second probe.
    bool leftOpen;
};

// In these rows only a time-out leads on to the DP probe. Success or ErrCommandUnsupported settles
// on RP, and a frame error ends the search with that error. Silence to both probes is reported as
// ErrDeviceNotConnected, not ErrTimeout, while a DP frame error comes back unchanged.
TEST_F(ReaderCoreTest, CreateReaderPicksTheGenerationFromTheProbes) {
    const std::vector<ProbeCase> cases = {
        {"rp answers the information request", {{ResultOk, kInfoBlock, 0}}, ResultOk, false, true, {kRpReadDeviceInfo},
         true},
        {"rp device without the information request", {{ErrCommandUnsupported, {}, 0}}, ResultOk, false, false,
         {kRpReadDeviceInfo}, true},
        {"silent to rp, dp answers its version",
         {{ErrTimeout, {}, 0}, {ResultOk, {'V', '1'}, 0}},
         ResultOk, true, false, {kRpReadDeviceInfo, kDpGetHardwareVer}, true},
        {"silent to both", {{ErrTimeout, {}, 0}, {ErrTimeout, {}, 0}}, ErrDeviceNotConnected, false, false,
         {kRpReadDeviceInfo, kDpGetHardwareVer}, false},
        {"silent to rp, dp frame error", {{ErrTimeout, {}, 0}, {ErrFrameFormat, {}, 0}}, ErrFrameFormat, false, false,
         {kRpReadDeviceInfo, kDpGetHardwareVer}, false},
        {"rp frame error: no dp tried", {{ErrFrameFormat, {}, 0}}, ErrFrameFormat, false, false, {kRpReadDeviceInfo},
         false},
    };
    // Each row gets a port of its own, COM3 to COM8, so the open and close counts in log(port)
    // start from zero.
    int portNumber = 3;
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = "COM" + std::to_string(portNumber++);
        // A fresh script per row drops unused answers and recorded codes. It has to be installed
        // before CreateReader runs, or sentCodes() would not match the row alone.
        bench.script = std::make_shared<ProtocolScript>();
        bench.install();
        for (const ScriptedAnswer& answer : c.answers) bench.script->push(answer);

        std::unique_ptr<Reader> made;
        EXPECT_EQ(CreateReader(port, "9600", made), c.result);
        EXPECT_EQ(bench.sentCodes(), c.sent);
        EXPECT_EQ(made != nullptr, c.result == ResultOk);
        const auto log = bench.log(port);
        EXPECT_EQ(log->opens - log->closes == 1, c.leftOpen);
        // Failed rows hand out no reader, so the checks below would dereference null.
        if (!made) continue;
        EXPECT_EQ(made->IsReaderDP(), c.dp);
        // Checks the real type as well, so IsReaderDP() cannot disagree with the object handed
        // out.
        EXPECT_EQ(dynamic_cast<ReaderDP*>(made.get()) != nullptr, c.dp);
        EXPECT_EQ(made->Impl().paramsRead, c.paramsRead);
        EXPECT_EQ(made->PortStatus(), 1);
        // Holds for the first row too, although its block carries 100 ms: the last time-out logged
        // by the port stays 5500.
        EXPECT_EQ(log->lastTimeout, 5500u);
    }
}

// The 16-bit fields are read high byte first: 0x00 0x64 gives 100, where the other order would
// give 25600. Likewise 0x03 0x00 gives 0x300. Bytes 8 and 9 are taken singly.
TEST_F(ReaderCoreTest, AnsweredProbeHandsTheBlockToTheTransport) {
    bench.script->push({ResultOk, kInfoBlock, 0});
    ReaderRP rp("COM4", "115200");
    ASSERT_EQ(rp.Open(), ResultOk);
    const reader::readerimpl::ReaderBase& transport = *rp.Impl().Transport();
    EXPECT_EQ(transport.timeoutMs, 100u);
    EXPECT_EQ(transport.maxFrameLength, 0x300u);
    EXPECT_EQ(transport.configSize, 0x200u);
    EXPECT_EQ(transport.infoWord6, 0x102u);
    EXPECT_EQ(transport.infoByte8, 7);
    EXPECT_EQ(transport.infoByte9, 9u);
    ASSERT_EQ(bench.script->log().size(), 1u);
    // The information request goes out with its code alone and no data.
    EXPECT_TRUE(bench.script->log()[0].request.empty());
}

// The RP frame protocol with its exchange replaced, to see what Open does to
// the answer-sequence check.
class ScriptedZTRP : public reader::protocol::ProtocolZTRP {
public:
    // The script is shared, so answers the test pushes after the reader is built still reach this
    // protocol.
    explicit ScriptedZTRP(std::shared_ptr<ProtocolScript> script) : scripted_(std::move(script)) {}
    // Only the exchange is replaced. The object remains a ProtocolZTRP, which lets the test find
    // it by dynamic_cast and read sequenceCheck.
    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase& transport) override {
        return scripted_.Exchange(command, transport);
    }

private:
    ScriptedProtocol scripted_;
};

TEST_F(ReaderCoreTest, AnsweredProbeSwitchesTheSequenceCheckOn) {
    // Has to be set before the reader is constructed, because the protocol already exists at
    // GetProtocol() below, ahead of Open. The family argument is ignored: every request gets the
    // scripted RP protocol.
    reader::SetProtocolFactory([this](int32_t) { return std::make_unique<ScriptedZTRP>(bench.script); });
    bench.script->push({ResultOk, kInfoBlock, 0});
    ReaderRP rp("COM4", "9600");
    auto* protocol = dynamic_cast<reader::protocol::ProtocolZTRP*>(rp.Impl().GetProtocol());
    ASSERT_NE(protocol, nullptr);
    // Cleared first, so the 1 seen after Open can only have been set by Open. The pointer is
    // borrowed from rp and relies on Open keeping the same protocol object.
    protocol->sequenceCheck = 0;
    ASSERT_EQ(rp.Open(), ResultOk);
    EXPECT_EQ(protocol->sequenceCheck, 1);
}

TEST_F(ReaderCoreTest, UsbDeviceOfTheDpFamilyIsRefusedBeforeAnythingIsSent) {
    // The family is reported when the port opens, so it has to be in the log before the first
    // Open.
    bench.log("USB2")->familyOnOpen = reader::protocol::kFamilyDP;
    // Pushed early on purpose: the refused RP open must leave it in the queue, and the DP probe
    // made by CreateReader then consumes it.
    bench.script->push({ResultOk, {'D', 'P'}, 0});

    ReaderRP rp("USB2", "");
    EXPECT_EQ(rp.Open(), ErrProtocolUnsupported);
    EXPECT_TRUE(bench.sentCodes().empty());
    EXPECT_EQ(rp.PortStatus(), 0);

    std::unique_ptr<Reader> made;
    // A family refusal leads on to the DP reader just as a time-out does, but without 0x97 having
    // been sent.
    ASSERT_EQ(CreateReader("USB2", "", made), ResultOk);
    EXPECT_TRUE(made->IsReaderDP());
    EXPECT_EQ(bench.sentCodes(), std::vector<uint32_t>{kDpGetHardwareVer});
}

TEST_F(ReaderCoreTest, DpConstructionFixesTheDeviceParameters) {
    // Nothing is opened yet, so the values below come from construction alone.
    ReaderDP dp("USB", "");
    const reader::readerimpl::ReaderBase& transport = *dp.Impl().Transport();
    EXPECT_EQ(transport.protocolFamily, reader::protocol::kFamilyDP);
    EXPECT_EQ(transport.timeoutMs, 5500u);
    EXPECT_EQ(transport.maxFrameLength, 1024u);
    EXPECT_EQ(transport.configSize, 2048u);
    EXPECT_TRUE(dp.cardUid.empty());
    EXPECT_TRUE(dp.targetData.empty());

    // Opening a USB device takes the family from the device again: an RP
    // product is refused.
    EXPECT_EQ(dp.Open(), ErrProtocolUnsupported);
    EXPECT_TRUE(bench.sentCodes().empty());
}

TEST_F(ReaderCoreTest, DpProbeAsksForTheVersionAndKeepsIt) {
    bench.script->push({ResultOk, {'Z', 'T', '-', 'D', 'P'}, 0});
    ReaderDP dp("COM5", "9600");
    ASSERT_EQ(dp.Open(), ResultOk);
    const auto sent = bench.script->log();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kDpGetHardwareVer);
    // The whole request is compared, so a change to any of its seven bytes fails here.
    EXPECT_EQ(sent[0].request, (Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12}));
    // A DP open succeeds without an information block, so the parameters stay those set at
    // construction.
    EXPECT_FALSE(dp.Impl().paramsRead);

    // GetHardwareVer sends its command again and takes this second answer: the result is "V2", not
    // the "ZT-DP" returned to the probe. The text is replaced, so "stale" does not survive.
    bench.script->push({ResultOk, {'V', '2'}, 0});
    std::string version = "stale";
    EXPECT_EQ(dp.GetHardwareVer(version), ResultOk);
    EXPECT_EQ(version, "V2");
}

// Without a port name there is no transport to probe through, so CreateReader answers ErrParameter
// at once, with nothing built or sent.
TEST_F(ReaderCoreTest, EmptyPortMakesNoTransportAndNoDpIsTried) {
    std::unique_ptr<Reader> made;
    EXPECT_EQ(CreateReader("", "9600", made), ErrParameter);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(bench.made().empty());
    EXPECT_TRUE(bench.sentCodes().empty());

    // A reader can still be constructed without a transport. Its calls then answer ErrPortNotOpen,
    // which makes PortStatus() three-valued: 1 open, 0 closed, or this error.
    ReaderRP rp("", "");
    reader::command::Command command(0x01);
    EXPECT_EQ(rp.Close(), ErrPortNotOpen);
    EXPECT_EQ(rp.PortStatus(), ErrPortNotOpen);
    EXPECT_EQ(rp.Transceive(command), ErrPortNotOpen);
}

TEST_F(ReaderCoreTest, TransportOpenFailureIsAnsweredUnchanged) {
    bench.log("COM6")->openResult = ErrPortInit;
    std::unique_ptr<Reader> made;
    EXPECT_EQ(CreateReader("COM6", "9600", made), ErrPortInit);
    // The failed attempt is counted as an open, so 1 means that just one reader tried.
    EXPECT_EQ(bench.log("COM6")->opens, 1);  // no DP reader tried the port
    EXPECT_TRUE(bench.sentCodes().empty());
}

TEST_F(ReaderCoreTest, OpenOfAnOpenReaderClosesTheTransportFirst) {
    // Answers every exchange while the queue is empty, so one setting serves both opens.
    // ErrCommandUnsupported counts as a successful RP probe.
    bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
    ReaderRP rp("COM7", "9600");
    ASSERT_EQ(rp.Open(), ResultOk);
    const uint64_t first = rp.Impl().Handle();
    ASSERT_EQ(rp.Open(), ResultOk);
    const auto log = bench.log("COM7");
    EXPECT_EQ(log->opens, 2);
    EXPECT_EQ(log->closes, 1);
    // Each open yields a new handle, so a handle kept from before a reopen is out of date.
    EXPECT_NE(rp.Impl().Handle(), first);

    EXPECT_EQ(rp.Close(), ResultOk);
    EXPECT_EQ(rp.PortStatus(), 0);
    EXPECT_EQ(rp.Impl().Handle(), reader::readerimpl::kInvalidHandle);
}

struct PortCase {
    const char* port;
    const char* param;
    // False only for the empty port; kind is then not compared.
    bool made;
    TransportKind kind;
};

// "USB" or "usb", alone or followed by a number such as 2 or 10, selects the USB transport. Every
// other non-empty string in the table falls to serial, including "USB0", mixed case "Usb1" and
// "USB2x". Construction does not reject odd names or rates: "COM3x" and rate 12345 still make a
// serial transport.
TEST_F(ReaderCoreTest, PortStringChoosesTheTransport) {
    const std::vector<PortCase> cases = {
        {"COM3", "9600", true, TransportKind::Serial},   {"com12", "115200", true, TransportKind::Serial},
        {"USB", "", true, TransportKind::Usb},           {"USB2", "", true, TransportKind::Usb},
        {"usb10", "9600", true, TransportKind::Usb},     {"COM0", "9600", true, TransportKind::Serial},
        {"COM3", "12345", true, TransportKind::Serial},  {"COM3x", "9600", true, TransportKind::Serial},
        {"USB0", "", true, TransportKind::Serial},       {"Usb1", "", true, TransportKind::Serial},
        {"USB2x", "", true, TransportKind::Serial},      {"US", "", true, TransportKind::Serial},
        {"/dev/ttyS0", "9600", true, TransportKind::Serial}, {"", "9600", false, TransportKind::Serial},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.param);
        // made() keeps growing over the rows, so each row counts only what its own constructor
        // added.
        const std::size_t before = bench.made().size();
        ReaderImpl impl(c.port, c.param);
        const auto made = bench.made();
        ASSERT_EQ(made.size() - before, c.made ? 1u : 0u);
        EXPECT_EQ(impl.Transport() != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(made.back().kind, c.kind);
        // Port and parameter reach the transport as given: "com12" keeps its lower case.
        EXPECT_EQ(made.back().port, c.port);
        EXPECT_EQ(made.back().param, c.param);
    }
}

// Transceive opens a closed port by itself. On ErrPortIo it closes the port and answers
// ErrNoResponse without repeating the command; the next call opens the port again.
TEST_F(ReaderCoreTest, TransceiveReopensAndReportsACommunicationErrorOnce) {
    ReaderRP rp("COM8", "9600");
    const auto log = bench.log("COM8");
    ASSERT_EQ(rp.PortStatus(), 0);

    bench.script->push({ErrPortIo, {}, 0});
    reader::command::Command broken(0x01);
    EXPECT_EQ(rp.Transceive(broken), ErrNoResponse);
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(rp.PortStatus(), 0);

    bench.script->push({ResultOk, {0xAB}, 0});
    reader::command::Command next(0x02);
    EXPECT_EQ(rp.Transceive(next), ResultOk);
    EXPECT_EQ(next.response, Bytes{0xAB});
    // One open for the broken command and one for the next, while 0x01 appears only once among the
    // sent codes.
    EXPECT_EQ(log->opens, 2);
    EXPECT_EQ(rp.PortStatus(), 1);
    EXPECT_EQ(bench.sentCodes(), (std::vector<uint32_t>{0x01, 0x02}));
}

TEST_F(ReaderCoreTest, TransceiveStopsBeforeSendingWhatCannotBeSent) {
    ReaderRP rp("COM9", "9600");
    const auto log = bench.log("COM9");

    // A builder's negative status comes back after the port was opened.
    reader::command::Command refused(0x01);
    refused.status = ErrDataLength;
    EXPECT_EQ(rp.Transceive(refused), ErrDataLength);
    EXPECT_EQ(log->opens, 1);

    // The port must be closed first, or Transceive would use the open one and not meet the failing
    // open result.
    rp.Close();
    log->openResult = ErrPortSetup;
    reader::command::Command unopened(0x02);
    EXPECT_EQ(rp.Transceive(unopened), ErrPortSetup);
    EXPECT_TRUE(bench.sentCodes().empty());

    // Set before construction, so this reader gets a transport but no protocol. Both Transceive
    // and Open then answer ErrProtocolUnsupported, and the port is left closed.
    bench.dpProtocol = false;
    ReaderDP withoutProtocol("COM10", "9600");
    reader::command::Command orphan(0xB0);
    EXPECT_EQ(withoutProtocol.Transceive(orphan), ErrProtocolUnsupported);
    EXPECT_EQ(withoutProtocol.Open(), ErrProtocolUnsupported);
    EXPECT_EQ(withoutProtocol.PortStatus(), 0);
    EXPECT_TRUE(bench.sentCodes().empty());
}

TEST_F(ReaderCoreTest, WithoutTheOlderProtocolTheRpProbeAnswerStands) {
    bench.dpProtocol = false;
    std::unique_ptr<Reader> made;
    // A DP reader without a protocol would answer ErrProtocolUnsupported, as the previous test
    // shows, so this value can only come from the RP probe.
    EXPECT_EQ(CreateReader("COM12", "9600", made), ErrDeviceNotConnected);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(bench.sentCodes(), std::vector<uint32_t>{kRpReadDeviceInfo});
    const auto log = bench.log("COM12");
    // Compares the counts without fixing them: whatever was opened must have been closed again.
    EXPECT_EQ(log->opens, log->closes);

    bench.log("USB3")->familyOnOpen = reader::protocol::kFamilyDP;
    EXPECT_EQ(CreateReader("USB3", "", made), ErrProtocolUnsupported);
    EXPECT_EQ(made, nullptr);
}

TEST_F(ReaderCoreTest, DpDeclinesWhatItsDevicesCannotDo) {
    ReaderDP dp("COM11", "9600");
    std::string text;
    Bytes bytes, track2, track3;
    // Wrapping each call in a lambda lets methods with different arguments share one table; they
    // capture the buffers above by reference.
    const std::vector<std::function<int32_t()>> declined = {
        [&] { return dp.RFControl(1); },
        [&] { return dp.LcdCtlBackLight(1); },
        [&] { return dp.GetRemark(text); },
        [&] { return dp.SetBaud(9600); },
        [&] { return dp.KeyPadDownLoadMasterKeyAsc(0, bytes); },
        [&] { return dp.KeyPadDownLoadMasterKey(0, text); },
        [&] { return dp.KeyPadDownLoadWorkkeyAsc(0, 0, bytes); },
        [&] { return dp.KeyPadDownLoadWorkkey(0, 0, text); },
        [&] { return dp.KeyPadActiveKey(0, 0); },
        [&] { return dp.PassIn(0, 0, 0); },
        [&] { return dp.PassGet(text); },
        [&] { return dp.PassCancel(); },
        [&] { return dp.Led(1, 1, 1, 1); },
        [&] { return dp.ReadConfig(0, 4, bytes); },
        [&] { return dp.WriteConfig(0, bytes); },
        [&] { return dp.SetTransferMode(1); },
        [&] { return dp.ReadMagCard(0, bytes, track2, track3); },
        [&] { return dp.SmartCardResetExt(0, bytes); },
        [&] { return dp.RequestTypeB(0, 0, 0, bytes); },
        [&] { return dp.TypeBAttrib(bytes, bytes); },
        [&] { return dp.HaltTypeB(); },
        [&] { return dp.MifareLoadKeyHex(0, 0, text); },
        [&] { return dp.MifareLoadKey(0, 0, bytes); },
        [&] { return dp.MifareAuthLoad(0, 0); },
        [&] { return dp.SelectMemoryCard(1); },
    };
    // The index in the message identifies the failing entry, counted from 0 in table order.
    for (std::size_t i = 0; i < declined.size(); ++i) EXPECT_EQ(declined[i](), ErrCommandUnsupported) << "case " << i;
    // The device-information slots stay with the base.
    EXPECT_EQ(dp.ReadDeviceInfo(bytes), ErrDeviceNotConnected);
    EXPECT_EQ(dp.WriteDeviceInfo("0123456789ABCDEF"), ErrDeviceNotConnected);
    EXPECT_TRUE(bench.sentCodes().empty());
    // Unlike Transceive, these calls do not open the port: they are declined on a reader that is
    // still closed.
    EXPECT_EQ(bench.log("COM11")->opens, 0);
}

// Only the card reset is scripted: the hex form is written once, in the base.
class ResetOnlyReader : public Reader {
public:
    // Built with an empty port, since the overrides below answer without any device.
    explicit ResetOnlyReader(Bytes atr) : Reader("", ""), atr_(std::move(atr)) {}
    int32_t Open() override { return ResultOk; }
    int32_t Close() override { return ResultOk; }
    // Any seat but 0 fails and leaves atr untouched; seat 0 gives the same bytes on every call.
    int32_t SmartCardReset(uint8_t seat, Bytes& atr) override {
        if (seat != 0) return ErrSlotNumber;
        atr = atr_;
        return ResultOk;
    }

private:
    Bytes atr_;
};

TEST_F(ReaderCoreTest, SmartCardResetHexAppendsUpperCaseDigits) {
    ResetOnlyReader card({0x3B, 0x02, 0x14, 0x50});
    std::string text = "ATR:";
    // The result is the number of digits appended, two for each of the four bytes, not the text
    // length of 12. Existing text is kept, unlike in GetHardwareVer.
    EXPECT_EQ(card.SmartCardResetHex(0, text), 8);
    EXPECT_EQ(text, "ATR:3B021450");
    // A negative or failed reset passes through as the result, and the text from the first call
    // stays as it was.
    EXPECT_EQ(card.SmartCardResetHex(1, text), ErrSlotNumber);
    EXPECT_EQ(text, "ATR:3B021450");

    // The reset itself succeeds here but delivers no bytes, which the hex form reports as
    // ErrDataLength, not as a count of 0.
    ResetOnlyReader silent({});
    std::string empty;
    EXPECT_EQ(silent.SmartCardResetHex(0, empty), ErrDataLength);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zt::test
