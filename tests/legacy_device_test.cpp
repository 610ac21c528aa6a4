// The legacy reader functions against the RP device model: identity texts,
// the old numbering of beeper, LCD and voice, PIN entry, the configuration
// area and the card status.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "command/rp_codes.h"
#include "rp_status.h"
#include "support/legacy_sim_reader.h"
#include "ztReader.h"

namespace zt::test {
namespace {

namespace rp = reader::command::rp;

using LegacyDevice = LegacySimReader;

TEST_F(LegacyDevice, IdentityTextsAnswerZeroInsteadOfTheirLength) {
    device->SetVersion("ZT-RP LEGACY V1.0");
    char text[ZT_VERSION_TEXT_SIZE];
    EXPECT_EQ(srd_ver(handle, 0, text), 0);
    EXPECT_STREQ(text, "ZT-RP LEGACY V1.0");
    EXPECT_EQ(srd_snr(handle, 0, text), 0);
    EXPECT_EQ(std::string(text), device->SerialNumber());

    char version[ZT_LIB_VERSION_SIZE + 4];
    std::memset(version, kUntouched, sizeof version);
    EXPECT_EQ(lib_ver(version), 0);
    EXPECT_EQ(std::string(version, ZT_LIB_VERSION_SIZE), std::string("Z&T READER V2.2.0.15", ZT_LIB_VERSION_SIZE));
    EXPECT_EQ(static_cast<uint8_t>(version[ZT_LIB_VERSION_SIZE]), kUntouched);
}

// On these readers the length does not count: the whole text goes.
TEST_F(LegacyDevice, SerialNumberWriteTakesTheWholeText) {
    EXPECT_EQ(swr_snr(handle, 3, "SN00000000000042"), 0);
    EXPECT_EQ(device->SerialNumber(), "SN00000000000042");
}

TEST_F(LegacyDevice, PeripheralsGetTheOldNumberingTranslated) {
    EXPECT_EQ(dv_beep(handle, 0x0150), 0);
    EXPECT_EQ(lcd_display_string(handle, 0, 0, 99, "AB"), 0);
    EXPECT_EQ(voice_display(handle, 0x0102), 0);
    EXPECT_EQ(lcd_clear(handle), 0);

    const sim::RpPeripherals shown = device->Peripherals();
    EXPECT_EQ(shown.beep, (std::array<uint8_t, 3>{1, 1, 0x50}));
    EXPECT_EQ(shown.lcdRow, uint8_t{1});
    EXPECT_EQ(shown.lcdColumn, uint8_t{1});
    EXPECT_EQ(shown.voice, uint8_t{2});
    EXPECT_EQ(shown.lcdClear, uint8_t{0});
}

TEST_F(LegacyDevice, KeyboardInputWaitsWithTheFirstPromptAndAnswersTheLength) {
    device->Pins().QueueEntry({"123456"});
    char pin[ZT_PIN_TEXT_SIZE];
    // The key is for the older readers only: these never read it.
    EXPECT_EQ(get_keyboard_input(handle, 0x0106, 30, 1, nullptr, pin), 6);
    EXPECT_STREQ(pin, "123456");
    EXPECT_EQ(device->Peripherals().voice, uint8_t{1});
    // PIN entry request: the low byte of the length, the time-out, the entry mode.
    EXPECT_EQ(device->Peripherals().lastPinEntryArgs, (Bytes{0x06, 30, 3}));

    // The text pointer is checked first, before the handle.
    EXPECT_EQ(get_keyboard_input(kNeverOpened, 6, 30, 0, nullptr, nullptr), ErrParameter);
}

TEST_F(LegacyDevice, CardStatusIsWrittenEvenWhenTheRequestFails) {
    device->SetCardStatusByte(0x05);
    int16_t status = 0x7777;
    EXPECT_EQ(get_status(handle, &status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(get_status0(handle, &status), 0);
    EXPECT_EQ(status, 5);

    device->ForceStatus(sim::rpstatus::kGeneric, rp::kGetCardStatus);
    status = 0x7777;
    EXPECT_EQ(get_status(handle, &status), ErrReaderUnknown);
    EXPECT_EQ(status, 0);
}

TEST_F(LegacyDevice, ConfigurationAreaRoundTrip) {
    const uint8_t data[] = {0x10, 0x20, 0x30};
    EXPECT_EQ(swr_eeprom(handle, 8, 3, data), 0);
    uint8_t read[8];
    std::memset(read, kUntouched, sizeof read);
    EXPECT_EQ(srd_eeprom(handle, 8, 3, read), 3);
    EXPECT_EQ(Bytes(read, read + 4), (Bytes{0x10, 0x20, 0x30, kUntouched}));
}

// Card power is switched by the older readers only; these have nothing to do.
TEST_F(LegacyDevice, TurningCardsOnAndOffSendsNothing) {
    EXPECT_EQ(turn_on(handle), 0);
    EXPECT_EQ(turn_off(handle), 0);
    EXPECT_TRUE(sentCodes().empty());
    EXPECT_EQ(turn_off(kNeverOpened), ErrInvalidHandle);
}

}  // namespace
}  // namespace zt::test
