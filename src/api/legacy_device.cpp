// Legacy exports of the reader itself: identity, beeper, LCD, voice, PIN
// entry, magnetic stripe, configuration area and card status.
#include <algorithm>
#include <string>

#include "api/export_buffers.h"
#include "api/legacy_support.h"
#include "common/bytes.h"
#include "platform/export_alias.h"
#include "reader/reader.h"
#include "reader/reader_dp.h"
#include "ztReader.h"

using namespace zt;
using namespace zt::api::legacy;
using zt::api::withReader;
using zt::reader::AsReaderDP;
using zt::reader::Reader;
using zt::reader::ReaderDP;

namespace {

constexpr char kLibraryVersion[] = "Z&T READER V2.2.0.15";
static_assert(sizeof kLibraryVersion == ZT_LIB_VERSION_SIZE);

// The old beeper call gave only the time, the third of the beeper's bytes;
// the first two are 1.
constexpr uint8_t kBeepFixed = 1;
// The PIN pad's first prompt, the only one the old interface asked for.
constexpr uint8_t kPinPrompt = 1;
// With this `useKey` the older readers take a PIN key of 8 bytes.
constexpr uint8_t kUseKey = 1;
constexpr std::size_t kPinKeyLength = 8;

// The old interface counted LCD rows and columns from 0.
uint8_t countedFromOne(uint8_t zeroBased) { return static_cast<uint8_t>(zeroBased + 1); }

uint8_t lowByte(int16_t value) { return static_cast<uint8_t>(value); }

// Turning cards on and off is the older readers' business; readers of the
// newer generation manage card power themselves.
int32_t turnOn(Reader& reader) {
    ReaderDP* dp = AsReaderDP(reader);
    return dp != nullptr ? dp->LegacyTurnOn() : ResultOk;
}

int32_t cardStatusWord(Reader& reader, int16_t& status) {
    if (ReaderDP* dp = AsReaderDP(reader)) {
        uint16_t delivered = 0;
        const int32_t result = dp->LegacyGetStatus(delivered);
        if (result >= 0) status = static_cast<int16_t>(delivered);
        return result;
    }
    int32_t delivered = 0;
    const int32_t result = reader.GetCardStatus(0, delivered);
    // Written whatever the result: old applications read it unconditionally.
    status = static_cast<int16_t>(delivered);
    return result;
}

// The older readers take the first `length` characters, which must be
// exactly 16; the newer ones the whole text.
int32_t writeSerialNumber(Reader& reader, int16_t length, const char* text) {
    ReaderDP* dp = AsReaderDP(reader);
    if (dp == nullptr) return reader.WriteSerialNumber(text);
    const char* end = isNegative(length) ? text : std::find(text, text + length, '\0');
    return dp->LegacyWriteSerialNumber(std::string(text, end));
}

// The older readers run the PIN entry themselves and may decipher the PIN
// with a key of the caller's.
int32_t keyboardInput(ReaderDP& reader, int16_t length, uint8_t timeout, uint8_t useKey, const uint8_t* key,
                      char* text) {
    if (useKey == kUseKey && key == nullptr) return ErrParameter;
    const ByteView pinKey = useKey == kUseKey ? ByteView(key, kPinKeyLength) : ByteView{};
    std::string entered;
    const int32_t result =
        reader.LegacyKeyboardInput(static_cast<uint16_t>(length), timeout, useKey, pinKey, entered);
    if (result < 0) return result;
    const int32_t copied = api::copyText(entered, text, ZT_PIN_TEXT_SIZE);
    return copied < 0 ? copied : result;
}

}  // namespace

extern "C" int16_t srd_ver(uint64_t handle, int16_t, char* text) {
    return runOnReader(handle, [&](Reader&) { return zeroOnSuccess(ztDevGetHardwareVer(handle, text)); });
}

extern "C" int16_t srd_snr(uint64_t handle, int16_t, char* text) {
    return runOnReader(handle, [&](Reader&) { return zeroOnSuccess(ztDevGetSerialNumber(handle, text)); });
}

extern "C" int16_t swr_snr(uint64_t handle, int16_t length, const char* text) {
    return runOnReader(handle, [&](Reader& r) -> int32_t {
        if (text == nullptr) return ErrParameter;
        return writeSerialNumber(r, length, text);
    });
}

extern "C" int16_t lib_ver(char* text) {
    return run([&]() -> int32_t {
        if (text == nullptr) return ErrParameter;
        return zeroOnSuccess(api::copyText(kLibraryVersion, text, ZT_LIB_VERSION_SIZE));
    });
}

extern "C" int16_t dv_beep(uint64_t handle, int16_t time) {
    return run([&] { return ztDevBeep(handle, kBeepFixed, kBeepFixed, lowByte(time)); });
}

extern "C" int16_t lcd_display_string(uint64_t handle, uint8_t row, uint8_t column, int16_t, const char* text) {
    return run([&] { return ztLcdDispInfo(handle, countedFromOne(row), countedFromOne(column), text); });
}

extern "C" int16_t lcd_clear(uint64_t handle) {
    return run([&] { return ztLcdClear(handle, 0); });
}

extern "C" int16_t voice_display(uint64_t handle, int16_t voice) {
    return run([&] { return ztVoiceControl(handle, lowByte(voice)); });
}

extern "C" int16_t get_keyboard_input(uint64_t handle, int16_t length, uint8_t timeout, uint8_t useKey,
                                      const uint8_t* key, char* text) {
    return run([&]() -> int32_t {
        if (text == nullptr) return ErrParameter;
        return withReader(handle, [&](Reader& r) {
            if (ReaderDP* dp = AsReaderDP(r)) return keyboardInput(*dp, length, timeout, useKey, key, text);
            return ztPassGetInputExt(handle, timeout, kPinPrompt, lowByte(length), text);
        });
    });
}

extern "C" int16_t read_magnetic_card(uint64_t handle, uint8_t timeout, uint8_t* record) {
    return runOnReader(handle, [&](Reader&) { return ztReadMagCard(handle, timeout, record); });
}

extern "C" int16_t srd_eeprom(uint64_t handle, int16_t offset, int16_t length, uint8_t* data) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (isNegative(length)) return ErrDataLength;
        return ztDevReadConfig(handle, widened(offset), widened(length), data);
    });
}

extern "C" int16_t swr_eeprom(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (isNegative(length)) return ErrDataLength;
        return ztDevWriteConfig(handle, widened(offset), widened(length), data);
    });
}

extern "C" int16_t get_status(uint64_t handle, int16_t* status) {
    return runOnReader(handle, [&](Reader& r) -> int32_t {
        if (status == nullptr) return ErrParameter;
        return cardStatusWord(r, *status);
    });
}
ZT_EXPORT_ALIAS(get_status0, get_status)

extern "C" int16_t turn_on(uint64_t handle) {
    return runOnReader(handle, turnOn);
}
ZT_EXPORT_ALIAS(turn_off, turn_on)

// The older readers find an SLE4428 card only after its power has been
// switched a few times; other readers skip the switching.
extern "C" int16_t chk_card(uint64_t handle) {
    constexpr int kTurnsBefore = 6;
    constexpr int kTurnsAfter = 15;
    constexpr int16_t kSle4428Found = 31;
    return runOnReader(handle, [&](Reader&) -> int32_t {
        // turn_on is turn_off: one function under both names.
        for (int i = 0; i < kTurnsBefore; ++i) turn_on(handle);
        if (chk_4428(handle) == ResultOk) return kSle4428Found;
        for (int i = 0; i < kTurnsAfter; ++i) turn_on(handle);
        return ErrNoCardDetected;
    });
}
