// What the exchange after a failed one costs: it must not take the late
// answer of the failed command for its own. Measured for both frame
// protocols on a ComReader over a pseudo-terminal to ztsim, whose device
// never answers the card status command and answers the version command at
// once; an exchange after a successful one is the figure to read it beside.
// The failed exchange itself is not measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/ztsim_process.h"
#include "command/command.h"
#include "command/dp_codes.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"
#include "readerimpl/com_reader.h"

namespace {

namespace dp = zt::reader::command::dp;
namespace rp = zt::reader::command::rp;

constexpr uint32_t kTimeoutMs = 5500;
// The time-out of the exchange that fails, kept short so the run stays short.
constexpr uint32_t kFailingTimeoutMs = 20;
constexpr char kDpVersion[] = "DP-BENCH V1.00";

struct Generation {
    std::vector<std::string> simOptions;
    uint32_t silentCode;
    uint32_t versionCode;
    zt::Bytes versionRequest;
    std::unique_ptr<zt::reader::protocol::Protocol> (*makeProtocol)();
};

std::unique_ptr<zt::reader::protocol::Protocol> makeRp() {
    return std::make_unique<zt::reader::protocol::ProtocolZTRP>();
}

std::unique_ptr<zt::reader::protocol::Protocol> makeDp() {
    auto protocol = std::make_unique<zt::reader::protocol::ProtocolZTDP>();
    // As the reader's open learns it.
    protocol->knownVersion = kDpVersion;
    return protocol;
}

const Generation kRp{{"--fault", "silent:10"}, rp::kGetCardStatus, rp::kGetHardwareVer, {}, makeRp};
const Generation kDp{{"--dp", "--device-version", kDpVersion, "--fault", "silent:b9"},
                     dp::kCardStatus,
                     dp::kGetHardwareVer,
                     {dp::kReaderUnit, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12},
                     makeDp};

zt::test::ZtsimProcess& simulatorFor(const Generation& generation) {
    static zt::test::ZtsimProcess rpSim;
    static zt::test::ZtsimProcess dpSim;
    zt::test::ZtsimProcess& sim = &generation == &kRp ? rpSim : dpSim;
    if (sim.Path().empty()) sim.Start(generation.simOptions);
    return sim;
}

struct Line {
    std::unique_ptr<zt::reader::readerimpl::ComReader> port;
    std::unique_ptr<zt::reader::protocol::Protocol> protocol;
    const Generation* generation = nullptr;
};

// False (and the benchmark skipped) when the simulator or the port is not there.
bool openLine(benchmark::State& state, const Generation& generation, Line& line) {
    zt::test::ZtsimProcess& sim = simulatorFor(generation);
    if (sim.Path().empty()) {
        state.SkipWithError(("ztsim did not start: " + sim.Error()).c_str());
        return false;
    }
    line.port = std::make_unique<zt::reader::readerimpl::ComReader>(sim.Path(), "115200");
    if (line.port->Open() != zt::ResultOk) {
        state.SkipWithError("the terminal does not open");
        return false;
    }
    line.port->SetTimeout(kTimeoutMs);
    line.protocol = generation.makeProtocol();
    line.generation = &generation;
    return true;
}

int32_t exchange(Line& line, uint32_t code) {
    zt::reader::command::Command command(code, code == line.generation->versionCode ? line.generation->versionRequest
                                                                                     : zt::Bytes{0x80, 0, 0, 0, 0});
    if (line.generation == &kRp) command.request.clear();
    return line.protocol->Exchange(command, *line.port);
}

void exchangeAfterSuccess(benchmark::State& state, const Generation& generation) {
    Line line;
    if (!openLine(state, generation, line)) return;
    if (exchange(line, generation.versionCode) < 0) state.SkipWithError("the version exchange failed");
    for (auto _ : state) {
        if (exchange(line, generation.versionCode) < 0) {
            state.SkipWithError("the version exchange failed");
            break;
        }
    }
}

void exchangeAfterTimeout(benchmark::State& state, const Generation& generation) {
    Line line;
    if (!openLine(state, generation, line)) return;
    if (exchange(line, generation.versionCode) < 0) state.SkipWithError("the version exchange failed");
    for (auto _ : state) {
        state.PauseTiming();
        line.port->SetTimeout(kFailingTimeoutMs);
        const int32_t failed = exchange(line, generation.silentCode);
        line.port->SetTimeout(kTimeoutMs);
        state.ResumeTiming();
        if (failed != zt::ErrTimeout) {
            state.SkipWithError("the card status exchange did not time out");
            break;
        }
        if (exchange(line, generation.versionCode) < 0) {
            state.SkipWithError("the version exchange failed");
            break;
        }
    }
}

void BM_RpExchangeAfterSuccess(benchmark::State& state) { exchangeAfterSuccess(state, kRp); }
void BM_RpExchangeAfterTimeout(benchmark::State& state) { exchangeAfterTimeout(state, kRp); }
void BM_DpExchangeAfterSuccess(benchmark::State& state) { exchangeAfterSuccess(state, kDp); }
void BM_DpExchangeAfterTimeout(benchmark::State& state) { exchangeAfterTimeout(state, kDp); }
BENCHMARK(BM_RpExchangeAfterSuccess)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RpExchangeAfterTimeout)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DpExchangeAfterSuccess)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DpExchangeAfterTimeout)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
