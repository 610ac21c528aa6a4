// The card exports over a real RP reader whose protocol answers from a
// script: what reaches the device, what lands in the caller's buffers, and
// what the exports answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/registry.h"
#include "command/rp_codes.h"
#include "reader/reader_rp.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using api::TheRegistry;
namespace rp = reader::command::rp;

// Output buffers are filled with this before a call. A byte that still holds it afterwards was not
// written, which works because no scripted answer contains 0xEE.
constexpr uint8_t kUntouched = 0xEE;
const char kParam[] = "card-exports";

// The registry lives as long as the process; these ports are this file's own.
std::string freshPort() {
    // The counter is shared by the whole process, giving USB7000, USB7001 and so on. TearDown does
    // not close the fixture's reader, so a repeated name could meet one that an earlier test left
    // registered.
    static std::atomic<int> next{7000};
    return "USB" + std::to_string(next++);
}

// `a` is a copy, so the caller's bytes stay as they are and can be compared again later.
Bytes concatBytes(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Throws from one operation, as a faulty device model or a failed allocation might.
class ThrowingReader : public reader::ReaderRP {
public:
    using ReaderRP::ReaderRP;
    // Stands for exceptions other than std::bad_alloc. The exports answer the two kinds with
    // different codes, so one operation throws each.
    int32_t SmartCardCommand(uint8_t, const Bytes&, Bytes&) override { throw std::runtime_error("model fault"); }
    int32_t MifareRead(uint32_t, Bytes&) override { throw std::bad_alloc(); }
};

// Gives each test an open reader in `handle` and a script in place of its protocol. A test queues
// replies with answer() and fail(), the exports use them up in that order, and sent() shows the
// commands that got through to the device.
class CardExportsTest : public ::testing::Test {
protected:
    // The bench has to be installed before the reader is opened, because opening already sends a
    // probe that the script must answer.
    void SetUp() override {
        bench.install();
        handle = openReader();
    }
    // The registry outlives the test, so a maker set by one test would otherwise go on making the
    // readers of the next.
    void TearDown() override {
        TheRegistry().SetReaderMaker({});
        DoubleBench::uninstall();
    }

    // The open probe meets a device without the information request; later
    // commands that the test does not script meet a silent device.
    uint64_t openReader() {
        // Applies to the probe alone: the default reply changes to ErrTimeout once the reader is
        // open. A test that forgets to script a command therefore sees ErrTimeout instead of a
        // success.
        bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
        uint64_t opened = 0;
        EXPECT_EQ(ztDevOpen(freshPort().c_str(), kParam, &opened), ResultOk);
        bench.script->whenEmpty = {ErrTimeout, {}, 0};
        // Drops the probe's commands, so that checks such as sent().empty() cover just what
        // follows the open. A second openReader() within a test clears the log as well.
        bench.script->sent.clear();
        return opened;
    }
    void answer(Bytes response) { bench.script->push({ResultOk, std::move(response), 0}); }
    // The failing reply still carries two bytes. An export that copied data before looking at the
    // result would put them into the caller's buffer, where the comparisons with the fill value
    // find them.
    void fail(int32_t code) { bench.script->push({code, {0x01, 0x02}, code}); }
    std::vector<SentCommand> sent() { return bench.script->log(); }

    DoubleBench bench;
    uint64_t handle = 0;
};

// ---- the handle and the pointers ------------------------------------------

struct BoundaryCase {
    const char* name;
    // One signature for all the exports: `out` takes bytes and numbers, `text` takes hex digits,
    // and a call leaves alone what its export has no use for.
    std::function<int32_t(uint64_t handle, uint8_t* out, char* text)> call;
};

// Wraps the exports with non-null pointers, so that a refusal can be put down to the handle.
// Exports that return nothing but a code, such as ztHalt, are listed too.
std::vector<BoundaryCase> everyExportWithOutputs() {
    // Static because the lambdas capture nothing and run after this function has returned.
    static const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
    static const uint8_t key[6] = {};
    static const uint8_t block[16] = {};
    return {
        {"ztSmartCardReset", [](uint64_t h, uint8_t* o, char*) { return ztSmartCardReset(h, 0, o); }},
        {"ztSmartCardReset_EXT", [](uint64_t h, uint8_t* o, char*) { return ztSmartCardReset_EXT(h, 0, o); }},
        {"ztSmartCardReset_HEX", [](uint64_t h, uint8_t*, char* t) { return ztSmartCardReset_HEX(h, 0, t); }},
        {"ztSmartCardReset_HEXEXT", [](uint64_t h, uint8_t*, char* t) { return ztSmartCardReset_HEXEXT(h, 0, t); }},
        {"ztSmartCardCommand", [](uint64_t h, uint8_t* o, char*) { return ztSmartCardCommand(h, 0, apdu, 4, o); }},
        {"ztSmartCardCommand_EXT",
         [](uint64_t h, uint8_t* o, char*) { return ztSmartCardCommand_EXT(h, 0, apdu, 4, o); }},
        {"ztSmartCardCommand_HEX",
         [](uint64_t h, uint8_t*, char* t) { return ztSmartCardCommand_HEX(h, 0, "00A40400", t); }},
        {"ztSmartCardCommand_HEXEXT",
         [](uint64_t h, uint8_t*, char* t) { return ztSmartCardCommand_HEXEXT(h, 0, "00A40400", t); }},
        {"ztSmartCardPowerDown", [](uint64_t h, uint8_t*, char*) { return ztSmartCardPowerDown(h, 0); }},
        {"ztOpenCard", [](uint64_t h, uint8_t* o, char*) { return ztOpenCard(h, 0, o); }},
        {"ztOpenCard_EXT",
         [](uint64_t h, uint8_t* o, char*) {
             // Three outputs share the one 64-byte buffer: the UID from 0, the 16-bit ATQA at 20
             // and the SAK at 30. A UID of up to 20 bytes does not run into the others.
             return ztOpenCard_EXT(h, 0, o, reinterpret_cast<uint16_t*>(o + 20), o + 30);
         }},
        {"ztOpenCardDecimal",
         [](uint64_t h, uint8_t* o, char*) { return ztOpenCardDecimal(h, 0, reinterpret_cast<uint64_t*>(o)); }},
        {"ztRequest", [](uint64_t h, uint8_t* o, char*) { return ztRequest(h, 0, reinterpret_cast<uint16_t*>(o)); }},
        {"ztAnticoll", [](uint64_t h, uint8_t* o, char*) { return ztAnticoll(h, o); }},
        {"ztSelect", [](uint64_t h, uint8_t* o, char*) { return ztSelect(h, apdu, 4, o); }},
        {"ztRats", [](uint64_t h, uint8_t* o, char*) { return ztRats(h, o); }},
        {"ztHalt", [](uint64_t h, uint8_t*, char*) { return ztHalt(h); }},
        {"ztMifareAuth", [](uint64_t h, uint8_t*, char*) { return ztMifareAuth(h, 0, 1, key); }},
        {"ztMifareAuthHex", [](uint64_t h, uint8_t*, char*) { return ztMifareAuthHex(h, 0, 1, "FFFFFFFFFFFF"); }},
        {"ztMifareRead", [](uint64_t h, uint8_t* o, char*) { return ztMifareRead(h, 4, o); }},
        {"ztMifareWrite", [](uint64_t h, uint8_t*, char*) { return ztMifareWrite(h, 4, block); }},
        {"ztMifareInitVal", [](uint64_t h, uint8_t*, char*) { return ztMifareInitVal(h, 4, 1); }},
        {"ztMifareReadVal",
         [](uint64_t h, uint8_t* o, char*) { return ztMifareReadVal(h, 4, reinterpret_cast<int32_t*>(o)); }},
        {"ztMifareIncrement", [](uint64_t h, uint8_t*, char*) { return ztMifareIncrement(h, 4, 1); }},
        {"ztMifareDecrement", [](uint64_t h, uint8_t*, char*) { return ztMifareDecrement(h, 4, 1); }},
        {"ztMifareRestore", [](uint64_t h, uint8_t*, char*) { return ztMifareRestore(h, 4); }},
        {"ztMifareTransfer", [](uint64_t h, uint8_t*, char*) { return ztMifareTransfer(h, 4); }},
        {"ztMifareLoadKey", [](uint64_t h, uint8_t*, char*) { return ztMifareLoadKey(h, 0, 1, key); }},
        {"ztMifareAuthLoad", [](uint64_t h, uint8_t*, char*) { return ztMifareAuthLoad(h, 0, 1); }},
        {"ztRequestTypeB", [](uint64_t h, uint8_t* o, char*) { return ztRequestTypeB(h, 0, 0, 0, o); }},
        {"ztTypeBAttrib", [](uint64_t h, uint8_t* o, char*) { return ztTypeBAttrib(h, key, o); }},
        {"ztHaltTypeB", [](uint64_t h, uint8_t*, char*) { return ztHaltTypeB(h); }},
    };
}

TEST_F(CardExportsTest, UnknownOrClosedHandlesReachNoReader) {
    // Supplies a handle that was valid once. The fixture's own reader stays open meanwhile, so a
    // stray handle that was matched to it by mistake would leave a command in the log.
    const uint64_t closed = openReader();
    ASSERT_EQ(ztDevClose(closed), ResultOk);

    // All ones is what a closed reader's transport reports: it must not reach one.
    for (uint64_t stray : {uint64_t{0}, uint64_t{0xDEADBEEF}, ~uint64_t{0}, closed}) {
        for (const BoundaryCase& c : everyExportWithOutputs()) {
            SCOPED_TRACE(std::string(c.name) + " handle " + std::to_string(stray));
            uint8_t out[64];
            char text[64];
            // Refilled for each call, so a failure is reported under the export and handle that
            // caused it and does not spill over into the next case.
            std::memset(out, kUntouched, sizeof out);
            std::memset(text, 'k', sizeof text);
            EXPECT_EQ(c.call(stray, out, text), ErrInvalidHandle);
            EXPECT_EQ(std::count(out, out + sizeof out, kUntouched), 64);
            EXPECT_EQ(std::count(text, text + sizeof text, 'k'), 64);
        }
    }
    // The log was cleared by the openReader() above, so this also shows that ztDevClose sent
    // nothing.
    EXPECT_TRUE(sent().empty());
}

TEST_F(CardExportsTest, NullPointersAreRefusedBeforeAnythingIsSent) {
    uint8_t out[32];
    char text[32];
    uint16_t atqa = 0;
    const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
    const uint8_t key[6] = {};
    // The exports run while this list is built; the loop below merely compares. The handle is
    // valid, which leaves the null pointer as the ground for ErrParameter. ztMifareAuth is not
    // listed because a null key gives ErrDataLength there, as the next test shows.
    const std::vector<std::pair<const char*, int32_t>> results = {
        {"reset", ztSmartCardReset(handle, 0, nullptr)},
        {"reset ext", ztSmartCardReset_EXT(handle, 0, nullptr)},
        {"reset hex", ztSmartCardReset_HEX(handle, 0, nullptr)},
        {"reset hexext", ztSmartCardReset_HEXEXT(handle, 0, nullptr)},
        {"command apdu", ztSmartCardCommand(handle, 0, nullptr, 4, out)},
        {"command response", ztSmartCardCommand(handle, 0, apdu, 4, nullptr)},
        {"command ext apdu", ztSmartCardCommand_EXT(handle, 0, nullptr, 4, out)},
        {"command hex text", ztSmartCardCommand_HEX(handle, 0, nullptr, text)},
        {"command hex out", ztSmartCardCommand_HEX(handle, 0, "00A40400", nullptr)},
        {"command hexext text", ztSmartCardCommand_HEXEXT(handle, 0, nullptr, text)},
        {"open card", ztOpenCard(handle, 0, nullptr)},
        {"open card ext sak", ztOpenCard_EXT(handle, 0, out, &atqa, nullptr)},
        {"open card ext atqa", ztOpenCard_EXT(handle, 0, out, nullptr, out)},
        {"open card decimal", ztOpenCardDecimal(handle, 0, nullptr)},
        {"request", ztRequest(handle, 0, nullptr)},
        {"anticoll", ztAnticoll(handle, nullptr)},
        {"select uid", ztSelect(handle, nullptr, 4, out)},
        {"select sak", ztSelect(handle, apdu, 4, nullptr)},
        {"rats", ztRats(handle, nullptr)},
        {"auth hex", ztMifareAuthHex(handle, 0, 1, nullptr)},
        {"read", ztMifareRead(handle, 1, nullptr)},
        {"write", ztMifareWrite(handle, 1, nullptr)},
        {"read value", ztMifareReadVal(handle, 1, nullptr)},
        {"load key", ztMifareLoadKey(handle, 0, 1, nullptr)},
        {"type B request", ztRequestTypeB(handle, 0, 0, 0, nullptr)},
        {"attrib pupi", ztTypeBAttrib(handle, nullptr, out)},
        {"attrib answer", ztTypeBAttrib(handle, key, nullptr)},
    };
    for (const auto& [name, result] : results) EXPECT_EQ(result, ErrParameter) << name;
    EXPECT_TRUE(sent().empty());
}

TEST_F(CardExportsTest, AuthKeyIsReadOnlyForTheTwoKeyTypes) {
    // A null key counts as a key of the wrong length for modes 0 and 1, unlike the null text of
    // ztMifareAuthHex, which gives ErrParameter.
    EXPECT_EQ(ztMifareAuth(handle, 0, 1, nullptr), ErrDataLength);
    EXPECT_EQ(ztMifareAuth(handle, 1, 1, nullptr), ErrDataLength);
    EXPECT_TRUE(sent().empty());
    // Mode 2 reaches the reader with an empty key, which refuses the mode.
    EXPECT_EQ(ztMifareAuth(handle, 2, 1, nullptr), ErrPasswordType);

    // Two bytes longer than a Mifare key, to show that the export takes six and leaves 7 and 8
    // behind.
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    answer({});
    EXPECT_EQ(ztMifareAuth(handle, 1, 33, key), ResultOk);
    ASSERT_EQ(sent().size(), 1u);
    // The request is the mode, the first block of the sector and the key. Sector 33 begins at
    // block 128 + (33 - 32) * 16 = 144.
    EXPECT_EQ(sent()[0].request, (Bytes{1, 144, 1, 2, 3, 4, 5, 6}));
}

TEST_F(CardExportsTest, ExceptionsBecomeResultCodes) {
    // Has to come before openReader() below, since the maker is used at the time of opening. The
    // fixture's `handle` was opened earlier and remains an ordinary reader.
    TheRegistry().SetReaderMaker(
        [](const std::string& port, const std::string& param, std::unique_ptr<reader::Reader>& out) {
            auto made = std::make_unique<ThrowingReader>(port, param);
            const int32_t result = made->Open();
            // `out` gets the reader after a successful open; otherwise the reader is destroyed on
            // return and `out` stays as it was passed in.
            if (result == ResultOk) out = std::move(made);
            return result;
        });
    const uint64_t throwing = openReader();
    const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
    uint8_t out[32];
    std::memset(out, kUntouched, sizeof out);
    // The std::runtime_error ends as ErrReaderUnknown and the std::bad_alloc as ErrBufferOverflow,
    // so a caller can tell the two apart.
    EXPECT_EQ(ztSmartCardCommand(throwing, 0, apdu, 4, out), ErrReaderUnknown);
    EXPECT_EQ(ztMifareRead(throwing, 1, out), ErrBufferOverflow);
    EXPECT_EQ(out[0], kUntouched);
}

// ---- contact cards ----------------------------------------------------------

TEST_F(CardExportsTest, ResetWritesExactlyTheAtr) {
    // The 0x02 counts the bytes AA BB and the 0x04 counts the four ATR bytes after it. The plain
    // reset has to step over the first group to find the ATR, while the EXT form hands over all
    // nine bytes.
    const Bytes record{0x00, 0x02, 0xAA, 0xBB, 0x04, 0x3B, 0x02, 0x14, 0x50};
    uint8_t out[16];
    std::memset(out, kUntouched, sizeof out);
    answer(record);
    EXPECT_EQ(ztSmartCardReset(handle, 3, out), 4);
    // Compares one byte more than the returned count: the fifth must still be 0xEE, which shows
    // that the export wrote four bytes and no more.
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x3B, 0x02, 0x14, 0x50, kUntouched}));
    // The second argument goes into the command code: 3 gives 0xC330, while 9 in the next call is
    // not refused and gives 0xC030.
    EXPECT_EQ(sent().back().code, 0xC330u);

    answer(record);
    EXPECT_EQ(ztSmartCardReset_EXT(handle, 9, out), 9);
    EXPECT_EQ(Bytes(out, out + 10), concatBytes(record, {kUntouched}));
    EXPECT_EQ(sent().back().code, 0xC030u);
}

