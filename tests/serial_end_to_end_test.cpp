// The whole serial path: the exported functions, the registry, the RP reader
// and its frame protocol, ComReader and the kernel's pseudo-terminal, with
// ztsim (a simulated RP reader in its own process) on the other end.
#include <gtest/gtest.h>

#if __has_include(<termios.h>)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "support/ztsim_process.h"
#include "ztReader.h"

namespace zt {
namespace {

using test::ZtsimProcess;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kNoHandle = ~uint64_t{0};

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::unique_ptr<ZtsimProcess> startSim(const std::vector<std::string>& options) {
    auto sim = std::make_unique<ZtsimProcess>();
    EXPECT_TRUE(sim->Start(options)) << sim->Error() << " (ztsim at " << test::ZtsimPath() << ")";
    return sim;
}

std::string hardwareVersion(uint64_t handle, int32_t& result) {
    char text[512] = {};
    result = ztDevGetHardwareVer(handle, text);
    return text;
}

TEST(SerialEndToEnd, AReaderOnAPseudoTerminalAnswersThroughTheExports) {
    auto sim = startSim({"--device-version", "ZT-RP PTY V2.00", "--serial", "PTY0000000000042", "--cpu", "0",
                         "--apdu", "0:0084000008=1122334455667788" "9000"});
    ASSERT_FALSE(sim->Path().empty());

    uint64_t handle = kNoHandle;
    ASSERT_EQ(ztDevOpen(sim->Path().c_str(), "115200", &handle), ResultOk);
    EXPECT_NE(handle, kNoHandle);

    int32_t result = 0;
    EXPECT_EQ(hardwareVersion(handle, result), "ZT-RP PTY V2.00");
    EXPECT_GE(result, 0);

    char serial[64] = {};
    EXPECT_GE(ztDevGetSerialNumber(handle, serial), 0);
    EXPECT_STREQ(serial, "PTY0000000000042");

    uint8_t atr[300] = {};
    EXPECT_GT(ztSmartCardReset(handle, 0, atr), 0);
    const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t response[300] = {};
    const int32_t length = ztSmartCardCommand(handle, 0, challenge, sizeof challenge, response);
    ASSERT_EQ(length, 10);
    const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00};
    EXPECT_EQ(std::memcmp(response, expected, sizeof expected), 0);

    EXPECT_EQ(ztDevClose(handle), ResultOk);
    // Closed, the old handle names no open reader any more.
    EXPECT_EQ(hardwareVersion(handle, result), "");
    EXPECT_EQ(result, ErrInvalidHandle);

