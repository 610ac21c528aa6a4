// Transport steps both frame protocols take the same way.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result_codes.h"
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
