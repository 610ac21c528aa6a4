// DP readers: a version round trip over a pseudo-terminal to ztsim --dp
// beside a bare purge-write-read of the same frame; the time CreateReader
// takes to find a DP reader on a serial port (the RP probe must time out
// first); and APDUs per second through the USB packet path in-process (the
// exports, the DP reader, its frame protocol, UsbReader, the simulated HID
// backend and the DP model).
//
// BM_DpSerialRoundTripRatio is the round-trip figure to read: the ratio of
// the medians (library / bare).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../tests/support/ztsim_process.h"
#include "common/bytes.h"
#include "common/result_codes.h"
#include "cpu_card.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "reader/create_reader.h"
#include "reader/reader.h"
#include "readerimpl/transport_factory.h"
#include "round_trip_support.h"
#include "ztReader.h"

namespace {

constexpr const char* kBaud = "115200";
const zt::Bytes kVersionRequest{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};

// The 4-byte head of a DP answer announces the data; the check byte follows it.
std::size_t dpRestAfter(const uint8_t* head) { return ((std::size_t{head[2]} << 8) | head[3]) + 1; }

zt::test::ZtsimProcess& simulator() {
    static zt::test::ZtsimProcess sim;
    static const bool started = sim.Start({"--dp", "--device-version", "DP BENCH V1.00"});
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

// APDUs through the export to the card in seat 0 of a DP reader on the
// simulated HID backend (feature reports), in-process: the DP reader wraps
// each into a block, the frame protocol cuts it into 254-byte packets. An
// APDU of range(0) bytes; from 250 bytes on its request frame takes two packets.
void BM_DpUsbApdus(benchmark::State& state) {
    zt::reader::readerimpl::SetTransportFactory({});
    zt::sim::ScopedSimHid hid;
    // A reader of its own for every run: a registered reader keeps the
    // block sequence of the device it last spoke to.
    static int runs = 0;
    const std::wstring serial = L"DPBENCH" + std::to_wstring(++runs);
    auto attached = hid.Attach(zt::sim::SimHidIdentity::DpFeatureReader(serial));
    auto device = std::make_shared<zt::sim::DpDevice>(zt::sim::DpLine::UsbPackets);
    auto card = std::make_shared<zt::sim::CpuCard>();
    card->SetDefaultResponse({0x90, 0x00});
    device->InsertCpuCard(0, card);
    attached->Connect(device);

    uint64_t handle = 0;
    uint8_t atr[ZT_ATR_SIZE];
    const std::string param(serial.begin(), serial.end());
    if (ztDevOpen("USB", param.c_str(), &handle) != zt::ResultOk || ztSmartCardReset(handle, 0, atr) <= 0) {
        state.SkipWithError("the simulated USB reader did not answer");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    zt::Bytes apdu{0x00, 0xD6, 0x00, 0x00, static_cast<uint8_t>(size - 5)};
    apdu.resize(size, 0x5A);
    uint8_t response[ZT_RESPONSE_SIZE];
    int64_t exchanges = 0;
    for (auto _ : state) {
        if (ztSmartCardCommand(handle, 0, apdu.data(), static_cast<uint32_t>(apdu.size()), response) != 2) {
            state.SkipWithError("APDU failed");
            break;
        }
        // The simulators' records would grow with every APDU.
        if ((++exchanges & 1023) == 0) {
            attached->ClearSent();
            device->ClearLog();
            card->ClearReceived();
        }
    }
    state.SetItemsProcessed(exchanges);
    ztDevClose(handle);
}
BENCHMARK(BM_DpUsbApdus)->Arg(5)->Arg(250)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
