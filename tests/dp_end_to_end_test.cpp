// DP readers through the exported functions, the whole way down: over a
// pseudo-terminal to ztsim --dp (the RP probe times out first, then the DP
// reader opens) and over the simulated HID backend in feature and interrupt
// reports, with frames longer than one 254-byte packet both ways. Each test
// describes its reader once, in ztsim's words, for both ways.
#include <gtest/gtest.h>

#if __has_include(<termios.h>)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "common/result_codes.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "reader/protocol_factory.h"
#include "readerimpl/transport_factory.h"
#include "sim_setup.h"
#include "support/ztsim_process.h"
#include "ztReader.h"

namespace zt {
namespace {

// All ones, so that 0 is not mistaken for "no reader". DpReader's destructor closes any handle
// that differs from it, and a failed open is expected to leave the handle equal to it.
constexpr uint64_t kNoHandle = ~uint64_t{0};
constexpr const char* kBaud = "115200";
const std::string kVersion = "DP E2E V1.00";  // "DP": the PIN pad reads the PIN itself
const std::string kSerial = "DPE2E00000000042";

// Pty runs the device in a separate ztsim process. The two USB paths keep the device model in this
// process, so checks on what the device saw can run only there.
enum class Path { Pty, UsbFeature, UsbInterrupt };

// Gives bare digits with no separators, the form used both in the simulator's words and for
// comparing what the _HEX exports return.
std::string hexOf(const Bytes& bytes) {
    std::string text;
    appendHexText(bytes, text);
    return text;
}

// Values wrap at 256: counting(300) runs 1 to 255, then 0, and ends at 44; counting(250, 0x20)
// ends at 0x19.
Bytes counting(std::size_t n, uint8_t first = 1) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Appends the status word 90 00 to its own copy, so the caller's bytes stay as they were: 8 bytes
// in, 10 out.
Bytes withSw(Bytes data) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

// An unset or empty TMPDIR falls back to /tmp. The slash is added here, so callers append a bare
// file name.
std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/";
}

// Counts directory entries, which include "." and ".." and the descriptor opendir itself holds.
// Only the difference between two calls means anything; a directory that cannot be opened counts
// as 0.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// One DP reader behind the chosen path, described by ztsim's words.
class DpReader {
public:
    // USB readers are attached to `hid`, which must outlive them.
    DpReader(Path path, sim::ScopedSimHid& hid) : path_(path), hid_(hid) {}
    // The handle is closed first, while the simulator and the device model still exist, since
    // members are destroyed after this body. The link is removed once nothing uses it as a port
    // any more.
    ~DpReader() {
        if (handle != kNoHandle) ztDevClose(handle);
        if (!link_.empty()) unlink(link_.c_str());
    }

    // Starts the device; false (with a test failure) when it cannot be had.
    bool Start(std::vector<std::string> words) {
        // Shared by all DpReader objects and both branches, so neither a link name nor a USB
        // serial comes up twice in one run. The process id in the link name keeps parallel runs
        // apart.
        static std::atomic<int> next{1};
        if (path_ == Path::Pty) {
            // The simulator process has to be told to act as a DP reader. The USB branch needs no
            // such word because it builds a DpDevice itself.
            words.insert(words.begin(), "--dp");
            if (!sim_.Start(words)) {
                ADD_FAILURE() << sim_.Error();
                return false;
            }
            // The registry keeps every reader by its port string, and the
            // kernel hands out terminal numbers again: a name of its own
            // gives each simulator a reader of its own.
            link_ = tempDirectory() + "zt-dp-e2e-" + std::to_string(getpid()) + "-" + std::to_string(next++);
            // symlink fails when the name already exists, so a link left over from another run is
            // reported instead of being opened by mistake.
            if (symlink(sim_.Path().c_str(), link_.c_str()) != 0) {
                ADD_FAILURE() << "cannot link " << link_;
                return false;
            }
            return true;
        }
        // Plain ASCII, which is what lets Open narrow it character by character without loss.
        serial_ = L"DPE2E-" + std::to_wstring(next++);
        attached_ = hid_.Attach(path_ == Path::UsbFeature ? sim::SimHidIdentity::DpFeatureReader(serial_)
                                                          : sim::SimHidIdentity::DpInterruptReader(serial_));
        device_ = std::make_shared<sim::DpDevice>(sim::DpLine::UsbPackets);
        // The words that would go on ztsim's command line are applied to the model here, before
        // Connect, so the device is fully set up when the first report can reach it.
        sim::ConfigureDevice(*device_, words);
        attached_->Connect(device_);
        return true;
    }

    // The pseudo-terminal is opened by path and baud rate. For USB the port is the word "USB" and
    // the second argument carries the serial that picks the reader. It may be called again after a
    // failed open, as the probe test does.
    int32_t Open() {
        if (path_ == Path::Pty) return ztDevOpen(link_.c_str(), kBaud, &handle);
        const std::string serial(serial_.begin(), serial_.end());
        return ztDevOpen("USB", serial.c_str(), &handle);
    }

