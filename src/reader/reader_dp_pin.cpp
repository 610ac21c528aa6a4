// DP PIN entry. Readers whose version starts with "DP" have a PIN pad that
// prompts by itself; on the others the library shows the prompt, plays the
// voice and reads the PIN through the reader's own keys, plain or ciphered
// with the process-wide PIN key.
#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "command/dp_codes.h"
#include "crypto/des_crypt.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;
using dpdevice::Answer;

constexpr std::size_t kPinKeySize = 8;
using PinKey = std::array<uint8_t, kPinKeySize>;

// One key for all DP readers of the process: a key downloaded through one
// reader still deciphers on another. The lock keeps a download on one
// thread from tearing the key another thread deciphers with.
std::mutex pinKeyLock;
PinKey storedPinKey{};

void storePinKey(ByteView key) {
    std::lock_guard<std::mutex> guard(pinKeyLock);
    std::copy(key.begin(), key.end(), storedPinKey.begin());
}

PinKey loadPinKey() {
    std::lock_guard<std::mutex> guard(pinKeyLock);
    return storedPinKey;
}

constexpr uint8_t kUseKey = 1;
constexpr uint8_t kCipheringOn = 0xFF;
constexpr uint8_t kCipheringOff = 0x00;
// The device wants nine bytes after the key download's header; only the
// first eight are the key.
constexpr uint8_t kKeyDownloadFiller = 0x00;

// PIN answer: a first byte (0xFF when ciphered), one more byte, then the PIN.
constexpr uint8_t kCipheredAnswer = 0xFF;
constexpr std::size_t kPinAnswerHead = 2;
// The PIN pad ends the entered text with a carriage return.
constexpr uint8_t kPinPadEnd = 0x0D;

constexpr std::string_view kPinPadVersion = "DP";

struct PromptByte {
    uint8_t prompt;
    uint8_t code;
};

// Prompt bytes of the PIN pad entry (any other prompt: 0x81) and of the
// prompt command it falls back to (any other prompt: 0x83).
constexpr std::array<PromptByte, 5> kPinPadPrompts{{{1, 0x82}, {2, 0x81}, {3, 0x84}, {4, 0x85}, {5, 0x83}}};
constexpr uint8_t kPinPadDefaultPrompt = 0x81;
constexpr std::array<PromptByte, 4> kPromptCommandPrompts{{{1, 0x82}, {2, 0x81}, {3, 0x84}, {4, 0x85}}};
constexpr uint8_t kPromptCommandDefault = 0x83;
// The prompt command waits this long for the user, and says so to the device.
constexpr uint8_t kPromptSeconds = 30;

uint8_t promptByte(std::span<const PromptByte> table, uint8_t prompt, uint8_t otherwise) {
    for (const PromptByte& entry : table)
        if (entry.prompt == prompt) return entry.code;
    return otherwise;
}

// PIN pad statuses that the frame protocol passes through as positive
// results, and the codes they stand for.
struct PadStatus {
    int32_t status;
    int32_t result;
};
constexpr std::array<PadStatus, 3> kPinPadStatuses{{{4, -162}, {8, -203}, {9, -161}}};

int32_t mapPinPadStatus(int32_t result) {
    for (const PadStatus& entry : kPinPadStatuses)
        if (entry.status == result) return entry.result;
    return result;
}

struct PinPrompt {
    uint8_t prompt;
    const char* text;  // GBK
};

constexpr std::array<PinPrompt, 4> kPinPrompts{{
    {1, "\xC7\xEB\xCA\xE4\xC8\xEB\xC3\xDC\xC2\xEB"},          // 请输入密码
    {2, "\xC7\xEB\xD4\xD9\xCA\xE4\xC8\xEB\xD2\xBB\xB4\xCE"},  // 请再输入一次
    {3, "\xC7\xEB\xCA\xE4\xC8\xEB\xD4\xAD\xC3\xDC\xC2\xEB"},  // 请输入原密码
    {4, "\xC7\xEB\xCA\xE4\xC8\xEB\xD0\xC2\xC3\xDC\xC2\xEB"},  // 请输入新密码
}};
constexpr uint8_t kPinPromptRow = 2;
constexpr uint8_t kPinPromptColumn = 2;

const char* pinPromptText(uint8_t prompt) {
    for (const PinPrompt& entry : kPinPrompts)
        if (entry.prompt == prompt) return entry.text;
    return nullptr;
}

// One command that waits for the user: the transport's time-out is widened
// to the waiting time for this exchange and put back however it ended.
Answer sendWaiting(Reader& reader, uint8_t seconds, uint32_t code, Bytes request) {
    if (!dpdevice::TransportIsOpen(reader.Impl())) return {ErrPortNotOpen, {}};
    dpdevice::UserWaitTimeout wait(reader.Impl(), seconds);
    return dpdevice::Send(reader, code, std::move(request));
}

