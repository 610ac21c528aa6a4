// A system serial port in memory for ComReader tests: every request the
// reader makes of the port is recorded, reads are answered from a script,
// and a fake millisecond clock moves on by what each scripted read takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "platform/serial_port.h"
#include "readerimpl/com_reader.h"

namespace zt::test {

inline constexpr uint64_t kFakePortHandle = 0x1234;

struct ReadStep {
    bool ok = true;
    Bytes bytes;
    // How long the system read takes, on the fake clock.
    uint32_t takesMs = 0;
};

enum class WriteMode { All, Chunks, Nothing, Fail };

// What the scripted port was asked, and how it answers. Shared with the
// test so that it can be inspected after the reader has gone.
struct PortScript {
    bool openFails = false;
    bool getFails = false;
    bool setFails = false;
    bool timeoutsFail = false;
    bool closeFails = false;
    // Whether a failed close still leaves the port closed (POSIX does).
    bool failedCloseReleases = false;
    bool purgeWorks = true;
    platform::SerialLineSettings current{4800, 7, platform::Parity::Even, platform::StopBits::Two, false, true, true};
    std::deque<ReadStep> reads;
    WriteMode writeMode = WriteMode::All;
    std::size_t chunk = 3;

    bool open = false;
    std::vector<std::string> opened;
    std::optional<platform::SerialLineSettings> written;
    std::vector<platform::SerialTimeouts> timeouts;
    // The read constant the port had at each system read.
    std::vector<uint32_t> readConstants;
    int purges = 0;
    int closes = 0;
    int readCalls = 0;
    int writeCalls = 0;
    Bytes sent;
    uint64_t nowMs = 0;

    // The read constant the port has now (0 before any was set).
    uint32_t readConstant() const { return timeouts.empty() ? 0 : timeouts.back().readTotalConstantMs; }
};

class ScriptedPort : public platform::SerialPort {
public:
    explicit ScriptedPort(std::shared_ptr<PortScript> script) : s_(std::move(script)) {}

    bool Open(const std::string& path) override {
        s_->opened.push_back(path);
        if (s_->openFails) return false;
        s_->open = true;
        return true;
    }
    bool IsOpen() const override { return s_->open; }
    bool GetLineSettings(platform::SerialLineSettings& settings) override {
        if (s_->getFails) return false;
        settings = s_->current;
        return true;
    }
    bool SetLineSettings(const platform::SerialLineSettings& settings) override {
        if (s_->setFails) return false;
        s_->written = settings;
        return true;
    }
    bool SetTimeouts(const platform::SerialTimeouts& timeouts) override {
        s_->timeouts.push_back(timeouts);
        return !s_->timeoutsFail;
    }
    bool Read(std::span<uint8_t> into, std::size_t& moved) override {
        ++s_->readCalls;
        s_->readConstants.push_back(s_->readConstant());
        moved = 0;
        if (s_->reads.empty()) return true;
        ReadStep step = std::move(s_->reads.front());
        s_->reads.pop_front();
        s_->nowMs += step.takesMs;
        if (!step.ok) return false;
        EXPECT_LE(step.bytes.size(), into.size()) << "script hands over more than was asked";
        std::copy(step.bytes.begin(), step.bytes.end(), into.begin());
        moved = step.bytes.size();
        return true;
    }
    bool Write(std::span<const uint8_t> data, std::size_t& moved) override {
        ++s_->writeCalls;
        moved = 0;
        switch (s_->writeMode) {
        case WriteMode::Fail: return false;
        case WriteMode::Nothing: return true;
        case WriteMode::Chunks: moved = std::min(s_->chunk, data.size()); break;
        case WriteMode::All: moved = data.size(); break;
        }
        s_->sent.insert(s_->sent.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moved));
        return true;
    }
    bool Purge() override {
        ++s_->purges;
        return s_->purgeWorks;
    }
    bool Close() override {
        ++s_->closes;
        if (!s_->open) return true;
        if (s_->closeFails) {
            if (s_->failedCloseReleases) s_->open = false;
            return false;
        }
        s_->open = false;
        return true;
    }
    uint64_t NativeHandle() const override { return s_->open ? kFakePortHandle : ~uint64_t{0}; }

private:
    std::shared_ptr<PortScript> s_;
};

// A ComReader on a scripted port that reads the script's fake clock.
inline std::unique_ptr<reader::readerimpl::ComReader> MakeScriptedComReader(
    const std::string& port, const std::string& param, const std::shared_ptr<PortScript>& script,
    platform::SerialPathStyle style = platform::SerialPathStyle::Windows) {
    return std::make_unique<reader::readerimpl::ComReader>(port, param, std::make_unique<ScriptedPort>(script), style,
                                                           [script] { return script->nowMs; });
}

}  // namespace zt::test