    // A failed open is recorded as a test failure here as well as returned, so callers wrap it in
    // ASSERT_TRUE to stop before using a handle they do not have.
    bool StartAndOpen(const std::vector<std::string>& words) {
        if (!Start(words)) return false;
        const int32_t opened = Open();
        EXPECT_EQ(opened, ResultOk);
        return opened == ResultOk;
    }

    // Commands the device has answered; unknown for a device in another process.
    std::optional<std::size_t> Commands() const {
        if (!device_) return std::nullopt;
        return device_->Log().size();
    }
    // Null on the pseudo-terminal path, as is Hid(), so callers test the pointer and skip their
    // model checks there.
    sim::DpDevice* Model() const { return device_.get(); }
    sim::SimHidReader* Hid() const { return attached_.get(); }

    // Public because tests also close it themselves. After doing so they must set it back to
    // kNoHandle, or the destructor closes the same handle a second time.
    uint64_t handle = kNoHandle;

private:
    Path path_;
    sim::ScopedSimHid& hid_;
    test::ZtsimProcess sim_;
    std::string link_;
    std::wstring serial_;
    std::shared_ptr<sim::SimHidReader> attached_;
    std::shared_ptr<sim::DpDevice> device_;
};

// Runs each test once for every Path. A test describes its reader in words through open() and then
// calls the exports with h(); the reader is closed when the fixture is destroyed.
class DpEndToEnd : public ::testing::TestWithParam<Path> {
protected:
    // The factories are process-wide, so an earlier test could have left its own in place.
    // Constructing dp opens nothing, so clearing them here still comes before any reader is
    // opened.
    void SetUp() override {
        reader::readerimpl::SetTransportFactory({});
        reader::SetProtocolFactory({});
    }
    bool open(const std::vector<std::string>& words) { return dp.StartAndOpen(words); }
    uint64_t h() const { return dp.handle; }
    // The call answers ErrCommandUnsupported and nothing reaches the device.
    template <class Call>
    void expectDeclined(const char* name, Call call) {
        // On the pseudo-terminal path both counts are nullopt and compare equal, so there only the
        // return code is checked. On USB the length of the device's log must not change.
        const std::optional<std::size_t> before = dp.Commands();
        EXPECT_EQ(call(), ErrCommandUnsupported) << name;
        EXPECT_EQ(dp.Commands(), before) << name << " sent something";
    }

