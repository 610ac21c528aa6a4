// ztreader: the subcommands that work with a reader (or the simulator) through
// the public interface: identity, contact cards, Mifare Classic, SLE4442,
// the configuration area and the list of USB readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ztReader.h"
#include "ztreader_session.h"
#include "ztreader_text.h"

namespace ztreader {

// Subcommands follow one path: the arguments are parsed and checked in full, with usage() returned
// on a bad one before a reader is touched, and then withReader opens a Session, runs a lambda of
// steps and closes the reader. A step passes its library result to Report, which prints it and
// answers false when it is negative, so the && chains stop at the first failure. The failure is
// also remembered in the Session, and the exit status comes from there, not from the bool a step
// returns. The USB listing is the exception, since it needs no open reader.
int usage();

// Output buffers are sized from the library's table of output sizes.
constexpr std::size_t kUsbSlotSize = 50;
// Bounds the buffer that runConfig allocates from a number typed by the user: 65536 is accepted,
// 65537 is answered with usage().
constexpr uint32_t kConfigReadMax = 65536;
constexpr std::size_t kMemoryWriteMax = 256;  // the whole SLE4442 main memory
constexpr uint32_t kMemoryAddressMax = 0xFFFF;

constexpr uint8_t kMifareWakeUpAll = 0x52;  // request mode: idle and halted cards answer
constexpr uint8_t kMifareKeyA = 0;
constexpr std::size_t kMifareKeySize = 6;
constexpr std::size_t kDumpRowSize = 16;
constexpr std::size_t kSle4442PscSize = 3;
constexpr int32_t kDefaultValue = 100;
constexpr int32_t kDefaultIncrement = 25;

// Zero-filled memory for library calls that write text but take no length. The size must cover the
// longest text with its terminator; a call that writes nothing leaves an empty string.
struct Text {
    explicit Text(std::size_t size) : buffer(size, '\0') {}
    std::vector<char> buffer;
    char* data() { return buffer.data(); }
    // Stops at the first zero byte, so the unused rest of the buffer is dropped.
    std::string str() const { return buffer.data(); }
};

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// ---- info PORT [PARAM]

struct TextQuery {
    const char* call;
    int32_t (*get)(uint64_t handle, char* text);
    std::size_t size;
    bool everyReader;  // false: readers of the older generation do not have it
};

constexpr TextQuery kIdentity[] = {
    {"ztDevGetHardwareVer", ztDevGetHardwareVer, ZT_VERSION_TEXT_SIZE, true},
    {"ztDevGetSerialNumber", ztDevGetSerialNumber, ZT_SERIAL_TEXT_SIZE, true},
    {"ztDevGetRemark", ztDevGetRemark, ZT_REMARK_TEXT_SIZE, false},
};

// A remark answered with -23 is printed and the loop goes on, so the card status still follows;
// the same code from the version or serial call ends the subcommand.
inline bool showIdentity(Session& session) {
    for (const TextQuery& query : kIdentity) {
        Text text(query.size);
        const int32_t result = query.get(session.Handle(), text.data());
        const std::string value = quoted(text.str());
        const bool went = query.everyReader ? session.Report(query.call, result, value)
                                            : session.ReportIfOffered(query.call, result, value);
        if (!went) return false;
    }
    return true;
}

inline bool showCardStatus(Session& session, uint8_t seat) {
    int32_t status = 0;
    const int32_t result = ztGetCardStatus(session.Handle(), seat, &status);
    char value[32];
    std::snprintf(value, sizeof value, "status 0x%02X", static_cast<unsigned>(status));
    return session.Report("ztGetCardStatus(seat " + std::to_string(seat) + ")", result, value);
}

inline int runInfo(const Options& options, Args args) {
    if (args.empty() || args.size() > 2) return usage();
    // PARAM may be left out and then reaches ztDevOpen as an empty string.
    const char* param = args.size() == 2 ? args[1] : "";
    return withReader(options, args[0], param,
                      [](Session& session) { return showIdentity(session) && showCardStatus(session, 0); });
}

// ---- apdu PORT PARAM SEAT APDUHEX...

inline std::string describeResponse(const std::string& hex) {
    // A status word takes four hex digits. Shorter text is shown as it came, because size() - 4
    // would wrap around on it.
    if (hex.size() < 4) return "response " + hex;
    // "01029000" splits into data 0102 and SW 9000; "9000" alone leaves the data empty and only
    // the SW is shown.
    const std::string data = hex.substr(0, hex.size() - 4);
    return (data.empty() ? "" : "data " + data + "  ") + "SW " + hex.substr(hex.size() - 4);
}

// The reset comes first because it powers the card and yields the ATR. Only a negative library
// result ends the sequence; the card's status word is printed but not judged here. A failed
// exchange returns before the power-down, and Finish then closes the reader.
inline bool exchangeApdus(Session& session, uint8_t seat, const std::vector<std::string>& apdus) {
    const std::string onSeat = "(seat " + std::to_string(seat);
    Text atr(ZT_ATR_HEX_SIZE);
    const int32_t reset = ztSmartCardReset_HEX(session.Handle(), seat, atr.data());
    if (!session.Report("ztSmartCardReset_HEX" + onSeat + ")", reset, "ATR " + atr.str())) return false;
    for (const std::string& apdu : apdus) {
        Text response(ZT_RESPONSE_HEX_SIZE);
        const int32_t result = ztSmartCardCommand_HEX(session.Handle(), seat, apdu.c_str(), response.data());
        if (!session.Report("ztSmartCardCommand_HEX" + onSeat + ", " + apdu + ")", result,
                            describeResponse(response.str())))
            return false;
    }
    return session.Report("ztSmartCardPowerDown" + onSeat + ")", ztSmartCardPowerDown(session.Handle(), seat));
}

inline int runApdu(const Options& options, Args args) {
    uint8_t seat = 0;
    if (args.size() < 4 || !parseByte(args[2], seat)) return usage();
    std::vector<std::string> apdus;
    // The whole list is checked before the reader opens, so a typo in the last APDU cannot leave a
    // card halfway through a sequence. The decoded bytes serve only as that check: what is sent is
    // the text without blanks, "00 84 00 00 08" as "0084000008".
    for (const char* arg : args.subspan(3)) {
        std::vector<uint8_t> bytes;
        apdus.push_back(withoutBlanks(arg));
        if (!parseHexArgument(apdus.back(), bytes)) return usage();
    }
    return withReader(options, args[0], args[1],
                      [&](Session& session) { return exchangeApdus(session, seat, apdus); });
}

// ---- mifare PORT PARAM SECTOR KEYHEX [VALUE [INCREMENT]]

struct MifareRequest {
    uint32_t sector = 0;
    // Stays text because ztMifareAuthHex takes the key in hex; runMifare has already checked that
    // it decodes to six bytes.
    std::string keyHex;
    int32_t value = kDefaultValue;
    int32_t increment = kDefaultIncrement;
};

inline bool activateCard(Session& session) {
    uint16_t cardType = 0;
    char text[32];
    const int32_t requested = ztRequest(session.Handle(), kMifareWakeUpAll, &cardType);
    std::snprintf(text, sizeof text, "ATQA %04X", cardType);
    if (!session.Report("ztRequest(0x52)", requested, text)) return false;

    std::vector<uint8_t> uid(ZT_UID_SIZE);
    uint16_t atqa = 0;
    uint8_t sak = 0;
    const int32_t opened = ztOpenCard_EXT(session.Handle(), kMifareWakeUpAll, uid.data(), &atqa, &sak);
    std::snprintf(text, sizeof text, "  ATQA %04X  SAK %02X", atqa, sak);
    // A positive result is the UID's length in bytes. Errors become 0 here, since a negative
    // number cast to size_t would send hexOf far past the buffer.
    const std::size_t uidLength = opened > 0 ? static_cast<std::size_t>(opened) : 0;
    return session.Report("ztOpenCard_EXT(0x52)", opened, "UID " + hexOf(uid.data(), uidLength, "") + text);
}

inline bool readBlock(Session& session, uint32_t block) {
    std::vector<uint8_t> data(ZT_MIFARE_BLOCK_SIZE);
    const int32_t result = ztMifareRead(session.Handle(), block, data.data());
    const std::size_t length = result > 0 ? static_cast<std::size_t>(result) : 0;
    return session.Report("ztMifareRead(block " + std::to_string(block) + ")", result, hexOf(data.data(), length));
}

// Overwrites the block with a value, adds to it and reads it back: the defaults 100 and 25 should
// show 125.
inline bool useValueBlock(Session& session, uint32_t block, const MifareRequest& request) {
    const std::string at = "(block " + std::to_string(block);
    int32_t value = 0;
    if (!session.Report("ztMifareInitVal" + at + ", " + std::to_string(request.value) + ")",
                        ztMifareInitVal(session.Handle(), block, request.value)) ||
        !session.Report("ztMifareIncrement" + at + ", " + std::to_string(request.increment) + ")",
                        ztMifareIncrement(session.Handle(), block, request.increment)))
        return false;
    // Called in a statement of its own because C++ leaves the order of argument evaluation open:
    // inside the Report call, the value could be turned into text before it was read.
    const int32_t read = ztMifareReadVal(session.Handle(), block, &value);
    return session.Report("ztMifareReadVal" + at + ")", read, "value " + std::to_string(value));
}

// The order matters: a card must be selected before it can authenticate, and the sector must be
// authenticated before its blocks are used. The sector's first block is only read, while the one
// after it is overwritten; for sector 1 these are blocks 4 and 5.
inline bool workWithMifare(Session& session, const MifareRequest& request) {
    const std::string sector = std::to_string(request.sector);
    const int32_t first = ztMifareBlockAbs(request.sector);
    // The sector argument may be any 32-bit number, so a refusal by the library has to stop here,
    // before the negative result is cast to a block number.
    if (!session.Report("ztMifareBlockAbs(" + sector + ")", first, "first block " + std::to_string(first)))
        return false;
    const uint32_t block = static_cast<uint32_t>(first);
    return activateCard(session) &&
           session.Report("ztMifareAuthHex(key A, sector " + sector + ", " + request.keyHex + ")",
                          ztMifareAuthHex(session.Handle(), kMifareKeyA, request.sector, request.keyHex.c_str())) &&
           readBlock(session, block) && useValueBlock(session, block + 1, request) &&
           session.Report("ztHalt", ztHalt(session.Handle()));
}

inline int runMifare(const Options& options, Args args) {
    MifareRequest request;
    std::vector<uint8_t> key;
    // The count is tested first, which keeps the args[] accesses behind it in range. VALUE and
    // INCREMENT are parsed only when given; otherwise the defaults stay.
    if (args.size() < 4 || args.size() > 6 || !parseUnsigned(args[2], UINT32_MAX, request.sector) ||
        !parseHexOfSize(args[3], kMifareKeySize, key) || (args.size() > 4 && !parseSigned(args[4], request.value)) ||
        (args.size() > 5 && !parseSigned(args[5], request.increment)))
        return usage();
    request.keyHex = args[3];
    return withReader(options, args[0], args[1],
                      [&](Session& session) { return workWithMifare(session, request); });
}

// ---- sle4442 PORT PARAM PSCHEX ADDRESS DATAHEX

struct MemoryRequest {
    std::vector<uint8_t> psc;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

inline bool readMemory(Session& session, uint32_t address, std::size_t length) {
    std::vector<uint8_t> bytes(length);
    const int32_t result =
        ztRead4442(session.Handle(), address, static_cast<uint32_t>(length), bytes.data());
    const std::size_t got = result > 0 ? static_cast<std::size_t>(result) : 0;
    return session.Report("ztRead4442(" + std::to_string(address) + ", " + std::to_string(length) + ")", result,
                          hexOf(bytes.data(), got));
}

inline bool showErrorCounter(Session& session) {
    int32_t counter = 0;
    const int32_t result = ztGetErrorCounter4442(session.Handle(), &counter);
    return session.Report("ztGetErrorCounter4442", result, "attempts left " + std::to_string(counter));
}

// Reads the old bytes, presents the PSC, writes, and reads the same range again to show the
// effect. The PSC has to come before the write, as an SLE4442 refuses changes without it. Wrong
// attempts use up the card's error counter, which is therefore shown on both sides of the
// verification.
inline bool workWithSle4442(Session& session, const MemoryRequest& request) {
    const std::size_t length = request.data.size();
    return showErrorCounter(session) && readMemory(session, request.address, length) &&
           session.Report("ztVerifyPassword4442(" + hexOf(request.psc.data(), request.psc.size(), "") + ")",
                          ztVerifyPassword4442(session.Handle(), request.psc.data())) &&
           showErrorCounter(session) &&
           session.Report("ztWrite4442(" + std::to_string(request.address) + ", " +
                              hexOf(request.data.data(), length, "") + ")",
                          ztWrite4442(session.Handle(), request.address, static_cast<uint32_t>(length),
                                      request.data.data())) &&
           readMemory(session, request.address, length);
}

inline int runSle4442(const Options& options, Args args) {
    MemoryRequest request;
    // The PSC must be exactly six hex digits. The data's length also sets how much is read before
    // and after the write.
    if (args.size() != 5 || !parseHexOfSize(args[2], kSle4442PscSize, request.psc) ||
        !parseUnsigned(args[3], kMemoryAddressMax, request.address) || !parseHexArgument(args[4], request.data) ||
        request.data.size() > kMemoryWriteMax)
        return usage();
    return withReader(options, args[0], args[1],
                      [&](Session& session) { return workWithSle4442(session, request); });
}

// ---- config PORT PARAM OFFSET LENGTH

inline void printDump(const uint8_t* bytes, std::size_t count, uint32_t offset) {
    // The last row may be short: 20 bytes print as rows of 16 and 4, and a count of 0 prints
    // nothing.
    for (std::size_t row = 0; row < count; row += kDumpRowSize) {
        const std::size_t n = std::min(kDumpRowSize, count - row);
        // Rows are labelled with the position in the configuration area, not in the buffer: a read
        // from offset 32 starts at 0020.
        std::printf("      %04zX: %s\n", offset + row, hexOf(bytes + row, n).c_str());
    }
}

inline int runConfig(const Options& options, Args args) {
    uint32_t offset = 0;
    uint32_t length = 0;
    // A length of 0 parses as a number, so it needs its own refusal.
    if (args.size() != 4 || !parseUnsigned(args[2], UINT32_MAX, offset) ||
        !parseUnsigned(args[3], kConfigReadMax, length) || length == 0)
        return usage();
    return withReader(options, args[0], args[1], [&](Session& session) {
        std::vector<uint8_t> bytes(length);
        const int32_t result = ztDevReadConfig(session.Handle(), offset, length, bytes.data());
        const std::size_t got = result > 0 ? static_cast<std::size_t>(result) : 0;
        const bool done = session.Report(
            "ztDevReadConfig(" + std::to_string(offset) + ", " + std::to_string(length) + ")", result,
            std::to_string(got) + " bytes");
        // Runs after Report so that the rows stand below the call's line; a failed read has got =
        // 0 and adds none.
        printDump(bytes.data(), got, offset);
        return done;
    });
}

// ---- usb

inline int runUsb(const Options&, Args args) {
    if (!args.empty()) return usage();
    std::vector<char> list(ZT_USB_LIST_SIZE, '\0');
    const int32_t count = ztDevGetUsbList(list.data());
    printResultLine("ztDevGetUsbList", count, count < 0 ? codeText(count) : std::to_string(count) + " reader(s)");
    // The count is capped by the slots that fit in the list, so a larger answer cannot lead past
    // the buffer, and a negative one skips the loop. Slots are 50 bytes apart and numbered from 1
    // on screen; the precision of 49 keeps an unterminated name from running into the next slot.
    for (int32_t slot = 0; slot < count && slot < static_cast<int32_t>(ZT_USB_LIST_SIZE / kUsbSlotSize); ++slot)
        std::printf("      USB%d  %.49s\n", slot + 1, list.data() + slot * kUsbSlotSize);
    // Finding no readers counts as success; only a negative result is an error.
    return count < 0 ? kExitLibraryError : kExitOk;
}

}  // namespace ztreader
