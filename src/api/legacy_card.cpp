// Legacy exports of the CPU card and the SAMs: resets, power, APDUs and the
// block exchange, with the old SAM numbering.
#include <cstddef>

#include "api/export_buffers.h"
#include "api/legacy_support.h"
#include "common/bytes.h"
#include "platform/export_alias.h"
#include "reader/reader.h"
#include "reader/reader_dp.h"
#include "ztReader.h"

using namespace zt;
using namespace zt::api::legacy;
using zt::reader::AsReaderDP;
using zt::reader::Reader;
using zt::reader::ReaderDP;

namespace {

// The legacy numbers of the CPU card and of the SAM the short names mean.
constexpr uint8_t kCpuCard = 0;
constexpr uint8_t kFirstSam = 1;

// A block: NAD, PCB, LEN, LEN information bytes, LRC.
constexpr std::size_t kBlockHeader = 3;
constexpr std::size_t kBlockOverhead = kBlockHeader + 1;
constexpr std::size_t kLargestInformation = 255;  // what LEN can count
static_assert(kLargestInformation + kBlockOverhead == ZT_LEGACY_BLOCK_SIZE);

uint8_t lrcOf(const Bytes& bytes) {
    uint8_t lrc = 0;
    for (uint8_t byte : bytes) lrc ^= byte;
    return lrc;
}

int32_t deliverBlock(const Bytes& block, uint8_t* response, int16_t& responseLength) {
    const int32_t written = api::copyBytes(block, response, ZT_LEGACY_BLOCK_SIZE);
    if (written < 0) return written;
    responseLength = static_cast<int16_t>(written);
    return ResultOk;
}

// The answer block keeps the request's NAD and PCB.
int32_t deliverAnswerBlock(const uint8_t* request, const Bytes& information, uint8_t* response,
                           int16_t& responseLength) {
    if (information.size() > kLargestInformation) return ErrBufferOverflow;
    Bytes block{request[0], request[1], static_cast<uint8_t>(information.size())};
    block.insert(block.end(), information.begin(), information.end());
    block.push_back(lrcOf(block));
    return deliverBlock(block, response, responseLength);
}

// Newer readers run the card's block protocol themselves: the APDU inside
// the block goes to the card, and the answer is wrapped into a block here.
int32_t exchangeBlockViaApdu(Reader& reader, uint8_t sam, std::size_t blockLength, const uint8_t* block,
                             uint8_t* response, int16_t& responseLength) {
    if (blockLength < kBlockOverhead) return ErrDataLength;
    const Bytes apdu(block + kBlockHeader, block + blockLength - 1);
    Bytes information;
    const int32_t result = reader.SmartCardCommand(seatOf(sam), apdu, information);
    if (result < 0) return result;
    return deliverAnswerBlock(block, information, response, responseLength);
}

// The older readers take the block as it stands, with the SAM's own
// number, and answer a whole block.
int32_t exchangeBlockAsItStands(ReaderDP& reader, uint8_t sam, std::size_t blockLength, const uint8_t* block,
                                uint8_t* response, int16_t& responseLength) {
    Bytes answer;
    const int32_t result = reader.LegacyBlockExchange(sam, Bytes(block, block + blockLength), answer);
    if (result < 0) return result;
    return deliverBlock(answer, response, responseLength);
}

int32_t exchangeBlock(Reader& reader, uint8_t sam, int16_t blockLength, const uint8_t* block,
                      int16_t& responseLength, uint8_t* response) {
    if (block == nullptr || response == nullptr) return ErrParameter;
    if (isNegative(blockLength)) return ErrDataLength;
    if (ReaderDP* dp = AsReaderDP(reader))
        return exchangeBlockAsItStands(*dp, sam, widened(blockLength), block, response, responseLength);
    return exchangeBlockViaApdu(reader, sam, widened(blockLength), block, response, responseLength);
}

// The older readers power a SAM by its own number; for the newer ones it
// is a reset whose answer nobody wants.
int32_t powerOn(Reader& reader, uint8_t sam) {
    if (ReaderDP* dp = AsReaderDP(reader)) return dp->LegacySamPowerOn(sam);
    Bytes atr;
    return zeroOnSuccess(reader.SmartCardReset(seatOf(sam), atr));
}

}  // namespace

extern "C" int16_t cpu_reset(uint64_t handle, uint8_t* atr) {
    return run([&] { return zeroOnSuccess(ztSmartCardReset(handle, seatOf(kCpuCard), atr)); });
}

extern "C" int16_t sam_protocol_ext(uint64_t handle, uint8_t sam, int16_t blockLength, const uint8_t* block,
                                    int16_t* responseLength, uint8_t* response) {
    return runOnReader(handle, [&](Reader& r) -> int32_t {
        if (responseLength == nullptr) return ErrParameter;
        return exchangeBlock(r, sam, blockLength, block, *responseLength, response);
    });
}

extern "C" int16_t cpu_protocol(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response) {
    return runOnReader(handle, [&](Reader& r) {
        int16_t unused = 0;
        return exchangeBlock(r, kCpuCard, blockLength, block, unused, response);
    });
}
ZT_EXPORT_ALIAS(cpu_comres, cpu_protocol)

extern "C" int16_t sam_protocol(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response) {
    return runOnReader(handle, [&](Reader& r) {
        int16_t unused = 0;
        return exchangeBlock(r, kFirstSam, blockLength, block, unused, response);
    });
}
ZT_EXPORT_ALIAS(sam_comres, sam_protocol)

extern "C" int16_t sam_slt_power_on(uint64_t handle, uint8_t sam) {
    return runOnReader(handle, [&](Reader& r) { return powerOn(r, sam); });
}

extern "C" int16_t sam_slt_power_down(uint64_t handle, uint8_t sam) {
    return run([&] { return ztSmartCardPowerDown(handle, seatOf(sam)); });
}

extern "C" int16_t sam_slt_reset(uint64_t handle, uint8_t sam, int16_t* atrLength, uint8_t* atr) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (atrLength == nullptr) return ErrParameter;
        const int32_t length = ztSmartCardReset(handle, seatOf(sam), atr);
        if (length < 0) return length;
        *atrLength = static_cast<int16_t>(length);
        return ResultOk;
    });
}

extern "C" int16_t sam_slt_protocol(uint64_t handle, uint8_t sam, int16_t apduLength, const uint8_t* apdu,
                                    int16_t* responseLength, uint8_t* response) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (responseLength == nullptr) return ErrParameter;
        if (isNegative(apduLength)) return ErrDataLength;
        const int32_t length = ztSmartCardCommand(handle, seatOf(sam), apdu, widened(apduLength), response);
        if (length < 0) return length;
        *responseLength = static_cast<int16_t>(length);
        return ResultOk;
    });
}

extern "C" int16_t sam_power_on(uint64_t handle) { return sam_slt_power_on(handle, kFirstSam); }

extern "C" int16_t sam_power_down(uint64_t handle) { return sam_slt_power_down(handle, kFirstSam); }

extern "C" int16_t sam_reset(uint64_t handle, int16_t* atrLength, uint8_t* atr) {
    return sam_slt_reset(handle, kFirstSam, atrLength, atr);
}
