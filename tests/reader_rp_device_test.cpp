// RP device operations against a recording protocol: the exact requests, the
// argument checks that keep commands off the wire, the chunked configuration
// access, PIN and track decoding, the user-wait time-out and the encrypted
// channel around the provisioning writes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command/rp_codes.h"
#include "display/lcd_render.h"
#include "protocol/protocol_ztrp.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp.h"
#include "readerimpl/transport_factory.h"
#include "support/scripted_protocol.h"

namespace zt::test {
namespace {

using reader::ReaderRP;
namespace rp = reader::command::rp;

// A snapshot taken while a command is being exchanged. The transfer mode and time-out are copied
// here because operations put both back before they return, so a test that looked at the protocol
// or transport afterwards would see the restored values.
struct SeenExchange {
    uint32_t code;
    Bytes request;
    uint8_t encrypted;  // the transfer mode while the command went out
    uint32_t timeoutMs; // the transport's time-out at that moment
};

// A real RP protocol object (so the transfer mode can be switched on it)
// whose exchanges are answered from a script instead of a device.
class RecordingRpProtocol : public reader::protocol::ProtocolZTRP {
public:
    // Both containers are held by reference and belong to the fixture, so they must outlive the
    // protocol. The tests can refill and inspect them between calls without touching the protocol
    // object.
    RecordingRpProtocol(std::vector<SeenExchange>& seen, std::deque<ScriptedAnswer>& answers)
        : seen_(seen), answers_(answers) {}

    // Records the command first and then answers it from the front of the queue, one answer per
    // exchange. With an empty queue the answer is ErrTimeout, so an operation that sends more
    // commands than the test planned sees a failure instead of blocking.
    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase& transport) override {
        seen_.push_back({command.code, command.request, encrypted, transport.GetTimeout()});
        ScriptedAnswer answer{ErrTimeout, {}, 0};
        if (!answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        command.response = std::move(answer.response);
        // A scripted status of zero leaves the command's own status untouched; a nonzero one
        // stands for a status reported by the device.
        if (answer.status != 0) command.status = answer.status;
        return answer.result;
    }

private:
    std::vector<SeenExchange>& seen_;
    std::deque<ScriptedAnswer>& answers_;
};

// Keeps the time-out it is given, as the real transports do, so that the
// protocol sees the widened value during the exchange.
class TimedTransport : public MemoryTransport {
public:
    using MemoryTransport::MemoryTransport;
    // The value is stored before the call is passed on, so GetTimeout inside Exchange reports what
    // the operation has just set.
    int32_t SetTimeout(uint32_t ms) override {
        timeoutMs = ms;
        return MemoryTransport::SetTimeout(ms);
    }
};

// Differs from the wait times expected further down (500, 20500, 30500 and 255500), so a time-out
// that was not restored cannot be mistaken for this one.
constexpr uint32_t kOpenTimeout = 5500;

// Builds a ReaderRP on an in-memory transport and replaces its protocol with the recording one.
// Tests queue answers, call the device and then compare what was recorded in seen.
class RpDeviceTest : public ::testing::Test {
protected:
    // The order matters: the factory must be in place before the reader is constructed, because
    // that is when the transport is made and its raw pointer captured. The protocol is swapped
    // afterwards, and the port is opened last.
    void SetUp() override {
        reader::readerimpl::SetTransportFactory(
            [this](reader::readerimpl::TransportKind, const std::string& port,
                   const std::string& param) -> std::unique_ptr<reader::readerimpl::ReaderBase> {
                auto made = std::make_unique<TimedTransport>(log, port, param, reader::readerimpl::kTransportSerial);
                transport = made.get();
                return made;
            });
        device = std::make_unique<ReaderRP>("COM3", "9600");
        // The lambda captured this fixture, so it is taken out as soon as the reader exists; a
        // reader built later must not call into a destroyed test.
        reader::readerimpl::SetTransportFactory({});
        auto recording = std::make_unique<RecordingRpProtocol>(seen, answers);
        // The raw pointer is taken before ownership moves to the reader. It stays valid as long as
        // the reader keeps this protocol.
        protocol = recording.get();
        device->Impl().SetProtocol(std::move(recording));
        // A fatal check, since the lines below dereference the pointer; it is still null if the
        // constructor did not go through the factory.
        ASSERT_NE(transport, nullptr);
        transport->Open();
        // Set after Open, so the tests start from this value whatever opening does to the
        // time-out.
        transport->timeoutMs = kOpenTimeout;
    }

    // Status zero means the command's status is not overwritten, see Exchange.
    void answerOk(Bytes data = {}) { answers.push_back({ResultOk, std::move(data), 0}); }
    // The same code is used as exchange result and as device status. Data may be attached to a
    // failure, which lets a test prove that an operation ignores it.
    void answerFail(int32_t code, Bytes data = {}) { answers.push_back({code, std::move(data), code}); }

    void closeTransport() { transport->Close(); }

