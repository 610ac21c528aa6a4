// The simulated ports of the fuzzed sessions: each port string reaches the
// device last added for it through a loopback transport whose reads fail
// with an I/O error when the device asks for one, so that the reader closes
// its transport and opens it again at the next command. A port no device was
// added for gets no transport.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "byte_device.h"
#include "loopback_transport.h"

namespace zt::fuzz {

// A device whose answer may be an I/O error of the line instead of bytes.
class FaultingDevice : public sim::ByteDevice {
public:
    bool TakeIoError() { return std::exchange(ioError_, false); }

protected:
    void FailNextRead() { ioError_ = true; }
    void ClearIoError() { ioError_ = false; }

private:
    bool ioError_ = false;
};

// Routes `port` to `device` from the next open on; installs the transport
// factory the first time.
void AddFuzzedPort(const std::string& port, std::shared_ptr<FaultingDevice> device, sim::LoopbackOptions options);

}  // namespace zt::fuzz
