// Mifare block reads through every export that reads a block, on an RP and a
// DP reader whose protocol answers from a script: an answer that is not one
// 16-byte block is refused and leaves the caller's buffer as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command/dp_codes.h"
#include "support/dp_reader_bench.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

namespace dp = reader::command::dp;

constexpr uint8_t kUntouched = 0xEE;
constexpr int32_t kValueUntouched = 0x5A5A5A5A;
constexpr uint8_t kChipDataExchange = 0x40;

// The value 1000 in block 4.
const Bytes kValue1000At4 = {0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                             0xE8, 0x03, 0x00, 0x00, 0x04, 0xFB, 0x04, 0xFB};

// The first `size` bytes of the value block, one stray byte after it when
// `size` is larger: a wrong length of an otherwise sound block.
Bytes blockAnswerOf(std::size_t size) {
    Bytes answer(kValue1000At4.begin(), kValue1000At4.begin() + std::min(size, kValue1000At4.size()));
    answer.resize(size, 0x77);
    return answer;
}

enum class Generation { RP, DP };

class MifareBlockAnswer : public ::testing::Test {
protected:
    void SetUp() override { bench.install(); }
    void TearDown() override {
        for (const uint64_t handle : opened) ztDevClose(handle);
        DoubleBench::uninstall();
    }

    uint64_t open(Generation generation) {
        static std::atomic<int> next{7600};
        uint64_t handle = 0;
        if (generation == Generation::RP) {
            bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
            EXPECT_EQ(ztDevOpen(("USB" + std::to_string(next++)).c_str(), "mifare-block", &handle), ResultOk);
        } else {
            // The newer generation's probe meets silence; the older one's
            // version request is answered.
            bench.script->push({ErrTimeout, {}, 0});
            bench.script->push({ResultOk, textBytes("DP-READER V1.0"), 0});
            const int64_t result = ic_init(static_cast<uint16_t>(next++), 9600);
            EXPECT_GE(result, 0);
            handle = static_cast<uint64_t>(result);
        }
        bench.script->whenEmpty = {ErrTimeout, {}, 0};
        opened.push_back(handle);
        return handle;
    }

    // The card answers `block` to the next block read.
    void cardAnswers(Generation generation, const Bytes& block) {
        const Bytes response =
            generation == Generation::RP ? block : chipAnswer(kChipDataExchange, Bytes{0x00} + block);
        bench.script->push({ResultOk, response, 0});
    }

    DoubleBench bench;
    std::vector<uint64_t> opened;
};

struct BlockExport {
    const char* name;
    // Reads block 4 into `out` (32 bytes); answers the export's result.
    std::function<int32_t(uint64_t handle, uint8_t* out)> read;
    int32_t resultOnRp;
    int32_t resultOnDp;
};

// The value output lands in the first four bytes of `out`.
int32_t readValueInto(uint64_t handle, uint8_t* out) {
    int32_t value = kValueUntouched;
    const int32_t result = ztMifareReadVal(handle, 4, &value);
    std::memcpy(out, &value, sizeof value);
    return result;
}

// Every export that reads a block. zt_mifare_readVal is ztMifareReadVal
// under a second name. The value reads keep their own codes for a block of
// the wrong length.
const BlockExport kBlockExports[] = {
    {"ztMifareRead", [](uint64_t h, uint8_t* o) { return ztMifareRead(h, 4, o); }, ErrFrameFormat, ErrFrameFormat},
    {"zt_mifare_read", [](uint64_t h, uint8_t* o) { return zt_mifare_read(h, 4, o); }, ErrFrameFormat,
     ErrFrameFormat},
    {"ztMifareReadVal", readValueInto, ErrDataLength, dp::kErrNotValueBlock},
};

TEST_F(MifareBlockAnswer, AnswerThatIsNotOneBlockIsRefusedAndWritesNothing) {
    for (const Generation generation : {Generation::RP, Generation::DP}) {
        const uint64_t handle = open(generation);
        const char* reader = generation == Generation::RP ? "RP" : "DP";
        for (const BlockExport& blockExport : kBlockExports) {
            for (const std::size_t size : {0u, 5u, 15u, 17u}) {
                SCOPED_TRACE(std::string(reader) + " " + blockExport.name + ", " + std::to_string(size) + " bytes");
                cardAnswers(generation, blockAnswerOf(size));
                uint8_t out[32];
                std::memset(out, kUntouched, sizeof out);
                std::memcpy(out, &kValueUntouched, sizeof kValueUntouched);
                const Bytes before(out, out + sizeof out);

                const int32_t result = blockExport.read(handle, out);
                EXPECT_EQ(result, generation == Generation::RP ? blockExport.resultOnRp : blockExport.resultOnDp);
                EXPECT_EQ(Bytes(out, out + sizeof out), before) << "the buffer was written";
            }
        }
    }
}

TEST_F(MifareBlockAnswer, OneBlockIsDeliveredWhole) {
    for (const Generation generation : {Generation::RP, Generation::DP}) {
        SCOPED_TRACE(generation == Generation::RP ? "RP" : "DP");
        const uint64_t handle = open(generation);
        uint8_t out[32];
        std::memset(out, kUntouched, sizeof out);
        cardAnswers(generation, kValue1000At4);
        EXPECT_EQ(ztMifareRead(handle, 4, out), 16);
        EXPECT_EQ(Bytes(out, out + 16), kValue1000At4);
        EXPECT_EQ(out[16], kUntouched);

        cardAnswers(generation, kValue1000At4);
        EXPECT_EQ(zt_mifare_read(handle, 4, out), ResultOk);

        int32_t value = 0;
        cardAnswers(generation, kValue1000At4);
        EXPECT_GE(ztMifareReadVal(handle, 4, &value), 0);
        EXPECT_EQ(value, 1000);
    }
}

}  // namespace
}  // namespace zt::test
