/*
 * Runs one memory-card command of a DP reader by turning it into the request form a MemoryCard
 * takes, then turning the card's 16-bit status into a one-byte DP status. The module's address
 * byte picks a card group, and group and command code together pick a table row. That row gives
 * the card function and the way the remaining fields are rearranged. Reads and writes at the
 * SLE4428's PSC address are switched to PSC functions just before the card is called. A command
 * refused on the way never reaches Execute, and its answer stays as it was.
 */
#include "dp_memory_slot.h"

#include <optional>

#include "dp_status.h"
#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = dpstatus;

// How the fields after the module's three bytes become the card's request
// (address and length, then data, all 16-bit high byte first).
enum class Layout {
    Range,        // A16 L16, passed on
    AddressData,  // A16 then data: the data's length is put between them
    RangeData,    // A16 L16 then data, passed on
    Tail,         // two more bytes (zero), then the bytes the card takes
    Nothing,      // the card takes no request bytes
};

// One row ties a reader command to a card function. The pair of code and group is the key, because
// the same code serves several modules: 0x61 reads on all three groups.
struct MemoryCommand {
    uint8_t code;
    uint8_t group;
    uint8_t function;
    Layout layout;
};

constexpr MemoryCommand kCommands[] = {
    {0x61, memfn::kGroup4442, memfn::kRead4442, Layout::Range},
    {0x60, memfn::kGroup4442, memfn::kWrite4442, Layout::AddressData},
    {0x74, memfn::kGroup4442, memfn::kPRead4442, Layout::Range},
    {0x75, memfn::kGroup4442, memfn::kPWrite4442, Layout::AddressData},
    {0x64, memfn::kGroup4442, memfn::kVerify4442, Layout::Tail},
    {0x65, memfn::kGroup4442, memfn::kReadPsc4442, Layout::Nothing},
    {0x66, memfn::kGroup4442, memfn::kChangePsc4442, Layout::Tail},
    {0x67, memfn::kGroup4442, memfn::kCounter4442, Layout::Nothing},
    {0x61, memfn::kGroup4428, memfn::kRead4428, Layout::Range},
    {0x60, memfn::kGroup4428, memfn::kWrite4428, Layout::AddressData},
    {0x6E, memfn::kGroup4428, memfn::kPReadData4428, Layout::Range},
    {0x6F, memfn::kGroup4428, memfn::kPWrite4428, Layout::AddressData},
    {0x6D, memfn::kGroup4428, memfn::kPWriteData4428, Layout::RangeData},
    {0x64, memfn::kGroup4428, memfn::kVerify4428, Layout::Tail},
    {0x67, memfn::kGroup4428, memfn::kCounter4428, Layout::Nothing},
    {0x61, memfn::kGroup24Cxx, memfn::kRead24Cxx, Layout::Range},
    {0x62, memfn::kGroup24Cxx, memfn::kWrite24Cxx, Layout::AddressData},
};

struct StatusPair {
    uint16_t card;
    uint8_t dp;
};

constexpr StatusPair kStatuses[] = {
    {rpstatus::kOk, st::kOk},
    {rpstatus::kParameter, st::kParameter},
    {rpstatus::kUnsupported, st::kUnsupported},
    {rpstatus::kMemoryAddress, st::kMemoryAddress},
    {rpstatus::kMemoryPassword, st::kMemoryPassword},
    {rpstatus::kMemoryCounterZero, st::kMemoryCounterZero},
    {rpstatus::kMemoryWrite, st::kMemoryWrite},
};

// The layouts count their fields from after these bytes, so a request must hold at least these
// three, even for a command that takes no fields.
constexpr std::size_t kModuleBytes = 3;  // address byte, 00, 00
constexpr uint32_t kPsc4428Address = 0x3FE;

uint8_t dpStatusOf(uint16_t cardStatus) {
    for (const StatusPair& pair : kStatuses)
        if (pair.card == cardStatus) return pair.dp;
    // A card status without a row in the table still becomes an error, so a new card status cannot
    // pass for success by being left out there.
    return st::kCardError;
}