TEST_F(CardExportsTest, HexResetWritesTextAndZeroByte) {
    Bytes record{0x00, 0x00, 13};
    // The ATR runs from 0x3B to 0x3B + 12 = 0x47, so its 13 bytes make 26 digits.
    for (uint8_t i = 0; i < 13; ++i) record.push_back(static_cast<uint8_t>(0x3B + i));
    char text[40];
    std::memset(text, 'k', sizeof text);
    answer(record);
    // The result counts the digits without the zero byte. That byte lands in text[26], and
    // text[27] is the first one that must keep its fill.
    EXPECT_EQ(ztSmartCardReset_HEX(handle, 0, text), 26);
    EXPECT_STREQ(text, "3B3C3D3E3F4041424344454647");
    EXPECT_EQ(text[27], 'k');

    std::memset(text, 'k', sizeof text);
    answer({0x00, 0x00, 0x01, 0x3B});
    // The EXT form turns the whole record into text, length bytes included: 4 bytes make 8 digits,
    // with the zero byte at text[8].
    EXPECT_EQ(ztSmartCardReset_HEXEXT(handle, 0, text), 8);
    EXPECT_STREQ(text, "0000013B");
    EXPECT_EQ(text[9], 'k');

    std::memset(text, 'k', sizeof text);
    fail(ErrNoCard);
    EXPECT_EQ(ztSmartCardReset_HEX(handle, 0, text), ErrNoCard);
    // A reply serves one command, so the second reset needs its own; without it the call would
    // meet the default ErrTimeout.
    fail(ErrNoCard);
    EXPECT_EQ(ztSmartCardReset_HEXEXT(handle, 0, text), ErrNoCard);
    // Not even a zero byte is written on failure, so a caller must look at the result before
    // treating the buffer as a string.
    EXPECT_EQ(std::count(text, text + sizeof text, 'k'), 40);
}