    // Opened again by the same two texts: the registered reader comes back.
    ASSERT_EQ(ztDevOpen(sim->Path().c_str(), "115200", &handle), ResultOk);
    EXPECT_EQ(hardwareVersion(handle, result), "ZT-RP PTY V2.00");
    EXPECT_EQ(ztDevClose(handle), ResultOk);
}

TEST(SerialEndToEnd, ASilentReaderFailsTheOpenAfterThePortTimeoutsNotTheBudget) {
    auto sim = startSim({"--silent"});
    ASSERT_FALSE(sim->Path().empty());
    uint64_t handle = kNoHandle;
    const Clock::time_point start = Clock::now();
    // The RP information request is not answered within the port's 35 ms
    // read time-out: the device is not connected, whether or not the older
    // generation's version request is tried after it.
    const int32_t result = ztDevOpen(sim->Path().c_str(), "115200", &handle);
    EXPECT_EQ(result, ErrDeviceNotConnected);
    EXPECT_EQ(handle, kNoHandle);
    // Far below the 5500 ms budget of an opened reader.
    EXPECT_LT(msSince(start), 5000);
}

TEST(SerialEndToEnd, LineFaultsOfTheReaderReachTheCallerAsTheirCodes) {
    struct Case {
        std::vector<std::string> options;
        std::vector<int32_t> open;  // what ztDevOpen may answer
        int32_t version;  // then the first version request (when the open worked)
    };
    const Case cases[] = {
        // The information request (0x97) is the probe; a broken answer to it
        // is not a reader of the other generation, so no DP attempt.
        {{"--fault", "wrong-check:97"}, {ErrFrameFormat}, 0},
        {{"--fault", "wrong-end:97"}, {ErrFrameFormat}, 0},
        // A frame cut short is a time-out, as silence is, and so is an answer
        // that echoes another sequence byte (it answers no request of this
        // exchange): the DP generation is tried (see the silent reader above
        // for its two answers).
        {{"--fault", "short:97"}, {ErrDeviceNotConnected, ErrProtocolUnsupported}, 0},
        {{"--fault", "wrong-sequence:97"}, {ErrDeviceNotConnected, ErrProtocolUnsupported}, 0},
        // A device that does not know the request opens all the same.
        {{"--status", "1004:97"}, {ResultOk}, 0},
        // Faults of a later command, once.
        {{"--fault", "wrong-check:01:1"}, {ResultOk}, ErrFrameFormat},
        {{"--status", "1001:01:1"}, {ResultOk}, ErrReaderUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        auto sim = startSim(c.options);
        ASSERT_FALSE(sim->Path().empty());
        uint64_t handle = kNoHandle;
        const int32_t opened = ztDevOpen(sim->Path().c_str(), "115200", &handle);
        EXPECT_NE(std::find(c.open.begin(), c.open.end(), opened), c.open.end()) << opened;
        if (opened != ResultOk) continue;
        int32_t result = 0;
        hardwareVersion(handle, result);
        if (c.version < 0) {
            EXPECT_EQ(result, c.version);
        } else {
            EXPECT_GE(result, 0);
        }
        // The fault was for one command: the reader answers normally again.
        EXPECT_EQ(hardwareVersion(handle, result), "ZT-RP SIM V1.00");
        EXPECT_EQ(ztDevClose(handle), ResultOk);
    }
}

TEST(SerialEndToEnd, AReaderThatDiesMidSessionGivesNoResponseAndThenCleanCodes) {
    auto sim = startSim({});
    ASSERT_FALSE(sim->Path().empty());
    const std::string path = sim->Path();
    uint64_t handle = kNoHandle;
    ASSERT_EQ(ztDevOpen(path.c_str(), "115200", &handle), ResultOk);
    int32_t result = 0;
    hardwareVersion(handle, result);
    ASSERT_GE(result, 0);

    // Held across the kill: the terminal's number is not handed to another
    // test's simulator, so the path still names the dead terminal below.
    const int held = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    sim->Kill();
    const Clock::time_point start = Clock::now();
    hardwareVersion(handle, result);
    EXPECT_EQ(result, ErrNoResponse);
    // The port was closed after the failure; the next commands answer a
    // clean negative code (the handle no longer names an open reader, and
    // opening the vanished terminal fails) instead of hanging.
    hardwareVersion(handle, result);
    EXPECT_LT(result, 0);
    uint64_t again = kNoHandle;
    EXPECT_LT(ztDevOpen(path.c_str(), "115200", &again), 0);
    EXPECT_LT(msSince(start), 5000);
    ::close(held);

    // A reader plugged in again (on a terminal of its own) works at once.
    auto restarted = startSim({});
    ASSERT_FALSE(restarted->Path().empty());
    ASSERT_EQ(ztDevOpen(restarted->Path().c_str(), "115200", &handle), ResultOk);
    hardwareVersion(handle, result);
    EXPECT_GE(result, 0);
    EXPECT_EQ(ztDevClose(handle), ResultOk);
}

TEST(SerialEndToEnd, ManyThreadsOpeningUsingAndClosingReadersAtOnce) {
    constexpr int kSims = 3;
    constexpr int kThreads = 12;
    constexpr int kRounds = 15;
    std::vector<std::unique_ptr<ZtsimProcess>> sims;
    for (int i = 0; i < kSims; ++i) {
        sims.push_back(startSim({"--device-version", "SIM " + std::to_string(i)}));
        ASSERT_FALSE(sims.back()->Path().empty());
    }

    // A deadlock must fail the test, not hang the run.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const Clock::time_point start = Clock::now();
        while (!finished && msSince(start) < 120000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished) {
            std::fprintf(stderr, "serial readers deadlocked\n");
            std::abort();
        }
    });

    std::atomic<int> answered{0};
    std::mutex seenLock;
    std::vector<std::string> unexpected;
    auto note = [&](const char* what, int32_t code) {
        std::lock_guard<std::mutex> guard(seenLock);
        unexpected.push_back(std::string(what) + " " + std::to_string(code));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int which = (t + round) % kSims;
                uint64_t handle = kNoHandle;
                const int32_t opened = ztDevOpen(sims[which]->Path().c_str(), "115200", &handle);
                if (opened != ResultOk) {
                    // Closed by another thread between being opened and
                    // being looked up by its handle.
                    if (opened != ErrInvalidHandle) note("open", opened);
                    continue;
                }
                int32_t result = 0;
                const std::string version = hardwareVersion(handle, result);
                // A handle is the descriptor of the reader's port: once another
                // thread has closed or reopened that reader, the old number may
                // name no reader (ErrInvalidHandle) or, reused by the system,
                // another simulator's reader. Anything else is a fault.
                if (result >= 0 && version.rfind("SIM ", 0) == 0) {
                    ++answered;
                } else if (result != ErrInvalidHandle) {
                    note(("version '" + version + "'").c_str(), result);
                }
                const int32_t closed = ztDevClose(handle);
                if (closed != ResultOk && closed != ErrDeviceNotConnected) note("close", closed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    finished = true;
    watchdog.join();

    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected answers, first: " << (unexpected.empty() ? "" : unexpected.front());
    EXPECT_GT(answered.load(), 0);
}

}  // namespace
}  // namespace zt

#endif