    // Must stay declared before dp: dp keeps a reference to it, and members are destroyed in
    // reverse order, so the reader goes first.
    sim::ScopedSimHid hid;
    DpReader dp{GetParam(), hid};
};

// Walks through the calls that answer about or drive the device itself, compares them with what
// the model recorded, and then goes through the exports that DP readers decline.
TEST_P(DpEndToEnd, DeviceAndPeripherals) {
    ASSERT_TRUE(open({"--device-version", kVersion, "--serial", kSerial, "--cpu", "0"}));
    char text[ZT_REMARK_TEXT_SIZE] = {};
    // Text calls return the length of the text, here 12 for kVersion, not ResultOk.
    EXPECT_EQ(ztDevGetHardwareVer(h(), text), static_cast<int32_t>(kVersion.size()));
    EXPECT_EQ(text, kVersion);
    EXPECT_EQ(ztDevGetSerialNumber(h(), text), static_cast<int32_t>(kSerial.size()));
    EXPECT_EQ(text, kSerial);
    EXPECT_EQ(ztDevBeep(h(), 1, 2, 3), ResultOk);
    EXPECT_EQ(ztVoiceControl(h(), 2), ResultOk);
    EXPECT_EQ(ztLcdClear(h(), 0), ResultOk);
    EXPECT_EQ(ztLcdDispFixedInfo(h(), 0, 0, 5), ResultOk);
    // Twenty cells: a request frame of two packets on USB.
    EXPECT_EQ(ztLcdDispInfo(h(), 1, 1, "DP readers end to end"), ResultOk);
    // Rows count from 1 in the library, so row 0 is refused. It also leaves no entry in the
    // model's LCD list, which is checked below to hold two lines.
    EXPECT_EQ(ztLcdDispInfo(h(), 0, 1, "A"), ErrParameter);

    int32_t state = -1;
    EXPECT_EQ(ztGetCardStatus(h(), 0, &state), ResultOk);
    // The states seen here are 0 for no card, 1 for a card without power and 2 after a reset has
    // powered it. Seat 1 is the contactless field, which is empty in this test.
    EXPECT_EQ(state, 1);  // a card, not powered
    uint8_t atr[ZT_ATR_SIZE];
    ASSERT_GT(ztSmartCardReset(h(), 0, atr), 0);
    EXPECT_EQ(ztGetCardStatus(h(), 0, &state), ResultOk);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(ztGetCardStatus(h(), 1, &state), ResultOk);
    EXPECT_EQ(state, 0);

    if (sim::DpDevice* model = dp.Model()) {
        const sim::DpPeripherals seen = model->Peripherals();
        EXPECT_EQ(seen.beepTime, 3);
        // ztVoiceControl was called with 2 and the device received 1: the number is one lower on
        // the wire.
        EXPECT_EQ(seen.voice, 1);
        ASSERT_EQ(seen.lcd.size(), 2u);
        // Six full-width characters at two cells each make 12.
        EXPECT_EQ(seen.lcd[0].cells, 12);  // the fixed prompt 5, "请输入密码！"
        // Row 1 in the call is row 0 on the device; its 21 ASCII characters take one cell each.
        EXPECT_EQ(seen.lcd[1].row, 0);
        EXPECT_EQ(seen.lcd[1].cells, 21);
    }

    uint8_t bytes[64] = {};
    const uint8_t key[8] = {};
    expectDeclined("ztDevGetRemark", [&] { return ztDevGetRemark(h(), text); });
    expectDeclined("ztDevLed", [&] { return ztDevLed(h(), 1, 1, 1, 1); });
    expectDeclined("ztDevRFControl", [&] { return ztDevRFControl(h(), 1); });
    expectDeclined("ztDevSetBaud", [&] { return ztDevSetBaud(h(), 9600); });
    expectDeclined("ztDevReadConfig", [&] { return ztDevReadConfig(h(), 0, 16, bytes); });
    expectDeclined("ztDevWriteConfig", [&] { return ztDevWriteConfig(h(), 0, 16, bytes); });
    expectDeclined("ztDevSetTransferMode", [&] { return ztDevSetTransferMode(h(), 1); });
    expectDeclined("ztLcdCtlBackLight", [&] { return ztLcdCtlBackLight(h(), 1); });
    expectDeclined("ztReadMagCard", [&] { uint8_t record[ZT_MAG_RECORD_SIZE]; return ztReadMagCard(h(), 5, record); });
    expectDeclined("ztKeyPadDownLoadMasterKeyAsc", [&] { return ztKeyPadDownLoadMasterKeyAsc(h(), 0, 8, key); });
    expectDeclined("ztKeyPadDownLoadMasterKey", [&] { return ztKeyPadDownLoadMasterKey(h(), 0, "0011223344556677"); });
    expectDeclined("ztKeyPadDownLoadWorkkeyAsc", [&] { return ztKeyPadDownLoadWorkkeyAsc(h(), 0, 0, 8, key); });
    expectDeclined("ztKeyPadDownLoadWorkkey", [&] { return ztKeyPadDownLoadWorkkey(h(), 0, 0, "0011223344556677"); });
    expectDeclined("ztKeyPadActiveKey", [&] { return ztKeyPadActiveKey(h(), 0, 0); });
    expectDeclined("ztPassIn", [&] { return ztPassIn(h(), 5, 0, 6); });
    expectDeclined("ztPassCancel", [&] { return ztPassCancel(h()); });
    expectDeclined("ztSelectMemoryCard", [&] { return ztSelectMemoryCard(h(), 1); });
    // Filled beforehand so that the empty string afterwards proves the declined call still cleared
    // the caller's buffer.
    char pin[ZT_PIN_TEXT_SIZE] = "untouched";
    expectDeclined("ztPassGet", [&] { return ztPassGet(h(), pin); });
    EXPECT_STREQ(pin, "");

    EXPECT_EQ(ztDevClose(h()), ResultOk);
    EXPECT_EQ(ztDevGetHardwareVer(h(), text), ErrInvalidHandle);
    // The test has closed the handle itself, so this keeps DpReader's destructor from closing it
    // again.
    dp.handle = kNoHandle;
}

// Seat numbers in the simulator's words are the device's own, while the exports use library seats:
// the card given as device seat 1 is reached as seat 2. An --apdu word reads seat:command=answer.
TEST_P(DpEndToEnd, ContactCardsAndSams) {
    const Bytes challenge{0x00, 0x84, 0x00, 0x00, 0x08};
    const Bytes random{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // A long APDU and a long answer: frames of more than one packet both ways.
    Bytes longApdu{0x00, 0xD6, 0x00, 0x00, 245};
    // The length byte 245 matches the data, giving an APDU of 5 + 245 = 250 bytes. In the other
    // direction 0xFA asks for 250 bytes, which come back as 252 with the status word.
    const Bytes longData = counting(245);
    longApdu.insert(longApdu.end(), longData.begin(), longData.end());
    const Bytes readBinary{0x00, 0xB0, 0x00, 0x00, 0xFA};
    const Bytes longAnswer = withSw(counting(250, 0x20));
    ASSERT_TRUE(open({"--cpu", "0", "--apdu", "0:" + hexOf(challenge) + "=" + hexOf(withSw(random)), "--apdu",
                      "0:" + hexOf(longApdu) + "=9000", "--apdu", "0:" + hexOf(readBinary) + "=" + hexOf(longAnswer),
                      "--cpu", "1=3B021450", "--apdu", "1:" + hexOf(challenge) + "=6A82"}));

    uint8_t atr[ZT_ATR_SIZE];
    // The ATR's second byte, 0x68, announces two interface bytes and eight historical ones: 2 + 2
    // + 8 = 12 bytes, or 24 hex digits in the next call.
    ASSERT_EQ(ztSmartCardReset(h(), 0, atr), 12);
    char hex[ZT_RESPONSE_HEX_SIZE] = {};
    EXPECT_EQ(ztSmartCardReset_HEX(h(), 0, hex), 24);
    EXPECT_STREQ(hex, "3B6800005A5453494D303031");

    uint8_t response[ZT_RESPONSE_SIZE] = {};
    ASSERT_EQ(ztSmartCardCommand(h(), 0, challenge.data(), 5, response), 10);
    EXPECT_EQ(Bytes(response, response + 10), withSw(random));
    EXPECT_EQ(ztSmartCardCommand_EXT(h(), 0, challenge.data(), 5, response), 10);
    EXPECT_EQ(ztSmartCardCommand_HEX(h(), 0, "0084000008", hex), 20);
    EXPECT_EQ(hex, hexOf(withSw(random)));
    // This variant is given the command with spaces between the bytes and must still return the
    // same 20 digits.
    EXPECT_EQ(ztSmartCardCommand_HEXEXT(h(), 0, "00 84 00 00 08", hex), 20);
    EXPECT_EQ(ztSmartCardCommand(h(), 0, longApdu.data(), static_cast<uint32_t>(longApdu.size()), response), 2);
    ASSERT_EQ(ztSmartCardCommand(h(), 0, readBinary.data(), 5, response), 252);
    EXPECT_EQ(Bytes(response, response + 252), longAnswer);
    if (sim::SimHidReader* hid = dp.Hid()) {
        bool continued = false;
        // A second byte of 0xBB marks a report that continues a frame. The size is tested first so
        // that a one-byte report is not read past its end.
        for (const sim::SimHidReport& report : hid->Sent()) continued |= report.bytes.size() > 1 && report.bytes[1] == 0xBB;
        EXPECT_TRUE(continued) << "no request went out in more than one packet";
    }

    // Library seat 2 is the device's seat 1.
    EXPECT_EQ(ztSmartCardReset(h(), 2, atr), 4);
    EXPECT_EQ(Bytes(atr, atr + 4), (Bytes{0x3B, 0x02, 0x14, 0x50}));
    EXPECT_EQ(ztSmartCardCommand(h(), 2, challenge.data(), 5, response), 2);
    EXPECT_EQ(Bytes(response, response + 2), (Bytes{0x6A, 0x82}));

    // After a power-down the card must refuse commands until it is reset again, and then it
    // answers as before.
    EXPECT_EQ(ztSmartCardPowerDown(h(), 0), ResultOk);
    EXPECT_LT(ztSmartCardCommand(h(), 0, challenge.data(), 5, response), 0);
    ASSERT_GT(ztSmartCardReset(h(), 0, atr), 0);
    EXPECT_EQ(ztSmartCardCommand(h(), 0, challenge.data(), 5, response), 10);
    // No card in device seat 2 (library seat 3).
    EXPECT_LT(ztSmartCardReset(h(), 3, atr), 0);

    // One byte more than a one-byte length can express; the 250-byte APDU above went through.
    Bytes tooLong(256, 0x00);
    EXPECT_EQ(ztSmartCardCommand(h(), 0, tooLong.data(), 256, response), ErrDataLength);
    expectDeclined("ztSmartCardReset_EXT", [&] { uint8_t record[ZT_RESET_RECORD_SIZE]; return ztSmartCardReset_EXT(h(), 0, record); });
    expectDeclined("ztSmartCardReset_HEXEXT",
                   [&] { char record[ZT_RESET_RECORD_HEX_SIZE]; return ztSmartCardReset_HEXEXT(h(), 0, record); });
}

// Library seat 1 is the contactless field. The card is first used through the smart card calls and
// then through the separate anticollision, select and RATS steps, which must give the same ATS.
TEST_P(DpEndToEnd, ContactlessCardWithApdus) {
    // The first byte of an ATS is its length and counts itself, so 0x05 matches the five bytes
    // that the reset and ztRats return.
    const Bytes ats{0x05, 0x78, 0x80, 0x70, 0x02};
    ASSERT_TRUE(open({"--mifare", "A1B2C3D4", "--ats", hexOf(ats), "--apdu", "field:0084000004=112233449000"}));
    uint8_t answer[ZT_ATS_SIZE] = {};
    ASSERT_EQ(ztSmartCardReset(h(), 1, answer), 5);
    EXPECT_EQ(Bytes(answer, answer + 5), ats);
    const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x04};
    uint8_t response[ZT_RESPONSE_SIZE] = {};
    ASSERT_EQ(ztSmartCardCommand(h(), 1, challenge, 5, response), 6);
    EXPECT_EQ(Bytes(response, response + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));

    uint8_t uid[ZT_UID_SIZE] = {};
    EXPECT_EQ(ztAnticoll(h(), uid), 4);
    EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    uint8_t sak = 0;
    EXPECT_EQ(ztSelect(h(), uid, 4, &sak), ResultOk);
    EXPECT_EQ(sak, 0x08);
    EXPECT_EQ(ztRats(h(), answer), 5);
    EXPECT_EQ(ztSmartCardPowerDown(h(), 1), ResultOk);

    uint16_t atqa = 0;
    EXPECT_EQ(ztOpenCard_EXT(h(), 1, uid, &atqa, &sak), 4);
    EXPECT_EQ(atqa, 0x0004);
    uint64_t number = 0;
    EXPECT_EQ(ztOpenCardDecimal(h(), 1, &number), 4);
    // The UID is taken as a little-endian number: A1 B2 C3 D4 becomes 0xD4C3B2A1.
    EXPECT_EQ(number, 0xD4C3B2A1u);
    uint16_t cardType = 0;
    EXPECT_EQ(ztRequest(h(), 1, &cardType), ResultOk);
    EXPECT_EQ(cardType, 0x0004);
    EXPECT_EQ(ztHalt(h()), ResultOk);

    const uint8_t pupi[4] = {};
    expectDeclined("ztRequestTypeB", [&] { return ztRequestTypeB(h(), 0, 0, 0, answer); });
    expectDeclined("ztTypeBAttrib", [&] { return ztTypeBAttrib(h(), pupi, answer); });
    expectDeclined("ztHaltTypeB", [&] { return ztHaltTypeB(h()); });
}

// Sector 1 holds blocks 4 to 7. The test uses block 4 for plain data and block 5 as a value block,
// and leaves the sector trailer, block 7, alone.
TEST_P(DpEndToEnd, MifareClassic) {
    ASSERT_TRUE(open({"--mifare", "A1B2C3D4"}));
    uint8_t uid[ZT_UID_SIZE] = {};
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ztOpenCard(h(), 1, uid), 4);
    EXPECT_LT(ztMifareAuthHex(h(), 0, 1, "A0A1A2A3A4A5"), 0);
    // A failed authentication drops the card out of its selected state, so it has to be opened
    // again before another key can be tried.
    ASSERT_EQ(ztOpenCard(h(), 1, uid), 4);
    ASSERT_EQ(ztMifareAuthHex(h(), 4, 1, "FFFFFFFFFFFF"), ResultOk);  // key B
    ASSERT_EQ(ztMifareAuth(h(), 0, 1, key), ResultOk);

