// RP device operations that are one command each: peripherals, identity
// texts, card presence and the commands whose answers go to the caller as
// they are.
#include <utility>

#include "command/rp_codes.h"
#include "display/lcd_render.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;
using rpdevice::Send;
using rpdevice::SendOnly;

// Text outputs of this reader generation grow: the answer is added after
// whatever the caller's text already holds.
int32_t appendAnswerText(Reader& reader, uint32_t code, Bytes request, std::string& text) {
    rpdevice::Answer answer = Send(reader, code, std::move(request));
    if (answer.result < 0) return answer.result;
    text.append(answer.data.begin(), answer.data.end());
    return answer.result;
}

// The four LED switches travel as bits 3 to 0 of one byte.
uint8_t ledBits(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint8_t>(((a * 2 | b) * 2 | c) * 2 | d);
}

}  // namespace

int32_t ReaderRP::RFControl(uint8_t mode) { return SendOnly(*this, rp::kRFControl, {mode}); }

int32_t ReaderRP::VoiceControl(uint8_t voice) { return SendOnly(*this, rp::kVoiceControl, {voice}); }

int32_t ReaderRP::LcdDispInfo(uint8_t line, uint8_t column, const std::string& text) {
    Bytes glyphs;
    if (!display::RenderGlyphs(text, glyphs)) return ErrNotGb2312;
    Bytes request{line, column};
    request.insert(request.end(), glyphs.begin(), glyphs.end());
    return SendOnly(*this, rp::kLcdDispInfo, std::move(request));
}

int32_t ReaderRP::LcdDispFixedInfo(uint8_t a, uint8_t b, uint8_t c) {
    return SendOnly(*this, rp::kLcdDispFixedInfo, {a, b, c});
}

int32_t ReaderRP::LcdClear(uint8_t line) { return SendOnly(*this, rp::kLcdClear, {line}); }

int32_t ReaderRP::LcdCtlBackLight(uint8_t on) { return SendOnly(*this, rp::kLcdCtlBackLight, {on}); }

int32_t ReaderRP::GetHardwareVer(std::string& text) {
    return appendAnswerText(*this, rp::kGetHardwareVer, {}, text);
}

int32_t ReaderRP::GetRemark(std::string& text) {
    return appendAnswerText(*this, rp::kRemark, {rp::kRemarkRead}, text);
}

int32_t ReaderRP::GetSerialNumber(std::string& text) {
    return appendAnswerText(*this, rp::kGetSerialNumber, {}, text);
}

int32_t ReaderRP::GetCardStatus(uint8_t, int32_t& status) {
    // One presence byte covers the reader; the seat is not part of the request.
    rpdevice::Answer answer = Send(*this, rp::kGetCardStatus);
    if (answer.result < 0) return answer.result;
    if (answer.data.empty()) return ErrFrameFormat;
    status = answer.data[0];
    return answer.result;
}

int32_t ReaderRP::Beep(uint8_t a, uint8_t b, uint8_t c) { return SendOnly(*this, rp::kBeep, {a, b, c}); }

int32_t ReaderRP::Led(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return SendOnly(*this, rp::kLed, {ledBits(a, b, c, d)});
}

int32_t ReaderRP::DeviceCommand91() { return SendOnly(*this, rp::kDeviceCommand91); }

int32_t ReaderRP::RfCommand4E() { return SendOnly(*this, rp::kRfCommand4E); }

int32_t ReaderRP::GetRandom(Bytes& random) { return rpdevice::Fetch(*this, rp::kGetRandom, {}, random); }

int32_t ReaderRP::DeviceQuery86(Bytes& answer) {
    return rpdevice::Fetch(*this, rp::kDeviceQuery86, {}, answer);
}

}  // namespace zt::reader
