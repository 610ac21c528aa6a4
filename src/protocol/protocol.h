// A frame protocol: frames a Command, drives a transport, and reads the answer back.
#pragma once

#include <cstdint>

#include "common/cache_line.h"

namespace zt::reader::command {
class Command;
}
namespace zt::reader::readerimpl {
class ReaderBase;
}

namespace zt::reader::protocol {

// Protocol families a device can announce (USB product strings) and a protocol speaks.
inline constexpr int32_t kFamilyRP = 0;
inline constexpr int32_t kFamilyDP = 256;

// Written by its reader's exchanges; kept off the lines of other readers'
// objects.
class alignas(kCacheLineSize) Protocol {
public:
    virtual ~Protocol() = default;

    virtual int32_t Exchange(command::Command& command, readerimpl::ReaderBase& transport) = 0;
    virtual uint32_t FamilyCode() const { return kFamilyRP; }
    // Bytes of one frame that are neither request nor answer data.
    virtual uint32_t FrameOverhead() const = 0;
    virtual int32_t MapStatus(uint32_t status) const = 0;
};

}  // namespace zt::reader::protocol