    const Bytes data = counting(16, 0x40);
    ASSERT_EQ(ztMifareWrite(h(), 4, data.data()), ResultOk);
    uint8_t block[ZT_MIFARE_BLOCK_SIZE] = {};
    ASSERT_EQ(ztMifareRead(h(), 4, block), 16);
    EXPECT_EQ(Bytes(block, block + 16), data);

    int32_t value = 0;
    // A value block stores its number three times, one of them inverted. The counting bytes just
    // written do not fit that layout, so the read is rejected with its own code.
    EXPECT_EQ(ztMifareReadVal(h(), 4, &value), -165);  // not a value block
    ASSERT_EQ(ztMifareInitVal(h(), 5, 100), ResultOk);
    ASSERT_EQ(ztMifareIncrement(h(), 5, 25), ResultOk);
    ASSERT_EQ(ztMifareDecrement(h(), 5, 5), ResultOk);
    ASSERT_EQ(ztMifareReadVal(h(), 5, &value), ResultOk);
    // 100 + 25 - 5 = 120.
    EXPECT_EQ(value, 120);
    // Restore loads the block into the card's internal register and transfer writes the register
    // back. With the same block on both sides the value must stay 120.
    EXPECT_EQ(ztMifareRestore(h(), 5), ResultOk);
    EXPECT_EQ(ztMifareTransfer(h(), 5), ResultOk);
    EXPECT_EQ(ztMifareReadVal(h(), 5, &value), ResultOk);
    EXPECT_EQ(value, 120);
    // 120 - 121 would be -1.
    EXPECT_EQ(ztMifareDecrement(h(), 5, 121), -135);  // below zero: refused before sending

