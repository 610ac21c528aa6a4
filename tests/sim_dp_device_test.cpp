// The DP reader model checked with frames written by hand, independently of
// the library's protocol.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto/des_crypt.h"
#include "dp_device.h"
#include "dp_status.h"
#include "eeprom_24cxx_card.h"
#include "sle4428_card.h"
#include "sle4442_card.h"
#include "support/dp_frames.h"

namespace zt::sim {
namespace {

namespace st = dpstatus;
using test::dpPackets;
using test::dpRequest;
using test::parseDpAnswer;

// Drives a DpDevice with complete request frames and compares the bytes it gives back, so that the
// wire format itself is tested. Most requests are an address, four header bytes and parameters;
// dpRequest frames them, Handle runs them, and the fixture's send parses the answer into status
// and data. Tests of noise, packets and line faults call Handle or Receive directly, because there
// the raw bytes matter. Cards, PIN entries and faults are set on the device beforehand. Power,
// block numbering and PSC verification carry over from one command to the next, so the order of
// calls within a test counts.
const Bytes kReader{0x80, 0x00, 0x00, 0x00, 0x00};

// Leaves the four bytes after the address at zero. Requests that need them, such as the LCD's row,
// column and cell count or a memory address, write their header out by hand.
Bytes withHeader(uint8_t address, const Bytes& rest = {}) {
    Bytes request{address, 0x00, 0x00, 0x00, 0x00};
    request.insert(request.end(), rest.begin(), rest.end());
    return request;
}

// Lays out a T=1 block: NAD 00, PCB, LEN, the information, then the XOR of everything before it.
// LEN is one byte, so information of more than 255 bytes would wrap and no longer agree with it.
Bytes block(uint8_t pcb, const Bytes& information) {
    Bytes b{0x00, pcb, static_cast<uint8_t>(information.size())};
    b.insert(b.end(), information.begin(), information.end());
    return test::withXorCheck(b);
}

// Every test gets a device of its own, so inserted cards, queued PINs and the log never carry over
// between tests. The packet link is chosen at construction, which is why its test builds a
// separate device.
class SimDpDeviceTest : public ::testing::Test {
protected:
    test::DpAnswer send(uint8_t code, const Bytes& request) {
        return parseDpAnswer(device.Handle(dpRequest(code, request)));
    }
    DpDevice device;
};

TEST_F(SimDpDeviceTest, VersionAnswerIsExact) {
    device.SetVersion("ABC");
    // Start AA, code B0, length 0007 with the high byte first, seven request bytes, then the XOR
    // of all before it: AA^B0^07^80^12 = 8F.
    const Bytes answer =
        device.Handle(Bytes{0xAA, 0xB0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x8F});
    // Start 55, status 00, length 0003, the text and the check: 55^03^41^42^43 = 16.
    EXPECT_EQ(answer, (Bytes{0x55, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43, 0x16}));
}

TEST_F(SimDpDeviceTest, UnknownCommandsWrongUnitsAndLengths) {
    struct Case {
        const char* name;
        uint8_t code;
        Bytes request;
        uint8_t status;
    };
    // The LCD row announces one cell in its last header byte but brings none of that cell's 16
    // bitmap bytes.
    const Case cases[] = {
        {"unknown code", 0x99, kReader, st::kUnsupported},
        {"version sent to the PIN pad", 0xB0, withHeader(0x88, {0x00, 0x12}), st::kParameter},
        {"version one byte short", 0xB0, withHeader(0x80, {0x00}), st::kParameter},
        {"empty request", 0xB9, {}, st::kParameter},
        {"LCD cells missing", 0xDE, {0x80, 0x00, 0x00, 0x00, 0x01}, st::kParameter},
        {"serial number of 15 characters", 0xB6, withHeader(0x80, Bytes(15, 'A')), st::kParameter},
    };
    for (const Case& c : cases) EXPECT_EQ(send(c.code, c.request).status, c.status) << c.name;
    // Refused commands are logged as well, so the log has one entry for each row.
    EXPECT_EQ(device.Log().size(), std::size(cases));
}

TEST_F(SimDpDeviceTest, SerialStreamSurvivesNoiseSplitsAndBadFrames) {
    device.SetVersion("V");
    const Bytes version = dpRequest(0xB0, withHeader(0x80, {0x00, 0x12}));
    Bytes bad = version;
    // Flipping one bit of the check byte leaves start, code and length intact, so the device reads
    // the frame to its end before it can reject it.
    bad.back() ^= 0x01;
    // Neither noise byte is the start byte AA, so both are skipped before a frame begins.
    Bytes stream{0x00, 0x13};
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), version.begin(), version.end());
    stream.insert(stream.end(), version.begin(), version.end());
    // Byte by byte, as a slow line delivers it.
    for (uint8_t b : stream) device.Receive(ByteView(&b, 1));
    const Bytes one = test::dpAnswer(0x00, {'V'});
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    // Both answers have piled up by now and come out in one piece, in the order of their requests.
    EXPECT_EQ(device.TakeOutput(), two);
    // Only the frame with the wrong check counts as dropped; the two noise bytes do not.
    EXPECT_EQ(device.DroppedFrames(), 1);
}

