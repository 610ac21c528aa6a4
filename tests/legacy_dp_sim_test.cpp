// The legacy functions' own routes on readers of the older DP generation,
// end to end: the reader is opened the way a legacy application opens it
// (ic_init with a port number, or its USB port) and talks to the DP device
// model over the simulated ports. The model's command log shows what went
// on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "cpu_card.h"
#include "dp_device.h"
#include "eeprom_24cxx_card.h"
#include "protocol/protocol.h"
#include "readerimpl/reader_base.h"
#include "simulated_ports.h"
#include "sle4428_card.h"
#include "sle4442_card.h"
#include "ztReader.h"

namespace zt::test {
namespace {

constexpr uint8_t kUntouched = 0xEE;
constexpr int16_t kUntouchedWord = 0x7777;
constexpr uint8_t kSeatUnit = 0x20;
constexpr std::size_t kUnitHeader = 5;  // the address byte and four zero bytes

constexpr uint8_t kTurnOn = 0xB2;
constexpr uint8_t kSeatReset = 0x20;
constexpr uint8_t kSeatPowerDown = 0xB3;
constexpr uint8_t kBlockExchange = 0x21;
constexpr uint8_t kMemoryRead = 0x61;
constexpr uint8_t kMemoryWrite24 = 0x62;

const Bytes kChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
const Bytes kRandom = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00};

uint8_t lrcOf(const Bytes& bytes) {
    uint8_t lrc = 0;
    for (uint8_t byte : bytes) lrc ^= byte;
    return lrc;
}

// NAD 0, the PCB, LEN, the information bytes, LRC.
Bytes blockOf(uint8_t pcb, const Bytes& information) {
    Bytes block{0x00, pcb, static_cast<uint8_t>(information.size())};
    block.insert(block.end(), information.begin(), information.end());
    block.push_back(lrcOf(block));
    return block;
}

std::shared_ptr<sim::CpuCard> cardAnswering(const Bytes& apdu, const Bytes& response) {
    auto card = std::make_shared<sim::CpuCard>();
    card->AddAnswer(apdu, response);
    return card;
}

enum class Line { Serial, Usb };

class LegacyDpSim : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<sim::DpDevice>(line() == Line::Usb ? sim::DpLine::UsbPackets : sim::DpLine::Serial);
        // The registry keeps every reader by its port: each test has ports of its own.
        static std::atomic<uint16_t> next{24000};
        const uint16_t number = next++;
        if (line() == Line::Serial) {
            ports.Add("COM" + std::to_string(number), device);
            const int64_t opened = ic_init(number, 115200);
            ASSERT_GE(opened, 0);
            handle = static_cast<uint64_t>(opened);
        } else {
            const std::string port = "USB" + std::to_string(number);
            ports.Add(port, device, sim::LoopbackOptions{reader::readerimpl::kTransportUsb, reader::protocol::kFamilyDP});
            ASSERT_EQ(ztDevOpen(port.c_str(), "", &handle), ResultOk);
        }
        device->ClearLog();
    }
    void TearDown() override { ic_exit(handle); }
    virtual Line line() const { return Line::Serial; }

    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> sent;
        for (const sim::DpCommandRecord& record : device->Log()) sent.push_back(record.code);
        return sent;
    }
    // The block of a block exchange as the device received it.
    static Bytes blockSent(const sim::DpCommandRecord& record) {
        return Bytes(record.request.begin() + kUnitHeader, record.request.end());
    }

    std::shared_ptr<sim::DpDevice> device;
    sim::ScopedSimulatedPorts ports;
    uint64_t handle = 0;
};

class LegacyDpSimLines : public LegacyDpSim, public ::testing::WithParamInterface<Line> {
protected:
    Line line() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Lines, LegacyDpSimLines, ::testing::Values(Line::Serial, Line::Usb),
                         [](const auto& info) { return info.param == Line::Usb ? "Usb" : "Serial"; });