    expectDeclined("ztMifareLoadKey", [&] { return ztMifareLoadKey(h(), 0, 1, key); });
    expectDeclined("ztMifareAuthLoad", [&] { return ztMifareAuthLoad(h(), 0, 1); });
}

// The counter gives the tries left: it starts at 3 and a wrong code takes it to 2. Writing,
// protecting and changing the code all come after the right code has been presented, because the
// card refuses them before that.
TEST_P(DpEndToEnd, Sle4442) {
    ASSERT_TRUE(open({"--memory", "sle4442"}));
    int32_t counter = -1;
    EXPECT_EQ(ztGetErrorCounter4442(h(), &counter), ResultOk);
    EXPECT_EQ(counter, 3);
    // All 256 bytes: an answer of two packets on USB.
    std::vector<uint8_t> memory(256);
    ASSERT_EQ(ztRead4442(h(), 0, 256, memory.data()), 256);
    EXPECT_EQ(memory, Bytes(256, 0xFF));
    const uint8_t wrong[3] = {0x12, 0x34, 0x56};
    EXPECT_LT(ztVerifyPassword4442(h(), wrong), 0);
    EXPECT_EQ(ztGetErrorCounter4442(h(), &counter), ResultOk);
    EXPECT_EQ(counter, 2);
    const uint8_t psc[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ztVerifyPassword4442(h(), psc), ResultOk);
    uint8_t read[ZT_PASSWORD_4442_SIZE] = {};
    EXPECT_EQ(ztReadPassword4442(h(), read), 3);
    EXPECT_EQ(Bytes(read, read + 3), Bytes(psc, psc + 3));

    const Bytes data{0xC0, 0xFF, 0xEE};
    // Address 40 lies beyond the first 32 bytes, the only ones with protection bits, so this write
    // has no bearing on the protection check below.
    ASSERT_EQ(ztWrite4442(h(), 40, 3, data.data()), ResultOk);
    ASSERT_EQ(ztRead4442(h(), 40, 3, memory.data()), 3);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 3), data);
    // Protect byte 2 (its value confirms it); its bit then reads 0.
    const uint8_t current = 0xFF;
    ASSERT_EQ(ztPWrite4442(h(), 2, 1, &current), ResultOk);
    uint8_t bits[ZT_PROTECTION_4442_SIZE] = {};
    // The 32 protection bits come back as one byte each, 1 for a byte that can still be changed.
    ASSERT_EQ(ztPRead4442(h(), 0, 32, bits), 32);
    Bytes expected(32, 1);
    expected[2] = 0;
    EXPECT_EQ(Bytes(bits, bits + 32), expected);

    const uint8_t next[3] = {0x01, 0x02, 0x03};
    ASSERT_EQ(ztChangePassword4442(h(), next), ResultOk);
    EXPECT_EQ(ztReadPassword4442(h(), read), 3);
    EXPECT_EQ(Bytes(read, read + 3), Bytes(next, next + 3));
}

