// Legacy exports of the memory cards: SLE4428 and the 24Cxx serial EEPROMs.
#include <algorithm>
#include <iterator>
#include <limits>

#include "api/legacy_support.h"
#include "common/bytes.h"
#include "reader/reader.h"
#include "ztReader.h"

using namespace zt;
using namespace zt::api::legacy;
using zt::reader::Reader;

namespace {

// What every SLE4428 card holds in its first four bytes.
constexpr uint8_t kSle4428Identification[] = {0x92, 0x23, 0x10, 0x91};

// The chip numbers by which the readers know the 24Cxx sizes.
enum Chip24 : uint8_t { k24c01a = 1, k24c02 = 2, k24c04 = 3, k24c08 = 4, k24c16 = 5, k24c64 = 6, k24c32 = 11 };

// A protected SLE4428 read delivers each data byte with its protection byte.
constexpr int32_t kProtectedReadBytesPerByte = 2;

// The 16-bit result counts the bytes delivered; a count beyond 32767 would
// wrap into a negative result after the caller's buffer was written.
bool countFits(int16_t length, int32_t bytesPerByte) {
    return int32_t{length} * bytesPerByte <= std::numeric_limits<int16_t>::max();
}

// A read or write of `length` bytes at `offset` through the handle API; a
// read answers `bytesPerByte` bytes for each byte of the card.
template <class Operation, class Data>
int16_t onRange(Operation operation, uint64_t handle, int16_t offset, int16_t length, Data* data,
                int32_t bytesPerByte = 1) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (isNegative(length) || !countFits(length, bytesPerByte)) return ErrDataLength;
        return operation(handle, widened(offset), widened(length), data);
    });
}

int16_t read24(Chip24 chip, uint64_t handle, int16_t offset, int16_t length, uint8_t* data) {
    const auto read = [chip](uint64_t h, uint32_t o, uint32_t l, uint8_t* d) { return ztRead24CXX(h, chip, o, l, d); };
    return onRange(read, handle, offset, length, data);
}

int16_t write24(Chip24 chip, uint64_t handle, int16_t offset, int16_t length, const uint8_t* data) {
    const auto write = [chip](uint64_t h, uint32_t o, uint32_t l, const uint8_t* d) {
        return ztWrite24CXX(h, chip, o, l, d);
    };
    return onRange(write, handle, offset, length, data);
}

int32_t checkSle4428(Reader& reader) {
    Bytes start;
    const int32_t result = reader.Read4428(0, std::size(kSle4428Identification), start);
    if (result < 0) return result;
    // Only the first four bytes are the identification; a reader may answer more.
    const bool identified = start.size() >= std::size(kSle4428Identification) &&
                            std::equal(std::begin(kSle4428Identification), std::end(kSle4428Identification),
                                       start.begin());
    return identified ? ResultOk : ErrSelect;
}

}  // namespace

// ---- SLE4428 ----

extern "C" int16_t srd_4428(uint64_t handle, int16_t offset, int16_t length, uint8_t* data) {
    return onRange(ztRead4428, handle, offset, length, data);
}

extern "C" int16_t swr_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data) {
    return onRange(ztWrite4428, handle, offset, length, data);
}

extern "C" int16_t rdwpb_4428(uint64_t handle, int16_t offset, int16_t length, uint8_t* data) {
    return onRange(ztPReadData4428, handle, offset, length, data, kProtectedReadBytesPerByte);
}

extern "C" int16_t wrwpb_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data) {
    return onRange(ztPWriteData4428, handle, offset, length, data);
}

extern "C" int16_t pwr_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data) {
    return onRange(ztPWrite4428, handle, offset, length, data);
}

extern "C" int16_t csc_4428(uint64_t handle, int16_t, const uint8_t* password) {
    return run([&] { return ztVerifyPassword4428(handle, password); });
}

extern "C" int16_t wsc_4428(uint64_t handle, int16_t, const uint8_t* password) {
    return run([&] { return ztChangePassword4428(handle, password); });
}

extern "C" int16_t rsc_4428(uint64_t handle, int16_t, uint8_t* password) {
    return runOnReader(handle, [&](Reader&) { return ztReadPassword4428(handle, password); });
}

extern "C" int16_t rsct_4428(uint64_t handle, int16_t* counter) {
    return runOnReader(handle, [&](Reader&) -> int32_t {
        if (counter == nullptr) return ErrParameter;
        int32_t read = 0;
        const int32_t result = ztGetErrorCounter4428(handle, &read);
        if (result >= 0) *counter = static_cast<int16_t>(read);
        return result;
    });
}

extern "C" int16_t chk_4428(uint64_t handle) {
    return runOnReader(handle, checkSle4428);
}

// ---- 24Cxx: each name reads or writes one chip size ----

extern "C" int16_t srd_24c01a(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c01a, h, o, l, d); }
extern "C" int16_t srd_24c02(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c02, h, o, l, d); }
extern "C" int16_t srd_24c04(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c04, h, o, l, d); }
extern "C" int16_t srd_24c08(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c08, h, o, l, d); }
extern "C" int16_t srd_24c16(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c16, h, o, l, d); }
extern "C" int16_t srd_24c32(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c32, h, o, l, d); }
extern "C" int16_t srd_24c64(uint64_t h, int16_t o, int16_t l, uint8_t* d) { return read24(k24c64, h, o, l, d); }

extern "C" int16_t swr_24c01a(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c01a, h, o, l, d); }
extern "C" int16_t swr_24c02(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c02, h, o, l, d); }
extern "C" int16_t swr_24c04(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c04, h, o, l, d); }
extern "C" int16_t swr_24c08(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c08, h, o, l, d); }
extern "C" int16_t swr_24c16(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c16, h, o, l, d); }
extern "C" int16_t swr_24c32(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c32, h, o, l, d); }
extern "C" int16_t swr_24c64(uint64_t h, int16_t o, int16_t l, const uint8_t* d) { return write24(k24c64, h, o, l, d); }
