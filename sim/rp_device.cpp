#include "rp_device.h"

#include <algorithm>
#include <cstring>

#include "build_config.h"
#include "crypto/des_crypt.h"
#include "late_answer.h"
#include "rp_frame.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

constexpr uint32_t kEnvelopeCode = 0x64;
constexpr uint32_t kChallengeCode = 0x63;
// Upper length for commands without a fixed maximum; their handlers check the exact length
// themselves where it matters.
constexpr std::size_t kAny = 0xFFFF;
constexpr uint8_t kCpuSeats = 6;
constexpr std::size_t kSerialLength = 16;
// DES block size, and also the length of each half of the channel key.
constexpr std::size_t kCipherBlock = 8;

// Time-out 5500 ms, largest frame 1024, configuration area 2048, word 6 1024,
// byte 8 0, byte 9 2, six reserved bytes.
constexpr uint8_t kDefaultInfo[16] = {0x15, 0x7C, 0x04, 0x00, 0x08, 0x00, 0x04, 0x00,
                                      0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr uint32_t kBaudRates[] = {1200, 2400, 4800, 9600, 38400, 57600, 115200};

// What a command produces: the status word and the answer data. A default one means success
// without data.
struct Outcome {
    uint16_t status = st::kOk;
    Bytes data;
};

// Also used to pass on a status from a card or the PIN pad, so the result can be kOk as well as an
// error.
Outcome fail(uint16_t status) { return Outcome{status, {}}; }
Outcome okWith(Bytes data) { return Outcome{st::kOk, std::move(data)}; }

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Needs at least three bytes; the command table guarantees them for its callers.
std::array<uint8_t, 3> threeBytes(ByteView r) { return {r[0], r[1], r[2]}; }

// 0x26 is REQA of ISO 14443, which halted cards ignore. Callers hand the negated result to
// Request, so any other mode asks for halted cards too.
bool isRequestIdle(uint8_t mode) { return mode == 0x00 || mode == 0x26; }

}  // namespace

struct RpDevice::Impl {
    using Handler = Outcome (Impl::*)(uint32_t code, ByteView request, bool viaChannel);
    // One row of the command table; both length limits are inclusive.
    struct Entry {
        uint32_t code;
        bool seated;  // the high byte carries a contact seat 0-5
        std::size_t minLength;
        std::size_t maxLength;
        Handler handler;
    };
    // An answer given in place of running the command. A positive times counts down to removal, a
    // negative one lasts until cleared, and without a code the rule fits any outer command.
    struct Forced {
        uint16_t status;
        std::optional<uint32_t> code;
        int times;
        Bytes data;
    };
    // A type B card reduced to two canned answers. ready is set by requestB and cleared by haltB,
    // and attribB needs it.
    struct TypeB {
        Bytes atqb;
        Bytes attrib;
        bool ready = false;
    };

    static const Entry kCommands[];

    mutable std::mutex lock;
    rpframe::FrameSplitter splitter;
    Bytes output;
    // Holds an answer hit by the Late fault until TakeOutput reports a host read.
    LateAnswer late;

    Bytes info{std::begin(kDefaultInfo), std::end(kDefaultInfo)};
    std::string remark = "ZTREADERRP SIMULATED READER";
    std::string version = "ZT-RP SIM V1.00";
    std::string serial = "ZTSIM00000000001";
    // Its size must match configSize(), on which the range checks rely; applyInfo keeps the two in
    // step.
    Bytes config = Bytes(2048, 0xFF);
    // Empty until the host has set a rate; the simulation records it and changes nothing else.
    std::optional<uint32_t> baud;
    Bytes query86{0x86, 0x01, 0x00, 0x00};
    // When set, replaces the status computed from the cards present.
    std::optional<uint8_t> cardStatusByte;

    // First half of the channel key; the current challenge supplies the second.
    Bytes k1;
    std::mt19937 random{std::random_device{}()};
    std::size_t randomLength = 8;
    // Stays readable for the test after the envelope has used up the challenge.
    Bytes lastChallenge;
    std::optional<Bytes> challenge;  // waiting for its envelope
    // While true, writing remark, serial number or device info is refused outside the envelope.
    bool provisioningNeedsChannel = true;

    std::array<std::shared_ptr<CpuCard>, kCpuSeats> cpu;
    std::shared_ptr<MifareClassicCard> picc;
    std::optional<TypeB> typeB;
    std::shared_ptr<MemoryCard> memory;
    // Keys loaded into the reader, by key type (0 or 1) and sector.
    std::map<std::pair<uint8_t, uint8_t>, MifareKey> mifareKeys;
    PinPad pins;
    MagStripe mag;
    RpPeripherals peripherals;

    // Searched from the front, and the first rule that fits wins, so the order of insertion
    // matters.
    std::vector<RpFaultRule> faults;
    std::vector<Forced> forced;
    std::vector<RpCommandRecord> log;

    Impl() {
        const char* key = ZT_CHANNEL_KEY_TEXT;
        // Takes the first 8 characters, so the configured text must have at least that many.
        k1.assign(key, key + kCipherBlock);
    }

