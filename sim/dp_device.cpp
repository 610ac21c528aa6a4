/*
 * Turns request bytes into answer frames for a simulated DP reader. Received bytes go to a frame
 * reader, and each complete request gets either a forced outcome or the handler found in a command
 * table by code and unit. The outcome is logged, framed, perhaps spoiled by a fault rule, and put
 * in the output buffer or held as a late answer until the host reads. Public members take one
 * non-recursive lock around all of this state, so code inside Impl never locks.
 */
#include "dp_device.h"

#include <algorithm>
#include <mutex>

#include "dp_contact_seats.h"
#include "dp_frame.h"
#include "late_answer.h"
#include "dp_memory_slot.h"
#include "dp_status.h"

namespace zt::sim {
namespace {

namespace st = dpstatus;

// Upper length bound for requests of variable size; their handlers look at the length or the
// payload themselves.
constexpr std::size_t kAny = 0xFFFF;
constexpr std::size_t kUnitHeader = 5;  // address byte and four further bytes
constexpr std::size_t kSerialLength = 16;
constexpr std::size_t kCellBytes = 16;
constexpr uint8_t kFirstSeat = 0x20;

// Looks like the start of another answer frame.
const Bytes kTrailingBytes{0x55, 0x00, 0x00, 0x01};

enum class Unit { None, Reader, PinSettings, Seat, Memory };

// Seat addresses run from 0x20 to 0x27, one for each of the eight seats. An address of no unit
// gives None, which no table entry uses.
Unit unitOf(uint8_t address) {
    if (address == 0x80) return Unit::Reader;
    if (address == 0x88) return Unit::PinSettings;
    if (address >= kFirstSeat && address < kFirstSeat + DpContactSeats::kSeats) return Unit::Seat;
    if (address == 0x79 || address == 0x77 || (address >= 0x60 && address <= 0x66)) return Unit::Memory;
    return Unit::None;
}

struct Outcome {
    uint8_t status = st::kOk;
    Bytes data;
};

// Also wraps the statuses that the seats and the PIN pad return, so the status need not be an
// error.
Outcome fail(uint8_t status) { return Outcome{status, {}}; }
Outcome okWith(Bytes data) { return Outcome{st::kOk, std::move(data)}; }
Outcome textAnswer(const std::string& text) { return okWith(Bytes(text.begin(), text.end())); }

}  // namespace

struct DpDevice::Impl {
    using Handler = Outcome (Impl::*)(uint8_t code, ByteView request);
    // One code may stand in several entries with different units: 0xB2 is turnOn for the reader
    // but seatPowerOn for a seat. The handler gets the code because memoryCommand serves many.
    struct Entry {
        uint8_t code;
        Unit unit;
        std::size_t minLength;  // the whole request, address byte included
        std::size_t maxLength;
        Handler handler;
    };
    // An empty code matches any command. A negative `times` keeps the rule until ClearFaults.
    struct Forced {
        uint8_t status;
        std::optional<uint8_t> code;
        int times;
        Bytes data;
    };

    static const Entry kCommands[];

    // The frame reader is chosen once, from the line type, and stays for the life of the device.
    explicit Impl(DpLine line)
        : line(line),
          reader(line == DpLine::UsbPackets ? std::unique_ptr<dpframe::RequestReader>(new dpframe::PacketReader)
                                            : std::unique_ptr<dpframe::RequestReader>(new dpframe::StreamReader)) {}

    mutable std::mutex lock;
    const DpLine line;
    std::unique_ptr<dpframe::RequestReader> reader;
    Bytes output;
    LateAnswer late;

    std::string version = "DP-SIM V1.00";
    std::string serial = "ZTDPSIM000000001";
    std::optional<uint8_t> cardStatusByte;
    DpContactSeats seats;
    DpFrontEnd frontEnd;
    std::shared_ptr<MemoryCard> memory;
    DpPinPad pins;
    DpPeripherals peripherals;

    std::vector<DpFaultRule> faults;
    std::vector<Forced> forced;
    std::vector<DpCommandRecord> log;

    // ---- frames
    void receive(ByteView bytes) {
        // One call may bring only part of a request or several at once, so every request that is
        // complete by now is answered before returning.
        reader->Feed(bytes);
        while (auto request = reader->Next()) answer(*request);
    }

