#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "command/command.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "crypto/des_crypt.h"
#include "protocol/protocol_ztrp.h"
#include "support/byte_link.h"

namespace {

using zt::Bytes;
using zt::reader::command::Command;
using zt::reader::protocol::ProtocolZTRP;
using zt::test::ByteLink;
using zt::test::rpFrame;
namespace rp = zt::reader::command::rp;

// A GetHardwareVer request with sequence 0x5A and its good answer "AB".
const Bytes kVersionRequest{0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03};
// Length 5 covers the status word, the echoed sequence and two data bytes. The check byte is 0x5A
// ^ 0x41 ^ 0x42 = 0x59; start byte and length are not part of it.
const Bytes kVersionAnswer{0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03};

// A fresh protocol picks its own starting sequence, so tests that compare exact frames have to set
// it first.
ProtocolZTRP protocolAt(uint8_t sequence) {
    ProtocolZTRP protocol;
    protocol.sequence = sequence;
    return protocol;
}

TEST(ProtocolZTRP, FreshObjectFields) {
    ProtocolZTRP protocol;
    // The 8 bytes are start, two of length, two of code, sequence, check and end, the size of a
    // frame without data. The header of 3 is start and length, all that is needed to know how much
    // is still to come.
    EXPECT_EQ(protocol.FrameOverhead(), 8u);
    EXPECT_EQ(protocol.FamilyCode(), 0u);
    EXPECT_EQ(protocol.headerLength, 3u);
    EXPECT_EQ(protocol.encrypted, 0);
    EXPECT_EQ(protocol.sequenceCheck, 1);
}

TEST(ProtocolZTRP, FirstSequenceIsNeverZeroAndLeavesHostRandAlone) {
    // Seeding twice with the same value gives the number that rand must return next if nobody drew
    // from it in between. A constructor that called rand or srand would shift the host program's
    // own random series.
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    // With 256 possible values, 300 fresh objects would more likely than not show a zero if it
    // were allowed.
    for (int i = 0; i < 300; ++i) EXPECT_NE(ProtocolZTRP().sequence, 0);
    EXPECT_EQ(std::rand(), expected);
}

// The seat case shows the parts: code 0xC331, sequence 0x10 and five APDU bytes make a payload of
// 8, and 0xC3 ^ 0x31 ^ 0x10 ^ 0x84 ^ 0x08 = 0x6E. The seat is part of the code word's high byte,
// not of the data.
struct RequestCase {
    const char* name;
    uint32_t code;
    Bytes request;
    uint8_t sequence;
    Bytes frame;
};

// Frames worked out by hand: length, code, sequence byte, request, XOR of the payload, end byte.
const RequestCase kRequestCases[] = {
    {"version", rp::kGetHardwareVer, {}, 0x5A, {0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03}},
    {"apdu on seat 3", rp::seatCode(rp::kSmartCardCommand, 3), {0x00, 0x84, 0x00, 0x00, 0x08}, 0x10,
     {0x02, 0x00, 0x08, 0xC3, 0x31, 0x10, 0x00, 0x84, 0x00, 0x00, 0x08, 0x6E, 0x03}},
    {"envelope carries 0", rp::kEnvelope, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0x77,
     {0x02, 0x00, 0x0B, 0x00, 0x64, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEC, 0x03}},
};

TEST(ProtocolZTRP, RequestFramesAreExact) {
    for (const RequestCase& c : kRequestCases) {
        ProtocolZTRP protocol = protocolAt(c.sequence);
        ByteLink link;
        // An envelope goes out with sequence 0 whatever the protocol's counter says, and the
        // device echoes that 0. The counter still moves on afterwards, here from 0x77 to 0x78.
        const uint8_t echo = c.code == rp::kEnvelope ? 0 : c.sequence;
        link.answers.push_back(rpFrame({0x00, 0x00, echo}));
        Command command(c.code, c.request);
        EXPECT_EQ(protocol.Exchange(command, link), zt::ResultOk) << c.name;
        ASSERT_EQ(link.written.size(), 1u) << c.name;
        EXPECT_EQ(link.written[0], c.frame) << c.name;
        EXPECT_EQ(protocol.sequence, static_cast<uint8_t>(c.sequence + 1)) << c.name;
    }
}

TEST(ProtocolZTRP, GoodAnswerIsStoredAndSequenceAdvances) {
    ProtocolZTRP protocol = protocolAt(0x5A);
    ByteLink link;
    link.timeoutMs = 1234;
    link.input = {0x99, 0x99};  // stale bytes of an earlier exchange
    link.answers.push_back(kVersionAnswer);
    Command command(rp::kGetHardwareVer);
    // An old value in the response makes sure that the answer replaces it.
    command.response = {0xEE};

    EXPECT_EQ(protocol.Exchange(command, link), zt::ResultOk);
    EXPECT_EQ(command.response, (Bytes{0x41, 0x42}));
    EXPECT_EQ(command.status, 0);
    EXPECT_EQ(protocol.sequence, 0x5B);
    // Header first, then the rest, within the transport's one time-out.
    ASSERT_EQ(link.reads.size(), 2u);
    // Three header bytes come first. Their length of 5, plus check and end byte, gives the 7 of
    // the second read.
    EXPECT_EQ(link.reads[0].wanted, 3u);
    EXPECT_EQ(link.reads[1].wanted, 7u);
    EXPECT_EQ(link.reads[0].budgetMs, 1234u);
    EXPECT_LE(link.reads[1].budgetMs, 1234u);
    // One purge before sending removes the two stale bytes; left in place, they would be read as
    // the start of the answer.
    EXPECT_EQ(link.purges, 1);
    EXPECT_EQ(link.begins, 1);
    EXPECT_EQ(link.ends, 1);
}

// A device that trickles its header gets only what is left of the time-out
// for the rest: one exchange never waits longer than the transport's time-out.
TEST(ProtocolZTRP, TheRestOfAnAnswerGetsWhatIsLeftOfTheTimeOut) {
    ProtocolZTRP protocol = protocolAt(0x5A);
    zt::test::SlowLink link;
    link.timeoutMs = 5000;
    link.answers.push_back(kVersionAnswer);
    Command command(rp::kGetHardwareVer);
    EXPECT_EQ(protocol.Exchange(command, link), zt::ResultOk);
    ASSERT_EQ(link.reads.size(), 2u);
    EXPECT_EQ(link.reads[0].budgetMs, 5000u);
    // The first read took at least kReadMs, so the second may have no more than the remainder.
    // Passing the full time-out again could nearly double the longest wait.
    EXPECT_LE(link.reads[1].budgetMs, 5000u - zt::test::SlowLink::kReadMs);

    // With no time left the rest is not waited for at all.
    zt::test::SlowLink hurried;
    // The header read alone uses up this time-out, so the exchange fails although the whole answer
    // is waiting in the link.
    hurried.timeoutMs = zt::test::SlowLink::kReadMs;
    hurried.answers.push_back(kVersionAnswer);
    Command again(rp::kGetHardwareVer);
    EXPECT_EQ(protocol.Exchange(again, hurried), zt::ErrTimeout);
}

// 0 is the envelope's byte: no other request carries it, so a late answer
// to an envelope can never pass for the answer of the next challenge.
TEST(ProtocolZTRP, SequenceWrapsToOneNeverToZero) {
    ProtocolZTRP protocol = protocolAt(0xFF);
    ByteLink link;
    link.answers.push_back(rpFrame({0x00, 0x00, 0xFF}));
    link.answers.push_back(rpFrame({0x00, 0x00, 0x01}));
    Command first(rp::kGetCardStatus);
    ASSERT_EQ(protocol.Exchange(first, link), zt::ResultOk);
    EXPECT_EQ(protocol.sequence, 0x01);
    Command second(rp::kGetCardStatus);
    ASSERT_EQ(protocol.Exchange(second, link), zt::ResultOk);
    EXPECT_EQ(link.written[1], (Bytes{0x02, 0x00, 0x03, 0x00, 0x10, 0x01, 0x11, 0x03}));
    EXPECT_EQ(protocol.sequence, 0x02);
}

TEST(ProtocolZTRP, DeviceErrorStoresDataAndStatus) {
    ProtocolZTRP protocol = protocolAt(0x5A);
    ByteLink link;
    // Status 0x1004 with two data bytes in an intact frame. The exchange itself worked, so data
    // and mapped status are stored and the sequence moves on, although the result is an error.
    link.answers.push_back(rpFrame({0x10, 0x04, 0x5A, 0x07, 0x08}));
    Command command(rp::kReadDeviceInfo);
    EXPECT_EQ(protocol.Exchange(command, link), zt::ErrCommandUnsupported);
    EXPECT_EQ(command.status, zt::ErrCommandUnsupported);
    EXPECT_EQ(command.response, (Bytes{0x07, 0x08}));
    EXPECT_EQ(protocol.sequence, 0x5B);
    EXPECT_EQ(link.ends, 1);
}

struct MalformedCase {
    const char* name;
    Bytes answer;
    int32_t result;
    std::size_t bytesRead;  // what the protocol asked the transport for
};

const MalformedCase kMalformedCases[] = {
    {"check byte", {0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x58, 0x03}, zt::ErrFrameFormat, 10},
    // A sound frame with another echo is passed over; then no start byte comes.
    {"sequence echo", {0x02, 0x00, 0x05, 0x00, 0x00, 0x5B, 0x41, 0x42, 0x58, 0x03}, zt::ErrTimeout, 11},
    {"end byte", {0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x04}, zt::ErrFrameFormat, 10},
    {"start byte", {0x06, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03}, zt::ErrFrameFormat, 3},
    {"payload of 2", {0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03}, zt::ErrFrameFormat, 3},
    {"payload of 0", {0x02, 0x00, 0x00, 0x00, 0x03}, zt::ErrFrameFormat, 3},
    {"silence", {}, zt::ErrTimeout, 3},
    {"two bytes", {0x02, 0x00}, zt::ErrTimeout, 3},
    {"header only", {0x02, 0x00, 0x05}, zt::ErrTimeout, 10},
    {"length past the data", {0x02, 0x00, 0x20, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03}, zt::ErrTimeout, 0x25},
    {"largest length", {0x02, 0xFF, 0xFF, 0x00, 0x00, 0x5A}, zt::ErrTimeout, 0x10004},
};

// Nothing changes but the sequence byte: an answer the device may still
// send cannot echo the next request's.
TEST(ProtocolZTRP, MalformedAnswersChangeNothingButTheSequence) {
    for (bool shortReadSucceeds : {false, true}) {
        for (const MalformedCase& c : kMalformedCases) {
            const std::string name = std::string(c.name) + (shortReadSucceeds ? " (lax transport)" : "");
            ProtocolZTRP protocol = protocolAt(0x5A);
            ByteLink link;
            link.shortReadSucceeds = shortReadSucceeds;
            link.answers.push_back(c.answer);
            Command command(rp::kGetHardwareVer);
            command.response = {0xEE};
            EXPECT_EQ(protocol.Exchange(command, link), c.result) << name;
            EXPECT_EQ(link.bytesRequested(), c.bytesRead) << name;
            EXPECT_EQ(command.response, Bytes{0xEE}) << name;
            EXPECT_EQ(command.status, 0) << name;
            EXPECT_EQ(protocol.sequence, 0x5B) << name;
            EXPECT_EQ(link.begins, 1) << name;
            EXPECT_EQ(link.ends, 1) << name;
        }
    }
}

TEST(ProtocolZTRP, TransportFailuresPassThrough) {
    struct Case {
        const char* name;
        int32_t writeResult;
        int failRead;
        int32_t failWith;
        std::size_t reads;
    };
    const Case cases[] = {
        {"write", zt::ErrPortIo, -1, 0, 0},
        {"header read", zt::ResultOk, 0, zt::ErrPortIo, 1},
        {"rest read", zt::ResultOk, 1, zt::ErrTimeout, 2},
    };
    for (const Case& c : cases) {
        ProtocolZTRP protocol = protocolAt(0x5A);
        ByteLink link;
        link.writeResult = c.writeResult;
        link.failRead = c.failRead;
        link.failReadWith = c.failWith;
        link.answers.push_back(kVersionAnswer);
        Command command(rp::kGetHardwareVer);
        EXPECT_EQ(protocol.Exchange(command, link), c.writeResult < 0 ? c.writeResult : c.failWith) << c.name;
        EXPECT_EQ(link.reads.size(), c.reads) << c.name;
        EXPECT_TRUE(command.response.empty()) << c.name;
        EXPECT_EQ(protocol.sequence, 0x5B) << c.name;
        EXPECT_EQ(link.ends, 1) << c.name;
    }
}

TEST(ProtocolZTRP, NextExchangeDiscardsTheRestOfABadAnswer) {
    ProtocolZTRP protocol = protocolAt(0x5A);
    ByteLink link;
    Bytes bad = kVersionAnswer;
    bad[0] = 0x06;
    link.answers.push_back(bad);
    link.answers.push_back(rpFrame({0x00, 0x00, 0x5B, 0x41, 0x42}));
    Command first(rp::kGetHardwareVer);
    ASSERT_EQ(protocol.Exchange(first, link), zt::ErrFrameFormat);
    Command second(rp::kGetHardwareVer);
    EXPECT_EQ(protocol.Exchange(second, link), zt::ResultOk);
    EXPECT_EQ(second.response, (Bytes{0x41, 0x42}));
}

TEST(ProtocolZTRP, OversizedRequestIsRefusedBeforeSending) {
    ProtocolZTRP protocol = protocolAt(0x5A);
    ByteLink link;
    // The length field also counts code and sequence: 0xFFFD + 3 = 0x10000, one more than 16 bits
    // can hold.
    Command command(rp::kWriteConfig, Bytes(0xFFFD, 0x00));
    EXPECT_EQ(protocol.Exchange(command, link), zt::ErrDataLength);
    EXPECT_TRUE(link.written.empty());
    EXPECT_EQ(link.begins, link.ends);
}

TEST(ProtocolZTRP, StatusWordTable) {
    struct Case {
        uint32_t status;
        int32_t result;
    };
    // The last row is wider than a status word: 0x11004 must not be cut down to 0x1004 and taken
    // for an unsupported command.
    const Case cases[] = {
        {0x0000, zt::ResultOk},
        {0x0001, zt::ErrPortSetup},
        {0x0200, zt::ErrNoCard},
        {0x0201, zt::ErrVerify},
        {0x0202, zt::ErrNotAuthenticated},
        {0x0203, zt::ErrValueOverflow},
        {0x0204, zt::ErrRestore},
        {0x0205, zt::ErrTransfer},
        {0x0206, zt::ErrWrite},
        {0x0207, zt::ErrIncrement},
        {0x0208, zt::ErrDecrement},
        {0x0209, zt::ErrValueOperation},
        {0x020A, zt::ErrRead},
        {0x020B, zt::ErrLoadKey},
        {0x020C, zt::ErrAddressRange},
        {0x020D, zt::ErrAnticollision},
        {0x020E, zt::ErrSelect},
        {0x1002, zt::ErrParameter},
        {0x1003, zt::ErrNoResponse},
        {0x1004, zt::ErrCommandUnsupported},
        {0x1005, zt::ErrTimeout},
        {0x1006, zt::ErrPinCancelled},
        {0x1007, zt::ErrPinTimeout},
        {0x1008, zt::ErrNotInPinEntry},
        {0x1009, zt::ErrPinIncomplete},
        {0x100A, zt::ErrMissingKey},
        {0x100B, zt::ErrMagData},
        {0x3000, zt::ErrMemoryCounterZero},
        {0x3001, zt::ErrMemoryPassword},
        {0x3002, zt::ErrMemoryRead},
        {0x3003, zt::ErrMemoryWrite},
        {0x3004, zt::ErrMemoryAddress},
        {0x8002, zt::ErrAddressRange},
        {0x8003, zt::ErrWriteConfig},
        {0xC001, zt::ErrCpuApdu},
        {0xC002, zt::ErrCpuReset},
        {0xC003, zt::ErrCardNotPowered},
        {0xC004, zt::ErrNoCardDetected},
        // Words the devices are not known to send.
        {0x1001, zt::ErrReaderUnknown},
        {0x0002, zt::ErrReaderUnknown},
        {0x020F, zt::ErrReaderUnknown},
        {0xFFFF, zt::ErrReaderUnknown},
        {0x11004, zt::ErrReaderUnknown},
    };
    ProtocolZTRP protocol;
    for (const Case& c : cases) EXPECT_EQ(protocol.MapStatus(c.status), c.result) << std::hex << c.status;
}

// ---- encrypted channel, checked against an independent triple-DES pass

const Bytes kChallenge{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

// The 16 bytes are a two-key triple-DES key: a fixed half from the build configuration and a half
// that the device's challenge supplies. A new challenge therefore gives a new key. The configured
// text must have at least 8 characters.
Bytes channelKey(const Bytes& challenge) {
    const std::string text = ZT_CHANNEL_KEY_TEXT;
    Bytes key(text.begin(), text.begin() + 8);
    key.insert(key.end(), challenge.begin(), challenge.end());
    return key;
}

Bytes tripleDes(uint32_t mode, const Bytes& challenge, const Bytes& data) {
    Bytes out;
    // The cipher call is itself an expectation, so data that cannot be processed, such as a
    // partial block, is reported as a test failure.
    EXPECT_EQ(zt::crypto::DesCrypt(mode, channelKey(challenge), data, out), zt::ResultOk);
    return out;
}

// The device end of the channel: answers 0x63 with the challenge and the
// envelope with `innerAnswer` (a plaintext block, enciphered here), and
// keeps what it deciphered.
struct ChannelDevice {
    // Sent as the challenge, while the ciphering below uses kChallenge. A test that changes this
    // field expects the exchange to end before an envelope is sent.
    Bytes challengeData = kChallenge;
    Bytes innerAnswer;
    Bytes envelopeStatus{0x00, 0x00};
    Bytes envelopeData;  // when set, sent as the envelope's data instead of the enciphered answer
    bool useEnvelopeData = false;
    Bytes innerRequest;

    Bytes operator()(const Bytes& frame) {
        // In a request frame offsets 3 and 4 hold the code and offset 5 the sequence. The echo is
        // taken from the frame, so an envelope, which carries 0, gets 0 back.
        const uint8_t sequence = frame[5];
        Bytes payload;
        if (frame[4] == rp::kGetRandom) {
            payload = {0x00, 0x00, sequence};
            payload.insert(payload.end(), challengeData.begin(), challengeData.end());
        } else {
            // Six bytes in front (start, length, code, sequence) and two at the end (check and end
            // byte) are cut off; what lies between is the enciphered block.
            innerRequest = tripleDes(zt::crypto::kTripleDesModeDecrypt, kChallenge, Bytes(frame.begin() + 6, frame.end() - 2));
            payload = {envelopeStatus[0], envelopeStatus[1], sequence};
            const Bytes data = useEnvelopeData ? envelopeData : tripleDes(zt::crypto::kTripleDesModeEncrypt, kChallenge, innerAnswer);
            payload.insert(payload.end(), data.begin(), data.end());
        }
        return rpFrame(payload);
    }
};

// The responder keeps a reference, so the device must live as long as the link is used. Fields
// changed after connecting still take effect.
void connect(ByteLink& link, ChannelDevice& device) {
    link.responder = [&device](const Bytes& frame) { return device(frame); };
}

TEST(ProtocolZTRPChannel, EncryptedRoundTrip) {
    ProtocolZTRP protocol = protocolAt(0x20);
    protocol.encrypted = 1;
    ChannelDevice device;
    // A plaintext block has its own two-byte length: 5 covers status, echo and two data bytes, and
    // the last byte is fill up to 8. The echo is 0x21, because the challenge has already used
    // 0x20.
    device.innerAnswer = {0x00, 0x05, 0x00, 0x00, 0x21, 0x41, 0x42, 0x00};
    ByteLink link;
    connect(link, device);
    Command command(rp::kGetHardwareVer);

    EXPECT_EQ(protocol.Exchange(command, link), zt::ResultOk);
    EXPECT_EQ(command.response, (Bytes{0x41, 0x42}));
    ASSERT_EQ(link.written.size(), 2u);
    // The challenge is an ordinary plain frame with code 0x63 and the current sequence: 0x63 ^
    // 0x20 = 0x43.
    EXPECT_EQ(link.written[0], (Bytes{0x02, 0x00, 0x03, 0x00, 0x63, 0x20, 0x43, 0x03}));
    EXPECT_EQ(Bytes(link.written[1].begin() + 1, link.written[1].begin() + 6), (Bytes{0x00, 0x0B, 0x00, 0x64, 0x00}));
    // The inner request carries the sequence as the challenge left it.
    EXPECT_EQ(device.innerRequest, (Bytes{0x00, 0x03, 0x00, 0x01, 0x21, 0x00, 0x00, 0x00}));
    // The counter moves once for the challenge and once for the inner request, from 0x20 to 0x22.
    // The envelope's own 0 does not come from it.
    EXPECT_EQ(protocol.sequence, 0x22);
    // Each of the two frames is an exchange of its own on the link.
    EXPECT_EQ(link.begins, 2);
    EXPECT_EQ(link.ends, 2);
}

TEST(ProtocolZTRPChannel, InnerRequestPadding) {
    struct Case {
        Bytes request;
        std::size_t blockSize;
    };
    // Length, code and sequence take 5 bytes. Three request bytes fill one 8-byte block exactly
    // and no empty block is added; a fourth makes 9 and brings zero fill up to 16.
    const Case cases[] = {{{0x01, 0x02, 0x03}, 8}, {{0x01, 0x02, 0x03, 0x04}, 16}};
    for (const Case& c : cases) {
        ProtocolZTRP protocol = protocolAt(0x40);
        protocol.encrypted = 1;
        ChannelDevice device;
        device.innerAnswer = {0x00, 0x03, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};
        ByteLink link;
    connect(link, device);
        Command command(rp::kBeep, c.request);
        ASSERT_EQ(protocol.Exchange(command, link), zt::ResultOk);
        // The length counts code, sequence and request but not the fill, so the receiver can tell
        // trailing zeros of the request from padding.
        Bytes expected{0x00, static_cast<uint8_t>(3 + c.request.size()), 0x00, 0x02, 0x41};
        expected.insert(expected.end(), c.request.begin(), c.request.end());
        expected.resize(c.blockSize, 0x00);
        EXPECT_EQ(device.innerRequest, expected);
    }
}

TEST(ProtocolZTRPChannel, InnerDeviceErrorStoresDataAndStatus) {
    ProtocolZTRP protocol = protocolAt(0x20);
    protocol.encrypted = 1;
    ChannelDevice device;
    // The envelope itself succeeds; the error is the status word 0x0200 inside it. Inner length 4
    // leaves one data byte, 0x09, and the two zeros after it must not reach the response.
    device.innerAnswer = {0x00, 0x04, 0x02, 0x00, 0x21, 0x09, 0x00, 0x00};
    ByteLink link;
    connect(link, device);
    Command command(rp::kOpenCard, {0x01});
    EXPECT_EQ(protocol.Exchange(command, link), zt::ErrNoCard);
    EXPECT_EQ(command.status, zt::ErrNoCard);
    EXPECT_EQ(command.response, Bytes{0x09});
}

TEST(ProtocolZTRPChannel, WritesAlwaysTravelEncrypted) {
    struct Case {
        const char* name;
        uint32_t code;
        Bytes request;
        bool encrypted;
    };
    const Case cases[] = {
        {"remark write", rp::kRemark, {rp::kRemarkWrite, 0x01, 0x41}, true},
        {"empty remark write", rp::kRemark, {rp::kRemarkWrite}, true},
        {"serial number", rp::kWriteSerialNumber, Bytes(16, 0x30), true},
        {"device info", rp::kWriteDeviceInfo, Bytes(16, 0x30), true},
        {"remark read", rp::kRemark, {rp::kRemarkRead}, false},
        {"serial read", rp::kGetSerialNumber, {}, false},
    };
    for (const Case& c : cases) {
        // The encrypted flag is left at 0 here, so the choice of channel follows from the code
        // alone and, for a remark, from the first request byte.
        ProtocolZTRP protocol = protocolAt(0x20);
        ChannelDevice device;
        device.innerAnswer = {0x00, 0x03, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00};
        ByteLink link;
        if (c.encrypted)
            connect(link, device);
        else
            link.answers.push_back(rpFrame({0x00, 0x00, 0x20}));
        Command command(c.code, c.request);
        EXPECT_EQ(protocol.Exchange(command, link), zt::ResultOk) << c.name;
        ASSERT_FALSE(link.written.empty()) << c.name;
        // A challenge request as the first frame shows that the channel was used; a plain command
        // would put its own code there.
        EXPECT_EQ(link.written[0][4] == rp::kGetRandom, c.encrypted) << c.name;
        // Forcing one command through the channel must not switch encryption on for those that
        // follow.
        EXPECT_EQ(protocol.encrypted, 0) << c.name;
    }
}

struct ChannelFaultCase {
    const char* name;
    Bytes challenge;
    Bytes envelopeStatus;
    bool useEnvelopeData;
    Bytes envelopeData;  // raw data of the envelope answer, or
    Bytes innerAnswer;   // the plaintext the device enciphers
    int32_t result;
    std::size_t framesSent;
};

// A challenge that is not 8 bytes long cannot complete the key, so no envelope is sent and the
// count stays at 1. A bad envelope status decides before the data is looked at. The inner length
// must be at least 3 and fit into the block with its own two bytes: in 8 bytes the most is 6, so 7
// is refused.
const ChannelFaultCase kChannelFaultCases[] = {
    {"challenge of 7", Bytes(7, 0x11), {0x00, 0x00}, false, {}, {}, zt::ErrFrameFormat, 1},
    {"challenge of 9", Bytes(9, 0x11), {0x00, 0x00}, false, {}, {}, zt::ErrFrameFormat, 1},
    {"envelope status", kChallenge, {0x10, 0x03}, true, {}, {}, zt::ErrNoResponse, 2},
    {"not whole blocks", kChallenge, {0x00, 0x00}, true, Bytes(7, 0x55), {}, zt::ErrFrameFormat, 2},
    {"no data", kChallenge, {0x00, 0x00}, true, {}, {}, zt::ErrFrameFormat, 2},
    {"inner length 2", kChallenge, {0x00, 0x00}, false, {}, {0x00, 0x02, 0x00, 0x00, 0x21, 0, 0, 0}, zt::ErrFrameFormat, 2},
    {"inner length past block", kChallenge, {0x00, 0x00}, false, {}, {0x00, 0x07, 0x00, 0x00, 0x21, 0, 0, 0}, zt::ErrFrameFormat, 2},
    {"inner length huge", kChallenge, {0x00, 0x00}, false, {}, {0xFF, 0xFF, 0x00, 0x00, 0x21, 0, 0, 0}, zt::ErrFrameFormat, 2},
};

TEST(ProtocolZTRPChannel, FaultsLeaveTheCommandUntouched) {
    for (const ChannelFaultCase& c : kChannelFaultCases) {
        ProtocolZTRP protocol = protocolAt(0x20);
        protocol.encrypted = 1;
        ChannelDevice device;
        device.challengeData = c.challenge;
        device.envelopeStatus = c.envelopeStatus;
        device.useEnvelopeData = c.useEnvelopeData;
        device.envelopeData = c.envelopeData;
        device.innerAnswer = c.innerAnswer;
        ByteLink link;
    connect(link, device);
        Command command(rp::kGetHardwareVer);
        command.response = {0xEE};
        EXPECT_EQ(protocol.Exchange(command, link), c.result) << c.name;
        EXPECT_EQ(link.written.size(), c.framesSent) << c.name;
        EXPECT_EQ(command.response, Bytes{0xEE}) << c.name;
        EXPECT_EQ(command.status, 0) << c.name;
        // The number of begins depends on how far the exchange got, so the test just asks that
        // each one was ended.
        EXPECT_EQ(link.begins, link.ends) << c.name;
    }
}

TEST(ProtocolZTRPChannel, ChallengeFailureIsTheAnswer) {
    ProtocolZTRP protocol = protocolAt(0x20);
    protocol.encrypted = 1;
    ByteLink link;
    // An intact answer to the challenge with status 0x1005. The mapped code is returned and no
    // envelope follows, but command.status stays 0 because the device never answered the command
    // itself.
    link.answers.push_back(rpFrame({0x10, 0x05, 0x20}));
    Command command(rp::kGetHardwareVer);
    EXPECT_EQ(protocol.Exchange(command, link), zt::ErrTimeout);
    EXPECT_EQ(link.written.size(), 1u);
    EXPECT_EQ(command.status, 0);
}

// Garbage from the device never crashes the protocol, never reads past what
// arrived (the sanitizer builds watch that) and always ends in an error.
Bytes garbage(std::mt19937& random, uint8_t sequence) {
    std::uniform_int_distribution<int> byte(0, 255);
    // Up to 24 bytes, with 0 standing for silence; most lengths are enough for a header, some are
    // not.
    Bytes answer(std::uniform_int_distribution<int>(0, 24)(random));
    for (uint8_t& b : answer) b = static_cast<uint8_t>(byte(random));
    switch (random() % 4) {
        case 0:  // plain noise
            break;
        case 1:  // a start byte and a plausible length over noise
            if (answer.size() >= 3) {
                answer[0] = 0x02;
                answer[1] = 0x00;
                // An exact fit is the size minus 5, for start, length, check and end byte; adding
                // 0 to 4 also gives lengths that run past the data. For sizes of 3 or 4 the
                // subtraction can wrap, and the cast then leaves a large length such as 0xFE.
                answer[2] = static_cast<uint8_t>(answer.size() - 5 + random() % 5);
            }
            break;
        default: {  // a good frame with one byte changed
            answer = rpFrame({0x00, 0x00, sequence, 0x41, 0x42});
            const std::size_t at = random() % answer.size();
            // The mask lies between 1 and 255 and is never 0, so the byte is certain to change and
            // the frame cannot stay good by chance.
            answer[at] = static_cast<uint8_t>(answer[at] ^ (1 + random() % 255));
            break;
        }
    }
    return answer;
}

TEST(ProtocolZTRP, GarbageAnswersAlwaysFail) {
    // The fixed seed repeats the same rounds in each run with the same standard library, so the
    // round number in a failure message can be found again.
    std::mt19937 random(20240611);
    for (int i = 0; i < 3000; ++i) {
        ProtocolZTRP protocol = protocolAt(0x5A);
        ByteLink link;
        link.answers.push_back(garbage(random, 0x5A));
        Command command(rp::kGetHardwareVer);
        // A fresh protocol and link in each round keep one bad answer from influencing the next.
        ASSERT_LT(protocol.Exchange(command, link), 0) << "round " << i;
        ASSERT_EQ(link.begins, link.ends);
    }
}

TEST(ProtocolZTRPChannel, GarbageEnvelopesAlwaysFail) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        ProtocolZTRP protocol = protocolAt(0x5A);
        protocol.encrypted = 1;
        ChannelDevice device;
        device.useEnvelopeData = true;
        // One round in four takes any size from 0 to 39, mostly not whole blocks. The others take
        // 0 to 4 whole blocks, so that random data also gets past the size check and is deciphered
        // into nonsense lengths and echoes.
        device.envelopeData.resize(random() % 4 == 0 ? random() % 40 : 8 * (random() % 5));
        for (uint8_t& b : device.envelopeData) b = static_cast<uint8_t>(byte(random));
        ByteLink link;
    connect(link, device);
        Command command(rp::kGetHardwareVer);
        const int32_t result = protocol.Exchange(command, link);
        // The challenge is answered properly, so a failure here comes from the envelope's content.
        ASSERT_LT(result, 0) << "round " << i;
    }
}

}  // namespace