    // Big-endian: the default bytes 04 00 at offset 2 give 1024.
    uint32_t maxFrame() const { return readBe16(info, 2); }
    uint32_t configSize() const { return readBe16(info, 4); }
    // Callers pass exactly 16 bytes. A larger configuration area is filled up with FF, a smaller
    // one loses its tail.
    void applyInfo(ByteView block) {
        info.assign(block.begin(), block.end());
        config.resize(configSize(), 0xFF);
    }

    // ---- frames
    void receive(ByteView bytes) {
        // One call can complete several frames, so the loop goes on until the splitter has no
        // payload left.
        splitter.Feed(bytes);
        while (auto payload = splitter.Next()) answerFrame(*payload);
    }

    // Answers one payload. A forced answer comes before everything else, so the command it
    // replaces does not run and changes no state.
    void answerFrame(const Bytes& payload) {
        rpframe::Request req = rpframe::ParsePayload(payload);
        std::optional<uint32_t> innerCode;
        Outcome outcome;
        if (auto f = takeForced(req.code, false)) {
            outcome = std::move(*f);
        } else if (req.code == kEnvelopeCode) {
            // innerCode is filled only once the envelope has been opened; it lets a fault rule
            // name the command inside.
            outcome = envelope(req.request, innerCode);
        } else {
            outcome = execute(req.code, req.request, false);
        }
        // Logged before the faults are applied, so a command whose answer gets lost still shows
        // up. For an envelope this entry follows the one of its inner command and holds the
        // enciphered request.
        log.push_back({req.code, req.sequence, req.request, false, outcome.status});
        // The envelope travels with sequence byte 0 both ways.
        const uint8_t echo = req.code == kEnvelopeCode ? 0 : req.sequence;
        Bytes frame = rpframe::Wrap(rpframe::AnswerPayload(outcome.status, echo, outcome.data));
        sendWithFaults(std::move(frame), req.code, innerCode);
    }

    void sendWithFaults(Bytes frame, uint32_t code, std::optional<uint32_t> innerCode) {
        auto rule = takeFault(code, innerCode);
        if (rule) {
            switch (rule->fault) {
                case RpFault::Silent:
                    return;
                case RpFault::WrongSequence:
                    // Both the echo and the check byte change, so only the echo is wrong.
                    frame[5] = static_cast<uint8_t>(frame[5] + 1);
                    frame[frame.size() - 2] = xorOf(ByteView(frame.data() + 3, frame.size() - 5));
                    break;
                case RpFault::WrongCheck:
                    frame[frame.size() - 2] ^= 0x01;
                    break;
                case RpFault::CutShort: {
                    const std::size_t keep = rule->keepBytes ? rule->keepBytes : frame.size() - 2;
                    frame.resize(std::min(keep, frame.size()));
                    break;
                }
                case RpFault::WrongStart:
                    frame[0] = 0x55;
                    break;
                case RpFault::WrongEnd:
                    frame.back() = 0x13;
                    break;
                case RpFault::Late:
                    late.Hold(std::move(frame), rule->lateMs);
                    return;
            }
        }
        if (late.Holding()) return late.Queue(frame);
        output.insert(output.end(), frame.begin(), frame.end());
    }


