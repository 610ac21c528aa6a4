// Transport steps both frame protocols take the same way.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "platform/clock.h"
#include "readerimpl/reader_base.h"

namespace zt::reader::protocol {

// BeginExchange before the first transport step, EndExchange on every way out.
class ExchangeScope {
public:
    explicit ExchangeScope(readerimpl::ReaderBase& transport) : transport_(transport) { transport_.BeginExchange(); }
    ~ExchangeScope() { transport_.EndExchange(); }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    readerimpl::ReaderBase& transport_;
};

// All reads of one answer share one time-out, so that a device trickling
// part after part (header, rest, packet after packet) cannot stretch an
// exchange past it.
class Budget {
public:
    explicit Budget(uint32_t ms) : ms_(ms), start_(platform::TickMs()) {}
    uint32_t Left() const {
        const uint64_t elapsed = platform::TickMs() - start_;
        return elapsed >= ms_ ? 0 : static_cast<uint32_t>(ms_ - elapsed);
    }

private:
    uint32_t ms_;
    uint64_t start_;
};

// A transport that returns fewer bytes than asked without an error has run
// out of answer; one that returns more has broken its contract.
inline int32_t ReadExactly(readerimpl::ReaderBase& transport, Bytes& data, uint32_t budgetMs) {
    const std::size_t wanted = data.size();
    const int32_t result = transport.Read(data, budgetMs);
    if (result < 0) return result;
    if (data.size() < wanted) return ErrTimeout;
    if (data.size() > wanted) return ErrFrameFormat;
    return ResultOk;
}

}  // namespace zt::reader::protocol
