/*
 * Answers command APDUs from a list of scripted rules, the way a T=0 card would. Transmit records
 * the command, serves GET RESPONSE from the data an earlier answer left pending, and otherwise
 * acts on the first rule that matches. Members that touch the card's state take one non-recursive
 * lock, and the private helpers run under it, so a helper must not call a public member that
 * locks. Rules and their remaining tries outlive a reset or power-down, while pending data does
 * not.
 */
#include "cpu_card.h"

#include <algorithm>

namespace zt::sim {
namespace {

constexpr uint8_t kGetResponseIns = 0xC0;
constexpr uint8_t kMoreData = 0x61;
constexpr uint8_t kWrongLe = 0x6C;
constexpr uint8_t kWrongReference = 0x63;
constexpr int kReferenceTries = 3;

// The size test comes first so that std::equal cannot read past a short APDU. An empty prefix
// matches any APDU.
bool startsWith(ByteView apdu, const Bytes& prefix) {
    return apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin());
}

// Le 0 asks for 256 bytes.
std::size_t leOf(uint8_t le) { return le == 0 ? 256 : le; }

Bytes withSw(Bytes data, uint8_t sw1, uint8_t sw2) {
    data.push_back(sw1);
    data.push_back(sw2);
    return data;
}

Bytes statusOnly(uint8_t sw1, uint8_t sw2) { return {sw1, sw2}; }

}  // namespace

// Twelve bytes, so with the default prefix Reset answers 00 00 0C and then these, fifteen bytes in
// all.
Bytes CpuCard::DefaultAtr() { return {0x3B, 0x68, 0x00, 0x00, 0x5A, 0x54, 0x53, 0x49, 0x4D, 0x30, 0x30, 0x31}; }

CpuCard::CpuCard(Bytes atr) : atr_(std::move(atr)) {}

void CpuCard::SetAtr(Bytes atr) {
    std::lock_guard<std::mutex> guard(lock_);
    atr_ = std::move(atr);
}

Bytes CpuCard::Atr() const {
    std::lock_guard<std::mutex> guard(lock_);
    return atr_;
}

void CpuCard::SetResetRecordPrefix(uint8_t first, Bytes field) {
    std::lock_guard<std::mutex> guard(lock_);
    recordFirst_ = first;
    recordField_ = std::move(field);
}

Bytes CpuCard::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    powered_ = true;
    pending_.clear();
    // Both lengths travel in one byte, so the field and the ATR may hold at most 255 bytes each.
    Bytes record{recordFirst_, static_cast<uint8_t>(recordField_.size())};
    record.insert(record.end(), recordField_.begin(), recordField_.end());
    record.push_back(static_cast<uint8_t>(atr_.size()));
    record.insert(record.end(), atr_.begin(), atr_.end());
    return record;
}

void CpuCard::PowerDown() {
    std::lock_guard<std::mutex> guard(lock_);
    powered_ = false;
    pending_.clear();
}

bool CpuCard::IsPowered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return powered_;
}

void CpuCard::AddAnswer(Bytes command, Bytes response) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({RuleKind::Exact, std::move(command), std::move(response)});
}

// Rules are tried in the order they were added, so a broad prefix hides narrower rules added after
// it.
void CpuCard::AddPrefixAnswer(Bytes prefix, Bytes response) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({RuleKind::Prefix, std::move(prefix), std::move(response)});
}

void CpuCard::AddAnswerViaGetResponse(Bytes command, Bytes data) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({RuleKind::ViaGetResponse, std::move(command), std::move(data)});
}

void CpuCard::AddAnswerWithLe(Bytes header, Bytes data) {
    std::lock_guard<std::mutex> guard(lock_);
    // Cut to four bytes because findRule matches the header as a prefix of a five-byte APDU, whose
    // last byte is Le.
    header.resize(4);
    rules_.push_back({RuleKind::WithLe, std::move(header), std::move(data)});
}

// The command needs at least four bytes, since findRule compares that many without checking its
// length.
void CpuCard::AddReferenceCheck(Bytes command) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({RuleKind::Reference, std::move(command), {}, kReferenceTries});
}

