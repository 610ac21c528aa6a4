// Hexadecimal text: written as upper-case digit pairs, high nibble first, no
// separators; read from any text, counting only hex digits of either case and
// pairing consecutive digits (a trailing unpaired digit is ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace zt {

// Writes 2 * count characters (no terminating zero) and returns 2 * count;
// a null pointer or a count of 0 writes nothing and returns 0.
int32_t bytesToHex(const uint8_t* source, char* target, std::size_t count);

// Reads `length` characters of `text` (up to its zero byte when length is 0),
// stores each completed pair in `target` and returns the number of bytes
// stored; bytes of `target` beyond those are untouched.
int32_t hexToBytes(const char* text, uint8_t* target, std::size_t length);

// Appends the hex text of `bytes`; ErrDataLength for an empty vector.
int32_t appendHexText(const Bytes& bytes, std::string& text);

// Replaces `bytes` with length/2 zero-filled bytes decoded from `text`;
// ErrDataLength for an empty text, ErrParameter (vector unchanged) when no
// byte is decoded. Returns the number of bytes decoded.
int32_t parseHexText(const std::string& text, Bytes& bytes);

}  // namespace zt
