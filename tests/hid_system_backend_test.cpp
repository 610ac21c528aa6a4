// The system's HID backend under callers on many threads. The machine that
// runs the tests may have no HID devices at all; enumerating and failing to
// open still run through the HID library's shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "platform/hid.h"
#include "readerimpl/usb_reader.h"
#include "ztReader.h"

namespace zt {
namespace {

using reader::readerimpl::UsbReader;

constexpr int kThreads = 6;
constexpr int kRounds = 150;

// What one caller does, over and over: list the readers, open a reader by
// number (none is attached by that number), open a path that is not there.
void enumerateAndOpen(platform::HidBackend& backend, std::atomic<int>& unexpected) {
    std::vector<char> list(500);
    for (int round = 0; round < kRounds; ++round) {
        const int32_t listed = ztDevGetUsbList(list.data());
        if (listed != ErrDeviceNotConnected && (listed < 1 || listed > 10)) ++unexpected;

        UsbReader transport("USB99", "");
        if (transport.Open() == ResultOk) ++unexpected;

        if (backend.Open("/nonexistent/zt-hid-" + std::to_string(round)) != nullptr) ++unexpected;
        std::unique_ptr<platform::HidEnumeration> walk = backend.Enumerate();
        std::string path;
        while (walk && walk->Next(path) == platform::HidStep::Interface) {
        }
    }
}

TEST(HidSystemBackend, EnumeratesAndOpensFromManyThreadsAtOnce) {
    platform::SetHidBackend(nullptr);
    const std::shared_ptr<platform::HidBackend> backend = platform::CurrentHidBackend();
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kThreads; ++i) callers.emplace_back([&] { enumerateAndOpen(*backend, unexpected); });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace zt
