// The legacy memory-card functions: SLE4428 against the RP device model,
// the card check, and the chip numbers of the 24Cxx names.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/registry.h"
#include "command/rp_codes.h"
#include "reader/reader.h"
#include "reader/reader_impl.h"
#include "sle4428_card.h"
#include "support/legacy_sim_reader.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

namespace rp = reader::command::rp;

// Placed at address 0 of the simulated card, where both checks look for it.
const Bytes kSle4428Identification = {0x92, 0x23, 0x10, 0x91};

using LegacySle4428 = LegacySimReader;

// The steps build on each other. The password comes first because an SLE4428 accepts writes only
// after it, and the later reads look at what the earlier writes left on the card.
TEST_F(LegacySle4428, TheLegacyNamesReachTheCard) {
    auto card = std::make_shared<sim::Sle4428Card>();
    card->SetPsc(Bytes{0xAB, 0xCD});
    device->InsertMemoryCard(card);

    const uint8_t psc[] = {0xAB, 0xCD};
    EXPECT_EQ(csc_4428(handle, 0, psc), 0);
    const uint8_t update[] = {1, 2, 3};
    EXPECT_EQ(swr_4428(handle, 500, 3, update), 0);
    uint8_t data[8];
    // The buffer is longer than the read and prefilled, so the fourth byte shows that exactly
    // three were written.
    std::memset(data, kUntouched, sizeof data);
    EXPECT_EQ(srd_4428(handle, 500, 3, data), 3);  // the count, as the handle API answers it
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, kUntouched}));

    // Only the first byte of the update, 1, goes to address 10, together with its protection.
    // Address 11 is left alone and reads 0xFF below.
    EXPECT_EQ(pwr_4428(handle, 10, 1, update), 0);
    EXPECT_TRUE(card->IsProtected(10));
    std::memset(data, kUntouched, sizeof data);
    // Two bytes are asked for, but the result counts the protection bytes as well, so it exceeds
    // 2. The caller's buffer has to hold both parts.
    EXPECT_GT(rdwpb_4428(handle, 10, 2, data), 2);  // the data, then their protection
    EXPECT_EQ(Bytes(data, data + 2), (Bytes{1, 0xFF}));

    // The start value is no plausible counter, so a call that reports success without storing
    // anything is noticed. The full number of attempts is expected because the password given
    // above was right.
    int16_t counter = 0x7777;
    EXPECT_EQ(rsct_4428(handle, &counter), 0);
    EXPECT_EQ(counter, sim::Sle4428Card::kAttempts);
    const uint8_t changed[] = {0x12, 0x34};
    EXPECT_EQ(wsc_4428(handle, 0, changed), 0);
    // The change is checked on the card itself first, then through rsc_4428, so a wrong read
    // cannot hide a wrong write.
    EXPECT_EQ(card->Psc(), (Bytes{0x12, 0x34}));
    uint8_t read[ZT_PASSWORD_4428_SIZE];
    EXPECT_EQ(rsc_4428(handle, 0, read), ZT_PASSWORD_4428_SIZE);
    EXPECT_EQ(Bytes(read, read + 2), (Bytes{0x12, 0x34}));
}

struct CheckCase {
    const char* name;
    bool cardPresent;
    Bytes start;            // the card's first bytes
    int16_t check4428;      // chk_4428
    // Success is 31 here but 0 for chk_4428. A wrong card and an empty slot both come out as
    // ErrNoCardDetected, where chk_4428 tells them apart as ErrSelect and ErrNoCard.
    int16_t checkCard;      // chk_card
};

class LegacyCardCheck : public LegacySimReader, public ::testing::WithParamInterface<CheckCase> {};

INSTANTIATE_TEST_SUITE_P(Cards, LegacyCardCheck,
                         ::testing::Values(CheckCase{"Sle4428", true, kSle4428Identification, 0, 31},
                                           CheckCase{"OtherData", true, {0x92, 0x23, 0x10, 0x90}, ErrSelect,
                                                     ErrNoCardDetected},
                                           CheckCase{"NoCard", false, {}, ErrNoCard, ErrNoCardDetected}),
                         [](const auto& info) { return info.param.name; });

// The card check reads the first four bytes and nothing else on these
// readers: the power switching it does for the older ones sends nothing.
TEST_P(LegacyCardCheck, ComparesTheFirstFourBytes) {
    const CheckCase& c = GetParam();
    // With no card inserted the device model itself reports the empty slot, so that case needs no
    // data.
    if (c.cardPresent) {
        auto card = std::make_shared<sim::Sle4428Card>();
        card->SetMemory(0, c.start);
        device->InsertMemoryCard(card);
    }
    EXPECT_EQ(chk_4428(handle), c.check4428);
    EXPECT_EQ(chk_card(handle), c.checkCard);
    // One read comes from each of the two checks. The list is the same for the empty slot, so a
    // missing card is found by the read and not by a separate query.
    EXPECT_EQ(sentCodes(), (std::vector<uint32_t>{rp::kRead4428, rp::kRead4428}));
}

// ---- 24Cxx chip numbers ------------------------------------------------------