TEST_F(SimDpDeviceTest, ForeignBytesWithAStartByteAreDroppedWhenTheLineGoesQuiet) {
    // An RP probe whose sequence byte happens to be 0xAA: it reads as the
    // head of a DP frame of 0x03AA bytes.
    device.Receive(Bytes{0x02, 0x00, 0x03, 0x00, 0x97, 0xAA, 0x3E, 0x03});
    const Bytes version = dpRequest(0xB0, withHeader(0x80, {0x00, 0x12}));
    // The pending head is AA 3E 03, so this request's own start byte AA becomes the low length
    // byte. The device then waits for 938 bytes and takes the rest of the request as their
    // beginning, hence no answer.
    EXPECT_TRUE(device.Handle(version).empty());
    // Silence on the line is what ends the wait: the unfinished frame is thrown away and counted,
    // and the same request then succeeds.
    device.LineIdle();
    EXPECT_EQ(parseDpAnswer(device.Handle(version)).status, st::kOk);
    EXPECT_EQ(device.DroppedFrames(), 1);
}

TEST(SimDpDeviceUsb, FramesTravelInPacketsBothWays) {
    DpDevice device(DpLine::UsbPackets);
    const std::string longVersion(600, 'v');
    device.SetVersion(longVersion);

    // A request of 310 frame bytes in two packets, as an interrupt-report
    // link pads them: 0xFF bytes between the packets.
    const Bytes cells(16 * 19, 0x5A);
    // Row 4, column 1 and 19 cells of 16 bytes each, 304 bitmap bytes in total, which is too much
    // for a single packet of 254 bytes.
    Bytes lcd{0x80, 0x04, 0x01, 0x00, 19};
    lcd.insert(lcd.end(), cells.begin(), cells.end());
    Bytes packets = dpPackets(dpRequest(0xDE, lcd));
    // The first packet ends at offset 254, so the filler sits exactly between the two packets and
    // must not end up in the bitmap.
    packets.insert(packets.begin() + 254, 61, 0xFF);
    const test::DpAnswer lcdAnswer = parseDpAnswer(device.Handle(packets), true);
    EXPECT_EQ(lcdAnswer.status, st::kOk);
    ASSERT_EQ(device.Peripherals().lcd.size(), 1u);
    EXPECT_EQ(device.Peripherals().lcd[0].bitmap, cells);

    // 605 answer bytes: three packets, each 254 bytes, zero-filled.
    const Bytes answer = device.Handle(dpPackets(dpRequest(0xB0, withHeader(0x80, {0x00, 0x12}))));
    ASSERT_EQ(answer.size(), 3 * 254u);
    // Comparing whole packets also checks the zero fill after the last answer byte.
    EXPECT_EQ(answer, dpPackets(test::dpAnswer(0x00, Bytes(longVersion.begin(), longVersion.end()))));

    // A first packet in place of the continuation drops the frame begun.
    Bytes broken = dpPackets(dpRequest(0xDE, lcd));
    // Keeps only the first of the two packets, so the device is left with half an LCD request.
    broken.resize(254);
    const Bytes status = dpPackets(dpRequest(0xB9, kReader));
    broken.insert(broken.end(), status.begin(), status.end());
    // The status request is answered normally: a first packet starts a new frame instead of being
    // appended to the old one.
    EXPECT_EQ(parseDpAnswer(device.Handle(broken), true).data, (Bytes{0x00}));
    EXPECT_EQ(device.DroppedFrames(), 1);
}