std::optional<uint8_t> groupOf(uint8_t addressByte) {
    if (addressByte == 0x79) return memfn::kGroup4442;
    if (addressByte == 0x77) return memfn::kGroup4428;
    // The seven chip types fall into one group, so 0x60 and 0x66 reach the same card functions;
    // the type is not compared with the card's own size.
    if (addressByte >= 0x60 && addressByte <= 0x66) return memfn::kGroup24Cxx;
    return std::nullopt;
}

const MemoryCommand* find(uint8_t code, uint8_t group) {
    for (const MemoryCommand& command : kCommands)
        if (command.code == code && command.group == group) return &command;
    return nullptr;
}

// The card's request from the fields after the module's three bytes;
// false when they do not fit the layout.
bool cardRequest(Layout layout, ByteView fields, Bytes& out) {
    switch (layout) {
        case Layout::Range:
            out.assign(fields.begin(), fields.end());
            // The bytes are copied before the length is checked, so `out` means something only
            // when the result is true.
            return fields.size() == 4;
        case Layout::AddressData:
            if (fields.size() < 2) return false;
            out.assign(fields.begin(), fields.begin() + 2);
            // The card wants a length that the reader's command leaves out, so it is counted from
            // the data. Fields 00 20 AA BB become 00 20 00 02 AA BB; with no data the length is 00
            // 00.
            appendBe16(out, static_cast<uint16_t>(fields.size() - 2));
            out.insert(out.end(), fields.begin() + 2, fields.end());
            return true;
        case Layout::RangeData:
            out.assign(fields.begin(), fields.end());
            return fields.size() >= 4;
        case Layout::Tail:
            if (fields.size() < 2) return false;
            out.assign(fields.begin() + 2, fields.end());
            return true;
        case Layout::Nothing:
            out.clear();
            return true;
    }
    return false;
}

// The SLE4428's PSC lives at the top of its memory.
uint8_t pscFunction(const MemoryCommand& command, const Bytes& cardRequestBytes, Bytes& pscRequest) {
    // Zero means that the table's function stands. The address is read from the rearranged
    // request, so the caller must make sure it has two bytes.
    if (command.group != memfn::kGroup4428 || readBe16(cardRequestBytes, 0) != kPsc4428Address) return 0;
    if (command.function == memfn::kWrite4428) {
        // Address and length take up the first four bytes, and the PSC function gets the data
        // alone. 03 FE 00 02 12 34 leaves 12 34.
        pscRequest.assign(cardRequestBytes.begin() + 4, cardRequestBytes.end());
        return memfn::kChangePsc4428;
    }
    if (command.function == memfn::kRead4428) {
        pscRequest.clear();
        return memfn::kReadPsc4428;
    }
    // Testing the function matters as well as the address: a verify request starts with the PSC
    // itself, and one of 03 FE would otherwise look like the address.
    return 0;
}

}  // namespace

uint8_t RunDpMemoryCommand(MemoryCard& card, uint8_t code, ByteView request, Bytes& answer) {
    if (request.size() < kModuleBytes) return st::kParameter;
    const std::optional<uint8_t> group = groupOf(request[0]);
    // An unknown address byte and a module of another kind get the same answer, and this comes
    // before the command lookup, so a wrong module wins over an unknown code.
    if (!group || *group != card.Group()) return st::kNoCard;
    const MemoryCommand* command = find(code, *group);
    if (!command) return st::kUnsupported;
    Bytes forCard;
    if (!cardRequest(command->layout, request.subspan(kModuleBytes), forCard)) return st::kParameter;
    uint8_t function = command->function;
    // Commands without request bytes, such as the counter, have no address to compare and skip
    // this step.
    if (forCard.size() >= 2) {
        Bytes pscRequest;
        if (uint8_t psc = pscFunction(*command, forCard, pscRequest)) {
            function = psc;
            forCard = std::move(pscRequest);
        }
    }
    return dpStatusOf(card.Execute(function, forCard, answer));
}

}  // namespace zt::sim
