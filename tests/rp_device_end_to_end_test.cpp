// The handle API against the simulated RP reader over a loopback line: the
// whole path from the export through ReaderRP and the frame protocol (plain
// and over the encrypted channel) to the device model and back, and what a
// misbehaving device leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/registry.h"
#include "crypto/des_crypt.h"
#include "display/lcd_render.h"
#include "eeprom_24cxx_card.h"
#include "rp_device.h"
#include "rp_status.h"
#include "simulated_ports.h"
#include "sle4428_card.h"
#include "sle4442_card.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using sim::RpDevice;
namespace st = sim::rpstatus;

// Buffers are filled with this byte before a call, so a byte that still reads 0xEE afterwards was
// not written. That shows both where an answer ends and that a failed call stored nothing.
constexpr uint8_t kUntouched = 0xEE;
// The answer budget, in milliseconds, expected for an ordinary command. Commands that wait for a
// person get a longer one.
constexpr uint32_t kOpenTimeout = 5500;

// Readers stay registered for the life of the process: every test opens a
// port of its own.
std::string freshPort() {
    // The counter is shared by all calls in the process, so the names run COM9100, COM9101 and so
    // on without repeating.
    static std::atomic<int> next{9100};
    return "COM" + std::to_string(next++);
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Byte i is seed + 7 * i modulo 256, so seed 0x31 gives 0x31, 0x38, 0x3F. Because 7 is odd the
// pattern repeats only after 256 bytes, and 1016 is no multiple of 256: a chunk stored at the
// wrong place or sent twice changes the bytes compared.
Bytes patterned(std::size_t count, uint8_t seed) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// The parameter is the transfer mode: false leaves the reader plain, true switches it to the
// encrypted channel. Each TEST_P body runs once per mode with the same expectations, and
// googletest builds a new fixture, so a new device and port, for each run.
class RpEndToEnd : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        device = std::make_shared<RpDevice>();
        port = freshPort();
        ports.Add(port, device);
        ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
        if (encrypted()) {
            // A fatal failure in SetUp keeps googletest from running the test body, so no test
            // goes on in the wrong mode.
            ASSERT_EQ(ztDevSetTransferMode(handle, 1), 0);
        }
        // Whatever opening and the mode change sent is dropped here. The log checks then cover
        // only the test's own commands, sent after the mode was settled.
        device->ClearLog();
    }

    bool encrypted() const { return GetParam(); }

    // Every command since the last look travelled the way the transfer
    // mode says (the challenge and envelope frames themselves aside).
    void expectChannelUse() {
        for (const sim::RpCommandRecord& record : device->Log()) {
            if (record.code == 0x63 || record.code == 0x64) continue;
            EXPECT_EQ(record.viaChannel, encrypted()) << "code " << record.code;
        }
    }

    // The codes come in the order the device logged them. Leaving out 0x63 and 0x64 lets one
    // expected list serve the plain and the encrypted run alike.
    std::vector<uint32_t> deviceCodes() {
        std::vector<uint32_t> codes;
        for (const sim::RpCommandRecord& record : device->Log())
            if (record.code != 0x63 && record.code != 0x64) codes.push_back(record.code);
        return codes;
    }

    sim::ScopedSimulatedPorts ports;
    // The test keeps its own pointer to the device behind the port, so it can arrange answers and
    // look at the model's state without going through the reader.
    std::shared_ptr<RpDevice> device;
    std::string port;
    uint64_t handle = 0;
};