    // Finds the first rule that has no code, names the outer command or names the command inside
    // the envelope, and uses up one of its times.
    std::optional<RpFaultRule> takeFault(uint32_t code, std::optional<uint32_t> innerCode) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const bool matches = !it->code || *it->code == code || (innerCode && *it->code == *innerCode);
            if (!matches) continue;
            // Copied first, because erasing the rule invalidates the iterator.
            RpFaultRule rule = *it;
            // A rule with times 2 serves two answers and is then removed; a negative times is
            // never counted down.
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            return rule;
        }
        return std::nullopt;
    }

    // `codeOnly`: only rules naming this code (an envelope's inner command;
    // a rule for any command already met the envelope itself).
    std::optional<Outcome> takeForced(uint32_t code, bool codeOnly) {
        for (auto it = forced.begin(); it != forced.end(); ++it) {
            // With codeOnly a rule without a code is passed over, so it cannot replace the inner
            // command as well.
            const bool matches = it->code ? *it->code == code : !codeOnly;
            if (!matches) continue;
            // The data is copied, not moved, because the rule may serve further commands.
            Outcome outcome{it->status, it->data};
            if (it->times > 0 && --it->times == 0) forced.erase(it);
            return outcome;
        }
        return std::nullopt;
    }

    // ---- encrypted channel
    Bytes channelKey(const Bytes& challengeBytes) const {
        // 8 bytes of k1 followed by the 8-byte challenge make a 16-byte triple DES key that
        // differs with each challenge.
        Bytes key = k1;
        key.insert(key.end(), challengeBytes.begin(), challengeBytes.end());
        return key;
    }

    // Opens the envelope, runs the command inside and seals its answer under the same key. Plain
    // text both ways is a two-byte big-endian length, the payload and padding to whole blocks.
    Outcome envelope(ByteView cipher, std::optional<uint32_t>& innerCode) {
        // Needs a challenge requested beforehand; one of another length than 8, as SetRandomLength
        // allows, is refused here.
        if (!challenge || challenge->size() != kCipherBlock) return fail(st::kParameter);
        const Bytes key = channelKey(*challenge);
        // Used up before deciphering, so a failed envelope also costs the challenge and the host
        // must ask for a new one.
        challenge.reset();
        Bytes plain;
        // Testing the length first guarantees at least one whole block, so the length field read
        // below exists.
        if (cipher.empty() || cipher.size() % kCipherBlock != 0 ||
            crypto::DesCrypt(crypto::kTripleDesModeDecrypt, key, cipher, plain) != ResultOk) {
            return fail(st::kParameter);
        }
        const std::size_t n = readBe16(plain, 0);
        // The length must cover the payload head and, with its own two bytes, stay inside the
        // plain text: of 16 bytes at most 14 can be payload. A wrong key mostly shows up here.
        if (n < rpframe::kPayloadHead || n + 2 > plain.size()) return fail(st::kParameter);
        rpframe::Request inner = rpframe::ParsePayload(ByteView(plain.data() + 2, n));
        innerCode = inner.code;
        Outcome answer;
        if (auto f = takeForced(inner.code, true)) {
            answer = std::move(*f);
        } else {
            answer = execute(inner.code, inner.request, true);
        }
        // The flag true marks a command that came through the envelope.
        log.push_back({inner.code, inner.sequence, inner.request, true, answer.status});

        Bytes block;
        // Counts the payload without these two bytes and without the padding, so the host can tell
        // the data from the zeros that follow.
        appendBe16(block, static_cast<uint16_t>(rpframe::kPayloadHead + answer.data.size()));
        Bytes innerPayload = rpframe::AnswerPayload(answer.status, inner.sequence, answer.data);
        block.insert(block.end(), innerPayload.begin(), innerPayload.end());
        // Rounds up to whole blocks: 9 bytes become 16, while 8 stay 8.
        block.resize((block.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
        Bytes sealed;
        if (crypto::DesCrypt(crypto::kTripleDesModeEncrypt, key, block, sealed) != ResultOk) {
            return fail(st::kGeneric);
        }
        // The outer status is success even if the inner command failed; the host finds the inner
        // status in the sealed payload.
        return okWith(std::move(sealed));
    }

    // Draws a new challenge, which replaces one still waiting, so an envelope made for the older
    // one no longer opens.
    Outcome challengeCommand(uint32_t, ByteView, bool) {
        Bytes bytes(randomLength);
        // Takes the low byte of each generator value, so a run after SetRandomSeed gives the same
        // challenges again.
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        lastChallenge = bytes;
        challenge = bytes;
        return okWith(std::move(bytes));
    }

    // ---- dispatch
    const Entry* find(uint32_t code) const;

    // Looks the code up and checks the length against its table row before calling the handler,
    // which is why handlers read their fixed bytes unchecked.
    Outcome execute(uint32_t code, ByteView request, bool viaChannel) {
        const Entry* entry = find(code);
        if (!entry) return fail(st::kUnsupported);
        if (request.size() < entry->minLength || request.size() > entry->maxLength) return fail(st::kParameter);
        return (this->*entry->handler)(code, request, viaChannel);
    }

    // ---- identity and settings
    Outcome version_(uint32_t, ByteView, bool) { return okWith(textBytes(version)); }
    Outcome serialRead(uint32_t, ByteView, bool) { return okWith(textBytes(serial)); }
    Outcome deviceInfo(uint32_t, ByteView, bool) { return okWith(info); }
    Outcome query86_(uint32_t, ByteView, bool) { return okWith(query86); }
    // For commands that are accepted without any effect.
    Outcome nothing(uint32_t, ByteView, bool) { return {}; }

    // First byte 0 reads, 1 writes. A write carries a length byte and the text: 01 03 41 42 43
    // stores "ABC", and a lone 01 clears the remark. Reading is allowed outside the channel.
    Outcome remarkCommand(uint32_t, ByteView r, bool viaChannel) {
        if (r[0] == 0) return r.size() == 1 ? okWith(textBytes(remark)) : fail(st::kParameter);
        if (r[0] != 1) return fail(st::kParameter);
        if (provisioningNeedsChannel && !viaChannel) return fail(st::kVerify);
        if (r.size() == 1) {
            remark.clear();
            return {};
        }
        if (r.size() != 2u + r[1]) return fail(st::kParameter);
        remark.assign(r.begin() + 2, r.end());
        return {};
    }

    Outcome serialWrite(uint32_t, ByteView r, bool viaChannel) {
        if (provisioningNeedsChannel && !viaChannel) return fail(st::kVerify);
        // The table has already fixed the length at 16 bytes.
        serial.assign(r.begin(), r.end());
        return {};
    }

    // Takes effect at once: the frame limit and the size of the configuration area follow the new
    // block.
    Outcome infoWrite(uint32_t, ByteView r, bool viaChannel) {
        if (provisioningNeedsChannel && !viaChannel) return fail(st::kVerify);
        applyInfo(r);
        return {};
    }

    // A chunk larger than a frame carries would not fit the device's buffer.
    uint32_t chunkLimit() const { return maxFrame() > 8 ? maxFrame() - 8 : 0; }
    // The offset names a byte of the area; the range ends inside it.
    bool insideConfig(uint32_t offset, uint32_t length) const {
        // Both values come from 16-bit fields, so the sum cannot overflow. In an area of 2048,
        // offset 2047 with length 1 passes, while offset 2048 fails even with length 0.
        return offset < configSize() && offset + length <= configSize();
    }

    Outcome configRead(uint32_t, ByteView r, bool) {
        const uint32_t offset = readBe16(r, 0), length = readBe16(r, 2);
        if (!insideConfig(offset, length)) return fail(st::kConfigRange);
        // With the default frame of 1024 the largest chunk is 1016 bytes. The range is tested
        // first, so a request that breaks both rules answers kConfigRange.
        if (length > chunkLimit()) return fail(st::kParameter);
        return okWith(Bytes(config.begin() + offset, config.begin() + offset + length));
    }

    Outcome configWrite(uint32_t, ByteView r, bool) {
        const uint32_t offset = readBe16(r, 0), length = readBe16(r, 2);
        // The length field must agree with the bytes sent, otherwise the copy below could run past
        // the checked range.
        if (r.size() != 4u + length) return fail(st::kParameter);
        if (!insideConfig(offset, length)) return fail(st::kConfigRange);
        if (length > chunkLimit()) return fail(st::kParameter);
        std::copy(r.begin() + 4, r.end(), config.begin() + offset);
        return {};
    }

    Outcome setBaud(uint32_t, ByteView r, bool) {
        const uint32_t rate = readBe32(r, 0);
        if (std::find(std::begin(kBaudRates), std::end(kBaudRates), rate) == std::end(kBaudRates)) {
            return fail(st::kParameter);
        }
        baud = rate;
        return {};
    }

    // Sets one bit for each kind of card: a CPU card in seat 0 and a contactless card together
    // give 0x03. The other seats do not show.
    Outcome cardStatus(uint32_t, ByteView, bool) {
        if (cardStatusByte) return okWith({*cardStatusByte});
        uint8_t status = 0;
        if (cpu[0]) status |= 0x01;
        if (picc || typeB) status |= 0x02;
        if (memory) status |= 0x04;
        return okWith({status});
    }

    // ---- peripherals
    Outcome beep(uint32_t, ByteView r, bool) {
        peripherals.beep = threeBytes(r);
        // Lets a test tell a repeated beep with the same arguments from a single one.
        ++peripherals.beepCount;
        return {};
    }
    Outcome led(uint32_t, ByteView r, bool) {
        // Only the low four bits may be set; a refused value leaves the recorded one unchanged.
        if (r[0] > 0x0F) return fail(st::kParameter);
        peripherals.led = r[0];
        return {};
    }
    Outcome rf(uint32_t, ByteView r, bool) {
        peripherals.rf = r[0];
        return {};
    }
    Outcome lcdFixed(uint32_t, ByteView r, bool) {
        peripherals.lcdFixedInfo = threeBytes(r);
        return {};
    }
    Outcome lcdClear(uint32_t, ByteView r, bool) {
        peripherals.lcdClear = r[0];
        return {};
    }
    Outcome backLight(uint32_t, ByteView r, bool) {
        peripherals.backLight = r[0];
        return {};
    }
    Outcome voice(uint32_t, ByteView r, bool) {
        peripherals.voice = r[0];
        return {};
    }
    Outcome lcdText(uint32_t, ByteView r, bool) {
        peripherals.lcdRow = r[0];
        peripherals.lcdColumn = r[1];
        // The first two bytes are row and column; the rest is the bitmap, which may be empty.
        peripherals.lcdBitmap.assign(r.begin() + 2, r.end());
        return {};
    }

    // ---- PIN pad
    static bool keyLengthValid(std::size_t n) { return n == 8 || n == 16 || n == 24; }

    // Index, key length, key. The stated length must be 8, 16 or 24 and match the bytes that
    // follow, before the PIN pad sees the key.
    Outcome masterKey(uint32_t, ByteView r, bool) {
        if (!keyLengthValid(r[1]) || r.size() != 2u + r[1]) return fail(st::kParameter);
        return fail(pins.LoadMasterKey(r[0], r.subspan(2)));
    }
    // As masterKey, but with two indexes in front: the master key that enciphers this key, then
    // the work key's own.
    Outcome workKey(uint32_t, ByteView r, bool) {
        if (!keyLengthValid(r[2]) || r.size() != 3u + r[2]) return fail(st::kParameter);
        return fail(pins.LoadWorkKey(r[0], r[1], r.subspan(3)));
    }
    Outcome activeKey(uint32_t, ByteView r, bool) { return fail(pins.Activate(r[0], r[1])); }
    Outcome pinBlocking(uint32_t, ByteView r, bool) {
        // Recorded whatever the PIN pad answers, so a test can check the arguments of a failed
        // entry too.
        peripherals.lastPinEntryArgs.assign(r.begin(), r.end());
        Outcome out;
        out.status = pins.EnterBlocking(out.data);
        return out;
    }
    Outcome pinStart(uint32_t, ByteView r, bool) {
        peripherals.lastPinEntryArgs.assign(r.begin(), r.end());
        return fail(pins.Start());
    }
    Outcome pinPoll(uint32_t, ByteView, bool) {
        Outcome out;
        out.status = pins.Poll(out.data);
        return out;
    }
    Outcome pinCancel(uint32_t, ByteView, bool) { return fail(pins.Cancel()); }

    Outcome magRead(uint32_t, ByteView r, bool) {
        // Only recorded for the test; it is not passed to the stripe.
        peripherals.magTimeout = r[0];
        Outcome out;
        out.status = mag.Read(out.data);
        return out;
    }

    // ---- contact CPU cards and SAMs
    std::shared_ptr<CpuCard> seatCard(uint32_t code) const { return cpu[(code >> 8) - 0xC0]; }

    // The seat comes from the high byte of the code: 0xC230 resets the card in seat 2. find lets
    // through no seat beyond the array.
    Outcome cpuReset(uint32_t code, ByteView, bool) {
        auto card = seatCard(code);
        if (!card) return fail(st::kNoCardDetected);
        return okWith(card->Reset());
    }
    Outcome cpuApdu(uint32_t code, ByteView r, bool) {
        auto card = seatCard(code);
        if (!card) return fail(st::kNoCardDetected);
        if (!card->IsPowered()) return fail(st::kCardNotPowered);
        // An APDU has at least the four header bytes. The table admits shorter requests so that
        // they get this status instead of the parameter one.
        if (r.size() < 4) return fail(st::kCpuApdu);
        return okWith(card->Transmit(r));
    }
    Outcome cpuPowerDown(uint32_t code, ByteView, bool) {
        auto card = seatCard(code);
        if (!card) return fail(st::kNoCardDetected);
        // The card stays in its seat.
        card->PowerDown();
        return {};
    }

    // ---- memory cards
    Outcome memorySelect(uint32_t, ByteView r, bool) {
        // The type is recorded even without a card and is not compared with the card inserted; a
        // mismatch shows only in the group check of memoryCommand.
        peripherals.lastMemoryCardType = r[0];
        return memory ? Outcome{} : fail(st::kNoCard);
    }
    // The low byte of the code is the card function and its high nibble the card group: 0xC051
    // becomes function 0x51 and needs a card of group 0x50.
    Outcome memoryCommand(uint32_t code, ByteView r, bool) {
        const uint8_t function = static_cast<uint8_t>(code);
        if (!memory || memory->Group() != (function & 0xF0)) return fail(st::kNoCard);
        Outcome out;
        out.status = memory->Execute(function, r, out.data);
        return out;
    }

    // ---- contactless
    // Request, anticollision and select in one go.
    std::optional<Bytes> activate(uint8_t mode) {
        if (!picc) return std::nullopt;
        // Starts afresh, so the outcome does not depend on what earlier commands did to the card.
        picc->Reset();
        if (!picc->Request(!isRequestIdle(mode))) return std::nullopt;
        auto uid = picc->Anticollision();
        if (!uid || !picc->Select(*uid)) return std::nullopt;
        return uid;
    }
    Outcome openCard(uint32_t, ByteView r, bool) {
        auto uid = activate(r[0]);
        return uid ? okWith(*uid) : fail(st::kNoCard);
    }
    Outcome openCardExt(uint32_t, ByteView r, bool) {
        auto uid = activate(r[0]);
        if (!uid) return fail(st::kNoCard);
        Bytes data{picc->Sak()};
        // ATQA goes out high byte first here, but low byte first in request: 0x0004 is sent as 00
        // 04 here and as 04 00 there.
        appendBe16(data, picc->Atqa());
        data.insert(data.end(), uid->begin(), uid->end());
        return okWith(std::move(data));
    }
    Outcome request(uint32_t, ByteView r, bool) {
        if (!picc) return fail(st::kNoCard);
        auto atqa = picc->Request(!isRequestIdle(r[0]));
        if (!atqa) return fail(st::kNoCard);
        Bytes data;
        appendLe16(data, *atqa);
        return okWith(std::move(data));
    }
    // A missing card and a card that gives no UID have different statuses.
    Outcome anticoll(uint32_t, ByteView, bool) {
        if (!picc) return fail(st::kNoCard);
        auto uid = picc->Anticollision();
        return uid ? okWith(*uid) : fail(st::kAnticollision);
    }
    Outcome select(uint32_t, ByteView r, bool) {
        if (!picc) return fail(st::kNoCard);
        auto sak = picc->Select(r);
        return sak ? okWith({*sak}) : fail(st::kSelect);
    }
    // Needs a selected card; one with an empty ATS is reported as not responding.
    Outcome rats(uint32_t, ByteView, bool) {
        if (!picc || !picc->IsSelected()) return fail(st::kNoCard);
        Bytes ats = picc->Ats();
        return ats.empty() ? fail(st::kNoResponse) : okWith(std::move(ats));
    }
    Outcome halt(uint32_t, ByteView, bool) {
        if (!picc || !picc->IsSelected()) return fail(st::kNoCard);
        picc->Halt();
        return {};
    }
    // The three request bytes are not evaluated. This must come before attribB, and again after
    // haltB.
    Outcome requestB(uint32_t, ByteView, bool) {
        if (!typeB) return fail(st::kNoCard);
        typeB->ready = true;
        return okWith(typeB->atqb);
    }
    Outcome attribB(uint32_t, ByteView, bool) {
        if (!typeB || !typeB->ready) return fail(st::kNoCard);
        return okWith(typeB->attrib);
    }
    Outcome haltB(uint32_t, ByteView, bool) {
        if (!typeB || !typeB->ready) return fail(st::kNoCard);
        typeB->ready = false;
        return {};
    }

    // Common gate of the MIFARE commands: out receives the card, and a non-zero status means there
    // is none or it has not been selected. Callers return that outcome unchanged.
    Outcome selectedCard(std::shared_ptr<MifareClassicCard>& out) const {
        out = picc;
        if (!picc || !picc->IsSelected()) return fail(st::kNoCard);
        return {};
    }
    // Needs at least 6 bytes; the 8-byte requests of its callers leave exactly that many after
    // their two leading bytes.
    static MifareKey keyFrom(ByteView r) {
        MifareKey key{};
        std::copy(r.begin(), r.begin() + 6, key.begin());
        return key;
    }

    Outcome mifareAuth(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        if (r[0] > 1) return fail(st::kParameter);
        return fail(card->Authenticate(r[0], r[1], keyFrom(r.subspan(2))));
    }
    // Works without a card, since the key stays in the reader. Sectors 0 to 39 are those of a 4K
    // card.
    Outcome mifareLoadKey(uint32_t, ByteView r, bool) {
        if (r[0] > 1 || r[1] > 39) return fail(st::kLoadKey);
        mifareKeys[{r[0], r[1]}] = keyFrom(r.subspan(2));
        return {};
    }
    Outcome mifareAuthLoad(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        if (r[0] > 1) return fail(st::kParameter);
        // Keys are stored by sector but the request names a block, so block 5 uses the key loaded
        // for sector 1.
        const auto sector = static_cast<uint8_t>(MifareClassicCard::SectorOfBlock(r[1]));
        auto key = mifareKeys.find({r[0], sector});
        if (key == mifareKeys.end()) return fail(st::kMissingKey);
        return fail(card->Authenticate(r[0], r[1], key->second));
    }
    Outcome mifareRead(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        Outcome out;
        out.status = card->ReadBlock(r[0], out.data);
        return out;
    }
    Outcome mifareWrite(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        return fail(card->WriteBlock(r[0], r.subspan(1)));
    }
    // Serves both commands and tells them apart by the code. After the block number comes a signed
    // little-endian amount: 0A 00 00 00 is 10.
    Outcome mifareValue(uint32_t code, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        const auto value = static_cast<int32_t>(readLe32(r, 1));
        return fail(code == 0xC148 ? card->Increment(r[0], value) : card->Decrement(r[0], value));
    }
    // On MIFARE Classic this loads a value block into the card's internal register; mifareTransfer
    // writes that register to a block.
    Outcome mifareRestore(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        return fail(card->Restore(r[0]));
    }
    Outcome mifareTransfer(uint32_t, ByteView r, bool) {
        std::shared_ptr<MifareClassicCard> card;
        if (auto no = selectedCard(card); no.status) return no;
        return fail(card->Transfer(r[0]));
    }
};

// Request lengths are checked here; anything outside answers the parameter
// status before the command runs.
const RpDevice::Impl::Entry RpDevice::Impl::kCommands[] = {
    {0x01, false, 0, 0, &Impl::version_},
    {0x02, false, 3, 3, &Impl::beep},
    {0x03, false, 1, 1, &Impl::led},
    {0x04, false, 1, kAny, &Impl::remarkCommand},
    {0x05, false, 4, 4, &Impl::configRead},
    {0x06, false, 4, kAny, &Impl::configWrite},
    {0x07, false, 1, 1, &Impl::rf},
    {0x08, false, 3, 3, &Impl::lcdFixed},
    {0x09, false, 1, 1, &Impl::lcdClear},
    {0x0A, false, 1, 1, &Impl::backLight},
    {0x0B, false, 3, 3, &Impl::pinBlocking},
    {0x0C, false, 3, 3, &Impl::pinStart},
    {0x0D, false, 0, 0, &Impl::pinPoll},
    {0x0E, false, 0, 0, &Impl::pinCancel},
    {0x0F, false, 1, 1, &Impl::magRead},
    {0x10, false, 0, 0, &Impl::cardStatus},
    {0x11, false, 2, kAny, &Impl::lcdText},
    {0x12, false, 1, 1, &Impl::voice},
    {0x50, false, 0, 0, &Impl::serialRead},
    {0x51, false, kSerialLength, kSerialLength, &Impl::serialWrite},
    {kChallengeCode, false, 0, 0, &Impl::challengeCommand},
    {0x86, false, 0, 0, &Impl::query86_},
    {0x90, false, 4, 4, &Impl::setBaud},
    {0x91, false, 0, 0, &Impl::nothing},
    {0x94, false, 2, 2, &Impl::activeKey},
    {0x95, false, 2, kAny, &Impl::masterKey},
    {0x96, false, 3, kAny, &Impl::workKey},
    {0x97, false, 0, 0, &Impl::deviceInfo},
    {0x98, false, 16, 16, &Impl::infoWrite},

    {0xC030, true, 0, 0, &Impl::cpuReset},
    {0xC031, true, 0, kAny, &Impl::cpuApdu},
    {0xC032, true, 0, 0, &Impl::cpuPowerDown},

    {0xC03F, false, 1, 1, &Impl::memorySelect},
    {0xC040, false, 4, 4, &Impl::memoryCommand},
    {0xC041, false, 4, kAny, &Impl::memoryCommand},
    {0xC042, false, 4, 4, &Impl::memoryCommand},
    {0xC043, false, 4, kAny, &Impl::memoryCommand},
    {0xC045, false, 0, kAny, &Impl::memoryCommand},
    {0xC046, false, 0, 0, &Impl::memoryCommand},
    {0xC047, false, 0, kAny, &Impl::memoryCommand},
    {0xC048, false, 0, 0, &Impl::memoryCommand},
    {0xC050, false, 4, 4, &Impl::memoryCommand},
    {0xC051, false, 4, kAny, &Impl::memoryCommand},
    {0xC052, false, 4, 4, &Impl::memoryCommand},
    {0xC053, false, 4, kAny, &Impl::memoryCommand},
    {0xC054, false, 4, kAny, &Impl::memoryCommand},
    {0xC055, false, 0, kAny, &Impl::memoryCommand},
    {0xC056, false, 0, 0, &Impl::memoryCommand},
    {0xC057, false, 0, kAny, &Impl::memoryCommand},
    {0xC058, false, 0, 0, &Impl::memoryCommand},
    {0xC060, false, 4, 4, &Impl::memoryCommand},
    {0xC061, false, 4, kAny, &Impl::memoryCommand},

    {0xC13A, false, 1, 1, &Impl::openCardExt},
    {0xC13B, false, 3, 3, &Impl::requestB},
    {0xC13C, false, 0, kAny, &Impl::attribB},
    {0xC13D, false, 0, 0, &Impl::haltB},
    {0xC140, false, 1, 1, &Impl::openCard},
    {0xC141, false, 1, 1, &Impl::request},
    {0xC142, false, 0, 0, &Impl::anticoll},
    {0xC143, false, 1, kAny, &Impl::select},
    {0xC144, false, 0, 0, &Impl::rats},
    {0xC145, false, 0, 0, &Impl::halt},
    {0xC146, false, 1, 1, &Impl::mifareRead},
    {0xC147, false, 1, kAny, &Impl::mifareWrite},
    {0xC148, false, 5, 5, &Impl::mifareValue},
    {0xC149, false, 5, 5, &Impl::mifareValue},
    {0xC14A, false, 1, 1, &Impl::mifareRestore},
    {0xC14B, false, 1, 1, &Impl::mifareTransfer},
    {0xC14E, false, 0, 0, &Impl::nothing},
    {0xC150, false, 2, 2, &Impl::mifareAuthLoad},
    {0xC151, false, 8, 8, &Impl::mifareLoadKey},
    {0xC15F, false, 8, 8, &Impl::mifareAuth},
};

// Searches the table in order. A seated row fits six codes, so 0xC030 to 0xC530 all find the row
// 0xC030; other rows need the exact code. Returns null for an unknown one.
const RpDevice::Impl::Entry* RpDevice::Impl::find(uint32_t code) const {
    const uint32_t high = code >> 8;
    for (const Entry& entry : kCommands) {
        if (entry.seated) {
            if ((code & 0xFF) == (entry.code & 0xFF) && high >= 0xC0 && high < 0xC0 + kCpuSeats) return &entry;
        } else if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

RpDevice::RpDevice() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
RpDevice::~RpDevice() = default;

void RpDevice::Receive(ByteView bytes) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->receive(bytes);
}

// Gives the host at most max bytes and keeps the rest for the next read.
Bytes RpDevice::TakeOutput(std::size_t max) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Comes first, so that a held answer can join the output before the size is taken.
    impl_->late.OnHostRead(impl_->output);
    const std::size_t n = std::min(max, impl_->output.size());
    Bytes out(impl_->output.begin(), impl_->output.begin() + static_cast<std::ptrdiff_t>(n));
    impl_->output.erase(impl_->output.begin(), impl_->output.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::optional<uint64_t> RpDevice::NextOutputAt() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->late.ReleaseAt();
}

std::shared_ptr<SimClock> RpDevice::Clock() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->late.Clock();
}

void RpDevice::UseClock(std::shared_ptr<SimClock> clock) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->late.UseClock(std::move(clock));
}