    void answer(const dpframe::Request& request) {
        // Over USB the host fetches answers packet by packet; a new request
        // means it gave up on whatever of the last answer it did not fetch.
        if (line == DpLine::UsbPackets) output.clear();
        Outcome outcome;
        // A forced outcome replaces the handler altogether, so the command changes nothing in the
        // seats, cards or peripherals.
        if (auto f = takeForced(request.code)) {
            outcome = std::move(*f);
        } else {
            outcome = execute(request.code, request.request);
        }
        // Logged before any line fault is applied, so a command whose answer is silenced or
        // damaged still appears here with its real status.
        log.push_back({request.code, request.request, outcome.status});
        sendWithFaults(dpframe::Answer(outcome.status, outcome.data), request.code);
    }

    Bytes onLine(ByteView bytes) const {
        return line == DpLine::UsbPackets ? dpframe::Packets(bytes) : Bytes(bytes.begin(), bytes.end());
    }

    void put(ByteView bytes) {
        const Bytes sent = onLine(bytes);
        // While a late answer is held, later answers line up behind it; written straight to the
        // output they would overtake it.
        if (late.Holding()) return late.Queue(sent);
        output.insert(output.end(), sent.begin(), sent.end());
    }


    // The command has already run at this point, so a fault spoils only the answer and not the
    // command's effects. Each answer uses up at most one fault rule.
    void sendWithFaults(Bytes frame, uint8_t code) {
        const std::optional<DpFaultRule> rule = takeFault(code);
        if (!rule) return put(frame);
        switch (rule->fault) {
            case DpFault::Silent:
                return;
            case DpFault::WrongStart:
                frame[0] = 0x56;
                break;
            case DpFault::WrongCheck:
                // Flipping one bit of the last byte makes sure that it differs from the right
                // check byte.
                frame.back() ^= 0x01;
                break;
            case DpFault::CutShort:
                // The outer min keeps resize from padding the frame with zeros. For a frame of 8
                // bytes, keepBytes 0 sends 7, 3 sends 3, and 20 sends all 8.
                frame.resize(std::min(rule->keepBytes ? rule->keepBytes : frame.size() - 1, frame.size()));
                break;
            case DpFault::TrailingBytes:
                // Two separate calls, so on a USB line the trailing bytes are packed on their own
                // and not joined to the answer's packets.
                put(frame);
                return put(kTrailingBytes);
            case DpFault::Late:
                // Converted to line form here because this path bypasses put, which does it for
                // the other answers.
                late.Hold(onLine(frame), rule->lateMs);
                return;
        }
        put(frame);
    }