// Same course as the SLE4442 test, but with a two-byte code and a counter that starts at 8.
TEST_P(DpEndToEnd, Sle4428) {
    ASSERT_TRUE(open({"--memory", "sle4428"}));
    int32_t counter = -1;
    EXPECT_EQ(ztGetErrorCounter4428(h(), &counter), ResultOk);
    EXPECT_EQ(counter, 8);
    const uint8_t psc[2] = {0xFF, 0xFF};
    ASSERT_EQ(ztVerifyPassword4428(h(), psc), ResultOk);
    uint8_t password[ZT_PASSWORD_4428_SIZE] = {};
    EXPECT_GE(ztReadPassword4428(h(), password), 0);
    EXPECT_EQ(Bytes(password, password + 2), Bytes(psc, psc + 2));

    const Bytes data{0x5A, 0xA5};
    ASSERT_EQ(ztWrite4428(h(), 100, 2, data.data()), ResultOk);
    uint8_t read[16] = {};
    ASSERT_EQ(ztRead4428(h(), 100, 2, read), 2);
    EXPECT_EQ(Bytes(read, read + 2), data);
    ASSERT_EQ(ztPWrite4428(h(), 10, 1, data.data()), ResultOk);  // written and protected
    // This call protects a byte only if the given value equals the stored one. Address 100 already
    // holds 0x5A from the write above, which is data[0].
    ASSERT_EQ(ztPWriteData4428(h(), 100, 1, data.data()), ResultOk);  // protected by its value
    EXPECT_GT(ztPReadData4428(h(), 100, 1, read), 0);
    EXPECT_EQ(read[0], 0x5A);

    const uint8_t next[2] = {0x12, 0x34};
    ASSERT_EQ(ztChangePassword4428(h(), next), ResultOk);
    EXPECT_GE(ztReadPassword4428(h(), password), 0);
    EXPECT_EQ(Bytes(password, password + 2), Bytes(next, next + 2));
}

TEST_P(DpEndToEnd, Eeprom24Cxx) {
    ASSERT_TRUE(open({"--memory", "24c16"}));
    // 300 bytes out and back: frames of two packets both ways on USB.
    const Bytes data = counting(300);
    // A 24C16 holds 2048 bytes, so 1000 + 300 = 1300 fits. The last read would end at 2040 + 16 =
    // 2056, eight bytes too far.
    ASSERT_EQ(ztWrite24CXX(h(), 5, 1000, 300, data.data()), ResultOk);
    std::vector<uint8_t> read(300);
    ASSERT_EQ(ztRead24CXX(h(), 5, 1000, 300, read.data()), 300);
    EXPECT_EQ(read, data);
    EXPECT_LT(ztRead24CXX(h(), 5, 2040, 16, read.data()), 0);  // past the chip's end
}

