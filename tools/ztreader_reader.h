// ztreader: the subcommands that work with a reader (or the simulator) through
// the public interface: identity, contact cards, Mifare Classic, SLE4442,
// the configuration area and the list of USB readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ztReader.h"
#include "ztreader_session.h"
#include "ztreader_text.h"

namespace ztreader {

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
constexpr uint32_t kMifareSectorMax = 39;  // a 4K card: 32 sectors of 4 blocks, 8 of 16
constexpr std::size_t kDumpRowSize = 16;
constexpr std::size_t kSle4442PscSize = 3;
constexpr int32_t kDefaultValue = 100;
constexpr int32_t kDefaultIncrement = 25;
constexpr uint32_t kSeatMax = 5;  // 0 the card seat, 1 to 5 the SAM seats

// A serial port needs its baud rate; only USB readers may leave PARAM out.
inline bool isUsbPort(std::string_view port) {
    return port.size() >= 3 && (port.substr(0, 3) == "USB" || port.substr(0, 3) == "usb");
}

inline const char* paramArgument(const char* port, const char* param) {
    if (!isUsbPort(port) && *param == '\0')
        throw BadArgument{"PARAM: the serial port " + std::string(port) +
                          " needs its baud rate (1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200)"};
    return param;
}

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
    bool everyReader;     // false: readers of the older generation do not have it
    const char* finding;  // its key in the JSON object
};

constexpr TextQuery kIdentity[] = {
    {"ztDevGetHardwareVer", ztDevGetHardwareVer, ZT_VERSION_TEXT_SIZE, true, "hardware_version"},
    {"ztDevGetSerialNumber", ztDevGetSerialNumber, ZT_SERIAL_TEXT_SIZE, true, "serial_number"},
    {"ztDevGetRemark", ztDevGetRemark, ZT_REMARK_TEXT_SIZE, false, "remark"},
};

// Answers false when a query failed; `olderReader` becomes true when the
// reader has no remark, as the DP generation has none.
inline bool showIdentity(Session& session, bool& olderReader) {
    for (const TextQuery& query : kIdentity) {
        Text text(query.size);
        const int32_t result = query.get(session.Handle(), text.data());
        const std::string value = quoted(text.str());
        const bool went = query.everyReader ? session.Report(query.call, result, value)
                                            : session.ReportIfOffered(query.call, result, value);
        if (!went) return false;
        if (result >= 0) session.Findings().Set(query.finding, text.str());
        if (!query.everyReader && result == kCommandUnsupported) olderReader = true;
    }
    return true;
}

// What the card-status value says. RP readers answer a byte of presence
// bits; DP readers answer 0 (no card), 1 (a card) or 2 (a card with power).
struct StatusBit {
    unsigned bit;
    const char* meaning;
};

constexpr StatusBit kRpStatusBits[] = {
    {0x01, "a contact card in the card seat"},
    {0x02, "a contactless card in the field"},
    {0x04, "a memory card in the contact seat"},
};

constexpr const char* kDpStates[] = {"no card", "a card", "a card with power"};

inline std::vector<std::string> cardStatusMeaning(int32_t status, bool olderReader) {
    if (olderReader) {
        if (status >= 0 && status <= 2) return {kDpStates[status]};
        return {"a value DP readers do not answer"};
    }
    std::vector<std::string> meaning;
    unsigned rest = static_cast<unsigned>(status) & 0xFFu;
    for (const StatusBit& known : kRpStatusBits) {
        if (rest & known.bit) meaning.push_back(known.meaning);
        rest &= ~known.bit;
    }
    if (rest != 0) {
        char other[48];
        std::snprintf(other, sizeof other, "bits 0x%02X of no known meaning", rest);
        meaning.push_back(other);
    }
    if (meaning.empty()) meaning.push_back("no card");
    return meaning;
}

inline bool showCardStatus(Session& session, uint8_t seat, bool olderReader) {
    int32_t status = 0;
    const int32_t result = ztGetCardStatus(session.Handle(), seat, &status);
    const std::vector<std::string> meaning = cardStatusMeaning(status, olderReader);
    char value[32];
    std::snprintf(value, sizeof value, "status 0x%02X: ", static_cast<unsigned>(status));
    std::string explained = value;
    for (std::size_t i = 0; i < meaning.size(); ++i) explained += (i ? ", " : "") + meaning[i];
    if (result >= 0)
        session.Findings().Set("card_status", {{"seat", seat}, {"value", status}, {"meaning", meaning}});
    return session.Report("ztGetCardStatus(seat " + std::to_string(seat) + ")", result, explained);
}