TEST_F(SimDpDeviceTest, PeripheralsRecordWhatTheyWereTold) {
    // The second parameter byte is the beep time. The same code B4 with a first byte of 84 asks
    // for a PIN instead, as the PIN pad tests show.
    EXPECT_EQ(send(0xB4, withHeader(0x80, {0x00, 0x07})).status, st::kOk);
    EXPECT_EQ(send(0xDD, withHeader(0x80, {0x01})).status, st::kOk);
    // Sent to the reader address 80 this counts as a turn-on; sent to a seat address such as 22
    // the same code powers the card there.
    EXPECT_EQ(send(0xB2, kReader).status, st::kOk);
    Bytes lcd{0x80, 0x02, 0x03, 0x00, 0x02};
    lcd.insert(lcd.end(), 32, 0x81);
    EXPECT_EQ(send(0xDE, lcd).status, st::kOk);
    // This is a copy taken now, so it has to be fetched again after the clear command below.
    DpPeripherals seen = device.Peripherals();
    EXPECT_EQ(seen.beepTime, 7);
    EXPECT_EQ(seen.beepCount, 1);
    EXPECT_EQ(seen.voice, 1);
    EXPECT_EQ(seen.turnOns, 1);
    ASSERT_EQ(seen.lcd.size(), 1u);
    EXPECT_EQ(seen.lcd[0].row, 2);
    EXPECT_EQ(seen.lcd[0].column, 3);
    EXPECT_EQ(seen.lcd[0].cells, 2);
    EXPECT_EQ(seen.lcd[0].bitmap, Bytes(32, 0x81));
    EXPECT_EQ(send(0xDF, kReader).status, st::kOk);
    seen = device.Peripherals();
    EXPECT_TRUE(seen.lcd.empty());
    EXPECT_EQ(seen.lcdClears, 1);

    const Bytes serial(16, 'S');
    // The header ends in 0190, the position the serial number is stored at, followed by its 16
    // characters. The read below names the same position and the length 0010.
    EXPECT_EQ(send(0xB6, Bytes{0x80, 0x00, 0x00, 0x01, 0x90, 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S',
                               'S', 'S', 'S', 'S', 'S'})
                  .status,
              st::kOk);
    EXPECT_EQ(send(0xB7, {0x80, 0x00, 0x00, 0x01, 0x90, 0x00, 0x10}).data, serial);
}

TEST_F(SimDpDeviceTest, CardStatusByteFollowsTheSeats) {
    // Asks the device anew on every call, so each comparison sees the state after the step just
    // before it.
    auto statusByte = [&] { return send(0xB9, kReader).data; };
    EXPECT_EQ(statusByte(), (Bytes{0x00}));
    auto cpu = std::make_shared<CpuCard>();
    device.InsertCpuCard(0, cpu);
    // The bits add up step by step: 01 for a card in seat 0, 10 once it is reset, 02 for a
    // contactless card in the field, 20 once that is activated, giving 01, 11, 13 and 33.
    EXPECT_EQ(statusByte(), (Bytes{0x01}));
    send(0x20, withHeader(0x20));
    EXPECT_EQ(statusByte(), (Bytes{0x11}));
    device.PlaceContactless(std::make_shared<MifareClassicCard>());
    EXPECT_EQ(statusByte(), (Bytes{0x13}));
    send(0xF0, withHeader(0x80, test::chipFrame({0x4A, 0x01, 0x00})));
    EXPECT_EQ(statusByte(), (Bytes{0x33}));
    // A byte set by hand replaces the one worked out from the seats, although both cards are still
    // in place.
    device.SetCardStatusByte(0x86);
    EXPECT_EQ(statusByte(), (Bytes{0x86}));
}

