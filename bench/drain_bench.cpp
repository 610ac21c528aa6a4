// What the drain of the line costs: the exchange after one that timed out
// first waits for the line to stay quiet (a late answer of the timed-out
// command must not become its answer); an exchange after a successful one
// drains nothing. Both measured with the RP frame protocol on a ComReader
// over a pseudo-terminal to ztsim, whose device never answers the card
// status command (0x10) and answers the version command (0x01) at once.
//
// Read BM_ExchangeAfterSuccess beside BM_ExchangeAfterTimeout: the
// difference is the drain. The timed-out exchange itself is not measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../tests/support/ztsim_process.h"
#include "command/command.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "protocol/protocol_ztrp.h"
#include "readerimpl/com_reader.h"

namespace {

namespace rp = zt::reader::command::rp;

constexpr uint32_t kTimeoutMs = 5500;
// The time-out of the exchange that fails, kept short so the run stays short.
constexpr uint32_t kFailingTimeoutMs = 20;

zt::test::ZtsimProcess& silentOnCardStatus() {
    static zt::test::ZtsimProcess sim;
    static const bool started = sim.Start({"--fault", "silent:10"});
    (void)started;
    return sim;
}

struct Line {
    std::unique_ptr<zt::reader::readerimpl::ComReader> port;
    zt::reader::protocol::ProtocolZTRP protocol;
};

// False (and the benchmark skipped) when the simulator or the port is not there.
bool openLine(benchmark::State& state, Line& line) {
    const std::string& path = silentOnCardStatus().Path();
    if (path.empty()) {
        state.SkipWithError(("ztsim did not start: " + silentOnCardStatus().Error()).c_str());
        return false;
    }
    line.port = std::make_unique<zt::reader::readerimpl::ComReader>(path, "115200");
    if (line.port->Open() != zt::ResultOk) {
        state.SkipWithError("the terminal does not open");
        return false;
    }
    line.port->SetTimeout(kTimeoutMs);
    return true;
}

int32_t exchange(Line& line, uint32_t code) {
    zt::reader::command::Command command(code);
    return line.protocol.Exchange(command, *line.port);
}

void BM_ExchangeAfterSuccess(benchmark::State& state) {
    Line line;
    if (!openLine(state, line)) return;
    if (exchange(line, rp::kGetHardwareVer) < 0) state.SkipWithError("the version exchange failed");
    for (auto _ : state) {
        if (exchange(line, rp::kGetHardwareVer) < 0) {
            state.SkipWithError("the version exchange failed");
            break;
        }
    }
}
BENCHMARK(BM_ExchangeAfterSuccess)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ExchangeAfterTimeout(benchmark::State& state) {
    Line line;
    if (!openLine(state, line)) return;
    for (auto _ : state) {
        state.PauseTiming();
        line.port->SetTimeout(kFailingTimeoutMs);
        const int32_t failed = exchange(line, rp::kGetCardStatus);
        line.port->SetTimeout(kTimeoutMs);
        state.ResumeTiming();
        if (failed != zt::ErrTimeout) {
            state.SkipWithError("the card status exchange did not time out");
            break;
        }
        if (exchange(line, rp::kGetHardwareVer) < 0) {
            state.SkipWithError("the version exchange failed");
            break;
        }
    }
}
BENCHMARK(BM_ExchangeAfterTimeout)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
