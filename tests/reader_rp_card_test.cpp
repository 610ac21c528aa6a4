// Card operations of the RP reader against a scripted protocol: the exact
// command each operation sends, the checks that stop it before anything is
// sent, and the decoding of well-formed, short and malformed answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp.h"
#include "readerimpl/transport_factory.h"
#include "support/scripted_protocol.h"

namespace zt {
namespace {

using reader::ReaderRP;
using test::ProtocolScript;
using test::ScriptedAnswer;
namespace rp = reader::command::rp;

// The six key bytes shared by the sector-key cases. The text cases must decode to exactly these
// bytes, and one of them mixes upper and lower case, so "a0A1a2A3a4A5" and "A0A1A2A3A4A5" both
// stand for this constant.
const Bytes kKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
// MifareInitVal(4, 1000) as the card stores it.
const Bytes kValue1000Block4{0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                             0xE8, 0x03, 0x00, 0x00, 0x04, 0xFB, 0x04, 0xFB};

// The first argument is taken by value, so appending changes a copy and the shared constants
// passed in stay as they are. The order matters: the prefix, such as key type and block, comes
// before the key or data.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets its own ReaderRP whose protocol is replaced by one that plays back a script. A
// test queues answers with answer() or fail(), calls the reader, then compares the result, the
// outputs and the commands in sent(). Answers are used up in the order they were queued, so a case
// that leaves one behind would hand it to the next call.
class ReaderRPCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is installed before the reader is built, so a transport requested from here
        // on is the in-memory one and no real port is needed. The lambda captures the fixture,
        // which ties its use to the fixture's lifetime.
        reader::readerimpl::SetTransportFactory(
            [this](reader::readerimpl::TransportKind, const std::string& port, const std::string& param) {
                return std::make_unique<test::MemoryTransport>(transportLog, port, param,
                                                               reader::readerimpl::kTransportSerial);
            });
        reader = std::make_unique<ReaderRP>("COM3", "9600");
        // Swapping in the scripted protocol bypasses framing: the tests see command codes and
        // request bytes, not the bytes on a serial line. The protocol works on the fixture's
        // script, so answers queued later still reach it.
        reader->Impl().SetProtocol(std::make_unique<test::ScriptedProtocol>(script));
    }
    void TearDown() override {
        // The reader is destroyed while the script and the transport log still exist. The factory
        // is then replaced by an empty one, because the installed lambda holds a pointer to this
        // fixture and must not be called once the fixture is gone.
        reader.reset();
        reader::readerimpl::SetTransportFactory({});
    }

    void answer(Bytes response) { script.push({ResultOk, std::move(response), 0}); }
    // A failure may carry response bytes as well. Tests use that to show that data arriving with
    // an error code is not copied to the caller's output.
    void fail(int32_t code, Bytes response = {}) { script.push({code, std::move(response), code}); }
    // Returns a copy, so a log taken before a later call keeps its old size. Tests that count
    // commands per case either subtract an earlier size or clear script.sent first.
    std::vector<test::SentCommand> sent() { return script.log(); }

    test::TransportLog transportLog;
    ProtocolScript script;
    std::unique_ptr<ReaderRP> reader;
};

// ---- exact commands ------------------------------------------------------

struct RequestCase {
    const char* name;
    // Takes the reader as an argument, while the output variables are captured by reference from
    // the test body, so those variables must outlive the table.
    std::function<int32_t(ReaderRP&)> call;
    uint32_t code;
    // The payload that goes with the code, without the code itself. An empty value means that the
    // command carries no data.
    Bytes request;
};