// Drops half-received input and unread answers; an answer held back by the Late fault is not
// touched.
void RpDevice::DiscardPending() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->splitter.Clear();
    impl_->output.clear();
}

// Feeds the bytes and returns all the output at once, including answers left over from earlier
// Receive calls. It does not count as a host read for late answers.
Bytes RpDevice::Handle(ByteView requestFrame) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->receive(requestFrame);
    Bytes out;
    out.swap(impl_->output);
    return out;
}

void RpDevice::SetDeviceInfo(ByteView block16) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A block of another size is ignored. The channel rule for infoWrite does not apply here.
    if (block16.size() == 16) impl_->applyInfo(block16);
}
Bytes RpDevice::DeviceInfo() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->info;
}
uint32_t RpDevice::MaxFrameLength() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->maxFrame();
}
void RpDevice::SetRemark(std::string remark) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->remark = std::move(remark);
}
std::string RpDevice::Remark() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->remark;
}
void RpDevice::SetVersion(std::string version) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->version = std::move(version);
}
std::string RpDevice::Version() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->version;
}
void RpDevice::SetSerialNumber(std::string serial) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->serial = std::move(serial);
}
std::string RpDevice::SerialNumber() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->serial;
}
void RpDevice::SetConfig(uint32_t offset, ByteView data) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    CopyClipped(impl_->config, offset, data);
}
Bytes RpDevice::Config() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->config;
}
uint32_t RpDevice::ConfigSize() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->configSize();
}
std::optional<uint32_t> RpDevice::Baud() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->baud;
}
void RpDevice::SetQuery86Answer(Bytes answer) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->query86 = std::move(answer);
}
void RpDevice::SetCardStatusByte(std::optional<uint8_t> status) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->cardStatusByte = status;
}

