// Round trips of a GetHardwareVer frame over a pseudo-terminal to ztsim
// (a simulated RP reader in its own process): the library's whole path
// (export, registry, reader lock, frame protocol, ComReader, termios) beside
// a bare purge-write-read of the same bytes on the same terminal, against
// the same simulator, in the same run; and the time to open a reader.
//
// BM_SerialRoundTripRatio is the figure to read: it alternates one library
// round trip and one bare round trip and reports the median of each and the
// ratio of the medians (library / bare).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/ztsim_process.h"
#include "round_trip_support.h"
#include "common/bytes.h"
#include "common/result_codes.h"
#include "command/rp_codes.h"
#include "reader/create_reader.h"
#include "rp_frame.h"
#include "ztReader.h"

namespace {

constexpr const char* kBaud = "115200";

// The 3-byte head of an RP answer announces the payload; check and end byte follow it.
std::size_t rpRestAfter(const uint8_t* head) { return ((std::size_t{head[1]} << 8) | head[2]) + 2; }

// One simulator for the whole run; each benchmark opens the terminal itself.
zt::test::ZtsimProcess& simulator() {
    static zt::test::ZtsimProcess sim;
    static const bool started = sim.Start({"--device-version", "ZT-RP BENCH V1.00"});
    (void)started;
    return sim;
}

zt::Bytes hardwareVersionFrame() {
    const uint16_t code = static_cast<uint16_t>(zt::reader::command::rp::kGetHardwareVer);
    const zt::Bytes payload{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), 0x5A};
    return zt::sim::rpframe::Wrap(payload);
}

bool libraryRoundTrip(uint64_t handle) {
    char text[512];
    return ztDevGetHardwareVer(handle, text) >= 0;
}

// Opens the library's reader on the simulator's terminal; false (and the benchmark skipped) on failure.
bool openReader(benchmark::State& state, uint64_t& handle) {
    const std::string& path = simulator().Path();
    if (path.empty()) {
        state.SkipWithError(("ztsim did not start: " + simulator().Error()).c_str());
        return false;
    }
    if (ztDevOpen(path.c_str(), kBaud, &handle) != zt::ResultOk) {
        state.SkipWithError("ztDevOpen failed");
        return false;
    }
    return true;
}

void BM_SerialRoundTripLibrary(benchmark::State& state) {
    uint64_t handle = 0;
    if (!openReader(state, handle)) return;
    for (auto _ : state) {
        if (!libraryRoundTrip(handle)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    ztDevClose(handle);
}
BENCHMARK(BM_SerialRoundTripLibrary)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SerialRoundTripBare(benchmark::State& state) {
    if (simulator().Path().empty()) {
        state.SkipWithError("ztsim did not start");
        return;
    }
    zt::bench::BareLine line(simulator().Path());
    const zt::Bytes frame = hardwareVersionFrame();
    for (auto _ : state) {
        if (!line.Ok() || !line.RoundTrip(frame, 3, rpRestAfter)) {
            state.SkipWithError("bare round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_SerialRoundTripBare)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SerialRoundTripRatio(benchmark::State& state) {
    uint64_t handle = 0;
    if (!openReader(state, handle)) return;
    zt::bench::BareLine line(simulator().Path());
    const zt::Bytes frame = hardwareVersionFrame();
    zt::bench::CompareRoundTrips(
        state, [&] { return libraryRoundTrip(handle); },
        [&] { return line.Ok() && line.RoundTrip(frame, 3, rpRestAfter); });
    ztDevClose(handle);
}
BENCHMARK(BM_SerialRoundTripRatio)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(4000);

// A new reader on the terminal: ComReader opens and sets up the port, the
// RP reader probes the device with its information request.
void BM_SerialReaderOpen(benchmark::State& state) {
    if (simulator().Path().empty()) {
        state.SkipWithError("ztsim did not start");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<zt::reader::Reader> reader;
        if (zt::reader::CreateReader(simulator().Path(), kBaud, reader) != zt::ResultOk) {
            state.SkipWithError("CreateReader failed");
            break;
        }
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SerialReaderOpen)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
