// An ISO 7816 contact CPU card or SAM with a scripted APDU table. The card
// answers like a T=0 card: a long answer can be announced with 61xx and
// fetched with GET RESPONSE, and a wrong Le can be refused with 6Cxx.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/bytes.h"
#include "common/cache_line.h"

namespace zt::sim {

// On cache lines of its own, as the devices.
class alignas(kCacheLineSize) CpuCard {
public:
    // A typical T=0 answer to reset.
    static Bytes DefaultAtr();

    explicit CpuCard(Bytes atr = DefaultAtr());

    void SetAtr(Bytes atr);
    Bytes Atr() const;
    // The first byte and the length-prefixed field that precede the ATR in
    // the reader's reset record; the reader's own business (default 00, empty).
    void SetResetRecordPrefix(uint8_t first, Bytes field);
    // Powers the card (a warm reset when it already is) and answers the
    // whole reset record: first byte, n, n bytes, m, the m ATR bytes.
    Bytes Reset();
    void PowerDown();
    bool IsPowered() const;

    // Exact command APDU -> whole response (data, then SW1 SW2).
    void AddAnswer(Bytes command, Bytes response);
    // Any APDU that starts with `prefix` -> response.
    void AddPrefixAnswer(Bytes prefix, Bytes response);
    // The APDU is answered 61 xx; GET RESPONSE (00 C0 00 00 Le) then
    // delivers `data` followed by 90 00 (in pieces of Le bytes, 61 xx
    // announcing what remains).
    void AddAnswerViaGetResponse(Bytes command, Bytes data);
    // A case 2 APDU whose first four bytes are `header`: an Le other than the
    // length of `data` is answered 6C xx, the right Le gets data + 90 00.
    void AddAnswerWithLe(Bytes header, Bytes data);
    // A check of reference data, such as a PIN: exactly `command` is
    // answered 90 00 and restores the tries; another APDU with the same
    // first four bytes is answered 63 Cx with x the tries left (three at
    // first), and 69 83 once none is left.
    void AddReferenceCheck(Bytes command);
    // Answer to anything not scripted (default 6D 00).
    void SetDefaultResponse(Bytes response);

    // The response APDU for one command APDU (the card must be powered; the
    // reader checks that).
    Bytes Transmit(ByteView apdu);
    // Every APDU the card received, in order.
    std::vector<Bytes> Received() const;
    void ClearReceived();

private:
    enum class RuleKind { Exact, Prefix, ViaGetResponse, WithLe, Reference };
    struct Rule {
        RuleKind kind;
        Bytes match;
        Bytes answer;
        int triesLeft = 0;
    };
    Bytes checkReference(Rule& rule, ByteView apdu);
    Rule* findRule(ByteView apdu);
    Bytes answerGetResponse(ByteView apdu);
    Bytes takePending(std::size_t wanted);

    mutable std::mutex lock_;
    Bytes atr_;
    uint8_t recordFirst_ = 0;
    Bytes recordField_;
    bool powered_ = false;
    std::vector<Rule> rules_;
    Bytes defaultResponse_{0x6D, 0x00};
    Bytes pending_;  // data a 61xx answer announced
    std::vector<Bytes> received_;
};

}  // namespace zt::sim
