// Listing the attached USB readers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/export_guard.h"
#include "common/result_codes.h"
#include "platform/text.h"
#include "readerimpl/usb_reader.h"
#include "ztReader.h"

namespace zt::api {
namespace {

constexpr std::size_t kSlotBytes = 50;
constexpr std::size_t kMaxSlots = 10;
// The caller sizes its buffer by the public constant, so changing the slot width or slot count
// alone stops the build instead of letting the listing overrun that buffer.
static_assert(kSlotBytes * kMaxSlots == ZT_USB_LIST_SIZE);

// A serial number that does not fit keeps its first 49 bytes and its zero.
void writeSlot(const std::string& text, char* slot) {
    const std::size_t kept = std::min(text.size(), kSlotBytes - 1);
    std::memcpy(slot, text.data(), kept);
    slot[kept] = '\0';
}

}  // namespace
}  // namespace zt::api

extern "C" int32_t ztDevGetUsbList(char* list) {
    using namespace zt;
    return api::guardExport([&]() -> int32_t {
        if (list == nullptr) return ErrParameter;
        const std::vector<std::wstring> serials = reader::readerimpl::UsbReader::EnumerateSerials();
        if (serials.empty()) return ErrDeviceNotConnected;
        // Serials beyond the tenth are dropped and not counted. Slot i starts at byte 50 * i, so
        // the third serial begins at byte 100; slots past the returned count keep what the caller
        // had there.
        const std::size_t count = std::min(serials.size(), api::kMaxSlots);
        for (std::size_t i = 0; i < count; ++i)
            api::writeSlot(platform::WideToAnsi(serials[i]), list + api::kSlotBytes * i);
        return static_cast<int32_t>(count);
    });
}