    // Declared before device on purpose: members are destroyed in reverse order, so the reader
    // goes first, while the log, the record and the answers that its parts refer to still exist.
    TransportLog log;
    // Not owned; the reader owns the transport and the protocol, and these pointers serve to
    // adjust and inspect them.
    TimedTransport* transport = nullptr;
    RecordingRpProtocol* protocol = nullptr;
    std::vector<SeenExchange> seen;
    std::deque<ScriptedAnswer> answers;
    std::unique_ptr<ReaderRP> device;
};

// Counts upwards and wraps at 256. With first 0x10, byte 504 is 0x08 and byte 1008 is 0x00, so
// configuration chunks joined in the wrong order or at the wrong place do not compare equal.
Bytes sequenceBytes(std::size_t count, uint8_t first = 0) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// The first argument is taken by value, so it can be extended and returned without changing the
// caller's bytes.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The expected pixels come from the renderer itself, so the request test checks where the glyph
// data is placed in the request, not how the characters look.
Bytes glyphsOf(const std::string& text) {
    Bytes glyphs;
    EXPECT_TRUE(display::RenderGlyphs(text, glyphs));
    return glyphs;
}

// Builds a stripe record: three length bytes, then the track area. The default of 229 is 3 + 79 +
// 40 + 107, the header and the largest accepted length of each track. From index 3 on, a byte
// holds its own index, so a track cut from the wrong position shows up in the comparison.
Bytes trackRecord(uint8_t len1, uint8_t len2, uint8_t len3, std::size_t size = 229) {
    Bytes record(size, 0xEE);
    if (size >= 3) {
        record[0] = len1;
        record[1] = len2;
        record[2] = len3;
    }
    for (std::size_t i = 3; i < size; ++i) record[i] = static_cast<uint8_t>(i);
    return record;
}

// The same key as hex digits and as bytes. The two must be changed together, because the request
// test passes the text and expects the bytes.
const std::string kKey16Hex = "00112233445566778899AABBCCDDEEFF";
const Bytes kKey16 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// ---------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    std::function<int32_t(ReaderRP&)> operation;
    uint32_t code;
    Bytes request;
    Bytes answer;  // what the device answers, where the operation needs data
};

// Runs a table of calls that should succeed and compares the one command each produces, byte for
// byte. What the operations do with the answers is left to later tests.
TEST_F(RpDeviceTest, EachOperationSendsItsCodeAndRequestBytes) {
    // Output parameters shared by the table's lambdas, which capture them by reference; their
    // contents are not checked here.
    std::string text;
    Bytes bytes, t1, t2, t3;
    int32_t status = 0;
    // Argument order and wire order can differ: PassGetInput(30, 1, 2) sends 2, 30, 1. Numbers go
    // out high byte first, so 9600 is 00 00 25 80. Led packs its four arguments into one byte with
    // the first as bit 3: 1, 0, 1, 1 gives 0x0B. Key downloads put a length byte before the key.
    // The seat given to GetCardStatus is not sent. GetRemark and WriteRemark share a code and
    // differ in the first byte, 0 or 1, and an empty remark is sent without a length byte.
    const std::vector<RequestCase> cases = {
        {"RFControl", [](ReaderRP& r) { return r.RFControl(5); }, rp::kRFControl, {5}, {}},
        {"VoiceControl", [](ReaderRP& r) { return r.VoiceControl(3); }, rp::kVoiceControl, {3}, {}},
        {"LcdDispInfo", [](ReaderRP& r) { return r.LcdDispInfo(1, 2, "A\xB0\xA1"); }, rp::kLcdDispInfo,
         concat({1, 2}, glyphsOf("A\xB0\xA1")), {}},
        {"LcdDispFixedInfo", [](ReaderRP& r) { return r.LcdDispFixedInfo(1, 2, 3); }, rp::kLcdDispFixedInfo,
         {1, 2, 3}, {}},
        {"LcdClear", [](ReaderRP& r) { return r.LcdClear(2); }, rp::kLcdClear, {2}, {}},
        {"LcdCtlBackLight", [](ReaderRP& r) { return r.LcdCtlBackLight(1); }, rp::kLcdCtlBackLight, {1}, {}},
        {"GetHardwareVer", [&](ReaderRP& r) { return r.GetHardwareVer(text); }, rp::kGetHardwareVer, {}, {}},
        {"GetRemark", [&](ReaderRP& r) { return r.GetRemark(text); }, rp::kRemark, {0}, {}},
        {"GetSerialNumber", [&](ReaderRP& r) { return r.GetSerialNumber(text); }, rp::kGetSerialNumber, {}, {}},
        {"SetBaud 9600", [](ReaderRP& r) { return r.SetBaud(9600); }, rp::kSetBaud, {0x00, 0x00, 0x25, 0x80}, {}},
        {"SetBaud 115200", [](ReaderRP& r) { return r.SetBaud(115200); }, rp::kSetBaud, {0x00, 0x01, 0xC2, 0x00},
         {}},
        {"MasterKeyAsc", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKeyAsc(2, sequenceBytes(8)); },
         rp::kKeyPadDownLoadMasterKey, concat({2, 8}, sequenceBytes(8)), {}},
        {"MasterKey hex", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKey(1, kKey16Hex); },
         rp::kKeyPadDownLoadMasterKey, concat({1, 16}, kKey16), {}},
        {"MasterKey lower-case hex", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKey(1, "0a3c9dd425ce94ec"); },
         rp::kKeyPadDownLoadMasterKey, {1, 8, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}, {}},
        {"WorkkeyAsc", [](ReaderRP& r) { return r.KeyPadDownLoadWorkkeyAsc(1, 2, sequenceBytes(24, 0x40)); },
         rp::kKeyPadDownLoadWorkkey, concat({1, 2, 24}, sequenceBytes(24, 0x40)), {}},
        {"Workkey hex", [](ReaderRP& r) { return r.KeyPadDownLoadWorkkey(3, 4, kKey16Hex); },
         rp::kKeyPadDownLoadWorkkey, concat({3, 4, 16}, kKey16), {}},
        {"KeyPadActiveKey", [](ReaderRP& r) { return r.KeyPadActiveKey(3, 4); }, rp::kKeyPadActiveKey, {3, 4}, {}},
        {"PassGetInput", [&](ReaderRP& r) { return r.PassGetInput(30, 1, 2, text); }, rp::kPassGetInput,
         {2, 30, 1}, {0x00}},
        {"PassIn", [](ReaderRP& r) { return r.PassIn(30, 1, 2); }, rp::kPassIn, {2, 30, 1}, {}},
        {"PassGet", [&](ReaderRP& r) { return r.PassGet(text); }, rp::kPassGet, {}, {}},
        {"PassCancel", [](ReaderRP& r) { return r.PassCancel(); }, rp::kPassCancel, {}, {}},
        {"GetCardStatus seat 0", [&](ReaderRP& r) { return r.GetCardStatus(0, status); }, rp::kGetCardStatus, {},
         {1}},
        {"GetCardStatus seat 4", [&](ReaderRP& r) { return r.GetCardStatus(4, status); }, rp::kGetCardStatus, {},
         {1}},
        {"Beep", [](ReaderRP& r) { return r.Beep(1, 2, 3); }, rp::kBeep, {1, 2, 3}, {}},
        {"Led 1 0 1 1", [](ReaderRP& r) { return r.Led(1, 0, 1, 1); }, rp::kLed, {0x0B}, {}},
        {"Led 1 1 1 0", [](ReaderRP& r) { return r.Led(1, 1, 1, 0); }, rp::kLed, {0x0E}, {}},
        {"ReadConfig", [&](ReaderRP& r) { return r.ReadConfig(0x0123, 0x0040, bytes); }, rp::kReadConfig,
         {0x01, 0x23, 0x00, 0x40}, {}},
        {"WriteConfig", [](ReaderRP& r) { return r.WriteConfig(0x0010, {0xAA, 0xBB}); }, rp::kWriteConfig,
         {0x00, 0x10, 0x00, 0x02, 0xAA, 0xBB}, {}},
        {"ReadMagCard", [&](ReaderRP& r) { return r.ReadMagCard(20, t1, t2, t3); }, rp::kReadMagCard, {20},
         trackRecord(0, 0, 0)},
        {"DeviceCommand91", [](ReaderRP& r) { return r.DeviceCommand91(); }, rp::kDeviceCommand91, {}, {}},
        {"RfCommand4E", [](ReaderRP& r) { return r.RfCommand4E(); }, rp::kRfCommand4E, {}, {}},
        {"GetRandom", [&](ReaderRP& r) { return r.GetRandom(bytes); }, rp::kGetRandom, {}, {}},
        {"DeviceQuery86", [&](ReaderRP& r) { return r.DeviceQuery86(bytes); }, rp::kDeviceQuery86, {}, {}},
        {"WriteSerialNumber", [](ReaderRP& r) { return r.WriteSerialNumber("SN00112233445566"); },
         rp::kWriteSerialNumber, textBytes("SN00112233445566"), {}},
        {"WriteRemark ABC", [](ReaderRP& r) { return r.WriteRemark("ABC"); }, rp::kRemark, {1, 3, 'A', 'B', 'C'},
         {}},
        {"WriteRemark empty", [](ReaderRP& r) { return r.WriteRemark(""); }, rp::kRemark, {1}, {}},
        {"WriteDeviceInfo", [](ReaderRP& r) { return r.WriteDeviceInfo("0123456789abcdef"); },
         rp::kWriteDeviceInfo, textBytes("0123456789abcdef"), {}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both queues are emptied so that a leftover from one case cannot satisfy or disturb the
        // next.
        seen.clear();
        answers.clear();
        answerOk(c.answer);
        // A lower bound instead of equality with ResultOk, because ReadConfig answers a byte
        // count.
        EXPECT_GE(c.operation(*device), 0);
        // Fatal, because the next lines index the first element; a failure here also ends the
        // remaining cases.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, c.code);
        EXPECT_EQ(seen[0].request, c.request);
    }
}

