// A Mifare Classic 1K or 4K card in the reader's field: ISO 14443 A
// activation (request, anticollision, select, halt), sector authentication
// with key A or B, and the block and value-block operations. Authentication
// is required before any block of a sector can be read or written.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace zt::sim {

using MifareKey = std::array<uint8_t, 6>;

class MifareClassicCard {
public:
    enum class Size { Classic1K, Classic4K };
    static constexpr MifareKey kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr uint8_t kKeyA = 0;
    static constexpr uint8_t kKeyB = 1;

    // Every sector trailer starts as key A = key B = FF..FF with the
    // transport access bits FF 07 80 69; data blocks are zero. Block 0 holds
    // the UID, its check byte, the SAK and the ATQA.
    explicit MifareClassicCard(Bytes uid = {0x11, 0x22, 0x33, 0x44}, Size size = Size::Classic1K);

    Bytes Uid() const;
    uint16_t Atqa() const;
    uint8_t Sak() const;
    void SetAtqa(uint16_t atqa);
    void SetSak(uint8_t sak);
    // Answer to RATS; empty (the default) for a card that does not know RATS.
    void SetAts(Bytes ats);
    Bytes Ats() const;

    int BlockCount() const;
    int SectorCount() const;
    static int SectorOfBlock(int block);
    static int FirstBlockOfSector(int sector);
    static int BlocksInSector(int sector);

    Bytes Block(int block) const;
    void SetBlock(int block, ByteView data16);
    // Rewrites the trailer of `sector` with the two keys, keeping its access bits.
    void SetSectorKeys(int sector, const MifareKey& keyA, const MifareKey& keyB);
    // The value-block layout: v, ~v, v, a, ~a, a, ~a.
    static Bytes ValueBlock(int32_t value, uint8_t address);

    // ---- the card's side of the air interface, driven by the reader
    // Answers the ATQA when the card takes part: an idle card always, a
    // halted card only when `wakeHalted`.
    std::optional<uint16_t> Request(bool wakeHalted);
    // The UID, when a request made the card ready.
    std::optional<Bytes> Anticollision();
    // The SAK when `uid` is this card's UID and the card is ready.
    std::optional<uint8_t> Select(ByteView uid);
    void Halt();
    // The card leaves the field: back to idle, authentication lost.
    void Reset();
    bool IsSelected() const;
    // Status words of the reader (rpstatus).
    uint16_t Authenticate(uint8_t keyType, int block, const MifareKey& key);
    std::optional<int> AuthenticatedSector() const;
    uint16_t ReadBlock(int block, Bytes& out);
    uint16_t WriteBlock(int block, ByteView data);
    uint16_t Increment(int block, int32_t value);
    uint16_t Decrement(int block, int32_t value);
    uint16_t Restore(int block);
    uint16_t Transfer(int block);

private:
    enum class State { Idle, Ready, Active, Halted };
    uint16_t checkAccess(int block) const;
    uint16_t loadValue(int block, int32_t& value, uint16_t failure) const;
    void writeManufacturerBlock();

    mutable std::mutex lock_;
    Bytes uid_;
    Size size_;
    uint16_t atqa_;
    uint8_t sak_;
    Bytes ats_;
    std::vector<std::array<uint8_t, 16>> blocks_;
    State state_ = State::Idle;
    std::optional<int> authSector_;
    std::optional<int32_t> transferBuffer_;
};

}  // namespace zt::sim