// No answers are queued here and the results are ignored, because only the outgoing command is
// under test. Just the first command of each call is compared, so an operation that would go on to
// send a second one, as an increment does with its transfer, needs no special case.
TEST_F(ReaderRPCardTest, EachOperationSendsItsCodeAndRequestBytes) {
    Bytes bytes;
    std::string text;
    uint16_t atqa = 0;
    uint8_t sak = 0;
    int32_t number = 0;
    // 0xFFFF bytes is the largest count the 16-bit length field can hold. One byte more is
    // refused, as NumbersBeyondTheirFieldsAreRefusedUnsent shows.
    const Bytes longest(0xFFFF, 0x5A);
    // The seat goes into the second hex digit of the code: seat 2 turns 0xC030 into 0xC230, while
    // 6, 9 and 200 fall back to seat 0. Authentication sends the first block of the sector: sector
    // times 4 below 32, so 31 gives 124, then 128 plus 16 for each further sector, so 39 gives
    // 240. Key loading sends the sector itself, cut to one byte: 300 becomes 44. Increment amounts
    // go low byte first; memory card addresses and lengths go high byte first, so 0x0123 becomes
    // 1, 0x23.
    const std::vector<RequestCase> cases = {
        {"reset seat 0", [&](ReaderRP& r) { return r.SmartCardResetExt(0, bytes); }, 0xC030, {}},
        {"reset seat 2", [&](ReaderRP& r) { return r.SmartCardResetExt(2, bytes); }, 0xC230, {}},
        {"reset seat 3", [&](ReaderRP& r) { return r.SmartCardReset(3, bytes); }, 0xC330, {}},
        {"reset seat 5", [&](ReaderRP& r) { return r.SmartCardResetHexExt(5, text); }, 0xC530, {}},
        {"reset seat 6 is seat 0", [&](ReaderRP& r) { return r.SmartCardResetExt(6, bytes); }, 0xC030, {}},
        {"reset seat 9 is seat 0", [&](ReaderRP& r) { return r.SmartCardResetExt(9, bytes); }, 0xC030, {}},
        {"apdu seat 1", [&](ReaderRP& r) { return r.SmartCardCommand(1, {0x00, 0xA4, 0x04, 0x00}, bytes); },
         0xC131, {0x00, 0xA4, 0x04, 0x00}},
        {"apdu seat 200", [&](ReaderRP& r) { return r.SmartCardCommand(200, {0x00, 0xB0, 0x00, 0x00, 0x10}, bytes); },
         0xC031, {0x00, 0xB0, 0x00, 0x00, 0x10}},
        {"power down seat 4", [&](ReaderRP& r) { return r.SmartCardPowerDown(4); }, 0xC432, {}},
        {"type B request", [&](ReaderRP& r) { return r.RequestTypeB(1, 2, 3, bytes); }, 0xC13B, {1, 2, 3}},
        {"ATTRIB any length", [&](ReaderRP& r) { return r.TypeBAttrib({9, 8, 7, 6, 5}, bytes); }, 0xC13C,
         {9, 8, 7, 6, 5}},
        {"type B halt", [&](ReaderRP& r) { return r.HaltTypeB(); }, 0xC13D, {}},
        {"open card ext", [&](ReaderRP& r) { return r.OpenCardExt(0x52, bytes, atqa, sak); }, 0xC13A, {0x52}},
        {"open card", [&](ReaderRP& r) { return r.OpenCard(0x26, bytes); }, 0xC140, {0x26}},
        {"halt", [&](ReaderRP& r) { return r.Halt(); }, 0xC145, {}},
        {"request", [&](ReaderRP& r) { return r.Request(0x52, atqa); }, 0xC141, {0x52}},
        {"anticoll", [&](ReaderRP& r) { return r.Anticoll(bytes); }, 0xC142, {}},
        {"select", [&](ReaderRP& r) { return r.Select({0x11, 0x22, 0x33, 0x44}, sak); }, 0xC143,
         {0x11, 0x22, 0x33, 0x44}},
        {"rats", [&](ReaderRP& r) { return r.Rats(bytes); }, 0xC144, {}},
        {"auth sector 5", [&](ReaderRP& r) { return r.MifareAuth(0, 5, kKey); }, 0xC15F, concat({0, 20}, kKey)},
        {"auth sector 31", [&](ReaderRP& r) { return r.MifareAuth(1, 31, kKey); }, 0xC15F, concat({1, 124}, kKey)},
        {"auth sector 32", [&](ReaderRP& r) { return r.MifareAuth(1, 32, kKey); }, 0xC15F, concat({1, 128}, kKey)},
        {"auth sector 39", [&](ReaderRP& r) { return r.MifareAuth(0, 39, kKey); }, 0xC15F, concat({0, 240}, kKey)},
        {"auth from text", [&](ReaderRP& r) { return r.MifareAuthHex(1, 2, "a0A1a2A3a4A5"); }, 0xC15F,
         concat({1, 8}, kKey)},
        {"read the highest block", [&](ReaderRP& r) { return r.MifareRead(255, bytes); }, 0xC146, {0xFF}},
        {"write any length", [&](ReaderRP& r) { return r.MifareWrite(6, {1, 2, 3}); }, 0xC147, {6, 1, 2, 3}},
        {"increment by -1", [&](ReaderRP& r) { return r.MifareIncrement(4, -1); }, 0xC148,
         {4, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"decrement by 0x01020304", [&](ReaderRP& r) { return r.MifareDecrement(9, 0x01020304); }, 0xC149,
         {9, 0x04, 0x03, 0x02, 0x01}},
        {"restore", [&](ReaderRP& r) { return r.MifareRestore(7); }, 0xC14A, {7}},
        {"transfer", [&](ReaderRP& r) { return r.MifareTransfer(7); }, 0xC14B, {7}},
        {"load key sector 35", [&](ReaderRP& r) { return r.MifareLoadKey(1, 35, kKey); }, 0xC151,
         concat({1, 35}, kKey)},
        {"load key sector 300 unchecked", [&](ReaderRP& r) { return r.MifareLoadKey(0, 300, kKey); }, 0xC151,
         concat({0, 44}, kKey)},
        {"load key from text", [&](ReaderRP& r) { return r.MifareLoadKeyHex(0, 3, "A0A1A2A3A4A5"); }, 0xC151,
         concat({0, 3}, kKey)},
        {"auth with stored key", [&](ReaderRP& r) { return r.MifareAuthLoad(0, 33); }, 0xC150, {0, 144}},
        {"select memory card", [&](ReaderRP& r) { return r.SelectMemoryCard(2); }, 0xC03F, {2}},
        {"read 4442", [&](ReaderRP& r) { return r.Read4442(0x0123, 0x0040, bytes); }, 0xC040, {1, 0x23, 0, 0x40}},
        {"read 4442 at the top of the fields", [&](ReaderRP& r) { return r.Read4442(0xFFFF, 0xFFFF, bytes); },
         0xC040, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"write 4442", [&](ReaderRP& r) { return r.Write4442(0x20, {0xAA, 0xBB}); }, 0xC041,
         {0, 0x20, 0, 2, 0xAA, 0xBB}},
        {"protection read 4442", [&](ReaderRP& r) { return r.PRead4442(0, 32, bytes); }, 0xC042, {0, 0, 0, 32}},
        {"protection write 4442", [&](ReaderRP& r) { return r.PWrite4442(1, {0x11}); }, 0xC043, {0, 1, 0, 1, 0x11}},
        {"verify 4442", [&](ReaderRP& r) { return r.VerifyPassword4442({1, 2, 3}); }, 0xC045, {1, 2, 3}},
        {"read password 4442", [&](ReaderRP& r) { return r.ReadPassword4442(bytes); }, 0xC046, {}},
        {"change password 4442", [&](ReaderRP& r) { return r.ChangePassword4442({4, 5, 6}); }, 0xC047, {4, 5, 6}},
        {"error counter 4442", [&](ReaderRP& r) { return r.GetErrorCounter4442(number); }, 0xC048, {}},
        {"read 4428", [&](ReaderRP& r) { return r.Read4428(0x0400, 3, bytes); }, 0xC050, {4, 0, 0, 3}},
        {"write 4428", [&](ReaderRP& r) { return r.Write4428(0x0102, {7}); }, 0xC051, {1, 2, 0, 1, 7}},
        {"protected read 4428", [&](ReaderRP& r) { return r.PReadData4428(5, 6, bytes); }, 0xC052, {0, 5, 0, 6}},
        {"protection write 4428", [&](ReaderRP& r) { return r.PWrite4428(5, {8, 9}); }, 0xC053, {0, 5, 0, 2, 8, 9}},
        {"protected write 4428", [&](ReaderRP& r) { return r.PWriteData4428(5, {8}); }, 0xC054, {0, 5, 0, 1, 8}},
        {"verify 4428", [&](ReaderRP& r) { return r.VerifyPassword4428({1, 2}); }, 0xC055, {1, 2}},
        {"read password 4428", [&](ReaderRP& r) { return r.ReadPassword4428(bytes); }, 0xC056, {}},
        {"change password 4428", [&](ReaderRP& r) { return r.ChangePassword4428({3, 4}); }, 0xC057, {3, 4}},
        {"error counter 4428", [&](ReaderRP& r) { return r.GetErrorCounter4428(number); }, 0xC058, {}},
        {"read 24Cxx chip 3", [&](ReaderRP& r) { return r.Read24CXX(0x100, 16, bytes, 3); }, 0xC060,
         {1, 0, 0, 16}},
        {"read 24Cxx chip 9", [&](ReaderRP& r) { return r.Read24CXX(0x100, 16, bytes, 9); }, 0xC060,
         {1, 0, 0, 16}},
        {"write 24Cxx", [&](ReaderRP& r) { return r.Write24CXX(0x7FF, {0x5A}, 6); }, 0xC061, {7, 0xFF, 0, 1, 0x5A}},
        {"write 24Cxx at the top of the fields", [&](ReaderRP& r) { return r.Write24CXX(0xFFFF, longest, 6); },
         0xC061, concat({0xFF, 0xFF, 0xFF, 0xFF}, longest)},
        {"increment the highest block", [&](ReaderRP& r) { return r.MifareIncrement(255, 1); }, 0xC148,
         {0xFF, 1, 0, 0, 0}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing over the whole table, so its size before the call is the index of
        // the first command this case sends.
        const std::size_t before = sent().size();
        c.call(*reader);
        const auto log = sent();
        // A fatal check, because the lines below index the log at this position. If an operation
        // sent nothing, the read would be out of bounds; the test ends here instead and the
        // remaining cases do not run.
        ASSERT_GT(log.size(), before);
        EXPECT_EQ(log[before].code, c.code);
        EXPECT_EQ(log[before].request, c.request);
    }
}

// ---- checks that answer before anything is sent --------------------------

struct RefusedCase {
    const char* name;
    std::function<int32_t(ReaderRP&)> call;
    int32_t expected;
};

// Fixes which check wins when several arguments are wrong, since callers see only one code.
// MifareAuth(2, 40, key5) has a bad sector, key type and key length and reports the sector; with
// sector 1 it reports the key type; only then does the key length count.
TEST_F(ReaderRPCardTest, ArgumentChecksAnswerWithoutSending) {
    Bytes bytes{0x77};
    const Bytes key5{1, 2, 3, 4, 5};
    const Bytes key7{1, 2, 3, 4, 5, 6, 7};
    // An APDU longer than five bytes must hold 5 + Lc bytes, or one more for Le. With Lc 2 that is
    // 7 or 8, so the 6-byte and 9-byte ones are refused. The two text forms of a key differ: for
    // MifareAuthHex 11, 13 or 17 characters are a length error, and stray characters are reported
    // for a text of 12. MifareLoadKeyHex reports stray characters even in a text of 2, and a
    // length error for clean digits that do not make six bytes.
    const std::vector<RefusedCase> cases = {
        {"empty apdu", [&](ReaderRP& r) { return r.SmartCardCommand(0, {}, bytes); }, ErrParameter},
        {"3-byte apdu", [&](ReaderRP& r) { return r.SmartCardCommand(0, {0, 0xA4, 4}, bytes); }, ErrParameter},
        {"Lc 2 but one data byte",
         [&](ReaderRP& r) { return r.SmartCardCommand(0, {0, 0xA4, 4, 0, 2, 0x3F}, bytes); }, ErrParameter},
        {"Lc 2 with two bytes too many",
         [&](ReaderRP& r) { return r.SmartCardCommand(0, {0, 0xA4, 4, 0, 2, 0x3F, 0, 1, 2}, bytes); },
         ErrParameter},
        {"ext apdu checked too",
         [&](ReaderRP& r) { return r.SmartCardCommandExt(0, {0, 0xA4, 4, 0, 2, 0x3F}, bytes); }, ErrParameter},
        {"auth sector 40", [&](ReaderRP& r) { return r.MifareAuth(0, 40, kKey); }, ErrSectorNumber},
        {"auth sector 2^32-1", [&](ReaderRP& r) { return r.MifareAuth(0, 0xFFFFFFFF, kKey); }, ErrSectorNumber},
        {"sector judged before key type", [&](ReaderRP& r) { return r.MifareAuth(2, 40, key5); }, ErrSectorNumber},
        {"auth key type 2", [&](ReaderRP& r) { return r.MifareAuth(2, 1, kKey); }, ErrPasswordType},
        {"key type judged before key", [&](ReaderRP& r) { return r.MifareAuth(2, 1, key5); }, ErrPasswordType},
        {"auth 5-byte key", [&](ReaderRP& r) { return r.MifareAuth(0, 1, key5); }, ErrDataLength},
        {"auth 7-byte key", [&](ReaderRP& r) { return r.MifareAuth(1, 1, key7); }, ErrDataLength},
        {"auth empty key", [&](ReaderRP& r) { return r.MifareAuth(1, 1, {}); }, ErrDataLength},
        {"auth text of 11", [&](ReaderRP& r) { return r.MifareAuthHex(0, 1, "FFFFFFFFFFF"); }, ErrDataLength},
        {"auth text of 13", [&](ReaderRP& r) { return r.MifareAuthHex(0, 1, "FFFFFFFFFFFFF"); }, ErrDataLength},
        {"auth text spaced", [&](ReaderRP& r) { return r.MifareAuthHex(0, 1, "FF FF FF FF FF FF"); }, ErrDataLength},
        {"auth text with stray digits", [&](ReaderRP& r) { return r.MifareAuthHex(0, 1, "FFFFFFFFFFZZ"); },
         ErrParameter},
        {"auth text, sector 40", [&](ReaderRP& r) { return r.MifareAuthHex(0, 40, "FFFFFFFFFFFF"); },
         ErrSectorNumber},
        {"load key type 2", [&](ReaderRP& r) { return r.MifareLoadKey(2, 1, kKey); }, ErrPasswordType},
        {"load 5-byte key", [&](ReaderRP& r) { return r.MifareLoadKey(0, 1, key5); }, ErrDataLength},
        {"load key empty text", [&](ReaderRP& r) { return r.MifareLoadKeyHex(0, 1, ""); }, ErrDataLength},
        {"load key no digits", [&](ReaderRP& r) { return r.MifareLoadKeyHex(0, 1, "ZZ"); }, ErrParameter},
        {"load key text of 5 bytes", [&](ReaderRP& r) { return r.MifareLoadKeyHex(0, 1, "FFFFFFFFFF"); },
         ErrDataLength},
        {"load key text with stray digits", [&](ReaderRP& r) { return r.MifareLoadKeyHex(0, 1, "FFFFFFFFFF-F"); },
         ErrParameter},
        {"stored-key auth sector 40", [&](ReaderRP& r) { return r.MifareAuthLoad(0, 40); }, ErrSectorNumber},
        {"stored-key auth type 2", [&](ReaderRP& r) { return r.MifareAuthLoad(2, 0); }, ErrPasswordType},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(*reader), c.expected);
    }
    // One check after the loop covers the whole table, because the log is not cleared between
    // cases. The same holds for the marker byte in bytes: a refused call must not clear or replace
    // the caller's output.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(bytes, Bytes{0x77});
}

// Numbers the one-byte block field or the 16-bit address and length fields
// cannot carry would be cut and reach another block or address.
TEST_F(ReaderRPCardTest, NumbersBeyondTheirFieldsAreRefusedUnsent) {
    // Marker contents for the outputs. The read cases share them, and the checks after the loop
    // expect them unchanged.
    Bytes bytes{0x77};
    int32_t value = 0x77;
    const Bytes block(16, 0);
    // One byte more than the 16-bit length field can express. Cut to 16 bits the length would be 0
    // while the data still followed it.
    const Bytes tooLong(0x10000, 0x55);
    // The numbers are chosen so that a cut would hit a valid target: block 259 would become 3, 256
    // would become 0, and address 0x10020 would become 0x20. The largest values that still fit,
    // block 255 and address or length 0xFFFF, are sent in
    // EachOperationSendsItsCodeAndRequestBytes, so the two tables together pin the limit from both
    // sides.
    const std::vector<RefusedCase> cases = {
        {"read block 256", [&](ReaderRP& r) { return r.MifareRead(256, bytes); }, ErrBlockNumber},
        {"write block 259 (not block 3)", [&](ReaderRP& r) { return r.MifareWrite(259, block); }, ErrBlockNumber},
        {"write block 2^32-1", [&](ReaderRP& r) { return r.MifareWrite(0xFFFFFFFF, block); }, ErrBlockNumber},
        {"init value block 260", [&](ReaderRP& r) { return r.MifareInitVal(260, 1); }, ErrBlockNumber},
        {"read value block 260", [&](ReaderRP& r) { return r.MifareReadVal(260, value); }, ErrBlockNumber},
        {"increment block 256", [&](ReaderRP& r) { return r.MifareIncrement(256, 1); }, ErrBlockNumber},
        {"decrement block 256", [&](ReaderRP& r) { return r.MifareDecrement(256, 1); }, ErrBlockNumber},
        {"restore block 256", [&](ReaderRP& r) { return r.MifareRestore(256); }, ErrBlockNumber},
        {"transfer block 256", [&](ReaderRP& r) { return r.MifareTransfer(256); }, ErrBlockNumber},
        {"read 4442 at 0x10000", [&](ReaderRP& r) { return r.Read4442(0x10000, 1, bytes); }, ErrAddressRange},
        {"read 4442 of 0x10000 bytes", [&](ReaderRP& r) { return r.Read4442(0, 0x10000, bytes); }, ErrAddressRange},
        {"write 4442 at 0x10020", [&](ReaderRP& r) { return r.Write4442(0x10020, {1}); }, ErrAddressRange},
        {"write 4442 of 0x10000 bytes", [&](ReaderRP& r) { return r.Write4442(0, tooLong); }, ErrAddressRange},
        {"protection read 4442", [&](ReaderRP& r) { return r.PRead4442(0, 0x10020, bytes); }, ErrAddressRange},
        {"protection write 4442", [&](ReaderRP& r) { return r.PWrite4442(0x10000, {1}); }, ErrAddressRange},
        {"read 4428", [&](ReaderRP& r) { return r.Read4428(0xFFFFFFFF, 1, bytes); }, ErrAddressRange},
        {"write 4428", [&](ReaderRP& r) { return r.Write4428(0x10000, {1}); }, ErrAddressRange},
        {"protected read 4428", [&](ReaderRP& r) { return r.PReadData4428(0x10000, 1, bytes); }, ErrAddressRange},
        {"protection write 4428", [&](ReaderRP& r) { return r.PWrite4428(0, tooLong); }, ErrAddressRange},
        {"protected write 4428", [&](ReaderRP& r) { return r.PWriteData4428(0x10000, {1}); }, ErrAddressRange},
        {"read 24Cxx", [&](ReaderRP& r) { return r.Read24CXX(0x10020, 1, bytes, 5); }, ErrAddressRange},
        {"read 24Cxx of 0x10000 bytes", [&](ReaderRP& r) { return r.Read24CXX(0, 0x10000, bytes, 5); },
         ErrAddressRange},
        {"write 24Cxx at 0x10020", [&](ReaderRP& r) { return r.Write24CXX(0x10020, {0}, 5); }, ErrAddressRange},
        {"write 24Cxx of 0x10000 bytes", [&](ReaderRP& r) { return r.Write24CXX(0, tooLong, 5); }, ErrAddressRange},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(*reader), c.expected);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(bytes, Bytes{0x77});
    EXPECT_EQ(value, 0x77);
}

// ---- contact cards --------------------------------------------------------

struct ResetCase {
    const char* name;
    Bytes record;
    // Either the length of the ATR, which may be 0, or the error code for a record that is too
    // short.
    int32_t expected;
    // What the output holds after the call. In the refused cases this is the 0xEE the test put
    // there, not an empty value.
    Bytes atr;
};

// A record starts with a two-byte length of a field to skip, then that field, one byte with the
// ATR length, and the ATR. In the first case 00 02 skips AA BB, the next byte says 4, and the last
// four bytes are the ATR. Both lengths come from the device, so each must be checked against the
// bytes that are really there before anything is copied.
TEST_F(ReaderRPCardTest, ResetTakesTheAtrFromTheRecordAndRefusesShortRecords) {
    const std::vector<ResetCase> cases = {
        {"skipped field and ATR", {0x00, 0x02, 0xAA, 0xBB, 0x04, 0x3B, 0x02, 0x14, 0x50}, 4, {0x3B, 0x02, 0x14, 0x50}},
        {"trailing bytes ignored", {0x00, 0x00, 0x01, 0x3B, 0x99}, 1, {0x3B}},
        {"empty ATR", {0x00, 0x00, 0x00}, 0, {}},
        {"empty record", {}, ErrFrameFormat, {0xEE}},
        {"two bytes", {0x00, 0x00}, ErrFrameFormat, {0xEE}},
        {"skipped field past the end", {0x00, 0x05, 0xAA, 0xBB}, ErrFrameFormat, {0xEE}},
        {"no ATR length after the field", {0x00, 0x02, 0xAA, 0xBB}, ErrFrameFormat, {0xEE}},
        {"ATR one byte short", {0x00, 0x02, 0xAA, 0xBB, 0x04, 0x3B, 0x02, 0x14}, ErrFrameFormat, {0xEE}},
        {"ATR length 255, nothing there", {0x00, 0x00, 0xFF}, ErrFrameFormat, {0xEE}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.record);
        // Filled anew for each case, so an ATR delivered by one case cannot pass for an untouched
        // output in the next.
        Bytes atr{0xEE};
        EXPECT_EQ(reader->SmartCardReset(0, atr), c.expected);
        EXPECT_EQ(atr, c.atr);
    }
}

TEST_F(ReaderRPCardTest, ExtendedResetDeliversTheWholeRecord) {
    const Bytes record{0x00, 0x02, 0xAA, 0xBB, 0x04, 0x3B, 0x02, 0x14, 0x50};
    answer(record);
    Bytes out{0xEE, 0xEE};
    // The result counts the whole record, 9 bytes, where SmartCardReset would return 4 for the
    // same answer, the length of the ATR alone.
    EXPECT_EQ(reader->SmartCardResetExt(0, out), 9);
    EXPECT_EQ(out, record);

    // The failure brings a byte of its own. The output must still hold the earlier record, so
    // neither that byte nor an empty value may replace it.
    fail(ErrNoCard, {0x01});
    EXPECT_EQ(reader->SmartCardResetExt(0, out), ErrNoCard);
    EXPECT_EQ(out, record);
}

TEST_F(ReaderRPCardTest, ExtendedResetAsTextIsAppended) {
    answer({0x00, 0x00, 0x01, 0x3B});
    std::string text = "XY";
    // Four bytes become eight digits, and the result counts only the digits added, not the ten
    // characters the text then holds. Existing text is kept, unlike a byte output, which is
    // replaced.
    EXPECT_EQ(reader->SmartCardResetHexExt(0, text), 8);
    EXPECT_EQ(text, "XY0000013B");

    // A successful answer with no bytes has nothing to turn into text and is reported as
    // ErrDataLength, while a device failure keeps its own code. Neither adds to the text.
    answer({});
    EXPECT_EQ(reader->SmartCardResetHexExt(0, text), ErrDataLength);
    fail(ErrCardNotPowered);
    EXPECT_EQ(reader->SmartCardResetHexExt(0, text), ErrCardNotPowered);
    EXPECT_EQ(text, "XY0000013B");
}

// Four and five bytes are accepted as they are. From six bytes on, the fifth is Lc and the total
// must be 5 + Lc or 6 + Lc. With Lc 1 six bytes fit exactly; with Lc 0 the sixth byte is Le, and a
// seventh is one too many.
TEST_F(ReaderRPCardTest, ApduLengthMustFitItsLcByte) {
    struct Case {
        Bytes apdu;
        bool sent;
    };
    const std::vector<Case> cases = {
        {{0x00, 0xA4, 0x04, 0x00}, true},                                // case 1
        {{0x00, 0xB0, 0x00, 0x00, 0x10}, true},                          // case 2
        {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, true},              // case 3
        {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00}, true},        // case 4
        {{0x00, 0xA4, 0x04, 0x00, 0x01, 0x3F}, true},                    // Lc 1, 6 bytes
        {{0x00, 0xA4, 0x04, 0x00, 0x00, 0x10}, true},                    // Lc 0 and Le
        {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F}, false},                   // one data byte missing
        {{0x00, 0xA4, 0x04, 0x00, 0x00, 0x10, 0x00}, false},             // Lc 0, two more bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.apdu));
        const std::size_t before = sent().size();
        answer({0x90, 0x00});
        Bytes out;
        const int32_t result = reader->SmartCardCommand(0, c.apdu, out);
        // The difference from the earlier size is the number of commands this case sent, because
        // the log is not cleared between cases.
        EXPECT_EQ(sent().size() - before, c.sent ? 1u : 0u);
        EXPECT_EQ(result, c.sent ? 2 : ErrParameter);
        // A refused APDU never takes the answer queued for it. Left in the script, it would be
        // played to a later command and shift the answers that follow.
        if (!c.sent) script.answers.clear();
    }
}