// The generator supplies the last part of the test name, which therefore ends in /Plain or
// /Encrypted.
INSTANTIATE_TEST_SUITE_P(TransferModes, RpEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(RpEndToEnd, VersionAndSerialNumberComeFromTheDevice) {
    device->SetVersion("ZT-RP V3.1");
    device->SetSerialNumber("ZT20240000000042");
    char text[64];
    // With no zero byte in the buffer beforehand, the string comparison passes only if the call
    // writes the terminator itself. The results 10 and 16 are text lengths without it.
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(ztDevGetHardwareVer(handle, text), 10);
    EXPECT_STREQ(text, "ZT-RP V3.1");
    EXPECT_EQ(ztDevGetSerialNumber(handle, text), 16);
    EXPECT_STREQ(text, "ZT20240000000042");
    expectChannelUse();
}

TEST_P(RpEndToEnd, ConfigurationAreaIsWrittenAndReadInChunks) {
    // The model's frames take 1024 bytes, its area is 2048 bytes: chunks of 1016.
    const Bytes written = patterned(1500, 0x31);
    EXPECT_EQ(ztDevWriteConfig(handle, 100, static_cast<uint32_t>(written.size()), written.data()), ResultOk);
    // Taken from the model directly, so the write is checked without relying on the read path
    // tested next.
    const Bytes area = device->Config();
    ASSERT_EQ(area.size(), 2048u);
    EXPECT_EQ(Bytes(area.begin() + 100, area.begin() + 1600), written);

    // The 16 bytes beyond the area catch a last chunk that is copied too long.
    std::vector<uint8_t> read(2048 + 16, kUntouched);
    EXPECT_EQ(ztDevReadConfig(handle, 0, 2048, read.data()), 2048);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 2048), area);
    EXPECT_EQ(read[2048], kUntouched);
    // One 0x06 per chunk written and one 0x05 per chunk read: 1500 is 1016 + 484, two writes, and
    // 2048 is 1016 + 1016 + 16, three reads.
    EXPECT_EQ(deviceCodes(), (std::vector<uint32_t>{0x06, 0x06, 0x05, 0x05, 0x05}));
    expectChannelUse();

    // Outside the area nothing is sent.
    device->ClearLog();
    // The offset lies inside the area, but 2000 + 100 ends at 2100, past its 2048 bytes.
    EXPECT_EQ(ztDevReadConfig(handle, 2000, 100, read.data()), ErrAddressRange);
    EXPECT_TRUE(device->Log().empty());
}

TEST_P(RpEndToEnd, BlockingPinEntryShowsThePromptAndWaitsForTheUser) {
    device->Pins().QueueEntry({"123456"});
    char pin[64];
    std::memset(pin, kUntouched, sizeof pin);
    // An entry delivered in clear returns its number of digits, 6 here.
    EXPECT_EQ(ztPassGetInputExt(handle, 30, 2, 0, pin), 6);
    EXPECT_STREQ(pin, "123456");
    const sim::RpPeripherals shown = device->Peripherals();
    EXPECT_EQ(shown.lcdClear, uint8_t{2});
    EXPECT_EQ(shown.lcdFixedInfo, (std::array<uint8_t, 3>{2, 1, 10}));
    EXPECT_EQ(shown.voice, uint8_t{2});
    // The middle byte is the caller's 30 s. The host's budget is 30 * 1000 + 500 ms, so the device
    // can still report its own timeout before the host stops waiting.
    EXPECT_EQ(shown.lastPinEntryArgs, (Bytes{0, 30, 3}));
    // The wait for the person was 30 s; the next command waits as usual.
    EXPECT_EQ(ports.Stats(port)->answerBudget, 30500u);
    // The statistics follow the latest command, so the long budget had to be looked at before this
    // call. If it were not set back, it would show up here.
    EXPECT_EQ(ztLcdClear(handle, 1), ResultOk);
    EXPECT_EQ(ports.Stats(port)->answerBudget, kOpenTimeout);

    // Nobody at the keypad: the device gives up, the text stays as it was.
    std::memset(pin, kUntouched, sizeof pin);
    // The first call used up the one queued entry, so this one runs into its timeout.
    EXPECT_EQ(ztPassGetInput(handle, 5, 1, 0, pin), ErrPinTimeout);
    // Where char is signed, 0xEE reads back as -18 and would not equal the constant without the
    // cast.
    EXPECT_EQ(static_cast<uint8_t>(pin[0]), kUntouched);
    expectChannelUse();
}

TEST_P(RpEndToEnd, PolledPinEntryCountsKeysUntilTheEntryIsDone) {
    // The trailing 2 matches the two polls below that find the entry unfinished; the third
    // delivers the digits.
    device->Pins().QueueEntry({"4321", sim::PinOutcome::Confirmed, 2});
    EXPECT_EQ(ztPassIn(handle, 20, 1, 0), ResultOk);
    char pin[32];
    EXPECT_EQ(ztPassGet(handle, pin), ErrPinIncomplete);
    // While the entry is under way the caller gets a star for each key counted so far, not the
    // digits.
    EXPECT_STREQ(pin, "*");
    EXPECT_EQ(ztPassGet(handle, pin), ErrPinIncomplete);
    EXPECT_STREQ(pin, "**");
    EXPECT_EQ(ztPassGet(handle, pin), 4);
    EXPECT_STREQ(pin, "4321");
    // Polling after the entry ended: only a zero byte.
    std::memset(pin, kUntouched, sizeof pin);
    EXPECT_EQ(ztPassGet(handle, pin), ErrNotInPinEntry);
    EXPECT_EQ(pin[0], '\0');
    EXPECT_EQ(static_cast<uint8_t>(pin[1]), kUntouched);
    // Cancelling is accepted although the entry is already over.
    EXPECT_EQ(ztPassCancel(handle), ResultOk);
    expectChannelUse();
}

