// Model of a reader of the RP device generation. A pure bytes-in/bytes-out
// core: request frames go in through Receive (or Handle), answer frames come
// out through TakeOutput. It knows nothing of the host side; the loopback
// transport and the pseudo-terminal runner drive it the same way.
//
// All public members are safe to call from two threads (the reader's and a
// test's); the card objects a test keeps handles to should be changed only
// while no exchange is running.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "byte_device.h"
#include "cpu_card.h"
#include "mag_stripe.h"
#include "memory_card.h"
#include "mifare_classic_card.h"
#include "pin_pad.h"
#include "rp_status.h"

namespace zt::sim {

// One command the device has answered.
struct RpCommandRecord {
    uint32_t code = 0;
    uint8_t sequence = 0;
    Bytes request;
    bool viaChannel = false;  // arrived inside a 0x64 envelope
    uint16_t status = 0;      // the status word answered
};

// What the peripherals were last told; empty until the command came.
struct RpPeripherals {
    std::optional<std::array<uint8_t, 3>> beep;
    std::optional<uint8_t> led;
    std::optional<uint8_t> rf;
    std::optional<std::array<uint8_t, 3>> lcdFixedInfo;
    std::optional<uint8_t> lcdClear;
    std::optional<uint8_t> backLight;
    std::optional<uint8_t> voice;
    std::optional<uint8_t> lcdRow;
    std::optional<uint8_t> lcdColumn;
    Bytes lcdBitmap;  // dot data of the last 0x11
    std::optional<uint8_t> lastMemoryCardType;  // 0xC03F
    Bytes lastPinEntryArgs;  // request bytes of the last 0x0B or 0x0C
    std::optional<uint8_t> magTimeout;
    int beepCount = 0;
};

// Ways a device can misbehave on the line.
enum class RpFault {
    Silent,         // no answer at all
    WrongSequence,  // the echoed sequence byte is off by one
    WrongCheck,     // the check byte is off
    CutShort,       // only the first bytes of the answer frame are sent
    WrongStart,     // first byte not 0x02
    WrongEnd,       // last byte not 0x03
    // The answer comes only once the host has given up waiting for it, and
    // the answers to later commands wait behind it (late_answer.h).
    Late,
};

struct RpFaultRule {
    RpFault fault = RpFault::Silent;
    // Only commands with this code (the frame's own code, or the inner code
    // of an envelope); any command when empty.
    std::optional<uint32_t> code;
    int times = 1;          // commands it applies to; negative: until cleared
    std::size_t keepBytes = 0;  // CutShort: bytes sent; 0 = all but the last two
    uint64_t lateMs = 0;        // Late, on a simulated clock: the answer's delay
};

class RpDevice : public ByteDevice {
public:
    RpDevice();
    ~RpDevice() override;

    // ---- byte stream (ByteDevice)
    void Receive(ByteView bytes) override;
    Bytes TakeOutput(std::size_t max = std::numeric_limits<std::size_t>::max()) override;
    void DiscardPending() override;
    // Late answers come by this clock; without one, at the host's next read.
    void UseClock(std::shared_ptr<SimClock> clock);
    std::shared_ptr<SimClock> Clock() const override;
    std::optional<uint64_t> NextOutputAt() const override;
    // One whole request frame in, everything the device answers out.
    Bytes Handle(ByteView requestFrame);

    // ---- identity and settings
    // The 16-byte information block; its bytes 4-5 size the configuration
    // area (kept contents, new bytes 0xFF). Default: time-out 5500 ms,
    // largest frame 1024, configuration area 2048 bytes.
    void SetDeviceInfo(ByteView block16);
    Bytes DeviceInfo() const;
    uint32_t MaxFrameLength() const;
    void SetRemark(std::string remark);
    std::string Remark() const;
    void SetVersion(std::string version);
    std::string Version() const;
    void SetSerialNumber(std::string serial);
    std::string SerialNumber() const;
    void SetConfig(uint32_t offset, ByteView data);
    Bytes Config() const;
    uint32_t ConfigSize() const;
    std::optional<uint32_t> Baud() const;  // last 0x90
    void SetQuery86Answer(Bytes answer);
    // The card-status byte of 0x10; computed from the seats when not set
    // (bit 0 CPU card in seat 0, bit 1 card in the field, bit 2 memory card).
    void SetCardStatusByte(std::optional<uint8_t> status);

    // ---- encrypted channel
    // Default: the build's channel key. Only the first 8 bytes count.
    void SetChannelKey(ByteView key16);
    // Makes the random answers (0x63) repeatable.
    void SetRandomSeed(uint32_t seed);
    // Number of random bytes 0x63 answers (8 normally).
    void SetRandomLength(std::size_t length);
    Bytes LastChallenge() const;
    // 0x51, 0x98 and remark writes are refused (status 0201) unless they
    // come inside an envelope. On by default.
    void SetProvisioningNeedsChannel(bool needed);

    // ---- seats
    void InsertCpuCard(uint8_t seat, std::shared_ptr<CpuCard> card);  // seats 0-5
    void RemoveCpuCard(uint8_t seat);
    void PlaceContactless(std::shared_ptr<MifareClassicCard> card);
    void RemoveContactless();
    // A Type B card: the answers of its request and ATTRIB.
    void PlaceTypeB(Bytes atqb, Bytes attribAnswer);
    void RemoveTypeB();
    void InsertMemoryCard(std::shared_ptr<MemoryCard> card);
    void RemoveMemoryCard();
    // Mifare keys loaded into the reader by 0xC151, by (key type, sector).
    std::optional<MifareKey> LoadedMifareKey(uint8_t keyType, uint8_t sector) const;

    PinPad& Pins();
    MagStripe& Mag();
    RpPeripherals Peripherals() const;

    // ---- misbehaviour
    void InjectFault(RpFaultRule rule);
    void SetSilent(bool silent);
    // Answer `status` (with `data`) instead of executing the command; for the
    // next command, or the next ones with `code` (outer or inner code).
    void ForceStatus(uint16_t status, std::optional<uint32_t> code = {}, int times = 1, Bytes data = {});
    void ClearFaults();
    // Injected fault rules not yet used up by the answers they spoil.
    std::size_t FaultsPending() const;

    // ---- what happened
    std::vector<RpCommandRecord> Log() const;
    void ClearLog();
    // Request frames dropped for a bad start, end or check byte.
    int DroppedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zt::sim