// The output starts longer than the answer, which shows that it is replaced as a whole and not
// overwritten in part. The status word stays in the delivered bytes and counts in the result: two
// data bytes plus 90 00 give 4.
TEST_F(ReaderRPCardTest, CommandReplacesTheOutputOnlyOnSuccess) {
    answer({0x6F, 0x10, 0x90, 0x00});
    Bytes out{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(reader->SmartCardCommand(0, {0x00, 0xA4, 0x04, 0x00}, out), 4);
    EXPECT_EQ(out, (Bytes{0x6F, 0x10, 0x90, 0x00}));

    fail(ErrCpuApdu, {0x6A, 0x82});
    EXPECT_EQ(reader->SmartCardCommand(0, {0x00, 0xA4, 0x04, 0x00}, out), ErrCpuApdu);
    EXPECT_EQ(out, (Bytes{0x6F, 0x10, 0x90, 0x00}));
}

// ---- 61xx / 6Cxx ----------------------------------------------------------

TEST_F(ReaderRPCardTest, ExtFetchesPendingDataWithGetResponse) {
    // 61 10 says that 0x10 bytes are waiting. The reader asks for them with 00 C0 00 00 10, the
    // second status byte serving as Le, on the same seat, hence code 0xC231 for seat 2. Only the
    // fetched answer is delivered; the 61 10 does not appear in the output.
    answer({0x61, 0x10});
    answer({0xDE, 0xAD, 0x90, 0x00});
    Bytes out{0xEE};
    EXPECT_EQ(reader->SmartCardCommandExt(2, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, out), 4);
    EXPECT_EQ(out, (Bytes{0xDE, 0xAD, 0x90, 0x00}));
    const auto log = sent();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, 0xC231u);
    EXPECT_EQ(log[1].request, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
}

TEST_F(ReaderRPCardTest, ExtResendsWithTheLengthTheCardNames) {
    // 6C 08 names the right length, so the same APDU goes out again with its last byte changed
    // from 0x20 to 0x08. The result of 10 is eight data bytes and the status word.
    answer({0x6C, 0x08});
    answer({1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
    Bytes out;
    EXPECT_EQ(reader->SmartCardCommandExt(0, {0x00, 0xB0, 0x00, 0x00, 0x20}, out), 10);
    EXPECT_EQ(out.size(), 10u);
    const auto log = sent();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].request, (Bytes{0x00, 0xB0, 0x00, 0x00, 0x08}));
}

// In cases 1 and 3 the last byte is P2 or data: rewriting it would send a
// different command, so the card's 6Cxx answer is delivered instead.
TEST_F(ReaderRPCardTest, ExtDeliversWrongLengthWhenTheApduHasNoLe) {
    for (const Bytes& apdu : {Bytes{0x00, 0xA4, 0x04, 0x00}, Bytes{0x00, 0xD6, 0x00, 0x00, 0x02, 0x11, 0x22}}) {
        SCOPED_TRACE(testing::PrintToString(apdu));
        // Cleared for each APDU, so that the expected size of 1 counts only the command of this
        // round.
        script.sent.clear();
        answer({0x6C, 0x08});
        Bytes out;
        EXPECT_EQ(reader->SmartCardCommandExt(0, apdu, out), 2);
        EXPECT_EQ(out, (Bytes{0x6C, 0x08}));
        EXPECT_EQ(sent().size(), 1u);
    }
}

TEST_F(ReaderRPCardTest, ExtStopsAfterSixteenRepetitionsWithTheLastAnswer) {
    // The first byte numbers the answers, which shows which one was delivered. The original
    // command takes answer 0 and sixteen repetitions take 1 to 16, making 17 commands and a last
    // answer starting with 16. Forty answers are queued, so the loop ends by its own limit and not
    // because the script ran out.
    for (int i = 0; i < 40; ++i) answer({static_cast<uint8_t>(i), 0x61, 0x01});
    Bytes out;
    EXPECT_EQ(reader->SmartCardCommandExt(0, {0x00, 0xB2, 0x01, 0x0C, 0x00}, out), 3);
    EXPECT_EQ(sent().size(), 17u);
    EXPECT_EQ(out, (Bytes{16, 0x61, 0x01}));
}

// The first exchange succeeds and the follow-up times out. The caller gets the error of the
// follow-up, and the intermediate 61 04 must not reach the output.
TEST_F(ReaderRPCardTest, ExtFailureInTheLoopLeavesTheOutputAlone) {
    answer({0x61, 0x04});
    fail(ErrTimeout);
    Bytes out{0xEE};
    EXPECT_EQ(reader->SmartCardCommandExt(0, {0x00, 0xA4, 0x04, 0x00}, out), ErrTimeout);
    EXPECT_EQ(out, Bytes{0xEE});
}

// A status word takes two bytes. A single 0x61 must not be read as pending data, since there is no
// second byte to supply a length, so it is delivered unchanged and nothing more is sent.
TEST_F(ReaderRPCardTest, ExtDeliversAnAnswerWithoutStatusWordAsItIs) {
    answer({0x61});
    Bytes out;
    EXPECT_EQ(reader->SmartCardCommandExt(0, {0x00, 0xA4, 0x04, 0x00}, out), 1);
    EXPECT_EQ(out, Bytes{0x61});
    EXPECT_EQ(sent().size(), 1u);
}

// ---- hexadecimal APDUs ----------------------------------------------------

TEST_F(ReaderRPCardTest, HexCommandDecodesTextAndAppendsTheAnswer) {
    // White space between digits is skipped, including tabs and line ends, and lower-case digits
    // are accepted. The result counts the digits added by this call, so it is 4 both times
    // although the text keeps growing.
    answer({0x6A, 0x82});
    std::string out = "prev:";
    EXPECT_EQ(reader->SmartCardCommandHex(1, "00 84 00 00 08", out), 4);
    EXPECT_EQ(out, "prev:6A82");
    const auto log = sent();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 0xC131u);
    EXPECT_EQ(log[0].request, (Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));

    answer({0x90, 0x00});
    EXPECT_EQ(reader->SmartCardCommandHex(0, "\t00a4\n0400\r", out), 4);
    EXPECT_EQ(sent().back().request, (Bytes{0x00, 0xA4, 0x04, 0x00}));
    EXPECT_EQ(out, "prev:6A829000");
}

