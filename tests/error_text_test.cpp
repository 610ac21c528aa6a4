/*
 * Checks the text that getErrDescription writes for a result code and a table number. Each test
 * goes through describe, which also checks that the call stays within the promised buffer size and
 * writes nothing after its terminating zero. Table 0 gives GBK texts padded with spaces to a width
 * that depends on the code, while the other tables tried share one different set. In both, the
 * named codes run from 0 down to -60, and codes outside that range get a text for unknown codes.
 */
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/error_text.h"
#include "common/result_codes.h"
#include "ztReader.h"

namespace {

std::string describe(int32_t code, int32_t table) {
    char buffer[64];
    // The filler holds no zero, so the zero strlen finds was written by the call. 0x7E also stays
    // positive where char is signed, which the comparison with an int below relies on.
    std::memset(buffer, 0x7E, sizeof buffer);
    getErrDescription(code, table, buffer);
    const std::size_t length = std::strlen(buffer);
    EXPECT_LT(length, zt::kErrorTextBufferSize);
    // Nothing is written past the terminating zero.
    for (std::size_t i = length + 1; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x7E) << code;
    return std::string(buffer, length);
}

struct ChineseCase {
    int32_t code;
    const char* gbk;  // text without its padding
    std::size_t width;
};

// GBK bytes of a few texts, and the stored width each is padded to.
const ChineseCase kChineseCases[] = {
    {zt::ResultOk, "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6", 18},                                       // 操作成功
    {zt::ErrParameter, "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3", 18},                                   // 参数错误
    {zt::ErrNoCard, "\xCE\xDE\xBF\xA8", 21},                                                      // 无卡
    {zt::ErrNotInPinEntry, "\xCE\xB4\xB4\xA6\xD3\xDA\xC3\xDC\xC2\xEB\xCA\xE4\xC8\xEB\xD7\xB4\xCC\xAC", 37},  // 未处于密码输入状态
    {zt::ErrAttributeNotFound, "\xCE\xB4\xD5\xD2\xB5\xBD\xB8\xC3\xCA\xF4\xD0\xD4" "ID", 14},        // 未找到该属性ID
    {zt::ErrTimeout, "\xB2\xD9\xD7\xF7\xB3\xAC\xCA\xB1", 8},                                      // 操作超时
    {-61, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3", 8},                                                 // 未知错误
    {1, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3", 8},
    {INT_MAX, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3", 8},
    {INT_MIN, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3", 8},
};

TEST(ErrorText, ChineseTextsArePaddedToTheirStoredWidth) {
    for (const ChineseCase& c : kChineseCases) {
        std::string expected(c.gbk);
        // Widths count bytes, two for each Chinese character: the success text has 8 and gets 10
        // spaces to reach 18. A width below the text length would wrap this unsigned subtraction.
        expected.append(c.width - expected.size(), ' ');
        EXPECT_EQ(describe(c.code, 0), expected) << c.code;
    }
}

TEST(ErrorText, TextsThatFillTheirWidthCarryNoSpaces) {
    for (int32_t code : {-1, -9, -10, -36, -37, -52}) {
        const std::string text = describe(code, 0);
        EXPECT_NE(text.back(), ' ') << code;
    }
    EXPECT_EQ(describe(zt::ErrCommMode, 0).size(), 37u);
    EXPECT_EQ(describe(zt::ErrPinIncomplete, 0).size(), 37u);
}

TEST(ErrorText, WidthsComeInGroups) {
    auto widthOf = [](int32_t code) { return describe(code, 0).size(); };
    for (int32_t code = 0; code >= -23; --code) {
        // Code -9 lies inside this range but does not belong to its width group.
        if (code != -9) {
            EXPECT_EQ(widthOf(code), 18u) << code;
        }
    }
    for (int32_t code = -24; code >= -48; --code) EXPECT_EQ(widthOf(code), 21u) << code;
    for (int32_t code = -49; code >= -52; --code) EXPECT_EQ(widthOf(code), 37u) << code;
    // Every named code has a text of its own.
    const std::string unknown = describe(-61, 0);
    for (int32_t code = 0; code >= -60; --code) EXPECT_NE(describe(code, 0), unknown) << code;
}

TEST(ErrorText, EnglishSetIsEmptyForNamedRangeAndUnknownElsewhere) {
    for (int32_t table : {1, -1, INT_MAX}) {
        EXPECT_EQ(describe(0, table), "");
        EXPECT_EQ(describe(-60, table), "");
        EXPECT_EQ(describe(-61, table), "unknown");
        EXPECT_EQ(describe(-4096, table), "unknown");
        EXPECT_EQ(describe(1, table), "unknown");
        // INT_MIN has no positive counterpart in int32_t, so a lookup that simply negated the code
        // would overflow here.
        EXPECT_EQ(describe(INT_MIN, table), "unknown");
    }
}

}  // namespace
