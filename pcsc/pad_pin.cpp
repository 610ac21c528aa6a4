#include "pad_pin.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "generation.h"
#include "reader/reader_impl.h"

namespace zt::pcsc {
namespace {

// The prompts of the library's PIN entry: LCD text and voice.
enum Prompt : uint8_t { kEnterPin = 1, kEnterAgain = 2, kEnterCurrent = 3, kEnterNew = 4 };

// Entry results that a person caused. DP PIN pads report theirs as
// statuses 9 and 4, which the library answers as -161 and -162.
struct PersonResult {
    int32_t result;
    PinStatus status;
};
constexpr PersonResult kPersonResults[] = {
    {ErrPinCancelled, PinStatus::Cancelled},
    {ErrPinTimeout, PinStatus::TimedOut},
    {-161, PinStatus::Cancelled},
    {-162, PinStatus::TimedOut},
};

// A buffer that is wiped, all of its capacity, when it goes.
template <class Buffer>
struct Wiped {
    Buffer value;
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() {
        value.resize(value.capacity());
        explicit_bzero(value.data(), value.size());
    }
};
using SecretText = Wiped<std::string>;
using SecretApdu = Wiped<Bytes>;

int32_t answerStatus(PinStatus status, Bytes& response) {
    response.clear();
    appendBe16(response, static_cast<uint16_t>(status));
    return ResultOk;
}

uint8_t entrySeconds(const PinFormat& format) {
    return format.timeoutSeconds ? format.timeoutSeconds : kDefaultEntrySeconds;
}

// How one entry on the pad ended: with a PIN of the digits allowed, with a
// status to answer instead of the card's, or with the reader's failure.
struct Entry {
    std::optional<PinStatus> stop;
    int32_t failure = ResultOk;
    bool typed() const { return !stop && failure == ResultOk; }
};

int32_t answerEntry(const Entry& entry, Bytes& response) {
    return entry.stop ? answerStatus(*entry.stop, response) : entry.failure;
}

Entry enterPin(reader::Reader& device, const PinFormat& format, Prompt prompt, PadDigits digits, SecretText& pin) {
    // The pad ends an entry with its OK key: no length is set in advance.
    const int32_t result = device.PassGetInputExt(entrySeconds(format), prompt, 0, pin.value);
    for (const PersonResult& person : kPersonResults)
        if (person.result == result) return {person.status};
    if (result < 0) return {std::nullopt, result};
    // A pad that delivers an enciphered PIN block gives hexadecimal text:
    // no PIN format of the card can carry it.
    const std::string& text = pin.value;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {PinStatus::BadStructure};
    if (text.size() < digits.fewest || text.size() > digits.most) return {PinStatus::BadLength};
    return {};
}

// The frames that carry the PIN show their length only in the trace. The
// reader lock guards the trace flag, and keeps other slots' exchanges out
// of the masked ones.
int32_t sendToCard(reader::Reader& device, Slot& slot, const Bytes& apdu, std::size_t room, Bytes& response) {
    reader::ReaderImpl& impl = device.Impl();
    const std::lock_guard<std::recursive_mutex> hold(impl.Lock());
    std::optional<reader::readerimpl::TraceMaskScope> mask;
    if (impl.Transport() != nullptr) mask.emplace(*impl.Transport(), true);
    return slot.Transmit(apdu, room, response);
}

// The template in a buffer that never reallocates while it holds the PIN.
void takeTemplate(const Bytes& apdu, SecretApdu& into) {
    into.value.reserve(kShortApduIn + 1);
    into.value.assign(apdu.begin(), apdu.end());
}

}  // namespace

int32_t VerifyPinOnPad(reader::Reader& device, Slot& slot, ByteView structure, std::size_t room, Bytes& response) {
    const std::optional<PinVerify> verify = ParsePinVerify(structure);
    if (!verify) return answerStatus(PinStatus::BadStructure, response);
    const std::optional<PadDigits> digits = DigitsAllowed(verify->format, verify->apdu, 0, kPadDigits, true);
    if (!digits) return answerStatus(PinStatus::BadStructure, response);
    if (slot.Atr().empty()) return ErrCardNotPowered;

    SecretText pin;
    const Entry entry = enterPin(device, verify->format, kEnterPin, *digits, pin);
    if (!entry.typed()) return answerEntry(entry, response);
    SecretApdu apdu;
    takeTemplate(verify->apdu, apdu);
    PlacePin(verify->format, pin.value, 0, apdu.value);
    return sendToCard(device, slot, apdu.value, room, response);
}

int32_t ModifyPinOnPad(reader::Reader& device, Slot& slot, ByteView structure, std::size_t room, Bytes& response) {
    const std::optional<PinModify> modify = ParsePinModify(structure);
    if (!modify) return answerStatus(PinStatus::BadStructure, response);
    const PinFormat& format = modify->format;
    const std::optional<PadDigits> digits = DigitsAllowed(format, modify->apdu, modify->offsetNew, kPadDigits, false);
    const bool currentFits =
        !modify->askCurrent || DigitsAllowed(format, modify->apdu, modify->offsetOld, kPadDigits, false);
    if (!digits || !currentFits) return answerStatus(PinStatus::BadStructure, response);
    if (slot.Atr().empty()) return ErrCardNotPowered;

    SecretText current, fresh, again;
    Entry entry;
    if (modify->askCurrent) entry = enterPin(device, format, kEnterCurrent, *digits, current);
    if (entry.typed()) entry = enterPin(device, format, kEnterNew, *digits, fresh);
    if (entry.typed() && modify->confirmNew) {
        entry = enterPin(device, format, kEnterAgain, *digits, again);
        if (entry.typed() && again.value != fresh.value) entry.stop = PinStatus::Mismatch;
    }
    if (!entry.typed()) return answerEntry(entry, response);

    SecretApdu apdu;
    takeTemplate(modify->apdu, apdu);
    if (modify->askCurrent) PlacePin(format, current.value, modify->offsetOld, apdu.value);
    PlacePin(format, fresh.value, modify->offsetNew, apdu.value);
    return sendToCard(device, slot, apdu.value, room, response);
}

}  // namespace zt::pcsc
