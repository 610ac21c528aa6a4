// What a slot tells PC/SC applications about the reader's PIN pad and
// display (PC/SC Part 10): the feature list with the control code of each
// feature, and the two property answers. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "pin_block.h"

namespace zt::pcsc {

// Each feature is reached by a control code of its own, made from its tag
// as the CCID driver makes its codes, so that tools that know them decode
// them.
uint32_t FeatureCode(uint8_t tag);

// TLV records of 6 bytes: tag, 4, the control code big-endian. The PIN
// features only on a slot whose card a person types a PIN for.
Bytes FeatureList(bool pinPad);

struct UsbIds {
    uint16_t vendor;
    uint16_t product;
};

struct PadProperties {
    uint8_t lcdLines;
    uint8_t lcdCharacters;  // 8x16 cells a line
    PadDigits digits;
    std::string firmware;        // the reader's version text
    std::optional<UsbIds> usb;   // USB readers only
};

// PIN_PROPERTIES_STRUCTURE: wLcdLayout, bEntryValidationCondition, bTimeOut2.
Bytes PinProperties(const PadProperties& pad);
// The TLV properties; integers little-endian, the firmware text without a
// terminating zero.
Bytes TlvProperties(const PadProperties& pad);

}  // namespace zt::pcsc
