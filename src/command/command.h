// One conversation with a device: a code and request bytes go out, the answer
// data and the device status come back in the same record.
#pragma once

#include <cstdint>
#include <utility>

#include "common/bytes.h"

namespace zt::reader::command {

class Command {
public:
    Command(uint32_t code, Bytes request = {}) : code(code), request(std::move(request)) {}
    virtual ~Command() = default;

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    uint32_t code;
    // A result code; a negative value set by the builder stops the command
    // before anything is sent, and the protocol stores a mapped device status here.
    int32_t status = 0;
    Bytes request;
    Bytes response;
};

}  // namespace zt::reader::command
