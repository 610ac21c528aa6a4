#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol_ztdp.h"
#include "support/byte_link.h"
#include "support/dp_frames.h"

namespace {

using zt::Bytes;
using zt::reader::command::Command;
using zt::reader::protocol::ProtocolZTDP;
using zt::reader::readerimpl::kTransportSerial;
using zt::reader::readerimpl::kTransportUsb;
using zt::test::ByteLink;
using zt::test::dpAnswer;
using zt::test::dpPackets;
using zt::test::kDpPacket;

constexpr uint32_t kBlockExchange = 0x21;

// The step of 7 visits every byte value once before the pattern repeats after 256 bytes, so a byte
// lost, doubled or shifted at a packet border shows up in a comparison.
Bytes counting(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// A protocol and a link of the chosen transport type.
struct DpLink {
    explicit DpLink(int32_t type = kTransportSerial) {
        link.transportType = type;
        link.timeoutMs = 5500;
        protocol.knownVersion = kVersion;
    }
    static constexpr char kVersion[] = "DP-TEST";
    int32_t exchange(Command& command) { return protocol.Exchange(command, link); }
    static Bytes version() { return Bytes(kVersion, kVersion + sizeof kVersion - 1); }

    ProtocolZTDP protocol;
    ByteLink link;
};

// Seven bytes of body, which is where the length 0x0007 in the expected serial frame comes from.
const Bytes kVersionRequest{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};

TEST(ProtocolZTDP, VersionRequestFrameOnSerial) {
    DpLink dp;
    dp.link.answers.push_back(dpAnswer(0x00, {}));
    Command command(0xB0, kVersionRequest);
    EXPECT_EQ(dp.exchange(command), zt::ResultOk);
    ASSERT_EQ(dp.link.written.size(), 1u);
    // The check byte is the XOR of everything before it, start byte included: 0xAA ^ 0xB0 ^ 0x07 ^
    // 0x80 ^ 0x12 = 0x8F, the zeros adding nothing.
    EXPECT_EQ(dp.link.written[0], (Bytes{0xAA, 0xB0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x8F}));
}

TEST(ProtocolZTDP, SerialAnswerReadsHeadThenTheRest) {
    DpLink dp;
    dp.link.timeoutMs = 1234;
    dp.link.input = {0x99, 0x99};  // stale bytes of an earlier exchange
    // Length 3 makes the second read 3 data bytes plus the check byte, 4 in all. The check byte is
    // 0x55 ^ 0x03 ^ 0x41 ^ 0x42 ^ 0x43 = 0x16.
    dp.link.answers.push_back({0x55, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43, 0x16});
    Command command(0xB0, kVersionRequest);
    // A leftover value shows that a good answer replaces the response and is not appended to it.
    command.response = {0xEE};

    EXPECT_EQ(dp.exchange(command), zt::ResultOk);
    EXPECT_EQ(command.response, (Bytes{0x41, 0x42, 0x43}));
    EXPECT_EQ(command.status, 0);
    ASSERT_EQ(dp.link.reads.size(), 2u);
    EXPECT_EQ(dp.link.reads[0].wanted, 4u);
    EXPECT_EQ(dp.link.reads[1].wanted, 4u);
    EXPECT_EQ(dp.link.reads[0].budgetMs, 1234u);
    // The second read gets what the first one left of the time-out, so its budget may be smaller
    // but not larger.
    EXPECT_LE(dp.link.reads[1].budgetMs, 1234u);
    EXPECT_EQ(dp.link.purges, 1);
    EXPECT_EQ(dp.link.begins, 1);
    EXPECT_EQ(dp.link.ends, 1);
}

TEST(ProtocolZTDP, StatusTable) {
    struct Case {
        uint8_t status;
        int32_t result;
    };
    // A status comes back either as its plain value or negated. Negated means minus the unsigned
    // value: 0x86 is 134 and gives -134, not the -122 of a signed byte. Neighbours mark the
    // borders, as 0x4F and 0x51 stay positive on both sides of 0x50.
    const Case cases[] = {
        {0x01, 1},     {0x04, 4},     {0x4F, 0x4F},  {0x50, -80},   {0x51, 0x51},  {0x7F, 0x7F},  {0x80, -128},
        {0x86, -134},  {0x90, -144},  {0x91, 0x91},  {0x94, 0x94},  {0x95, -149},  {0x96, 0x96},  {0x9F, 0x9F},
        {0xA0, -160},  {0xA8, -168},  {0xA9, 0xA9},  {0xC9, 0xC9},  {0xCA, -202},  {0xCB, -203},  {0xCC, 0xCC},
        {0xCD, -205},  {0xCF, -207},  {0xD0, 0xD0},  {0xDF, 0xDF},  {0xE0, -224},  {0xE1, -225},  {0xE2, 0xE2},
        {0xFF, 0xFF},
    };
    ProtocolZTDP protocol;
    for (const Case& c : cases) EXPECT_EQ(protocol.MapStatus(c.status), c.result) << int(c.status);
}

TEST(ProtocolZTDP, DeviceStatusKeepsTheDataThatCameWithIt) {
    struct Case {
        uint8_t status;
        int32_t result;
    };
    // An intact frame with a non-zero status is still an answer, so its data is stored whether the
    // mapped result is negative or positive. Callers can therefore find data beside an error code,
    // and status holds the mapped value, not the raw byte.
    for (const Case c : {Case{0x86, -134}, Case{0x04, 4}}) {
        DpLink dp;
        dp.link.answers.push_back(dpAnswer(c.status, {0x12, 0x34}));
        Command command(0xB9, {0x80, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(dp.exchange(command), c.result) << int(c.status);
        EXPECT_EQ(command.status, c.result);
        EXPECT_EQ(command.response, (Bytes{0x12, 0x34}));
        EXPECT_EQ(dp.link.ends, 1);
    }
}

// Every way a serial answer can go wrong: the code, nothing stored, the
// exchange ended once.
TEST(ProtocolZTDP, BadSerialAnswersChangeNothing) {
    struct Case {
        const char* name;
        Bytes answer;
        int32_t result;
    };
    // The two length cases end differently. Announcing 0x0100 makes the protocol want 257 more
    // bytes when 4 are there, a time-out. Announcing 1 makes it take 0x41 as the data and 0x42 as
    // the check byte, while the XOR is 0x15, a format error.
    const Case cases[] = {
        {"silent", {}, zt::ErrTimeout},
        {"wrong start byte", {0x56, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43, 0x16}, zt::ErrFrameFormat},
        {"wrong check byte", {0x55, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43, 0x17}, zt::ErrFrameFormat},
        {"header cut short", {0x55, 0x00, 0x00}, zt::ErrTimeout},
        {"announces more than it sends", {0x55, 0x00, 0x01, 0x00, 0x41, 0x42, 0x43, 0x16}, zt::ErrTimeout},
        {"announces less than it sends", {0x55, 0x00, 0x00, 0x01, 0x41, 0x42, 0x43, 0x16}, zt::ErrFrameFormat},
    };
    for (const Case& c : cases) {
        DpLink dp;
        dp.link.answers.push_back(c.answer);
        Command command(0xB0, kVersionRequest);
        command.response = {0xEE};
        EXPECT_EQ(dp.exchange(command), c.result) << c.name;
        EXPECT_EQ(command.response, (Bytes{0xEE})) << c.name;
        // A frame that was refused says nothing about the device, so status keeps its initial 0
        // and the error is seen in the return value alone.
        EXPECT_EQ(command.status, 0) << c.name;
        EXPECT_EQ(dp.link.begins, 1) << c.name;
        EXPECT_EQ(dp.link.ends, 1) << c.name;
    }
}

TEST(ProtocolZTDP, TransportFailuresPassThroughUnchanged) {
    struct Case {
        const char* name;
        int32_t writeResult;
        int failRead;
        int32_t result;
        std::size_t reads;
    };
    // failRead is the index of the read that fails, counted from 0, and -1 lets every read
    // through. The last row uses ErrNoResponse to show that a link's own code is handed on and not
    // turned into a time-out.
    const Case cases[] = {
        {"write", zt::ErrPortIo, -1, zt::ErrPortIo, 0},
        {"header read", zt::ResultOk, 0, zt::ErrPortIo, 1},
        {"rest read", zt::ResultOk, 1, zt::ErrNoResponse, 2},
    };
    for (const Case& c : cases) {
        DpLink dp;
        dp.link.writeResult = c.writeResult;
        dp.link.failRead = c.failRead;
        // In the write row this value is never used, because the exchange ends before its first
        // read.
        dp.link.failReadWith = c.result;
        dp.link.answers.push_back(dpAnswer(0x00, {0x41}));
        Command command(0xB0, kVersionRequest);
        command.response = {0xEE};
        EXPECT_EQ(dp.exchange(command), c.result) << c.name;
        EXPECT_EQ(dp.link.reads.size(), c.reads) << c.name;
        EXPECT_EQ(command.response, (Bytes{0xEE})) << c.name;
        EXPECT_EQ(dp.link.ends, 1) << c.name;
    }
}

TEST(ProtocolZTDP, ShortReadReportedAsSuccessIsATimeout) {
    DpLink dp;
    // This link reports success although fewer bytes arrived than were asked for, so the protocol
    // has to compare the sizes itself. Here it wants 8 data bytes and a check byte and gets a
    // single byte.
    dp.link.shortReadSucceeds = true;
    dp.link.answers.push_back({0x55, 0x00, 0x00, 0x08, 0x41});
    Command command(0xB0, kVersionRequest);
    EXPECT_EQ(dp.exchange(command), zt::ErrTimeout);
    EXPECT_TRUE(command.response.empty());
}

TEST(ProtocolZTDP, TrailingBytesOfAnAnswerDoNotReachTheNextExchange) {
    DpLink dp;
    Bytes noisy = dpAnswer(0x00, {0x41});
    // The extra bytes form a complete valid frame with the data 0x99, since 0x55 ^ 0x01 ^ 0x99 =
    // 0xCD. If they were still in the input at the second exchange, they would be taken for its
    // answer without any error.
    noisy.insert(noisy.end(), {0x55, 0x00, 0x00, 0x01, 0x99, 0xCD});
    dp.link.answers.push_back(noisy);
    dp.link.answers.push_back(dpAnswer(0x00, {0x42}));
    Command first(0xB0, kVersionRequest);
    ASSERT_EQ(dp.exchange(first), zt::ResultOk);
    EXPECT_EQ(first.response, (Bytes{0x41}));
    Command second(0xB0, kVersionRequest);
    ASSERT_EQ(dp.exchange(second), zt::ResultOk);
    EXPECT_EQ(second.response, (Bytes{0x42}));
}

TEST(ProtocolZTDP, OversizedRequestIsRefusedBeforeSending) {
    DpLink dp;
    // 0x10000 is one more than the two length bytes can express; cut to 16 bits it would be
    // announced as an empty body.
    Command command(0xF0, Bytes(0x10000, 0x00));
    EXPECT_EQ(dp.exchange(command), zt::ErrDataLength);
    EXPECT_TRUE(dp.link.written.empty());
    // The refusal may come before or after the link is claimed, as long as each begin has its end.
    EXPECT_EQ(dp.link.begins, dp.link.ends);
}

// ---- USB packets

TEST(ProtocolZTDP, UsbRequestPackets) {
    // A packet has 254 bytes. The first is filled with frame bytes from its start, each later one
    // gives its first byte to a marker and carries 253. So a frame of 255 bytes already needs two
    // packets, and one of 510 needs three because two hold 254 + 253 = 507.
    struct Case {
        const char* name;
        std::size_t requestSize;
        std::size_t packets;
    };
    // Frames of 120, 254, 255, 300 and 510 bytes.
    const Case cases[] = {
        {"one packet, zero fill", 115, 1}, {"exactly one packet", 249, 1}, {"one byte over", 250, 2},
        {"two packets", 295, 2},           {"three packets", 505, 3},
    };
    for (const Case& c : cases) {
        DpLink dp(kTransportUsb);
        dp.link.answers.push_back(dpPackets(dpAnswer(0x00, {})));
        const Bytes request = counting(c.requestSize);
        Command command(0xF0, request);
        ASSERT_EQ(dp.exchange(command), zt::ResultOk) << c.name;
        ASSERT_EQ(dp.link.written.size(), c.packets) << c.name;

        // Joining the packets and comparing them with the expected stream checks markers, zero
        // fill and frame bytes together.
        Bytes sent;
        for (const Bytes& packet : dp.link.written) sent.insert(sent.end(), packet.begin(), packet.end());
        EXPECT_EQ(sent, dpPackets(zt::test::dpRequest(0xF0, request))) << c.name;
    }
}

TEST(ProtocolZTDP, UsbRequestOf300BytesAsTwoPackets) {
    DpLink dp(kTransportUsb);
    dp.link.answers.push_back(dpPackets(dpAnswer(0x00, {})));
    // The frame has 4 + 295 + 1 = 300 bytes. The first packet takes 254 of them, the head and 250
    // request bytes, which leaves 45 request bytes and the check byte for the second.
    Command command(0xF0, Bytes(295, 0x11));
    ASSERT_EQ(dp.exchange(command), zt::ResultOk);
    ASSERT_EQ(dp.link.written.size(), 2u);
    const Bytes& second = dp.link.written[1];
    ASSERT_EQ(second.size(), kDpPacket);
    EXPECT_EQ(second[0], 0xBB);
    // 46 frame bytes: 45 request bytes and the check byte, then 207 zeros.
    EXPECT_EQ(Bytes(second.begin() + 1, second.begin() + 46), Bytes(45, 0x11));
    // Offset 46 holds the check byte and is left out of both comparisons.
    EXPECT_EQ(Bytes(second.begin() + 47, second.end()), Bytes(207, 0x00));
}

TEST(ProtocolZTDP, UsbAnswersSkipMarkersAndFill) {
    struct Case {
        const char* name;
        std::size_t dataSize;
        std::size_t packets;
    };
    const Case cases[] = {
        {"short", 3, 1}, {"fills one packet", 249, 1}, {"one byte over", 250, 2}, {"three packets", 600, 3},
    };
    for (const Case& c : cases) {
        DpLink dp(kTransportUsb);
        // The frame is 5 bytes longer than the data: 249 data bytes just fill a packet, 250 spill
        // one byte into a second, and 600 make 605 bytes, beyond the 507 that two packets hold.
        const Bytes data = counting(c.dataSize);
        // Neither the marker nor the fill is frame data.
        dp.link.answers.push_back(dpPackets(dpAnswer(0x00, data), 0x37, 0x5A));
        Command command(0xF0, {0x80, 0x00, 0x00, 0x00, 0x00});
        ASSERT_EQ(dp.exchange(command), zt::ResultOk) << c.name;
        EXPECT_EQ(command.response, data) << c.name;
        EXPECT_EQ(dp.link.reads.size(), c.packets) << c.name;
        // Each read asks for a whole packet, even when the length in the head shows that less of
        // it is needed.
        for (const auto& read : dp.link.reads) EXPECT_EQ(read.wanted, kDpPacket) << c.name;
    }
}

TEST(ProtocolZTDP, BadUsbAnswersChangeNothing) {
    const Bytes longAnswer = dpPackets(dpAnswer(0x00, counting(600)));
    Bytes badSum = longAnswer;
    // Offset 10 of the third packet lies inside the data. One flipped bit there leaves start byte
    // and length intact, so the fault is found only after all three packets have been read and
    // summed.
    badSum[2 * kDpPacket + 10] ^= 0x01;
    struct Case {
        const char* name;
        Bytes answer;
        int32_t result;
    };
    // A complete frame in a packet that is not filled up counts as a time-out: the 6 bytes of the
    // short case would pass on a serial line, but here a read is satisfied only by a full packet.
    const Case cases[] = {
        {"silent", {}, zt::ErrTimeout},
        {"wrong start byte", Bytes(kDpPacket, 0x56), zt::ErrFrameFormat},
        {"short packet", Bytes(dpAnswer(0x00, {0x41})), zt::ErrTimeout},
        {"silent after the first packet", Bytes(longAnswer.begin(), longAnswer.begin() + kDpPacket), zt::ErrTimeout},
        {"last continuation never comes", Bytes(longAnswer.begin(), longAnswer.begin() + 2 * kDpPacket), zt::ErrTimeout},
        {"bad sum in the last packet", badSum, zt::ErrFrameFormat},
    };
    for (const Case& c : cases) {
        DpLink dp(kTransportUsb);
        dp.link.answers.push_back(c.answer);
        Command command(0xF0, {0x80, 0x00, 0x00, 0x00, 0x00});
        command.response = {0xEE};
        EXPECT_EQ(dp.exchange(command), c.result) << c.name;
        EXPECT_EQ(command.response, (Bytes{0xEE})) << c.name;
        EXPECT_EQ(dp.link.ends, 1) << c.name;
    }
}

TEST(ProtocolZTDP, UsbContinuationReadFailurePassesThrough) {
    DpLink dp(kTransportUsb);
    dp.link.answers.push_back(dpPackets(dpAnswer(0x00, counting(600))));
    // Read 0 brings the first packet and with it the length of 600; read 1, the first
    // continuation, is the one that fails.
    dp.link.failRead = 1;
    dp.link.failReadWith = zt::ErrPortIo;
    Command command(0xF0, {0x80, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(dp.exchange(command), zt::ErrPortIo);
    EXPECT_EQ(dp.link.reads.size(), 2u);
    EXPECT_TRUE(command.response.empty());
}

TEST(ProtocolZTDP, UsbWriteFailureStopsTheRemainingPackets) {
    struct FailingSecondWrite : ByteLink {
        int32_t Write(const Bytes& data) override {
            // The failing packet is recorded too, so a count of 2 means that the second was tried
            // and the third was not.
            if (!written.empty()) {
                written.push_back(data);
                return zt::ErrPortIo;
            }
            return ByteLink::Write(data);
        }
    } link;
    link.transportType = kTransportUsb;
    ProtocolZTDP protocol;
    Command command(0xF0, Bytes(600, 0x22));  // three packets
    EXPECT_EQ(protocol.Exchange(command, link), zt::ErrPortIo);
    EXPECT_EQ(link.written.size(), 2u);
    EXPECT_TRUE(link.reads.empty());
    EXPECT_EQ(link.ends, 1);
}

TEST(ProtocolZTDP, UsbAnswerPacketsShareOneTimeOut) {
    for (const uint32_t timeout : {50u, 5000u}) {
        zt::test::SlowLink link;
        link.transportType = kTransportUsb;
        link.timeoutMs = timeout;
        link.answers.push_back(dpPackets(dpAnswer(0x00, counting(600))));
        ProtocolZTDP protocol;
        Command command(0xF0, {0x80, 0x00, 0x00, 0x00, 0x00});
        const int32_t result = protocol.Exchange(command, link);
        // SlowLink spends time on every read. 50 ms do not last for the three packets, which they
        // would if each read were given the full time-out anew; 5000 ms are enough.
        if (timeout == 50) {
            EXPECT_EQ(result, zt::ErrTimeout);
        } else {
            EXPECT_EQ(result, zt::ResultOk);
        }
        for (const auto& read : link.reads) EXPECT_LE(read.budgetMs, timeout);
    }
}

// ---- the send-sequence bit of block exchanges

const Bytes kSelectBlock{0x00, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x9E};
// The same block with bit 0x40 set in its second byte, the PCB. The LRC at the end changes by the
// same bit: 0x9E ^ 0x40 = 0xDE.
const Bytes kSelectBlockOdd{0x00, 0x40, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0xDE};

// Five bytes of request head come before the block. The first is 0x20 plus the seat, which is also
// the index the protocol uses for its sequence bit.
Bytes blockRequest(uint8_t seat, const Bytes& block) {
    Bytes request{static_cast<uint8_t>(0x20 | seat), 0x00, 0x00, 0x00, 0x00};
    request.insert(request.end(), block.begin(), block.end());
    return request;
}

// The block as it went out in the last frame written (one packet on USB).
Bytes sentBlock(const ByteLink& link) {
    const Bytes& frame = link.written.back();
    // The end is taken from the frame's own length, so neither the check byte nor the zero fill of
    // a USB packet is returned. Offset 9 skips 4 bytes of frame head and 5 of request head: an
    // 11-byte block has length 16 and occupies offsets 9 to 19.
    const std::size_t requestEnd = 4 + (std::size_t{frame[2]} << 8 | frame[3]);
    return Bytes(frame.begin() + 9, frame.begin() + static_cast<std::ptrdiff_t>(requestEnd));
}

TEST(ProtocolZTDP, SequenceBitAlternatesWithSuccessfulBlockExchanges) {
    for (const int32_t type : {kTransportSerial, kTransportUsb}) {
        DpLink dp(type);
        auto onLine = [&](const Bytes& frame) { return type == kTransportUsb ? dpPackets(frame) : frame; };
        auto answer = [&](uint8_t status) {
            dp.link.answers.push_back(onLine(dpAnswer(status, {0x00, 0x00, 0x02, 0x90, 0x00, 0x92})));
        };
        struct Step {
            uint8_t status;         // the device's answer
            int32_t linkFailure;    // or the link fails the first read
            const Bytes* sent;      // the block that must go out
        };
        const Step steps[] = {
            {0x00, 0, &kSelectBlock},             {0x00, 0, &kSelectBlockOdd},
            {0x00, 0, &kSelectBlock},             {0x86, 0, &kSelectBlockOdd},
            {0x00, zt::ErrTimeout, &kSelectBlockOdd}, {0x00, 0, &kSelectBlockOdd},
            {0x00, 0, &kSelectBlock},
        };
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step& step = steps[i];
            // After the failure the version query goes first.
            if (i > 0 && steps[i - 1].linkFailure) dp.link.answers.push_back(onLine(dpAnswer(0x00, dp.version())));
            answer(step.status);
            dp.link.failRead = step.linkFailure ? static_cast<int>(dp.link.reads.size()) : -1;
            dp.link.failReadWith = step.linkFailure;
            Command command(kBlockExchange, blockRequest(0, kSelectBlock));
            dp.exchange(command);
            EXPECT_EQ(sentBlock(dp.link), *step.sent) << "type " << type << " step " << i;
            // The caller's request is not changed.
            EXPECT_EQ(command.request, blockRequest(0, kSelectBlock));
        }
    }
}

// What counts as a block exchange differs: the body on a serial line, the
// command code on USB.
TEST(ProtocolZTDP, WhatCountsAsABlockExchange) {
    struct Case {
        const char* name;
        int32_t type;
        uint32_t code;
        Bytes request;
        bool flips;
    };
    // On serial the low byte of the code decides, so 0x121 counts like 0x21, and the body must
    // reach the PCB at offset 6, which a body of 6 bytes does not. On USB the whole code must be
    // 0x21, and the length of the body does not matter.
    const Case cases[] = {
        {"serial block", kTransportSerial, 0x21, blockRequest(2, kSelectBlock), true},
        {"serial, no PCB", kTransportSerial, 0x21, {0x22, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
        {"serial, code with high bits", kTransportSerial, 0x121, blockRequest(0, kSelectBlock), true},
        {"serial, other code", kTransportSerial, 0x20, blockRequest(0, kSelectBlock), false},
        {"usb block", kTransportUsb, 0x21, blockRequest(0, kSelectBlock), true},
        {"usb, no PCB", kTransportUsb, 0x21, {0x20, 0x00, 0x00, 0x00, 0x00}, true},
        {"usb, code with high bits", kTransportUsb, 0x121, blockRequest(0, kSelectBlock), false},
    };
    for (const Case& c : cases) {
        DpLink dp(c.type);
        const Bytes answer = dpAnswer(0x00, {});
        dp.link.answers.push_back(c.type == kTransportUsb ? dpPackets(answer) : answer);
        Command command(c.code, c.request);
        ASSERT_EQ(dp.exchange(command), zt::ResultOk) << c.name;
        // The bit is kept under the first request byte, so seats do not disturb each other: seat 2
        // flips entry 0x22, seat 0 entry 0x20.
        EXPECT_EQ(dp.protocol.blockSequence[c.request[0]], c.flips ? 0x40 : 0x00) << c.name;
    }
}

TEST(ProtocolZTDP, ReplacedPcbKeepsTheLrcTrue) {
    // The stored value replaces the whole PCB, not just bit 0x40, so 0x20 and 0x80 also go out as
    // 0x40. With PCB 0x80 the caller's LRC is 0xA4; after the replacement it has to be 0xA4 ^ 0x80
    // ^ 0x40 = 0x64.
    for (const uint8_t pcb : {0x00, 0x40, 0x20, 0x80}) {
        DpLink dp;
        dp.protocol.blockSequence[0x20] = 0x40;
        dp.link.answers.push_back(dpAnswer(0x00, {}));
        Bytes block{0x00, pcb, 0x02, 0x12, 0x34};
        block.push_back(static_cast<uint8_t>(0x00 ^ pcb ^ 0x02 ^ 0x12 ^ 0x34));
        Command command(kBlockExchange, blockRequest(0, block));
        ASSERT_EQ(dp.exchange(command), zt::ResultOk);
        const Bytes sent = sentBlock(dp.link);
        EXPECT_EQ(sent[1], 0x40) << int(pcb);
        uint8_t lrc = 0;
        // The loop stops before the last byte, which is the LRC itself.
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) lrc ^= sent[i];
        EXPECT_EQ(sent.back(), lrc) << int(pcb);
    }
}

}  // namespace
