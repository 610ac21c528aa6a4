/*
 * Checks one host frame, runs its command against the card in the field and wraps the result in a
 * chip frame. Handle logs the command, looks for a matching fault rule, finds the handler in
 * kCommands and passes the handler's bytes to answerWith. The handlers share targetActive and
 * isoDep_: listTarget sets them, while release, Place and switching the field off clear them. A
 * host must therefore list the target before it exchanges data, and isoDep_ then decides whether
 * the data goes to the CPU card or to mifareCommand.
 */
#include "dp_front_end.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

namespace cs = chipstatus;

const Bytes kAck{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
const Bytes kNack{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
const Bytes kErrorFrame{0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};
constexpr uint8_t kHostToChip = 0xD4;
constexpr uint8_t kChipToHost = 0xD5;
constexpr uint8_t kAutomaticRats = 0x10;
constexpr uint8_t kRfFieldItem = 0x01;
constexpr uint8_t kTarget = 0x01;
constexpr std::size_t kMifareKey = 6;

uint8_t sumOf(ByteView bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

// Card outcomes (reader status words of the card models) as chip statuses.
uint8_t chipStatusOf(uint16_t cardStatus) {
    // Outcomes not named here, among them the kParameter that mifareCommand starts from, become
    // kCardRefused.
    switch (cardStatus) {
        case rpstatus::kOk:
            return cs::kOk;
        case rpstatus::kVerify:
            return cs::kAuthFailed;
        case rpstatus::kNoCard:
            return cs::kTargetSilent;
        default:
            return cs::kCardRefused;
    }
}

// The command bytes of a well-formed host frame.
std::optional<ByteView> commandBytesOf(ByteView frame) {
    // Eight bytes is the shortest frame: 00 00 FF, LEN, LCS, TFI, one command byte and DCS. The
    // size test comes first because the other tests index into the frame.
    if (frame.size() < 8 || frame[0] != 0x00 || frame[1] != 0x00 || frame[2] != 0xFF) return std::nullopt;
    const uint8_t len = frame[3];
    if (static_cast<uint8_t>(len + frame[4]) != 0 || len < 2 || frame.size() != 6u + len) return std::nullopt;
    const ByteView body = frame.subspan(5, len + 1u);  // TFI, command bytes, DCS
    if (body[0] != kHostToChip || sumOf(body) != 0) return std::nullopt;
    // The view points into the caller's frame. LEN is at least 2, so it holds at least the command
    // code, which Handle reads unchecked.
    return frame.subspan(6, len - 1u);
}

}  // namespace

// Handlers index their parameters without checking, so minLength must cover each byte a handler
// reads unconditionally; rfConfiguration, for one, reads two.
const DpFrontEnd::Entry DpFrontEnd::kCommands[] = {
    {0x12, 1, &DpFrontEnd::setParameters},
    {0x32, 2, &DpFrontEnd::rfConfiguration},
    {0x40, 1, &DpFrontEnd::dataExchange},
    {0x4A, 2, &DpFrontEnd::listTarget},
    {0x52, 1, &DpFrontEnd::release},
};

// A null `card` empties the field. Either way the activation is void, and the host has to list the
// target again; the field and parameter settings stay as they were.
void DpFrontEnd::Place(std::shared_ptr<MifareClassicCard> card, std::shared_ptr<CpuCard> apduCard) {
    card_ = std::move(card);
    apduCard_ = std::move(apduCard);
    if (card_) card_->Reset();
    isoDep_ = false;
    state_.targetActive = false;
}

void DpFrontEnd::InjectFault(ChipFaultRule rule) {
    // A rule with zero times would never run out, since takeFault counts down positive values
    // only.
    if (rule.times != 0) faults_.push_back(rule);
}

void DpFrontEnd::ClearFaults() { faults_.clear(); }

std::optional<ChipFaultRule> DpFrontEnd::takeFault(uint8_t command) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->command && *it->command != command) continue;
        // Copied before the erase below invalidates the iterator. A rule with times = 2 is
        // returned twice and removed on the second match; a negative count is left alone.
        ChipFaultRule rule = *it;
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return rule;
    }
    return std::nullopt;
}

