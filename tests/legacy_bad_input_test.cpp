// Bad input to every legacy and compact function that takes a handle: a
// handle that was never opened or whose reader was closed, null outputs and
// negative lengths. Each answers its code, writes nothing and sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "support/legacy_sim_reader.h"
#include "ztReader.h"

namespace zt::test {
namespace {

// Room for the largest output of any case, its length outputs behind it.
constexpr std::size_t kOutputRoom = 600;
// A multiple of 8, so that a 16 or 32 bit length can be stored there in a buffer aligned to 8. It
// leaves 560 bytes for the main output and 40 behind it.
constexpr std::size_t kLengthAt = 560;

// The length output that follows the main output, or none with it.
int16_t* length16(uint8_t* out) { return out ? reinterpret_cast<int16_t*>(out + kLengthAt) : nullptr; }
// Null stays null, so a case called without a buffer passes null for its length too and not a
// small bogus address.
int32_t* length32(uint8_t* out) { return out ? reinterpret_cast<int32_t*>(out + kLengthAt) : nullptr; }
char* text(uint8_t* out) { return reinterpret_cast<char*>(out); }

const uint8_t kApdu[] = {0x00, 0x84, 0x00, 0x00, 0x08};
// The APDU above as a block: NAD 00, PCB 00, LEN 05, the five bytes, then the LRC, 05 ^ 84 ^ 08 =
// 89.
const uint8_t kBlock[] = {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89};
// Longer than the 8 bytes that the cases with a length ask to be written.
const uint8_t kData[16] = {};

// One call with its other arguments already filled in, so a test varies the handle and the buffer
// alone. `name` goes into the failure message, since all cases run in one loop.
struct Case {
    const char* name;
    std::function<int32_t(uint64_t handle, uint8_t* out)> call;
    bool writes;  // has outputs, which must not be null
};

// The fixed arguments must be ones the function accepts: a bad one could be refused first and hide
// the answer a test is after. A case that passes `o` on but is marked false is left out of the
// null output tests and still has its buffer checked with stale handles. A new function that takes
// a handle is covered once it has a line here.
std::vector<Case> everyFunctionWithAHandle() {
    return {
        {"srd_ver", [](uint64_t h, uint8_t* o) { return srd_ver(h, 0, text(o)); }, true},
        {"srd_snr", [](uint64_t h, uint8_t* o) { return srd_snr(h, 0, text(o)); }, true},
        {"swr_snr", [](uint64_t h, uint8_t*) { return swr_snr(h, 16, "SN00000000000001"); }, false},
        {"dv_beep", [](uint64_t h, uint8_t*) { return dv_beep(h, 10); }, false},
        {"lcd_display_string", [](uint64_t h, uint8_t*) { return lcd_display_string(h, 0, 0, 0, "A"); }, false},
        {"lcd_clear", [](uint64_t h, uint8_t*) { return lcd_clear(h); }, false},
        {"voice_display", [](uint64_t h, uint8_t*) { return voice_display(h, 1); }, false},
        {"get_keyboard_input", [](uint64_t h, uint8_t* o) { return get_keyboard_input(h, 6, 5, 0, kData, text(o)); },
         true},
        {"read_magnetic_card", [](uint64_t h, uint8_t* o) { return read_magnetic_card(h, 5, o); }, true},
        {"srd_eeprom", [](uint64_t h, uint8_t* o) { return srd_eeprom(h, 0, 8, o); }, true},
        {"swr_eeprom", [](uint64_t h, uint8_t*) { return swr_eeprom(h, 0, 8, kData); }, false},
        {"get_status", [](uint64_t h, uint8_t* o) { return get_status(h, length16(o)); }, true},
        {"turn_on", [](uint64_t h, uint8_t*) { return turn_on(h); }, false},
        {"chk_card", [](uint64_t h, uint8_t*) { return chk_card(h); }, false},
        {"cpu_reset", [](uint64_t h, uint8_t* o) { return cpu_reset(h, o); }, true},
        {"cpu_protocol", [](uint64_t h, uint8_t* o) { return cpu_protocol(h, sizeof kBlock, kBlock, o); }, true},
        {"sam_power_on", [](uint64_t h, uint8_t*) { return sam_power_on(h); }, false},
        {"sam_power_down", [](uint64_t h, uint8_t*) { return sam_power_down(h); }, false},
        {"sam_reset", [](uint64_t h, uint8_t* o) { return sam_reset(h, length16(o), o); }, true},
        {"sam_protocol", [](uint64_t h, uint8_t* o) { return sam_protocol(h, sizeof kBlock, kBlock, o); }, true},
        {"sam_protocol_ext",
         [](uint64_t h, uint8_t* o) { return sam_protocol_ext(h, 2, sizeof kBlock, kBlock, length16(o), o); }, true},
        {"sam_slt_power_on", [](uint64_t h, uint8_t*) { return sam_slt_power_on(h, 2); }, false},
        {"sam_slt_power_down", [](uint64_t h, uint8_t*) { return sam_slt_power_down(h, 2); }, false},
        {"sam_slt_reset", [](uint64_t h, uint8_t* o) { return sam_slt_reset(h, 2, length16(o), o); }, true},
        {"sam_slt_protocol",
         [](uint64_t h, uint8_t* o) { return sam_slt_protocol(h, 2, sizeof kApdu, kApdu, length16(o), o); }, true},
        {"srd_4428", [](uint64_t h, uint8_t* o) { return srd_4428(h, 0, 8, o); }, true},
        {"swr_4428", [](uint64_t h, uint8_t*) { return swr_4428(h, 0, 8, kData); }, false},
        {"rdwpb_4428", [](uint64_t h, uint8_t* o) { return rdwpb_4428(h, 0, 8, o); }, true},
        {"wrwpb_4428", [](uint64_t h, uint8_t*) { return wrwpb_4428(h, 0, 8, kData); }, false},
        {"pwr_4428", [](uint64_t h, uint8_t*) { return pwr_4428(h, 0, 8, kData); }, false},
        {"csc_4428", [](uint64_t h, uint8_t*) { return csc_4428(h, 0, kData); }, false},
        {"wsc_4428", [](uint64_t h, uint8_t*) { return wsc_4428(h, 0, kData); }, false},
        {"rsc_4428", [](uint64_t h, uint8_t* o) { return rsc_4428(h, 0, o); }, true},
        {"rsct_4428", [](uint64_t h, uint8_t* o) { return rsct_4428(h, length16(o)); }, true},
        {"chk_4428", [](uint64_t h, uint8_t*) { return chk_4428(h); }, false},
        {"srd_24c02", [](uint64_t h, uint8_t* o) { return srd_24c02(h, 0, 8, o); }, true},
        {"swr_24c02", [](uint64_t h, uint8_t*) { return swr_24c02(h, 0, 8, kData); }, false},
        {"zt_cpu_reset", [](uint64_t h, uint8_t* o) { return zt_cpu_reset(h, 0, o, o ? o + kLengthAt : nullptr); },
         true},
        {"zt_cpu_apdu", [](uint64_t h, uint8_t* o) { return zt_cpu_apdu(h, 0, kApdu, 5, o, length32(o)); }, true},
        {"zt_cpu_powerDown", [](uint64_t h, uint8_t*) { return zt_cpu_powerDown(h, 0); }, false},
        // A null UID text is allowed: the caller wants no text.
        {"zt_mifare_openCard", [](uint64_t h, uint8_t* o) { return zt_mifare_openCard(h, 0x52, text(o)); }, false},
        {"zt_mifare_anticoll", [](uint64_t h, uint8_t* o) { return zt_mifare_anticoll(h, text(o)); }, false},
        {"zt_mifare_closeCard", [](uint64_t h, uint8_t*) { return zt_mifare_closeCard(h); }, false},
        {"zt_mifare_select",
         [](uint64_t h, uint8_t* o) { return zt_mifare_select(h, "12ABCDEF", reinterpret_cast<uint32_t*>(o)); },
         true},
        {"zt_mifare_authentication",
         [](uint64_t h, uint8_t*) { return zt_mifare_authentication(h, 0, 1, "FFFFFFFFFFFF"); }, false},
        {"zt_mifare_read", [](uint64_t h, uint8_t* o) { return zt_mifare_read(h, 4, o); }, true},
        {"zt_mifare_write", [](uint64_t h, uint8_t*) { return zt_mifare_write(h, 4, kData); }, false},
        {"zt_custom_rfRats", [](uint64_t h, uint8_t* o) { return zt_custom_rfRats(h, 0, o); }, true},
        {"zt_dev_getCardStatus", [](uint64_t h, uint8_t* o) { return zt_dev_getCardStatus(h, 0, o); }, true},
    };
}

using LegacyBadInput = LegacySimReader;

TEST_F(LegacyBadInput, StaleHandlesAnswerInvalidHandleAndWriteNothing) {
    // The value is kept after the close, so it is a handle that was good a moment ago and not just
    // a made-up number.
    uint64_t closed = handle;
    ASSERT_EQ(ic_exit(closed), 0);
    // Aligned because some cases treat the start of the buffer, or the place at kLengthAt, as a 16
    // or 32 bit integer.
    alignas(8) uint8_t out[kOutputRoom];
    for (const Case& c : everyFunctionWithAHandle()) {
        // Three ways to be stale: a number no reader got, one whose reader is gone, and one with
        // every bit set.
        for (uint64_t stale : {kNeverOpened, closed, ~uint64_t{0}}) {
            // Filled again before each call, so a changed byte belongs to the function named in
            // the failure and not to an earlier one.
            std::memset(out, kUntouched, sizeof out);
            EXPECT_EQ(c.call(stale, out), ErrInvalidHandle) << c.name;
            // Counts over the whole buffer, not just the output's own size, so a write to the
            // length output or past the main output shows as well.
            EXPECT_EQ(std::count(out, out + sizeof out, kUntouched), static_cast<long>(sizeof out)) << c.name;
        }
    }
    // Looked at once for all the calls: a single command from any of them fails the test, though
    // without naming it.
    EXPECT_TRUE(sentCodes().empty());
}

TEST_F(LegacyBadInput, NullOutputsAreRefusedBeforeAnythingIsSent) {
    for (const Case& c : everyFunctionWithAHandle()) {
        // Without outputs that must be there, the null buffer is no error, and the call would go
        // on to the open reader and send its command.
        if (!c.writes) continue;
        // The handle is open here, so the null output is the one thing left to refuse. Where a
        // function has two outputs, both are null at once.
        EXPECT_EQ(c.call(handle, nullptr), ErrParameter) << c.name;
    }
    EXPECT_TRUE(sentCodes().empty());
}

// The functions with a length that a negative value makes meaningless.
std::vector<std::function<int32_t(uint64_t, int16_t, uint8_t*)>> everyFunctionWithALength() {
    // These share one shape so that a single loop can run them; the pointer is the output of the
    // reading functions and the data of the writing ones. The block and APDU functions take their
    // input from the constants and use the pointer for the answer, with the length output behind
    // it.
    return {
        [](uint64_t h, int16_t l, uint8_t* o) { return srd_eeprom(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return swr_eeprom(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return srd_4428(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return swr_4428(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return rdwpb_4428(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return wrwpb_4428(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return pwr_4428(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return srd_24c64(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return swr_24c01a(h, 0, l, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return sam_slt_protocol(h, 1, l, kApdu, length16(o), o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return sam_protocol_ext(h, 1, l, kBlock, length16(o), o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return sam_protocol(h, l, kBlock, o); },
        [](uint64_t h, int16_t l, uint8_t* o) { return cpu_protocol(h, l, kBlock, o); },
    };
}

// Sign-extended, a negative length would ask for gigabytes.
TEST_F(LegacyBadInput, NegativeLengthsAreRefusedBeforeAnythingIsSent) {
    alignas(8) uint8_t out[kOutputRoom];
    // The two ends of the negative range. -32768 has no positive counterpart in 16 bits, so a
    // check that negates the value and narrows it again would let it through.
    for (int16_t length : {int16_t{-1}, int16_t{-32768}}) {
        for (const auto& call : everyFunctionWithALength()) {
            std::memset(out, kUntouched, sizeof out);
            // The handle is open and the pointers are not null, which leaves the length as the
            // reason for the refusal.
            EXPECT_EQ(call(handle, length, out), ErrDataLength) << length;
            // For the writing functions the buffer is their input, which must come back unchanged
            // too.
            EXPECT_EQ(std::count(out, out + sizeof out, kUntouched), static_cast<long>(sizeof out));
        }
    }
    EXPECT_TRUE(sentCodes().empty());
}

// The handle is looked up before the other arguments are checked: a handle
// no reader has answers ErrInvalidHandle with a null output or a negative
// length too. The PIN entry's text, an odd number of UID digits and a
// sector above the last are refused before the look-up.
TEST_F(LegacyBadInput, AStrayHandleIsAnsweredBeforeABadArgument) {
    for (const Case& c : everyFunctionWithAHandle()) {
        // The PIN entry refuses a null text before it looks the handle up, so it would not give
        // the answer expected here; it has its own check below.
        if (!c.writes || std::strcmp(c.name, "get_keyboard_input") == 0) continue;
        // Both the handle and the output are bad, so the code that comes back tells which check
        // ran first.
        EXPECT_EQ(c.call(kNeverOpened, nullptr), ErrInvalidHandle) << c.name;
    }
    // The null here is an input, the serial number, which the loop above does not reach because
    // this function has no outputs.
    EXPECT_EQ(swr_snr(kNeverOpened, 16, nullptr), ErrInvalidHandle);
    alignas(8) uint8_t out[kOutputRoom];
    // The buffer is left unfilled, as just the returned code is checked.
    for (const auto& call : everyFunctionWithALength()) EXPECT_EQ(call(kNeverOpened, -1, out), ErrInvalidHandle);
    // The request and both outputs are null together, with a length that would be fine, and the
    // handle still decides the answer.
    EXPECT_EQ(zt_cpu_apdu(kNeverOpened, 0, nullptr, 5, nullptr, nullptr), ErrInvalidHandle);

    // Same arguments as in the table except for the null text, so it is the text that is refused.
    EXPECT_EQ(get_keyboard_input(kNeverOpened, 6, 5, 0, kData, nullptr), ErrParameter);
    // Five digits do not make whole bytes. The null output is not what is refused: in the loop
    // above the same function with eight digits and a null output answers ErrInvalidHandle.
    EXPECT_EQ(zt_mifare_select(kNeverOpened, "12ABC", nullptr), ErrParameter);
    // The largest MIFARE Classic card has sectors 0 to 39, so 40 is the first one past the end.
    // Sector 1 with the same key gets as far as the handle in the stale handle test.
    EXPECT_EQ(zt_mifare_authentication(kNeverOpened, 0, 40, "FFFFFFFFFFFF"), ErrSectorNumber);
}

}  // namespace
}  // namespace zt::test
