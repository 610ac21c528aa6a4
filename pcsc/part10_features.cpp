/*
 * Builds byte-string answers from a constant feature table and the PadProperties passed in,
 * keeping nothing between calls. FeatureList walks the table and has FeatureCode turn a tag into
 * the control code of its record. PinProperties and TlvProperties both take the display size from
 * lcdLayout, so the fixed structure and the TLV records agree.
 */
#include "part10_features.h"

extern "C" {
#include <reader.h>
}

#include <algorithm>

namespace zt::pcsc {
namespace {

constexpr uint32_t kFeatureCodeBase = 0x330000;
constexpr uint8_t kCodeLength = 4;
// The firmware text is cut where a TLV length byte ends.
constexpr std::size_t kMostValue = 0xFF;

struct Feature {
    uint8_t tag;
    bool needsPinPad;
};

constexpr Feature kFeatures[] = {
    {FEATURE_VERIFY_PIN_DIRECT, true},   {FEATURE_MODIFY_PIN_DIRECT, true}, {FEATURE_IFD_PIN_PROPERTIES, true},
    {FEATURE_GET_TLV_PROPERTIES, false}, {FEATURE_CCID_ESC_COMMAND, false},
};

uint16_t lcdLayout(const PadProperties& pad) {
    // Lines go in the high byte, characters in the low one: 2 lines of 16 give 0x0210, sent
    // little-endian as 10 02.
    return static_cast<uint16_t>(pad.lcdLines << 8 | pad.lcdCharacters);
}

void appendTlv(Bytes& out, uint8_t tag, ByteView value) {
    out.push_back(tag);
    // The length is a single byte, so the caller must pass at most 255 bytes; 256 would be
    // announced as 0.
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

void appendTlv16(Bytes& out, uint8_t tag, uint16_t value) {
    Bytes field;
    appendLe16(field, value);
    appendTlv(out, tag, field);
}

}  // namespace

uint32_t FeatureCode(uint8_t tag) { return SCARD_CTL_CODE(kFeatureCodeBase + tag); }

Bytes FeatureList(bool pinPad) {
    Bytes list;
    for (const Feature& feature : kFeatures) {
        // With a PIN pad the list has five records, 30 bytes; without one the last two remain, 12
        // bytes.
        if (feature.needsPinPad && !pinPad) continue;
        list.push_back(feature.tag);
        list.push_back(kCodeLength);
        appendBe32(list, FeatureCode(feature.tag));
    }
    return list;
}

Bytes PinProperties(const PadProperties& pad) {
    Bytes answer;
    appendLe16(answer, lcdLayout(pad));
    answer.push_back(kValidateByOkKey);
    answer.push_back(0);  // one time-out for the whole entry
    return answer;
}

Bytes TlvProperties(const PadProperties& pad) {
    Bytes out;
    appendTlv16(out, PCSCv2_PART10_PROPERTY_wLcdLayout, lcdLayout(pad));
    appendTlv(out, PCSCv2_PART10_PROPERTY_bEntryValidationCondition, Bytes{kValidateByOkKey});
    appendTlv(out, PCSCv2_PART10_PROPERTY_bTimeOut2, Bytes{0});
    appendTlv16(out, PCSCv2_PART10_PROPERTY_wLcdMaxCharacters, pad.lcdCharacters);
    appendTlv16(out, PCSCv2_PART10_PROPERTY_wLcdMaxLines, pad.lcdLines);
    appendTlv(out, PCSCv2_PART10_PROPERTY_bMinPINSize, Bytes{pad.digits.fewest});
    appendTlv(out, PCSCv2_PART10_PROPERTY_bMaxPINSize, Bytes{pad.digits.most});
    // A longer text would get a wrapped length byte, and a parser would take the rest of it for
    // further records.
    const std::size_t textLength = std::min(pad.firmware.size(), kMostValue);
    appendTlv(out, PCSCv2_PART10_PROPERTY_sFirmwareID,
              ByteView(reinterpret_cast<const uint8_t*>(pad.firmware.data()), textLength));
    // Short APDUs only.
    Bytes noExtended;
    appendLe32(noExtended, 0);
    appendTlv(out, PCSCv2_PART10_PROPERTY_dwMaxAPDUDataSize, noExtended);
    if (pad.usb) {
        appendTlv16(out, PCSCv2_PART10_PROPERTY_wIdVendor, pad.usb->vendor);
        appendTlv16(out, PCSCv2_PART10_PROPERTY_wIdProduct, pad.usb->product);
    }
    return out;
}

}  // namespace zt::pcsc
