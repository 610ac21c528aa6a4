// SCardControl as the driver answers it (the feature request, PIN entry on
// the pad, properties, escapes), over the library's readers of both
// generations and simulated devices on a loopback line.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>

#include "crypto/des_crypt.h"
#include "display/lcd_render.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "ifd_reader.h"
#include "platform/trace_file.h"
#include "readerimpl/frame_trace.h"
#include "part10_control.h"
#include "part10_features.h"
#include "rp_device.h"
#include "simulated_ports.h"

extern "C" {
#include <reader.h>
}

namespace zt::pcsc {
namespace {

using sim::DpDevice;
using sim::PinEntry;
using sim::PinOutcome;
using sim::RpDevice;

// Turns pairs of hex digits into bytes: "9000" becomes 90 00. A last digit without a partner is
// dropped silently, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes h(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// VERIFY of reference 01: 8-byte ASCII block filled with FF, 4 to 8 digits,
// 30 s, the OK key.
const Bytes kVerifyTemplate = h("0020000108FFFFFFFFFFFFFFFF");
// The template after 1234 was typed: the digits go in as ASCII 31 to 34 from the start of the
// block, and the four unused places keep their FF.
const Bytes kRightVerify = h("002000010831323334FFFFFFFF");
// The fixed part is 19 bytes: the 15 below and the four-byte length of the APDU that follows. 0x1E
// is the time-out of 30 seconds, and 08 04 is the word 0x0408, at least 4 and at most 8 digits.
// Format and block size are parameters so that tests can spoil one field and leave the rest valid.
Bytes verifyStructure(const Bytes& apdu = kVerifyTemplate, uint8_t format = 0x82, uint8_t block = 0x08) {
    Bytes s = {0x1E, 0x00, format, block, 0x00, 0x08, 0x04, 0x02, 0x01, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00};
    appendLe32(s, static_cast<uint32_t>(apdu.size()));
    s.insert(s.end(), apdu.begin(), apdu.end());
    return s;
}

// CHANGE REFERENCE DATA: current PIN at 0, new at 8, confirmed.
const Bytes kModifyTemplate = h("0024000110FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
const Bytes kRightModify = h("002400011031323334FFFFFFFF35363738FFFFFFFF");
// The offsets 00 and 08 place the two PINs in the 16 data bytes. confirm holds two flags: 0x03
// asks for the current PIN and for the new one twice, 0x00 asks for the new PIN once.
Bytes modifyStructure(uint8_t confirm = 0x03) {
    Bytes s = {0x1E, 0x00, 0x82, 0x08, 0x00, 0x00, 0x08, 0x08, 0x04, confirm, 0x02, 0x03,
               0x09, 0x04, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00};
    appendLe32(s, static_cast<uint32_t>(kModifyTemplate.size()));
    s.insert(s.end(), kModifyTemplate.begin(), kModifyTemplate.end());
    return s;
}

// Gives each fixture a port name of its own, so that no two tests share one. Counting from 4100
// also stays clear of COM4090, which a test further down uses by name.
std::string freshPort() {
    static std::atomic<int> next{4100};
    return "COM" + std::to_string(next++);
}

// What a control call gave back; the bytes are already cut to the length the driver reported.
struct Answer {
    RESPONSECODE code;
    Bytes bytes;
};

// One reader of either generation, its contact card powered; the card takes
// the PIN 1234 and the change from 1234 to 5678.
class ControlPath : public ::testing::TestWithParam<bool> {
protected:
    // The card and the device have to be on the simulated port before Open looks for them. The
    // parameter chooses the generation: false builds an RP reader, true a DP one, and the pointer
    // of the other generation stays null.
    void SetUp() override {
        card = std::make_shared<sim::CpuCard>(dp() ? h("3B808131FE458B") : sim::CpuCard::DefaultAtr());
        card->AddReferenceCheck(kRightVerify);
        card->AddReferenceCheck(kRightModify);
        const std::string port = freshPort();
        if (dp()) {
            dpDevice = std::make_shared<DpDevice>();
            dpDevice->InsertCpuCard(0, card);
            ports.Add(port, dpDevice);
        } else {
            rpDevice = std::make_shared<RpDevice>();
            rpDevice->InsertCpuCard(0, card);
            ports.Add(port, rpDevice);
        }
        std::unique_ptr<IfdReader> opened;
        ASSERT_EQ(IfdReader::Open(Channel{port, "115200"}, opened), ResultOk);
        reader = std::move(opened);
        powerUp(0);
    }

    bool dp() const { return GetParam(); }
    // The Held that Take returns is a temporary and ends with the statement, so the slot is free
    // again for the next Take.
    void powerUp(std::size_t slot) {
        Bytes atr;
        ASSERT_EQ(reader->Take(slot).slot->PowerUp(atr), ResultOk);
    }
    // Queues what the person will type. Entries are used up in the order they were queued, so a
    // test queues them before the call that reads the pad.
    void type(PinEntry entry) {
        if (dp()) {
            dpDevice->QueuePinEntry(std::move(entry));
        } else {
            rpDevice->Pins().QueueEntry(std::move(entry));
        }
    }
    std::size_t entriesLeft() const {
        return dp() ? dpDevice->PinPad().prompts.size() : rpDevice->Pins().PendingEntries();
    }

    // room is the size of the caller's buffer, and written stays 0 if the call does not set it, so
    // an answer that fails without data comes back empty. The slot is held for the whole call.
    Answer control(std::size_t slot, uint32_t code, const Bytes& request = {}, std::size_t room = 512) {
        Bytes answer(room);
        DWORD written = 0;
        IfdReader::Held held = reader->Take(slot);
        const RESPONSECODE result = Part10Control(*reader, slot, *held.slot, code, request, answer, written);
        answer.resize(written);
        return {result, answer};
    }
    Answer verify(const Bytes& structure = verifyStructure()) {
        return control(0, FeatureCode(FEATURE_VERIFY_PIN_DIRECT), structure);
    }
    Answer modify(const Bytes& structure = modifyStructure()) {
        return control(0, FeatureCode(FEATURE_MODIFY_PIN_DIRECT), structure);
    }

    // Members are destroyed from the last to the first, so the reader closes while its device and
    // the simulated ports still exist. Keep ports first and reader last.
    sim::ScopedSimulatedPorts ports;
    std::shared_ptr<sim::CpuCard> card;
    std::shared_ptr<RpDevice> rpDevice;
    std::shared_ptr<DpDevice> dpDevice;
    std::unique_ptr<IfdReader> reader;
};

// Splits the feature list into entries of 6 bytes: tag, a length of 4, and the control code with
// its high byte first. A cut-off entry at the end is not read, but the remainder check reports it.
std::vector<uint8_t> tagsOf(const Bytes& list) {
    std::vector<uint8_t> tags;
    for (std::size_t i = 0; i + 6 <= list.size(); i += 6) {
        tags.push_back(list[i]);
        EXPECT_EQ(list[i + 1], 4);
        EXPECT_EQ(readBe32(list, i + 2), FeatureCode(list[i]));
    }
    EXPECT_EQ(list.size() % 6, 0u);
    return tags;
}

// Slot 0 is the contact card, slot 1 the field and slot 2 a SAM. Leaving a feature out of the list
// is not enough: the SAM slot must also refuse the VERIFY code when a caller sends it unasked.
TEST_P(ControlPath, FeaturesOnTheSlotsWhereTheyApply) {
    const std::vector<uint8_t> all = {FEATURE_VERIFY_PIN_DIRECT, FEATURE_MODIFY_PIN_DIRECT, FEATURE_IFD_PIN_PROPERTIES,
                                      FEATURE_GET_TLV_PROPERTIES, FEATURE_CCID_ESC_COMMAND};
    const std::vector<uint8_t> noPin = {FEATURE_GET_TLV_PROPERTIES, FEATURE_CCID_ESC_COMMAND};
    Answer list = control(0, CM_IOCTL_GET_FEATURE_REQUEST);
    ASSERT_EQ(list.code, IFD_SUCCESS);
    EXPECT_EQ(tagsOf(list.bytes), all);
    // The field carries APDUs on DP readers only; a SAM takes no PIN.
    EXPECT_EQ(tagsOf(control(1, CM_IOCTL_GET_FEATURE_REQUEST).bytes), dp() ? all : noPin);
    EXPECT_EQ(tagsOf(control(2, CM_IOCTL_GET_FEATURE_REQUEST).bytes), noPin);
    EXPECT_EQ(control(2, FeatureCode(FEATURE_VERIFY_PIN_DIRECT), verifyStructure()).code, IFD_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(control(0, SCARD_CTL_CODE(1)).code, IFD_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(control(0, FeatureCode(FEATURE_VERIFY_PIN_START)).code, IFD_ERROR_NOT_SUPPORTED);
    // The full list takes 5 times 6, or 30 bytes, so room for 29 is one byte short.
    EXPECT_EQ(control(0, CM_IOCTL_GET_FEATURE_REQUEST, {}, 29).code, IFD_ERROR_INSUFFICIENT_BUFFER);
}

// 9000 and 63C2 are the card's own words after it received the VERIFY. The 64xx words come from
// the reader's side and the card sees nothing: 123 is under the minimum of 4 digits, 123456789
// over the maximum of 8. The last case repeats the first to show that a failed entry does not
// spoil the next.
TEST_P(ControlPath, VerifyWithThePinTypedOnThePad) {
    struct Case {
        PinEntry entry;
        const char* sw;
        bool sent;
    };
    const Case cases[] = {
        {{"1234"}, "9000", true},
        {{"9999"}, "63C2", true},
        {{"", PinOutcome::Cancelled}, "6401", false},
        {{"", PinOutcome::TimedOut}, "6400", false},
        {{"123"}, "6403", false},
        {{"123456789"}, "6403", false},
        {{"1234"}, "9000", true},
    };
    for (const Case& c : cases) {
        // The card's record is emptied for each case, so the count below is that of this case
        // alone.
        card->ClearReceived();
        type(c.entry);
        const Answer answer = verify();
        ASSERT_EQ(answer.code, IFD_SUCCESS) << c.sw;
        EXPECT_EQ(answer.bytes, h(c.sw));
        EXPECT_EQ(card->Received().size(), c.sent ? 1u : 0u) << c.sw;
    }
    // With nobody at the pad at all the entry times out too.
    EXPECT_EQ(verify().bytes, h("6400"));
    if (dp()) {
        EXPECT_EQ(dpDevice->PinPad().prompts.back(), 0x82);  // "enter the PIN"
    } else {
        const sim::RpPeripherals shown = rpDevice->Peripherals();
        // The 0x1E in the middle is the 30 seconds taken from the structure.
        EXPECT_EQ(shown.lastPinEntryArgs, (Bytes{0x00, 0x1E, 0x03}));
        EXPECT_EQ(shown.lcdFixedInfo, (std::array<uint8_t, 3>{2, 1, 5}));
        EXPECT_EQ(shown.voice, 1);
    }
}

// DP readers whose version does not start with "DP" have a pad without
// prompts of its own: the library shows the prompt and reads the PIN.
class DpReaderPath : public ControlPath {};

TEST_P(DpReaderPath, PadsWithoutPromptsOfTheirOwn) {
    // SetUp has opened the reader by now, so the version changes under an open reader.
    dpDevice->SetVersion("ZT-SIM V2.00");
    type({"1234"});
    EXPECT_EQ(verify().bytes, h("9000"));
    const sim::DpPeripherals shown = dpDevice->Peripherals();
    EXPECT_GE(shown.lcdClears, 2);  // the prompt, then the welcome screen
    ASSERT_EQ(shown.lcd.size(), 2u);
    EXPECT_EQ(shown.lcd[0].row, 2);
    EXPECT_TRUE(dpDevice->PinPad().prompts.empty());
    // This pad tells a cancelled entry by a status the library cannot
    // answer apart from a broken one: a failure, and nothing is sent.
    card->ClearReceived();
    type({"", PinOutcome::Cancelled});
    EXPECT_EQ(verify().code, IFD_COMMUNICATION_ERROR);
    EXPECT_TRUE(card->Received().empty());
}

// The frames that carry the PIN to the card show their length only.
TEST_P(ControlPath, ThePinNeverShowsInTheFrameTrace) {
    // Stands in for the trace file and keeps the lines in memory. It refers to a vector in the
    // test, so it has to be detached from the trace before that vector goes out of scope.
    struct Collecting : platform::AppendFile {
        explicit Collecting(std::vector<std::string>& lines) : lines_(lines) {}
        bool Append(std::string_view line) override {
            lines_.emplace_back(line);
            return true;
        }
        std::vector<std::string>& lines_;
    };
    std::vector<std::string> lines;
    reader::readerimpl::FrameTrace::UseFile(std::make_unique<Collecting>(lines));
    type({"1234"});
    const Answer answer = verify();
    // The trace setting is shared by all readers of the process; left in place, the collector
    // would go on writing to a vector that no longer exists.
    reader::readerimpl::FrameTrace::UseFile(nullptr);
    EXPECT_EQ(answer.bytes, h("9000"));
    // An empty trace would pass the loop below without having checked anything.
    ASSERT_FALSE(lines.empty());
    int masked = 0;
    for (const std::string& line : lines) {
        // The PIN 1234 as the trace would print it, ASCII digits in hex with spaces between.
        EXPECT_EQ(line.find("31 32 33 34"), std::string::npos) << line;
        masked += line.find("(masked)") != std::string::npos;
    }
    EXPECT_GE(masked, 2);  // the entry's answer and the VERIFY, at least
}

// Another slot of the same reader in use meanwhile: its frames are traced
// as usual, the PIN's never.
TEST_P(ControlPath, ThePinStaysMaskedWhileAnotherSlotWorks) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    // Both threads cause frames, so lines may arrive from either; the lock guards the vector they
    // share.
    struct Collecting : platform::AppendFile {
        Collecting(std::vector<std::string>& lines, std::mutex& lock) : lines_(lines), lock_(lock) {}
        bool Append(std::string_view line) override {
            const std::lock_guard<std::mutex> hold(lock_);
            lines_.emplace_back(line);
            return true;
        }
        std::vector<std::string>& lines_;
        std::mutex& lock_;
    };
    constexpr int kRounds = 10;
    // The entries are queued before the second thread starts, one for each verify() below.
    for (int i = 0; i < kRounds; ++i) type({"1234"});
    reader::readerimpl::FrameTrace::UseFile(std::make_unique<Collecting>(lines, linesLock));
    std::thread beeper([&] {
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(control(2, FeatureCode(FEATURE_CCID_ESC_COMMAND), h("01010105")).bytes, h("00000000"));
    });
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(verify().bytes, h("9000"));
    // The order matters: only after the join does no thread send frames, so the collector can be
    // taken away and the lines read without the lock.
    beeper.join();
    reader::readerimpl::FrameTrace::UseFile(nullptr);
    for (const std::string& line : lines) EXPECT_EQ(line.find("31 32 33 34"), std::string::npos) << line;
}

// bTimerOut is the time the pad waits for the person; 0 is its default.
TEST_P(ControlPath, ThePadWaitsAsLongAsTheStructureSays) {
    // Returns the seconds found in the first matching request of the device's log. If no such
    // request was sent it returns 0, which neither expectation accepts.
    const auto secondsAsked = [&](uint8_t timerOut) {
        Bytes structure = verifyStructure();
        structure[0] = timerOut;
        type({"1234"});
        EXPECT_EQ(verify(structure).bytes, h("9000"));
        // The entry's request: RP 0x0B (third byte, seconds, mode), DP 0x40 (unit header, prompt, seconds).
        if (dp()) {
            for (const sim::DpCommandRecord& record : dpDevice->Log())
                if (record.code == 0x40) return record.request.at(6);
        } else {
            for (const sim::RpCommandRecord& record : rpDevice->Log())
                if (record.code == 0x0B) return record.request.at(1);
        }
        return uint8_t{0};
    };
    EXPECT_EQ(secondsAsked(0x0A), 0x0A);
    // The lookup stops at the first entry in the log, so without clearing it the second call would
    // find the 0x0A of the first one again.
    if (dp()) {
        dpDevice->ClearLog();
    } else {
        rpDevice->ClearLog();
    }
    EXPECT_EQ(secondsAsked(0x00), 30);
}

// One entry is queued before the malformed structures. Each of them must be refused without
// reading the pad, and the good VERIFY after the loop proves it, since it succeeds only if that
// entry is still there.
TEST_P(ControlPath, StructuresThatCannotBeHonouredAskForNoPin) {
    type({"1234"});
    const Bytes structure = verifyStructure();
    // The first case is 18 bytes, one short of the fixed part. In the fourth, Lc promises 8 bytes
    // and 2 follow.
    const Bytes cases[] = {
        Bytes(structure.begin(), structure.begin() + 18),
        Bytes(structure.begin(), structure.end() - 1),  // ulDataLength promises one byte more
        verifyStructure(kVerifyTemplate, 0x83),         // RFU coding
        verifyStructure(h("0020000108FFFF")),           // Lc promises more data
        verifyStructure(kVerifyTemplate, 0x82, 0x04),   // 8 digits do not fit 4 bytes
    };
    for (const Bytes& bad : cases) {
        const Answer answer = verify(bad);
        // A bad structure is not a driver error: the call succeeds and the refusal travels as the
        // status word 6B80.
        EXPECT_EQ(answer.code, IFD_SUCCESS);
        EXPECT_EQ(answer.bytes, h("6B80"));
    }
    EXPECT_TRUE(card->Received().empty());
    EXPECT_EQ(verify().bytes, h("9000"));  // the entry was still waiting
    // A status word takes two bytes and the caller offers one.
    EXPECT_EQ(control(0, FeatureCode(FEATURE_VERIFY_PIN_DIRECT), verifyStructure(), 1).code,
              IFD_ERROR_INSUFFICIENT_BUFFER);
    // A slot without a powered card asks for nothing either.
    ASSERT_EQ(reader->Take(0).slot->PowerDown(), ResultOk);
    // The entry typed for the unpowered slot must not be used up by the refusal; the VERIFY after
    // the power-up consumes it.
    type({"1234"});
    EXPECT_EQ(verify().code, IFD_ICC_NOT_PRESENT);
    powerUp(0);
    EXPECT_EQ(verify().bytes, h("9000"));
}

TEST_P(ControlPath, ModifyWithCurrentNewAndConfirmation) {
    type({"1234"});
    type({"5678"});
    type({"5678"});
    // The pad is read three times, for the current PIN, the new one and its repetition, and the
    // card gets a single command with both blocks filled.
    EXPECT_EQ(modify().bytes, h("9000"));
    ASSERT_EQ(card->Received().size(), 1u);
    EXPECT_EQ(card->Received()[0], kRightModify);
    if (dp()) {
        EXPECT_EQ(dpDevice->PinPad().prompts, (std::vector<uint8_t>{0x84, 0x85, 0x81}));
    }

    card->ClearReceived();
    type({"1234"});
    type({"5678"});
    type({"5679"});
    // The repetition 5679 differs from 5678, which gives 6402 without troubling the card. All
    // three entries are used up by then, so the next change starts with its own.
    EXPECT_EQ(modify().bytes, h("6402"));
    type({"1234"});
    type({"", PinOutcome::Cancelled});
    EXPECT_EQ(modify().bytes, h("6401"));
    EXPECT_TRUE(card->Received().empty());

    // New PIN only: the current one's block keeps the template's bytes.
    type({"5678"});
    // With confirm at 0 a single entry is read. The card refuses the command with 63C2 because its
    // first block is still FF, and this is what makes the bytes on the wire worth comparing.
    EXPECT_EQ(modify(modifyStructure(0x00)).bytes, h("63C2"));
    ASSERT_EQ(card->Received().size(), 1u);
    EXPECT_EQ(card->Received()[0], h("0024000110FFFFFFFFFFFFFFFF35363738FFFFFFFF"));
}

TEST_P(ControlPath, PropertiesOfThePadAndTheLcd) {
    const Answer pin = control(0, FeatureCode(FEATURE_IFD_PIN_PROPERTIES));
    ASSERT_EQ(pin.code, IFD_SUCCESS);
    EXPECT_EQ(pin.bytes, h("10040200"));  // 4 lines of 16, the OK key, one time-out
    const Answer tlv = control(0, FeatureCode(FEATURE_GET_TLV_PROPERTIES));
    ASSERT_EQ(tlv.code, IFD_SUCCESS);
    std::map<uint8_t, Bytes> properties;
    // Each property is a tag, a length and that many bytes, so the step is 2 plus the length. The
    // ASSERT stops a length that runs past the end before the slice is taken.
    for (std::size_t i = 0; i + 2 <= tlv.bytes.size(); i += 2 + tlv.bytes[i + 1]) {
        ASSERT_LE(i + 2 + tlv.bytes[i + 1], tlv.bytes.size());
        properties[tlv.bytes[i]] = Bytes(tlv.bytes.begin() + i + 2, tlv.bytes.begin() + i + 2 + tlv.bytes[i + 1]);
    }
    EXPECT_EQ(properties[PCSCv2_PART10_PROPERTY_wLcdLayout], h("1004"));
    EXPECT_EQ(properties[PCSCv2_PART10_PROPERTY_bMinPINSize], h("04"));
    EXPECT_EQ(properties[PCSCv2_PART10_PROPERTY_bMaxPINSize], h("0C"));
    const std::string version = dp() ? dpDevice->Version() : rpDevice->Version();
    EXPECT_EQ(properties[PCSCv2_PART10_PROPERTY_sFirmwareID], Bytes(version.begin(), version.end()));
    // Uses count() because operator[] would itself create the missing entry. In the lookups above
    // that is harmless: an absent property comes out empty and fails its comparison.
    EXPECT_FALSE(properties.count(PCSCv2_PART10_PROPERTY_wIdVendor));  // a serial reader
}

// The first byte of an escape picks the function and the rest are its arguments; the answer is the
// library's result code in four bytes, low byte first. The requests go through slot 2 although the
// peripherals belong to the whole reader.
TEST_P(ControlPath, EscapesReachThePeripherals) {
    const auto escape = [&](const Bytes& request) { return control(2, FeatureCode(FEATURE_CCID_ESC_COMMAND), request); };
    const Bytes ok = h("00000000");
    EXPECT_EQ(escape(h("010A0105")).bytes, ok);
    EXPECT_EQ(escape(h("0503")).bytes, ok);
    EXPECT_EQ(escape(h("040"
                       "2")).bytes, ok);
    // Row 1, column 2, then the text: two ASCII letters and one two-byte GB2312 character. The
    // letters take one cell each and the character two, which makes the 4 cells expected below.
    const Bytes text = {0x03, 0x01, 0x02, 'A', 'B', 0xB0, 0xA1};
    EXPECT_EQ(escape(text).bytes, ok);
    Bytes unsupported;
    appendLe32(unsupported, static_cast<uint32_t>(ErrCommandUnsupported));
    EXPECT_EQ(escape(h("0201000101")).bytes, dp() ? unsupported : ok);
    EXPECT_EQ(escape(h("0601")).bytes, dp() ? unsupported : ok);
    if (dp()) {
        const sim::DpPeripherals shown = dpDevice->Peripherals();
        EXPECT_EQ(shown.beepTime, 0x05);
        EXPECT_EQ(shown.voice, 0);  // voice 3 is not the one voice prompt 2 plays
        ASSERT_EQ(shown.lcd.size(), 1u);
        EXPECT_EQ(shown.lcd[0].row, 0);  // rows and columns from 1
        EXPECT_EQ(shown.lcd[0].cells, 4);
    } else {
        const sim::RpPeripherals shown = rpDevice->Peripherals();
        EXPECT_EQ(shown.beep, (std::array<uint8_t, 3>{0x0A, 0x01, 0x05}));
        EXPECT_EQ(shown.voice, 3);
        EXPECT_EQ(shown.lcdClear, 2);
        // The four arguments 01 00 01 01 become bits 3 to 0, binary 1011, or 0x0B.
        EXPECT_EQ(shown.led, 0x0B);
        EXPECT_EQ(shown.backLight, 1);
        Bytes glyphs;
        ASSERT_TRUE(display::RenderGlyphs("AB\xB0\xA1", glyphs));
        EXPECT_EQ(shown.lcdBitmap, glyphs);
    }

    // Unknown functions and malformed arguments reach nothing.
    if (dp()) {
        dpDevice->ClearLog();
    } else {
        rpDevice->ClearLog();
    }
    // In order: no function byte, an unknown function, a beep one argument short and one too long,
    // a text without its column, a text without characters, a NUL inside the text, and a request
    // of 132 bytes.
    const Bytes refused[] = {{}, h("07"), h("010A01"), h("010A010500"), h("0301"), h("030102"),
                             {0x03, 0x01, 0x02, 'A', 0x00, 'B'}, Bytes(132, 0x03)};
    for (const Bytes& bad : refused) EXPECT_EQ(escape(bad).code, IFD_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(dp() ? dpDevice->Log().empty() : rpDevice->Log().empty());
    // A text the LCD cannot show is the library's refusal, and nothing is sent.
    Bytes notGb2312;
    appendLe32(notGb2312, static_cast<uint32_t>(ErrNotGb2312));
    EXPECT_EQ(escape({0x03, 0x01, 0x01, 0x80}).bytes, notGb2312);
}

INSTANTIATE_TEST_SUITE_P(Generations, ControlPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "DP" : "RP"; });
// Runs on DP only, since SetUp leaves dpDevice null for RP. Deriving from ControlPath shares the
// fixture, not its tests, which are not repeated under this name.
INSTANTIATE_TEST_SUITE_P(Dp, DpReaderPath, ::testing::Values(true));

// A pad set to deliver an enciphered PIN block (an RP work key active)
// cannot serve a card's VERIFY.
TEST(ControlPathRp, AnEncipheringPadIsRefused) {
    sim::ScopedSimulatedPorts ports;
    auto device = std::make_shared<RpDevice>();
    auto card = std::make_shared<sim::CpuCard>();
    device->InsertCpuCard(0, card);
    const Bytes master(16, 0x11);
    // The order is fixed: the work key arrives encrypted under the master key, so the master key
    // has to be loaded first, and both must be there before the pair is activated.
    ASSERT_EQ(device->Pins().LoadMasterKey(1, master), 0);
    Bytes sealed;
    ASSERT_EQ(crypto::DesCrypt(crypto::kTripleDesModeEncrypt, master, Bytes(16, 0x22), sealed), ResultOk);
    ASSERT_EQ(device->Pins().LoadWorkKey(1, 2, sealed), 0);
    ASSERT_EQ(device->Pins().Activate(1, 2), 0);
    // An entry is waiting, so the refusal below cannot be mistaken for a time-out at an empty pad.
    device->Pins().QueueEntry({"1234"});
    ports.Add("COM4090", device);
    std::unique_ptr<IfdReader> reader;
    ASSERT_EQ(IfdReader::Open(Channel{"COM4090", "115200"}, reader), ResultOk);
    IfdReader::Held held = reader->Take(0);
    Bytes atr;
    ASSERT_EQ(held.slot->PowerUp(atr), ResultOk);
    Bytes answer(64);
    DWORD written = 0;
    const Bytes structure = verifyStructure();
    EXPECT_EQ(Part10Control(*reader, 0, *held.slot, FeatureCode(FEATURE_VERIFY_PIN_DIRECT), structure, answer, written),
              IFD_SUCCESS);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + written), h("6B80"));
    EXPECT_TRUE(card->Received().empty());
}

// USB readers tell their vendor and product IDs.
TEST(ControlPathUsb, TheUsbIdsOfTheReader) {
    sim::ScopedSimHid hid;
    hid.Attach({.serial = L"SN-OTHER"})->Connect(std::make_shared<RpDevice>());
    hid.Attach({.vendorId = 0x0483, .productId = 0x5A54, .serial = L"SN-PAD"})->Connect(std::make_shared<RpDevice>());
    for (const Channel& channel : {Channel{"USB2", ""}, Channel{"USB", "SN-PAD"}}) {
        // The reader is local to the loop, so the first channel is closed before the second opens
        // the same device.
        std::unique_ptr<IfdReader> reader;
        ASSERT_EQ(IfdReader::Open(channel, reader), ResultOk) << channel.port;
        IfdReader::Held held = reader->Take(2);
        Bytes answer(512);
        DWORD written = 0;
        ASSERT_EQ(Part10Control(*reader, 2, *held.slot, FeatureCode(FEATURE_GET_TLV_PROPERTIES), {}, answer, written),
                  IFD_SUCCESS);
        answer.resize(written);
        // Two properties with their values low byte first: 0B, length 2, 83 04 for vendor 0x0483,
        // then 0C, length 2, 54 5A for product 0x5A54. Only the end of the answer is compared, so
        // the properties before it may change in length.
        const Bytes tail = h("0B0283040C02545A");
        // Guards the subtraction below, which would step in front of the buffer if the answer were
        // shorter than the tail.
        ASSERT_GE(answer.size(), tail.size());
        EXPECT_EQ(Bytes(answer.end() - static_cast<std::ptrdiff_t>(tail.size()), answer.end()), tail) << channel.port;
    }
}

}  // namespace
}  // namespace zt::pcsc