TEST_F(CardExportsTest, CommandCopiesTheResponseAndItsCount) {
    // In the ISO 7816-4 layout the first five bytes are a complete read that expects 0x02 bytes.
    // With the sixth included, 0x02 becomes the number of data bytes although just one follows,
    // and the call further down gets ErrParameter for it.
    const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x02, 0xFF};
    uint8_t out[8];
    std::memset(out, kUntouched, sizeof out);
    answer({0x12, 0x34, 0x90, 0x00});
    EXPECT_EQ(ztSmartCardCommand(handle, 1, apdu, 5, out), 4);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x12, 0x34, 0x90, 0x00, kUntouched}));
    EXPECT_EQ(sent().back().request, Bytes(apdu, apdu + 5));

    std::memset(out, kUntouched, sizeof out);
    fail(ErrCpuApdu);
    EXPECT_EQ(ztSmartCardCommand(handle, 1, apdu, 5, out), ErrCpuApdu);
    // No reply is queued for this call. Had it been sent, the silent device would have answered
    // ErrTimeout, so ErrParameter shows that it was refused beforehand.
    EXPECT_EQ(ztSmartCardCommand(handle, 1, apdu, 6, out), ErrParameter);
    EXPECT_EQ(out[0], kUntouched);
}

TEST_F(CardExportsTest, ExtAndHexCommandsTakeTheirOwnRoutes) {
    const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
    uint8_t out[8];
    // Status 6C 02 says that the expected length was wrong and 2 is right. The EXT form repeats
    // the command by itself, which is why two answers are queued for one call.
    answer({0x6C, 0x02});
    answer({0xAB, 0xCD, 0x90, 0x00});
    EXPECT_EQ(ztSmartCardCommand_EXT(handle, 0, apdu, 5, out), 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xAB, 0xCD, 0x90, 0x00}));
    // The repeated command differs from the first in its last byte alone, where 0x00 has become
    // the 0x02 of the status.
    EXPECT_EQ(sent().back().request, (Bytes{0x00, 0xB0, 0x00, 0x00, 0x02}));

    char text[16];
    std::memset(text, 'k', sizeof text);
    answer({0x61, 0x01});
    // The form without EXT hands 61 01 to the caller and asks for nothing more, so one answer is
    // enough. The spaces in the command text are skipped, and the result counts digits: 2 bytes
    // give 4.
    EXPECT_EQ(ztSmartCardCommand_HEX(handle, 0, "00 B0 00 00 00", text), 4);
    EXPECT_STREQ(text, "6101");

    // Status 61 01 announces one waiting byte. The HEXEXT form fetches it with a second command,
    // and the caller sees that command's answer, 5A 90 00, without the 61 01.
    answer({0x61, 0x01});
    answer({0x5A, 0x90, 0x00});
    EXPECT_EQ(ztSmartCardCommand_HEXEXT(handle, 0, "00B0000000", text), 6);
    EXPECT_STREQ(text, "5A9000");
    // The fetch is GET RESPONSE (C0), with the 0x01 of the status as its length.
    EXPECT_EQ(sent().back().request, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x01}));

    std::memset(text, 'k', sizeof text);
    // Seven digits do not make whole bytes, so the text is refused and the output keeps its fill.
    EXPECT_EQ(ztSmartCardCommand_HEX(handle, 0, "00B0000", text), ErrParameter);
    EXPECT_EQ(text[0], 'k');
}

