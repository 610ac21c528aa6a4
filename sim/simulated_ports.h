// Routes port strings to simulated devices through the transport factory,
// so that ztDevOpen("COM3", "115200", &h) talks to a chosen RpDevice:
//
//   auto device = std::make_shared<zt::sim::RpDevice>();
//   zt::sim::ScopedSimulatedPorts ports;
//   ports.Add("COM3", device);
//   ports.Add("USB1", device, zt::sim::LoopbackOptions{zt::reader::readerimpl::kTransportUsb});
//
// The reader registry keeps readers (and their transports) for the life of
// the process, so a transport looks its port up each time it opens: a later
// test that adds "COM3" with another device reaches the new device at its
// next open. A port string with no device gets no transport when a reader is
// made, and a transport whose port has gone answers ErrPortInit when it
// opens. The built-in factory and this object's ports go away with it. One
// instance at a time.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "byte_device.h"
#include "loopback_transport.h"

namespace zt::sim {

class ScopedSimulatedPorts {
public:
    ScopedSimulatedPorts();
    ~ScopedSimulatedPorts();
    ScopedSimulatedPorts(const ScopedSimulatedPorts&) = delete;
    ScopedSimulatedPorts& operator=(const ScopedSimulatedPorts&) = delete;

    // Without options a port reached in the USB form ("USB", "USB2") is a USB
    // transport announcing the RP family, any other a serial one.
    void Add(const std::string& port, std::shared_ptr<ByteDevice> device,
             std::optional<LoopbackOptions> options = std::nullopt);
    void Remove(const std::string& port);
    // Counters of the transports opened on `port` since it was added.
    std::shared_ptr<LoopbackStats> Stats(const std::string& port) const;

private:
    std::set<std::string> added_;
};

}  // namespace zt::sim