    // The oldest rule that fits the code wins. With `times` 2 a rule serves two answers and is
    // then erased; a negative count is never decremented, so it stays.
    std::optional<DpFaultRule> takeFault(uint8_t code) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->code && *it->code != code) continue;
            // Copied before the erase below, which would leave a reference into the list dangling.
            DpFaultRule rule = *it;
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            return rule;
        }
        return std::nullopt;
    }

    std::optional<Outcome> takeForced(uint8_t code) {
        for (auto it = forced.begin(); it != forced.end(); ++it) {
            if (it->code && *it->code != code) continue;
            // The data is copied and not moved, since a rule with uses left must give it again.
            Outcome outcome{it->status, it->data};
            if (it->times > 0 && --it->times == 0) forced.erase(it);
            return outcome;
        }
        return std::nullopt;
    }

    Outcome execute(uint8_t code, ByteView request);

    // ---- the reader
    Outcome versionRead(uint8_t, ByteView) { return textAnswer(version); }
    Outcome serialRead(uint8_t, ByteView) { return textAnswer(serial); }
    Outcome serialWrite(uint8_t, ByteView r) {
        // The command table admits exactly 21 bytes, so the new serial number has 16 characters.
        // SetSerialNumber has no such limit.
        serial.assign(r.begin() + kUnitHeader, r.end());
        return {};
    }
    // Byte 5 zero: a beep of byte 6; otherwise a PIN prompt.
    Outcome beepOrPrompt(uint8_t, ByteView r) {
        if (r[5] != 0) {
            Outcome out;
            out.status = pins.PromptEntry(r[5], out.data);
            return out;
        }
        peripherals.beepTime = r[6];
        ++peripherals.beepCount;
        return {};
    }
    Outcome voice(uint8_t, ByteView r) {
        peripherals.voice = r[5];
        return {};
    }
    Outcome lcdText(uint8_t, ByteView r) {
        const uint8_t cells = r[4];
        // Two cells need 5 + 32 = 37 bytes. A request with no cells and no dot data passes and is
        // recorded as an empty write.
        if (r.size() != kUnitHeader + kCellBytes * cells) return fail(st::kParameter);
        peripherals.lcd.push_back({r[1], r[2], cells, Bytes(r.begin() + kUnitHeader, r.end())});
        return {};
    }
    Outcome lcdClear(uint8_t, ByteView) {
        peripherals.lcd.clear();
        ++peripherals.lcdClears;
        return {};
    }
    Outcome cardStatus(uint8_t, ByteView) {
        // A byte set by the test overrides the computed one. Otherwise a powered card in seat 0
        // and a card in the field that is not activated give 0x01 + 0x10 + 0x02 = 0x13.
        if (cardStatusByte) return okWith({*cardStatusByte});
        uint8_t status = 0;
        if (seats.Occupied(0)) status |= 0x01;
        if (seats.Powered(0)) status |= 0x10;
        if (frontEnd.HasCard()) status |= 0x02;
        if (frontEnd.State().targetActive) status |= 0x20;
        return okWith({status});
    }
    Outcome turnOn(uint8_t, ByteView) {
        ++peripherals.turnOns;
        return {};
    }
    // The five header bytes are stripped and the rest goes to the front-end. The DP status is kOk
    // whatever the front-end answers; its own result travels in the data.
    Outcome tunnel(uint8_t, ByteView r) { return okWith(frontEnd.Handle(r.subspan(kUnitHeader))); }

    // ---- PIN pad
    Outcome pinSetup(uint8_t, ByteView r) { return fail(pins.Setup(r[5], r[6])); }
    Outcome pinCiphering(uint8_t, ByteView r) { return fail(pins.SetCiphering(r[5])); }
    Outcome pinKey(uint8_t, ByteView r) { return fail(pins.DownloadKey(r.subspan(kUnitHeader))); }
    // The PIN pad returns the status and fills the data by reference, the pattern shared by the
    // handlers that can both fail and deliver data.
    Outcome pinRead(uint8_t, ByteView) {
        Outcome out;
        out.status = pins.ReadPin(out.data);
        return out;
    }
    Outcome pinPadEntry(uint8_t, ByteView r) {
        Outcome out;
        out.status = pins.PadEntry(r[5], out.data);
        return out;
    }

    // ---- contact seats
    static uint8_t seatOf(ByteView r) { return static_cast<uint8_t>(r[0] - kFirstSeat); }
    Outcome seatReset(uint8_t, ByteView r) {
        Outcome out;
        out.status = seats.Reset(seatOf(r), out.data);
        return out;
    }
    Outcome seatPowerOn(uint8_t, ByteView r) { return fail(seats.PowerOn(seatOf(r))); }
    Outcome seatPowerDown(uint8_t, ByteView r) { return fail(seats.PowerDown(seatOf(r))); }
    // The least length of 9 in the table is the header plus the smallest block: NAD, PCB, LEN and
    // LRC with no information bytes.
    Outcome seatBlock(uint8_t, ByteView r) {
        Outcome out;
        out.status = seats.Exchange(seatOf(r), r.subspan(kUnitHeader), out.data);
        return out;
    }

    // ---- memory cards
    Outcome memoryCommand(uint8_t code, ByteView r) {
        if (!memory) return fail(st::kNoCard);
        Outcome out;
        out.status = RunDpMemoryCommand(*memory, code, r, out.data);
        return out;
    }
};

