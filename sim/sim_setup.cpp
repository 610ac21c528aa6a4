#include "sim_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "cpu_card.h"
#include "eeprom_24cxx_card.h"
#include "mifare_classic_card.h"
#include "sle4428_card.h"
#include "sle4442_card.h"

namespace zt::sim {
namespace {

// Being noreturn, it may end a function that has to return a value, as faultNamed does.
[[noreturn]] void usageError(const std::string& message) { throw std::invalid_argument(message); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes digit pairs only, with no spaces or prefix: "3B" gives 3 * 16 + 11 = 59. Empty text gives
// empty bytes, and what names the value in the error message.
Bytes strictHex(const std::string& text, const char* what) {
    Bytes out;
    if (text.size() % 2 != 0) usageError(std::string("odd number of hex digits in ") + what);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) usageError(std::string("not hex: ") + what + " '" + text + "'");
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

// The whole text must be a number: strtol stops at the x of "12x", and the check on end refuses
// it. A minus sign passes, which a negative count relies on, so callers with a range check it
// themselves.
long number(const std::string& text, int base, const char* what) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0' || errno != 0) usageError(std::string("bad number for ") + what + ": '" + text + "'");
    return value;
}

// Empty fields are kept and there is at least one part, even for empty text, so callers may read
// parts[0] unchecked. ",4k" gives "" and "4k".
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        // At the last part the count wraps to a huge number, which substr cuts off at the end of
        // the text.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

template <class Fault>
struct FaultName {
    const char* name;
    Fault fault;
};

// RpFault::Late has no spelling here, so --fault cannot select it.
constexpr FaultName<RpFault> kRpFaults[] = {
    {"silent", RpFault::Silent},          {"wrong-sequence", RpFault::WrongSequence},
    {"wrong-check", RpFault::WrongCheck}, {"short", RpFault::CutShort},
    {"wrong-start", RpFault::WrongStart}, {"wrong-end", RpFault::WrongEnd},
};

constexpr FaultName<DpFault> kDpFaults[] = {
    {"silent", DpFault::Silent},     {"wrong-start", DpFault::WrongStart},  {"wrong-check", DpFault::WrongCheck},
    {"short", DpFault::CutShort},    {"trailing", DpFault::TrailingBytes},
};

constexpr FaultName<ChipFault> kChipFaults[] = {
    {"nack", ChipFault::Nack},
    {"error-frame", ChipFault::ErrorFrame},
    {"no-ack", ChipFault::NoAck},
    {"wrong-code", ChipFault::WrongResponseCode},
    {"bad-length-sum", ChipFault::BadLengthSum},
    {"bad-sum", ChipFault::BadSum},
    {"short", ChipFault::CutShort},
    {"silent", ChipFault::Silent},
};

// The match is exact, case included. The table size is deduced, so a new row needs no other
// change.
template <class Fault, std::size_t N>
Fault faultNamed(const FaultName<Fault> (&table)[N], const std::string& name) {
    for (const FaultName<Fault>& entry : table)
        if (name == entry.name) return entry.fault;
    usageError("unknown fault " + name);
}

// Holds a maker and not a card, so each --memory option gets a fresh card and the shared table
// keeps no card state.
struct MemoryName {
    const char* name;
    std::function<std::shared_ptr<MemoryCard>()> make;
};

std::shared_ptr<MemoryCard> eeprom(Chip24 chip) {
    return std::make_shared<Eeprom24CxxCard>(chip);
}

const MemoryName kMemoryCards[] = {
    {"sle4442", [] { return std::make_shared<Sle4442Card>(); }},
    {"sle4428", [] { return std::make_shared<Sle4428Card>(); }},
    {"24c01", [] { return eeprom(Chip24::C01); }},
    {"24c02", [] { return eeprom(Chip24::C02); }},
    {"24c04", [] { return eeprom(Chip24::C04); }},
    {"24c08", [] { return eeprom(Chip24::C08); }},
    {"24c16", [] { return eeprom(Chip24::C16); }},
    {"24c32", [] { return eeprom(Chip24::C32); }},
    {"24c64", [] { return eeprom(Chip24::C64); }},
    {"24c128", [] { return eeprom(Chip24::C128); }},
    {"24c256", [] { return eeprom(Chip24::C256); }},
    {"24c512", [] { return eeprom(Chip24::C512); }},
};

// CODE and TIMES of --fault, --status and --chip-fault.
struct Scope {
    // Empty means any command, whether the field was left out or given as "any".
    std::optional<uint32_t> code;
    // Negative means until cleared; this replaces the default of 1 in RpFaultRule.
    int times = -1;
};

// Reads the optional fields starting at index from. "silent:C03F:2" gives code 0xC03F and two
// times, "silent:any:3" any command three times, and "silent" alone any command until cleared. An
// empty code field is refused by number.
Scope scopeOf(const std::vector<std::string>& parts, std::size_t from) {
    Scope scope;
    if (parts.size() > from && parts[from] != "any")
        scope.code = static_cast<uint32_t>(number(parts[from], 16, "command code"));
    if (parts.size() > from + 1) scope.times = static_cast<int>(number(parts[from + 1], 10, "count"));
    if (parts.size() > from + 2) usageError("too many ':' fields");
    return scope;
}

template <class Device>
class Setup {
    // Chosen at compile time, so that calls found on one device type only can sit in if constexpr
    // branches the other type never compiles.
    static constexpr bool kDp = std::is_same_v<Device, DpDevice>;
    static constexpr long kSeats = kDp ? 8 : 6;

public:
    explicit Setup(Device& device) : device_(device) {}

