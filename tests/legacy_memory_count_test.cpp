// The 16-bit results of the legacy memory-card reads, and the SLE4428 card
// check, on an RP reader whose protocol answers from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

// Must differ from the 0x5C the script answers with. Counting 0x5C in a buffer prefilled with this
// value then counts just the bytes a read delivered.
constexpr uint8_t kUntouched = 0xEE;

class LegacyMemoryCount : public ::testing::Test {
protected:
    void SetUp() override {
        bench.install();
        // Static, so it runs on across the tests and each one opens a port name of its own.
        static std::atomic<int> next{7700};
        // Commands sent while the reader opens find no scripted answer and are told they are
        // unsupported, which the opening tolerates. Once it is open, an unscripted exchange times
        // out instead.
        bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
        ASSERT_EQ(ztDevOpen(("USB" + std::to_string(next++)).c_str(), "legacy-count", &handle), ResultOk);
        bench.script->whenEmpty = {ErrTimeout, {}, 0};
    }
    void TearDown() override {
        ztDevClose(handle);
        DoubleBench::uninstall();
    }

    void answer(Bytes response) { bench.script->push({ResultOk, std::move(response), 0}); }
    std::size_t sentCount() { return bench.script->log().size(); }
    // A refused read sends nothing and so leaves its answer queued. Without clearing, the next
    // case would receive that answer, and its sent count would include earlier commands.
    void forgetScript() {
        std::lock_guard<std::mutex> guard(bench.script->lock);
        bench.script->answers.clear();
        bench.script->sent.clear();
    }

    DoubleBench bench;
    uint64_t handle = 0;
};

// The legacy reads whose 16-bit result is the number of bytes delivered.
struct CountingRead {
    const char* name;
    std::function<int16_t(uint64_t handle, int16_t length, uint8_t* data)> read;
    int16_t length;
    std::size_t delivered;  // what the card answers when it is asked
    int16_t result;
};

// The limit is 32767, the largest int16_t. A protected read of 16383 gives 2 * 16383 = 32766 and
// fits, while 16384 gives 32768 and does not. Plain reads deliver one byte for each byte asked, so
// even 32767 fits.
const CountingRead kCountingReads[] = {
    // A protected read delivers a protection byte with each data byte.
    {"rdwpb_4428 of 16383", [](uint64_t h, int16_t l, uint8_t* d) { return rdwpb_4428(h, 0, l, d); }, 16383, 32766,
     32766},
    {"rdwpb_4428 of 16384", [](uint64_t h, int16_t l, uint8_t* d) { return rdwpb_4428(h, 0, l, d); }, 16384, 32768,
     ErrDataLength},
    {"rdwpb_4428 of 32767", [](uint64_t h, int16_t l, uint8_t* d) { return rdwpb_4428(h, 0, l, d); }, 32767, 65534,
     ErrDataLength},
    {"srd_4428 of 32767", [](uint64_t h, int16_t l, uint8_t* d) { return srd_4428(h, 0, l, d); }, 32767, 32767,
     32767},
    {"srd_24c64 of 32767", [](uint64_t h, int16_t l, uint8_t* d) { return srd_24c64(h, 0, l, d); }, 32767, 32767,
     32767},
};

TEST_F(LegacyMemoryCount, CountThatWouldNotFitTheResultIsRefusedBeforeAnythingIsSent) {
    for (const CountingRead& c : kCountingReads) {
        SCOPED_TRACE(c.name);
        forgetScript();
        answer(Bytes(c.delivered, 0x5C));
        // 65536 bytes hold even the largest prepared answer of 65534, so a read that failed to
        // refuse would show up in the count and not overrun the buffer.
        std::vector<uint8_t> data(2 * 32768, kUntouched);
        const bool sends = c.result >= 0;

        EXPECT_EQ(c.read(handle, c.length, data.data()), c.result);
        EXPECT_EQ(sentCount(), sends ? 1u : 0u);
        const auto written = static_cast<std::size_t>(std::count(data.begin(), data.end(), 0x5C));
        EXPECT_EQ(written, sends ? c.delivered : 0u);
    }
}

TEST_F(LegacyMemoryCount, Sle4428IsKnownByItsFirstFourBytes) {
    struct Case {
        const char* what;
        Bytes start;
        int16_t result;
    } const cases[] = {
        {"the identification", {0x92, 0x23, 0x10, 0x91}, ResultOk},
        {"more than four bytes", {0x92, 0x23, 0x10, 0x91, 0x00, 0xFF}, ResultOk},
        {"another card", {0x92, 0x23, 0x10, 0x90}, ErrSelect},
        {"three bytes", {0x92, 0x23, 0x10}, ErrSelect},
        {"nothing", {}, ErrSelect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A check takes one answer, so the queue is empty again before the next case. Answers
        // shorter than four bytes must fail like a wrong identification, not be compared in part.
        answer(c.start);
        EXPECT_EQ(chk_4428(handle), c.result);
    }
}

}  // namespace
}  // namespace zt::test
