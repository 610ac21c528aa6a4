// APDU exchanges per second through ztSmartCardCommand against the in-process
// RP device model: the whole path (export, registry, reader lock, frame
// protocol, loopback transport, device model, card), plain and over the
// encrypted channel, one reader on one thread and eight readers on eight.
//
// items_per_second is the figure to read: with eight threads it is the sum
// over all readers, so the scaling ratio is the 8-thread figure divided by
// the 1-thread figure.
//
// Both runs take place in a process that has had a second thread. Until a
// process starts one, glibc's mutexes skip their atomic instructions and its
// malloc skips the arena locks; an exchange takes a dozen locks and several
// allocations, so a one-thread run in a process that never had a thread is
// a quarter to a third cheaper than the same exchange in any multi-threaded
// program, and the ratio would measure the C library's single-thread
// shortcut rather than whether readers hold each other up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "common/bytes.h"
#include "cpu_card.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace {

const uint8_t kGetChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
constexpr int32_t kChallengeAnswerLength = 10;  // 8 bytes and the status word
// The device model and the card log every command; the logs are emptied now
// and then so that a long run measures exchanges, not growing vectors (whose
// page faults all threads would queue for in the kernel).
constexpr int64_t kLogClearInterval = 4096;

struct BenchReader {
    std::shared_ptr<zt::sim::RpDevice> device;
    std::shared_ptr<zt::sim::CpuCard> card;
    uint64_t handle = 0;
    int32_t openResult = 0;
};

// The simulated ports and one reader per thread, each on a port and device
// of its own, for one run of a benchmark. The ports are taken away again
// after the run, so that the benchmarks after these reach real ports.
struct BenchReaders {
    std::unique_ptr<zt::sim::ScopedSimulatedPorts> ports;
    std::vector<BenchReader> readers;
};
BenchReaders bench;

BenchReader openReader(const std::string& port, bool encrypted) {
    BenchReader reader;
    reader.device = std::make_shared<zt::sim::RpDevice>();
    reader.card = std::make_shared<zt::sim::CpuCard>();
    reader.card->AddAnswer(zt::Bytes(std::begin(kGetChallenge), std::end(kGetChallenge)),
                           {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00});
    reader.device->InsertCpuCard(0, reader.card);

    bench.ports->Add(port, reader.device);
    reader.openResult = ztDevOpen(port.c_str(), "115200", &reader.handle);
    if (reader.openResult == 0 && encrypted) reader.openResult = ztDevSetTransferMode(reader.handle, 1) < 0 ? -1 : 0;
    uint8_t atr[ZT_ATR_SIZE];
    if (reader.openResult == 0) reader.openResult = ztSmartCardReset(reader.handle, 0, atr) < 0 ? -1 : 0;
    return reader;
}

void leaveSingleThreadedMode() {
    static const bool left = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)left;
}

// Registered readers are reused by their port texts: a later run reopens the
// same reader, which finds the run's new device behind its port.
void openReaders(const benchmark::State& state) {
    leaveSingleThreadedMode();
    const bool encrypted = state.range(0) != 0;
    bench.ports = std::make_unique<zt::sim::ScopedSimulatedPorts>();
    for (int thread = 0; thread < state.threads(); ++thread) {
        const std::string port = "COM" + std::to_string(5000 + 2 * thread + (encrypted ? 1 : 0));
        bench.readers.push_back(openReader(port, encrypted));
    }
}

void closeReaders(const benchmark::State&) {
    for (const BenchReader& reader : bench.readers) ztDevClose(reader.handle);
    bench.readers.clear();
    bench.ports.reset();
}

void clearLogs(const BenchReader& reader) {
    reader.device->ClearLog();
    reader.card->ClearReceived();
}

BenchReader& readerFor(const benchmark::State& state) { return bench.readers[state.thread_index()]; }

void BM_SmartCardCommand(benchmark::State& state) {
    BenchReader& reader = readerFor(state);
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
            clearLogs(reader);
            sinceClear = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SmartCardCommand)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Setup(openReaders)
    ->Teardown(closeReaders);

// The same exchange on the Reader found once, without the export and its
// registry look-up: the difference to the figure above is what the handle
// look-up (under the one registry lock) costs and how it scales.
void BM_ReaderSmartCardCommand(benchmark::State& state) {
    BenchReader& opened = readerFor(state);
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
            clearLogs(opened);
            sinceClear = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReaderSmartCardCommand)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Setup(openReaders)
    ->Teardown(closeReaders);

}  // namespace