// The length bounds count the address byte and are what lets handlers index the request unchecked:
// pinSetup reads r[6], so its least length must stay at 7 or more. A new command needs its code,
// its unit and bounds that cover each byte its handler reads.
const DpDevice::Impl::Entry DpDevice::Impl::kCommands[] = {
    {0xB0, Unit::Reader, 7, 7, &Impl::versionRead},
    {0xB7, Unit::Reader, 7, 7, &Impl::serialRead},
    {0xB6, Unit::Reader, kUnitHeader + kSerialLength, kUnitHeader + kSerialLength, &Impl::serialWrite},
    {0xB4, Unit::Reader, 7, 7, &Impl::beepOrPrompt},
    {0x40, Unit::Reader, 8, 8, &Impl::pinPadEntry},
    {0xCC, Unit::Reader, 5, 5, &Impl::pinRead},
    {0xDD, Unit::Reader, 6, 6, &Impl::voice},
    {0xDE, Unit::Reader, 5, kAny, &Impl::lcdText},
    {0xDF, Unit::Reader, 5, 5, &Impl::lcdClear},
    {0xB9, Unit::Reader, 5, 5, &Impl::cardStatus},
    {0xB2, Unit::Reader, 5, 5, &Impl::turnOn},
    {0xF0, Unit::Reader, 5, kAny, &Impl::tunnel},

    {0x01, Unit::PinSettings, 7, 7, &Impl::pinSetup},
    {0x04, Unit::PinSettings, 6, 6, &Impl::pinCiphering},
    {0x03, Unit::PinSettings, 14, 14, &Impl::pinKey},

    {0x20, Unit::Seat, 5, 5, &Impl::seatReset},
    {0xB2, Unit::Seat, 5, 5, &Impl::seatPowerOn},
    {0xB3, Unit::Seat, 5, 5, &Impl::seatPowerDown},
    {0x21, Unit::Seat, 9, kAny, &Impl::seatBlock},

    {0x60, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x61, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x62, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x64, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x65, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x66, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x67, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x6D, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x6E, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x6F, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x74, Unit::Memory, 3, kAny, &Impl::memoryCommand},
    {0x75, Unit::Memory, 3, kAny, &Impl::memoryCommand},
};

// A known code sent to a unit that does not take it, or with a request of
// the wrong length, is a parameter error.
Outcome DpDevice::Impl::execute(uint8_t code, ByteView request) {
    // An empty request has no address byte to read and is treated as sent to no unit.
    const Unit unit = request.empty() ? Unit::None : unitOf(request[0]);
    bool known = false;
    for (const Entry& entry : kCommands) {
        if (entry.code != code) continue;
        // Set before the unit is compared, so that 0xB7 sent to a seat ends as a parameter error,
        // while a code found nowhere in the table is unsupported.
        known = true;
        if (entry.unit != unit) continue;
        if (request.size() < entry.minLength || request.size() > entry.maxLength) return fail(st::kParameter);
        return (this->*entry.handler)(code, request);
    }
    return fail(known ? st::kParameter : st::kUnsupported);
}

// ---------------------------------------------------------------------------

DpDevice::DpDevice(DpLine line) : impl_(std::make_unique<Impl>(line)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
DpDevice::~DpDevice() = default;

void DpDevice::Receive(ByteView bytes) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->receive(bytes);
}

// Hands out at most `max` bytes and keeps the rest for the next read.
Bytes DpDevice::TakeOutput(std::size_t max) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Must run before the size is taken, since it may add a late answer that is now due to the
    // output.
    impl_->late.OnHostRead(impl_->output);
    const std::size_t n = std::min(max, impl_->output.size());
    Bytes out(impl_->output.begin(), impl_->output.begin() + static_cast<std::ptrdiff_t>(n));
    impl_->output.erase(impl_->output.begin(), impl_->output.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::optional<uint64_t> DpDevice::NextOutputAt() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->late.ReleaseAt();
}

std::shared_ptr<SimClock> DpDevice::Clock() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->late.Clock();
}

void DpDevice::UseClock(std::shared_ptr<SimClock> clock) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->late.UseClock(std::move(clock));
}

// Drops requests not yet answered and answers not yet fetched. A held late answer is left alone
// and can still arrive afterwards.
void DpDevice::DiscardPending() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->reader->Clear();
    impl_->output.clear();
}

// Only the unfinished request goes; answers already in the output stay there for the host.
void DpDevice::LineIdle() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->reader->DropPartial();
}

