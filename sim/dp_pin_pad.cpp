/*
 * Plays the PIN pad of a DP reader from a queue of scripted entries. The three ways of reading an
 * entry all draw on nextKeys, which uses up one entry, reports a cancel or time-out and cuts the
 * keys to the set-up length. Length, ciphering and key stay in force from one entry to the next,
 * so the host sets them before it reads.
 */
#include "dp_pin_pad.h"

#include <algorithm>
#include <string>

#include "common/result_codes.h"
#include "crypto/des_crypt.h"
#include "dp_status.h"

namespace zt::sim {
namespace {

namespace st = dpstatus;

constexpr uint8_t kCipheredFlag = 0xFF;
constexpr uint8_t kPlainFlag = 0x00;
constexpr uint8_t kEntryEnd = 0x0D;
constexpr std::size_t kKeySize = 8;
constexpr std::size_t kCipherBlock = 8;

}  // namespace

uint8_t DpPinPad::Setup(uint8_t length, uint8_t timeoutSeconds) {
    state_.length = length;
    state_.timeoutSeconds = timeoutSeconds;
    return st::kOk;
}

uint8_t DpPinPad::SetCiphering(uint8_t flag) {
    // Any flag other than 0xFF turns ciphering off; no value is refused.
    state_.ciphered = flag == kCipheredFlag;
    return st::kOk;
}

uint8_t DpPinPad::DownloadKey(ByteView keyAndTrailer) {
    // A download of the wrong size leaves the earlier key and trailer in place.
    if (keyAndTrailer.size() != kKeySize + 1) return st::kParameter;
    state_.key.assign(keyAndTrailer.begin(), keyAndTrailer.begin() + kKeySize);
    state_.keyTrailer = keyAndTrailer[kKeySize];
    return st::kOk;
}

uint8_t DpPinPad::nextKeys(std::string& keys) {
    if (entries_.empty()) return st::kPinTimedOut;
    const PinEntry entry = entries_.front();
    // The entry is removed before its outcome is looked at, so a cancelled one is used up too and
    // the next read gets the following entry.
    entries_.pop_front();
    if (entry.outcome == PinOutcome::Cancelled) return st::kPinCancelled;
    if (entry.outcome == PinOutcome::TimedOut) return st::kPinTimedOut;
    keys = entry.keys;
    if (state_.length > 0 && keys.size() > state_.length) keys.resize(state_.length);
    return st::kOk;
}

uint8_t DpPinPad::ReadPin(Bytes& answer) {
    std::string keys;
    if (uint8_t status = nextKeys(keys)) return status;
    Bytes pin(keys.begin(), keys.end());
    if (!state_.ciphered) {
        answer = {kPlainFlag, static_cast<uint8_t>(pin.size())};
        answer.insert(answer.end(), pin.begin(), pin.end());
        return st::kOk;
    }
    // The PIN is filled up to whole blocks: 4 keys give 8 bytes, 8 stay 8 and 9 give 16. Rounding
    // alone would leave an empty PIN at 0, so the maximum makes it one full block of filler.
    pin.resize(std::max<std::size_t>(kCipherBlock, (pin.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock), 0xFF);
    Bytes cipher;
    if (crypto::DesCrypt(crypto::kDesModeEncrypt, state_.key, pin, cipher) != ResultOk) return st::kCardError;
    answer = {kCipheredFlag, static_cast<uint8_t>(cipher.size())};
    answer.insert(answer.end(), cipher.begin(), cipher.end());
    return st::kOk;
}

uint8_t DpPinPad::PadEntry(uint8_t prompt, Bytes& answer) {
    const uint8_t status = PromptEntry(prompt, answer);
    // The end byte is added only on success; after a cancel or time-out the caller's answer stays
    // as it was.
    if (status == st::kOk) answer.push_back(kEntryEnd);
    return status;
}

uint8_t DpPinPad::PromptEntry(uint8_t prompt, Bytes& answer) {
    // The prompt is recorded before the entry is taken, so it shows up in the state even when the
    // entry fails.
    state_.prompts.push_back(prompt);
    std::string keys;
    if (uint8_t status = nextKeys(keys)) return status;
    answer.assign(keys.begin(), keys.end());
    return st::kOk;
}

}  // namespace zt::sim