TEST_P(RpEndToEnd, DownloadedKeysEncipherThePin) {
    const Bytes master = patterned(16, 0x10);
    const Bytes work = patterned(16, 0x80);
    Bytes sealedWork;
    // The work key goes to the device enciphered under the master key, so the test seals it first,
    // as a key-loading application would.
    ASSERT_EQ(crypto::DesCrypt(crypto::kTripleDesModeEncrypt, master, work, sealedWork), ResultOk);
    std::string sealedHex;
    for (uint8_t b : sealedWork) {
        static const char digits[] = "0123456789abcdef";
        sealedHex += digits[b >> 4];
        sealedHex += digits[b & 0x0F];
    }

    // The order matters: the device needs master key 1 to unseal the work key, and the pair 1, 2
    // is activated once both are stored. This call takes raw bytes, the next one hex text.
    EXPECT_EQ(ztKeyPadDownLoadMasterKeyAsc(handle, 1, 16, master.data()), ResultOk);
    EXPECT_EQ(ztKeyPadDownLoadWorkkey(handle, 1, 2, sealedHex.c_str()), ResultOk);
    EXPECT_EQ(ztKeyPadActiveKey(handle, 1, 2), ResultOk);
    EXPECT_EQ(device->Pins().MasterKey(1), master);
    // Finding the clear work key in the model shows that the device undid the sealing with the
    // right master key.
    EXPECT_EQ(device->Pins().WorkKey(1, 2), work);

    device->Pins().QueueEntry({"2468"});
    char pin[64];
    // For an enciphered entry the result is ResultOk instead of a digit count, and the text is the
    // cipher block in upper-case hex.
    EXPECT_EQ(ztPassGetInput(handle, 30, 3, 0, pin), ResultOk);
    const Bytes block = sim::PinPad::EncipherPin("2468", work);
    std::string expected;
    for (uint8_t b : block) {
        static const char digits[] = "0123456789ABCDEF";
        expected += digits[b >> 4];
        expected += digits[b & 0x0F];
    }
    EXPECT_STREQ(pin, expected.c_str());

    // Keys of the wrong size never reach the device.
    device->ClearLog();
    EXPECT_EQ(ztKeyPadDownLoadMasterKeyAsc(handle, 1, 0, master.data()), ErrParameter);
    // These 30 hex digits make 15 bytes, one short of the 16-byte key accepted above.
    EXPECT_EQ(ztKeyPadDownLoadMasterKey(handle, 1, "00112233445566778899AABBCCDDEE"), ErrParameter);
    EXPECT_TRUE(device->Log().empty());
    expectChannelUse();
}

TEST_P(RpEndToEnd, LcdShowsRenderedTextAndRefusesWhatCannotBeRendered) {
    // Three single-byte characters and one two-byte GB2312 character. Their glyphs take 16 and 32
    // bytes, so the bitmap checked below has 3 * 16 + 32 = 80 bytes.
    const std::string text = "Z&T\xB0\xA1";
    EXPECT_EQ(ztLcdDispInfo(handle, 1, 2, text.c_str()), ResultOk);
    Bytes glyphs;
    ASSERT_TRUE(display::RenderGlyphs(text, glyphs));
    sim::RpPeripherals shown = device->Peripherals();
    EXPECT_EQ(shown.lcdRow, uint8_t{1});
    EXPECT_EQ(shown.lcdColumn, uint8_t{2});
    EXPECT_EQ(shown.lcdBitmap, glyphs);
    EXPECT_EQ(shown.lcdBitmap.size(), 3u * 16 + 32);

    EXPECT_EQ(ztLcdDispFixedInfo(handle, 2, 1, 11), ResultOk);
    EXPECT_EQ(ztLcdCtlBackLight(handle, 1), ResultOk);
    EXPECT_EQ(ztVoiceControl(handle, 4), ResultOk);
    // The earlier snapshot is a copy and does not follow the device, so it is taken again after
    // the three commands.
    shown = device->Peripherals();
    EXPECT_EQ(shown.lcdFixedInfo, (std::array<uint8_t, 3>{2, 1, 11}));
    EXPECT_EQ(shown.backLight, uint8_t{1});
    EXPECT_EQ(shown.voice, uint8_t{4});
    expectChannelUse();

    device->ClearLog();
    // A control character and an empty text get the same refusal, before anything is sent.
    EXPECT_EQ(ztLcdDispInfo(handle, 1, 1, "line\nbreak"), ErrNotGb2312);
    EXPECT_EQ(ztLcdDispInfo(handle, 1, 1, ""), ErrNotGb2312);
    EXPECT_TRUE(device->Log().empty());
}