// Returns all the output at once, including anything left from earlier requests. It does not go
// through OnHostRead, so a held late answer waits for TakeOutput.
Bytes DpDevice::Handle(ByteView request) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->receive(request);
    Bytes out;
    out.swap(impl_->output);
    return out;
}

void DpDevice::SetVersion(std::string version) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->version = std::move(version);
}
std::string DpDevice::Version() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->version;
}
void DpDevice::SetSerialNumber(std::string serial) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->serial = std::move(serial);
}
std::string DpDevice::SerialNumber() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->serial;
}
// An empty value brings back the computed status.
void DpDevice::SetCardStatusByte(std::optional<uint8_t> status) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->cardStatusByte = status;
}

void DpDevice::InsertCpuCard(uint8_t seat, std::shared_ptr<CpuCard> card) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->seats.Insert(seat, std::move(card));
}
// Takes no lock itself: InsertCpuCard locks, and locking the same std::mutex twice in one thread
// is undefined behaviour. The other two Remove members follow the same rule.
void DpDevice::RemoveCpuCard(uint8_t seat) { InsertCpuCard(seat, nullptr); }
void DpDevice::PlaceContactless(std::shared_ptr<MifareClassicCard> card, std::shared_ptr<CpuCard> apduCard) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->frontEnd.Place(std::move(card), std::move(apduCard));
}
// The default argument makes the APDU card null too, so both leave the field together.
void DpDevice::RemoveContactless() { PlaceContactless(nullptr); }
void DpDevice::InsertMemoryCard(std::shared_ptr<MemoryCard> card) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->memory = std::move(card);
}
void DpDevice::RemoveMemoryCard() { InsertMemoryCard(nullptr); }

void DpDevice::QueuePinEntry(PinEntry entry) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->pins.QueueEntry(std::move(entry));
}
// The state getters return copies made under the lock, so a test can inspect them while the reader
// goes on working.
DpPinPadState DpDevice::PinPad() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->pins.State();
}
DpFrontEndState DpDevice::FrontEnd() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->frontEnd.State();
}
DpPeripherals DpDevice::Peripherals() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->peripherals;
}
uint8_t DpDevice::ExpectedBlockSequence(uint8_t seat) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->seats.ExpectedSequence(seat);
}
int DpDevice::RefusedBlocks() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->seats.RefusedBlocks();
}

void DpDevice::InjectFault(DpFaultRule rule) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A count of 0 is refused because takeFault only counts down positive values, so such a rule
    // would never run out.
    if (rule.times != 0) impl_->faults.push_back(rule);
}
void DpDevice::InjectChipFault(ChipFaultRule rule) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->frontEnd.InjectFault(rule);
}
// Commands are still executed and logged while the device is silent; just their answers are lost.
void DpDevice::SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    auto& faults = impl_->faults;
    // Removes all silent rules without a code, also those added through InjectFault, so repeated
    // calls do not pile up. Silent rules bound to a code stay.
    std::erase_if(faults, [](const DpFaultRule& r) { return r.fault == DpFault::Silent && !r.code; });
    // Placed in front so that it wins over the rules already queued, which keep their counts until
    // the silence ends.
    if (silent) faults.insert(faults.begin(), DpFaultRule{DpFault::Silent, std::nullopt, -1, 0});
}
void DpDevice::ForceStatus(uint8_t status, std::optional<uint8_t> code, int times, Bytes data) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (times != 0) impl_->forced.push_back({status, code, times, std::move(data)});
}
// Counts rules and not answers: one with `times` 3 counts as one, as does the rule that SetSilent
// adds. Forced statuses are not included.
std::size_t DpDevice::FaultsPending() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->faults.size();
}
// Ends a silence set by SetSilent as well, since that is an ordinary rule in the list.
void DpDevice::ClearFaults() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->faults.clear();
    impl_->forced.clear();
    impl_->frontEnd.ClearFaults();
}

std::vector<DpCommandRecord> DpDevice::Log() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->log;
}
// The front-end keeps a log of its own, cleared here too so that both start again together.
void DpDevice::ClearLog() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->log.clear();
    impl_->frontEnd.ClearLog();
}
int DpDevice::DroppedFrames() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->reader->Dropped();
}

}  // namespace zt::sim