struct ChipCall {
    uint8_t chip;
    uint32_t address;
    uint32_t length;
    bool write;
    // Compares member by member, which lets the test compare whole call lists, order included.
    bool operator==(const ChipCall&) const = default;
};

// RP readers tell the sizes apart by themselves; this one shows the chip
// number each name passes.
class ChipRecorder : public reader::Reader {
public:
    using Reader::Reader;
    std::vector<ChipCall> calls;

    // Opens just the transport and exchanges no commands, so the double needs no scripted answers.
    int32_t Open() override { return Impl().Transport()->Open(); }
    int32_t Close() override { return Impl().Transport()->Close(); }
    int32_t Read24CXX(uint32_t address, uint32_t length, Bytes& out, uint8_t chip) override {
        calls.push_back({chip, address, length, false});
        // Delivers exactly the length asked for, so the count the legacy name returns can be
        // traced back to its length argument.
        out.assign(length, 0x24);
        return static_cast<int32_t>(length);
    }
    int32_t Write24CXX(uint32_t address, const Bytes& data, uint8_t chip) override {
        // The length is taken from the data that arrived, which shows how many of the caller's
        // bytes were passed on.
        calls.push_back({chip, address, static_cast<uint32_t>(data.size()), true});
        return ResultOk;
    }
};

using Read24 = int16_t (*)(uint64_t, int16_t, int16_t, uint8_t*);
using Write24 = int16_t (*)(uint64_t, int16_t, int16_t, const uint8_t*);

struct ChipCase {
    const char* name;
    Read24 read;
    Write24 write;
    uint8_t chip;
};

class Legacy24Cxx : public ::testing::TestWithParam<ChipCase> {
protected:
    void SetUp() override {
        bench.install();
        // The maker captures this fixture, so TearDown has to remove it. Otherwise a later open
        // would write to a destroyed object.
        api::TheRegistry().SetReaderMaker(
            [this](const std::string& port, const std::string& param, std::unique_ptr<reader::Reader>& out) {
                auto made = std::make_unique<ChipRecorder>(port, param);
                // The pointer is taken before ownership moves to the caller through out. The
                // fixture only observes the reader and must not delete it.
                recorder = made.get();
                const int32_t opened = made->Open();
                out = std::move(made);
                return opened;
            });
        static std::atomic<uint16_t> next{30000};
        // One return value carries both outcomes: a negative number is an error, anything else is
        // the handle.
        const int64_t opened = ic_init(next++, 9600);
        ASSERT_GE(opened, 0);
        handle = static_cast<uint64_t>(opened);
    }
    void TearDown() override {
        api::TheRegistry().SetReaderMaker({});
        DoubleBench::uninstall();
    }

    DoubleBench bench;
    ChipRecorder* recorder = nullptr;
    uint64_t handle = 0;
};

// Numbers 1 to 6 do not simply follow the list of sizes. The 24c32 has 11, although the larger
// 24c64 has 6, so a number cannot be computed from the name.
INSTANTIATE_TEST_SUITE_P(Names, Legacy24Cxx,
                         ::testing::Values(ChipCase{"24c01a", srd_24c01a, swr_24c01a, 1},
                                           ChipCase{"24c02", srd_24c02, swr_24c02, 2},
                                           ChipCase{"24c04", srd_24c04, swr_24c04, 3},
                                           ChipCase{"24c08", srd_24c08, swr_24c08, 4},
                                           ChipCase{"24c16", srd_24c16, swr_24c16, 5},
                                           ChipCase{"24c64", srd_24c64, swr_24c64, 6},
                                           ChipCase{"24c32", srd_24c32, swr_24c32, 11}),
                         [](const auto& info) { return std::string("chip_") + info.param.name; });

// Offsets are sign-extended; a negative length is refused before the reader.
TEST_P(Legacy24Cxx, EachNamePassesItsChipNumber) {
    const ChipCase& c = GetParam();
    uint8_t data[8];
    std::memset(data, kUntouched, sizeof data);
    EXPECT_EQ(c.read(handle, 0x10, 4, data), 4);
    EXPECT_EQ(Bytes(data, data + 5), (Bytes{0x24, 0x24, 0x24, 0x24, kUntouched}));
    // The offset -1 becomes 0xFFFFFFFF when the 16-bit value is widened with its sign. Zero
    // extension would give 0x0000FFFF and fail the comparison below.
    EXPECT_EQ(c.write(handle, -1, 2, data), 0);
    EXPECT_EQ(recorder->calls, (std::vector<ChipCall>{{c.chip, 0x10, 4, false}, {c.chip, 0xFFFFFFFF, 2, true}}));

    EXPECT_EQ(c.read(handle, 0, -1, data), ErrDataLength);
    // -32768 is the lowest int16_t and has no positive counterpart in 16 bits, so it covers the
    // extreme of the negative range as -1 covers its near end.
    EXPECT_EQ(c.write(handle, 0, -32768, data), ErrDataLength);
    // Still the two calls from above: the refused lengths never reached the recorder.
    EXPECT_EQ(recorder->calls.size(), 2u);
}

}  // namespace
}  // namespace zt::test
