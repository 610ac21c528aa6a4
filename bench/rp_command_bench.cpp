// APDU exchanges per second through ztSmartCardCommand against the in-process
// RP device model: the whole path (export, registry, reader lock, frame
// protocol, loopback transport, device model, card), plain and over the
// encrypted channel, one reader on one thread and eight readers on eight.
//
// items_per_second is the figure to read: with eight threads it is the sum
// over all readers, so the scaling ratio is the 8-thread figure divided by
// the 1-thread figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "api/registry.h"
#include "common/bytes.h"
#include "cpu_card.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace {

const uint8_t kGetChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
constexpr int32_t kChallengeAnswerLength = 10;  // 8 bytes and the status word
// The device model logs every command; the log is emptied now and then so
// that a long run measures exchanges, not a growing vector.
constexpr int64_t kLogClearInterval = 4096;

struct BenchReader {
    std::shared_ptr<zt::sim::RpDevice> device;
    uint64_t handle = 0;
    int32_t openResult = 0;
};

// One reader per (thread, transfer mode), each on a port and device of its
// own, opened once and kept for every run of the benchmark.
BenchReader& readerFor(int thread, bool encrypted) {
    static std::mutex lock;
    static std::map<std::pair<int, bool>, BenchReader> readers;
    // Never destroyed: the registered readers keep using the routes.
    static auto* ports = new zt::sim::ScopedSimulatedPorts();

    std::lock_guard<std::mutex> guard(lock);
    BenchReader& reader = readers[{thread, encrypted}];
    if (reader.device) return reader;

    reader.device = std::make_shared<zt::sim::RpDevice>();
    auto card = std::make_shared<zt::sim::CpuCard>();
    card->AddAnswer(zt::Bytes(std::begin(kGetChallenge), std::end(kGetChallenge)),
                    {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00});
    reader.device->InsertCpuCard(0, card);

    const std::string port = "COM" + std::to_string(5000 + 2 * thread + (encrypted ? 1 : 0));
    ports->Add(port, reader.device);
    reader.openResult = ztDevOpen(port.c_str(), "115200", &reader.handle);
    if (reader.openResult == 0 && encrypted) reader.openResult = ztDevSetTransferMode(reader.handle, 1) < 0 ? -1 : 0;
    uint8_t atr[64];
    if (reader.openResult == 0) reader.openResult = ztSmartCardReset(reader.handle, 0, atr) < 0 ? -1 : 0;
    return reader;
}

void BM_SmartCardCommand(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    BenchReader& reader = readerFor(state.thread_index(), encrypted);
    if (reader.openResult != 0) {
        state.SkipWithError("the simulated reader did not open");
        return;
    }
    uint8_t response[64];
    int64_t sinceClear = 0;
    for (auto _ : state) {
        const int32_t length = ztSmartCardCommand(reader.handle, 0, kGetChallenge, sizeof kGetChallenge, response);
        if (length != kChallengeAnswerLength) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(response);
        if (++sinceClear == kLogClearInterval) {
            reader.device->ClearLog();
            sinceClear = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SmartCardCommand)->ArgName("encrypted")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

// The same exchange on the Reader found once, without the export and its
// registry look-up: the difference to the figure above is what the handle
// look-up (under the one registry lock) costs and how it scales.
void BM_ReaderSmartCardCommand(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    BenchReader& opened = readerFor(state.thread_index(), encrypted);
    zt::reader::Reader* reader = opened.openResult == 0 ? zt::api::TheRegistry().FindReader(opened.handle) : nullptr;
    if (reader == nullptr) {
        state.SkipWithError("the simulated reader did not open");
        return;
    }
    const zt::Bytes apdu(std::begin(kGetChallenge), std::end(kGetChallenge));
    int64_t sinceClear = 0;
    for (auto _ : state) {
        zt::Bytes response;
        if (reader->SmartCardCommand(0, apdu, response) != kChallengeAnswerLength) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(response);
        if (++sinceClear == kLogClearInterval) {
            opened.device->ClearLog();
            sinceClear = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReaderSmartCardCommand)->ArgName("encrypted")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
