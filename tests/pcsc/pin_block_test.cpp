// The PC/SC Part 10 PIN structures and the APDUs the PIN goes into: a table
// of structures with the APDU each must give, and structures that lie.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pin_block.h"

namespace zt::pcsc {
namespace {

constexpr PadDigits kPad{4, 12};

struct Shape {
    uint8_t format;
    uint8_t block;
    uint8_t length;
    uint8_t minDigits = 4;
    uint8_t maxDigits = 8;
    uint8_t validation = 0x02;
};

void appendHeader(Bytes& s, const Shape& shape) {
    s.push_back(0x1E);  // bTimerOut
    s.push_back(0x00);  // bTimerOut2
    s.push_back(shape.format);
    s.push_back(shape.block);
    s.push_back(shape.length);
}

void appendTail(Bytes& s, uint8_t messages, std::size_t indexes, const Bytes& apdu, std::optional<uint32_t> claimed) {
    s.push_back(messages);
    appendLe16(s, 0x0409);
    s.insert(s.end(), indexes, 0x00);  // bMsgIndex
    s.insert(s.end(), 3, 0x00);        // bTeoPrologue
    appendLe32(s, claimed.value_or(static_cast<uint32_t>(apdu.size())));
    s.insert(s.end(), apdu.begin(), apdu.end());
}

Bytes verifyStructure(const Shape& shape, const Bytes& apdu, std::optional<uint32_t> claimed = std::nullopt) {
    Bytes s;
    appendHeader(s, shape);
    s.push_back(shape.maxDigits);
    s.push_back(shape.minDigits);
    s.push_back(shape.validation);
    appendTail(s, 0x01, 1, apdu, claimed);
    return s;
}

Bytes modifyStructure(const Shape& shape, uint8_t offsetOld, uint8_t offsetNew, uint8_t confirm, const Bytes& apdu) {
    Bytes s;
    appendHeader(s, shape);
    s.push_back(offsetOld);
    s.push_back(offsetNew);
    s.push_back(shape.maxDigits);
    s.push_back(shape.minDigits);
    s.push_back(confirm);
    s.push_back(shape.validation);
    appendTail(s, 0x03, 3, apdu, std::nullopt);
    return s;
}

Bytes h(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A verification as the pad would make it; empty when it refuses the structure.
std::optional<Bytes> verified(const Bytes& structure, const std::string& pin) {
    const std::optional<PinVerify> verify = ParsePinVerify(structure);
    if (!verify) return std::nullopt;
    const std::optional<PadDigits> digits = DigitsAllowed(verify->format, verify->apdu, 0, kPad, true);
    if (!digits || pin.size() < digits->fewest || pin.size() > digits->most) return std::nullopt;
    Bytes apdu = verify->apdu;
    PlacePin(verify->format, pin, 0, apdu);
    return apdu;
}

struct VerifyCase {
    const char* what;
    Shape shape;
    const char* apdu;
    const char* pin;
    const char* sent;
};

TEST(PinBlock, VerifyStructuresGiveTheirApdus) {
    const VerifyCase cases[] = {
        {"ASCII, 8-byte block filled with FF", {0x82, 0x08, 0x00}, "0020000108FFFFFFFFFFFFFFFF", "1234",
         "00200001083132333 4FFFFFFFF"},
        {"BCD with a 4-bit length (ISO 9564 format 2)", {0x41, 0x48, 0x04}, "002000010820FFFFFFFFFFFFFF", "1234",
         "00200001082412 34FFFFFFFFFF"},
        {"ASCII, the block just the PIN: Lc set", {0x82, 0x00, 0x00}, "00200001", "1234", "002000010431323334"},
        {"ASCII, variable, Lc 00 in the template", {0x82, 0x00, 0x00}, "0020000100", "123456",
         "0020000106313233343536"},
        {"binary, right justified", {0x84, 0x08, 0x00}, "00200081080000000000000000", "1234",
         "00200081080000000001020304"},
        {"BCD right justified, 8-bit length in byte 0", {0x8D, 0x88, 0x10}, "0020000108FFFFFFFFFFFFFFFF", "12345",
         "002000010805FFFFFFFFF12345"},
        {"BCD, variable, odd digits end in an F nibble", {0x01, 0x00, 0x00}, "00200001", "12345", "0020000103123 45F"},
        {"variable after a kept data byte, Le kept", {0x8A, 0x00, 0x00}, "0020000102AABB00", "1234",
         "0020000105AA3132333400"},
        {"ASCII after a byte length, 7 digits at most", {0x8A, 0x88, 0x10, 4, 7}, "0020000108FFFFFFFFFFFFFFFF", "4321",
         "002000010804343332 31FFFFFF"},
    };
    for (const VerifyCase& c : cases) {
        std::string sent = c.sent;
        std::erase(sent, ' ');
        const std::optional<Bytes> apdu = verified(verifyStructure(c.shape, h(c.apdu)), c.pin);
        ASSERT_TRUE(apdu) << c.what;
        EXPECT_EQ(*apdu, h(sent)) << c.what;
    }
}

TEST(PinBlock, ModifyPlacesBothPinsAtTheirOffsets) {
    const Bytes structure = modifyStructure({0x82, 0x08, 0x00}, 0, 8, 0x03, h("0024000110" + std::string(32, 'F')));
    const std::optional<PinModify> modify = ParsePinModify(structure);
    ASSERT_TRUE(modify);
    EXPECT_TRUE(modify->askCurrent);
    EXPECT_TRUE(modify->confirmNew);
    ASSERT_TRUE(DigitsAllowed(modify->format, modify->apdu, modify->offsetOld, kPad, false));
    ASSERT_TRUE(DigitsAllowed(modify->format, modify->apdu, modify->offsetNew, kPad, false));
    Bytes apdu = modify->apdu;
    PlacePin(modify->format, "1234", modify->offsetOld, apdu);
    PlacePin(modify->format, "567890", modify->offsetNew, apdu);
    EXPECT_EQ(apdu, h("002400011031323334FFFFFFFF353637383930FFFF"));

    const std::optional<PinModify> newOnly =
        ParsePinModify(modifyStructure({0x82, 0x08, 0x00}, 0, 0, 0x00, h("0024000108FFFFFFFFFFFFFFFF")));
    ASSERT_TRUE(newOnly);
    EXPECT_FALSE(newOnly->askCurrent);
    EXPECT_FALSE(newOnly->confirmNew);
}

TEST(PinBlock, StructuresThatLieAboutTheirLengthsAreRefused) {
    const Bytes apdu = h("0020000108FFFFFFFFFFFFFFFF");
    const Bytes good = verifyStructure({0x82, 0x08, 0x00}, apdu);
    ASSERT_TRUE(ParsePinVerify(good));
    EXPECT_FALSE(ParsePinVerify({}));
    EXPECT_FALSE(ParsePinVerify(ByteView(good).first(18)));
    EXPECT_FALSE(ParsePinVerify(ByteView(good).first(good.size() - 1)));  // one byte fewer than claimed
    Bytes longer = good;
    longer.push_back(0x00);
    EXPECT_FALSE(ParsePinVerify(longer));
    EXPECT_FALSE(ParsePinVerify(verifyStructure({0x82, 0x08, 0x00}, apdu, 0xFFFFFFF0u)));
    EXPECT_FALSE(ParsePinVerify(verifyStructure({0x82, 0x00, 0x00}, h("002000"))));
    EXPECT_FALSE(ParsePinVerify(verifyStructure({0x82, 0x00, 0x00}, Bytes(262, 0x00))));
    EXPECT_FALSE(ParsePinModify(ByteView(modifyStructure({0x82, 0x08, 0x00}, 0, 0, 0, apdu)).first(23)));
    // A verification structure is too short to be read as a modification.
    EXPECT_FALSE(ParsePinModify(verifyStructure({0x82, 0x00, 0x00}, h("00200001"))));
}

TEST(PinBlock, FormatsThePadOrTheTemplateCannotHonourAreRefused) {
    struct Case {
        const char* what;
        Shape shape;
        const char* apdu;
    };
    const Case cases[] = {
        {"RFU coding", {0x83, 0x08, 0x00}, "0020000108FFFFFFFFFFFFFFFF"},
        {"no OK key in the validation condition", {0x82, 0x08, 0x00, 4, 8, 0x01}, "0020000108FFFFFFFFFFFFFFFF"},
        {"minimum above maximum", {0x82, 0x08, 0x00, 8, 6}, "0020000108FFFFFFFFFFFFFFFF"},
        {"no digit allowed", {0x82, 0x08, 0x00, 0, 0}, "0020000108FFFFFFFFFFFFFFFF"},
        {"only lengths the pad does not take", {0x82, 0x08, 0x00, 1, 3}, "0020000108FFFFFFFFFFFFFFFF"},
        {"Lc says more data than the template has", {0x82, 0x08, 0x00}, "0020000108FFFF"},
        {"Lc says less data than the template has", {0x82, 0x08, 0x00}, "0020000102FFFFFFFFFFFFFFFF"},
        {"a block beyond the data", {0x82, 0x08, 0x00}, "0020000104FFFFFFFF"},
        {"a fixed block without a data field", {0x82, 0x08, 0x00}, "00200001"},
        {"more digits than the block holds", {0x82, 0x08, 0x00, 4, 12}, "0020000108FFFFFFFFFFFFFFFF"},
        {"a PIN position past the block", {0xFA, 0x08, 0x00}, "0020000108FFFFFFFFFFFFFFFF"},
        {"a length field past the block", {0x89, 0x88, 0x1F}, "0020000108FFFFFFFFFFFFFFFF"},
        {"a length field too narrow for the count", {0x89, 0x28, 0x00}, "0020000108FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(verified(verifyStructure(c.shape, h(c.apdu)), "1234")) << c.what;

    // Modifications have two PINs: no block of the PIN's own size.
    const Bytes variable = modifyStructure({0x82, 0x00, 0x00}, 0, 0, 0x01, h("00240001"));
    const std::optional<PinModify> modify = ParsePinModify(variable);
    ASSERT_TRUE(modify);
    EXPECT_FALSE(DigitsAllowed(modify->format, modify->apdu, modify->offsetNew, kPad, false));
    const std::optional<PinModify> pastData =
        ParsePinModify(modifyStructure({0x82, 0x08, 0x00}, 0, 9, 0x01, h("0024000110" + std::string(32, 'F'))));
    ASSERT_TRUE(pastData);
    EXPECT_FALSE(DigitsAllowed(pastData->format, pastData->apdu, pastData->offsetNew, kPad, false));
}

TEST(PinBlock, EveryCutOfAStructureIsRefused) {
    const Bytes verify = verifyStructure({0x82, 0x08, 0x00}, h("0020000108FFFFFFFFFFFFFFFF"));
    const Bytes modify = modifyStructure({0x82, 0x08, 0x00}, 0, 8, 0x03, h("0024000110" + std::string(32, 'F')));
    for (std::size_t size = 0; size < verify.size(); ++size)
        EXPECT_FALSE(ParsePinVerify(Bytes(verify.begin(), verify.begin() + size))) << size;
    for (std::size_t size = 0; size < modify.size(); ++size)
        EXPECT_FALSE(ParsePinModify(Bytes(modify.begin(), modify.begin() + size))) << size;
}

// Every value of each format byte: what DigitsAllowed accepts, PlacePin
// writes inside the APDU (the buffer is no larger than its bytes, so that a
// sanitizer sees a write past it), and Lc tells the data's length.
TEST(PinBlock, AcceptedFormatsWriteInsideTheirApdu) {
    const Bytes templates[] = {h("00200001"), h("0020000100"), h("0020000108FFFFFFFFFFFFFFFF"),
                               h("0020000110" + std::string(32, 'F') + "00")};
    for (int field = 0; field < 3; ++field) {
        for (int value = 0; value < 256; ++value) {
            PinFormat format{0x1E, 0x82, 0x08, 0x00, 4, 12, 0x02};
            uint8_t* const bytes[] = {&format.formatString, &format.blockString, &format.lengthFormat};
            *bytes[field] = static_cast<uint8_t>(value);
            for (const Bytes& apdu : templates) {
                for (std::size_t blockAt : {0, 8}) {
                    const std::optional<PadDigits> digits = DigitsAllowed(format, apdu, blockAt, kPad, blockAt == 0);
                    if (!digits) continue;
                    for (std::size_t count : {std::size_t{digits->fewest}, std::size_t{digits->most}}) {
                        Bytes placed = apdu;
                        placed.shrink_to_fit();
                        PlacePin(format, std::string(count, '7'), blockAt, placed);
                        ASSERT_GE(placed.size(), 5u);
                        EXPECT_TRUE(placed.size() == 5u + placed[4] || placed.size() == 6u + placed[4])
                            << field << " " << value;
                        if ((format.blockString & 0x0F) != 0) {
                            EXPECT_EQ(placed.size(), apdu.size());
                        }
                    }
                }
            }
        }
    }
}

TEST(PinBlock, TheAllowedDigitsAreWhereTheStructureAndThePadAgree) {
    const std::optional<PinVerify> verify =
        ParsePinVerify(verifyStructure({0x82, 0x00, 0x00, 1, 20}, h("00200001")));
    ASSERT_TRUE(verify);
    const std::optional<PadDigits> digits = DigitsAllowed(verify->format, verify->apdu, 0, kPad, true);
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->fewest, 4);
    EXPECT_EQ(digits->most, 12);
}

}  // namespace
}  // namespace zt::pcsc