inline int runInfo(const Options& options, Args args) {
    expectArguments(args, 1, 2);
    const char* param = paramArgument(args[0], args.size() == 2 ? args[1] : "");
    return withReader("info", options, args[0], param, [](Session& session) {
        bool olderReader = false;
        return showIdentity(session, olderReader) && showCardStatus(session, 0, olderReader);
    });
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

inline bool exchangeApdus(Session& session, uint8_t seat, const std::vector<std::string>& apdus) {
    const std::string onSeat = "(seat " + std::to_string(seat);
    Record& findings = session.Findings();
    findings.Set("seat", seat);
    Text atr(ZT_ATR_HEX_SIZE);
    const int32_t reset = ztSmartCardReset_HEX(session.Handle(), seat, atr.data());
    if (!session.Report("ztSmartCardReset_HEX" + onSeat + ")", reset, "ATR " + atr.str())) return false;
    findings.Set("atr", atr.str());
    Json responses = Json::array();
    bool all = true;
    for (const std::string& apdu : apdus) {
        Text response(ZT_RESPONSE_HEX_SIZE);
        const int32_t result = ztSmartCardCommand_HEX(session.Handle(), seat, apdu.c_str(), response.data());
        all = session.Report("ztSmartCardCommand_HEX" + onSeat + ", " + apdu + ")", result,
                             describeResponse(response.str()));
        if (!all) break;
        const std::string hex = response.str();
        const std::size_t dataLength = hex.size() >= 4 ? hex.size() - 4 : 0;
        responses.push_back({{"apdu", apdu}, {"data", hex.substr(0, dataLength)}, {"sw", hex.substr(dataLength)}});
    }
    findings.Set("responses", std::move(responses));
    return all && session.Report("ztSmartCardPowerDown" + onSeat + ")", ztSmartCardPowerDown(session.Handle(), seat));
}

inline int runApdu(const Options& options, Args args) {
    expectArguments(args, 4, SIZE_MAX);
    const char* param = paramArgument(args[0], args[1]);
    const auto seat = static_cast<uint8_t>(
        unsignedArgument("SEAT", args[2], kSeatMax, "0 (the card seat) to 5 (a SAM seat)"));
    std::vector<std::string> apdus;
    for (const char* arg : args.subspan(3)) {
        std::vector<uint8_t> bytes;
        apdus.push_back(withoutBlanks(arg));
        if (!parseHexArgument(apdus.back(), bytes))
            refuse("APDUHEX", arg, "an APDU in pairs of hexadecimal digits (blanks allowed)");
    }
    return withReader("apdu", options, args[0], param,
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
    const std::size_t uidLength = opened > 0 ? static_cast<std::size_t>(opened) : 0;
    if (opened > 0)
        session.Findings().Set("card", {{"uid", hexOf(uid.data(), uidLength, "")}, {"atqa", atqa}, {"sak", sak}});
    return session.Report("ztOpenCard_EXT(0x52)", opened, "UID " + hexOf(uid.data(), uidLength, "") + text);
}

inline bool readBlock(Session& session, uint32_t block) {
    std::vector<uint8_t> data(ZT_MIFARE_BLOCK_SIZE);
    const int32_t result = ztMifareRead(session.Handle(), block, data.data());
    const std::size_t length = result > 0 ? static_cast<std::size_t>(result) : 0;
    if (result >= 0) session.Findings().Set("block", {{"number", block}, {"data", hexOf(data.data(), length, "")}});
    return session.Report("ztMifareRead(block " + std::to_string(block) + ")", result, hexOf(data.data(), length));
}

inline bool useValueBlock(Session& session, uint32_t block, const MifareRequest& request) {
    const std::string at = "(block " + std::to_string(block);
    int32_t value = 0;
    if (!session.Report("ztMifareInitVal" + at + ", " + std::to_string(request.value) + ")",
                        ztMifareInitVal(session.Handle(), block, request.value)) ||
        !session.Report("ztMifareIncrement" + at + ", " + std::to_string(request.increment) + ")",
                        ztMifareIncrement(session.Handle(), block, request.increment)))
        return false;
    const int32_t read = ztMifareReadVal(session.Handle(), block, &value);
    if (read >= 0) session.Findings().Set("value_block", {{"number", block}, {"value", value}});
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
    expectArguments(args, 4, 6);
    MifareRequest request;
    const char* param = paramArgument(args[0], args[1]);
    request.sector = unsignedArgument("SECTOR", args[2], kMifareSectorMax, "a sector from 0 to 39");
    hexOfSizeArgument("KEYHEX", args[3], kMifareKeySize, "a key of 6 bytes: 12 hexadecimal digits");
    request.keyHex = args[3];
    if (args.size() > 4) request.value = signedArgument("VALUE", args[4]);
    if (args.size() > 5) request.increment = signedArgument("INCREMENT", args[5]);
    return withReader("mifare", options, args[0], param,
                      [&](Session& session) { return workWithMifare(session, request); });
}

// ---- sle4442 PORT PARAM PSCHEX ADDRESS DATAHEX

struct MemoryRequest {
    std::vector<uint8_t> psc;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

inline bool readMemory(Session& session, uint32_t address, std::size_t length, const char* finding) {
    std::vector<uint8_t> bytes(length);
    const int32_t result =
        ztRead4442(session.Handle(), address, static_cast<uint32_t>(length), bytes.data());
    const std::size_t got = result > 0 ? static_cast<std::size_t>(result) : 0;
    if (result >= 0) session.Findings().Set(finding, {{"address", address}, {"data", hexOf(bytes.data(), got, "")}});
    return session.Report("ztRead4442(" + std::to_string(address) + ", " + std::to_string(length) + ")", result,
                          hexOf(bytes.data(), got));
}

inline bool showErrorCounter(Session& session) {
    int32_t counter = 0;
    const int32_t result = ztGetErrorCounter4442(session.Handle(), &counter);
    if (result >= 0) session.Findings().Set("attempts_left", counter);
    return session.Report("ztGetErrorCounter4442", result, "attempts left " + std::to_string(counter));
}

inline bool workWithSle4442(Session& session, const MemoryRequest& request) {
    const std::size_t length = request.data.size();
    return showErrorCounter(session) && readMemory(session, request.address, length, "read") &&
           session.Report("ztVerifyPassword4442(" + hexOf(request.psc.data(), request.psc.size(), "") + ")",
                          ztVerifyPassword4442(session.Handle(), request.psc.data())) &&
           showErrorCounter(session) &&
           session.Report("ztWrite4442(" + std::to_string(request.address) + ", " +
                              hexOf(request.data.data(), length, "") + ")",
                          ztWrite4442(session.Handle(), request.address, static_cast<uint32_t>(length),
                                      request.data.data())) &&
           readMemory(session, request.address, length, "read_back");
}

inline int runSle4442(const Options& options, Args args) {
    expectArguments(args, 5, 5);
    MemoryRequest request;
    const char* param = paramArgument(args[0], args[1]);
    request.psc = hexOfSizeArgument("PSCHEX", args[2], kSle4442PscSize, "a PSC of 3 bytes: 6 hexadecimal digits");
    request.address = unsignedArgument("ADDRESS", args[3], kMemoryAddressMax, "an address from 0 to 65535");
    request.data = hexArgument("DATAHEX", args[4], "1 to 256 bytes in pairs of hexadecimal digits");
    if (request.data.size() > kMemoryWriteMax)
        refuse("DATAHEX", args[4], "1 to 256 bytes in pairs of hexadecimal digits");
    return withReader("sle4442", options, args[0], param,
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
    expectArguments(args, 4, 4);
    const char* param = paramArgument(args[0], args[1]);
    const uint32_t offset = unsignedArgument("OFFSET", args[2], UINT32_MAX, "an offset from 0 to 4294967295");
    const uint32_t length = unsignedArgument("LENGTH", args[3], kConfigReadMax, "a length from 1 to 65536");
    if (length == 0) refuse("LENGTH", args[3], "a length from 1 to 65536");
    return withReader("config", options, args[0], param, [&](Session& session) {
        std::vector<uint8_t> bytes(length);
        const int32_t result = ztDevReadConfig(session.Handle(), offset, length, bytes.data());
        const std::size_t got = result > 0 ? static_cast<std::size_t>(result) : 0;
        if (result >= 0) session.Findings().Set("config", {{"offset", offset}, {"data", hexOf(bytes.data(), got, "")}});
        const bool done = session.Report(
            "ztDevReadConfig(" + std::to_string(offset) + ", " + std::to_string(length) + ")", result,
            std::to_string(got) + " bytes");
        if (!options.json) printDump(bytes.data(), got, offset);
        return done;
    });
}

// ---- usb

inline int runUsb(const Options& options, Args args) {
    expectArguments(args, 0, 0);
    Record record("usb", options);
    std::vector<char> list(ZT_USB_LIST_SIZE, '\0');
    const int32_t count = ztDevGetUsbList(list.data());
    record.Call("ztDevGetUsbList", count, count < 0 ? "" : std::to_string(count) + " reader(s)");
    Json readers = Json::array();
    for (int32_t slot = 0; slot < count && slot < static_cast<int32_t>(ZT_USB_LIST_SIZE / kUsbSlotSize); ++slot) {
        const std::string serial(list.data() + slot * kUsbSlotSize, strnlen(list.data() + slot * kUsbSlotSize,
                                                                              kUsbSlotSize - 1));
        readers.push_back({{"port", "USB" + std::to_string(slot + 1)}, {"serial_number", serial}});
        if (!options.json) std::printf("      USB%d  %s\n", slot + 1, serial.c_str());
    }
    record.Set("readers", std::move(readers));
    return record.Finish(count < 0 ? kExitLibraryError : kExitOk);
}

}  // namespace ztreader