// ---- contactless ------------------------------------------------------------

TEST_F(CardExportsTest, OpenCardExtWritesUidAtqaAndSak) {
    uint8_t uid[8];
    std::memset(uid, kUntouched, sizeof uid);
    uint16_t atqa = 0;
    uint8_t sak[2] = {kUntouched, kUntouched};
    // The answer is the SAK, the ATQA with its high byte first, then the UID. Taking off those
    // three bytes leaves 7 - 3 = 4, the returned UID length, and 00 04 becomes 0x0004.
    answer({0x08, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(ztOpenCard_EXT(handle, 0x52, uid, &atqa, sak), 4);
    EXPECT_EQ(Bytes(uid, uid + 5), (Bytes{0x11, 0x22, 0x33, 0x44, kUntouched}));
    EXPECT_EQ(atqa, 0x0004);
    EXPECT_EQ(sak[0], 0x08);
    EXPECT_EQ(sak[1], kUntouched);
}

TEST_F(CardExportsTest, OpenCardDecimalReadsTheUidLittleEndian) {
    struct Case {
        Bytes uid;
        uint64_t number;
    };
    // The 0xF4 on top of a four-byte UID would turn into a sign if the number passed through a
    // signed 32-bit value. From a ten-byte UID the first eight bytes make the number, yet the
    // result is still 10. An empty UID gives 0 in both places.
    const std::vector<Case> cases = {
        {{0x01, 0x02, 0x03, 0xF4}, 0xF4030201ull},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x77}, 0x0077060504030201ull},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x0807060504030201ull},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.uid));
        // Starts with all bits set, so upper bytes that a short UID left unwritten would show up
        // in the comparison.
        uint64_t number = 0xFFFFFFFFFFFFFFFFull;
        answer(c.uid);
        EXPECT_EQ(ztOpenCardDecimal(handle, 0, &number), static_cast<int32_t>(c.uid.size()));
        EXPECT_EQ(number, c.number);
    }
    uint64_t number = 42;
    fail(ErrNoCard);
    EXPECT_EQ(ztOpenCardDecimal(handle, 0, &number), ErrNoCard);
    // A failed call leaves the number alone, unlike the empty UID above, which is a success and
    // writes 0.
    EXPECT_EQ(number, 42u);
}