struct RefusalCase {
    const char* name;
    std::function<int32_t(ReaderRP&)> operation;
    int32_t expected;
};

// Each case must be refused with its own error code and without an exchange, although the port is
// open.
TEST_F(RpDeviceTest, ArgumentsOutsideTheRulesAreRefusedBeforeAnythingIsSent) {
    // A marker value; the refused ReadConfig calls receive this buffer and must not change it.
    Bytes bytes{0x55};
    std::string badHex = kKey16Hex;
    // One digit is replaced and the length stays at 32, so the refusal can come only from the
    // digit check and not from the length check.
    badHex[7] = 'G';
    // Keys of 8, 16 and 24 bytes are accepted elsewhere in these tests; the sizes here fall beside
    // them, and 30 hex digits make 15 bytes. The configuration area is 1024 bytes: 1020 + 5
    // overruns it by one, and offset 1024 is refused even for length 0. The wrapping case adds 16
    // and 0xFFFFFFF8, which is 8 in 32 bits, so comparing only the sum with the area size would
    // let it through. A remark of 256 characters does not fit the single length byte.
    const std::vector<RefusalCase> cases = {
        {"SetBaud 19200", [](ReaderRP& r) { return r.SetBaud(19200); }, ErrBaudRate},
        {"SetBaud 0", [](ReaderRP& r) { return r.SetBaud(0); }, ErrBaudRate},
        {"MasterKeyAsc empty", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKeyAsc(1, {}); }, ErrParameter},
        {"MasterKeyAsc 7", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKeyAsc(1, sequenceBytes(7)); },
         ErrParameter},
        {"MasterKeyAsc 25", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKeyAsc(1, sequenceBytes(25)); },
         ErrParameter},
        {"WorkkeyAsc 15", [](ReaderRP& r) { return r.KeyPadDownLoadWorkkeyAsc(1, 2, sequenceBytes(15)); },
         ErrParameter},
        {"MasterKey 30 digits", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKey(1, kKey16Hex.substr(0, 30)); },
         ErrParameter},
        {"MasterKey non-hex digit", [&](ReaderRP& r) { return r.KeyPadDownLoadMasterKey(1, badHex); },
         ErrParameter},
        {"MasterKey empty", [](ReaderRP& r) { return r.KeyPadDownLoadMasterKey(1, ""); }, ErrParameter},
        {"Workkey non-hex", [&](ReaderRP& r) { return r.KeyPadDownLoadWorkkey(1, 2, badHex); }, ErrParameter},
        {"LcdDispInfo empty", [](ReaderRP& r) { return r.LcdDispInfo(1, 1, ""); }, ErrNotGb2312},
        {"LcdDispInfo line break", [](ReaderRP& r) { return r.LcdDispInfo(1, 1, "A\nB"); }, ErrNotGb2312},
        {"LcdDispInfo lone high byte", [](ReaderRP& r) { return r.LcdDispInfo(1, 1, "\xB0"); }, ErrNotGb2312},
        {"ReadConfig past the end", [&](ReaderRP& r) { return r.ReadConfig(1000, 100, bytes); }, ErrAddressRange},
        {"ReadConfig at the end", [&](ReaderRP& r) { return r.ReadConfig(1024, 0, bytes); }, ErrAddressRange},
        {"ReadConfig wrapping length", [&](ReaderRP& r) { return r.ReadConfig(16, 0xFFFFFFF8u, bytes); },
         ErrAddressRange},
        {"WriteConfig past the end", [](ReaderRP& r) { return r.WriteConfig(1020, sequenceBytes(5)); },
         ErrAddressRange},
        {"WriteSerialNumber 15", [](ReaderRP& r) { return r.WriteSerialNumber("0123456789ABCDE"); },
         ErrDataLength},
        {"WriteSerialNumber 17", [](ReaderRP& r) { return r.WriteSerialNumber("0123456789ABCDEFG"); },
         ErrDataLength},
        {"WriteDeviceInfo 15", [](ReaderRP& r) { return r.WriteDeviceInfo("0123456789ABCDE"); }, ErrParameter},
        {"WriteRemark 256", [](ReaderRP& r) { return r.WriteRemark(std::string(256, 'R')); }, ErrDataLength},
    };
    // Gives the mode a known start, so the loop can tell that a refused provisioning write did not
    // leave encryption switched on.
    protocol->encrypted = 0;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.operation(*device), c.expected);
        // The record is not cleared between cases, so this also covers the cases already run.
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(protocol->encrypted, 0);
    }
    EXPECT_EQ(bytes, Bytes{0x55});
}

