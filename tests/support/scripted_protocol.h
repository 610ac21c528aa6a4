// Test doubles for the reader core: a protocol that records every command and
// answers from a script, and a transport that lives in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol.h"
#include "readerimpl/reader_base.h"

namespace zt::test {

struct SentCommand {
    uint32_t code;
    Bytes request;
};

struct ScriptedAnswer {
    int32_t result = ResultOk;  // what Exchange answers
    Bytes response;             // stored in the command
    int32_t status = 0;         // stored in the command's status
};

// Shared between a test and the protocol it installed, so the test keeps
// seeing the log after the reader took ownership of the protocol.
struct ProtocolScript {
    std::mutex lock;
    std::deque<ScriptedAnswer> answers;
    std::vector<SentCommand> sent;
    // Answer when the script has run dry: a silent device.
    ScriptedAnswer whenEmpty{ErrTimeout, {}, 0};

    void push(ScriptedAnswer answer) {
        std::lock_guard<std::mutex> guard(lock);
        answers.push_back(std::move(answer));
    }
    std::vector<SentCommand> log() {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
};

class ScriptedProtocol : public reader::protocol::Protocol {
public:
    ScriptedProtocol(ProtocolScript& script, uint32_t family = reader::protocol::kFamilyRP, uint32_t overhead = 8)
        : script_(script), family_(family), overhead_(overhead) {}

    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase&) override {
        std::lock_guard<std::mutex> guard(script_.lock);
        script_.sent.push_back({command.code, command.request});
        ScriptedAnswer answer = script_.whenEmpty;
        if (!script_.answers.empty()) {
            answer = std::move(script_.answers.front());
            script_.answers.pop_front();
        }
        command.response = std::move(answer.response);
        command.status = answer.status;
        return answer.result;
    }
    uint32_t FamilyCode() const override { return family_; }
    uint32_t FrameOverhead() const override { return overhead_; }
    int32_t MapStatus(uint32_t) const override { return ErrReaderUnknown; }

private:
    ProtocolScript& script_;
    uint32_t family_;
    uint32_t overhead_;
};

// Counters a test keeps after the reader took ownership of the transport.
struct TransportLog {
    int opens = 0;
    int closes = 0;
    int32_t openResult = ResultOk;  // what the next Open answers
    uint32_t lastTimeout = 0;
    int32_t familyOnOpen = 0;  // protocolFamily a USB device announces when it opens
};

class MemoryTransport : public reader::readerimpl::ReaderBase {
public:
    MemoryTransport(TransportLog& log, const std::string& port, const std::string& param, int32_t type)
        : ReaderBase(port, param), log_(log) {
        transportType = type;
    }
    ~MemoryTransport() override { open_ = false; }

    uint64_t GetHandle() const override { return open_ ? handle_ : reader::readerimpl::kInvalidHandle; }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override {
        ++log_.opens;
        if (log_.openResult < 0) return log_.openResult;
        open_ = true;
        handle_ = nextHandle();
        if (transportType == reader::readerimpl::kTransportUsb) protocolFamily = log_.familyOnOpen;
        return ResultOk;
    }
    int32_t Close() override {
        ++log_.closes;
        open_ = false;
        return ResultOk;
    }
    int32_t Read(Bytes&, uint32_t) override { return ErrTimeout; }
    int32_t Write(const Bytes&) override { return ResultOk; }
    int32_t Purge() override { return 1; }
    int32_t SetTimeout(uint32_t ms) override {
        log_.lastTimeout = ms;
        return 0;
    }
    int32_t IsOpen() const override { return open_ ? 1 : 0; }

private:
    // Every open hands out a new value, as an operating system may.
    static uint64_t nextHandle() {
        static std::mutex lock;
        static uint64_t next = 0x1000;
        std::lock_guard<std::mutex> guard(lock);
        return next += 4;
    }

    TransportLog& log_;
    bool open_ = false;
    uint64_t handle_ = reader::readerimpl::kInvalidHandle;
};

}  // namespace zt::test