TEST_F(CardExportsTest, SelectWritesOneSakByte) {
    const uint8_t uid[] = {0x11, 0x22, 0x33, 0x44};
    uint8_t sak[2] = {kUntouched, kUntouched};
    // The second byte is surplus: the export must write one SAK byte whatever the answer's length.
    // Its result is ResultOk, not a byte count.
    answer({0x08, 0x99});
    EXPECT_EQ(ztSelect(handle, uid, 4, sak), ResultOk);
    EXPECT_EQ(sak[0], 0x08);
    EXPECT_EQ(sak[1], kUntouched);
    EXPECT_EQ(sent().back().request, Bytes(uid, uid + 4));
}

TEST_F(CardExportsTest, TypeBExportsPassTheirArgumentsInOrder) {
    uint8_t out[8];
    std::memset(out, kUntouched, sizeof out);
    answer({0x50, 0x01, 0x02});
    // Three different values, so that two swapped arguments would change the request.
    EXPECT_EQ(ztRequestTypeB(handle, 7, 8, 9, out), 3);
    EXPECT_EQ(sent().back().request, (Bytes{7, 8, 9}));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x50, 0x01, 0x02, kUntouched}));

    // Four of these six bytes are the PUPI that goes out; the two 0xFF must not appear in the
    // request.
    const uint8_t pupi[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xFF, 0xFF};
    answer({0x10});
    EXPECT_EQ(ztTypeBAttrib(handle, pupi, out), 1);
    EXPECT_EQ(sent().back().request, (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(out[0], 0x10);
}

// ---- Mifare -----------------------------------------------------------------

TEST_F(CardExportsTest, ReadValueAndItsSecondNameAreOneFunction) {
    // A value block for 1000 = 0x3E8: the value with its low byte first (E8 03 00 00), its
    // complement (17 FC FF FF), the value again, then the address 4 and its complement FB, both
    // twice.
    const Bytes block{0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF, 0xE8, 0x03, 0x00, 0x00, 0x04, 0xFB, 0x04, 0xFB};
    int32_t value = 0;
    answer(block);
    // The result is the 16 bytes read; the value itself comes back through the pointer.
    EXPECT_EQ(ztMifareReadVal(handle, 4, &value), 16);
    EXPECT_EQ(value, 1000);
    value = 0;
    answer(block);
    EXPECT_EQ(zt_mifare_readVal(handle, 4, &value), 16);
    EXPECT_EQ(value, 1000);
    value = 5;
    answer(block);
    // The same bytes read as block 5 are refused because the address stored in them is 4, and
    // `value` keeps its 5.
    EXPECT_EQ(zt_mifare_readVal(handle, 5, &value), ErrNotValueBlock);
    EXPECT_EQ(value, 5);
}

TEST_F(CardExportsTest, SecondNamesReachTheSameFunctions) {
    // The casts bring functions of different signatures into one list. Equal addresses prove that
    // a second name is the same function and not a wrapper that could come to behave differently.
    const std::vector<std::pair<void*, void*>> pairs = {
        {reinterpret_cast<void*>(&zt_mifare_requestCard), reinterpret_cast<void*>(&ztRequest)},
        {reinterpret_cast<void*>(&zt_mifare_halt), reinterpret_cast<void*>(&ztHalt)},
        {reinterpret_cast<void*>(&zt_mifare_initVal), reinterpret_cast<void*>(&ztMifareInitVal)},
        {reinterpret_cast<void*>(&zt_mifare_readVal), reinterpret_cast<void*>(&ztMifareReadVal)},
        {reinterpret_cast<void*>(&zt_mifare_increment), reinterpret_cast<void*>(&ztMifareIncrement)},
        {reinterpret_cast<void*>(&zt_mifare_decrement), reinterpret_cast<void*>(&ztMifareDecrement)},
        {reinterpret_cast<void*>(&zt_mifare_restore), reinterpret_cast<void*>(&ztMifareRestore)},
        {reinterpret_cast<void*>(&zt_mifare_transfer), reinterpret_cast<void*>(&ztMifareTransfer)},
    };
    for (const auto& [alias, target] : pairs) EXPECT_EQ(alias, target);
}

TEST_F(CardExportsTest, ReadAndWriteMoveSixteenBytes) {
    // Four bytes longer than a block, to leave room for seeing a read or a write that goes past
    // sixteen.
    uint8_t data[20];
    std::memset(data, kUntouched, sizeof data);
    Bytes block(16);
    for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
    answer(block);
    EXPECT_EQ(ztMifareRead(handle, 8, data), 16);
    EXPECT_EQ(Bytes(data, data + 16), block);
    EXPECT_EQ(data[16], kUntouched);

    answer({});
    EXPECT_EQ(ztMifareWrite(handle, 9, data), ResultOk);
    // The block number goes before the data. `data` still holds what the read above put there, and
    // its last four bytes are not sent.
    EXPECT_EQ(sent().back().request, concatBytes({9}, block));
}

TEST_F(CardExportsTest, BlockAbsMapsSectorsToTheirFirstBlock) {
    // Sectors 0 to 31 have 4 blocks, so 31 begins at 31 * 4 = 124. From 32 on they have 16, so 39
    // begins at 128 + 7 * 16 = 240. Sector 40 is the first one refused, and 0xFFFFFFFF would wrap
    // round in 32 bits if it were multiplied before the range check.
    const std::vector<std::pair<uint32_t, int32_t>> cases = {
        {0, 0}, {1, 4}, {31, 124}, {32, 128}, {33, 144}, {39, 240}, {40, ErrSectorNumber}, {0xFFFFFFFF, ErrSectorNumber},
    };
    for (const auto& [sector, first] : cases) EXPECT_EQ(ztMifareBlockAbs(sector), first) << sector;
}

}  // namespace
}  // namespace zt::test
