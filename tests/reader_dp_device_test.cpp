// DP device operations against a recording protocol: the exact requests of
// the reader commands, the LCD cells and fixed prompts, card status, and PIN
// entry with its widened time-out, ciphered answers, the PIN pad path and
// the LCD-driven path.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command/dp_codes.h"
#include "crypto/des_crypt.h"
#include "display/lcd_render.h"
#include "support/dp_reader_bench.h"

namespace zt::test {
namespace {

namespace dp = reader::command::dp;

// Head of the requests to the reader itself: address byte 0x80 and four zeros. Commands with a
// position or a storage address put it into these zero bytes.
const Bytes kReaderHead = {0x80, 0x00, 0x00, 0x00, 0x00};
// The PIN set-up commands use address byte 0x88, while the read of the entered PIN goes to 0x80.
const Bytes kPinPadHead = {0x88, 0x00, 0x00, 0x00, 0x00};

// Uses the library's own renderer, so the LCD tests check the position, the cell count and that
// the rendered cells are sent unchanged. A wrong glyph would appear on both sides of the
// comparison and go unnoticed here.
Bytes cellsOf(const std::string& text) {
    Bytes cells;
    EXPECT_TRUE(display::RenderCells(text, cells));
    return cells;
}

// Plays the device's part in the PIN tests: it produces the cipher text that the scripted answers
// contain. The plain text must be whole blocks of 8 bytes, which is why the tests pad theirs.
Bytes encrypted(const Bytes& key, const Bytes& plain) {
    Bytes out;
    EXPECT_EQ(crypto::DesCrypt(crypto::kDesModeEncrypt, key, plain, out), ResultOk);
    return out;
}

Bytes decrypted(const Bytes& key, const Bytes& cipher) {
    Bytes out;
    EXPECT_EQ(crypto::DesCrypt(crypto::kDesModeDecrypt, key, cipher, out), ResultOk);
    return out;
}

class DpDeviceTest : public ::testing::Test {
protected:
    DpBench bench;
    reader::ReaderDP& dp = *bench.device;
};

TEST_F(DpDeviceTest, ReaderCommandsSendTheirRequests) {
    std::string text;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        uint32_t code;
        Bytes request;
    };
    // Several arguments do not travel as given. The beep sends only its third argument, the voice
    // number is sent less one, and the argument of the LCD clear is not sent. The serial number is
    // read from and written to the same address, 0x0190, with 0x10 as the length to read.
    const std::vector<Case> cases = {
        {"version", [&] { return dp.GetHardwareVer(text); }, 0xB0, kReaderHead + Bytes{0x00, 0x12}},
        {"serial number", [&] { return dp.GetSerialNumber(text); }, 0xB7,
         {0x80, 0x00, 0x00, 0x01, 0x90, 0x00, 0x10}},
        {"beep", [&] { return dp.Beep(5, 6, 7); }, 0xB4, kReaderHead + Bytes{0x00, 0x07}},
        {"voice 2", [&] { return dp.VoiceControl(2); }, 0xDD, kReaderHead + Bytes{0x01}},
        {"voice 1", [&] { return dp.VoiceControl(1); }, 0xDD, kReaderHead + Bytes{0x00}},
        {"LCD clear", [&] { return dp.LcdClear(3); }, 0xDF, kReaderHead},
        {"turn on", [&] { return dp.LegacyTurnOn(); }, 0xB2, kReaderHead},
        {"serial number write", [&] { return dp.LegacyWriteSerialNumber("0123456789ABCDEF"); }, 0xB6,
         Bytes{0x80, 0x00, 0x00, 0x01, 0x90} + textBytes("0123456789ABCDEF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.forget();
        bench.answer();
        EXPECT_EQ(c.call(), ResultOk);
        const auto sent = bench.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, c.code);
        EXPECT_EQ(sent[0].request, c.request);
    }
}

TEST_F(DpDeviceTest, TextOutputsAreReplacedAndKeptOnFailure) {
    std::string version = "stale";
    bench.answer(textBytes("DP-V3"));
    EXPECT_EQ(dp.GetHardwareVer(version), ResultOk);
    EXPECT_EQ(version, "DP-V3");

    // The string still holds the version from the call before, so a failed exchange has to leave
    // earlier content alone and not just an empty string.
    bench.fail(ErrTimeout);
    EXPECT_EQ(dp.GetSerialNumber(version), ErrTimeout);
    EXPECT_EQ(version, "DP-V3");

    // A serial number the device cannot take is not sent.
    bench.forget();
    // Fifteen characters, one short of the 16 that the write in the table above sends
    // successfully.
    EXPECT_EQ(dp.LegacyWriteSerialNumber("0123456789ABCDE"), ErrDataLength);
    EXPECT_TRUE(bench.sent().empty());
}

TEST_F(DpDeviceTest, LcdTextGoesAsCellsAtTwiceTheRow) {
    bench.answer();
    EXPECT_EQ(dp.LcdDispInfo(1, 1, "AB"), ResultOk);
    bench.answer();
    // The fixed prompts count rows and columns from 0, the free text from 1. Thus (1, 1) gives 02
    // 01 here but 00 00 in the call above. In both the row is doubled and the column is not.
    EXPECT_EQ(dp.LcdDispFixedInfo(1, 1, 1), ResultOk);
    bench.answer();
    EXPECT_EQ(dp.LcdDispFixedInfo(0, 0, 13), ResultOk);
    bench.answer();
    EXPECT_EQ(dp.LcdDispInfo(3, 5, std::string(255, 'x')), ResultOk);

    const auto sent = bench.sent();
    ASSERT_EQ(sent.size(), 4u);
    for (const DpExchange& exchange : sent) EXPECT_EQ(exchange.code, 0xDEu);
    EXPECT_EQ(sent[0].request, (Bytes{0x80, 0x00, 0x00, 0x00, 0x02} + cellsOf("AB")));
    EXPECT_EQ(sent[1].request,
              (Bytes{0x80, 0x02, 0x01, 0x00, 0x0A} + cellsOf("\xC7\xEB\xB2\xE5\xC9\xCF\xBF\xA8\xA3\xA1")));
    // Ten cells of 16 bytes each after the five head bytes. A Chinese character takes two bytes of
    // text and two cells, so five of them give the count 0x0A.
    EXPECT_EQ(sent[1].request.size(), 5u + 160u);
    EXPECT_EQ(sent[2].request, (Bytes{0x80, 0x00, 0x00, 0x00, 0x03} + cellsOf("Z&T")));
    // 255 cells are the most that the count byte 0xFF can state. Only the head is compared: row 3
    // becomes (3 - 1) * 2 = 4 and column 5 becomes 4.
    EXPECT_EQ(Bytes(sent[3].request.begin(), sent[3].request.begin() + 5), (Bytes{0x80, 0x04, 0x04, 0x00, 0xFF}));
}

TEST_F(DpDeviceTest, LcdTextThatCannotBeShownIsNotSent) {
    EXPECT_EQ(dp.LcdDispInfo(0, 1, "A"), ErrParameter);
    EXPECT_EQ(dp.LcdDispInfo(1, 0, "A"), ErrParameter);
    // An empty text is refused with the same code as a text with a control character, because
    // neither can be turned into cells.
    EXPECT_EQ(dp.LcdDispInfo(1, 1, ""), ErrNotGb2312);
    EXPECT_EQ(dp.LcdDispInfo(1, 1, "A\nB"), ErrNotGb2312);
    // The cell count travels in one byte.
    EXPECT_EQ(dp.LcdDispInfo(1, 1, std::string(256, 'x')), ErrTextTooLong);
    EXPECT_TRUE(bench.sent().empty());
}

TEST_F(DpDeviceTest, CardStatusDescribesTheSeat) {
    struct Case {
        uint8_t seat;
        uint8_t status;
        int32_t state;
    };
    // One status byte covers more than one seat: seat 0 is judged by bits 0x01 and 0x10, seat 1 by
    // 0x02 and 0x20. Both bits give state 2, the low one alone gives 1, and without the low one
    // the state is 0 even if the high one is set. So 0x22 is 2 for seat 1 but 0 for seat 0.
    const std::vector<Case> cases = {
        {0, 0x11, 2}, {0, 0x01, 1}, {0, 0x10, 0}, {0, 0x22, 0}, {1, 0x22, 2}, {1, 0x02, 1}, {2, 0x20, 0}, {5, 0x33, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seat " << int{c.seat} << " status " << int{c.status});
        bench.answer({c.status});
        int32_t state = -1;
        EXPECT_EQ(dp.GetCardStatus(c.seat, state), ResultOk);
        EXPECT_EQ(state, c.state);
    }
    EXPECT_EQ(bench.sent().at(0).code, 0xB9u);
    // The request does not name a seat. The seat number only selects which bits of the answer are
    // looked at.
    EXPECT_EQ(bench.sent().at(0).request, kReaderHead);
}

TEST_F(DpDeviceTest, CardStatusDeliveredWithTwoDeviceStatusesOnly) {
    uint16_t status = 0xEEEE;
    // Two failure codes count as a delivered status. With this one the answer's byte is passed on;
    // with the next the answer is empty and the status becomes 0. Another code such as -135 is
    // returned as an error, even if a status byte came along.
    bench.fail(dp::kErrNoCardData, {0x01});
    EXPECT_EQ(dp.LegacyGetStatus(status), ResultOk);
    EXPECT_EQ(status, 1);
    bench.fail(dp::kErrCardStatus137, {});
    EXPECT_EQ(dp.LegacyGetStatus(status), ResultOk);
    EXPECT_EQ(status, 0);

    status = 0xEEEE;
    bench.fail(-135, {0x11});
    EXPECT_EQ(dp.LegacyGetStatus(status), -135);
    EXPECT_EQ(status, 0xEEEE);

    // An unlisted status brings no status byte that could be trusted.
    int32_t state = -1;
    bench.answer({0x11}, 4);
    EXPECT_EQ(dp.LegacyGetStatus(status), ErrReaderUnknown);
    bench.answer({0x11}, 4);
    EXPECT_EQ(dp.GetCardStatus(0, state), ErrReaderUnknown);
    EXPECT_EQ(status, 0xEEEE);
    EXPECT_EQ(state, -1);
}

// The answer carries a plausible text, but its status 4 is not accepted, so the port has to be
// reported as closed afterwards.
TEST_F(DpDeviceTest, OpenAnsweredWithAnUnlistedStatusFails) {
    bench.answer(textBytes("DP"), 4);
    EXPECT_EQ(dp.Open(), ErrReaderUnknown);
    EXPECT_EQ(dp.PortStatus(), 0);
}

// ---- PIN entry ----

const Bytes kKeyA = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// Each byte is the complement of the one in kKeyA, so the two keys differ everywhere and a key put
// together from both would equal neither.
const Bytes kKeyB = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

TEST_F(DpDeviceTest, PlainPinEntryWidensTheTimeoutForTheReadOnly) {
    bench.answer();
    bench.answer();
    bench.answer(Bytes{0x00, 0x04} + textBytes("1234"));
    std::string pin = "old";
    // Only the low byte of the first argument is sent, 0x06 of 0x0106. The zero cipher flag means
    // that no key is downloaded, so the entry takes three exchanges.
    EXPECT_EQ(dp.LegacyKeyboardInput(0x0106, 20, 0, {}, pin), ResultOk);
    EXPECT_EQ(pin, "1234");

    const auto sent = bench.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, 0x01u);
    EXPECT_EQ(sent[0].request, (kPinPadHead + Bytes{0x06, 20}));
    EXPECT_EQ(sent[1].code, 0x04u);
    EXPECT_EQ(sent[1].request, kPinPadHead + Bytes{0x00});
    EXPECT_EQ(sent[2].code, 0xCCu);
    EXPECT_EQ(sent[2].request, kReaderHead);
    EXPECT_EQ(sent[0].timeoutMs, kDpOpenedTimeout);
    // The wait is the entry time plus half a second, 20 * 1000 + 500. It applies to the read
    // alone, because that is the exchange which waits for a person; the opened value must be back
    // afterwards.
    EXPECT_EQ(sent[2].timeoutMs, 20500u);
    EXPECT_EQ(bench.transport->GetTimeout(), kDpOpenedTimeout);
}

TEST_F(DpDeviceTest, CipheredPinIsDecipheredWithTheDownloadedKeyOnAnyReader) {
    const Bytes plain = textBytes("654321##");
    bench.answer();
    bench.answer();
    bench.answer();
    // The leading FF marks the PIN as ciphered and 08 is the length of the cipher text. In a plain
    // answer the first byte is 00 and the digits follow the length directly.
    bench.answer(Bytes{0xFF, 0x08} + encrypted(kKeyA, plain));
    std::string pin;
    EXPECT_EQ(dp.LegacyKeyboardInput(6, 10, 1, kKeyA, pin), ResultOk);
    // This call removes the '#' padding, while PassGetInput on the second reader below returns all
    // eight characters. Both decipher the same text, so the difference lies in the calls and not
    // in the key.
    EXPECT_EQ(pin, "654321");
    const auto sent = bench.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].code, 0x04u);
    EXPECT_EQ(sent[1].request, kPinPadHead + Bytes{0xFF});
    EXPECT_EQ(sent[2].code, 0x03u);
    // The key download sits between the mode command and the read: the eight key bytes followed by
    // 00. It has to come before the read, as the answer is deciphered with this key.
    EXPECT_EQ(sent[2].request, kPinPadHead + kKeyA + Bytes{0x00});