    PlacedCards Apply(const std::vector<std::string>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& arg = words[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= words.size()) usageError(arg + " needs a value");
                return words[++i];
            };
            if (arg == "--cpu") {
                cpu(value());
            } else if (arg == "--apdu") {
                apdu(value());
            } else if (arg == "--verify") {
                verify(value());
            } else if (arg == "--pin") {
                pin(value());
            } else if (arg == "--mifare") {
                const bool given = i + 1 < words.size() && !words[i + 1].starts_with("-");
                mifare(given ? value() : std::string());
            } else if (arg == "--memory") {
                memory(value());
            } else if (arg == "--device-version") {
                device_.SetVersion(value());
            } else if (arg == "--serial") {
                device_.SetSerialNumber(value());
            } else if (arg == "--silent") {
                device_.SetSilent(true);
            } else if (arg == "--fault") {
                fault(value());
            } else if (arg == "--status") {
                status(value());
            } else if (!generationOption(arg, value)) {
                usageError("unknown option " + arg);
            }
        }
        placeContactless();
        PlacedCards placed;
        std::copy(std::begin(cards_), std::end(cards_), placed.cpu.begin());
        placed.mifare = mifare_;
        placed.fieldCpu = fieldCpu_;
        return placed;
    }

private:
    template <class Value>
    bool generationOption(const std::string& arg, Value& value) {
        if constexpr (kDp) {
            if (arg == "--ats") {
                mifareCard()->SetAts(strictHex(value(), "ATS"));
            } else if (arg == "--chip-fault") {
                chipFault(value());
            } else {
                return false;
            }
        } else {
            if (arg != "--remark") return false;
            device_.SetRemark(value());
        }
        return true;
    }

    uint8_t seatOf(const std::string& text) {
        const long seat = number(text, 10, "seat");
        // Checked before the narrowing cast, which would turn seat 256 into seat 0.
        if (seat < 0 || seat >= kSeats) usageError("seat must be 0 to " + std::to_string(kSeats - 1));
        return static_cast<uint8_t>(seat);
    }

    // --cpu and --apdu for the same seat share one card, in either order. It goes into the device
    // at once, and later options change it through the same handle. The seat must already have
    // passed seatOf.
    std::shared_ptr<CpuCard> cardIn(uint8_t seat) {
        if (!cards_[seat]) {
            cards_[seat] = std::make_shared<CpuCard>();
            device_.InsertCpuCard(seat, cards_[seat]);
        }
        return cards_[seat];
    }

    // The CPU card behind the card in the field (DP readers reach it through
    // the front-end once it has run RATS).
    std::shared_ptr<CpuCard> fieldCard() {
        if (!fieldCpu_) fieldCpu_ = std::make_shared<CpuCard>();
        return fieldCpu_;
    }

    std::shared_ptr<MifareClassicCard> mifareCard() {
        if (!mifare_) mifare_ = std::make_shared<MifareClassicCard>();
        return mifare_;
    }

    void placeContactless() {
        // The field CPU card sits behind the contactless card, so without the latter nothing is
        // placed.
        if (!mifare_) return;
        if constexpr (kDp) {
            device_.PlaceContactless(mifare_, fieldCpu_);
        } else {
            device_.PlaceContactless(mifare_);
        }
    }

