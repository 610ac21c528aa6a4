// SCardControl for a slot: the PC/SC Part 10 feature request and the
// features it lists (PIN entry on the pad, properties, escapes).
#pragma once

extern "C" {
#include <ifdhandler.h>
}

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "ifd_reader.h"

namespace zt::pcsc {

// `answer` is pcscd's buffer; `written` is set to the bytes answered, 0 on
// any failure. Unknown control codes, and features the slot does not list,
// answer IFD_ERROR_NOT_SUPPORTED.
RESPONSECODE Part10Control(IfdReader& reader, std::size_t slotNumber, Slot& slot, uint32_t code, ByteView request,
                           std::span<uint8_t> answer, DWORD& written);

}  // namespace zt::pcsc
