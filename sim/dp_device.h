// Model of a reader of the older DP device generation. A pure bytes-in/
// bytes-out core like RpDevice: request frames go in through Receive (or
// Handle), answer frames come out through TakeOutput. On a serial line the
// frames are a byte stream; a device made for USB takes and gives 254-byte
// packets (dp_frame.h).
//
// Every request starts with the address byte of a unit: 0x80 the reader
// (identity, beeper, voice, LCD, card status, PIN reading, the contactless
// tunnel), 0x88 the PIN pad's settings, 0x20 + s contact seat s, 0x79, 0x77
// and 0x60-0x66 the memory-card modules.
//
// All public members are safe to call from two threads (the reader's and a
// test's); card objects a test keeps handles to should be changed only while
// no exchange is running.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_device.h"
#include "cpu_card.h"
#include "dp_front_end.h"
#include "dp_pin_pad.h"
#include "memory_card.h"
#include "mifare_classic_card.h"

namespace zt::sim {

enum class DpLine { Serial, UsbPackets };

// One command the device has answered.
struct DpCommandRecord {
    uint8_t code = 0;
    Bytes request;
    uint8_t status = 0;
};

// One LCD write: the row byte as sent (two per text row), the column, and
// the dot data of its 8x16 cells, 16 bytes a cell.
struct DpLcdWrite {
    uint8_t row = 0;
    uint8_t column = 0;
    uint8_t cells = 0;
    Bytes bitmap;
};

struct DpPeripherals {
    std::optional<uint8_t> beepTime;
    int beepCount = 0;
    std::optional<uint8_t> voice;
    std::vector<DpLcdWrite> lcd;  // since the last clear
    int lcdClears = 0;
    int turnOns = 0;
};

// Ways the device can misbehave on the line.
enum class DpFault {
    Silent,         // no answer at all
    WrongStart,     // first byte not 0x55
    WrongCheck,     // the check byte is off
    CutShort,       // only the first bytes of the answer frame are sent
    TrailingBytes,  // bytes of no frame follow the answer
    // The answer comes only once the host has given up waiting for it, and
    // the answers to later commands wait behind it (late_answer.h).
    Late,
};

struct DpFaultRule {
    DpFault fault = DpFault::Silent;
    std::optional<uint8_t> code;  // only commands with this code; any when empty
    int times = 1;                // negative: until cleared
    std::size_t keepBytes = 0;    // CutShort: frame bytes sent; 0 = all but the check byte
    uint64_t lateMs = 0;          // Late, on a simulated clock: the answer's delay
};

class DpDevice : public ByteDevice {
public:
    explicit DpDevice(DpLine line = DpLine::Serial);
    ~DpDevice() override;

    // ---- byte stream (ByteDevice)
    void Receive(ByteView bytes) override;
    Bytes TakeOutput(std::size_t max = std::numeric_limits<std::size_t>::max()) override;
    void DiscardPending() override;
    // Drops a partly received request: the line's inter-byte time-out, which
    // puts the device back on its feet after bytes of no DP frame (an RP
    // probe, say) that happened to contain a start byte.
    void LineIdle() override;
    // Late answers come by this clock; without one, at the host's next read.
    void UseClock(std::shared_ptr<SimClock> clock);
    std::shared_ptr<SimClock> Clock() const override;
    std::optional<uint64_t> NextOutputAt() const override;
    // Request bytes in (a frame, or its packets), everything the device answers out.
    Bytes Handle(ByteView request);

    // ---- identity
    void SetVersion(std::string version);  // default starts with "DP"
    std::string Version() const;
    void SetSerialNumber(std::string serial);
    std::string SerialNumber() const;
    // The status byte of 0xB9; computed when not set: 0x01 a card in contact
    // seat 0, 0x10 it is powered, 0x02 a card in the field, 0x20 it is
    // activated.
    void SetCardStatusByte(std::optional<uint8_t> status);

    // ---- cards
    void InsertCpuCard(uint8_t seat, std::shared_ptr<CpuCard> card);  // device seats 0-7
    void RemoveCpuCard(uint8_t seat);
    // A card in the field; with `apduCard` it also answers APDUs once the
    // front-end has run RATS on it (it needs an ATS for that).
    void PlaceContactless(std::shared_ptr<MifareClassicCard> card, std::shared_ptr<CpuCard> apduCard = nullptr);
    void RemoveContactless();
    void InsertMemoryCard(std::shared_ptr<MemoryCard> card);
    void RemoveMemoryCard();

    // ---- peripherals
    void QueuePinEntry(PinEntry entry);
    DpPinPadState PinPad() const;
    DpFrontEndState FrontEnd() const;
    DpPeripherals Peripherals() const;
    // The send-sequence bit the next contact block to device seat `seat` must carry.
    uint8_t ExpectedBlockSequence(uint8_t seat) const;
    // Contact blocks refused for their framing or sequence bit.
    int RefusedBlocks() const;

    // ---- misbehaviour
    void InjectFault(DpFaultRule rule);
    void InjectChipFault(ChipFaultRule rule);
    void SetSilent(bool silent);
    // Answer `status` (with `data`) instead of executing the command; for the
    // next command, or the next ones with `code`.
    void ForceStatus(uint8_t status, std::optional<uint8_t> code = {}, int times = 1, Bytes data = {});
    void ClearFaults();
    // Injected line-fault rules not yet used up by the answers they spoil.
    std::size_t FaultsPending() const;

    // ---- what happened
    std::vector<DpCommandRecord> Log() const;
    void ClearLog();
    // Request frames dropped for a bad check byte or broken packets.
    int DroppedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zt::sim