TEST_P(RpEndToEnd, MagneticStripeTracksLandInTheRecord) {
    const std::string track2 = "6222021234567890123=49121200000000000";
    ASSERT_EQ(track2.size(), 37u);
    device->Mag().Swipe("", track2, "");
    uint8_t record[240];
    std::memset(record, kUntouched, sizeof record);
    EXPECT_EQ(ztReadMagCard(handle, 15, record), ResultOk);
    // The record opens with one length byte per track. Track 2's text starts at byte 83 and track
    // 3's at byte 124; 37 characters therefore end before byte 120. Empty tracks leave their
    // places unwritten.
    EXPECT_EQ(Bytes(record, record + 3), (Bytes{0, 37, 0}));
    EXPECT_EQ(Bytes(record + 83, record + 120), textBytes(track2));
    EXPECT_EQ(Bytes(record + 3, record + 83), Bytes(80, kUntouched));
    EXPECT_EQ(Bytes(record + 124, record + 240), Bytes(116, kUntouched));
    EXPECT_EQ(device->Peripherals().magTimeout, uint8_t{15});
    EXPECT_EQ(ports.Stats(port)->answerBudget, 15500u);

    // Long tracks must not run into each other: 40 characters from byte 83 end at byte 122, just
    // short of track 3, whose 107 characters reach byte 230 of the 240.
    device->Mag().Swipe(std::string(79, 'A'), std::string(40, '1'), std::string(107, '3'));
    EXPECT_EQ(ztReadMagCard(handle, 15, record), ResultOk);
    EXPECT_EQ(Bytes(record, record + 3), (Bytes{79, 40, 107}));
    EXPECT_EQ(Bytes(record + 124, record + 231), Bytes(107, '3'));

    // An unreadable swipe leaves the record alone.
    std::memset(record, kUntouched, sizeof record);
    device->Mag().SwipeUnreadable();
    EXPECT_LT(ztReadMagCard(handle, 15, record), 0);
    EXPECT_EQ(Bytes(record, record + 240), Bytes(240, kUntouched));
    expectChannelUse();
}