TEST_F(SimDpDeviceTest, TunnelCarriesChipFrames) {
    const test::DpAnswer answer = send(0xF0, withHeader(0x80, test::chipFrame({0x4A, 0x01, 0x00})));
    // The status tells only that the tunnel worked. That no card was found is inside the chip's
    // frame, whose count of targets is 00.
    EXPECT_EQ(answer.status, st::kOk);
    EXPECT_EQ(answer.data,
              (Bytes{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x03, 0xFD, 0xD5, 0x4B, 0x00, 0xE0, 0x00}));
    // No command is named, so the fault hits the next chip frame, and the count of 1 lets it
    // happen once.
    device.InjectChipFault({ChipFault::Nack, std::nullopt, 1});
    EXPECT_EQ(send(0xF0, withHeader(0x80, test::chipFrame({0x4A, 0x01, 0x00}))).data,
              (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
}

// ---- contact seats

class SimDpSeatTest : public SimDpDeviceTest {
protected:
    void SetUp() override {
        // These bytes equal kSelect and must stay so: a command without a stored answer gets 6D
        // 00, as the SAM's does below.
        card->AddAnswer({0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, {0x90, 0x00});
        device.InsertCpuCard(0, card);
        // Seats 0 and 2 are filled; seat 1 and seat 5 stay empty for the tests of missing cards.
        device.InsertCpuCard(2, sam);
    }
    // The seat number goes into the low bits of the address, so seat 2 is addressed as 22.
    test::DpAnswer exchange(uint8_t seat, const Bytes& b) {
        return send(0x21, withHeader(static_cast<uint8_t>(0x20 | seat), b));
    }
    const Bytes kSelect{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    std::shared_ptr<CpuCard> card = std::make_shared<CpuCard>();
    std::shared_ptr<CpuCard> sam = std::make_shared<CpuCard>(Bytes{0x3B, 0x02, 0x14, 0x50});
};

TEST_F(SimDpSeatTest, ResetAnswersTheAtrAndBlocksAlternateTheirSequenceBit) {
    // Inserting a card doesn't power it; blocks are refused until a reset or power-on.
    EXPECT_EQ(exchange(0, block(0x00, kSelect)).status, st::kCardNotPowered);
    EXPECT_EQ(send(0x20, withHeader(0x20)).data, CpuCard::DefaultAtr());

    // The block of the select, exactly as the host sends it, and the card's answer block.
    ASSERT_EQ(block(0x00, kSelect), (Bytes{0x00, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x9E}));
    // The answer carries the PCB of the request, and only then does the expected bit turn from 00
    // to 40.
    EXPECT_EQ(exchange(0, block(0x00, kSelect)).data, block(0x00, {0x90, 0x00}));
    EXPECT_EQ(device.ExpectedBlockSequence(0), 0x40);
    // A repeated 00 is refused and leaves the expectation at 40, which the check after the SAM's
    // exchange confirms.
    EXPECT_EQ(exchange(0, block(0x00, kSelect)).status, st::kBlockSequence);
    // Each card numbers its own blocks, from 0 after its ATR.
    send(0x20, withHeader(0x22));
    EXPECT_EQ(exchange(2, block(0x40, {0x00, 0xB0, 0x00, 0x00, 0x01})).status, st::kBlockSequence);
    EXPECT_EQ(exchange(2, block(0x00, {0x00, 0xB0, 0x00, 0x00, 0x01})).data, block(0x00, {0x6D, 0x00}));
    EXPECT_EQ(device.ExpectedBlockSequence(0), 0x40);
    // A new reset puts the numbering back to 00, although 40 was due next.
    send(0x20, withHeader(0x20));
    EXPECT_EQ(exchange(0, block(0x00, kSelect)).data, block(0x00, {0x90, 0x00}));
    EXPECT_EQ(exchange(0, block(0x40, kSelect)).data, block(0x40, {0x90, 0x00}));
    // A power-down ends the card's numbering too.
    send(0xB3, withHeader(0x20));
    send(0x20, withHeader(0x20));
    EXPECT_EQ(exchange(0, block(0x00, kSelect)).data, block(0x00, {0x90, 0x00}));
    // The two sequence errors count, one in each seat. The block sent before the first reset
    // doesn't, as it failed for want of power.
    EXPECT_EQ(device.RefusedBlocks(), 2);
}

TEST_F(SimDpSeatTest, MalformedBlocksAreRefused) {
    // Without this reset every case would end in kCardNotPowered and the block checks would not be
    // reached.
    send(0x20, withHeader(0x20));
    Bytes badLrc = block(0x00, kSelect);
    badLrc.back() ^= 0x01;
    Bytes longLen = block(0x00, kSelect);
    longLen[2] = 0x08;
    // LEN changed from 07 to 08, and 07^08 = 0F, so this keeps the LRC valid and leaves the length
    // as the only error.
    longLen.back() ^= 0x0F;
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"NAD not zero", test::withXorCheck({0x12, 0x00, 0x01, 0x00})},
        {"chaining PCB", block(0x20, kSelect)},
        {"R-block", block(0x80, {})},
        {"LEN past the block", longLen},
        {"LRC wrong", badLrc},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(0, c.block).status, st::kBlockFormat) << c.name;
    // Refused blocks neither turn the sequence bit nor reach the card.
    EXPECT_EQ(device.ExpectedBlockSequence(0), 0x00);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(SimDpSeatTest, PowerAndEmptySeats) {
    EXPECT_EQ(send(0xB2, withHeader(0x22)).status, st::kOk);
    EXPECT_TRUE(sam->IsPowered());
    EXPECT_EQ(send(0xB3, withHeader(0x22)).status, st::kOk);
    EXPECT_FALSE(sam->IsPowered());
    EXPECT_EQ(send(0x20, withHeader(0x21)).status, st::kNoCard);
    EXPECT_EQ(exchange(5, block(0x00, kSelect)).status, st::kNoCard);
}

// ---- memory cards

TEST_F(SimDpDeviceTest, Sle4442ThroughItsModule) {
    auto card = std::make_shared<Sle4442Card>();
    card->SetPsc(Bytes{0x11, 0x22, 0x33});
    device.InsertMemoryCard(card);
    // Module 79 and two zero bytes, then a two-byte memory address with the high byte first,
    // followed by data or a two-byte count.
    auto module = [](const Bytes& rest) {
        Bytes request{0x79, 0x00, 0x00};
        request.insert(request.end(), rest.begin(), rest.end());
        return request;
    };
    // Writing needs the PSC to be presented first, so this comes before any verification.
    EXPECT_EQ(send(0x60, module({0x00, 0x40, 0xAB})).status, st::kMemoryPassword);
    EXPECT_EQ(send(0x64, module({0x00, 0x00, 0x11, 0x22, 0x34})).status, st::kMemoryPassword);
    // The counter holds the tries left: three at the start, two after the wrong PSC above.
    EXPECT_EQ(send(0x67, module({0x00, 0x00, 0x00, 0x04})).data, (Bytes{0x02}));
    EXPECT_EQ(send(0x64, module({0x00, 0x00, 0x11, 0x22, 0x33})).status, st::kOk);
    EXPECT_EQ(send(0x65, module({0x00, 0x00, 0x00, 0x04})).data, (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(send(0x60, module({0x00, 0x40, 0xAB, 0xCD})).status, st::kOk);
    EXPECT_EQ(send(0x61, module({0x00, 0x40, 0x00, 0x02})).data, (Bytes{0xAB, 0xCD}));
    // Protect byte 1 with its value, then the protection bits show it.
    EXPECT_EQ(send(0x75, module({0x00, 0x01, 0xFF})).status, st::kOk);
    // Byte 0 is the highest bit and a protected byte reads as 0, so protecting byte 1 clears 40:
    // FF becomes BF.
    EXPECT_EQ(send(0x74, module({0x00, 0x00, 0x00, 0x04})).data, (Bytes{0xBF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(send(0x66, module({0x00, 0x00, 0x44, 0x55, 0x66})).status, st::kOk);
    EXPECT_EQ(card->Psc(), (Bytes{0x44, 0x55, 0x66}));
    // Address 0100 is 256, the first one past the card's 256 bytes.
    EXPECT_EQ(send(0x61, module({0x01, 0x00, 0x00, 0x01})).status, st::kMemoryAddress);
    // A command for another module.
    EXPECT_EQ(send(0x61, {0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}).status, st::kNoCard);
}

TEST_F(SimDpDeviceTest, Sle4428KeepsItsPscAtTheTopOfItsMemory) {
    auto card = std::make_shared<Sle4428Card>();
    device.InsertMemoryCard(card);
    EXPECT_EQ(send(0x64, {0x77, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}).status, st::kOk);
    // The memory has 1024 bytes, so 03FE and 03FF are its last two. Writing there changes the PSC,
    // and the writes that follow still work without presenting the new one.
    EXPECT_EQ(send(0x60, {0x77, 0x00, 0x00, 0x03, 0xFE, 0x12, 0x34}).status, st::kOk);
    EXPECT_EQ(card->Psc(), (Bytes{0x12, 0x34}));
    EXPECT_EQ(send(0x61, {0x77, 0x00, 0x00, 0x03, 0xFE, 0x00, 0x02}).data, (Bytes{0x12, 0x34}));
    EXPECT_EQ(send(0x6F, {0x77, 0x00, 0x00, 0x00, 0x10, 0x42}).status, st::kOk);
    EXPECT_TRUE(card->IsProtected(0x10));
    // Each byte comes back with its protection state after it: value 42, then 00 for protected.
    EXPECT_EQ(send(0x6E, {0x77, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01}).data, (Bytes{0x42, 0x00}));
    EXPECT_EQ(send(0x6D, {0x77, 0x00, 0x00, 0x00, 0x11, 0x00, 0x01, 0xFF}).status, st::kOk);
    EXPECT_TRUE(card->IsProtected(0x11));
    // All eight tries are left, since no wrong PSC was presented.
    EXPECT_EQ(send(0x67, {0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}).data, (Bytes{0x08}));
}

TEST_F(SimDpDeviceTest, Eeprom24CxxAnswersEveryChipTypeByte) {
    auto card = std::make_shared<Eeprom24CxxCard>(Chip24::C16);
    device.InsertMemoryCard(card);
    // A C16 holds 2048 bytes, 0000 to 07FF. The data is written under type byte 64 and read back
    // under 66.
    EXPECT_EQ(send(0x62, {0x64, 0x00, 0x00, 0x07, 0xF0, 0x01, 0x02}).status, st::kOk);
    EXPECT_EQ(send(0x61, {0x66, 0x00, 0x00, 0x07, 0xF0, 0x00, 0x02}).data, (Bytes{0x01, 0x02}));
    // Two bytes from 07FF would reach 0800, so the range is refused although its first byte
    // exists.
    EXPECT_EQ(send(0x61, {0x60, 0x00, 0x00, 0x07, 0xFF, 0x00, 0x02}).status, st::kMemoryAddress);
    // Code 60 writes the SLE cards; this family takes its writes under code 62.
    EXPECT_EQ(send(0x60, {0x60, 0x00, 0x00, 0x00, 0x00, 0x01}).status, st::kUnsupported);
}

// ---- PIN pad

TEST_F(SimDpDeviceTest, PinReadingPlainAndCiphered) {
    EXPECT_EQ(send(0x01, withHeader(0x88, {0x06, 0x0F})).status, st::kOk);
    EXPECT_EQ(device.PinPad().length, 6);
    EXPECT_EQ(device.PinPad().timeoutSeconds, 15);
    // Eight digits are typed but the length was set to 6, so the answer stops after the sixth.
    device.QueuePinEntry({"12345678"});
    EXPECT_EQ(send(0xCC, kReader).data, (Bytes{0x00, 0x06, '1', '2', '3', '4', '5', '6'}));

    const Bytes key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Bytes download = key;
    download.push_back(0x00);
    EXPECT_EQ(send(0x03, withHeader(0x88, download)).status, st::kOk);
    // From here on PINs are ciphered with the key just loaded, and the answer opens with FF
    // instead of 00.
    EXPECT_EQ(send(0x04, withHeader(0x88, {0xFF})).status, st::kOk);
    device.QueuePinEntry({"1234"});
    const Bytes answer = send(0xCC, kReader).data;
    // Stops the test before the indexing and the subspan below if the answer is too short.
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[0], 0xFF);
    // This is the length of the cipher block, not of the PIN: 1234 is filled up with four FF bytes
    // to the eight that DES needs.
    EXPECT_EQ(answer[1], 0x08);
    Bytes plain;
    ASSERT_EQ(crypto::DesCrypt(crypto::kDesModeDecrypt, key, ByteView(answer).subspan(2), plain), 0);
    EXPECT_EQ(plain, (Bytes{'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SimDpDeviceTest, PinPadEntryPromptAndOutcomes) {
    device.QueuePinEntry({"2468"});
    // Code 40 ends the digits with 0D, while B4 returns them bare. Neither puts a mode and length
    // byte in front as CC does.
    EXPECT_EQ(send(0x40, withHeader(0x80, {0x82, 0x1E, 0x00})).data, (Bytes{'2', '4', '6', '8', 0x0D}));
    device.QueuePinEntry({"13"});
    EXPECT_EQ(send(0xB4, withHeader(0x80, {0x84, 0x1E})).data, (Bytes{'1', '3'}));
    EXPECT_EQ(device.PinPad().prompts, (std::vector<uint8_t>{0x82, 0x84}));
    EXPECT_EQ(device.Peripherals().beepCount, 0);

    device.QueuePinEntry({"1", PinOutcome::Cancelled});
    EXPECT_EQ(send(0x40, withHeader(0x80, {0x82, 0x1E, 0x00})).status, st::kPinCancelled);
    device.QueuePinEntry({"1", PinOutcome::TimedOut});
    EXPECT_EQ(send(0xCC, kReader).status, st::kPinTimedOut);
    // With no entry left in the queue the device reports a time-out rather than waiting.
    EXPECT_EQ(send(0xCC, kReader).status, st::kPinTimedOut);  // nobody typed
    // A device without the PIN-pad entry.
    device.ForceStatus(st::kUnsupported, 0x40, -1);
    EXPECT_EQ(send(0x40, withHeader(0x80, {0x82, 0x1E, 0x00})).status, st::kUnsupported);
    EXPECT_EQ(send(0x40, withHeader(0x80, {0x82, 0x1E, 0x00})).status, st::kUnsupported);
}

// ---- misbehaviour

TEST_F(SimDpDeviceTest, LineFaultsApplyOnceToTheirCommand) {
    const Bytes good = test::dpAnswer(0x00, {0x00});
    Bytes wrongStart = good;
    wrongStart[0] = 0x56;
    Bytes wrongCheck = good;
    wrongCheck.back() ^= 0x01;
    Bytes trailing = good;
    // The extra bytes look like the head of a further answer, so a reader can't dismiss them by
    // the start byte.
    trailing.insert(trailing.end(), {0x55, 0x00, 0x00, 0x01});
    struct Case {
        DpFaultRule rule;
        Bytes answer;
    };
    // CutShort drops just the check byte unless a length is given: with 2, only the start and
    // status bytes remain.
    const Case cases[] = {
        {{DpFault::Silent, 0xB9}, {}},
        {{DpFault::WrongStart, 0xB9}, wrongStart},
        {{DpFault::WrongCheck, 0xB9}, wrongCheck},
        {{DpFault::CutShort, 0xB9}, Bytes(good.begin(), good.end() - 1)},
        {{DpFault::CutShort, 0xB9, 1, 2}, Bytes(good.begin(), good.begin() + 2)},
        {{DpFault::TrailingBytes, 0xB9}, trailing},
    };
    const Bytes status = dpRequest(0xB9, kReader);
    for (const Case& c : cases) {
        device.InjectFault(c.rule);
        // Another command goes by untouched.
        EXPECT_EQ(device.Handle(dpRequest(0xB0, withHeader(0x80, {0x00, 0x12}))).size(), device.Version().size() + 5);
        EXPECT_EQ(device.Handle(status), c.answer) << static_cast<int>(c.rule.fault);
        EXPECT_EQ(device.Handle(status), good);
    }

    device.SetSilent(true);
    EXPECT_TRUE(device.Handle(status).empty());
    device.SetSilent(false);
    // A forced status can bring data along, and without a code it applies to whichever command
    // comes next.
    device.ForceStatus(0x04, std::nullopt, 1, {0x12});
    EXPECT_EQ(device.Handle(status), test::dpAnswer(0x04, {0x12}));
    EXPECT_EQ(device.Handle(status), good);
}

}  // namespace
}  // namespace zt::sim
