// The RP reader model checked byte by byte: every frame here is written out
// by hand, so the model is checked independently of the library's protocol.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "build_config.h"
#include "common/bytes.h"
#include "crypto/des_crypt.h"
#include "eeprom_24cxx_card.h"
#include "rp_device.h"
#include "sle4428_card.h"
#include "sle4442_card.h"
#include "support/byte_link.h"

namespace zt::sim {
namespace {

// Builds a whole request frame. The payload is the code with its high byte first, the sequence
// byte and the data; code 0x01 with sequence 0x5A gives 02 00 03 00 01 5A 5B 03.
Bytes request(uint16_t code, uint8_t sequence, const Bytes& data = {}) {
    Bytes payload{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), sequence};
    payload.insert(payload.end(), data.begin(), data.end());
    return test::rpFrame(payload);
}

// A frame that fails the checks in `parseAnswer` leaves some or all of these defaults in place.
// Status 0 then looks like success, but the failed expectation has already marked the test.
struct Answer {
    uint16_t status = 0;
    uint8_t sequence = 0;
    Bytes data;
};

// Checks the frame around an answer and splits it.
Answer parseAnswer(const Bytes& frame) {
    Answer answer;
    // The smallest answer is start, two length bytes, two status bytes, sequence, check and end.
    // The expectation only records a failure, so the return after it is what keeps the indexing
    // below in range.
    EXPECT_GE(frame.size(), 8u);
    if (frame.size() < 8) return answer;
    EXPECT_EQ(frame[0], 0x02);
    // The length covers status, sequence and data; start, the length itself, check and end add 5.
    // A length of 5 therefore means a frame of 10 bytes. Together with the minimum of 8 this also
    // proves n >= 3.
    const std::size_t n = (frame[1] << 8) | frame[2];
    EXPECT_EQ(frame.size(), n + 5);
    if (frame.size() != n + 5) return answer;
    uint8_t check = 0;
    // The check is the XOR of the counted bytes alone; start byte and length are left out.
    for (std::size_t i = 3; i < 3 + n; ++i) check ^= frame[i];
    EXPECT_EQ(frame[3 + n], check);
    EXPECT_EQ(frame[4 + n], 0x03);
    answer.status = static_cast<uint16_t>((frame[3] << 8) | frame[4]);
    answer.sequence = frame[5];
    // Data begins after the sequence byte and stops before the check. With n = 5 that is bytes 6
    // and 7; with n = 3 it is empty.
    answer.data.assign(frame.begin() + 6, frame.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    return answer;
}

class SimRpDeviceTest : public ::testing::Test {
protected:
    // Sends one command through the full framing and splits the answer, checking the frame on the
    // way. For an answer that is missing or spoiled on purpose, tests call `Handle` directly,
    // since `parseAnswer` would report a failure.
    Answer send(uint16_t code, const Bytes& data = {}, uint8_t sequence = 0x21) {
        return parseAnswer(device.Handle(request(code, sequence, data)));
    }
    RpDevice device;
};

TEST_F(SimRpDeviceTest, AnswersVersionWithTheEchoedSequence) {
    device.SetVersion("AB");
    // Answer 02 00 05 00 00 5A 41 42 59 03 to 02 00 03 00 01 5A 5B 03.
    const Bytes answer = device.Handle(Bytes{0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03});
    EXPECT_EQ(answer, (Bytes{0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03}));
}


TEST_F(SimRpDeviceTest, EchoesEverySequenceByteAndAnswersUnknownCodesUnsupported) {
    // The values jump and include both ends of the range: the device echoes the byte and does not
    // expect a running count.
    for (uint8_t sequence : {0x00, 0x01, 0x7F, 0xFF}) {
        Answer info = send(0x97, {}, sequence);
        EXPECT_EQ(info.status, 0x0000);
        EXPECT_EQ(info.sequence, sequence);
    }
    Answer unknown = send(0x77, {}, 0x42);
    EXPECT_EQ(unknown.status, 0x1004);
    EXPECT_EQ(unknown.sequence, 0x42);
    EXPECT_TRUE(unknown.data.empty());
    // A known command with request bytes it does not take.
    EXPECT_EQ(send(0x97, {0x00}).status, 0x1002);
}

TEST_F(SimRpDeviceTest, SplitsTheByteStreamIntoFrames) {
    const Bytes first = request(0x01, 0x10);
    // Cut after 4 bytes below, which leaves the start byte, the length and half of the command
    // code in the first delivery.
    const Bytes second = request(0x50, 0x11);
    Bytes stream{0xAA, 0x55};  // line noise before the first start byte
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.begin() + 4);
    device.Receive(stream);
    // The complete frame is answered at once, while the unfinished second one waits in the device.
    // Taking the output here keeps the two answers apart.
    const Bytes afterFirst = device.TakeOutput();
    device.Receive(ByteView(second).subspan(4));
    const Bytes afterSecond = device.TakeOutput();

    EXPECT_EQ(parseAnswer(afterFirst).sequence, 0x10);
    Answer serial = parseAnswer(afterSecond);
    EXPECT_EQ(serial.sequence, 0x11);
    EXPECT_EQ(std::string(serial.data.begin(), serial.data.end()), device.SerialNumber());
}

TEST_F(SimRpDeviceTest, DropsFramesWithABadCheckOrEndByteAndKeepsListening) {
    Bytes badCheck = request(0x01, 0x05);
    // The check is the last byte but one. Flipping all its bits guarantees a mismatch.
    badCheck[badCheck.size() - 2] ^= 0xFF;
    Bytes badEnd = request(0x01, 0x06);
    badEnd.back() = 0x04;
    EXPECT_TRUE(device.Handle(badCheck).empty());
    EXPECT_TRUE(device.Handle(badEnd).empty());
    EXPECT_EQ(device.DroppedFrames(), 2);
    // Neither bad frame may leave the receiver out of step, so the next good one must be answered
    // with its own sequence byte.
    EXPECT_EQ(send(0x01, {}, 0x07).sequence, 0x07);
}

TEST_F(SimRpDeviceTest, DescribesItselfWithInfoBlockRemarkAndSerial) {
    Answer info = send(0x97);
    ASSERT_EQ(info.data.size(), 16u);
    EXPECT_EQ(readBe16(info.data, 0), 5500);  // time-out
    EXPECT_EQ(readBe16(info.data, 2), 1024);  // largest frame
    EXPECT_EQ(readBe16(info.data, 4), 2048);  // configuration area
    EXPECT_EQ(device.ConfigSize(), 2048u);

    Answer remark = send(0x04, {0x00});
    // `rfind` with position 0 tests for a prefix, so the rest of the remark is left open.
    EXPECT_EQ(std::string(remark.data.begin(), remark.data.end()).rfind("ZTREADERRP", 0), 0u);
    EXPECT_EQ(send(0x04, {0x02}).status, 0x1002);  // no such sub-function
}

// One config access. The request holds offset and length as two bytes each, high byte first, and a
// write adds its data.
struct ConfigCase {
    const char* name;
    uint16_t code;
    Bytes request;
    uint16_t status;
};

TEST_F(SimRpDeviceTest, ConfigAccessStaysInsideTheAreaAndTheFrame) {
    // The area has 0x0800 bytes: 0x07F0 + 0x10 ends exactly there, and one more is 0x8002. A chunk
    // may hold the frame size less 8, 1024 - 8 = 0x03F8, and one more is 0x1002. An offset at the
    // very end is refused even for zero bytes.
    const ConfigCase cases[] = {
        {"last 16 bytes", 0x05, {0x07, 0xF0, 0x00, 0x10}, 0x0000},
        {"one past the end", 0x05, {0x07, 0xF0, 0x00, 0x11}, 0x8002},
        {"offset at the end", 0x05, {0x08, 0x00, 0x00, 0x00}, 0x8002},
        {"a full chunk", 0x05, {0x00, 0x00, 0x03, 0xF8}, 0x0000},
        {"more than a frame carries", 0x05, {0x00, 0x00, 0x03, 0xF9}, 0x1002},
        {"write past the end", 0x06, {0x07, 0xFF, 0x00, 0x02, 0xAA, 0xBB}, 0x8002},
        {"write length disagrees with data", 0x06, {0x00, 0x10, 0x00, 0x03, 0xAA, 0xBB}, 0x1002},
    };
    for (const ConfigCase& c : cases) {
        EXPECT_EQ(send(c.code, c.request).status, c.status) << c.name;
    }

    EXPECT_EQ(send(0x06, {0x01, 0x23, 0x00, 0x03, 0x11, 0x22, 0x33}).status, 0x0000);
    // Reads one byte more on each side than was written, to show that the neighbours still hold
    // 0xFF.
    EXPECT_EQ(send(0x05, {0x01, 0x22, 0x00, 0x05}).data, (Bytes{0xFF, 0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(SimRpDeviceTest, NewInfoBlockResizesTheConfigArea) {
    // Allows the new info block to arrive in a plain frame, without the encrypted channel.
    device.SetProvisioningNeedsChannel(false);
    // A marker at the start of the area, read back after the resize to show that the remaining
    // part keeps its contents.
    device.SetConfig(0, Bytes{0x5A});
    Bytes block(16, 0x00);
    block[1] = 0x23;  // time-out 35
    block[2] = 0x01;  // largest frame 256
    block[4] = 0x01;  // configuration area 256
    EXPECT_EQ(send(0x98, block).status, 0x0000);
    EXPECT_EQ(device.ConfigSize(), 256u);
    // 0xFF + 2 = 257 reaches past the new area of 256 bytes, although it would have fitted into
    // the old one.
    EXPECT_EQ(send(0x05, {0x00, 0xFF, 0x00, 0x02}).status, 0x8002);
    EXPECT_EQ(send(0x05, {0x00, 0x00, 0x00, 0x01}).data, Bytes{0x5A});
    // Chunks now end at 256 - 8 bytes.
    EXPECT_EQ(send(0x05, {0x00, 0x00, 0x00, 0xF9}).status, 0x1002);
}

// ---- encrypted channel, worked out with DesCrypt on the test's side

Bytes channelKey(const Bytes& challenge) {
    // The first 8 characters of the configured text and the 8 challenge bytes form a 16-byte
    // triple DES key. The text must have at least 8 characters, and each challenge yields another
    // key.
    const std::string text = ZT_CHANNEL_KEY_TEXT;
    Bytes key(text.begin(), text.begin() + 8);
    key.insert(key.end(), challenge.begin(), challenge.end());
    return key;
}

Bytes sealedRequest(const Bytes& challenge, uint16_t code, uint8_t sequence, const Bytes& data) {
    // The length counts code, sequence and data but neither itself nor the padding. Without data
    // the block starts 00 03 and is filled from 5 to 8 bytes. The high length byte is fixed at 0,
    // so the data must stay within 252 bytes.
    Bytes block{0x00, static_cast<uint8_t>(3 + data.size()), static_cast<uint8_t>(code >> 8),
                static_cast<uint8_t>(code), sequence};
    block.insert(block.end(), data.begin(), data.end());
    while (block.size() % 8) block.push_back(0x00);
    Bytes sealed;
    EXPECT_EQ(crypto::DesCrypt(crypto::kTripleDesModeEncrypt, channelKey(challenge), block, sealed), 0);
    return sealed;
}

// Both layers of one encrypted exchange. The outer sequence starts at 0xEE so that the expected 0
// cannot come from an answer that was not filled in.
struct Opened {
    uint16_t outerStatus = 0;
    uint8_t outerSequence = 0xEE;
    std::size_t cipherSize = 0;
    Answer inner;
};

class SimRpChannelTest : public SimRpDeviceTest {
protected:
    // Runs one command through the channel in two frames: 0x63 fetches a fresh challenge, then
    // 0x64 carries the sealed command. The inner sequence is one above the challenge's and the
    // envelope itself uses 0, so a mix-up of the layers shows.
    Opened encrypted(uint16_t code, const Bytes& data, uint8_t sequence = 0x31) {
        Opened opened;
        Answer challenge = send(0x63, {}, sequence);
        EXPECT_EQ(challenge.data.size(), 8u);
        Answer outer = send(0x64, sealedRequest(challenge.data, code, sequence + 1, data), 0x00);
        opened.outerStatus = outer.status;
        opened.outerSequence = outer.sequence;
        opened.cipherSize = outer.data.size();
        // An envelope refused outside, or one that is not whole cipher blocks, has nothing to
        // decrypt; `inner` then keeps its defaults.
        if (outer.status != 0 || outer.data.empty() || outer.data.size() % 8) return opened;
        Bytes plain;
        EXPECT_EQ(crypto::DesCrypt(crypto::kTripleDesModeDecrypt, channelKey(challenge.data), outer.data, plain), 0);
        // The inner length says where the data ends and the padding begins. For 16 data bytes k is
        // 19 and the data lies at 5 to 20. The bounds are checked again after the expectations
        // because those do not stop the function.
        const std::size_t k = readBe16(plain, 0);
        EXPECT_GE(k, 3u);
        EXPECT_LE(k + 2, plain.size());
        if (k < 3 || k + 2 > plain.size()) return opened;
        opened.inner.status = readBe16(plain, 2);
        opened.inner.sequence = plain[4];
        opened.inner.data.assign(plain.begin() + 5, plain.begin() + 2 + static_cast<std::ptrdiff_t>(k));
        return opened;
    }
};

TEST_F(SimRpChannelTest, EnvelopeCarriesTheInnerCommandBothWays) {
    // A fixed seed makes the challenge, and with it the key, the same on every run.
    device.SetRandomSeed(7);
    Opened info = encrypted(0x97, {});
    EXPECT_EQ(info.outerStatus, 0x0000);
    EXPECT_EQ(info.outerSequence, 0x00);
    EXPECT_EQ(info.inner.status, 0x0000);
    EXPECT_EQ(info.inner.sequence, 0x32);
    EXPECT_EQ(info.inner.data, device.DeviceInfo());
    // 2 + 3 + 16 bytes of plaintext, padded to whole blocks.
    EXPECT_EQ(info.cipherSize, 24u);

    const auto log = device.Log();
    // The inner command is logged before the envelope that carried it, marked as coming through
    // the channel.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].code, 0x63u);
    EXPECT_EQ(log[1].code, 0x97u);
    EXPECT_TRUE(log[1].viaChannel);
    EXPECT_EQ(log[2].code, 0x64u);
}

TEST_F(SimRpChannelTest, InnerErrorsTravelInsideTheEnvelope) {
    // The envelope succeeds even when the command inside fails, so a caller has to look at both
    // statuses.
    Opened unknown = encrypted(0x77, {});
    EXPECT_EQ(unknown.outerStatus, 0x0000);
    EXPECT_EQ(unknown.inner.status, 0x1004);
    EXPECT_TRUE(unknown.inner.data.empty());
}

TEST_F(SimRpChannelTest, ProvisioningWritesAreTakenOnlyFromTheEnvelope) {
    const std::string serial = "NEWSERIAL0000042";
    const Bytes serialBytes(serial.begin(), serial.end());
    // In a plain frame both writes are refused with 0x0201, and the serial number must stay as it
    // was. The same request bytes are accepted below through the channel.
    EXPECT_EQ(send(0x51, serialBytes).status, 0x0201);
    // Sub-function 1 writes the remark: a length byte, then the text. Sent without length and
    // text, as further down, it clears the remark.
    EXPECT_EQ(send(0x04, {0x01, 0x03, 'A', 'B', 'C'}).status, 0x0201);
    EXPECT_NE(device.SerialNumber(), serial);

    EXPECT_EQ(encrypted(0x51, serialBytes).inner.status, 0x0000);
    EXPECT_EQ(device.SerialNumber(), serial);
    EXPECT_EQ(encrypted(0x04, {0x01, 0x03, 'A', 'B', 'C'}).inner.status, 0x0000);
    EXPECT_EQ(device.Remark(), "ABC");
    EXPECT_EQ(encrypted(0x04, {0x01}).inner.status, 0x0000);
    EXPECT_EQ(device.Remark(), "");
}

TEST_F(SimRpChannelTest, EnvelopeNeedsAFreshChallenge) {
    // A whole block, but no challenge has been fetched yet, so there is no key to open it with.
    EXPECT_EQ(send(0x64, Bytes(8, 0x00)).status, 0x1002);

    Answer challenge = send(0x63);
    // Sealed once and sent twice: the second, identical envelope must fail although the first was
    // accepted.
    const Bytes sealed = sealedRequest(challenge.data, 0x01, 0x02, {});
    EXPECT_EQ(send(0x64, sealed).status, 0x0000);
    // The challenge keys one envelope only.
    EXPECT_EQ(send(0x64, sealed).status, 0x1002);

    // A challenge is pending again, so the refusal of the 7 bytes comes from their length and not
    // from a missing key.
    Answer next = send(0x63);
    EXPECT_EQ(send(0x64, Bytes(7, 0x00)).status, 0x1002);  // not whole blocks
    EXPECT_NE(next.data, challenge.data);
}

// ---- contact CPU cards and SAMs

TEST_F(SimRpDeviceTest, CpuSeatsAnswerResetRecordsAndNeedPower) {
    auto card = std::make_shared<CpuCard>(Bytes{0x3B, 0x02, 0x14, 0x50});
    card->SetResetRecordPrefix(0x00, {0xAA, 0xBB});
    // The seat is part of the command code: 0xC330 resets seat 3, 0xC331 sends it an APDU and
    // 0xC332 removes its power. 0xC031 speaks to seat 0.
    device.InsertCpuCard(3, card);

    EXPECT_EQ(send(0xC331, {0x00, 0x84, 0x00, 0x00, 0x08}).status, 0xC003);  // not powered yet
    Answer reset = send(0xC330);
    // The first prefix argument, the prefix bytes behind their length 2, then the card's reset
    // answer behind its length 4.
    EXPECT_EQ(reset.data, (Bytes{0x00, 0x02, 0xAA, 0xBB, 0x04, 0x3B, 0x02, 0x14, 0x50}));
    EXPECT_EQ(send(0xC031).status, 0xC004);  // seat 0 is empty
    EXPECT_EQ(send(0xC630).status, 0x1004);  // there is no seat 6
    // An APDU of two bytes is turned down by the reader itself.
    EXPECT_EQ(send(0xC331, {0x00, 0xA4}).status, 0xC001);
    // The card has no answer registered for this APDU and says 6D 00 itself. That is still a
    // successful reader command.
    EXPECT_EQ(send(0xC331, {0x00, 0x84, 0x00, 0x00, 0x08}).data, (Bytes{0x6D, 0x00}));
    EXPECT_EQ(send(0xC332).status, 0x0000);
    EXPECT_FALSE(card->IsPowered());
    // Just one APDU reached the card; the one sent before power-up and the two-byte one did not.
    EXPECT_EQ(card->Received().size(), 1u);
}

TEST_F(SimRpDeviceTest, CpuCardAnnouncesLongAnswersAndCorrectsLe) {
    auto card = std::make_shared<CpuCard>();
    const Bytes record{0x01, 0x02, 0x03, 0x04, 0x05};
    // The five bytes are not delivered directly. The card first announces them with 61 05 and
    // hands them out through 00 C0.
    card->AddAnswerViaGetResponse({0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, {0x6F, 0x03, 0x84, 0x01, 0x41});
    card->AddAnswerWithLe({0x00, 0xB2, 0x01, 0x0C}, record);
    device.InsertCpuCard(0, card);
    // The reset powers the card; without it the APDUs below would be refused.
    send(0xC030);

    struct Step {
        Bytes apdu;
        Bytes response;
    };
    // The order matters because the card remembers what is still to be fetched: 3 of 5 bytes leave
    // 61 02, the last 2 end with 90 00, and a further fetch gets 69 85. A wrong Le is answered
    // with 6C and the right length, 05.
    const Step steps[] = {
        {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, {0x61, 0x05}},
        {{0x00, 0xC0, 0x00, 0x00, 0x03}, {0x6F, 0x03, 0x84, 0x61, 0x02}},
        {{0x00, 0xC0, 0x00, 0x00, 0x02}, {0x01, 0x41, 0x90, 0x00}},
        {{0x00, 0xC0, 0x00, 0x00, 0x02}, {0x69, 0x85}},  // nothing left to fetch
        {{0x00, 0xB2, 0x01, 0x0C, 0x00}, {0x6C, 0x05}},
        {{0x00, 0xB2, 0x01, 0x0C, 0x05}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x90, 0x00}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(send(0xC031, step.apdu).data, step.response);
    }
}

// ---- Mifare Classic

class SimRpMifareTest : public SimRpDeviceTest {
protected:
    void SetUp() override {
        card = std::make_shared<MifareClassicCard>(Bytes{0x11, 0x22, 0x33, 0x44});
        // Sector 1 holds blocks 4 to 7, which most of the tests below use. Its keys differ from
        // the transport key, so that key can serve as the wrong one.
        card->SetSectorKeys(1, keyA, keyB);
        device.PlaceContactless(card);
    }
    // Type 0 stands for key A and type 1 for key B. The block number selects the sector to open.
    static Bytes authRequest(uint8_t type, uint8_t block, const MifareKey& key) {
        Bytes r{type, block};
        r.insert(r.end(), key.begin(), key.end());
        return r;
    }
    // The amount goes out low byte first, so 24 for block 5 is 05 18 00 00 00. The cast keeps the
    // bit pattern of a negative value.
    static Bytes valueRequest(uint8_t block, int32_t value) {
        Bytes r{block};
        appendLe32(r, static_cast<uint32_t>(value));
        return r;
    }
    const MifareKey keyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const MifareKey keyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    std::shared_ptr<MifareClassicCard> card;
};

TEST_F(SimRpMifareTest, ActivationAnswersUidAtqaAndSak) {
    EXPECT_EQ(send(0xC140, {0x00}).data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    // The same activation with more detail: SAK 08, ATQA as 00 04, then the UID. The separate
    // request 0xC141 gives the ATQA in the opposite byte order.
    EXPECT_EQ(send(0xC13A, {0x00}).data, (Bytes{0x08, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44}));

    EXPECT_EQ(send(0xC141, {0x00}).data, (Bytes{0x04, 0x00}));  // ATQA low byte first
    EXPECT_EQ(send(0xC142).data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    // One wrong UID byte selects nothing, but it does not spoil the sequence: the right UID is
    // accepted straight after.
    EXPECT_EQ(send(0xC143, {0x11, 0x22, 0x33, 0x45}).status, 0x020E);
    EXPECT_EQ(send(0xC143, {0x11, 0x22, 0x33, 0x44}).data, Bytes{0x08});
    EXPECT_EQ(send(0xC144).status, 0x1003);  // a Classic card does not answer RATS

    EXPECT_EQ(send(0xC145).status, 0x0000);
    EXPECT_EQ(send(0xC141, {0x00}).status, 0x0200);  // halted: an idle request misses it
    EXPECT_EQ(send(0xC141, {0x01}).status, 0x0000);  // a wake-up request finds it

    device.RemoveContactless();
    EXPECT_EQ(send(0xC140, {0x00}).status, 0x0200);
}

TEST_F(SimRpMifareTest, BlocksNeedTheirSectorAuthenticated) {
    // The statuses tell the stages apart: 0x0200 without a selected card, 0x0202 without
    // authentication, 0x0201 for a wrong key.
    EXPECT_EQ(send(0xC146, {0x04}).status, 0x0200);  // no card selected
    send(0xC140, {0x00});
    EXPECT_EQ(send(0xC146, {0x04}).status, 0x0202);
    EXPECT_EQ(send(0xC15F, authRequest(0, 4, MifareClassicCard::kTransportKey)).status, 0x0201);
    // A failed authentication opens nothing, so the read is still refused.
    EXPECT_EQ(send(0xC146, {0x04}).status, 0x0202);

    EXPECT_EQ(send(0xC15F, authRequest(1, 4, keyB)).status, 0x0000);
    EXPECT_EQ(send(0xC146, {0x04}).data, Bytes(16, 0x00));
    EXPECT_EQ(send(0xC146, {0x08}).status, 0x0202);  // another sector
    // 0x40 is block 64, while a 1K card ends at block 63. This has its own status, apart from the
    // missing authentication of block 8.
    EXPECT_EQ(send(0xC146, {0x40}).status, 0x020C);  // past a 1K card

    Bytes data(16);
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i);
    Bytes write{0x05};
    write.insert(write.end(), data.begin(), data.end());
    EXPECT_EQ(send(0xC147, write).status, 0x0000);
    EXPECT_EQ(send(0xC146, {0x05}).data, data);
    EXPECT_EQ(send(0xC147, {0x05, 0x01}).status, 0x1002);  // not a whole block

    // The trailer reads back with key A hidden.
    Bytes trailer = send(0xC146, {0x07}).data;
    ASSERT_EQ(trailer.size(), 16u);
    EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), Bytes(6, 0x00));
    // Key B fills the last 6 of the 16 bytes and is readable here, unlike key A in the first 6.
    EXPECT_EQ(Bytes(trailer.begin() + 10, trailer.end()), Bytes(keyB.begin(), keyB.end()));
}

TEST_F(SimRpMifareTest, StoredKeysAuthenticateThroughAuthLoad) {
    send(0xC140, {0x00});
    // Refused because no key has been stored for this sector yet.
    EXPECT_EQ(send(0xC150, {0x00, 0x04}).status, 0x100A);
    // Loading names key type and sector, while authenticating names key type and block. Block 4
    // thus has to find the key stored for sector 1.
    Bytes load{0x00, 0x01};
    load.insert(load.end(), keyA.begin(), keyA.end());
    EXPECT_EQ(send(0xC151, load).status, 0x0000);
    EXPECT_EQ(send(0xC150, {0x00, 0x04}).status, 0x0000);
    EXPECT_EQ(card->AuthenticatedSector(), 1);
    // The same load for sector 40 has a number outside the key store's range and is refused.
    load[1] = 40;
    EXPECT_EQ(send(0xC151, load).status, 0x020B);
}

TEST_F(SimRpMifareTest, ValueOperationsWorkThroughTheTransferBuffer) {
    card->SetBlock(5, MifareClassicCard::ValueBlock(1000, 5));
    send(0xC140, {0x00});
    send(0xC15F, authRequest(0, 4, keyA));

    EXPECT_EQ(send(0xC14B, {0x05}).status, 0x0205);  // nothing to transfer yet
    // Adds 24 to the 1000 in block 5, but in the buffer only. The transfer then makes the block
    // 1024.
    EXPECT_EQ(send(0xC148, valueRequest(5, 24)).status, 0x0000);
    EXPECT_EQ(card->Block(5), MifareClassicCard::ValueBlock(1000, 5));  // not stored before the transfer
    EXPECT_EQ(send(0xC14B, {0x05}).status, 0x0000);
    EXPECT_EQ(card->Block(5), MifareClassicCard::ValueBlock(1024, 5));

    // Takes 2000 from 1024, so the result is -976; a value may go below zero. The block written by
    // the transfer gets its own number, 6, as address.
    EXPECT_EQ(send(0xC149, valueRequest(5, 2000)).status, 0x0000);
    EXPECT_EQ(send(0xC14B, {0x06}).status, 0x0000);  // the result may go to another block
    EXPECT_EQ(card->Block(6), MifareClassicCard::ValueBlock(-976, 6));

    // Loads block 5 unchanged into the buffer. The transfer to block 4 therefore acts as a copy,
    // and 1024 shows that the subtraction left block 5 alone.
    EXPECT_EQ(send(0xC14A, {0x05}).status, 0x0000);
    EXPECT_EQ(send(0xC14B, {0x04}).status, 0x0000);
    EXPECT_EQ(card->Block(4), MifareClassicCard::ValueBlock(1024, 4));

    // Block 4's copies were fine; spoil one and the card refuses it.
    Bytes spoiled = MifareClassicCard::ValueBlock(1, 4);
    // A value block stores its value twice and once inverted. Byte 9 lies in the second plain
    // copy, so the copies no longer agree; adding, subtracting and restoring each refuse with
    // their own status.
    spoiled[9] ^= 0x01;
    card->SetBlock(4, spoiled);
    EXPECT_EQ(send(0xC148, valueRequest(4, 1)).status, 0x0207);
    EXPECT_EQ(send(0xC149, valueRequest(4, 1)).status, 0x0208);
    EXPECT_EQ(send(0xC14A, {0x04}).status, 0x0204);
    // One more than the largest 32-bit value does not fit, and the card reports this instead of
    // wrapping round.
    card->SetBlock(4, MifareClassicCard::ValueBlock(INT32_MAX, 4));
    EXPECT_EQ(send(0xC148, valueRequest(4, 1)).status, 0x0203);
}

// ---- memory cards

TEST_F(SimRpDeviceTest, Sle4442CountsWrongPscsDownToALockedCard) {
    auto card = std::make_shared<Sle4442Card>();
    card->SetPsc(Bytes{0x12, 0x34, 0x56});
    device.InsertMemoryCard(card);
    const Bytes wrong{0x00, 0x00, 0x00}, right{0x12, 0x34, 0x56};

    // 0xC048 answers the tries left. Each wrong PSC takes one away, so two failures lead from 3 to
    // 1.
    EXPECT_EQ(send(0xC048).data, Bytes{3});
    EXPECT_EQ(send(0xC045, wrong).status, 0x3001);
    EXPECT_EQ(send(0xC045, wrong).status, 0x3001);
    EXPECT_EQ(send(0xC048).data, Bytes{1});
    EXPECT_EQ(send(0xC045, right).status, 0x0000);  // one try left is enough, and resets the counter
    EXPECT_EQ(send(0xC048).data, Bytes{3});

    for (int i = 0; i < 2; ++i) EXPECT_EQ(send(0xC045, wrong).status, 0x3001);
    // The wrong PSC that uses up the last try is reported as 0x3000 rather than 0x3001, and from
    // then on the right one gets the same answer.
    EXPECT_EQ(send(0xC045, wrong).status, 0x3000);
    EXPECT_EQ(send(0xC045, right).status, 0x3000);  // locked for good
    EXPECT_EQ(send(0xC048).data, Bytes{0});
    // The earlier success does not outlast the lock: a write is refused as if no PSC had been
    // given.
    EXPECT_EQ(send(0xC041, {0x00, 0x40, 0x00, 0x01, 0xAB}).status, 0x3001);
}

TEST_F(SimRpDeviceTest, Sle4442WritesNeedThePscAndRespectProtection) {
    auto card = std::make_shared<Sle4442Card>();
    device.InsertMemoryCard(card);

    EXPECT_EQ(send(0xC041, {0x00, 0x10, 0x00, 0x02, 0xAB, 0xCD}).status, 0x3001);
    EXPECT_EQ(send(0xC046).data, (Bytes{0x00, 0x00, 0x00}));  // hidden before the PSC
    // A new card's PSC is FF FF FF. Until it is presented, the write is refused and reading the
    // PSC shows zeros.
    ASSERT_EQ(send(0xC045, {0xFF, 0xFF, 0xFF}).status, 0x0000);
    EXPECT_EQ(send(0xC046).data, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(send(0xC041, {0x00, 0x10, 0x00, 0x02, 0xAB, 0xCD}).status, 0x0000);
    // Bytes 0x0F and 0x12 on either side of the write still hold 0xFF.
    EXPECT_EQ(send(0xC040, {0x00, 0x0F, 0x00, 0x04}).data, (Bytes{0xFF, 0xAB, 0xCD, 0xFF}));
    // 0xFF + 2 = 257 runs past the 256 bytes of the card. The whole read is refused instead of
    // being shortened.
    EXPECT_EQ(send(0xC040, {0x00, 0xFF, 0x00, 0x02}).status, 0x3004);

    // 0xC043 protects a byte only when the request repeats its stored value. 00 differs from AB
    // and changes nothing; AB sets the protection, after which even a verified card refuses the
    // write.
    EXPECT_EQ(send(0xC043, {0x00, 0x10, 0x00, 0x01, 0x00}).status, 0x3003);  // must confirm the byte
    EXPECT_EQ(send(0xC043, {0x00, 0x10, 0x00, 0x01, 0xAB}).status, 0x0000);
    EXPECT_EQ(send(0xC041, {0x00, 0x10, 0x00, 0x01, 0x99}).status, 0x3003);
    EXPECT_EQ(card->Memory()[0x10], 0xAB);
    // Bytes 0-31 as bits, most significant first, 1 while writable: byte 16 is protected.
    EXPECT_EQ(send(0xC042, {0x00, 0x00, 0x00, 0x20}).data, (Bytes{0xFF, 0xFF, 0x7F, 0xFF}));

    EXPECT_EQ(send(0xC047, {0x01, 0x02, 0x03}).status, 0x0000);
    EXPECT_EQ(card->Psc(), (Bytes{0x01, 0x02, 0x03}));
}

// One memory card access, with offset and length as two bytes each, high byte first, and data
// after them for a write.
struct MemoryCase {
    const char* name;
    uint16_t code;
    Bytes request;
    uint16_t status;
};

TEST_F(SimRpDeviceTest, MemoryCardsKeepToTheirSizeAndFamily) {
    device.InsertMemoryCard(std::make_shared<Eeprom24CxxCard>(Chip24::C01));
    // A 24C01 has 128 bytes, so 0x7F is the last one. A command of another card family gets
    // 0x0200, the same status as an empty slot.
    const MemoryCase eeprom[] = {
        {"last byte of a 24C01", 0xC060, {0x00, 0x7F, 0x00, 0x01}, 0x0000},
        {"past a 24C01", 0xC060, {0x00, 0x7F, 0x00, 0x02}, 0x3004},
        {"write inside", 0xC061, {0x00, 0x00, 0x00, 0x01, 0x42}, 0x0000},
        {"a 4442 command", 0xC040, {0x00, 0x00, 0x00, 0x01}, 0x0200},
    };
    for (const MemoryCase& c : eeprom) EXPECT_EQ(send(c.code, c.request).status, c.status) << c.name;
    EXPECT_EQ(Eeprom24CxxCard::SizeOf(Chip24::C64), 8192u);

    auto sle4428 = std::make_shared<Sle4428Card>();
    // Takes the place of the EEPROM card. This family starts with 8 tries and a PSC of two bytes,
    // FF FF when new.
    device.InsertMemoryCard(sle4428);
    EXPECT_EQ(send(0xC058).data, Bytes{8});
    EXPECT_EQ(send(0xC055, {0x00, 0x00}).status, 0x3001);
    EXPECT_EQ(send(0xC058).data, Bytes{7});
    EXPECT_EQ(send(0xC055, {0xFF, 0xFF}).status, 0x0000);
    // 0x03FF is the last of 1024 bytes; the next line fails because its second byte would lie
    // beyond it.
    EXPECT_EQ(send(0xC051, {0x03, 0xFF, 0x00, 0x01, 0x11}).status, 0x0000);
    EXPECT_EQ(send(0xC051, {0x03, 0xFF, 0x00, 0x02, 0x11, 0x22}).status, 0x3004);
    EXPECT_EQ(send(0xC053, {0x00, 0x08, 0x00, 0x01, 0x22}).status, 0x0000);  // write and protect
    // Byte 8 is now protected. In the bit string read next, byte 8 gives 0 and byte 9 gives 1, so
    // the leading bits 01 make 0x40.
    EXPECT_EQ(send(0xC051, {0x00, 0x08, 0x00, 0x01, 0x33}).status, 0x3003);
    // Data of 8..9, then their bits: byte 8 protected, byte 9 writable.
    EXPECT_EQ(send(0xC052, {0x00, 0x08, 0x00, 0x02}).data, (Bytes{0x22, 0xFF, 0x40}));

    device.RemoveMemoryCard();
    EXPECT_EQ(send(0xC050, {0x00, 0x00, 0x00, 0x01}).status, 0x0200);
}

// ---- PIN pad, magnetic stripe, peripherals

TEST_F(SimRpDeviceTest, BlockingPinEntryAnswersCharactersOrAnEncipheredBlock) {
    device.Pins().QueueEntry({"1234"});
    Answer plain = send(0x0B, {0x00, 0x1E, 0x03});
    EXPECT_EQ(plain.data, (Bytes{0x04, '1', '2', '3', '4'}));
    // Each entry serves one request. With the queue empty, the same command ends in 0x1007.
    EXPECT_EQ(send(0x0B, {0x00, 0x1E, 0x03}).status, 0x1007);  // nobody typed
    device.Pins().QueueEntry({"", PinOutcome::Cancelled});
    EXPECT_EQ(send(0x0B, {0x00, 0x1E, 0x03}).status, 0x1006);

    const Bytes master(16, 0x11);
    const Bytes work{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Bytes sealedWork;
    // The work key travels enciphered under the master key, so the device must decipher it before
    // storing it; the comparison with `work` further down proves this.
    ASSERT_EQ(crypto::DesCrypt(crypto::kTripleDesModeEncrypt, master, work, sealedWork), 0);
    // Master key number 2 and the key length. The work key request adds its own number, 5, after
    // the master's.
    Bytes masterRequest{0x02, 16};
    masterRequest.insert(masterRequest.end(), master.begin(), master.end());
    Bytes workRequest{0x02, 0x05, 8};
    workRequest.insert(workRequest.end(), sealedWork.begin(), sealedWork.end());
    EXPECT_EQ(send(0x94, {0x02, 0x05}).status, 0x100A);
    EXPECT_EQ(send(0x96, workRequest).status, 0x100A);  // no master key yet
    // Seven bytes are not a possible DES key length. The number 2 stays empty and can be filled by
    // the next request.
    EXPECT_EQ(send(0x95, {0x02, 7, 1, 2, 3, 4, 5, 6, 7}).status, 0x1002);
    EXPECT_EQ(send(0x95, masterRequest).status, 0x0000);
    EXPECT_EQ(send(0x96, workRequest).status, 0x0000);
    EXPECT_EQ(device.Pins().WorkKey(0x02, 0x05), work);
    // Once 0x94 has accepted the work key, the next entry is answered enciphered instead of as
    // plain characters.
    EXPECT_EQ(send(0x94, {0x02, 0x05}).status, 0x0000);

    device.Pins().QueueEntry({"1234"});
    // The block to encipher holds the PIN length, the digits two to a byte, and FF up to 8 bytes.
    const Bytes pinBlock{0x04, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes expected;
    ASSERT_EQ(crypto::DesCrypt(crypto::kDesModeEncrypt, work, pinBlock, expected), 0);
    // The enciphered answer leads with 0x84 where the plain one led with 0x04, so the two forms
    // can be told apart.
    expected.insert(expected.begin(), 0x84);
    EXPECT_EQ(send(0x0B, {0x00, 0x1E, 0x03}).data, expected);
}

TEST_F(SimRpDeviceTest, PolledPinEntryCountsKeysUntilDone) {
    // Polling without a started entry is an error of its own, and so is polling again after the
    // result was fetched.
    EXPECT_EQ(send(0x0D).status, 0x1008);
    // The last value is the number of polls that report progress. They answer 0x1009 with key
    // counts 1 and 2, and the third delivers the digits.
    device.Pins().QueueEntry({"987654", PinOutcome::Confirmed, 2});
    EXPECT_EQ(send(0x0C, {0x01, 0x3C, 0x02}).status, 0x0000);
    Answer first = send(0x0D);
    EXPECT_EQ(first.status, 0x1009);
    EXPECT_EQ(first.data, Bytes{1});
    EXPECT_EQ(send(0x0D).data, Bytes{2});
    EXPECT_EQ(send(0x0D).data, (Bytes{0x06, '9', '8', '7', '6', '5', '4'}));
    EXPECT_EQ(send(0x0D).status, 0x1008);

    device.Pins().QueueEntry({"1", PinOutcome::Confirmed, 5});
    send(0x0C, {0x01, 0x3C, 0x02});
    // Cancels the entry while polls are still outstanding, so the next poll finds none running.
    EXPECT_EQ(send(0x0E).status, 0x0000);
    EXPECT_EQ(send(0x0D).status, 0x1008);
    EXPECT_EQ(device.Peripherals().lastPinEntryArgs, (Bytes{0x01, 0x3C, 0x02}));
}

TEST_F(SimRpDeviceTest, MagneticReadAnswersTheTrackRecord) {
    EXPECT_EQ(send(0x0F, {0x05}).status, 0x1005);
    device.Mag().Swipe("%B123^X^?", "6222020200112233=4912", std::string(120, '3'));
    Answer read = send(0x0F, {0x05});
    // Three length bytes, then fixed areas of 79, 40 and 107 bytes starting at 3, 82 and 122:
    // together 229. The assertion also protects the indexing below.
    ASSERT_EQ(read.data.size(), 229u);
    EXPECT_EQ(read.data[0], 9);
    EXPECT_EQ(read.data[1], 21);
    EXPECT_EQ(read.data[2], 107);  // cut to its area
    EXPECT_EQ(std::string(read.data.begin() + 3, read.data.begin() + 12), "%B123^X^?");
    EXPECT_EQ(std::string(read.data.begin() + 82, read.data.begin() + 103), "6222020200112233=4912");
    EXPECT_EQ(read.data[122], '3');
    EXPECT_EQ(read.data[228], '3');
    // A swipe that cannot be read has a different status from no swipe at all.
    device.Mag().SwipeUnreadable();
    EXPECT_EQ(send(0x0F, {0x05}).status, 0x100B);
}

TEST_F(SimRpDeviceTest, PeripheralsRecordWhatTheyWereTold) {
    EXPECT_EQ(send(0x02, {0x01, 0x02, 0x03}).status, 0x0000);
    EXPECT_EQ(send(0x03, {0x0B}).status, 0x0000);
    // 0x0B sets LEDs within the lower four bits; 0x10 would be a fifth. The refused request must
    // leave the earlier 0x0B in place.
    EXPECT_EQ(send(0x03, {0x10}).status, 0x1002);  // four LEDs only
    EXPECT_EQ(send(0x11, {0x02, 0x04, 0xDE, 0xAD, 0xBE, 0xEF}).status, 0x0000);
    EXPECT_EQ(send(0x12, {0x07}).status, 0x0000);
    // The rate is four bytes, high byte first: 0x0001C200 is 115200. The refused 0x4B00 below must
    // not change it.
    EXPECT_EQ(send(0x90, {0x00, 0x01, 0xC2, 0x00}).status, 0x0000);
    EXPECT_EQ(send(0x90, {0x00, 0x00, 0x4B, 0x00}).status, 0x1002);  // 19200

    // Taken after all the requests, so it also shows that the refused ones left no trace.
    const RpPeripherals p = device.Peripherals();
    EXPECT_EQ(p.beep, (std::array<uint8_t, 3>{0x01, 0x02, 0x03}));
    EXPECT_EQ(p.led, 0x0B);
    EXPECT_EQ(p.lcdRow, 0x02);
    EXPECT_EQ(p.lcdColumn, 0x04);
    EXPECT_EQ(p.lcdBitmap, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(p.voice, 0x07);
    EXPECT_EQ(device.Baud(), 115200u);
}

// ---- misbehaviour

struct FaultCase {
    const char* name;
    RpFault fault;
    // Counts for `CutShort` alone. With 0, the cut removes the check and end bytes.
    std::size_t keepBytes;
};

TEST_F(SimRpDeviceTest, FaultsSpoilOneAnswerEach) {
    device.SetVersion("AB");
    const Bytes good{0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03};
    const Bytes frame = request(0x01, 0x5A);
    struct Expect {
        FaultCase c;
        Bytes answer;
    };
    // Each fault spoils one property. The wrong sequence 5B comes with a matching check, 5B ^ 41 ^
    // 42 = 58, so a reader must compare the sequence itself. The wrong check is also 58, but
    // beside the unchanged 5A.
    const Expect cases[] = {
        {{"silent", RpFault::Silent, 0}, {}},
        {{"sequence", RpFault::WrongSequence, 0}, {0x02, 0x00, 0x05, 0x00, 0x00, 0x5B, 0x41, 0x42, 0x58, 0x03}},
        {{"check", RpFault::WrongCheck, 0}, {0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x58, 0x03}},
        {{"cut", RpFault::CutShort, 0}, {0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42}},
        {{"cut to the header", RpFault::CutShort, 3}, {0x02, 0x00, 0x05}},
        {{"start", RpFault::WrongStart, 0}, {0x55, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03}},
        {{"end", RpFault::WrongEnd, 0}, {0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x13}},
    };
    for (const Expect& e : cases) {
        // Without a command code the fault meets the next answer, whatever it belongs to, and the
        // count 1 ends it there.
        device.InjectFault({e.c.fault, std::nullopt, 1, e.c.keepBytes});
        EXPECT_EQ(device.Handle(frame), e.answer) << e.c.name;
        EXPECT_EQ(device.Handle(frame), good) << e.c.name << ": only one answer spoiled";
    }
}

TEST_F(SimRpDeviceTest, FaultsAndForcedStatusesCanTargetOneCommand) {
    // Aimed at 0x97 with a count of 2. The version command in between is answered normally and
    // does not use up the count.
    device.InjectFault({RpFault::Silent, 0x97u, 2, 0});
    // A forced status may bring its own data, here one zero byte, and is tied to code 0x10 for one
    // answer.
    device.ForceStatus(0x0200, 0x10u, 1, {0x00});
    EXPECT_TRUE(device.Handle(request(0x97, 1)).empty());
    EXPECT_EQ(send(0x01).status, 0x0000);
    EXPECT_TRUE(device.Handle(request(0x97, 2)).empty());
    EXPECT_EQ(send(0x97).data.size(), 16u);

    Answer forced = send(0x10);
    EXPECT_EQ(forced.status, 0x0200);
    EXPECT_EQ(forced.data, Bytes{0x00});
    EXPECT_EQ(send(0x10).status, 0x0000);

    device.ForceStatus(0x1004);  // whatever comes next
    EXPECT_EQ(send(0x97).status, 0x1004);
    EXPECT_EQ(send(0x97).status, 0x0000);

    // Has no count: every request goes unanswered until it is switched off again.
    device.SetSilent(true);
    EXPECT_TRUE(device.Handle(request(0x01, 3)).empty());
    EXPECT_TRUE(device.Handle(request(0x01, 4)).empty());
    device.SetSilent(false);
    EXPECT_EQ(send(0x01).status, 0x0000);
}

TEST_F(SimRpChannelTest, FaultsAimedAtAnInnerCommandHitItsEnvelope) {
    // The fault names the inner code. The envelope arrives intact with outer status 0, and the
    // forced status appears inside it.
    device.ForceStatus(0x8003, 0x06u);
    Opened forced = encrypted(0x06, {0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(forced.outerStatus, 0x0000);
    EXPECT_EQ(forced.inner.status, 0x8003);

    device.InjectFault({RpFault::Silent, 0x97u, 1, 0});
    Answer challenge = send(0x63);
    EXPECT_EQ(challenge.status, 0x0000);
    // Silence on the inner command suppresses the whole envelope, so the frame is handled directly
    // instead of through `encrypted`, which expects an answer.
    EXPECT_TRUE(device.Handle(request(0x64, 0, sealedRequest(challenge.data, 0x97, 1, {}))).empty());

    // The challenge is still delivered with 7 bytes, but it is too short for the second half of
    // the key.
    device.SetRandomLength(7);
    EXPECT_EQ(send(0x63).data.size(), 7u);
    EXPECT_EQ(send(0x64, Bytes(8, 0x00)).status, 0x1002);  // a short challenge opens no channel
}

// Whatever code and request bytes a well-formed frame carries, it gets one
// well-formed answer with its sequence byte echoed.
TEST_F(SimRpDeviceTest, EveryFrameGetsExactlyOneAnswer) {
    // Cards in the seats and in the field, and the lifted channel rule below, let random commands
    // get further than an early refusal for a missing card.
    device.InsertCpuCard(0, std::make_shared<CpuCard>());
    device.InsertMemoryCard(std::make_shared<Sle4442Card>());
    device.PlaceContactless(std::make_shared<MifareClassicCard>());
    device.PlaceTypeB({0x50, 0x01}, {0x00});
    device.SetProvisioningNeedsChannel(false);
    // A fixed seed repeats the same 4000 requests on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    const uint16_t codeBases[] = {0x0000, 0xC000, 0xC100, 0xC300};
    for (int i = 0; i < 4000; ++i) {
        // One of four high bytes and any low byte: 1024 possible codes, both known and unknown.
        const auto code = static_cast<uint16_t>(codeBases[random() % 4] | (random() % 0x100));
        Bytes data(random() % 24);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        const auto sequence = static_cast<uint8_t>(random());
        const Bytes frame = device.Handle(request(code, sequence, data));
        Answer answer = parseAnswer(frame);
        // The checks in `parseAnswer` do not stop the test themselves. This ends the loop at the
        // first broken frame and names the code that caused it.
        ASSERT_FALSE(::testing::Test::HasFailure()) << "code " << code;
        // The envelope command is the exception: its answer carries the outer sequence 0, whatever
        // was sent.
        EXPECT_EQ(answer.sequence, code == 0x64 ? 0 : sequence);
    }
}
}  // namespace
}  // namespace zt::sim
