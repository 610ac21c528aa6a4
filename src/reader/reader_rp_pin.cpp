// The RP PIN pad: key download and activation, and PIN entry, either in one
// blocking call (the device waits for the user) or started and then polled.
#include <array>
#include <utility>

#include "command/rp_codes.h"
#include "common/hex.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

constexpr uint8_t kHexDelivered = 0x80;
constexpr uint8_t kCountMask = 0x7F;
// The byte that asks the device to collect the PIN for PassGetInput's caller.
constexpr uint8_t kPinEntryMode = 3;
constexpr uint8_t kPromptLine = 2;
constexpr uint8_t kPromptColumn = 1;

struct Prompt {
    uint8_t prompt;
    uint8_t fixedMessage;
};

// Prompts that come with a fixed LCD message; any prompt still picks a voice.
constexpr std::array<Prompt, 4> kPromptMessages{{{1, 5}, {2, 10}, {3, 11}, {4, 12}}};

bool isPadKeyLength(std::size_t length) { return length == 8 || length == 16 || length == 24; }

// The text must decode, digit pair by digit pair, to exactly half its length.
int32_t decodeKeyText(const std::string& keyHex, Bytes& key) {
    const std::size_t expected = keyHex.size() / 2;
    Bytes decoded;
    const int32_t count = parseHexText(keyHex, decoded);
    if (count <= 0 || static_cast<std::size_t>(count) != expected) return ErrParameter;
    key = std::move(decoded);
    return ResultOk;
}

Bytes keyRequest(Bytes prefix, const Bytes& key) {
    prefix.push_back(static_cast<uint8_t>(key.size()));
    prefix.insert(prefix.end(), key.begin(), key.end());
    return prefix;
}

// Appends the PIN the device reported: either the characters themselves or,
// with the high bit set, the bytes that follow as hexadecimal text. A count
// that promises more characters than arrived is a malformed answer.
int32_t appendPinAnswer(const Bytes& answer, std::string& text) {
    const uint8_t first = answer[0];
    if (first & kHexDelivered) {
        const std::size_t count = (answer.size() - 1) % 256;
        std::string hex(2 * count, '\0');
        bytesToHex(answer.data() + 1, hex.data(), count);
        text += hex;
        return ResultOk;
    }
    const std::size_t count = first & kCountMask;
    if (count > answer.size() - 1) return ErrFrameFormat;
    text.append(answer.begin() + 1, answer.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    return ResultOk;
}

}  // namespace

int32_t ReaderRP::KeyPadDownLoadMasterKeyAsc(uint8_t index, const Bytes& key) {
    if (!isPadKeyLength(key.size())) return ErrParameter;
    return rpdevice::SendOnly(*this, rp::kKeyPadDownLoadMasterKey, keyRequest({index}, key));
}

int32_t ReaderRP::KeyPadDownLoadMasterKey(uint8_t index, const std::string& keyHex) {
    Bytes key;
    const int32_t decoded = decodeKeyText(keyHex, key);
    if (decoded < 0) return decoded;
    return KeyPadDownLoadMasterKeyAsc(index, key);
}

int32_t ReaderRP::KeyPadDownLoadWorkkeyAsc(uint8_t masterIndex, uint8_t workIndex, const Bytes& key) {
    if (!isPadKeyLength(key.size())) return ErrParameter;
    return rpdevice::SendOnly(*this, rp::kKeyPadDownLoadWorkkey, keyRequest({masterIndex, workIndex}, key));
}

int32_t ReaderRP::KeyPadDownLoadWorkkey(uint8_t masterIndex, uint8_t workIndex, const std::string& keyHex) {
    Bytes key;
    const int32_t decoded = decodeKeyText(keyHex, key);
    if (decoded < 0) return decoded;
    return KeyPadDownLoadWorkkeyAsc(masterIndex, workIndex, key);
}

int32_t ReaderRP::KeyPadActiveKey(uint8_t masterIndex, uint8_t workIndex) {
    return rpdevice::SendOnly(*this, rp::kKeyPadActiveKey, {masterIndex, workIndex});
}

int32_t ReaderRP::PassGetInputExt(uint8_t timeout, uint8_t prompt, uint8_t third, std::string& text) {
    // The prompt on the LCD and the voice are a courtesy: the PIN entry
    // goes ahead whatever they answered.
    for (const Prompt& entry : kPromptMessages) {
        if (entry.prompt != prompt) continue;
        LcdClear(kPromptLine);
        LcdDispFixedInfo(kPromptLine, kPromptColumn, entry.fixedMessage);
    }
    VoiceControl(prompt);
    return PassGetInput(timeout, kPinEntryMode, third, text);
}

int32_t ReaderRP::PassGetInput(uint8_t timeout, uint8_t second, uint8_t third, std::string& text) {
    if (!rpdevice::TransportIsOpen(Impl())) return ErrPortNotOpen;
    rpdevice::Answer answer{ResultOk, {}};
    {
        rpdevice::UserWaitTimeout wait(Impl(), timeout);
        answer = rpdevice::Send(*this, rp::kPassGetInput, {third, timeout, second});
    }
    if (answer.result < 0) return answer.result;
    if (answer.data.empty()) return ErrFrameFormat;
    const int32_t decoded = appendPinAnswer(answer.data, text);
    return decoded < 0 ? decoded : ResultOk;
}

int32_t ReaderRP::PassIn(uint8_t timeout, uint8_t second, uint8_t third) {
    return rpdevice::SendOnly(*this, rp::kPassIn, {third, timeout, second});
}

int32_t ReaderRP::PassGet(std::string& text) {
    rpdevice::Answer answer = rpdevice::Send(*this, rp::kPassGet);
    if (answer.result == ErrPinIncomplete) {
        // The device is still collecting keys: show one star per key so far.
        if (answer.data.empty()) return ErrFrameFormat;
        text.append(answer.data[0] & kCountMask, '*');
        return ErrPinIncomplete;
    }
    if (answer.result < 0) return answer.result;
    if (answer.data.size() < 2) return ResultOk;
    const int32_t decoded = appendPinAnswer(answer.data, text);
    return decoded < 0 ? decoded : ResultOk;
}

int32_t ReaderRP::PassCancel() { return rpdevice::SendOnly(*this, rp::kPassCancel); }

}  // namespace zt::reader