// The caller's PCB does not count: every block carries the sequence bit the
// card in its seat is at, whichever function sent it, and a failed exchange
// leaves it where it was. The answer block is the card's own.
TEST_P(LegacyDpSimLines, BlockExchangesCarryTheirSeatsSequenceBit) {
    const Bytes readBinary = {0x00, 0xB0, 0x00, 0x00, 0xFA};
    Bytes longAnswer(252, 0x5A);
    longAnswer[250] = 0x90;
    longAnswer[251] = 0x00;
    auto card = cardAnswering(kChallenge, kRandom);
    card->AddAnswer(readBinary, longAnswer);
    device->InsertCpuCard(0, card);
    uint8_t atr[ZT_ATR_SIZE];
    ASSERT_EQ(cpu_reset(handle, atr), 0);
    device->ClearLog();

    uint8_t response[ZT_LEGACY_BLOCK_SIZE];
    int16_t length = 0;
    const auto exchange = [&](uint8_t sam, const Bytes& block) {
        std::memset(response, kUntouched, sizeof response);
        length = kUntouchedWord;
        return sam_protocol_ext(handle, sam, static_cast<int16_t>(block.size()), block.data(), &length, response);
    };
    EXPECT_EQ(exchange(0, blockOf(0x00, kChallenge)), 0);
    ASSERT_EQ(length, 14);
    EXPECT_EQ(Bytes(response, response + 14), blockOf(0x00, kRandom));
    // An answer block of 256 bytes: two packets on USB.
    EXPECT_EQ(exchange(0, blockOf(0x00, readBinary)), 0);
    ASSERT_EQ(length, 256);
    EXPECT_EQ(Bytes(response, response + 256), blockOf(0x40, longAnswer));
    uint8_t apduResponse[ZT_RESPONSE_SIZE];
    EXPECT_EQ(ztSmartCardCommand(handle, 0, kChallenge.data(), 5, apduResponse), 10);
    EXPECT_EQ(exchange(3, blockOf(0x00, kChallenge)), -134);  // no card in device seat 3
    EXPECT_EQ(length, kUntouchedWord);
    EXPECT_EQ(response[0], kUntouched);
    EXPECT_EQ(cpu_protocol(handle, 9, blockOf(0x40, kChallenge).data(), response), 0);
    EXPECT_EQ(Bytes(response, response + 14), blockOf(0x40, kRandom));

    EXPECT_EQ(device->RefusedBlocks(), 0);
    const std::vector<uint8_t> expectedPcb = {0x00, 0x40, 0x00, 0x00, 0x40};
    const std::vector<uint8_t> expectedSeat = {0, 0, 0, 3, 0};
    const std::vector<sim::DpCommandRecord> log = device->Log();
    ASSERT_EQ(log.size(), expectedPcb.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].code, kBlockExchange);
        EXPECT_EQ(log[i].request[0], kSeatUnit | expectedSeat[i]);
        const Bytes block = blockSent(log[i]);
        ASSERT_GE(block.size(), 4u);
        EXPECT_EQ(block[1], expectedPcb[i]);
        EXPECT_EQ(lrcOf(block), 0);  // the LRC follows the PCB
    }
}

// A device that says success but answers no whole block: the caller would
// read the block's LEN and bytes from memory nobody wrote.
struct BrokenBlockCase {
    const char* name;
    Bytes answer;
};

class LegacyDpSimBrokenBlock : public LegacyDpSim, public ::testing::WithParamInterface<BrokenBlockCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, LegacyDpSimBrokenBlock,
                         ::testing::Values(BrokenBlockCase{"Empty", {}},
                                           BrokenBlockCase{"ShorterThanABlock", {0x00, 0x00, 0x00}},
                                           BrokenBlockCase{"LenPastTheEnd", {0x00, 0x00, 0x09, 0x90, 0x00, 0x99}}),
                         [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimBrokenBlock, IsRefusedAndNothingWritten) {
    device->ForceStatus(0x00, kBlockExchange, 1, GetParam().answer);
    const Bytes block = blockOf(0x00, kChallenge);
    uint8_t response[ZT_LEGACY_BLOCK_SIZE];
    std::memset(response, kUntouched, sizeof response);
    int16_t length = kUntouchedWord;
    EXPECT_EQ(sam_protocol_ext(handle, 0, static_cast<int16_t>(block.size()), block.data(), &length, response),
              ErrFrameFormat);
    EXPECT_EQ(length, kUntouchedWord);
    EXPECT_EQ(std::count(response, response + sizeof response, kUntouched), static_cast<long>(sizeof response));
    EXPECT_EQ(codes(), (std::vector<uint8_t>{kBlockExchange}));
}