    // The key belongs to the process: another reader deciphers with it.
    DpBench other;
    other.answer();
    other.answer();
    other.answer(Bytes{0xFF, 0x08} + encrypted(kKeyA, plain));
    EXPECT_EQ(other.device->PassGetInput(10, 0, 20, pin), ResultOk);
    EXPECT_EQ(pin, "654321##");
}

TEST_F(DpDeviceTest, MalformedPinAnswersLeaveTheTextAlone) {
    struct Case {
        const char* what;
        Bytes answer;
        int32_t result;
    };
    // The first two answers are too short to hold both the flag and the length. The other two are
    // framed correctly, but the cipher needs at least one whole block of 8 bytes, so 5 and 0 are
    // refused alike.
    const std::vector<Case> cases = {
        {"empty", {}, ErrFrameFormat},
        {"one byte", {0x00}, ErrFrameFormat},
        {"cipher not whole blocks", {0xFF, 0x05, 1, 2, 3, 4, 5}, ErrDataLength},
        {"no cipher at all", {0xFF, 0x00}, ErrDataLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.answer();
        bench.answer();
        bench.answer(c.answer);
        std::string pin = "kept";
        EXPECT_EQ(dp.PassGetInput(5, 0, 6, pin), c.result);
        EXPECT_EQ(pin, "kept");
    }
}

TEST_F(DpDeviceTest, FailedPinReadRestoresTheTimeout) {
    bench.answer();
    bench.answer();
    // The two set-up commands succeed and the read itself fails, so the error arrives while the
    // time-out is widened. It must be restored on this path too, or later commands would wait 30.5
    // seconds.
    bench.fail(ErrTimeout);
    std::string pin = "kept";
    EXPECT_EQ(dp.PassGetInput(30, 0, 6, pin), ErrTimeout);
    EXPECT_EQ(pin, "kept");
    EXPECT_EQ(bench.sent().back().timeoutMs, 30500u);
    EXPECT_EQ(bench.transport->GetTimeout(), kDpOpenedTimeout);

    // A refused set-up stops before the read.
    bench.forget();
    bench.fail(-160);
    EXPECT_EQ(dp.PassGetInput(30, 0, 6, pin), -160);
    // Only the first set-up command was sent. After a refusal neither the mode command nor the
    // read may follow.
    EXPECT_EQ(bench.sentCodes(), std::vector<uint32_t>{0x01});
}

// Two readers download their own keys at the same time. Whichever key a
// reader deciphers with, it is a whole key: the PIN is the plaintext under
// one of the two keys, never bytes of a key made of both.
TEST(DpPinKey, ConcurrentDownloadsNeverMixTheKey) {
    // Exactly eight digits fill one cipher block without padding, so the deciphered text can be
    // compared as a whole.
    const Bytes plain = textBytes("13572468");
    DpBench first;
    DpBench second;
    constexpr int kRounds = 200;
    // Each thread has its own bench and result list. What the two threads share is the downloaded
    // key, which is the object of this test.
    auto run = [&plain](DpBench& bench, const Bytes& key, std::vector<std::string>& pins) {
        for (int i = 0; i < kRounds; ++i) {
            bench.answer();
            bench.answer();
            bench.answer();
            bench.answer(Bytes{0xFF, 0x08} + encrypted(key, plain));
            std::string pin;
            EXPECT_EQ(bench.device->LegacyKeyboardInput(8, 1, 1, key, pin), ResultOk);
            pins.push_back(pin);
        }
    };
    std::vector<std::string> firstPins, secondPins;
    std::thread a([&] { run(first, kKeyA, firstPins); });
    std::thread b([&] { run(second, kKeyB, secondPins); });
    a.join();
    b.join();
    const std::string clear(plain.begin(), plain.end());
    // If the second reader's download falls between the first one's download and its deciphering,
    // text encrypted under key A is deciphered with key B. That result is computed here and
    // accepted; any third value would mean that a mixed key was used.
    const Bytes crossA = decrypted(kKeyB, encrypted(kKeyA, plain));
    const Bytes crossB = decrypted(kKeyA, encrypted(kKeyB, plain));
    for (const std::string& pin : firstPins) EXPECT_TRUE(pin == clear || Bytes(pin.begin(), pin.end()) == crossA);
    for (const std::string& pin : secondPins) EXPECT_TRUE(pin == clear || Bytes(pin.begin(), pin.end()) == crossB);
}

// ---- PassGetInputExt ----

TEST_F(DpDeviceTest, WithoutAPinPadTheLibraryPromptsOnTheLcd) {
    // The version text decides the path: after this one the library runs the prompt itself, after
    // "DP2000" in the tests below it uses the PIN pad.
    bench.answer(textBytes("ZT-V1"));
    for (int i = 0; i < 3; ++i) bench.answer();
    bench.answer();
    bench.answer();
    // The last scripted answer. The three exchanges of the welcome screen that follow get none,
    // and the call still succeeds, so a failing display must not cost the caller a PIN already
    // entered.
    bench.answer(Bytes{0x00, 0x04} + textBytes("9876"));
    std::string pin;
    EXPECT_EQ(dp.PassGetInputExt(15, 2, 6, pin), ResultOk);
    EXPECT_EQ(pin, "9876");

    const auto sent = bench.sent();
    const std::vector<uint32_t> codes = {0xB0, 0xDF, 0xDD, 0xDE, 0x01, 0x04, 0xCC, 0xDF, 0xDE, 0xDE};
    EXPECT_EQ(bench.sentCodes(), codes);
    ASSERT_EQ(sent.size(), codes.size());
    // Prompt 2 selects voice byte 01 and a twelve-cell text at doubled row 04, column 02.
    EXPECT_EQ(sent[2].request, kReaderHead + Bytes{0x01});
    EXPECT_EQ(sent[3].request,
              (Bytes{0x80, 0x04, 0x02, 0x00, 0x0C} + cellsOf("\xC7\xEB\xD4\xD9\xCA\xE4\xC8\xEB\xD2\xBB\xB4\xCE")));
    EXPECT_EQ(sent[6].timeoutMs, 15500u);
    EXPECT_EQ(sent[8].request, (Bytes{0x80, 0x02, 0x02, 0x00, 0x08} + cellsOf("\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3")));
    EXPECT_EQ(sent[9].request, (Bytes{0x80, 0x04, 0x02, 0x00, 0x08} + cellsOf("\xE1\xB0\xEA\xD7\xD0\xBE\xBF\xA8")));
}

TEST_F(DpDeviceTest, UnknownPromptShowsTheWelcomeScreenOnly) {
    bench.answer(textBytes("ZT-V1"));
    std::string pin = "kept";
    // Prompt 5 has no text on this path. The screen is cleared and the welcome lines are shown,
    // but there is no voice and no PIN entry. On the PIN pad path the same number is valid.
    EXPECT_EQ(dp.PassGetInputExt(15, 5, 6, pin), -141);
    EXPECT_EQ(bench.sentCodes(), (std::vector<uint32_t>{0xB0, 0xDF, 0xDE, 0xDE}));
    EXPECT_EQ(pin, "kept");
}

TEST_F(DpDeviceTest, PinPadEntryEndsAtTheCarriageReturn) {
    struct Case {
        uint8_t prompt;
        uint8_t padByte;
    };
    // The prompt number is mapped by a table and not by an offset: 1 gives 0x82, 2 gives 0x81, and
    // prompt 6 shares 0x81 with prompt 2.
    for (const Case& c : std::vector<Case>{{1, 0x82}, {2, 0x81}, {3, 0x84}, {4, 0x85}, {5, 0x83}, {6, 0x81}}) {
        SCOPED_TRACE(int{c.prompt});
        bench.forget();
        bench.answer(textBytes("DP2000"));
        // The two characters after the carriage return must not reach the caller; the PIN is what
        // stands before it.
        bench.answer(textBytes("4321\r77"));
        std::string pin;
        EXPECT_EQ(dp.PassGetInputExt(9, c.prompt, 6, pin), ResultOk);
        EXPECT_EQ(pin, "4321");
        const auto sent = bench.sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].code, 0x40u);
        EXPECT_EQ(sent[1].request, (kReaderHead + Bytes{c.padByte, 9, 0x00}));
        EXPECT_EQ(sent[1].timeoutMs, 9500u);
    }
    EXPECT_EQ(bench.transport->GetTimeout(), kDpOpenedTimeout);
}