Bytes DpFrontEnd::Handle(ByteView chipFrame) {
    const std::optional<ByteView> commandBytes = commandBytesOf(chipFrame);
    if (!commandBytes) return kNack;
    state_.commands.emplace_back(commandBytes->begin(), commandBytes->end());
    const uint8_t command = (*commandBytes)[0];
    const ByteView parameters = commandBytes->subspan(1);

    // Taken only after the frame has passed its checks, so a malformed frame uses up no rule. The
    // three faults handled next return before the handler runs and leave the card untouched; those
    // applied in answerWith spoil only the answer to a command that did run.
    const std::optional<ChipFaultRule> fault = takeFault(command);
    if (fault && fault->fault == ChipFault::Nack) return kNack;
    if (fault && fault->fault == ChipFault::ErrorFrame) return kErrorFrame;
    if (fault && fault->fault == ChipFault::Silent) return {};

    const Entry* entry = nullptr;
    for (const Entry& e : kCommands)
        if (e.command == command) entry = &e;
    if (!entry || parameters.size() < entry->minLength) return kErrorFrame;
    if (fault && fault->fault == ChipFault::ExchangeStatus && command == 0x40)
        return answerWith(command, {fault->status}, fault);
    return answerWith(command, (this->*entry->handler)(parameters), fault);
}

Bytes DpFrontEnd::answerWith(uint8_t command, const Bytes& answer, const std::optional<ChipFaultRule>& fault) const {
    const auto is = [&](ChipFault f) { return fault && fault->fault == f; };
    Bytes body{kChipToHost, static_cast<uint8_t>(command + (is(ChipFault::WrongResponseCode) ? 2 : 1))};
    body.insert(body.end(), answer.begin(), answer.end());
    // LEN counts TFI, the response code and the answer. A release answers D5 53 00, so LEN is 03,
    // LCS FD and DCS D8.
    const auto len = static_cast<uint8_t>(body.size());

    Bytes out = is(ChipFault::NoAck) ? Bytes{} : kAck;
    out.insert(out.end(), {0x00, 0x00, 0xFF, len, static_cast<uint8_t>(-len + (is(ChipFault::BadLengthSum) ? 1 : 0))});
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(static_cast<uint8_t>(-sumOf(body) + (is(ChipFault::BadSum) ? 1 : 0)));
    out.push_back(0x00);
    if (is(ChipFault::CutShort)) out.resize(out.size() - 2);
    return out;
}

// One passive Type A target at 106 kbit/s: number of targets, target
// number, ATQA (high byte first), SAK, UID length, UID, and the ATS when the
// chip ran RATS.
Bytes DpFrontEnd::listTarget(ByteView) {
    // Switching the field on powers the card up afresh, so state from before is dropped; with the
    // field already on, the card keeps its state.
    if (!state_.fieldOn && card_) card_->Reset();
    state_.fieldOn = true;
    state_.targetActive = false;
    isoDep_ = false;
    if (!card_ || !card_->Request(false)) return {0x00};
    const std::optional<Bytes> uid = card_->Anticollision();
    if (!uid || !card_->Select(*uid)) return {0x00};

    Bytes answer{0x01, kTarget};
    appendBe16(answer, card_->Atqa());
    answer.push_back(card_->Sak());
    answer.push_back(static_cast<uint8_t>(uid->size()));
    answer.insert(answer.end(), uid->begin(), uid->end());
    const Bytes ats = card_->Ats();
    // Without the RATS bit or an ATS, isoDep_ stays false and later exchanges are treated as
    // Mifare commands, even when an APDU card is present.
    if ((state_.parameters & kAutomaticRats) && !ats.empty()) {
        answer.insert(answer.end(), ats.begin(), ats.end());
        isoDep_ = true;
        if (apduCard_) apduCard_->Reset();
    }
    state_.targetActive = true;
    return answer;
}

