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

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/ztsim_process.h"
#include "common/bytes.h"
#include "common/result_codes.h"
#include "command/rp_codes.h"
#include "reader/create_reader.h"
#include "rp_frame.h"
#include "ztReader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBaud = "115200";
constexpr int kReadWaitMs = 1000;

// One simulator for the whole run; each benchmark opens the terminal itself.
zt::test::ZtsimProcess& simulator() {
    static zt::test::ZtsimProcess sim;
    static const bool started = sim.Start({"--version", "ZT-RP BENCH V1.00"});
    (void)started;
    return sim;
}

// The terminal opened directly, set up as ComReader sets it up (raw, 8N1,
// non-blocking with poll deadlines), for the bare round trip. Opened beside
// the library's port: both are never used at the same moment.
class BareLine {
public:
    explicit BareLine(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~BareLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    // Purge, write the frame, read the 3-byte head and then the rest the
    // head announces: the steps of the library's exchange.
    bool RoundTrip(const zt::Bytes& frame) {
        tcflush(fd_, TCIOFLUSH);
        if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
        uint8_t head[3];
        if (!readFully(head, sizeof head)) return false;
        const std::size_t rest = ((std::size_t{head[1]} << 8) | head[2]) + 2;
        uint8_t tail[1024];
        return rest <= sizeof tail && readFully(tail, rest);
    }

private:
    bool readFully(uint8_t* into, std::size_t wanted) {
        std::size_t have = 0;
        while (have < wanted) {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, kReadWaitMs) <= 0) return false;
            const ssize_t got = ::read(fd_, into + have, wanted - have);
            if (got > 0) {
                have += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    int fd_ = -1;
};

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

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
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
    BareLine line(simulator().Path());
    const zt::Bytes frame = hardwareVersionFrame();
    for (auto _ : state) {
        if (!line.Ok() || !line.RoundTrip(frame)) {
            state.SkipWithError("bare round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_SerialRoundTripBare)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SerialRoundTripRatio(benchmark::State& state) {
    uint64_t handle = 0;
    if (!openReader(state, handle)) return;
    BareLine line(simulator().Path());
    const zt::Bytes frame = hardwareVersionFrame();
    std::vector<double> library;
    std::vector<double> bare;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const bool libraryOk = libraryRoundTrip(handle);
        library.push_back(microsecondsSince(start));
        start = Clock::now();
        const bool bareOk = line.Ok() && line.RoundTrip(frame);
        bare.push_back(microsecondsSince(start));
        if (!libraryOk || !bareOk) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ztDevClose(handle);
    const double libraryMedian = median(library);
    const double bareMedian = median(bare);
    state.counters["library_median_us"] = libraryMedian;
    state.counters["bare_median_us"] = bareMedian;
    state.counters["median_ratio"] = bareMedian > 0 ? libraryMedian / bareMedian : 0;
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