TEST_F(DpDeviceTest, PinPadStatusesBecomeTheirCodes) {
    struct Case {
        int32_t result;
        int32_t answered;
    };
    // Positive device statuses 4, 8 and 9 have codes of their own and any other, like 5, becomes
    // the general one. An error that is already negative, such as the time-out, passes through
    // unchanged.
    const std::vector<Case> cases = {{4, -162}, {8, -203}, {9, -161}, {5, ErrReaderUnknown}, {ErrTimeout, ErrTimeout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        bench.answer(textBytes("DP2000"));
        bench.answer(textBytes("12\r"), c.result);
        std::string pin = "kept";
        EXPECT_EQ(dp.PassGetInputExt(9, 1, 6, pin), c.answered);
        EXPECT_EQ(pin, "kept");
    }
}

TEST_F(DpDeviceTest, PinPadThatCannotEnterFallsBackToThePromptCommand) {
    struct Case {
        uint8_t prompt;
        uint8_t promptByte;
    };
    // The fallback command has its own mapping. Prompt 6 becomes 0x83 here but 0x81 in the PIN pad
    // entry, so the two tables cannot be merged.
    for (const Case& c : std::vector<Case>{{1, 0x82}, {2, 0x81}, {4, 0x85}, {6, 0x83}}) {
        SCOPED_TRACE(int{c.prompt});
        bench.forget();
        bench.answer(textBytes("DP2000"));
        bench.fail(dp::kErrPinPadFallback);
        bench.answer(textBytes("5555"));
        std::string pin;
        EXPECT_EQ(dp.PassGetInputExt(9, c.prompt, 6, pin), ResultOk);
        EXPECT_EQ(pin, "5555");
        const auto sent = bench.sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2].code, 0xB4u);
        // The fallback does not use the 9 seconds the caller asked for. It sends a fixed 0x1E,
        // which is 30, and waits 30 * 1000 + 500 ms. Its answer needs no carriage return and is
        // taken whole.
        EXPECT_EQ(sent[2].request, (kReaderHead + Bytes{c.promptByte, 0x1E}));
        EXPECT_EQ(sent[2].timeoutMs, 30500u);
    }
    EXPECT_EQ(bench.transport->GetTimeout(), kDpOpenedTimeout);
}

}  // namespace
}  // namespace zt::test