// With the port closed these calls must fail straight away and not open it as a side effect.
TEST_F(RpDeviceTest, OperationsThatNeedAnOpenPortDoNotOpenIt) {
    // Marker values, to show that a refused call leaves its outputs as they were.
    std::string text = "keep";
    Bytes bytes{0x55}, t1{1}, t2{2}, t3{3};
    const std::vector<RefusalCase> cases = {
        {"PassGetInput", [&](ReaderRP& r) { return r.PassGetInput(30, 1, 2, text); }, ErrPortNotOpen},
        {"ReadMagCard", [&](ReaderRP& r) { return r.ReadMagCard(20, t1, t2, t3); }, ErrPortNotOpen},
        {"ReadConfig", [&](ReaderRP& r) { return r.ReadConfig(0, 16, bytes); }, ErrPortNotOpen},
        {"WriteConfig", [](ReaderRP& r) { return r.WriteConfig(0, {1, 2}); }, ErrPortNotOpen},
        {"SetTransferMode", [](ReaderRP& r) { return r.SetTransferMode(1); }, ErrPortNotOpen},
    };
    closeTransport();
    // SetUp has already opened the transport, so the count is compared with its value here and not
    // with zero.
    const int opensBefore = log.opens;
    // PIN entry and card reading change the time-out for their wait; a refusal must not leave such
    // a change behind.
    const uint32_t timeoutBefore = transport->GetTimeout();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.operation(*device), c.expected);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log.opens, opensBefore);
    EXPECT_EQ(transport->IsOpen(), 0);
    EXPECT_EQ(transport->GetTimeout(), timeoutBefore);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(bytes, Bytes{0x55});
    EXPECT_EQ(t1, Bytes{1});
    EXPECT_EQ(protocol->encrypted, 0);
}

// The three text queries add to the caller's string instead of replacing it, unlike the byte
// queries tested next.
TEST_F(RpDeviceTest, TextAnswersAreAppendedAndLeftAloneOnFailure) {
    using TextOperation = int32_t (ReaderRP::*)(std::string&);
    // Member function pointers let the three operations run through the same checks.
    const std::vector<std::pair<const char*, TextOperation>> cases = {
        {"GetHardwareVer", &ReaderRP::GetHardwareVer},
        {"GetRemark", &ReaderRP::GetRemark},
        {"GetSerialNumber", &ReaderRP::GetSerialNumber},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        std::string text = "X:";
        answerOk(textBytes("V1.0"));
        EXPECT_EQ(((*device).*operation)(text), ResultOk);
        EXPECT_EQ(text, "X:V1.0");
        // The failing answer carries text as well, so appending the response before looking at the
        // result would be noticed.
        answerFail(ErrCommandUnsupported, textBytes("junk"));
        EXPECT_EQ(((*device).*operation)(text), ErrCommandUnsupported);
        EXPECT_EQ(text, "X:V1.0");
    }
}