// On these readers every SAM function reaches the device seat of the SAM's
// own number: power-on, the block exchange, the reset and the power-down.
struct SamCase {
    const char* name;
    uint8_t number;
    uint8_t deviceSeat;
    bool shortNames;  // sam_power_on, sam_protocol, sam_reset, sam_power_down: SAM 1
};

class LegacyDpSimSam : public LegacyDpSim, public ::testing::WithParamInterface<SamCase> {};

INSTANTIATE_TEST_SUITE_P(Numbers, LegacyDpSimSam,
                         ::testing::Values(SamCase{"CpuCard", 0, 0, false}, SamCase{"Sam1", 1, 1, false},
                                           SamCase{"Sam1ShortNames", 1, 1, true}, SamCase{"Sam2", 2, 2, false},
                                           SamCase{"Sam4", 4, 4, false}),
                         [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimSam, EveryFunctionReachesTheSeatOfTheNumber) {
    const SamCase& c = GetParam();
    // The only card: any other seat answers "no card".
    device->InsertCpuCard(c.deviceSeat, cardAnswering(kChallenge, kRandom));
    const Bytes block = blockOf(0x00, kChallenge);
    const auto blockLength = static_cast<int16_t>(block.size());
    uint8_t response[ZT_LEGACY_BLOCK_SIZE] = {};
    uint8_t atr[ZT_ATR_SIZE] = {};
    int16_t atrLength = 0;
    if (c.shortNames) {
        EXPECT_EQ(sam_power_on(handle), 0);
        EXPECT_EQ(sam_protocol(handle, blockLength, block.data(), response), 0);
        EXPECT_EQ(sam_reset(handle, &atrLength, atr), 0);
        EXPECT_EQ(sam_power_down(handle), 0);
    } else {
        int16_t length = 0;
        EXPECT_EQ(sam_slt_power_on(handle, c.number), 0);
        EXPECT_EQ(sam_protocol_ext(handle, c.number, blockLength, block.data(), &length, response), 0);
        EXPECT_EQ(length, 14);
        EXPECT_EQ(sam_slt_reset(handle, c.number, &atrLength, atr), 0);
        EXPECT_EQ(sam_slt_power_down(handle, c.number), 0);
    }
    EXPECT_EQ(Bytes(response, response + 14), blockOf(0x00, kRandom));
    const Bytes cardAtr = sim::CpuCard::DefaultAtr();
    ASSERT_EQ(atrLength, static_cast<int16_t>(cardAtr.size()));
    EXPECT_EQ(Bytes(atr, atr + atrLength), cardAtr);

    EXPECT_EQ(codes(), (std::vector<uint8_t>{kTurnOn, kBlockExchange, kSeatReset, kSeatPowerDown}));
    for (const sim::DpCommandRecord& record : device->Log())
        EXPECT_EQ(record.request[0], kSeatUnit | c.deviceSeat) << std::hex << int{record.code};
}

// The status word is the device's card-status byte as it stands. Two
// device statuses still come with the byte; with any other, or with a
// status of no listed meaning, nothing is written.
struct StatusCase {
    const char* name;
    std::function<void(sim::DpDevice&)> arrange;
    int16_t result;
    int16_t status;
};

constexpr uint8_t kCardStatus = 0xB9;

class LegacyDpSimStatus : public LegacyDpSim, public ::testing::WithParamInterface<StatusCase> {};

INSTANTIATE_TEST_SUITE_P(
    Devices, LegacyDpSimStatus,
    ::testing::Values(
        StatusCase{"NoCard", [](sim::DpDevice&) {}, 0, 0x00},
        StatusCase{"CardInSeat0",
                   [](sim::DpDevice& d) { d.InsertCpuCard(0, std::make_shared<sim::CpuCard>()); }, 0, 0x01},
        StatusCase{"PoweredCardInSeat0",
                   [](sim::DpDevice& d) {
                       auto card = std::make_shared<sim::CpuCard>();
                       card->Reset();
                       d.InsertCpuCard(0, card);
                   },
                   0, 0x11},
        StatusCase{"CardInTheField",
                   [](sim::DpDevice& d) { d.PlaceContactless(std::make_shared<sim::MifareClassicCard>()); }, 0, 0x02},
        StatusCase{"Status86WithTheByte", [](sim::DpDevice& d) { d.ForceStatus(0x86, kCardStatus, 1, {0x21}); }, 0,
                   0x21},
        StatusCase{"Status89WithTheByte", [](sim::DpDevice& d) { d.ForceStatus(0x89, kCardStatus, 1, {0xF3}); }, 0,
                   0xF3},
        StatusCase{"Status89WithoutTheByte", [](sim::DpDevice& d) { d.ForceStatus(0x89, kCardStatus, 1); }, 0, 0x00},
        StatusCase{"OtherListedStatus", [](sim::DpDevice& d) { d.ForceStatus(0x8A, kCardStatus, 1, {0x11}); }, -138,
                   kUntouchedWord},
        StatusCase{"UnlistedStatus", [](sim::DpDevice& d) { d.ForceStatus(0x04, kCardStatus, 1, {0x11}); },
                   ErrReaderUnknown, kUntouchedWord}),
    [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimStatus, StatusWordIsTheCardStatusByte) {
    const StatusCase& c = GetParam();
    c.arrange(*device);
    int16_t status = kUntouchedWord;
    EXPECT_EQ(get_status(handle, &status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{kCardStatus}));
}

// chk_card switches the card power six times, reads the SLE4428's first
// four bytes, and after anything but the SLE4428's identification switches
// it fifteen times more.
struct CheckCase {
    const char* name;
    std::function<std::shared_ptr<sim::MemoryCard>()> card;  // null: an empty slot
    int16_t check4428;
    int16_t checkCard;
    int turns;
};

std::shared_ptr<sim::MemoryCard> identifiedSle4428() {
    auto card = std::make_shared<sim::Sle4428Card>();
    const uint8_t identification[] = {0x92, 0x23, 0x10, 0x91};
    card->SetMemory(0, identification);
    return card;
}

class LegacyDpSimCardCheck : public LegacyDpSim, public ::testing::WithParamInterface<CheckCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cards, LegacyDpSimCardCheck,
    ::testing::Values(CheckCase{"Sle4428", identifiedSle4428, 0, 31, 6},
                      CheckCase{"BlankSle4428", [] { return std::make_shared<sim::Sle4428Card>(); }, ErrSelect,
                                ErrNoCardDetected, 21},
                      CheckCase{"Sle4442", [] { return std::make_shared<sim::Sle4442Card>(); }, -134,
                                ErrNoCardDetected, 21},
                      CheckCase{"NoCard", nullptr, -134, ErrNoCardDetected, 21}),
    [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimCardCheck, FindsOnlyAnIdentifiedSle4428) {
    const CheckCase& c = GetParam();
    if (c.card) device->InsertMemoryCard(c.card());
    EXPECT_EQ(chk_4428(handle), c.check4428);
    const Bytes read4428 = {0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04};
    ASSERT_EQ(device->Log().size(), 1u);
    EXPECT_EQ(device->Log()[0].code, kMemoryRead);
    EXPECT_EQ(device->Log()[0].request, read4428);
    device->ClearLog();

    EXPECT_EQ(chk_card(handle), c.checkCard);
    EXPECT_EQ(device->Peripherals().turnOns, c.turns);
    std::vector<uint8_t> expected(6, kTurnOn);
    expected.push_back(kMemoryRead);
    expected.insert(expected.end(), static_cast<std::size_t>(c.turns - 6), kTurnOn);
    EXPECT_EQ(codes(), expected);
}

// The PIN typed on the reader's own keys, plain or ciphered under the key
// the call downloads; a ciphered PIN arrives in whole DES blocks.
struct PinCase {
    const char* name;
    std::string typed;
    int16_t length;
    uint8_t useKey;
};

class LegacyDpSimPin : public LegacyDpSim, public ::testing::WithParamInterface<PinCase> {};

INSTANTIATE_TEST_SUITE_P(Entries, LegacyDpSimPin,
                         ::testing::Values(PinCase{"Plain", "2468", 4, 0}, PinCase{"CipheredOneBlock", "1234", 4, 1},
                                           PinCase{"CipheredTwoBlocks", "123456789", 9, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimPin, TheTextIsThePinTyped) {
    const PinCase& c = GetParam();
    const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    device->QueuePinEntry({c.typed});
    char text[ZT_PIN_TEXT_SIZE];
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(get_keyboard_input(handle, c.length, 20, c.useKey, key, text), 0);
    EXPECT_EQ(std::string(text), c.typed);

    const sim::DpPinPadState pad = device->PinPad();
    EXPECT_EQ(pad.length, c.length);
    EXPECT_EQ(pad.timeoutSeconds, 20);
    EXPECT_EQ(pad.ciphered, c.useKey == 1);
    if (c.useKey == 1) {
        EXPECT_EQ(pad.key, Bytes(key, key + 8));
    }
}

// The reader gives up waiting for the keys: its status is no PIN.
TEST_F(LegacyDpSim, NobodyTypingIsAFailureAndTheTextStaysUntouched) {
    char text[ZT_PIN_TEXT_SIZE];
    std::memset(text, kUntouched, sizeof text);
    EXPECT_LT(get_keyboard_input(handle, 4, 1, 0, nullptr, text), 0);
    EXPECT_EQ(static_cast<uint8_t>(text[0]), kUntouched);
}

// These readers take exactly 16 characters, the first `length` of the text.
TEST_F(LegacyDpSim, SerialNumberWriteTakesSixteenCharacters) {
    const char serial[] = "DPSERIAL00000042XY";
    EXPECT_EQ(swr_snr(handle, 15, serial), ErrDataLength);
    EXPECT_TRUE(device->Log().empty());
    EXPECT_EQ(swr_snr(handle, 16, serial), 0);
    char text[ZT_SERIAL_TEXT_SIZE] = {};
    EXPECT_EQ(srd_snr(handle, 0, text), 0);
    EXPECT_STREQ(text, "DPSERIAL00000042");
}

// Each 24Cxx name reaches its chip size's address byte, on the way out and back.
using Read24 = int16_t (*)(uint64_t, int16_t, int16_t, uint8_t*);
using Write24 = int16_t (*)(uint64_t, int16_t, int16_t, const uint8_t*);

struct EepromCase {
    const char* name;
    Read24 read;
    Write24 write;
    uint8_t addressByte;
};

class LegacyDpSimEeprom : public LegacyDpSim, public ::testing::WithParamInterface<EepromCase> {};

INSTANTIATE_TEST_SUITE_P(Chips, LegacyDpSimEeprom,
                         ::testing::Values(EepromCase{"C01a", srd_24c01a, swr_24c01a, 0x60},
                                           EepromCase{"C02", srd_24c02, swr_24c02, 0x61},
                                           EepromCase{"C04", srd_24c04, swr_24c04, 0x62},
                                           EepromCase{"C08", srd_24c08, swr_24c08, 0x63},
                                           EepromCase{"C16", srd_24c16, swr_24c16, 0x64},
                                           EepromCase{"C32", srd_24c32, swr_24c32, 0x65},
                                           EepromCase{"C64", srd_24c64, swr_24c64, 0x66}),
                         [](const auto& info) { return info.param.name; });

TEST_P(LegacyDpSimEeprom, ReadAndWriteUseTheChipsAddressByte) {
    const EepromCase& c = GetParam();
    device->InsertMemoryCard(std::make_shared<sim::Eeprom24CxxCard>(sim::Chip24::C01));
    const uint8_t data[4] = {0xC0, 0xFF, 0xEE, 0x42};
    EXPECT_EQ(c.write(handle, 16, 4, data), 0);
    uint8_t read[4] = {};
    EXPECT_EQ(c.read(handle, 16, 4, read), 4);
    EXPECT_EQ(Bytes(read, read + 4), Bytes(data, data + 4));

    const std::vector<sim::DpCommandRecord> log = device->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, kMemoryWrite24);
    EXPECT_EQ(log[0].request, (Bytes{c.addressByte, 0x00, 0x00, 0x00, 0x10, 0xC0, 0xFF, 0xEE, 0x42}));
    EXPECT_EQ(log[1].code, kMemoryRead);
    EXPECT_EQ(log[1].request, (Bytes{c.addressByte, 0x00, 0x00, 0x00, 0x10, 0x00, 0x04}));
}

}  // namespace
}  // namespace zt::test
