// The library's unload while a call is under way: an operation that lets go
// of the reader lock between two of its commands still holds its reader, so
// the unload leaves that reader alone and the call finishes on a live object;
// the reader goes when the call lets go of it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/registry.h"
#include "common/result_codes.h"
#include "platform/library_unload.h"
#include "reader/reader_rp.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt::test {
namespace {

// One side waits until the other has said so.
class Signal {
public:
    void Raise() {
        std::lock_guard<std::mutex> guard(lock_);
        raised_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return raised_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// A real RP reader whose configuration read stops after its first command,
// with the reader lock released, until the test lets it send the next one:
// the moment the chunk loop of a long read spends between two chunks.
class ReaderParkedBetweenCommands : public reader::ReaderRP {
public:
    ReaderParkedBetweenCommands(const std::string& port, const std::string& param, Signal& parked, Signal& resume,
                                std::atomic<bool>& destroyed)
        : ReaderRP(port, param), parked_(parked), resume_(resume), destroyed_(destroyed) {}
    ~ReaderParkedBetweenCommands() override { destroyed_ = true; }

    int32_t ReadConfig(uint32_t offset, uint32_t length, Bytes& data) override {
        Bytes first;
        const int32_t result = ReaderRP::ReadConfig(offset, 1, first);
        if (result < 0) return result;
        parked_.Raise();
        resume_.Wait();
        Bytes rest;
        const int32_t next = ReaderRP::ReadConfig(offset + 1, length - 1, rest);
        if (next < 0) return next;
        data = first;
        data.insert(data.end(), rest.begin(), rest.end());
        return static_cast<int32_t>(data.size());
    }

private:
    Signal& parked_;
    Signal& resume_;
    std::atomic<bool>& destroyed_;
};

// Runs in a child process: the unload releases every reader of the process.
// A call on freed memory is the sanitizer's to report; a wrong answer exits
// with the number of the step that went wrong.
void unloadWhileAReadIsParked() {
    const std::string port = "COM71";
    const Bytes config = {0x10, 0x20, 0x30, 0x40};
    auto device = std::make_shared<sim::RpDevice>();
    device->SetConfig(0, config);
    sim::ScopedSimulatedPorts ports;
    ports.Add(port, device);

    Signal parked;
    Signal resume;
    std::atomic<bool> destroyed{false};
    api::TheRegistry().SetReaderMaker(
        [&](const std::string& p, const std::string& q, std::unique_ptr<reader::Reader>& out) {
            auto made = std::make_unique<ReaderParkedBetweenCommands>(p, q, parked, resume, destroyed);
            const int32_t opened = made->Open();
            if (opened == ResultOk) out = std::move(made);
            return opened;
        });
    uint64_t handle = 0;
    if (zt_dev_openReader(port.c_str(), &handle, 115200) != ResultOk) std::_Exit(2);

    uint8_t read[4] = {};
    int32_t readResult = 0;
    std::thread caller([&] { readResult = ztDevReadConfig(handle, 0, sizeof read, read); });
    parked.Wait();
    platform::RunUnloadHandler();
    const bool keptWhileHeld = !destroyed;
    resume.Raise();
    caller.join();

    if (!keptWhileHeld) std::_Exit(3);
    if (readResult != static_cast<int32_t>(sizeof read) || Bytes(read, read + sizeof read) != config) std::_Exit(4);
    // The call's letting go destroyed the reader.
    if (!destroyed) std::_Exit(5);
    char text[ZT_VERSION_TEXT_SIZE];
    if (ztDevGetHardwareVer(handle, text) != ErrInvalidHandle) std::_Exit(6);
    std::_Exit(0);
}

TEST(ReaderHeldAtUnload, AReadParkedBetweenTwoCommandsFinishesOnItsReader) {
    EXPECT_EXIT(unloadWhileAReadIsParked(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zt::test