// A --status word reads status:command:times, so both target command 0x40, once each. The PINs are
// handed out in the order given, and an entry that ends in a status uses none of them.
TEST_P(DpEndToEnd, PinEntryThroughThePinPadAndItsFallback) {
    // The first PIN-pad entry is answered 0x82: the prompt command reads the PIN instead.
    ASSERT_TRUE(open({"--device-version", kVersion, "--status", "82:40:1", "--pin", "123456", "--pin", "2468", "--pin",
                      "1357", "--status", "09:40:1"}));
    char pin[ZT_PIN_TEXT_SIZE] = {};
    // ztPassGetInputExt returns the number of digits, while ztPassGetInput below returns ResultOk.
    EXPECT_EQ(ztPassGetInputExt(h(), 5, 1, 6, pin), 6);
    EXPECT_STREQ(pin, "123456");
    EXPECT_EQ(ztPassGetInput(h(), 5, 0, 4, pin), ResultOk);
    EXPECT_STREQ(pin, "2468");
    // Cancelled on the PIN pad (status 9), then read there.
    EXPECT_EQ(ztPassGetInputExt(h(), 5, 2, 4, pin), -161);
    // The cancelled entry leaves the buffer alone, so it still shows the previous PIN.
    EXPECT_STREQ(pin, "2468");
    EXPECT_EQ(ztPassGetInputExt(h(), 5, 2, 4, pin), 4);
    EXPECT_STREQ(pin, "1357");
    if (sim::DpDevice* model = dp.Model()) {
        // The prompt command's byte for prompt 1, then the PIN pad's for prompt 2.
        EXPECT_EQ(model->PinPad().prompts, (std::vector<uint8_t>{0x82, 0x81}));
    }
}

// The version text does not start with "DP", so the library runs the screen, the voice and the
// reading of the PIN itself instead of handing the entry to the PIN pad.
TEST_P(DpEndToEnd, PinEntryDrivenByTheLibraryOnOlderVersions) {
    ASSERT_TRUE(open({"--device-version", "ZT OLD V0.9", "--pin", "4321"}));
    char pin[ZT_PIN_TEXT_SIZE] = {};
    EXPECT_EQ(ztPassGetInputExt(h(), 5, 2, 4, pin), 4);
    EXPECT_STREQ(pin, "4321");
    if (sim::DpDevice* model = dp.Model()) {
        const sim::DpPeripherals seen = model->Peripherals();
        EXPECT_EQ(seen.voice, 1);
        EXPECT_EQ(seen.lcd.size(), 2u);  // the welcome screen, two lines
        EXPECT_GE(seen.lcdClears, 2);
    }
    // Nobody types: the reader's time-out status comes back.
    EXPECT_LT(ztPassGetInput(h(), 1, 0, 4, pin), 0);
}

// An unlisted status (a positive number) or a broken frame in answer to the
// version probe: no reader, no handle, no descriptor kept; the next open works.
TEST_P(DpEndToEnd, FailedProbesOpenNothingAndTheNextOpenWorks) {
    // Each round uses a reader of its own with a fault that strikes the version command 0xB0 once:
    // the first open fails on it and the second finds it spent. The fixture's dp is never started
    // here.
    for (const char* fault : {"--status", "--fault"}) {
        DpReader reader(GetParam(), hid);
        // Compared as a std::string, since comparing two char pointers would compare addresses and
        // not text.
        const bool status = fault == std::string("--status");
        ASSERT_TRUE(reader.Start({"--device-version", kVersion, fault, status ? "04:B0:1" : "wrong-check:B0:1"}));
        // Taken after Start, so whatever the simulated device holds open is part of the base, and
        // taken anew in each round, so leftovers of the previous one do not count.
        const int descriptors = openDescriptors();
        EXPECT_LT(reader.Open(), 0) << fault;
        EXPECT_EQ(reader.handle, kNoHandle) << fault;
        EXPECT_EQ(openDescriptors(), descriptors) << fault;
        ASSERT_EQ(reader.Open(), ResultOk) << fault;
        char text[ZT_VERSION_TEXT_SIZE] = {};
        EXPECT_EQ(ztDevGetHardwareVer(reader.handle, text), static_cast<int32_t>(kVersion.size()));
        EXPECT_EQ(ztDevClose(reader.handle), ResultOk);
        reader.handle = kNoHandle;
        // A registered USB reader keeps its device mutex's lock file open.
        EXPECT_EQ(openDescriptors(), descriptors + (GetParam() == Path::Pty ? 0 : 1)) << fault;
    }
}

