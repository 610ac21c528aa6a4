/*
 * Each operation draws the numbers it needs from the session's input, calls one reader export with
 * the session's handle and, where the export fills a text or byte buffer, passes the result to
 * that buffer's check. The operations share only the session, and each read uses up input, so the
 * order of reads decides what a saved input does. A table pairs every operation with a name, and
 * DeviceOperations hands that table out.
 */
#include "device_operations.h"

#include <cstdint>
#include <string>

#include "bounded.h"
#include "common/result_codes.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Configuration reads and writes longer than a few chunks add nothing.
constexpr uint16_t kLongestConfigAccess = 2048;

template <auto Export>
void text(Session& s, std::size_t size, const char* what) {
    Bounded<char> out(size);
    out.CheckText(Export(s.handle, out.get()), what);
}

// For exports whose result is not the length of the text: the false keeps CheckText from comparing
// the two.
template <auto Export>
void compactText(Session& s, std::size_t size, const char* what) {
    Bounded<char> out(size);
    out.CheckText(Export(s.handle, out.get()), what, false);
}

void readConfig(Session& s) {
    const uint16_t offset = s.input.U16();
    // The remainder gives 0 to 2047: an input word of 0x1805 becomes 5. The offset stays at full
    // width, so offset 0xFFF0 with length 0x20 asks for a range that ends past 0xFFFF.
    const uint16_t length = s.input.U16() % kLongestConfigAccess;
    Bounded<> out(length);
    out.CheckCount(ztDevReadConfig(s.handle, offset, length, out.get()), "ztDevReadConfig");
}

void writeConfig(Session& s) {
    const uint16_t offset = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestConfigAccess;
    const Bytes data(length, 0x5A);
    ztDevWriteConfig(s.handle, offset, length, data.data());
}

void cardStatus(Session& s) {
    int32_t status = 0;
    ztGetCardStatus(s.handle, s.input.Byte(), &status);
}

void pinInputExt(Session& s) {
    // Declarators run from left to right. Reads placed inside the call would have no fixed order,
    // and one input could then mean different arguments under another compiler.
    const uint8_t timeout = s.input.Byte(), prompt = s.input.Byte(), mode = s.input.Byte();
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    out.CheckText(ztPassGetInputExt(s.handle, timeout, prompt, mode, out.get()), "ztPassGetInputExt");
}

void pinInput(Session& s) {
    const uint8_t timeout = s.input.Byte(), second = s.input.Byte(), third = s.input.Byte();
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    out.CheckText(ztPassGetInput(s.handle, timeout, second, third, out.get()), "ztPassGetInput", false);
}

void pinStart(Session& s) {
    const uint8_t timeout = s.input.Byte(), second = s.input.Byte(), third = s.input.Byte();
    ztPassIn(s.handle, timeout, second, third);
}

// Writes its text on failure too (the keys pressed so far, or nothing),
// unless no reader has the handle.
void pinPoll(Session& s) {
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    const int32_t result = ztPassGet(s.handle, out.get());
    if (result == ErrInvalidHandle) {
        out.CheckFailureUntouched(result, "ztPassGet");
        return;
    }
    Trace("ztPassGet", result);
    // An error code is no text length, so the length is compared only when the result is not
    // negative.
    out.CheckTerminated(result, "ztPassGet", result >= 0);
}

void magCard(Session& s) {
    Bounded<> record(ZT_MAG_RECORD_SIZE);
    record.CheckFailureUntouched(ztReadMagCard(s.handle, s.input.Byte(), record.get()), "ztReadMagCard");
}

void transferMode(Session& s) { ztDevSetTransferMode(s.handle, s.input.Byte() & 1); }

void masterKeyHex(Session& s) {
    const uint8_t index = s.input.Byte();
    ztKeyPadDownLoadMasterKey(s.handle, index, s.input.Text().c_str());
}

void lcdText(Session& s) {
    const uint8_t row = s.input.Byte(), column = s.input.Byte();
    ztLcdDispInfo(s.handle, row, column, s.input.Text().c_str());
}

// The lambdas without captures fit text and compactText, which need a size and a name, to the one
// Session argument of an operation.
constexpr Operation kOperations[] = {
    {"version", [](Session& s) { text<ztDevGetHardwareVer>(s, ZT_VERSION_TEXT_SIZE, "ztDevGetHardwareVer"); }},
    {"serial", [](Session& s) { text<ztDevGetSerialNumber>(s, ZT_SERIAL_TEXT_SIZE, "ztDevGetSerialNumber"); }},
    // A handle no reader has (after an I/O error closed the transport) answers
    // 0 and the last remark read.
    {"remark", [](Session& s) { compactText<ztDevGetRemark>(s, ZT_REMARK_TEXT_SIZE, "ztDevGetRemark"); }},
    {"compact version", [](Session& s) { compactText<zt_dev_readVer>(s, ZT_VERSION_TEXT_SIZE, "zt_dev_readVer"); }},
    {"compact serial", [](Session& s) { compactText<zt_dev_readSn>(s, ZT_SERIAL_TEXT_SIZE, "zt_dev_readSn"); }},
    {"read config", readConfig},
    {"write config", writeConfig},
    {"card status", cardStatus},
    {"pin input ext", pinInputExt},
    {"pin input", pinInput},
    {"pin start", pinStart},
    {"pin poll", pinPoll},
    {"mag card", magCard},
    {"transfer mode", transferMode},
    {"master key hex", masterKeyHex},
    {"lcd text", lcdText},
};

}  // namespace

std::span<const Operation> DeviceOperations() { return kOperations; }

}  // namespace zt::fuzz
