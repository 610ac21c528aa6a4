// An RP device model behind a simulated COM port, opened the way a legacy
// application opens a reader: ic_init with a port number and a baud rate.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt::test {

// A handle that no open function ever returned.
inline constexpr uint64_t kNeverOpened = 0x0BADC0DE;
// What a caller's buffer holds before a call that must not write it.
inline constexpr uint8_t kUntouched = 0xEE;

class LegacySimReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Readers stay registered for the life of the process: each test
        // opens a port number of its own.
        static std::atomic<uint16_t> next{20000};
        const uint16_t number = next++;
        ports.Add("COM" + std::to_string(number), device);
        const int64_t opened = ic_init(number, 115200);
        ASSERT_GE(opened, 0);
        handle = static_cast<uint64_t>(opened);
        device->ClearLog();
    }
    void TearDown() override { ic_exit(handle); }

    // The codes of the commands the device answered since the open.
    std::vector<uint32_t> sentCodes() const {
        std::vector<uint32_t> codes;
        for (const sim::RpCommandRecord& record : device->Log()) codes.push_back(record.code);
        return codes;
    }

    std::shared_ptr<sim::RpDevice> device = std::make_shared<sim::RpDevice>();
    sim::ScopedSimulatedPorts ports;
    uint64_t handle = 0;
};

}  // namespace zt::test