void RpDevice::SetChannelKey(ByteView key16) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Uses the first 8 bytes, as the challenge takes the place of the second half; a shorter key
    // is ignored.
    if (key16.size() >= kCipherBlock) impl_->k1.assign(key16.begin(), key16.begin() + kCipherBlock);
}
void RpDevice::SetRandomSeed(uint32_t seed) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->random.seed(seed);
}
void RpDevice::SetRandomLength(std::size_t length) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Applies from the next challenge on. With any length but 8 the envelope answers kParameter.
    impl_->randomLength = length;
}
Bytes RpDevice::LastChallenge() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->lastChallenge;
}
void RpDevice::SetProvisioningNeedsChannel(bool needed) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->provisioningNeedsChannel = needed;
}

void RpDevice::InsertCpuCard(uint8_t seat, std::shared_ptr<CpuCard> card) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A seat above 5 is ignored, and a null card empties the seat.
    if (seat < kCpuSeats) impl_->cpu[seat] = std::move(card);
}
// Takes no lock of its own, since InsertCpuCard locks the mutex and it is not recursive.
void RpDevice::RemoveCpuCard(uint8_t seat) { InsertCpuCard(seat, nullptr); }
void RpDevice::PlaceContactless(std::shared_ptr<MifareClassicCard> card) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A card put down again starts from its reset state, as if it had just entered the field.
    if (card) card->Reset();
    impl_->picc = std::move(card);
}
void RpDevice::RemoveContactless() { PlaceContactless(nullptr); }
void RpDevice::PlaceTypeB(Bytes atqb, Bytes attribAnswer) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Not ready at first, so the host must send requestB before attribB.
    impl_->typeB = Impl::TypeB{std::move(atqb), std::move(attribAnswer), false};
}
void RpDevice::RemoveTypeB() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->typeB.reset();
}
void RpDevice::InsertMemoryCard(std::shared_ptr<MemoryCard> card) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->memory = std::move(card);
}
void RpDevice::RemoveMemoryCard() { InsertMemoryCard(nullptr); }
std::optional<MifareKey> RpDevice::LoadedMifareKey(uint8_t keyType, uint8_t sector) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    auto found = impl_->mifareKeys.find({keyType, sector});
    if (found == impl_->mifareKeys.end()) return std::nullopt;
    return found->second;
}

