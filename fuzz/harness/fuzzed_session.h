// A session with a reader driven through the exports. An RP reader sits
// behind a FuzzedRpDevice: the first input byte picks the line (bit 0: USB,
// otherwise serial) and, in bit 1, the encrypted transfer mode once the
// reader is open. A DP reader is a USB reader that announces the DP family,
// behind a FuzzedDpDevice that answers in packets. The open itself (RP: the
// device-information probe and the remark check; DP: the version request)
// is answered from the input like every later command. Then, until the
// input ends, an operation byte picks the next operation of the target's
// table, which takes its arguments from the input; the device's answers
// follow in the order the commands go out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "fuzzed_dp_device.h"
#include "fuzzed_rp_device.h"
#include "reader/reader.h"

namespace zt::fuzz {

class Session;

struct Operation {
    const char* name;
    void (*run)(Session& session);
};

enum class Generation { RP, DP };

class Session {
public:
    explicit Session(FuzzInput& input, Generation generation = Generation::RP);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run(std::span<const Operation> operations);
    // The table of every export: each operation is picked by a 16-bit choice
    // whose low 9 bits name it, whose top 3 bits the handle it gets (5: zero,
    // 6: all ones, 7: a stale one, the reader's otherwise) and whose bit 12
    // hands it null pointers. It runs whether the reader opened or not.
    void RunExports(std::span<const Operation> operations);

    // Opens from the input: the session's own port again, or texts and
    // numbers of the input's choice (a reader other than the session's is
    // closed again, so that no later run finds it open).
    void OpenFromInput();
    void OpenLegacyFromInput(int64_t (*open)(uint16_t port, uint32_t baud));
    void OpenCompactFromInput(int32_t (*open)(const char* port, uint64_t* handle, int32_t baud));

    FuzzInput& input;
    uint64_t handle = 0;
    // The export an operation of RunExports calls, and whether it gets null
    // pointers in place of its buffers and outputs.
    const char* current = "";
    bool nullPointers = false;

private:
    void open(const char* port, const char* param);
    void closeIfOther(int64_t opened);
    void refreshHandle();
    uint64_t chooseHandle(unsigned kind) const;

    std::shared_ptr<FuzzedRpDevice> rpDevice_;
    std::shared_ptr<FuzzedDpDevice> dpDevice_;
    const char* port_ = "";
    const char* param_ = "";
    uint64_t liveHandle_ = ~uint64_t{0};
    uint64_t staleHandle_ = 0;
    // Registered readers live as long as the process and are reused by the
    // next session on the same line: the session puts back what it changed.
    reader::Reader* reader_ = nullptr;
};

// The operation byte that picks `name` from `operations`.
uint8_t OperationByte(std::span<const Operation> operations, const char* name);
// The 16-bit choice of RunExports that picks `name` with the reader's handle.
uint16_t OperationChoice(std::span<const Operation> operations, const char* name);

// The seed format of a session's start.
inline constexpr uint8_t kLineUsb = 0x01;
inline constexpr uint8_t kLineEncrypted = 0x02;

// An RP reader's information block: time-out 3000 ms, frames of 512 bytes,
// a configuration area of 1024.
Bytes DeviceInformation();

// The answers an RP reader gives while it opens: its information block
// (16 bytes) and a remark that names it as one of ours.
void WriteOpening(InputWriter& out, uint8_t line);
// The same answers without the line byte, for an open later in the session.
void WriteOpeningAnswers(InputWriter& out);

// A seed: the opening on `line`, then what `body` writes.
template <class Body>
Bytes SessionSeed(uint8_t line, Body body) {
    InputWriter in;
    WriteOpening(in, line);
    AnswerWriter answers{in};
    body(in, answers);
    return in.bytes;
}

// A DP seed: the version answer of the open, then what `body` writes.
template <class Body>
Bytes DpSessionSeed(Body body, const std::string& version = "ZT-DP V1.3") {
    InputWriter in;
    DpAnswerWriter answers{in};
    answers.Frame(Bytes(version.begin(), version.end()));
    body(in, answers);
    return in.bytes;
}

}  // namespace zt::fuzz
