// A DP reader on a memory transport whose protocol answers from a script and
// records every command together with the transport's time-out while it was
// being exchanged; and the front-end's answer frames, built from their
// layout, for scripting contactless answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol.h"
#include "reader/reader_dp.h"
#include "reader/reader_impl.h"
#include "readerimpl/transport_factory.h"
#include "support/scripted_protocol.h"

namespace zt::test {

struct DpExchange {
    uint32_t code;
    Bytes request;
    uint32_t timeoutMs;
};

struct DpScript {
    std::mutex lock;
    std::deque<ScriptedAnswer> answers;
    std::vector<DpExchange> sent;
};

class DpScriptedProtocol : public reader::protocol::Protocol {
public:
    explicit DpScriptedProtocol(DpScript& script) : script_(script) {}

    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase& transport) override {
        std::lock_guard<std::mutex> guard(script_.lock);
        script_.sent.push_back({command.code, command.request, transport.GetTimeout()});
        ScriptedAnswer answer{ErrTimeout, {}, 0};
        if (!script_.answers.empty()) {
            answer = std::move(script_.answers.front());
            script_.answers.pop_front();
        }
        command.response = std::move(answer.response);
        if (answer.status != 0) command.status = answer.status;
        return answer.result;
    }
    uint32_t FamilyCode() const override { return reader::protocol::kFamilyDP; }
    uint32_t FrameOverhead() const override { return 5; }
    int32_t MapStatus(uint32_t status) const override { return -static_cast<int32_t>(status); }

private:
    DpScript& script_;
};

// Keeps the time-out it is given, as the real transports do.
class TimeoutKeepingTransport : public MemoryTransport {
public:
    using MemoryTransport::MemoryTransport;
    int32_t SetTimeout(uint32_t ms) override {
        timeoutMs = ms;
        return MemoryTransport::SetTimeout(ms);
    }
};

inline constexpr uint32_t kDpOpenedTimeout = 5500;

// One DP reader on "COM3" with an open transport and a script of its own.
class DpBench {
public:
    DpBench() {
        reader::readerimpl::SetTransportFactory(
            [this](reader::readerimpl::TransportKind, const std::string& port,
                   const std::string& param) -> std::unique_ptr<reader::readerimpl::ReaderBase> {
                auto made = std::make_unique<TimeoutKeepingTransport>(log, port, param,
                                                                      reader::readerimpl::kTransportSerial);
                transport = made.get();
                return made;
            });
        device = std::make_unique<reader::ReaderDP>("COM3", "9600");
        reader::readerimpl::SetTransportFactory({});
        device->Impl().SetProtocol(std::make_unique<DpScriptedProtocol>(script));
        transport->Open();
        transport->timeoutMs = kDpOpenedTimeout;
    }

    void answer(Bytes data = {}, int32_t result = ResultOk) {
        std::lock_guard<std::mutex> guard(script.lock);
        script.answers.push_back({result, std::move(data), result < 0 ? result : 0});
    }
    void fail(int32_t code, Bytes data = {}) { answer(std::move(data), code); }

    std::vector<DpExchange> sent() {
        std::lock_guard<std::mutex> guard(script.lock);
        return script.sent;
    }
    std::vector<uint32_t> sentCodes() {
        std::vector<uint32_t> codes;
        for (const DpExchange& exchange : sent()) codes.push_back(exchange.code);
        return codes;
    }
    void forget() {
        std::lock_guard<std::mutex> guard(script.lock);
        script.sent.clear();
    }

    TransportLog log;
    TimeoutKeepingTransport* transport = nullptr;
    DpScript script;
    std::unique_ptr<reader::ReaderDP> device;
};

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline uint8_t sumByte(const Bytes& bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

inline const Bytes kChipAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// The tunnel answer of a front-end that acknowledges the command with the
// code `commandCode` and answers `answerBytes`: the acknowledgement, the
// answer frame and a one-byte postamble.
inline Bytes chipAnswer(uint8_t commandCode, const Bytes& answerBytes) {
    const Bytes body = Bytes{0xD5, static_cast<uint8_t>(commandCode + 1)} + answerBytes;
    const auto len = static_cast<uint8_t>(body.size());
    return kChipAck + Bytes{0x00, 0x00, 0xFF, len, static_cast<uint8_t>(0x100 - len)} + body +
           Bytes{static_cast<uint8_t>(0x100 - sumByte(body)), 0x00};
}

// The tunnel request that carries the front-end command bytes.
inline Bytes chipRequest(const Bytes& commandBytes) {
    const Bytes body = Bytes{0xD4} + commandBytes;
    const auto len = static_cast<uint8_t>(body.size());
    return Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, len, static_cast<uint8_t>(0x100 - len)} + body +
           Bytes{static_cast<uint8_t>(0x100 - sumByte(body))};
}

}  // namespace zt::test
