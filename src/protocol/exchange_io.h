// Transport steps both frame protocols take the same way.
#pragma once

#include <cstddef>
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

// All reads of one answer share one time-out, so that a device trickling
// part after part (header, rest, packet after packet) cannot stretch an
// exchange past it. Measured on the transport's own tick.
class Budget {
public:
    Budget(uint32_t ms, const readerimpl::ReaderBase& transport)
        : ms_(ms), start_(transport.NowMs()), transport_(transport) {}
    uint32_t Left() const {
        const uint64_t elapsed = transport_.NowMs() - start_;
        return elapsed >= ms_ ? 0 : static_cast<uint32_t>(ms_ - elapsed);
    }
    // A loop that reads frame after frame stops here, whatever a transport
    // does with a read of no time.
    bool Spent() const { return Left() == 0; }

private:
    uint32_t ms_;
    uint64_t start_;
    const readerimpl::ReaderBase& transport_;
};

// What the exchanges of one reader leave on its line, kept by its protocol.
// A device may still answer a command whose exchange ended without its
// answer (a time-out, a broken or refused frame), at any time later: each
// protocol tells such an answer from the one it waits for by the answer's
// identity, never by how late it comes.
struct LineState {
    // The last exchange ended before its whole answer was read.
    bool stale = false;
    // ...and it carried a secret: what arrives late is secret too.
    bool secret = false;
};

// Traces a frame that is no answer of this exchange by its length only.
inline void TraceDiscarded(readerimpl::ReaderBase& transport, ByteView frame) {
    const readerimpl::TraceMaskScope mask(transport, true);
    transport.TraceFrame(readerimpl::TraceDirection::FromDevice, frame);
}

// Spans one exchange from its start to every way out: purges the line (what
// is already there belongs to no exchange that still waits); masks the trace
// for a secret command and for the exchange after a secret one that ended
// early, until an exchange has read its whole answer. A USB transport traces
// each report as it arrives, before the protocol can tell a late answer from
// its own: after an exchange that ended early its reports show their length
// only, so that a late answer is never traced in clear.
class ExchangeGuard {
public:
    ExchangeGuard(LineState& line, readerimpl::ReaderBase& transport, bool secret)
        : line_(line),
          transport_(transport),
          mask_(transport, secret || line.secret || lateReportsMayCome(line, transport)),
          scope_(transport) {
        transport_.Purge();
    }
    ~ExchangeGuard() {
        line_.stale = !answerRead_;
        line_.secret = !answerRead_ && transport_.traceMasked;
    }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    // The whole answer has been read and it answers this request.
    void AnswerRead() { answerRead_ = true; }

private:
    static bool lateReportsMayCome(const LineState& line, const readerimpl::ReaderBase& transport) {
        return line.stale && transport.GetTransportType() == readerimpl::kTransportUsb;
    }

    LineState& line_;
    readerimpl::ReaderBase& transport_;
    readerimpl::TraceMaskScope mask_;
    ExchangeScope scope_;
    bool answerRead_ = false;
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