TEST_F(RpDeviceTest, ByteAnswersReplaceTheOutput) {
    // Longer than the eight-byte answer, so an operation that overwrote in place without shrinking
    // the buffer would leave two old bytes behind.
    Bytes random{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    answerOk(sequenceBytes(8, 0xA0));
    EXPECT_EQ(device->GetRandom(random), ResultOk);
    EXPECT_EQ(random, sequenceBytes(8, 0xA0));

    Bytes query{1, 2, 3};
    // A failed query keeps the old contents; the successful one below replaces all three bytes
    // with one.
    answerFail(ErrTimeout);
    EXPECT_EQ(device->DeviceQuery86(query), ErrTimeout);
    EXPECT_EQ(query, (Bytes{1, 2, 3}));
    answerOk({0x42});
    EXPECT_EQ(device->DeviceQuery86(query), ResultOk);
    EXPECT_EQ(query, Bytes{0x42});
}

// The status byte must be widened as unsigned: 0xC5 becomes 197, where a signed byte would give
// -59. The second answer byte is ignored.
TEST_F(RpDeviceTest, CardStatusIsTheFirstAnswerByte) {
    int32_t status = -1;
    answerOk({0xC5, 0x01});
    EXPECT_EQ(device->GetCardStatus(2, status), ResultOk);
    EXPECT_EQ(status, 0xC5);

    status = -1;
    // A successful exchange without data has no status to report, so it becomes a format error and
    // the output keeps its -1.
    answerOk({});
    EXPECT_EQ(device->GetCardStatus(0, status), ErrFrameFormat);
    EXPECT_EQ(status, -1);
    // Here a status byte is present but the exchange failed, so the byte must not reach the
    // output.
    answerFail(ErrNoCard, {0x00});
    EXPECT_EQ(device->GetCardStatus(0, status), ErrNoCard);
    EXPECT_EQ(status, -1);
}

// ---------------------------------------------------------------------------
// Configuration area

struct ChunkSent {
    // Decoded from the first four request bytes, offset and then length, both high byte first.
    uint16_t offset;
    uint16_t length;
};

// Works for read and write requests alike, since any data after the first four bytes is ignored.
// Shorter requests are skipped, and the callers compare the number of chunks before indexing them.
std::vector<ChunkSent> chunksOf(const std::vector<SeenExchange>& seen) {
    std::vector<ChunkSent> chunks;
    for (const SeenExchange& s : seen)
        if (s.request.size() >= 4) chunks.push_back({readBe16(s.request, 0), readBe16(s.request, 2)});
    return chunks;
}

// Reading the whole area takes three requests: 504 + 504 + 16 = 1024. A chunk is the transport's
// frame limit less 8 bytes, and 504 corresponds to a limit of 512.
TEST_F(RpDeviceTest, ConfigReadGoesInFrameSizedChunks) {
    const Bytes area = sequenceBytes(1024, 0x10);
    answerOk(Bytes(area.begin(), area.begin() + 504));
    answerOk(Bytes(area.begin() + 504, area.begin() + 1008));
    answerOk(Bytes(area.begin() + 1008, area.end()));
    // The stale byte must be gone afterwards, which shows that a read replaces the buffer instead
    // of appending to it.
    Bytes data{0xFF};
    EXPECT_EQ(device->ReadConfig(0, 1024, data), 1024);
    EXPECT_EQ(data, area);
    const auto chunks = chunksOf(seen);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].offset, 0);
    EXPECT_EQ(chunks[0].length, 504);
    EXPECT_EQ(chunks[1].offset, 504);
    EXPECT_EQ(chunks[1].length, 504);
    EXPECT_EQ(chunks[2].offset, 1008);
    EXPECT_EQ(chunks[2].length, 16);
    for (const SeenExchange& s : seen) EXPECT_EQ(s.code, rp::kReadConfig);
}

TEST_F(RpDeviceTest, ConfigChunkFollowsTheDeviceFrameLimitAndAreaSize) {
    struct Case {
        uint32_t maxFrame;
        uint32_t areaSize;
        uint32_t offset;
        uint32_t length;
        std::vector<uint16_t> chunkLengths;
    };
    // A limit of 100 leaves 92 bytes per chunk, so 200 bytes go as 92, 92 and 16. The last case
    // reaches byte 2000, beyond 1024, and is accepted because the area is set to 2048; its 500
    // bytes fit one 504-byte chunk.
    const std::vector<Case> cases = {
        {100, 1024, 10, 200, {92, 92, 16}},
        {2048, 4096, 0, 1500, {1024, 476}},  // chunks never exceed 1024 bytes
        {4, 2048, 0, 1500, {1024, 476}},     // a limit below the overhead wraps around; the cap holds
        {512, 2048, 1500, 500, {500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxFrame);
        seen.clear();
        answers.clear();
        // Changed after the reader was built, so the limits must be looked up when the call is
        // made and not remembered from construction.
        transport->maxFrameLength = c.maxFrame;
        transport->configSize = c.areaSize;
        for (uint16_t length : c.chunkLengths) answerOk(Bytes(length, 0x5A));
        Bytes data;
        EXPECT_EQ(device->ReadConfig(c.offset, c.length, data), static_cast<int32_t>(c.length));
        const auto chunks = chunksOf(seen);
        ASSERT_EQ(chunks.size(), c.chunkLengths.size());
        // The chunks must follow on without gaps or overlap; in the first case the offsets are 10,
        // 102 and 194.
        uint32_t expectedOffset = c.offset;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].length, c.chunkLengths[i]);
            EXPECT_EQ(chunks[i].offset, expectedOffset);
            expectedOffset += c.chunkLengths[i];
        }
    }
}

// A limit of 8 less the 8 bytes of overhead leaves a chunk of zero bytes. A loop over such chunks
// would never advance, so reading and writing are refused before the first request.
TEST_F(RpDeviceTest, ConfigAccessWithAFrameThatCarriesNoDataIsRefused) {
    transport->maxFrameLength = 8;
    Bytes data;
    EXPECT_EQ(device->ReadConfig(0, 16, data), ErrDataLength);
    EXPECT_EQ(device->WriteConfig(0, {1, 2}), ErrDataLength);
    EXPECT_TRUE(seen.empty());
}

// Once a chunk has arrived, a later failure is answered with the number of bytes read and its
// error code is not passed on. Callers have to compare the count with the length they asked for.
TEST_F(RpDeviceTest, ConfigReadFailingPartWayAnswersTheBytesAlreadyRead) {
    answerOk(Bytes(504, 0x11));
    answerFail(ErrTimeout);
    Bytes data;
    EXPECT_EQ(device->ReadConfig(0, 1024, data), 504);
    EXPECT_EQ(data, Bytes(504, 0x11));
    EXPECT_EQ(seen.size(), 2u);

    seen.clear();
    Bytes untouched{7};
    // When the first chunk fails there is nothing to hand over, so the error code is returned and
    // the buffer keeps its contents.
    answerFail(ErrWriteConfig);
    EXPECT_EQ(device->ReadConfig(0, 1024, untouched), ErrWriteConfig);
    EXPECT_EQ(untouched, Bytes{7});
    EXPECT_EQ(seen.size(), 1u);

    seen.clear();
    // Reading zero bytes succeeds without a request, provided the offset lies inside the area.
    EXPECT_EQ(device->ReadConfig(0, 0, untouched), 0);
    EXPECT_TRUE(seen.empty());
}