TEST_F(ReaderRPCardTest, HexCommandRefusesMalformedText) {
    // The texts cover no digits at all, an odd number of digits, a letter outside the hexadecimal
    // range, a 0x prefix and dashes as separators. Both hexadecimal commands must refuse each of
    // them before sending anything.
    for (const char* text : {"", "   ", "0084000", "00 84 00 0G 08", "0x00840000", "00-84-00-00"}) {
        SCOPED_TRACE(text);
        std::string out = "keep";
        EXPECT_EQ(reader->SmartCardCommandHex(0, text, out), ErrParameter);
        EXPECT_EQ(reader->SmartCardCommandHexExt(0, text, out), ErrParameter);
        EXPECT_EQ(out, "keep");
    }
    EXPECT_TRUE(sent().empty());
}

// An empty answer becomes ErrDataLength because there is no text to add, while a device error is
// passed on as it is. Both calls use the same text, so one check at the end covers them.
TEST_F(ReaderRPCardTest, HexCommandEmptyAnswerOrFailureLeavesTextAlone) {
    std::string out = "keep";
    answer({});
    EXPECT_EQ(reader->SmartCardCommandHex(0, "00A40400", out), ErrDataLength);
    fail(ErrNoCard);
    EXPECT_EQ(reader->SmartCardCommandHex(0, "00A40400", out), ErrNoCard);
    EXPECT_EQ(out, "keep");
}