int32_t promptCommandEntry(Reader& reader, uint8_t prompt, std::string& text) {
    const uint8_t code = promptByte(kPromptCommandPrompts, prompt, kPromptCommandDefault);
    Answer answer = sendWaiting(reader, kPromptSeconds, dp::kBeep,
                                dp::unitRequest(dp::kReaderUnit, Bytes{code, kPromptSeconds}));
    if (answer.result >= 0) text.assign(answer.data.begin(), answer.data.end());
    return answer.result;
}

int32_t pinPadEntry(Reader& reader, uint8_t timeout, uint8_t prompt, std::string& text) {
    const uint8_t code = promptByte(kPinPadPrompts, prompt, kPinPadDefaultPrompt);
    Answer answer = sendWaiting(reader, timeout, dp::kPinPadEntry,
                                dp::unitRequest(dp::kReaderUnit, Bytes{code, timeout, 0x00}));
    if (answer.result == ResultOk) {
        const auto end = std::find(answer.data.begin(), answer.data.end(), kPinPadEnd);
        text.assign(answer.data.begin(), end);
        return ResultOk;
    }
    const int32_t result = mapPinPadStatus(answer.result);
    if (result == dp::kErrPinPadFallback) return promptCommandEntry(reader, prompt, text);
    return dpdevice::UnlessUnwritten(result);
}

int32_t keyDownload(Reader& reader, ByteView key) {
    const int32_t switched =
        dpdevice::SendOnly(reader, dp::kPinCiphering, dp::unitRequest(dp::kPinPadUnit, Bytes{kCipheringOn}));
    if (switched < 0) return switched;
    Bytes request = dp::unitRequest(dp::kPinPadUnit, key);
    request.push_back(kKeyDownloadFiller);
    return dpdevice::SendOnly(reader, dp::kPinKeyDownload, std::move(request));
}

// The PIN from a PIN answer: the bytes after its head, deciphered with the
// stored key when the answer says they are ciphered; at most `length`
// characters of a deciphered PIN count.
int32_t pinFromAnswer(const Answer& answer, uint16_t length, std::string& text) {
    if (answer.data.size() < kPinAnswerHead) return ErrFrameFormat;
    const ByteView pin = ByteView(answer.data).subspan(kPinAnswerHead);
    if (answer.data[0] != kCipheredAnswer) {
        text.assign(pin.begin(), pin.end());
        return answer.result;
    }
    Bytes plain;
    const PinKey key = loadPinKey();
    const int32_t deciphered = crypto::DesCrypt(crypto::kDesModeDecrypt, key, pin, plain);
    if (deciphered < 0) return deciphered;
    const std::size_t kept = std::min<std::size_t>(length, plain.size());
    text.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(kept));
    return deciphered;
}

}  // namespace

int32_t ReaderDP::LegacyKeyboardInput(uint16_t length, uint8_t timeout, uint8_t useKey, ByteView key,
                                      std::string& text) {
    const bool withKey = useKey == kUseKey;
    if (withKey) {
        if (key.size() != kPinKeySize) return ErrDataLength;
        // Replaced before anything is sent: the key stays even when the
        // device refuses what follows.
        storePinKey(key);
    }
    const auto pinLength = static_cast<uint8_t>(length);
    int32_t result =
        dpdevice::SendOnly(*this, dp::kPinSetup, dp::unitRequest(dp::kPinPadUnit, Bytes{pinLength, timeout}));
    if (result < 0) return result;
    result = withKey ? keyDownload(*this, key)
                     : dpdevice::SendOnly(*this, dp::kPinCiphering,
                                          dp::unitRequest(dp::kPinPadUnit, Bytes{kCipheringOff}));
    if (result < 0) return result;

    const Answer answer = sendWaiting(*this, timeout, dp::kPinRead, dp::unitRequest(dp::kReaderUnit));
    if (answer.result < 0) return answer.result;
    return pinFromAnswer(answer, length, text);
}

int32_t ReaderDP::PassGetInput(uint8_t timeout, uint8_t, uint8_t length, std::string& text) {
    return LegacyKeyboardInput(length, timeout, 0, {}, text);
}

int32_t ReaderDP::PassGetInputExt(uint8_t timeout, uint8_t prompt, uint8_t length, std::string& text) {
    std::string version;
    const int32_t asked = GetHardwareVer(version);
    if (asked < 0) return asked;
    if (version.starts_with(kPinPadVersion)) return pinPadEntry(*this, timeout, prompt, text);

    // The library prompts itself; what the LCD and the voice answer does not
    // stop the PIN entry.
    LcdClear(0);
    const char* promptText = pinPromptText(prompt);
    if (promptText == nullptr) {
        ShowWelcome();
        return dp::kErrUnknownPrompt;
    }
    VoiceControl(prompt);
    ShowText(kPinPromptRow, kPinPromptColumn, promptText);
    const int32_t result = LegacyKeyboardInput(length, timeout, 0, {}, text);
    LcdClear(0);
    ShowWelcome();
    return result;
}

}  // namespace zt::reader