// The device may not deliver more than was requested: 17 bytes for a request of 16 are rejected
// whole, not cut to size.
TEST_F(RpDeviceTest, ConfigReadRefusesAnAnswerLongerThanAsked) {
    Bytes data{7};
    answerOk(Bytes(17, 0x22));
    EXPECT_EQ(device->ReadConfig(0, 16, data), ErrDataLength);
    EXPECT_EQ(data, Bytes{7});

    // The second chunk is one byte too long. The first one stands, so the answer is 8, and none of
    // the second chunk's bytes are added.
    transport->maxFrameLength = 16;  // 8-byte chunks
    answerOk(Bytes(8, 0x33));
    answerOk(Bytes(9, 0x44));
    EXPECT_EQ(device->ReadConfig(0, 16, data), 8);
    EXPECT_EQ(data, Bytes(8, 0x33));
}

// 600 bytes from offset 100 go as 504 and 96. The length 504 is 01 F8 on the wire, and the second
// offset, 100 + 504 = 604, is 02 5C. A complete write answers ResultOk and not a count, unlike a
// read.
TEST_F(RpDeviceTest, ConfigWriteSplitsTheDataAtTheChunkSize) {
    const Bytes payload = sequenceBytes(600, 0x01);
    answerOk();
    answerOk();
    EXPECT_EQ(device->WriteConfig(100, payload), ResultOk);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, rp::kWriteConfig);
    EXPECT_EQ(seen[0].request, concat({0x00, 100, 0x01, 0xF8}, Bytes(payload.begin(), payload.begin() + 504)));
    EXPECT_EQ(seen[1].request, concat({0x02, 0x5C, 0x00, 96}, Bytes(payload.begin() + 504, payload.end())));

    seen.clear();
    // An empty write succeeds without a request.
    EXPECT_EQ(device->WriteConfig(100, {}), ResultOk);
    EXPECT_TRUE(seen.empty());
}

// A write that stops early answers the bytes already written, here the first chunk of 504. They
// stay written, so a caller that wants all or nothing has to deal with the half-changed area
// itself.
TEST_F(RpDeviceTest, ConfigWriteFailingPartWayAnswersTheBytesAlreadyWritten) {
    answerOk();
    answerFail(ErrWriteConfig);
    EXPECT_EQ(device->WriteConfig(0, Bytes(1000, 0x77)), 504);
    EXPECT_EQ(seen.size(), 2u);

    answerFail(ErrWriteConfig);
    EXPECT_EQ(device->WriteConfig(0, Bytes(1000, 0x77)), ErrWriteConfig);
    // Two exchanges from the first write and one from the second; the record is not cleared in
    // between, and the failed first chunk is not followed by another.
    EXPECT_EQ(seen.size(), 3u);
}

// ---------------------------------------------------------------------------
// PIN entry

struct PinCase {
    const char* name;
    // Used both as exchange result and as device status when the answer is queued.
    int32_t deviceResult;
    Bytes answer;
    int32_t expected;
    // The text expected after the caller's own prefix; empty where nothing may be added.
    std::string appended;
};

// The first answer byte is a count, with the high bit marking hex delivery: 0x82, 0x12, 0xAB gives
// "12AB". For characters the count decides how much is taken, so 2 followed by three letters
// yields two. A count of 6 with two bytes present is a format error, as is an answer without a
// count. After a cancellation the digits in the answer are ignored.
TEST_F(RpDeviceTest, PinEntryAnswerIsDecodedIntoTheText) {
    const std::vector<PinCase> cases = {
        {"characters", ResultOk, {0x04, '1', '2', '3', '4'}, ResultOk, "1234"},
        {"hex delivery", ResultOk, {0x82, 0x12, 0xAB}, ResultOk, "12AB"},
        {"nothing entered", ResultOk, {0x00}, ResultOk, ""},
        {"hex flag alone", ResultOk, {0x80}, ResultOk, ""},
        {"bytes beyond the count", ResultOk, {0x02, 'a', 'b', 'c'}, ResultOk, "ab"},
        {"count beyond the bytes", ResultOk, {0x06, '1', '2'}, ErrFrameFormat, ""},
        {"empty answer", ResultOk, {}, ErrFrameFormat, ""},
        {"cancelled", ErrPinCancelled, {0x04, '1', '2', '3', '4'}, ErrPinCancelled, ""},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        answers.push_back({c.deviceResult, c.answer, c.deviceResult});
        // The prefix shows that decoding appends, and that failures add nothing.
        std::string text = "P:";
        EXPECT_EQ(device->PassGetInput(30, 1, 2, text), c.expected);
        EXPECT_EQ(text, "P:" + c.appended);
    }
}