// The text form follows 61 02 just as the byte form does. Only the final answer is turned into
// text: four bytes give the eight digits that are returned and appended.
TEST_F(ReaderRPCardTest, HexExtCommandFollowsTheStatusWord) {
    answer({0x61, 0x02});
    answer({0xAB, 0xCD, 0x90, 0x00});
    std::string out;
    EXPECT_EQ(reader->SmartCardCommandHexExt(0, "0084000008", out), 8);
    EXPECT_EQ(out, "ABCD9000");
    EXPECT_EQ(sent().size(), 2u);
}

// ---- contactless ----------------------------------------------------------

TEST_F(ReaderRPCardTest, OpenCardExtSplitsSakAtqaAndUid) {
    // The answer is SAK, then ATQA high byte first, then the UID up to the end. The result is the
    // UID length, here the four bytes left after the first three.
    answer({0x08, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44});
    Bytes uid;
    uint16_t atqa = 0;
    uint8_t sak = 0;
    EXPECT_EQ(reader->OpenCardExt(0, uid, atqa, sak), 4);
    EXPECT_EQ(sak, 0x08);
    EXPECT_EQ(atqa, 0x0004);
    EXPECT_EQ(uid, (Bytes{0x11, 0x22, 0x33, 0x44}));

    // Three bytes are the shortest valid answer. The UID is then empty, the result is 0, which is
    // still a success, and the UID from the previous call is cleared.
    answer({0x20, 0x12, 0x34});
    EXPECT_EQ(reader->OpenCardExt(0, uid, atqa, sak), 0);
    EXPECT_EQ(atqa, 0x1234);
    EXPECT_TRUE(uid.empty());
}

