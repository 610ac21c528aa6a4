// Every export that writes a caller's buffer, against an RP reader whose
// device answers as long as it likes: an answer that fills the documented
// output size is delivered whole, one byte more is refused with
// ErrBufferOverflow and the buffer is not touched at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/registry.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

constexpr uint8_t kUntouched = 0xEE;
constexpr std::size_t kGuard = 16;  // bytes past the documented size that must stay untouched

std::string freshPort() {
    static std::atomic<int> next{9100};
    return "USB" + std::to_string(next++);
}

// Device answers that make an export deliver `n` output units (bytes, or
// characters of a text before its zero byte).
Bytes plainAnswer(std::size_t n) { return Bytes(n, 0x5A); }
Bytes textAnswer(std::size_t n) { return Bytes(n, 'v'); }
Bytes hexAnswer(std::size_t characters) { return Bytes(characters / 2, 0x5A); }
Bytes resetRecord(std::size_t atrLength) {
    Bytes record = {0x00, 0x00, static_cast<uint8_t>(atrLength)};
    record.resize(3 + atrLength, 0x3B);
    return record;
}
Bytes resetRecordHex(std::size_t characters) { return resetRecord(characters / 2); }
Bytes openCardExtAnswer(std::size_t uidLength) {
    Bytes answer = {0x08, 0x00, 0x04};
    answer.resize(3 + uidLength, 0x11);
    return answer;
}
// A PIN answer delivered as hexadecimal text: `characters` / 2 bytes.
Bytes pinHexAnswer(std::size_t characters) {
    Bytes answer = {static_cast<uint8_t>(0x80 | 0x06)};
    answer.resize(1 + characters / 2, 0x42);
    return answer;
}

using Export = std::function<int32_t(uint64_t, uint8_t*)>;

struct BoundCase {
    const char* name;
    std::size_t capacity;           // the documented size of the output
    bool text;                      // a zero byte follows the delivered units
    std::size_t largest;            // units of the largest answer that fits
    std::optional<std::size_t> tooLong;  // units of an answer one step too long, if the device can send one
    std::function<Bytes(std::size_t)> answer;
    Export call;
};

char* asText(uint8_t* buffer) { return reinterpret_cast<char*>(buffer); }

const uint8_t kApdu[] = {0x00, 0xB0, 0x00, 0x00, 0x00};

std::vector<BoundCase> boundCases() {
    return {
        {"ztDevGetHardwareVer", ZT_VERSION_TEXT_SIZE, true, 55, 56, textAnswer,
         [](uint64_t h, uint8_t* b) { return ztDevGetHardwareVer(h, asText(b)); }},
        {"zt_dev_readVer", ZT_VERSION_TEXT_SIZE, true, 55, 56, textAnswer,
         [](uint64_t h, uint8_t* b) { return zt_dev_readVer(h, asText(b)); }},
        {"ztDevGetSerialNumber", ZT_SERIAL_TEXT_SIZE, true, 49, 50, textAnswer,
         [](uint64_t h, uint8_t* b) { return ztDevGetSerialNumber(h, asText(b)); }},
        {"zt_dev_readSn", ZT_SERIAL_TEXT_SIZE, true, 49, 50, textAnswer,
         [](uint64_t h, uint8_t* b) { return zt_dev_readSn(h, asText(b)); }},
        {"ztDevGetRemark", ZT_REMARK_TEXT_SIZE, true, 99, 100, textAnswer,
         [](uint64_t h, uint8_t* b) { return ztDevGetRemark(h, asText(b)); }},
        // The record's one-byte length cannot announce a longer ATR.
        {"ztSmartCardReset", ZT_ATR_SIZE, false, 255, std::nullopt, resetRecord,
         [](uint64_t h, uint8_t* b) { return ztSmartCardReset(h, 0, b); }},
        {"ztSmartCardReset_HEX", ZT_ATR_HEX_SIZE, true, 510, std::nullopt, resetRecordHex,
         [](uint64_t h, uint8_t* b) { return ztSmartCardReset_HEX(h, 0, asText(b)); }},
        {"ztSmartCardReset_EXT", ZT_RESET_RECORD_SIZE, false, 513, 514, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardReset_EXT(h, 0, b); }},
        {"ztSmartCardReset_HEXEXT", ZT_RESET_RECORD_HEX_SIZE, true, 1026, 1028, hexAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardReset_HEXEXT(h, 0, asText(b)); }},
        {"ztSmartCardCommand", ZT_RESPONSE_SIZE, false, 258, 259, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardCommand(h, 0, kApdu, sizeof kApdu, b); }},
        {"ztSmartCardCommand_EXT", ZT_RESPONSE_SIZE, false, 258, 259, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardCommand_EXT(h, 0, kApdu, sizeof kApdu, b); }},
        {"ztSmartCardCommand_HEX", ZT_RESPONSE_HEX_SIZE, true, 516, 518, hexAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardCommand_HEX(h, 0, "00B0000000", asText(b)); }},
        {"ztSmartCardCommand_HEXEXT", ZT_RESPONSE_HEX_SIZE, true, 516, 518, hexAnswer,
         [](uint64_t h, uint8_t* b) { return ztSmartCardCommand_HEXEXT(h, 0, "00B0000000", asText(b)); }},
        {"ztOpenCard", ZT_UID_SIZE, false, 10, 11, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztOpenCard(h, 0, b); }},
        {"ztOpenCard_EXT", ZT_UID_SIZE, false, 10, 11, openCardExtAnswer,
         [](uint64_t h, uint8_t* b) {
             uint16_t atqa = 0x7777;
             uint8_t sak = 0x77;
             const int32_t result = ztOpenCard_EXT(h, 0, b, &atqa, &sak);
             // Nothing at all is written when the UID does not fit.
             if (result == ErrBufferOverflow && (atqa != 0x7777 || sak != 0x77)) return ErrReaderUnknown;
             return result;
         }},
        {"ztAnticoll", ZT_UID_SIZE, false, 10, 11, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztAnticoll(h, b); }},
        {"ztRats", ZT_ATS_SIZE, false, 255, 256, plainAnswer, [](uint64_t h, uint8_t* b) { return ztRats(h, b); }},
        {"ztRequestTypeB", ZT_TYPEB_ANSWER_SIZE, false, 256, 257, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztRequestTypeB(h, 0, 0, 0, b); }},
        {"ztTypeBAttrib", ZT_TYPEB_ANSWER_SIZE, false, 256, 257, plainAnswer,
         [](uint64_t h, uint8_t* b) {
             const uint8_t pupi[4] = {1, 2, 3, 4};
             return ztTypeBAttrib(h, pupi, b);
         }},
        // The reader itself refuses an answer that is not one block.
        {"ztMifareRead", ZT_MIFARE_BLOCK_SIZE, false, 16, std::nullopt, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztMifareRead(h, 4, b); }},
        {"ztRead4442", 16, false, 16, 17, plainAnswer, [](uint64_t h, uint8_t* b) { return ztRead4442(h, 0, 16, b); }},
        {"ztRead4428", 16, false, 16, 17, plainAnswer, [](uint64_t h, uint8_t* b) { return ztRead4428(h, 0, 16, b); }},
        {"ztRead24CXX", 16, false, 16, 17, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztRead24CXX(h, 1, 0, 16, b); }},
        {"ztPReadData4428", 16, false, 16, 17, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztPReadData4428(h, 0, 8, b); }},
        // The reader itself refuses a chunk longer than it asked for.
        {"ztDevReadConfig", 16, false, 16, std::nullopt, plainAnswer,
         [](uint64_t h, uint8_t* b) { return ztDevReadConfig(h, 0, 16, b); }},
        // A PIN answer's count byte cannot carry more than 255 bytes.
        {"ztPassGetInput", ZT_PIN_TEXT_SIZE, true, 510, std::nullopt, pinHexAnswer,
         [](uint64_t h, uint8_t* b) { return ztPassGetInput(h, 1, 0, 6, asText(b)); }},
        {"ztPassGet", ZT_PIN_TEXT_SIZE, true, 510, std::nullopt, pinHexAnswer,
         [](uint64_t h, uint8_t* b) { return ztPassGet(h, asText(b)); }},
    };
}

class OutputBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench.install();
        bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
        EXPECT_EQ(ztDevOpen(freshPort().c_str(), "bounds", &handle), ResultOk);
        bench.script->whenEmpty = {ErrTimeout, {}, 0};
    }
    void TearDown() override { DoubleBench::uninstall(); }

    int32_t runWithAnswer(const BoundCase& c, std::size_t units, std::vector<uint8_t>& buffer) {
        bench.script->push({ResultOk, c.answer(units), 0});
        buffer.assign(c.capacity + kGuard, kUntouched);
        return c.call(handle, buffer.data());
    }

    DoubleBench bench;
    uint64_t handle = 0;
};

TEST_F(OutputBoundsTest, TheLargestAnswerFitsItsDocumentedSize) {
    for (const BoundCase& c : boundCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer;
        EXPECT_GE(runWithAnswer(c, c.largest, buffer), 0);
        const std::size_t written = c.largest + (c.text ? 1 : 0);
        EXPECT_EQ(written, c.capacity);
        if (c.text) {
            EXPECT_EQ(buffer[c.largest], 0);
        }
        EXPECT_NE(buffer[c.largest - 1], kUntouched);
        for (std::size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kUntouched) << "offset " << i;
    }
}

TEST_F(OutputBoundsTest, ALongerAnswerIsRefusedAndWritesNothing) {
    for (const BoundCase& c : boundCases()) {
        if (!c.tooLong) continue;
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer;
        EXPECT_EQ(runWithAnswer(c, *c.tooLong, buffer), ErrBufferOverflow);
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.capacity + kGuard, kUntouched));
    }
}

// The remark of the last successful read answers for handles that match no
// reader; one too long to deliver is not remembered either.
TEST_F(OutputBoundsTest, TheRememberedRemarkKeepsToItsSize) {
    char text[ZT_REMARK_TEXT_SIZE + kGuard];
    bench.script->push({ResultOk, textAnswer(99), 0});
    ASSERT_EQ(ztDevGetRemark(handle, text), 99);

    bench.script->push({ResultOk, textAnswer(100), 0});
    EXPECT_EQ(ztDevGetRemark(handle, text), ErrBufferOverflow);

    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(ztDevGetRemark(0x1234, text), ResultOk);
    EXPECT_EQ(std::string(text), std::string(99, 'v'));
    EXPECT_EQ(static_cast<uint8_t>(text[ZT_REMARK_TEXT_SIZE]), kUntouched);
}

}  // namespace
}  // namespace zt::test
