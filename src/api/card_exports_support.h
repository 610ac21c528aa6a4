// The boundary of the card exports: the reader behind a handle, caller
// buffers in, byte vectors and strings out, and nothing written on failure.
#pragma once

#include <cstdint>
#include <string>

#include "api/export_buffers.h"
#include "api/export_guard.h"
#include "common/bytes.h"
#include "common/result_codes.h"
#include "reader/reader.h"

namespace zt::api::card {

using api::bytesFrom;
using api::copyBytes;
using api::copyText;

// An operation that answers a result code and writes no caller buffer.
template <class Operation>
int32_t call(uint64_t handle, Operation operation) {
    return guardExport([&] { return withReader(handle, [&](reader::Reader& r) { return operation(r); }); });
}

// An operation with one byte output of at most `capacity` bytes: the bytes
// delivered are copied to `out`, and their number is answered.
template <class Operation>
int32_t bytesOut(uint64_t handle, uint8_t* out, std::size_t capacity, Operation operation) {
    return call(handle, [&](reader::Reader& r) {
        if (out == nullptr) return ErrParameter;
        Bytes bytes;
        const int32_t result = operation(r, bytes);
        if (result < 0) return result;
        return copyBytes(bytes, out, capacity);
    });
}

// An operation with one number output, written only on success.
template <class Value, class Operation>
int32_t valueOut(uint64_t handle, Value* out, Operation operation) {
    return call(handle, [&](reader::Reader& r) {
        if (out == nullptr) return ErrParameter;
        Value value{};
        const int32_t result = operation(r, value);
        if (result < 0) return result;
        *out = value;
        return result;
    });
}

// An operation with one text output of at most `capacity` bytes, its zero
// byte included: the text is copied to `out`, and its length is answered.
template <class Operation>
int32_t textOut(uint64_t handle, char* out, std::size_t capacity, Operation operation) {
    return call(handle, [&](reader::Reader& r) {
        if (out == nullptr) return ErrParameter;
        std::string text;
        const int32_t result = operation(r, text);
        if (result < 0) return result;
        return copyText(text, out, capacity);
    });
}

}  // namespace zt::api::card
