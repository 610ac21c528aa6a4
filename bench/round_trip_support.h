// What the serial round-trip benchmarks share: the pseudo-terminal opened
// directly for a bare purge-write-read, and the alternating comparison of a
// library round trip with a bare one.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace zt::bench {

// The terminal opened directly, set up as ComReader sets it up (raw, 8N1,
// non-blocking with poll deadlines). Opened beside the library's port: both
// are never used at the same moment.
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
    BareLine(const BareLine&) = delete;
    BareLine& operator=(const BareLine&) = delete;
    bool Ok() const { return fd_ >= 0; }

    // Purge, write the frame, read a head of `headSize` bytes and then the
    // `restAfter(head)` bytes it announces: the steps of a library exchange.
    template <class RestAfter>
    bool RoundTrip(const Bytes& frame, std::size_t headSize, RestAfter restAfter) {
        tcflush(fd_, TCIOFLUSH);
        if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
        uint8_t head[8];
        if (headSize > sizeof head || !readFully(head, headSize)) return false;
        const std::size_t rest = restAfter(head);
        uint8_t tail[1024];
        return rest <= sizeof tail && readFully(tail, rest);
    }

private:
    static constexpr int kReadWaitMs = 1000;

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

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Alternates one library round trip and one bare round trip per iteration
// and reports the median of each and the ratio of the medians (library /
// bare). Each callable answers whether its round trip worked.
template <class Library, class Bare>
void CompareRoundTrips(benchmark::State& state, Library library, Bare bare) {
    using Clock = std::chrono::steady_clock;
    const auto microsecondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> libraryTimes;
    std::vector<double> bareTimes;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const bool libraryOk = library();
        libraryTimes.push_back(microsecondsSince(start));
        start = Clock::now();
        const bool bareOk = bare();
        bareTimes.push_back(microsecondsSince(start));
        if (!libraryOk || !bareOk) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
    const double libraryMedian = Median(libraryTimes);
    const double bareMedian = Median(bareTimes);
    state.counters["library_median_us"] = libraryMedian;
    state.counters["bare_median_us"] = bareMedian;
    state.counters["median_ratio"] = bareMedian > 0 ? libraryMedian / bareMedian : 0;
}

}  // namespace zt::bench