// The byte order is the opposite of OpenCardExt: 12 34 gives 0x3412 here and 0x1234 there. Sharing
// one decoder between the two would break one of them.
TEST_F(ReaderRPCardTest, RequestReadsTheAtqaLowByteFirst) {
    uint16_t atqa = 0;
    answer({0x04, 0x00});
    EXPECT_EQ(reader->Request(0x52, atqa), ResultOk);
    EXPECT_EQ(atqa, 0x0004);
    answer({0x12, 0x34});
    EXPECT_EQ(reader->Request(0x52, atqa), ResultOk);
    EXPECT_EQ(atqa, 0x3412);
}

// Each answer is one byte shorter than the smallest its operation accepts: two for OpenCardExt,
// one for Request, none for Anticoll and Select. OpenCardExt fills three outputs and must check
// the length before it sets the first of them.
TEST_F(ReaderRPCardTest, ShortContactlessAnswersAreFrameErrorsWithOutputsUntouched) {
    Bytes uid{0xEE};
    uint16_t atqa = 0xBEEF;
    uint8_t sak = 0xEE;
    answer({0x08, 0x00});
    EXPECT_EQ(reader->OpenCardExt(0, uid, atqa, sak), ErrFrameFormat);
    answer({0x04});
    EXPECT_EQ(reader->Request(0, atqa), ErrFrameFormat);
    answer({});
    EXPECT_EQ(reader->Anticoll(uid), ErrFrameFormat);
    answer({});
    EXPECT_EQ(reader->Select({1, 2, 3, 4}, sak), ErrFrameFormat);
    EXPECT_EQ(uid, Bytes{0xEE});
    EXPECT_EQ(atqa, 0xBEEF);
    EXPECT_EQ(sak, 0xEE);

    // Select uses only the first byte as SAK and ignores what follows. Anticoll delivers the
    // answer whole, all five bytes, and returns ResultOk instead of a count.
    answer({0x88, 0x04, 0x00});
    EXPECT_EQ(reader->Select({1, 2, 3, 4}, sak), ResultOk);
    EXPECT_EQ(sak, 0x88);
    answer({0xDE, 0xAD, 0xBE, 0xEF, 0x22});
    EXPECT_EQ(reader->Anticoll(uid), ResultOk);
    EXPECT_EQ(uid, (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x22}));
}

