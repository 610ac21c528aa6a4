/*
 * Looks up an escape's first byte in a table and runs the matching reader operation on the bytes
 * after it. Length and form are checked before the operation is called. The small handlers rely on
 * this and index their arguments unchecked.
 */
#include "escape.h"

#include <algorithm>
#include <string>

namespace zt::pcsc {
namespace {

constexpr std::size_t kMostText = 128;

int32_t beep(reader::Reader& device, ByteView a) { return device.Beep(a[0], a[1], a[2]); }
int32_t leds(reader::Reader& device, ByteView a) { return device.Led(a[0], a[1], a[2], a[3]); }
int32_t lcdClear(reader::Reader& device, ByteView a) { return device.LcdClear(a[0]); }
int32_t voice(reader::Reader& device, ByteView a) { return device.VoiceControl(a[0]); }
int32_t backLight(reader::Reader& device, ByteView a) { return device.LcdCtlBackLight(a[0]); }

int32_t lcdText(reader::Reader& device, ByteView a) {
    return device.LcdDispInfo(a[0], a[1], std::string(a.begin() + 2, a.end()));
}

// The text reaches the rasteriser as a C string would: a zero byte would
// cut it short.
bool textIsWhole(ByteView a) { return std::find(a.begin() + 2, a.end(), 0) == a.end(); }

struct Escape {
    uint8_t function;
    std::size_t fewest;  // argument bytes
    std::size_t most;
    int32_t (*run)(reader::Reader&, ByteView);
    // Null when the length check alone is enough.
    bool (*wellFormed)(ByteView);
};

// An entry's fewest must cover the highest index its handler reads. For LCD text the row and
// column count as arguments, so 3 to 130 bytes carry 1 to 128 bytes of text.
constexpr Escape kEscapes[] = {
    {0x01, 3, 3, beep, nullptr},
    {0x02, 4, 4, leds, nullptr},
    {0x03, 3, 2 + kMostText, lcdText, textIsWhole},
    {0x04, 1, 1, lcdClear, nullptr},
    {0x05, 1, 1, voice, nullptr},
    {0x06, 1, 1, backLight, nullptr},
};

}  // namespace

std::optional<int32_t> RunEscape(reader::Reader& device, ByteView escape) {
    if (escape.empty()) return std::nullopt;
    const ByteView arguments = escape.subspan(1);
    for (const Escape& entry : kEscapes) {
        if (entry.function != escape[0]) continue;
        if (arguments.size() < entry.fewest || arguments.size() > entry.most) return std::nullopt;
        if (entry.wellFormed && !entry.wellFormed(arguments)) return std::nullopt;
        return entry.run(device, arguments);
    }
    return std::nullopt;
}

}  // namespace zt::pcsc