Bytes DpFrontEnd::rfConfiguration(ByteView parameters) {
    // Other configuration items are accepted without effect and get an answer with no data bytes.
    if (parameters[0] != kRfFieldItem) return {};
    state_.fieldOn = (parameters[1] & 0x01) != 0;
    if (!state_.fieldOn) {
        // The card loses its power with the field.
        if (card_) card_->Reset();
        if (apduCard_) apduCard_->PowerDown();
        state_.targetActive = false;
        isoDep_ = false;
    }
    return {};
}

Bytes DpFrontEnd::setParameters(ByteView parameters) {
    // Takes effect at the next listTarget; a target already activated keeps its mode.
    state_.parameters = parameters[0];
    return {};
}

Bytes DpFrontEnd::release(ByteView) {
    state_.targetActive = false;
    isoDep_ = false;
    return {cs::kOk};
}

Bytes DpFrontEnd::dataExchange(ByteView parameters) {
    if (parameters[0] != kTarget || !state_.targetActive || !card_) return {cs::kNoTarget};
    const ByteView data = parameters.subspan(1);
    // kCommands guarantees only the target number, so this test is what lets mifareCommand read
    // its first byte.
    if (data.empty()) return {cs::kCardRefused};
    if (isoDep_ && apduCard_) {
        // The chip status is kOk whatever the card responds; an APDU's own outcome is found in the
        // response bytes after it.
        Bytes answer{cs::kOk};
        const Bytes response = apduCard_->Transmit(data);
        answer.insert(answer.end(), response.begin(), response.end());
        return answer;
    }
    return mifareCommand(data);
}

// Mifare Classic commands: c, block number, then what c takes.
Bytes DpFrontEnd::mifareCommand(ByteView command) {
    const uint8_t c = command[0];
    const auto sized = [&](std::size_t n) { return command.size() == n; };
    if (command.size() < 2) return {cs::kCardRefused};
    const int block = command[1];
    // A wrong length or an unknown command leaves this value in place, which ends as kCardRefused.
    uint16_t outcome = rpstatus::kParameter;
    Bytes data;
    switch (c) {
        case 0x60:
        case 0x61: {
            if (command.size() < 2 + kMifareKey + 4) break;
            // All bytes after the key are taken as the UID and must match the card's in length and
            // content. With a 4-byte UID the command has 2 + 6 + 4 = 12 bytes. A mismatch returns
            // before Authenticate is called.
            const ByteView uid = command.subspan(2 + kMifareKey);
            const Bytes cardUid = card_->Uid();
            if (!std::equal(uid.begin(), uid.end(), cardUid.begin(), cardUid.end())) return {cs::kAuthFailed};
            MifareKey key{};
            std::copy_n(command.begin() + 2, kMifareKey, key.begin());
            outcome = card_->Authenticate(c == 0x61 ? MifareClassicCard::kKeyB : MifareClassicCard::kKeyA, block, key);
            break;
        }
        case 0x30:
            if (sized(2)) outcome = card_->ReadBlock(block, data);
            break;
        case 0xA0:
            if (sized(18)) outcome = card_->WriteBlock(block, command.subspan(2));
            break;
        case 0xC1:
        case 0xC0:
            if (!sized(6)) break;
            // The operand is four bytes, low byte first: 0A 00 00 00 changes the value by 10.
            outcome = c == 0xC1 ? card_->Increment(block, static_cast<int32_t>(readLe32(command, 2)))
                                : card_->Decrement(block, static_cast<int32_t>(readLe32(command, 2)));
            break;
        case 0xC2:
            if (sized(2)) outcome = card_->Restore(block);
            break;
        case 0xB0:
            if (sized(2)) outcome = card_->Transfer(block);
            break;
        default:
            break;
    }
    Bytes answer{chipStatusOf(outcome)};
    if (outcome == rpstatus::kOk) answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

}  // namespace zt::sim
