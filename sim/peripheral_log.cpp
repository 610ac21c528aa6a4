#include "peripheral_log.h"

#include <array>
#include <cstdio>

namespace zt::sim {
namespace {

constexpr int kNone = -1;

struct Entry {
    uint32_t code;
    const char* name;
    std::array<int, 3> bytes;  // request offsets of the bytes shown, kNone for fewer
    int countFrom;             // the number of request bytes from here on is shown last
};

constexpr Entry kRpEntries[] = {
    {0x02, "beep", {0, 1, 2}, kNone},
    {0x03, "led", {0, kNone, kNone}, kNone},
    {0x08, "lcd-fixed", {0, 1, 2}, kNone},
    {0x09, "lcd-clear", {0, kNone, kNone}, kNone},
    {0x0A, "backlight", {0, kNone, kNone}, kNone},
    {0x0B, "pin-entry", {0, 1, 2}, kNone},
    {0x11, "lcd-text", {0, 1, kNone}, 2},
    {0x12, "voice", {0, kNone, kNone}, kNone},
};

// DP requests start with a unit address and four more header bytes. The
// beeper's command also starts the prompt command's entry (byte 5 not 0).
constexpr Entry kDpEntries[] = {
    {0xDD, "voice", {5, kNone, kNone}, kNone},
    {0xDE, "lcd-text", {1, 2, 4}, kNone},
    {0xDF, "lcd-clear", {kNone, kNone, kNone}, kNone},
    {0x40, "pin-entry", {5, 6, kNone}, kNone},
    {0xCC, "pin-read", {kNone, kNone, kNone}, kNone},
};
constexpr Entry kDpBeep{0xB4, "beep", {6, kNone, kNone}, kNone};
constexpr Entry kDpPrompt{0xB4, "pin-prompt", {5, kNone, kNone}, kNone};
constexpr std::size_t kDpPromptByte = 5;

const Entry* entryOf(bool dp, uint32_t code, ByteView request) {
    if (dp && code == kDpBeep.code) {
        if (request.size() <= kDpPromptByte) return nullptr;
        return request[kDpPromptByte] == 0 ? &kDpBeep : &kDpPrompt;
    }
    const auto search = [code](const auto& table) -> const Entry* {
        for (const Entry& entry : table)
            if (entry.code == code) return &entry;
        return nullptr;
    };
    return dp ? search(kDpEntries) : search(kRpEntries);
}

}  // namespace

std::optional<std::string> PeripheralLine(bool dp, uint32_t code, ByteView request) {
    const Entry* entry = entryOf(dp, code, request);
    if (entry == nullptr) return std::nullopt;
    std::string line = entry->name;
    char field[16];
    for (int at : entry->bytes) {
        if (at == kNone || static_cast<std::size_t>(at) >= request.size()) continue;
        std::snprintf(field, sizeof field, " %02X", request[static_cast<std::size_t>(at)]);
        line += field;
    }
    if (entry->countFrom != kNone) {
        const std::size_t from = static_cast<std::size_t>(entry->countFrom);
        std::snprintf(field, sizeof field, " %zu", request.size() > from ? request.size() - from : 0);
        line += field;
    }
    return line;
}

}  // namespace zt::sim
