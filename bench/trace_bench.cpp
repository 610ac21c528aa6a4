// What the frame trace costs per frame: off (the case of every user who has
// not asked for it), and on, writing into a file that discards its lines.
// The figures compare with the few microseconds of a whole command exchange
// (rp_command_bench.cpp).
#include <benchmark/benchmark.h>

#include <memory>

#include "readerimpl/frame_trace.h"
#include "readerimpl/reader_base.h"

namespace {

using zt::reader::readerimpl::FrameTrace;
using zt::reader::readerimpl::TraceDirection;

class DiscardingFile : public zt::platform::AppendFile {
public:
    bool Append(std::string_view line) override {
        benchmark::DoNotOptimize(line.data());
        return true;
    }
};

// A serial transport with nothing behind it: only its trace is used.
class IdleTransport : public zt::reader::readerimpl::ReaderBase {
public:
    IdleTransport() : ReaderBase("COM3", "115200") { transportType = zt::reader::readerimpl::kTransportSerial; }
    uint64_t GetHandle() const override { return 1; }
    int32_t BeginExchange() override { return 0; }
    int32_t EndExchange() override { return 0; }
    int32_t Open() override { return 0; }
    int32_t Close() override { return 0; }
    int32_t Read(zt::Bytes&, uint32_t) override { return 0; }
    int32_t Write(const zt::Bytes&) override { return 0; }
    int32_t Purge() override { return 1; }
    int32_t SetTimeout(uint32_t) override { return 0; }
    int32_t IsOpen() const override { return 1; }
};

void traceFrames(benchmark::State& state, bool on) {
    FrameTrace::UseFile(on ? std::make_unique<DiscardingFile>() : nullptr);
    IdleTransport transport;
    const zt::Bytes frame = {0x02, 0x00, 0x0A, 0x00, 0x00, 0x5E, 0x5A, 0x54,
                             0x2D, 0x52, 0x50, 0x20, 0x56, 0x31, 0x2A, 0x03};
    for (auto _ : state) transport.TraceFrame(TraceDirection::FromDevice, frame);
    FrameTrace::UseFile(nullptr);
}

void BM_TraceFrameOff(benchmark::State& state) { traceFrames(state, false); }
void BM_TraceFrameOn(benchmark::State& state) { traceFrames(state, true); }

BENCHMARK(BM_TraceFrameOff);
BENCHMARK(BM_TraceFrameOn);

}  // namespace