struct ByteOutputCase {
    const char* name;
    std::function<int32_t(ReaderRP&, Bytes&)> call;
    int32_t success;  // the result when the device answers three bytes
};

// Holds two groups of operations together: the first four return the number of bytes delivered,
// the memory card reads return ResultOk. Both groups treat the output in the same way.
TEST_F(ReaderRPCardTest, ByteOutputsAreReplacedOnSuccessAndKeptOnFailure) {
    const std::vector<ByteOutputCase> cases = {
        {"open card", [](ReaderRP& r, Bytes& b) { return r.OpenCard(0, b); }, 3},
        {"rats", [](ReaderRP& r, Bytes& b) { return r.Rats(b); }, 3},
        {"type B request", [](ReaderRP& r, Bytes& b) { return r.RequestTypeB(0, 0, 0, b); }, 3},
        {"ATTRIB", [](ReaderRP& r, Bytes& b) { return r.TypeBAttrib({1, 2, 3, 4}, b); }, 3},
        {"read 4442", [](ReaderRP& r, Bytes& b) { return r.Read4442(0, 3, b); }, ResultOk},
        {"read 4428", [](ReaderRP& r, Bytes& b) { return r.Read4428(0, 3, b); }, ResultOk},
        {"protected read 4428", [](ReaderRP& r, Bytes& b) { return r.PReadData4428(0, 3, b); }, ResultOk},
        {"read 24Cxx", [](ReaderRP& r, Bytes& b) { return r.Read24CXX(0, 3, b, 1); }, ResultOk},
    };
    for (const ByteOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Five marker bytes, longer than the answer of three, so appending to them or overwriting
        // only their start would show. The failing call runs first, while the markers are still in
        // place, and its two response bytes must not reach the output.
        Bytes out{9, 9, 9, 9, 9};
        fail(ErrNoCard, {1, 2});
        EXPECT_EQ(c.call(*reader, out), ErrNoCard);
        EXPECT_EQ(out, (Bytes{9, 9, 9, 9, 9}));
        answer({1, 2, 3});
        EXPECT_EQ(c.call(*reader, out), c.success);
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

// ---- Mifare value blocks --------------------------------------------------

TEST_F(ReaderRPCardTest, InitValWritesTheValueBlockLayout) {
    // 1000 is 0x3E8, stored low byte first as E8 03 00 00, then inverted as 17 FC FF FF, then
    // plain again. The last four bytes are the block number 4 and its inverse FB, twice. The
    // request puts the block number in front, so it is 17 bytes long.
    answer({});
    EXPECT_EQ(reader->MifareInitVal(4, 1000), ResultOk);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].code, rp::kMifareWrite);
    EXPECT_EQ(sent()[0].request, concat({4}, kValue1000Block4));

    fail(ErrWrite);
    EXPECT_EQ(reader->MifareInitVal(4, 1000), ErrWrite);
}

TEST_F(ReaderRPCardTest, ReadValChecksEveryCopyAndTheAddress) {
    int32_t value = 0;
    answer(kValue1000Block4);
    EXPECT_EQ(reader->MifareReadVal(4, value), 16);
    EXPECT_EQ(value, 1000);

    // A negative value survives the round trip through the layout.
    answer({});
    ASSERT_EQ(reader->MifareInitVal(9, -123456), ResultOk);
    // The request begins with the block number, which is not part of the stored block. Skipping it
    // leaves the sixteen bytes the card would return for a read of block 9.
    const Bytes written = sent().back().request;
    answer(Bytes(written.begin() + 1, written.end()));
    EXPECT_EQ(reader->MifareReadVal(9, value), 16);
    EXPECT_EQ(value, -123456);

    struct Corruption {
        const char* name;
        std::size_t at;
        uint8_t set;
    };
    // Each entry damages one byte of a different part: offset 9 lies in the second plain copy of
    // the value, 5 in the inverted copy, 14 in the second plain address and 15 in its inverse.
    // Each must be enough by itself to refuse the block.
    const std::vector<Corruption> corruptions = {
        {"third copy differs", 9, 0x04},      {"inverse copy wrong", 5, 0x00},
        {"address copies differ", 14, 0x05},  {"inverse address copies differ", 15, 0x00},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        Bytes block = kValue1000Block4;
        block[c.at] = c.set;
        answer(block);
        // Set again in each round, so a value written by an earlier call cannot hide that a
        // refused block changed the output.
        value = 77;
        EXPECT_EQ(reader->MifareReadVal(4, value), ErrNotValueBlock);
        EXPECT_EQ(value, 77);
    }
    // Copies agree, but the address is not the inverse of its partner.
    Bytes block = kValue1000Block4;
    // Both inverted address bytes become 00, so they still match each other. Comparing only the
    // copies would accept the block; it is refused because 00 is not the inverse of 04.
    block[13] = block[15] = 0x00;
    answer(block);
    EXPECT_EQ(reader->MifareReadVal(4, value), ErrNotValueBlock);
    // The same bytes read from another block name the wrong address.
    answer(kValue1000Block4);
    EXPECT_EQ(reader->MifareReadVal(5, value), ErrNotValueBlock);
    EXPECT_EQ(value, 77);
}