// Handed out without the device lock; PinPad has a mutex of its own. The reference lives as long
// as the device.
PinPad& RpDevice::Pins() { return impl_->pins; }
MagStripe& RpDevice::Mag() { return impl_->mag; }
RpPeripherals RpDevice::Peripherals() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->peripherals;
}

void RpDevice::InjectFault(RpFaultRule rule) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (rule.times != 0) impl_->faults.push_back(rule);
}
void RpDevice::SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    auto& faults = impl_->faults;
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [](const RpFaultRule& r) { return r.fault == RpFault::Silent && !r.code; }),
                 faults.end());
    if (silent) faults.insert(faults.begin(), RpFaultRule{RpFault::Silent, std::nullopt, -1, 0});
}
void RpDevice::ForceStatus(uint16_t status, std::optional<uint32_t> code, int times, Bytes data) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (times != 0) impl_->forced.push_back({status, code, times, std::move(data)});
}
std::size_t RpDevice::FaultsPending() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->faults.size();
}
void RpDevice::ClearFaults() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->faults.clear();
    impl_->forced.clear();
}

std::vector<RpCommandRecord> RpDevice::Log() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Returned as a copy, so the caller can go through it while further commands are logged.
    return impl_->log;
}
void RpDevice::ClearLog() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->log.clear();
}
int RpDevice::DroppedFrames() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->splitter.Dropped();
}

}  // namespace zt::sim