TEST_P(RpEndToEnd, Sle4442ReadsWritesAndGuardsItsPassword) {
    auto card = std::make_shared<sim::Sle4442Card>();
    card->SetMemory(32, patterned(16, 0x40));
    card->SetPsc(Bytes{0x12, 0x34, 0x56});
    device->InsertMemoryCard(card);

    uint8_t data[64];
    std::memset(data, kUntouched, sizeof data);
    EXPECT_EQ(ztRead4442(handle, 32, 16, data), 16);
    EXPECT_EQ(Bytes(data, data + 16), patterned(16, 0x40));
    EXPECT_EQ(data[16], kUntouched);

    const uint8_t wrong[3] = {0x00, 0x00, 0x00};
    EXPECT_EQ(ztVerifyPassword4442(handle, wrong), ErrMemoryPassword);
    // Starting at -1 tells a counter that was never stored from a real count.
    int32_t counter = -1;
    EXPECT_EQ(ztGetErrorCounter4442(handle, &counter), ResultOk);
    // An SLE4442 allows three attempts, and the wrong password above used one.
    EXPECT_EQ(counter, 2);

    // Only the first three bytes count, whatever follows them.
    const uint8_t right[5] = {0x12, 0x34, 0x56, 0x99, 0x99};
    // The card accepts writes only after its password has been verified, so this comes before the
    // update.
    EXPECT_EQ(ztVerifyPassword4442(handle, right), ResultOk);
    const uint8_t update[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(ztWrite4442(handle, 64, 4, update), ResultOk);
    const Bytes memory = card->Memory();
    EXPECT_EQ(Bytes(memory.begin() + 64, memory.begin() + 68), Bytes(update, update + 4));
    uint8_t psc[8];
    std::memset(psc, kUntouched, sizeof psc);
    EXPECT_EQ(ztReadPassword4442(handle, psc), 3);
    EXPECT_EQ(Bytes(psc, psc + 4), (Bytes{0x12, 0x34, 0x56, kUntouched}));
    expectChannelUse();
}

TEST_P(RpEndToEnd, Sle4428And24CxxCardsReadAndWrite) {
    auto card4428 = std::make_shared<sim::Sle4428Card>();
    card4428->SetMemory(0, Bytes{0x92, 0x23, 0x10, 0x91});
    card4428->SetPsc(Bytes{0xAB, 0xCD});
    device->InsertMemoryCard(card4428);
    uint8_t data[64];
    EXPECT_EQ(ztRead4428(handle, 0, 4, data), 4);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0x92, 0x23, 0x10, 0x91}));
    const uint8_t psc[2] = {0xAB, 0xCD};
    EXPECT_EQ(ztVerifyPassword4428(handle, psc), ResultOk);
    const uint8_t update[3] = {1, 2, 3};
    // As with the 4442, the write depends on the password check before it. This card's password
    // has two bytes, not three.
    EXPECT_EQ(ztWrite4428(handle, 500, 3, update), ResultOk);
    const Bytes memory = card4428->Memory();
    EXPECT_EQ(Bytes(memory.begin() + 500, memory.begin() + 503), (Bytes{1, 2, 3}));

    auto eeprom = std::make_shared<sim::Eeprom24CxxCard>(sim::Chip24::C16);
    device->InsertMemoryCard(eeprom);
    const Bytes block = patterned(40, 0x05);
    // Bytes 1000 to 1039 cross the 256-byte boundary at 1024, so the test also covers a transfer
    // that spans two blocks of the chip.
    EXPECT_EQ(ztWrite24CXX(handle, 5, 1000, static_cast<uint32_t>(block.size()), block.data()), ResultOk);
    std::memset(data, kUntouched, sizeof data);
    EXPECT_EQ(ztRead24CXX(handle, 5, 1000, 40, data), 40);
    EXPECT_EQ(Bytes(data, data + 40), block);
    EXPECT_EQ(data[40], kUntouched);
    expectChannelUse();
}

// ---------------------------------------------------------------------------
// A device that misbehaves once: the export fails with a negative code, the
// caller's buffers keep their bytes, and the next command works again.

struct Misbehaviour {
    const char* name;
    std::function<void(RpDevice&)> arrange;
};

std::vector<Misbehaviour> misbehaviours() {
    auto fault = [](sim::RpFault kind) {
        // The kind is captured by value because the returned function outlives this call.
        return [kind](RpDevice& d) { d.InjectFault({kind, std::nullopt, 1, 0}); };
    };
    return {
        {"silent", fault(sim::RpFault::Silent)},
        {"wrong sequence", fault(sim::RpFault::WrongSequence)},
        {"wrong check byte", fault(sim::RpFault::WrongCheck)},
        {"short frame", [](RpDevice& d) { d.InjectFault({sim::RpFault::CutShort, std::nullopt, 1, 4}); }},
        {"wrong start", fault(sim::RpFault::WrongStart)},
        {"wrong end", fault(sim::RpFault::WrongEnd)},
        {"chosen status", [](RpDevice& d) { d.ForceStatus(st::kMemoryRead); }},
        {"status of an unknown kind", [](RpDevice& d) { d.ForceStatus(st::kGeneric); }},
    };
}

struct Victim {
    const char* name;
    // One signature for all exports: those that deliver text cast the buffer to char. The caller's
    // 256 bytes hold the largest answer, the 240-byte magnetic stripe record.
    std::function<int32_t(uint64_t handle, uint8_t* buffer)> call;
    // Left empty where the command needs no card or input. Calling an empty std::function throws,
    // so the loop tests it first.
    std::function<void(RpDevice&)> prepare;
};

std::vector<Victim> victims() {
    return {
        {"version", [](uint64_t h, uint8_t* b) { return ztDevGetHardwareVer(h, reinterpret_cast<char*>(b)); }, {}},
        {"config read", [](uint64_t h, uint8_t* b) { return ztDevReadConfig(h, 0, 64, b); }, {}},
        {"4442 read",
         [](uint64_t h, uint8_t* b) { return ztRead4442(h, 0, 32, b); },
         [](RpDevice& d) { d.InsertMemoryCard(std::make_shared<sim::Sle4442Card>()); }},
        {"PIN entry",
         [](uint64_t h, uint8_t* b) { return ztPassGetInput(h, 10, 1, 0, reinterpret_cast<char*>(b)); },
         [](RpDevice& d) { d.Pins().QueueEntry({"1111"}); }},
        {"magnetic stripe",
         [](uint64_t h, uint8_t* b) { return ztReadMagCard(h, 10, b); },
         [](RpDevice& d) { d.Mag().Swipe("T1", "T2", "T3"); }},
    };
}

