/*
 * Plays back scripted PIN entries and keeps the keys that encipher them. Entries wait in one
 * queue, consumed either by EnterBlocking in a single call or by Start followed by repeated Poll
 * calls. Both ways end in finish, which gives the status and, for a confirmed entry, the answer
 * bytes. Before a PIN can be enciphered, a master key must be loaded, then a work key under it,
 * and that pair activated.
 */
#include "pin_pad.h"

#include <algorithm>

#include "common/result_codes.h"
#include "crypto/des_crypt.h"
#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

// Set in the first answer byte when an enciphered block follows. Plain counts stop at 0x7F so that
// they never set it.
constexpr uint8_t kHexFlag = 0x80;
constexpr std::size_t kMaxCount = 0x7F;
// Two nibbles of header and 14 digits fill the 16 nibbles of the 8-byte block.
constexpr std::size_t kMaxPinDigits = 14;

bool allDigits(const std::string& text) {
    // The empty check matters: all_of is true for an empty string.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Used for unconfirmed entries only; whatever is not a cancellation counts as a timeout.
uint16_t outcomeStatus(PinOutcome outcome) {
    return outcome == PinOutcome::Cancelled ? st::kPinCancelled : st::kPinTimeout;
}

// Single DES for an 8-byte key, triple DES for 16 or 24 bytes.
bool runCipher(bool encrypt, ByteView key, ByteView data, Bytes& out) {
    const uint32_t mode = key.size() == 8 ? (encrypt ? crypto::kDesModeEncrypt : crypto::kDesModeDecrypt)
                                          : (encrypt ? crypto::kTripleDesModeEncrypt : crypto::kTripleDesModeDecrypt);
    return crypto::DesCrypt(mode, key, data, out) == ResultOk;
}

}  // namespace

void PinPad::QueueEntry(PinEntry entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
}

std::size_t PinPad::PendingEntries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

uint16_t PinPad::LoadMasterKey(uint8_t index, ByteView key) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces a key already at this index. Work keys loaded under the old one stay as they are.
    masterKeys_[index] = Bytes(key.begin(), key.end());
    return st::kOk;
}

// Work keys arrive enciphered under their master key.
uint16_t PinPad::LoadWorkKey(uint8_t masterIndex, uint8_t workIndex, ByteView enciphered) {
    std::lock_guard<std::mutex> guard(lock_);
    auto master = masterKeys_.find(masterIndex);
    if (master == masterKeys_.end()) return st::kMissingKey;
    Bytes key;
    // On failure an earlier work key in this slot stays in place.
    if (!runCipher(false, master->second, enciphered, key)) return st::kParameter;
    workKeys_[{masterIndex, workIndex}] = std::move(key);
    return st::kOk;
}

uint16_t PinPad::Activate(uint8_t masterIndex, uint8_t workIndex) {
    std::lock_guard<std::mutex> guard(lock_);
    if (workKeys_.find({masterIndex, workIndex}) == workKeys_.end()) return st::kMissingKey;
    // Stores the indices, not the key, so reloading this work key takes effect without a new
    // activation.
    active_ = std::make_pair(masterIndex, workIndex);
    return st::kOk;
}

std::optional<Bytes> PinPad::MasterKey(uint8_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = masterKeys_.find(index);
    if (found == masterKeys_.end()) return std::nullopt;
    return found->second;
}

