// DP readers: a version round trip over a pseudo-terminal to ztsim --dp
// beside a bare purge-write-read of the same frame; the time CreateReader
// takes to find a DP reader on a serial port (the RP probe must time out
// first); and block exchanges through the USB packet path in-process (the
// DP frame protocol, UsbReader, the simulated HID backend and the DP model).
//
// BM_DpSerialRoundTripRatio is the round-trip figure to read: the ratio of
// the medians (library / bare).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../tests/support/ztsim_process.h"
#include "command/command.h"
#include "common/bytes.h"
#include "common/result_codes.h"
#include "cpu_card.h"
#include "dp_device.h"
#include "dp_frame.h"
#include "hid_sim.h"
#include "protocol/protocol_ztdp.h"
#include "reader/create_reader.h"
#include "reader/reader.h"
#include "readerimpl/usb_reader.h"
#include "round_trip_support.h"
#include "ztReader.h"

namespace {

constexpr const char* kBaud = "115200";
const zt::Bytes kVersionRequest{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};

// The 4-byte head of a DP answer announces the data; the check byte follows it.
std::size_t dpRestAfter(const uint8_t* head) { return ((std::size_t{head[2]} << 8) | head[3]) + 1; }

zt::test::ZtsimProcess& simulator() {
    static zt::test::ZtsimProcess sim;
    static const bool started = sim.Start({"--dp", "--version", "DP BENCH V1.00"});
    (void)started;
    return sim;
}

bool simulatorRunning(benchmark::State& state) {
    if (!simulator().Path().empty()) return true;
    state.SkipWithError(("ztsim did not start: " + simulator().Error()).c_str());
    return false;
}

zt::Bytes versionFrame() {
    zt::Bytes frame{0xAA, 0xB0, 0x00, static_cast<uint8_t>(kVersionRequest.size())};
    frame.insert(frame.end(), kVersionRequest.begin(), kVersionRequest.end());
    frame.push_back(zt::xorOf(frame));
    return frame;
}

void BM_DpSerialRoundTripRatio(benchmark::State& state) {
    if (!simulatorRunning(state)) return;
    uint64_t handle = 0;
    if (ztDevOpen(simulator().Path().c_str(), kBaud, &handle) != zt::ResultOk) {
        state.SkipWithError("ztDevOpen failed");
        return;
    }
    zt::bench::BareLine line(simulator().Path());
    const zt::Bytes frame = versionFrame();
    char text[512];
    zt::bench::CompareRoundTrips(
        state, [&] { return ztDevGetHardwareVer(handle, text) >= 0; },
        [&] { return line.Ok() && line.RoundTrip(frame, 4, dpRestAfter); });
    ztDevClose(handle);
}
BENCHMARK(BM_DpSerialRoundTripRatio)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(4000);

// The RP reader's probe times out, then the DP reader's version request is answered.
void BM_DpSerialReaderFind(benchmark::State& state) {
    if (!simulatorRunning(state)) return;
    for (auto _ : state) {
        std::unique_ptr<zt::reader::Reader> reader;
        if (zt::reader::CreateReader(simulator().Path(), kBaud, reader) != zt::ResultOk || !reader->IsReaderDP()) {
            state.SkipWithError("no DP reader found");
            break;
        }
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DpSerialReaderFind)->UseRealTime()->Unit(benchmark::kMillisecond);

// An APDU of range(0) bytes (Lc + 5) in one block exchange with the card in
// seat 0; from 250 bytes on the request frame takes two USB packets.
void BM_DpUsbBlockExchange(benchmark::State& state) {
    zt::sim::ScopedSimHid hid;
    auto attached = hid.Attach(zt::sim::SimHidIdentity::DpFeatureReader());
    auto device = std::make_shared<zt::sim::DpDevice>(zt::sim::DpLine::UsbPackets);
    auto card = std::make_shared<zt::sim::CpuCard>();
    card->SetDefaultResponse({0x90, 0x00});
    device->InsertCpuCard(0, card);
    attached->Connect(device);
    zt::reader::readerimpl::UsbReader usb("USB1", "");
    zt::reader::protocol::ProtocolZTDP protocol;
    zt::reader::command::Command reset(0x20, {0x20, 0x00, 0x00, 0x00, 0x00});
    if (usb.Open() != zt::ResultOk || protocol.Exchange(reset, usb) != zt::ResultOk) {
        state.SkipWithError("the simulated USB reader did not answer");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    zt::Bytes block{0x00, 0x00, static_cast<uint8_t>(size), 0x00, 0xD6, 0x00, 0x00, static_cast<uint8_t>(size - 5)};
    block.resize(3 + size, 0x5A);
    block.push_back(zt::xorOf(block));
    zt::Bytes request{0x20, 0x00, 0x00, 0x00, 0x00};
    request.insert(request.end(), block.begin(), block.end());
    int64_t exchanges = 0;
    for (auto _ : state) {
        zt::reader::command::Command apdu(0x21, request);
        if (protocol.Exchange(apdu, usb) != zt::ResultOk) {
            state.SkipWithError("block exchange failed");
            break;
        }
        if ((++exchanges & 1023) == 0) device->ClearLog();
    }
    state.SetItemsProcessed(exchanges);
}
BENCHMARK(BM_DpUsbBlockExchange)->Arg(5)->Arg(250)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