Bytes CpuCard::checkReference(Rule& rule, ByteView apdu) {
    // Tested before the comparison, so even the right command cannot unblock the rule. Three wrong
    // ones give 63 C2, 63 C1 and 63 C0, and after that the answer is 69 83.
    if (rule.triesLeft == 0) return statusOnly(0x69, 0x83);
    if (apdu.size() == rule.match.size() && std::equal(apdu.begin(), apdu.end(), rule.match.begin())) {
        rule.triesLeft = kReferenceTries;
        return statusOnly(0x90, 0x00);
    }
    --rule.triesLeft;
    return statusOnly(kWrongReference, static_cast<uint8_t>(0xC0 | rule.triesLeft));
}

void CpuCard::SetDefaultResponse(Bytes response) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultResponse_ = std::move(response);
}

// The pointer leads into rules_ and holds only while the lock is kept, as adding a rule may move
// the vector.
CpuCard::Rule* CpuCard::findRule(ByteView apdu) {
    for (Rule& rule : rules_) {
        switch (rule.kind) {
            case RuleKind::Exact:
            case RuleKind::ViaGetResponse:
                if (apdu.size() == rule.match.size() && startsWith(apdu, rule.match)) return &rule;
                break;
            case RuleKind::Prefix:
                if (startsWith(apdu, rule.match)) return &rule;
                break;
            case RuleKind::WithLe:
                if (apdu.size() == 5 && startsWith(apdu, rule.match)) return &rule;
                break;
            case RuleKind::Reference:
                if (std::equal(rule.match.begin(), rule.match.begin() + 4, apdu.begin())) return &rule;
                break;
        }
    }
    return nullptr;
}

Bytes CpuCard::takePending(std::size_t wanted) {
    const std::size_t n = std::min(wanted, pending_.size());
    Bytes data(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    if (pending_.empty()) return withSw(std::move(data), 0x90, 0x00);
    // The count is capped at 256, which the cast turns into 00. With 300 bytes pending, Le 00
    // takes 256 and the answer ends in 61 2C; Le 2C then takes the other 44 and ends in 90 00.
    return withSw(std::move(data), kMoreData, static_cast<uint8_t>(std::min<std::size_t>(pending_.size(), 256)));
}

Bytes CpuCard::answerGetResponse(ByteView apdu) {
    if (pending_.empty()) return statusOnly(0x69, 0x85);
    const std::size_t le = apdu.size() >= 5 ? leOf(apdu[4]) : 256;
    return takePending(le);
}

Bytes CpuCard::Transmit(ByteView apdu) {
    std::lock_guard<std::mutex> guard(lock_);
    received_.emplace_back(apdu.begin(), apdu.end());
    if (apdu.size() < 4) return statusOnly(0x67, 0x00);
    // Handled ahead of the rules, so a scripted answer for 00 C0 is not consulted.
    if (apdu[1] == kGetResponseIns && apdu[0] == 0x00) return answerGetResponse(apdu);
    // Any other command drops what a 61xx answer announced.
    pending_.clear();
    Rule* rule = findRule(apdu);
    if (!rule) return defaultResponse_;
    switch (rule->kind) {
        case RuleKind::ViaGetResponse:
            if (rule->answer.empty()) return statusOnly(0x90, 0x00);
            // A copy, so the rule can serve the same command again.
            pending_ = rule->answer;
            return statusOnly(kMoreData, static_cast<uint8_t>(std::min<std::size_t>(pending_.size(), 256)));
        case RuleKind::Reference:
            return checkReference(*rule, apdu);
        case RuleKind::WithLe:
            if (leOf(apdu[4]) != rule->answer.size()) {
                return statusOnly(kWrongLe, static_cast<uint8_t>(rule->answer.size()));
            }
            return withSw(rule->answer, 0x90, 0x00);
        default:
            return rule->answer;
    }
}

std::vector<Bytes> CpuCard::Received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

void CpuCard::ClearReceived() {
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
}

}  // namespace zt::sim