// Any answer that is not sixteen bytes long gives ErrDataLength. This includes a failed read:
// ErrNotAuthenticated comes with no bytes and is not passed on, so a caller cannot tell the cause
// from the result. Fifteen and seventeen bytes test both sides of the limit.
TEST_F(ReaderRPCardTest, ReadValNeedsExactlySixteenBytes) {
    int32_t value = 77;
    fail(ErrNotAuthenticated);
    EXPECT_EQ(reader->MifareReadVal(4, value), ErrDataLength);
    answer(Bytes(kValue1000Block4.begin(), kValue1000Block4.end() - 1));
    EXPECT_EQ(reader->MifareReadVal(4, value), ErrDataLength);
    answer(concat(kValue1000Block4, {0x00}));
    EXPECT_EQ(reader->MifareReadVal(4, value), ErrDataLength);
    EXPECT_EQ(value, 77);
}

// A change of value takes two commands, the operation and then a transfer to the same block. The
// result is that of the step that failed, and a failed operation must not be followed by a
// transfer.
TEST_F(ReaderRPCardTest, IncrementAndDecrementTransferOnlyAfterSuccess) {
    using Op = int32_t (ReaderRP::*)(uint32_t, int32_t);
    const struct {
        Op op;
        uint32_t code;
    } ops[] = {{&ReaderRP::MifareIncrement, rp::kMifareIncrement}, {&ReaderRP::MifareDecrement, rp::kMifareDecrement}};
    for (const auto& o : ops) {
        SCOPED_TRACE(o.code);
        script.sent.clear();
        // The operation succeeds and the transfer fails, so the error returned must come from the
        // second command. The log shows the transfer naming block 5 again.
        answer({});
        fail(ErrTransfer);
        EXPECT_EQ(((*reader).*o.op)(5, 3), ErrTransfer);
        auto log = sent();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].code, o.code);
        EXPECT_EQ(log[1].code, rp::kMifareTransfer);
        EXPECT_EQ(log[1].request, Bytes{0x05});

        script.sent.clear();
        // Only one answer is queued, for the operation itself. A log of one command proves that no
        // transfer was tried after the overflow.
        fail(ErrValueOverflow);
        EXPECT_EQ(((*reader).*o.op)(5, 3), ErrValueOverflow);
        EXPECT_EQ(sent().size(), 1u);
    }
}

// ---- memory cards ---------------------------------------------------------

TEST_F(ReaderRPCardTest, ProtectionBitsComeOutOneBytePerBit) {
    answer({0xFF, 0x00, 0x80, 0x01});
    Bytes bits;
    EXPECT_EQ(reader->PRead4442(0, 32, bits), ResultOk);
    // Each byte is unpacked from its highest bit down: 0xFF gives eight ones, 0x00 eight zeros,
    // 0x80 a one and seven zeros, 0x01 seven zeros and a one. The zeros of the last two bytes
    // meet, which makes the run of 14, and the total is 32 entries.
    Bytes expected(8, 1);
    expected.insert(expected.end(), 8, 0);
    expected.push_back(1);
    expected.insert(expected.end(), 14, 0);
    expected.push_back(1);
    EXPECT_EQ(bits, expected);

    // Thirty-two bits need exactly four bytes. None, three and five are refused, and the output
    // keeps its marker.
    for (const Bytes& wrong : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF}, Bytes{1, 2, 3, 4, 5}}) {
        Bytes keep{7};
        answer(wrong);
        EXPECT_EQ(reader->PRead4442(0, 32, keep), ErrDataLength);
        EXPECT_EQ(keep, Bytes{7});
    }
}

TEST_F(ReaderRPCardTest, PasswordReadsNeedTheirExactSize) {
    using Op = int32_t (ReaderRP::*)(Bytes&);
    const struct {
        const char* name;
        Op op;
        std::size_t size;
    } ops[] = {{"4442", &ReaderRP::ReadPassword4442, 3}, {"4428", &ReaderRP::ReadPassword4428, 2}};
    for (const auto& o : ops) {
        SCOPED_TRACE(o.name);
        // One byte below and one above the exact size. A longer answer is refused and not cut
        // down, so the caller never receives part of something else as the password.
        for (std::size_t size : {o.size - 1, o.size + 1}) {
            Bytes keep{7};
            answer(Bytes(size, 0x42));
            EXPECT_EQ(((*reader).*o.op)(keep), ErrDataLength);
            EXPECT_EQ(keep, Bytes{7});
        }
        Bytes password;
        answer(Bytes(o.size, 0x42));
        // On success the result is the password size, 3 or 2, not ResultOk as for the plain memory
        // reads.
        EXPECT_EQ(((*reader).*o.op)(password), static_cast<int32_t>(o.size));
        EXPECT_EQ(password, Bytes(o.size, 0x42));
    }
}

TEST_F(ReaderRPCardTest, ErrorCountersReadTheFirstByteUnsigned) {
    using Op = int32_t (ReaderRP::*)(int32_t&);
    for (Op op : {&ReaderRP::GetErrorCounter4442, &ReaderRP::GetErrorCounter4428}) {
        int32_t counter = -1;
        // 0xF3 must come out as 243; read as a signed byte it would be -13 and look like an error
        // code. The second byte is ignored.
        answer({0xF3, 0x01});
        EXPECT_EQ(((*reader).*op)(counter), ResultOk);
        EXPECT_EQ(counter, 243);
        // Without a first byte there is no counter to read. The output keeps the 243 from the call
        // before and is not reset to 0.
        answer({});
        EXPECT_EQ(((*reader).*op)(counter), ErrFrameFormat);
        EXPECT_EQ(counter, 243);
    }
}

}  // namespace
}  // namespace zt