// Every fault meets every victim, 8 * 5 = 40 pairs on one open reader, so a fault that left the
// connection out of step would also show in the pairs after it.
TEST_P(RpEndToEnd, MisbehavingDeviceFailsOneCommandAndTheNextOneWorks) {
    for (const Misbehaviour& m : misbehaviours()) {
        for (const Victim& v : victims()) {
            SCOPED_TRACE(std::string(m.name) + " / " + v.name);
            device->ClearFaults();
            if (v.prepare) v.prepare(*device);
            m.arrange(*device);
            uint8_t buffer[256];
            std::memset(buffer, kUntouched, sizeof buffer);
            EXPECT_LT(v.call(handle, buffer), 0);
            EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, kUntouched));

            // The victim's own material may have been used up by the failed
            // attempt; a fresh one goes through.
            device->ClearFaults();
            if (v.prepare) v.prepare(*device);
            // Success is a byte count, a digit count or ResultOk depending on the victim, so only
            // the sign is checked.
            EXPECT_GE(v.call(handle, buffer), 0);
        }
    }
    expectChannelUse();
}

TEST_P(RpEndToEnd, ChosenStatusComesBackAsItsResultCode) {
    auto card = std::make_shared<sim::Sle4442Card>();
    device->InsertMemoryCard(card);
    const struct {
        uint16_t status;
        int32_t expected;
    } cases[] = {
        {st::kMemoryPassword, ErrMemoryPassword},
        {st::kMemoryCounterZero, ErrMemoryCounterZero},
        {st::kNoCard, ErrNoCard},
        {st::kGeneric, ErrReaderUnknown},
    };
    // The test sets no password on the card, and this one matches what the model starts with, as
    // the last call confirms.
    const uint8_t psc[3] = {0xFF, 0xFF, 0xFF};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        device->ForceStatus(c.status, 0xC045);
        EXPECT_EQ(ztVerifyPassword4442(handle, psc), c.expected);
    }
    // The forced answers did not touch the card's own counter: four real failures would have used
    // up its three attempts, yet the password still verifies.
    EXPECT_EQ(ztVerifyPassword4442(handle, psc), ResultOk);
}

TEST(RpEndToEndProvisioning, WritesGoOverTheChannelWhileTheTransferModeStaysPlain) {
    auto device = std::make_shared<RpDevice>();
    sim::ScopedSimulatedPorts ports;
    const std::string port = freshPort();
    ports.Add(port, device);
    uint64_t handle = 0;
    ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
    // The two writes are made on the reader object itself, reached through the handle.
    reader::Reader* reader = api::TheRegistry().FindReader(handle);
    ASSERT_NE(reader, nullptr);
    device->ClearLog();

    EXPECT_EQ(reader->WriteSerialNumber("ZT20991231000007"), ResultOk);
    EXPECT_EQ(reader->WriteRemark("ZTREADERRP counter 7"), ResultOk);
    EXPECT_EQ(device->SerialNumber(), "ZT20991231000007");
    EXPECT_EQ(device->Remark(), "ZTREADERRP counter 7");
    // A wrong length is refused before anything goes out.
    const std::size_t before = device->Log().size();
    EXPECT_EQ(reader->WriteSerialNumber("too short"), ErrDataLength);
    EXPECT_EQ(device->Log().size(), before);

    char text[64];
    EXPECT_EQ(ztDevGetSerialNumber(handle, text), 16);
    EXPECT_STREQ(text, "ZT20991231000007");
    const std::vector<sim::RpCommandRecord> log = device->Log();
    ASSERT_FALSE(log.empty());
    for (const sim::RpCommandRecord& record : log) {
        // Picked out by code, since the log also holds commands that travel plainly, such as the
        // serial number read.
        if (record.code == 0x51 || record.code == 0x04) {
            EXPECT_TRUE(record.viaChannel) << record.code;
        }
    }
    // The last command is the serial number read. It went out plainly, so using the channel for
    // the writes did not switch the transfer mode.
    EXPECT_EQ(log.back().code, 0x50u);
    EXPECT_FALSE(log.back().viaChannel);
    EXPECT_EQ(ztDevSetTransferMode(handle, 0), 0);
}

}  // namespace
}  // namespace zt::test
