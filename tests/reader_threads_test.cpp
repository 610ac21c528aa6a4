// Several threads on one reader at once, for a reader of each generation:
// the application orders its calls as it likes, so results may differ from
// one run to the next (one thread's activation ends another's
// authentication), but the reader's state is never torn: every UID that is
// delivered is the card's, and every version text is the device's. Under
// ThreadSanitizer the same run shows that no reader state is shared without
// the reader lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "dp_device.h"
#include "mifare_classic_card.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt::test {
namespace {

const Bytes kUid = {0x5A, 0x6B, 0x7C, 0x8D};
const uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kSector = 1;
constexpr uint32_t kBlock = 4;
constexpr int kRounds = 40;

// What the threads of one reader saw that they must never see.
struct Findings {
    std::atomic<int> foreignUids{0};
    std::atomic<int> foreignVersions{0};
    std::atomic<int> opened{0};
    std::atomic<int> versions{0};
};

class ThreadsOnOneReader : public ::testing::Test {
protected:
    uint64_t OpenPort(const std::string& name, std::shared_ptr<sim::ByteDevice> device, uint16_t number) {
        ports.Add(name + std::to_string(number), std::move(device));
        const int64_t opened = ic_init(number, 115200);
        EXPECT_GE(opened, 0);
        return static_cast<uint64_t>(opened);
    }

    static void CheckUid(int32_t result, const uint8_t* uid, Findings& findings) {
        if (result < 0) return;
        if (static_cast<std::size_t>(result) != kUid.size() || !std::equal(kUid.begin(), kUid.end(), uid))
            ++findings.foreignUids;
    }

    // Activations with authentication and a block read, anticollisions that
    // read the stored UID, resets, mode changes and version requests, all
    // on `handle` at once.
    static void RunContactlessSequences(uint64_t handle, const std::string& version, Findings& findings) {
        const std::vector<std::function<void()>> work = {
            [&] {
                for (int i = 0; i < kRounds; ++i) {
                    uint8_t uid[ZT_UID_SIZE] = {};
                    const int32_t result = ztOpenCard(handle, 0, uid);
                    CheckUid(result, uid, findings);
                    if (result >= 0) ++findings.opened;
                    uint8_t block[ZT_MIFARE_BLOCK_SIZE];
                    if (ztMifareAuth(handle, 0, kSector, kKey) == ResultOk) ztMifareRead(handle, kBlock, block);
                }
            },
            [&] {
                for (int i = 0; i < kRounds; ++i) {
                    uint8_t uid[ZT_UID_SIZE] = {};
                    CheckUid(ztAnticoll(handle, uid), uid, findings);
                    uint8_t sak = 0;
                    ztSelect(handle, kUid.data(), static_cast<uint32_t>(kUid.size()), &sak);
                    ztMifareAuth(handle, 1, kSector, kKey);
                }
            },
            [&] {
                // The contactless seat's reset reads the stored record on
                // DP readers; the transfer mode and the configuration area
                // are state of the RP readers.
                for (int i = 0; i < kRounds; ++i) {
                    uint8_t answer[ZT_ATR_SIZE];
                    ztRats(handle, answer);
                    ztSmartCardReset(handle, 1, answer);
                    ztDevSetTransferMode(handle, static_cast<uint8_t>(i % 2));
                    ztDevReadConfig(handle, 0, 8, answer);
                }
            },
            [&] {
                for (int i = 0; i < kRounds; ++i) {
                    char text[ZT_VERSION_TEXT_SIZE] = {};
                    if (ztDevGetHardwareVer(handle, text) < 0) continue;
                    ++findings.versions;
                    if (version != text) ++findings.foreignVersions;
                }
            },
        };
        std::vector<std::thread> threads;
        for (const auto& job : work) threads.emplace_back(job);
        for (std::thread& thread : threads) thread.join();
    }

    sim::ScopedSimulatedPorts ports;
};

TEST_F(ThreadsOnOneReader, DpAndRpReadersKeepTheirCardStateWhole) {
    static std::atomic<uint16_t> next{27000};
    const uint16_t number = next++;
    const std::string dpVersion = "DP THREADS V1.00";
    const std::string rpVersion = "RP THREADS V1.00";

    auto dp = std::make_shared<sim::DpDevice>(sim::DpLine::Serial);
    dp->SetVersion(dpVersion);
    dp->PlaceContactless(std::make_shared<sim::MifareClassicCard>(kUid));
    auto rp = std::make_shared<sim::RpDevice>();
    rp->SetVersion(rpVersion);
    rp->PlaceContactless(std::make_shared<sim::MifareClassicCard>(kUid));

    const uint64_t dpHandle = OpenPort("COM", dp, number);
    const uint64_t rpHandle = OpenPort("COM", rp, static_cast<uint16_t>(number + 500));

    Findings dpFound;
    Findings rpFound;
    std::thread dpSide([&] { RunContactlessSequences(dpHandle, dpVersion, dpFound); });
    std::thread rpSide([&] { RunContactlessSequences(rpHandle, rpVersion, rpFound); });
    dpSide.join();
    rpSide.join();

    for (Findings* found : {&dpFound, &rpFound}) {
        EXPECT_EQ(found->foreignUids, 0);
        EXPECT_EQ(found->foreignVersions, 0);
        EXPECT_GT(found->opened, 0);
        EXPECT_EQ(found->versions, kRounds);
    }
    ic_exit(dpHandle);
    ic_exit(rpHandle);
}

}  // namespace
}  // namespace zt::test