// Polling is more lenient than PassGetInput: an answer of one byte or none counts as finished with
// no text. In hex the bytes after the first are written out, so 0x81, 0x5F, 0x00 gives "5F00",
// both bytes. While entry is still running the low seven bits of the first byte are the number of
// keys, shown as that many asterisks: 0x82 gives two.
TEST_F(RpDeviceTest, PinPollingShowsKeysPressedSoFar) {
    const std::vector<PinCase> cases = {
        {"finished", ResultOk, {0x04, '9', '8', '7', '6'}, ResultOk, "9876"},
        {"finished in hex", ResultOk, {0x81, 0x5F, 0x00}, ResultOk, "5F00"},
        {"one byte only", ResultOk, {0x05}, ResultOk, ""},
        {"empty", ResultOk, {}, ResultOk, ""},
        {"malformed count", ResultOk, {0x06, '1'}, ErrFrameFormat, ""},
        {"three keys so far", ErrPinIncomplete, {0x03}, ErrPinIncomplete, "***"},
        {"count under the high bit", ErrPinIncomplete, {0x82, 0x00}, ErrPinIncomplete, "**"},
        {"incomplete without a count", ErrPinIncomplete, {}, ErrFrameFormat, ""},
        {"not in entry", ErrNotInPinEntry, {0x04, '1', '2', '3', '4'}, ErrNotInPinEntry, ""},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        answers.push_back({c.deviceResult, c.answer, c.deviceResult});
        std::string text = "P:";
        EXPECT_EQ(device->PassGet(text), c.expected);
        EXPECT_EQ(text, "P:" + c.appended);
    }
}

// Prompts 1 to 4 clear the display and show message 5, 10, 11 or 12 before the voice; the other
// values tried, 0 and 7, go straight to the voice. The PIN request comes last, so the user is told
// what to do before the wait begins.
TEST_F(RpDeviceTest, PinEntryWithPromptShowsTheMessageAndSpeaks) {
    struct Case {
        uint8_t prompt;
        std::vector<std::pair<uint32_t, Bytes>> expected;
    };
    const Bytes entry{9, 30, 3};  // third byte, timeout, the entry mode 3
    const std::vector<Case> cases = {
        {1, {{rp::kLcdClear, {2}}, {rp::kLcdDispFixedInfo, {2, 1, 5}}, {rp::kVoiceControl, {1}}, {rp::kPassGetInput, entry}}},
        {2, {{rp::kLcdClear, {2}}, {rp::kLcdDispFixedInfo, {2, 1, 10}}, {rp::kVoiceControl, {2}}, {rp::kPassGetInput, entry}}},
        {3, {{rp::kLcdClear, {2}}, {rp::kLcdDispFixedInfo, {2, 1, 11}}, {rp::kVoiceControl, {3}}, {rp::kPassGetInput, entry}}},
        {4, {{rp::kLcdClear, {2}}, {rp::kLcdDispFixedInfo, {2, 1, 12}}, {rp::kVoiceControl, {4}}, {rp::kPassGetInput, entry}}},
        {7, {{rp::kVoiceControl, {7}}, {rp::kPassGetInput, entry}}},
        {0, {{rp::kVoiceControl, {0}}, {rp::kPassGetInput, entry}}},
    };
    for (const Case& c : cases) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int{c.prompt});
        seen.clear();
        answers.clear();
        // The display and the voice may fail; the entry still goes ahead.
        for (std::size_t i = 0; i + 1 < c.expected.size(); ++i) answerFail(ErrCommandUnsupported);
        // The one good answer is last in the queue, so it reaches the PIN request only if the
        // display and voice commands before it used up exactly the failing answers.
        answerOk({0x06, '1', '2', '3', '4', '5', '6'});
        std::string text;
        EXPECT_EQ(device->PassGetInputExt(30, c.prompt, 9, text), ResultOk);
        EXPECT_EQ(text, "123456");
        ASSERT_EQ(seen.size(), c.expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].code, c.expected[i].first);
            EXPECT_EQ(seen[i].request, c.expected[i].second);
        }
    }
}

// ---------------------------------------------------------------------------
// Waiting for the user

TEST_F(RpDeviceTest, UserWaitLengthensTheTimeoutForOneExchangeAndRestoresIt) {
    std::string text;
    Bytes t1, t2, t3;
    struct Case {
        const char* name;
        std::function<int32_t()> operation;
        ScriptedAnswer answer;
        // The time-out expected in force while the command is out.
        uint32_t during;
    };
    // The wait is the seconds argument times 1000 plus 500 ms: 30 gives 30500 and 255 gives
    // 255500. Zero seconds gives 500, below the 5500 set at opening, so the value is replaced and
    // not merely raised. The cases end in success, a failed exchange and an answer that cannot be
    // decoded, because the old time-out must come back on all these paths.
    const std::vector<Case> cases = {
        {"PIN entry succeeds", [&] { return device->PassGetInput(30, 1, 2, text); }, {ResultOk, {0x00}, 0}, 30500},
        {"PIN entry times out", [&] { return device->PassGetInput(30, 1, 2, text); }, {ErrTimeout, {}, 0}, 30500},
        {"PIN entry with an empty answer", [&] { return device->PassGetInput(0, 1, 2, text); },
         {ResultOk, {}, 0}, 500},
        {"card swiped", [&] { return device->ReadMagCard(20, t1, t2, t3); }, {ResultOk, trackRecord(1, 1, 1), 0},
         20500},
        {"bad track record", [&] { return device->ReadMagCard(255, t1, t2, t3); },
         {ResultOk, trackRecord(1, 1, 1, 228), 0}, 255500},
        {"no card swiped", [&] { return device->ReadMagCard(20, t1, t2, t3); }, {ErrMagData, {}, ErrMagData},
         20500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        answers.clear();
        answers.push_back(c.answer);
        // The result is dropped on purpose; the outcomes of these calls are checked in other
        // tests.
        c.operation();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].timeoutMs, c.during);
        EXPECT_EQ(transport->GetTimeout(), kOpenTimeout);
    }
}

// ---------------------------------------------------------------------------
// Magnetic stripe

