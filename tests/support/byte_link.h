// A byte-level transport in memory for frame-protocol tests: every written
// frame is recorded, and each write releases the next scripted answer (or
// the responder's answer) into the input that Read takes bytes from.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "readerimpl/reader_base.h"

namespace zt::test {

struct ReadCall {
    std::size_t wanted;
    uint32_t budgetMs;
};

class ByteLink : public reader::readerimpl::ReaderBase {
public:
    ByteLink() : ReaderBase("USB", "") { timeoutMs = 5500; }

    // Answers released one per written frame, in order.
    std::deque<Bytes> answers;
    // When set, answers each written frame instead of `answers`.
    std::function<Bytes(const Bytes& frame)> responder;

    int32_t writeResult = ResultOk;
    // Read number `failRead` (0-based, counted over the link's life) answers `failReadWith`.
    int failRead = -1;
    int32_t failReadWith = ErrPortIo;
    // A faulty transport: hands over what it has with success even when short.
    bool shortReadSucceeds = false;

    std::vector<Bytes> written;
    std::vector<ReadCall> reads;
    std::deque<uint8_t> input;
    int begins = 0;
    int ends = 0;
    int purges = 0;

    uint64_t GetHandle() const override { return 1; }
    int32_t BeginExchange() override {
        ++begins;
        return 0;
    }
    int32_t EndExchange() override {
        ++ends;
        return 0;
    }
    int32_t Open() override { return ResultOk; }
    int32_t Close() override { return ResultOk; }
    int32_t IsOpen() const override { return 1; }
    int32_t SetTimeout(uint32_t ms) override {
        timeoutMs = ms;
        return 0;
    }
    int32_t Purge() override {
        ++purges;
        input.clear();
        return 1;
    }

    int32_t Write(const Bytes& data) override {
        written.push_back(data);
        if (writeResult < 0) return writeResult;
        Bytes reply;
        if (responder) {
            reply = responder(data);
        } else if (!answers.empty()) {
            reply = std::move(answers.front());
            answers.pop_front();
        }
        input.insert(input.end(), reply.begin(), reply.end());
        return ResultOk;
    }

    int32_t Read(Bytes& data, uint32_t budgetMs) override {
        const int index = static_cast<int>(reads.size());
        reads.push_back({data.size(), budgetMs});
        if (index == failRead) return failReadWith;
        const std::size_t wanted = data.size();
        data.clear();
        while (data.size() < wanted && !input.empty()) {
            data.push_back(input.front());
            input.pop_front();
        }
        if (data.size() < wanted && !shortReadSucceeds) return ErrTimeout;
        return static_cast<int32_t>(data.size());
    }

    // Bytes the protocol asked for over all reads.
    std::size_t bytesRequested() const {
        std::size_t total = 0;
        for (const ReadCall& call : reads) total += call.wanted;
        return total;
    }
};

// A link whose every read takes 30 ms (a trickling device) and fails once no
// time is left.
struct SlowLink : ByteLink {
    static constexpr uint32_t kReadMs = 30;
    int32_t Read(Bytes& data, uint32_t budgetMs) override {
        if (budgetMs == 0) {
            reads.push_back({data.size(), budgetMs});
            return ErrTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadMs));
        return ByteLink::Read(data, budgetMs);
    }
};

// A request or answer frame around `payload`, built the long way for tests.
inline Bytes rpFrame(const Bytes& payload) {
    Bytes frame{0x02, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    uint8_t check = 0;
    for (uint8_t b : payload) {
        frame.push_back(b);
        check ^= b;
    }
    frame.push_back(check);
    frame.push_back(0x03);
    return frame;
}

}  // namespace zt::test
