// The DP reader's LCD: text is rendered on the host into 8x16 cells, and the
// fixed prompts are texts of the library, not of the device.
#include <array>
#include <string>
#include <utility>

#include "command/dp_codes.h"
#include "display/lcd_render.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;

// The display command carries the number of cells in one byte.
constexpr std::size_t kMostCells = 255;

struct FixedPrompt {
    uint8_t prompt;
    const char* text;  // GBK
};

constexpr const char* kDefaultPrompt = "Z&T";

constexpr std::array<FixedPrompt, 13> kFixedPrompts{{
    {0, kDefaultPrompt},
    {1, "\xC7\xEB\xB2\xE5\xC9\xCF\xBF\xA8\xA3\xA1"},              // 请插上卡！
    {2, "\xC7\xEB\xB2\xE5\xCF\xC2\xBF\xA8\xA3\xA1"},              // 请插下卡！
    {3, "\xC7\xEB\xCB\xA2\xBF\xA8\xA3\xA1"},                      // 请刷卡！
    {4, "\xB6\xC1\xBF\xA8\xB4\xED\xCE\xF3\xA3\xA1"},              // 读卡错误！
    {5, "\xC7\xEB\xCA\xE4\xC8\xEB\xC3\xDC\xC2\xEB\xA3\xA1"},      // 请输入密码！
    {6, "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\xA3\xA1"},              // 密码错误！
    {7, "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6\xA3\xA1"},              // 操作成功！
    {8, "\xB2\xD9\xD7\xF7\xCA\xA7\xB0\xDC\xA3\xA1"},              // 操作失败！
    {9, "\xB2\xD9\xD7\xF7\xB3\xAC\xCA\xB1\xA3\xA1"},              // 操作超时！
    {10, "\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4\xC8\xEB\xC3\xDC\xC2\xEB"}, // 请重新输入密码
    {11, "\xC7\xEB\xCA\xE4\xC8\xEB\xBE\xC9\xC3\xDC\xC2\xEB"},     // 请输入旧密码
    {12, "\xC7\xEB\xCA\xE4\xC8\xEB\xD0\xC2\xC3\xDC\xC2\xEB"},     // 请输入新密码
}};

const char* fixedPromptText(uint8_t prompt) {
    for (const FixedPrompt& entry : kFixedPrompts)
        if (entry.prompt == prompt) return entry.text;
    return kDefaultPrompt;
}

// The welcome screen: two lines at column 2.
constexpr uint8_t kWelcomeColumn = 2;
constexpr const char* kWelcomeFirst = "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3";   // 欢迎使用
constexpr const char* kWelcomeSecond = "\xE1\xB0\xEA\xD7\xD0\xBE\xBF\xA8";  // 岚曜芯卡

}  // namespace

// The device counts rows of 8 dots; a text row is 16 dots high.
int32_t ReaderDP::ShowText(uint8_t row, uint8_t column, const std::string& text) {
    Bytes cells;
    if (!display::RenderCells(text, cells)) return ErrNotGb2312;
    const std::size_t count = cells.size() / display::kCellBytes;
    if (count > kMostCells) return ErrTextTooLong;
    Bytes request{dp::kReaderUnit, static_cast<uint8_t>(row * 2), column, 0x00, static_cast<uint8_t>(count)};
    request.insert(request.end(), cells.begin(), cells.end());
    return dpdevice::SendOnly(*this, dp::kLcdShow, std::move(request));
}

void ReaderDP::ShowWelcome() {
    ShowText(1, kWelcomeColumn, kWelcomeFirst);
    ShowText(2, kWelcomeColumn, kWelcomeSecond);
}

int32_t ReaderDP::LcdDispInfo(uint8_t row, uint8_t column, const std::string& text) {
    // Rows and columns of the caller count from 1.
    if (row == 0 || column == 0) return ErrParameter;
    return ShowText(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1), text);
}

int32_t ReaderDP::LcdDispFixedInfo(uint8_t row, uint8_t column, uint8_t prompt) {
    return ShowText(row, column, fixedPromptText(prompt));
}

int32_t ReaderDP::LcdClear(uint8_t) {
    return dpdevice::SendOnly(*this, dp::kLcdClear, dp::unitRequest(dp::kReaderUnit));
}

}  // namespace zt::reader