TEST_F(RpDeviceTest, TrackRecordIsCutIntoTheThreeTracks) {
    // The tracks sit in slots that start at 3, 82 and 122, whatever their lengths. Track 2 has 37
    // bytes here and ends at 119, yet track 3 is still taken from 122; cutting it directly after
    // track 2 would shift it by three.
    Bytes record = trackRecord(79, 37, 107);
    answerOk(record);
    Bytes t1{1}, t2{2}, t3{3};
    EXPECT_EQ(device->ReadMagCard(20, t1, t2, t3), ResultOk);
    EXPECT_EQ(t1, Bytes(record.begin() + 3, record.begin() + 82));
    EXPECT_EQ(t2, Bytes(record.begin() + 82, record.begin() + 119));
    EXPECT_EQ(t3, Bytes(record.begin() + 122, record.end()));

    // The outputs still hold the tracks of the first card, so a length of zero must empty them. A
    // track 2 of 40 fills its slot completely.
    answerOk(trackRecord(0, 40, 0));
    EXPECT_EQ(device->ReadMagCard(20, t1, t2, t3), ResultOk);
    EXPECT_TRUE(t1.empty());
    EXPECT_EQ(t2.size(), 40u);
    EXPECT_TRUE(t3.empty());
}

// The record must be exactly 229 bytes, and a track length may not exceed its slot. The last three
// cases are one above the limits of 79, 40 and 107. All lengths have to be checked before the
// first output is written, or a bad track 3 would leave track 1 changed.
TEST_F(RpDeviceTest, TrackRecordOfTheWrongShapeLeavesTheOutputsAlone) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"228 bytes", trackRecord(1, 1, 1, 228)},
        {"230 bytes", trackRecord(1, 1, 1, 230)},
        {"empty", {}},
        {"track 1 of 80", trackRecord(80, 0, 0)},
        {"track 2 of 41", trackRecord(0, 41, 0)},
        {"track 3 of 108", trackRecord(0, 0, 108)},
    };
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        answerOk(record);
        Bytes t1{1}, t2{2}, t3{3};
        EXPECT_EQ(device->ReadMagCard(20, t1, t2, t3), ErrDataLength);
        EXPECT_EQ(t1, Bytes{1});
        EXPECT_EQ(t2, Bytes{2});
        EXPECT_EQ(t3, Bytes{3});
    }
}

// ---------------------------------------------------------------------------
// Transfer mode and the encrypted provisioning writes

TEST_F(RpDeviceTest, TransferModeAnswersThePreviousModeAndAppliesToLaterCommands) {
    // The answer is the mode before the call: 0 at the start, then 1 when the same mode is set
    // again. The switch itself sends nothing, as the single recorded exchange below belongs to
    // Beep.
    EXPECT_EQ(device->SetTransferMode(1), 0);
    EXPECT_EQ(device->SetTransferMode(1), 1);
    answerOk();
    EXPECT_EQ(device->Beep(1, 1, 1), ResultOk);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].encrypted, 1);
    EXPECT_EQ(device->SetTransferMode(0), 1);
    EXPECT_EQ(protocol->encrypted, 0);
}

// These three writes switch encryption on for their exchange whatever mode the caller has chosen,
// and put the caller's mode back afterwards.
TEST_F(RpDeviceTest, ProvisioningWritesGoEncryptedAndRestoreTheTransferMode) {
    struct Case {
        const char* name;
        std::function<int32_t()> operation;
    };
    const std::vector<Case> cases = {
        {"serial number", [&] { return device->WriteSerialNumber("SN00112233445566"); }},
        {"remark", [&] { return device->WriteRemark("ZTREADERRP demo"); }},
        {"device info", [&] { return device->WriteDeviceInfo("0123456789abcdef"); }},
    };
    for (const Case& c : cases) {
        // Mode 7 shows that the saved value is restored as it was and not reduced to on or off.
        for (uint8_t before : {uint8_t{0}, uint8_t{1}, uint8_t{7}}) {
            // The failing exchange matters as much as the good one: returning early on an error
            // without restoring would leave later commands in the wrong mode.
            for (int32_t deviceResult : {ResultOk, ErrTimeout}) {
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(before) + " result " +
                             std::to_string(deviceResult));
                seen.clear();
                answers.clear();
                answers.push_back({deviceResult, {}, 0});
                protocol->encrypted = before;
                EXPECT_EQ(c.operation(), deviceResult);
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].encrypted, 1);
                EXPECT_EQ(protocol->encrypted, before);
            }
        }
    }
}

// Uses no fixture because the fixture installs an RP protocol, and the point here is a reader
// whose protocol offers no transfer mode to switch.
TEST(RpDeviceWithoutRpProtocol, ChannelOperationsAreRefusedWhenNoChannelExists) {
    TransportLog log;
    reader::readerimpl::SetTransportFactory(
        [&](reader::readerimpl::TransportKind, const std::string& port,
            const std::string& param) -> std::unique_ptr<reader::readerimpl::ReaderBase> {
            return std::make_unique<MemoryTransport>(log, port, param, reader::readerimpl::kTransportSerial);
        });
    ReaderRP device("COM4", "9600");
    reader::readerimpl::SetTransportFactory({});
    ProtocolScript script;
    device.Impl().SetProtocol(std::make_unique<ScriptedProtocol>(script));
    // The port is opened so that the refusals below cannot be explained by ErrPortNotOpen.
    device.Impl().Transport()->Open();

    // The arguments are ones that succeed in the tests above, so the missing channel is the reason
    // for each refusal. The writes must not fall back to sending their data in the clear, hence
    // the empty log afterwards.
    EXPECT_EQ(device.SetTransferMode(1), ErrProtocolUnsupported);
    EXPECT_EQ(device.WriteSerialNumber("SN00112233445566"), ErrProtocolUnsupported);
    EXPECT_EQ(device.WriteRemark("R"), ErrProtocolUnsupported);
    EXPECT_EQ(device.WriteDeviceInfo("0123456789abcdef"), ErrProtocolUnsupported);
    EXPECT_TRUE(script.log().empty());

    // Everything else still goes through the installed protocol.
    script.push({ResultOk, {'V', '2'}, 0});
    // A plain query needs no channel, so it reaches the scripted protocol and returns its text.
    std::string version;
    EXPECT_EQ(device.GetHardwareVer(version), ResultOk);
    EXPECT_EQ(version, "V2");
}

}  // namespace
}  // namespace zt::test
