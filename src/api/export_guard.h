// Shared by the exported functions: no exception leaves the library, and a
// handle that no reader has is answered before anything runs.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "api/registry.h"
#include "common/result_codes.h"

namespace zt::api {

// Runs the body of an export and turns any exception into a result code of
// the export's own type (the legacy exports answer 16 or 64 bits).
template <class Body>
auto guardExport(Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return static_cast<Result>(ErrBufferOverflow);
    } catch (...) {
        return static_cast<Result>(ErrReaderUnknown);
    }
}

// Calls `body` with the reader behind `handle`, held while the body runs,
// or answers ErrInvalidHandle.
template <class Body>
int32_t withReader(uint64_t handle, Body&& body) {
    const ReaderRegistry::ReaderUse held = TheRegistry().UseReader(handle);
    if (!held) return ErrInvalidHandle;
    return body(*held);
}

}  // namespace zt::api
