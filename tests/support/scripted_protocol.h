// Test doubles for the reader core: a protocol that records every command and
// answers from a script, and a transport that lives in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <map>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol.h"
#include "reader/protocol_factory.h"
#include "readerimpl/reader_base.h"
#include "readerimpl/transport_factory.h"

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
    // Keeps the script alive as long as the protocol: readers registered in
    // the process-wide registry outlive the test that made them.
    ScriptedProtocol(std::shared_ptr<ProtocolScript> script, uint32_t family = reader::protocol::kFamilyRP,
                     uint32_t overhead = 8)
        : owned_(std::move(script)), script_(*owned_), family_(family), overhead_(overhead) {}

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
    std::shared_ptr<ProtocolScript> owned_;
    ProtocolScript& script_;
    uint32_t family_;
    uint32_t overhead_;
};

// Counters a test keeps after the reader took ownership of the transport.
struct TransportLog {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int32_t> openResult{ResultOk};  // what the next Open answers
    std::atomic<uint32_t> lastTimeout{0};
    std::atomic<int32_t> familyOnOpen{0};  // protocolFamily a USB device announces when it opens
};

class MemoryTransport : public reader::readerimpl::ReaderBase {
public:
    MemoryTransport(TransportLog& log, const std::string& port, const std::string& param, int32_t type)
        : ReaderBase(port, param), log_(log) {
        transportType = type;
    }
    // Keeps the log alive as long as the transport (see ScriptedProtocol).
    MemoryTransport(std::shared_ptr<TransportLog> log, const std::string& port, const std::string& param,
                    int32_t type)
        : ReaderBase(port, param), owned_(std::move(log)), log_(*owned_) {
        transportType = type;
    }
    ~MemoryTransport() override { open_ = false; }

    uint64_t GetHandle() const override { return open_ ? handle_.load() : reader::readerimpl::kInvalidHandle; }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override {
        ++log_.opens;
        if (log_.openResult < 0) return log_.openResult;
        handle_ = nextHandle();
        open_ = true;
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
    // Every open hands out a new value, as an operating system may; the
    // values are far from those of the simulator's transports, which stay
    // open in the registry while tests open memory transports by the
    // thousand.
    static uint64_t nextHandle() {
        static std::mutex lock;
        static uint64_t next = 0x3E30000000001000ULL;
        std::lock_guard<std::mutex> guard(lock);
        return next += 4;
    }

    std::shared_ptr<TransportLog> owned_;
    TransportLog& log_;
    // Atomic: the registry reads the handle of every reader while other
    // threads open and close theirs.
    std::atomic<bool> open_{false};
    std::atomic<uint64_t> handle_{reader::readerimpl::kInvalidHandle};
};

struct MadeTransport {
    reader::readerimpl::TransportKind kind;
    std::string port;
    std::string param;
};

// Stands in for every device a test opens: each port string gets a memory
// transport with its own log (made on first use), and every reader's protocol
// answers from the one shared script, in the order the commands are sent.
// install() routes both factories here; uninstall() restores the built-in ones.
class DoubleBench {
public:
    DoubleBench() = default;
    DoubleBench(const DoubleBench&) = delete;
    DoubleBench& operator=(const DoubleBench&) = delete;

    std::shared_ptr<ProtocolScript> script = std::make_shared<ProtocolScript>();
    // False: DP readers get no protocol at all.
    bool dpProtocol = true;

    void install() {
        reader::readerimpl::SetTransportFactory(
            [this](reader::readerimpl::TransportKind kind, const std::string& port, const std::string& param) {
                return makeTransport(kind, port, param);
            });
        reader::SetProtocolFactory([this](int32_t family) { return makeProtocol(family); });
    }
    static void uninstall() {
        reader::readerimpl::SetTransportFactory({});
        reader::SetProtocolFactory({});
    }

    std::shared_ptr<TransportLog> log(const std::string& port) {
        std::lock_guard<std::mutex> guard(lock_);
        auto& entry = logs_[port];
        if (!entry) entry = std::make_shared<TransportLog>();
        return entry;
    }
    std::vector<MadeTransport> made() {
        std::lock_guard<std::mutex> guard(lock_);
        return made_;
    }
    // The codes of the commands sent so far, in order.
    std::vector<uint32_t> sentCodes() {
        std::vector<uint32_t> codes;
        for (const SentCommand& sent : script->log()) codes.push_back(sent.code);
        return codes;
    }

private:
    std::unique_ptr<reader::readerimpl::ReaderBase> makeTransport(reader::readerimpl::TransportKind kind,
                                                                  const std::string& port, const std::string& param) {
        std::shared_ptr<TransportLog> portLog = log(port);
        {
            std::lock_guard<std::mutex> guard(lock_);
            made_.push_back({kind, port, param});
        }
        const int32_t type = kind == reader::readerimpl::TransportKind::Usb ? reader::readerimpl::kTransportUsb
                                                                             : reader::readerimpl::kTransportSerial;
        return std::make_unique<MemoryTransport>(portLog, port, param, type);
    }
    std::unique_ptr<reader::protocol::Protocol> makeProtocol(int32_t family) {
        if (family == reader::protocol::kFamilyDP && !dpProtocol) return nullptr;
        return std::make_unique<ScriptedProtocol>(script, static_cast<uint32_t>(family));
    }

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<TransportLog>> logs_;
    std::vector<MadeTransport> made_;
};

}  // namespace zt::test
