// One RP card command: build the record, exchange it, take the answer only
// when the exchange succeeded. The record is owned here and gone on return,
// whichever way the exchange went.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "command/command.h"
#include "common/bytes.h"
#include "reader/reader.h"

namespace zt::reader::rpcard {

// Sends `code` with `request` and, on success, moves the answer data into
// `answer` (replacing what was there). A failure leaves `answer` untouched.
inline int32_t fetch(Reader& reader, uint32_t code, Bytes request, Bytes& answer) {
    auto command = std::make_unique<command::Command>(code, std::move(request));
    const int32_t result = reader.Transceive(*command);
    if (result >= 0) answer = std::move(command->response);
    return result;
}

// For commands whose answer data the operation does not use.
inline int32_t send(Reader& reader, uint32_t code, Bytes request = {}) {
    auto command = std::make_unique<command::Command>(code, std::move(request));
    return reader.Transceive(*command);
}

inline int32_t countOf(const Bytes& bytes) { return static_cast<int32_t>(bytes.size()); }

}  // namespace zt::reader::rpcard
