/*
 * Checks how a version text is packed into 32 bits: major in the top byte, minor in the next,
 * build in the low 16.
 */
#include <gtest/gtest.h>

#include "vendor_version.h"

namespace {

// Numbers too large for their field stop at its maximum: 999 gives 0xFF, 99999 gives 0xFFFF.
TEST(VendorVersion, TheFirstDottedNumberOfTheTextAsMajorMinorBuild) {
    const struct {
        const char* text;
        uint32_t dword;
    } cases[] = {
        {"ZT-RP WINE V1.00", 0x01000000},
        {"DP V2.3.15", 0x0203000F},
        {"V10.20", 0x0A140000},
        {"3", 0x03000000},
        {"V1.", 0x01000000},
        {"V999.1.99999", 0xFF01FFFF},
        {"RP reader", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(zt::pcsc::VendorVersionDword(c.text), c.dword) << c.text;
}

}  // namespace