// Each fault is good for one answer, so calls come in pairs: the first must fail, the second must
// succeed on the same handle. Both chip faults target 0x4A and are used up in the order listed,
// which is why only the third ztOpenCard works.
TEST_P(DpEndToEnd, BrokenAnswersGiveTheirCodeAndTheNextCommandWorks) {
    ASSERT_TRUE(open({"--mifare", "A1B2C3D4", "--fault", "wrong-check:B7:1", "--fault", "wrong-start:B9:1",
                      "--chip-fault", "nack:4A:1", "--chip-fault", "short:4A:1"}));
    char text[ZT_SERIAL_TEXT_SIZE] = {};
    EXPECT_LT(ztDevGetSerialNumber(h(), text), 0);
    EXPECT_GT(ztDevGetSerialNumber(h(), text), 0);
    int32_t state = 0;
    EXPECT_LT(ztGetCardStatus(h(), 0, &state), 0);
    EXPECT_EQ(ztGetCardStatus(h(), 0, &state), ResultOk);
    uint8_t uid[ZT_UID_SIZE] = {};
    EXPECT_EQ(ztOpenCard(h(), 1, uid), -164);
    EXPECT_LT(ztOpenCard(h(), 1, uid), 0);  // LEN reaches past the answer
    EXPECT_EQ(ztOpenCard(h(), 1, uid), 4);
}

INSTANTIATE_TEST_SUITE_P(Paths, DpEndToEnd, ::testing::Values(Path::Pty, Path::UsbFeature, Path::UsbInterrupt),
                         [](const auto& info) {
                             // Test names must be unique and made of letters, digits or
                             // underscores. Each return builds a std::string because a lambda
                             // without a stated return type needs the same type in every return.
                             switch (info.param) {
                                 case Path::Pty:
                                     return std::string("PseudoTerminal");
                                 case Path::UsbFeature:
                                     return std::string("UsbFeatureReports");
                                 default:
                                     return std::string("UsbInterruptReports");
                             }
                         });

// ---- several threads

void apdus(uint64_t handle, int count, std::atomic<int>& failures) {
    // Runs in worker threads, so it only counts wrong answers and leaves the check to the main
    // thread. The right length is 10, eight bytes and the status word. Seat 0 must have been reset
    // beforehand.
    const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t response[ZT_RESPONSE_SIZE];
    for (int i = 0; i < count; ++i)
        if (ztSmartCardCommand(handle, 0, challenge, sizeof challenge, response) != 10) ++failures;
}

const std::vector<std::string> kCardWords{"--cpu", "0", "--apdu", "0:0084000008=11223344556677889000"};

// Eight threads use a reader each while eight more share reader 0, so that one serves 9 x 40 = 360
// commands. Only USB paths are used because RefusedBlocks is read from the model in this process.
TEST(DpEndToEndThreads, EightReadersAndOneSharedReader) {
    reader::readerimpl::SetTransportFactory({});
    reader::SetProtocolFactory({});
    // Declared before the readers so that it is destroyed after them.
    sim::ScopedSimHid hid;
    std::vector<std::unique_ptr<DpReader>> readers;
    uint8_t atr[ZT_ATR_SIZE];
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<DpReader>(i % 2 ? Path::UsbInterrupt : Path::UsbFeature, hid));
        ASSERT_TRUE(readers.back()->StartAndOpen(kCardWords));
        // The card is reset here, before any thread starts. A reset in the middle of the run would
        // restart the block numbering under the other threads.
        ASSERT_GT(ztSmartCardReset(readers.back()->handle, 0, atr), 0);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& reader : readers) threads.emplace_back(apdus, reader->handle, 40, std::ref(failures));
    for (int i = 0; i < 8; ++i) threads.emplace_back(apdus, readers[0]->handle, 40, std::ref(failures));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // Every block went out with the sequence bit the card expected.
    for (const auto& reader : readers) EXPECT_EQ(reader->Model()->RefusedBlocks(), 0);
}

// Listing works from the attached identities alone: no device model is connected and nothing is
// opened.
TEST(DpEndToEndUsb, TheUsbListNamesDpReaders) {
    reader::readerimpl::SetTransportFactory({});
    sim::ScopedSimHid hid;
    hid.Attach(sim::SimHidIdentity::DpFeatureReader(L"DP-LIST-1"));
    hid.Attach(sim::SimHidIdentity::DpInterruptReader(L"DP-LIST-2"));
    char list[ZT_USB_LIST_SIZE] = {};
    ASSERT_EQ(ztDevGetUsbList(list), 2);
    EXPECT_STREQ(list, "DP-LIST-1");
    // Entries sit at a fixed distance of 50 bytes, each ended by its own zero, so the second name
    // starts at offset 50 however short the first is.
    EXPECT_STREQ(list + 50, "DP-LIST-2");
}

}  // namespace
}  // namespace zt

#endif