std::optional<Bytes> PinPad::WorkKey(uint8_t masterIndex, uint8_t workIndex) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = workKeys_.find({masterIndex, workIndex});
    if (found == workKeys_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::pair<uint8_t, uint8_t>> PinPad::ActiveKey() const {
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

// "1234" becomes the nibbles 0 4 1 2 3 4 and the block 04 12 34 FF FF FF FF FF, which is then
// enciphered. An empty result means failure.
Bytes PinPad::EncipherPin(const std::string& digits, ByteView key) {
    if (!allDigits(digits) || digits.size() > kMaxPinDigits) return {};
    // Nibbles: 0, length, the digits, F filling the 16 nibbles.
    Bytes block(8, 0xFF);
    // The length is written as one hex digit: 4 gives '4', 12 gives 'C'.
    std::string nibbles = std::string(1, '0') + static_cast<char>(digits.size() < 10 ? '0' + digits.size()
                                                                                     : 'A' + digits.size() - 10) +
                          digits;
    auto value = [](char c) -> uint8_t { return c <= '9' ? static_cast<uint8_t>(c - '0') : static_cast<uint8_t>(c - 'A' + 10); };
    for (std::size_t i = 0; i < nibbles.size(); ++i) {
        // Each step replaces one half of the byte and keeps the other, so after an odd number of
        // digits the low half stays F: "12345" ends in 5F.
        uint8_t& b = block[i / 2];
        if (i % 2 == 0) {
            b = static_cast<uint8_t>((value(nibbles[i]) << 4) | (b & 0x0F));
        } else {
            b = static_cast<uint8_t>((b & 0xF0) | value(nibbles[i]));
        }
    }
    Bytes sealed;
    if (!runCipher(true, key, block, sealed)) return {};
    return sealed;
}

// Called with lock_ held. Four digits under an active key give 0x84 and the cipher block; with no
// active key they give 0x04 and the four characters.
Bytes PinPad::pinAnswer(const std::string& keys) const {
    if (active_ && allDigits(keys)) {
        auto work = workKeys_.find(*active_);
        Bytes sealed = work == workKeys_.end() ? Bytes{} : EncipherPin(keys, work->second);
        if (!sealed.empty()) {
            Bytes answer{static_cast<uint8_t>(kHexFlag | keys.size())};
            answer.insert(answer.end(), sealed.begin(), sealed.end());
            return answer;
        }
    }
    const std::size_t count = std::min(keys.size(), kMaxCount);
    Bytes answer{static_cast<uint8_t>(count)};
    answer.insert(answer.end(), keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
    return answer;
}

uint16_t PinPad::finish(const PinEntry& entry, Bytes& answer) const {
    // `answer` is left untouched when the entry was not confirmed.
    if (entry.outcome != PinOutcome::Confirmed) return outcomeStatus(entry.outcome);
    answer = pinAnswer(entry.keys);
    return st::kOk;
}

uint16_t PinPad::EnterBlocking(Bytes& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    // Nobody at the keypad: the entry runs out of time.
    if (entries_.empty()) return st::kPinTimeout;
    PinEntry entry = std::move(entries_.front());
    entries_.pop_front();
    return finish(entry, answer);
}

// Takes the script from the queue now, so an entry queued later does not join this one. Starting
// again during an entry discards the script in progress.
uint16_t PinPad::Start() {
    std::lock_guard<std::mutex> guard(lock_);
    inEntry_ = true;
    polls_ = 0;
    current_.reset();
    if (!entries_.empty()) {
        current_ = std::move(entries_.front());
        entries_.pop_front();
    }
    return st::kOk;
}

uint16_t PinPad::Poll(Bytes& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!inEntry_) return st::kNotInPinEntry;
    // Without a scripted person the entry stays open with no key pressed.
    if (!current_ || polls_ < current_->incompletePolls) {
        // One more key shows at each poll. With keys "1234" and incompletePolls 3, the polls
        // report 1, 2 and 3, and the fourth returns the result.
        const std::size_t typed = current_ ? std::min<std::size_t>(current_->keys.size(), polls_ + 1) : 0;
        ++polls_;
        answer = {static_cast<uint8_t>(std::min(typed, kMaxCount))};
        return st::kPinIncomplete;
    }
    // The entry closes with its result, so a further Poll answers kNotInPinEntry until the next
    // Start.
    inEntry_ = false;
    PinEntry entry = std::move(*current_);
    current_.reset();
    return finish(entry, answer);
}

// The script in progress is dropped, not put back in the queue. Succeeds with no entry running
// too.
uint16_t PinPad::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    inEntry_ = false;
    current_.reset();
    return st::kOk;
}

bool PinPad::InEntry() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inEntry_;
}

}  // namespace zt::sim
