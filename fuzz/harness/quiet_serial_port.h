// A serial port with no line behind it: it opens any path, takes every line
// setting and time-out, writes every byte at once (a port that refused them
// would only make the transport wait out its write time-out) and reads
// nothing. Fuzz targets derive from it and override what their input varies.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/serial_port.h"
#include "readerimpl/reader_base.h"

namespace zt::fuzz {

class QuietSerialPort : public platform::SerialPort {
public:
    bool Open(const std::string&) override { return open_ = true; }
    bool IsOpen() const override { return open_; }
    bool GetLineSettings(platform::SerialLineSettings& settings) override {
        settings = {};
        return true;
    }
    bool SetLineSettings(const platform::SerialLineSettings&) override { return true; }
    bool SetTimeouts(const platform::SerialTimeouts&) override { return true; }
    bool Read(std::span<uint8_t>, std::size_t& moved) override {
        moved = 0;
        return true;
    }
    bool Write(std::span<const uint8_t> data, std::size_t& moved) override {
        moved = data.size();
        return true;
    }
    bool Purge() override { return true; }
    bool Close() override {
        open_ = false;
        return true;
    }
    uint64_t NativeHandle() const override { return open_ ? kHandle : reader::readerimpl::kInvalidHandle; }

private:
    static constexpr uint64_t kHandle = 5;
    bool open_ = false;
};

}  // namespace zt::fuzz