    // "0" puts a card with its default ATR in seat 0, and "0=3B00" sets the ATR too. Naming a seat
    // again keeps its card and the answers already added.
    void cpu(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, '=');
        if (parts.size() > 2) usageError("--cpu SEAT[=ATR]");
        auto card = cardIn(seatOf(parts[0]));
        if (parts.size() == 2) card->SetAtr(strictHex(parts[1], "ATR"));
    }

    std::shared_ptr<CpuCard> scriptedCard(const std::string& seat) {
        return kDp && seat == "field" ? fieldCard() : cardIn(seatOf(seat));
    }

    void verify(const std::string& text) {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) usageError("--verify SEAT:APDU");
        const Bytes command = strictHex(text.substr(colon + 1), "APDU");
        if (command.size() < 4) usageError("--verify needs an APDU of 4 bytes at least");
        scriptedCard(text.substr(0, colon))->AddReferenceCheck(command);
    }

    // A PIN entry the person makes on the pad.
    void pin(const std::string& keys) {
        PinEntry entry{keys};
        if (keys == "cancel") entry = {"", PinOutcome::Cancelled};
        if (keys == "none") entry = {"", PinOutcome::TimedOut};
        if constexpr (kDp) {
            device_.QueuePinEntry(std::move(entry));
        } else {
            device_.Pins().QueueEntry(std::move(entry));
        }
    }

    void apdu(const std::string& text) {
        const std::size_t colon = text.find(':');
        const std::size_t equals = text.find('=');
        if (colon == std::string::npos || equals == std::string::npos || equals < colon)
            usageError("--apdu SEAT:CMD=RESP");
        auto card = scriptedCard(text.substr(0, colon));
        card->AddAnswer(strictHex(text.substr(colon + 1, equals - colon - 1), "APDU"),
                        strictHex(text.substr(equals + 1), "response"));
    }

    // Both fields may be left out: ",4k" keeps the default UID and picks the larger size, and
    // empty text gives a 1K card with the default UID.
    void mifare(const std::string& text) {
        std::vector<std::string> parts = splitOn(text, ',');
        Bytes uid = parts[0].empty() ? Bytes{0x11, 0x22, 0x33, 0x44} : strictHex(parts[0], "UID");
        auto size = MifareClassicCard::Size::Classic1K;
        if (parts.size() == 2 && parts[1] == "4k") {
            size = MifareClassicCard::Size::Classic4K;
        } else if (parts.size() >= 2 && parts[1] != "1k") {
            usageError("--mifare [UID][,1k|,4k]");
        }
        // The earlier card is replaced as a whole, so its ATS is carried over by hand; this lets
        // --ats come before --mifare.
        const Bytes ats = mifare_ ? mifare_->Ats() : Bytes{};
        mifare_ = std::make_shared<MifareClassicCard>(uid, size);
        mifare_->SetAts(ats);
    }

    void memory(const std::string& text) {
        for (const MemoryName& entry : kMemoryCards) {
            if (text == entry.name) {
                device_.InsertMemoryCard(entry.make());
                return;
            }
        }
        usageError("unknown memory card " + text);
    }

    void fault(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const Scope scope = scopeOf(parts, 1);
        if constexpr (kDp) {
            DpFaultRule rule;
            rule.fault = faultNamed(kDpFaults, parts[0]);
            if (scope.code) rule.code = static_cast<uint8_t>(*scope.code);
            rule.times = scope.times;
            device_.InjectFault(rule);
        } else {
            // keepBytes stays 0, so "short" sends all but the last two bytes of the answer.
            RpFaultRule rule;
            rule.fault = faultNamed(kRpFaults, parts[0]);
            rule.code = scope.code;
            rule.times = scope.times;
            device_.InjectFault(rule);
        }
    }

    // Called from the DP branch of generationOption alone. Members of a class template are
    // compiled only when used, so the RP version never needs InjectChipFault.
    void chipFault(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const Scope scope = scopeOf(parts, 1);
        ChipFaultRule rule;
        rule.fault = faultNamed(kChipFaults, parts[0]);
        if (scope.code) rule.command = static_cast<uint8_t>(*scope.code);
        rule.times = scope.times;
        device_.InjectChipFault(rule);
    }

    // "1005:C03F:1" makes an RP device answer 0x1005 to the next 0xC03F command; without the extra
    // fields the status applies to any command until cleared. Zero is refused because it means
    // success, and the range is checked before the value is narrowed.
    void status(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const long largest = kDp ? 0xFF : 0xFFFF;
        const long value = number(parts[0], 16, "status");
        if (value <= 0 || value > largest) usageError(kDp ? "status must be 01 to FF" : "status word must be 0001 to FFFF");
        const Scope scope = scopeOf(parts, 1);
        if constexpr (kDp) {
            std::optional<uint8_t> code;
            if (scope.code) code = static_cast<uint8_t>(*scope.code);
            device_.ForceStatus(static_cast<uint8_t>(value), code, scope.times);
        } else {
            device_.ForceStatus(static_cast<uint16_t>(value), scope.code, scope.times);
        }
    }

    Device& device_;
    std::shared_ptr<CpuCard> cards_[kSeats];
    std::shared_ptr<CpuCard> fieldCpu_;
    std::shared_ptr<MifareClassicCard> mifare_;
};

}  // namespace

// Each call starts with no cards of its own, so a second call naming a seat used before inserts a
// new card there and does not extend the old one.
PlacedCards ConfigureDevice(RpDevice& device, const std::vector<std::string>& words) {
    return Setup<RpDevice>(device).Apply(words);
}

PlacedCards ConfigureDevice(DpDevice& device, const std::vector<std::string>& words) {
    return Setup<DpDevice>(device).Apply(words);
}

}  // namespace zt::sim
