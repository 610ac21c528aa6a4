// Routes port strings to simulated devices through the transport factory,
// so that ztDevOpen("COM3", "115200", &h) talks to a chosen RpDevice:
//
//   auto device = std::make_shared<zt::sim::RpDevice>();
//   zt::sim::ScopedSimulatedPorts ports;
//   ports.Add("COM3", device);
//   ports.Add("USB1", device, {.transportType = kTransportUsb});
//
// Port strings not added get no transport. The built-in factory is back when
// the object goes away. One instance at a time.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // Counters of the transports made for `port` (shared by all of them).
    std::shared_ptr<LoopbackStats> Stats(const std::string& port) const;

private:
    struct Route {
        std::shared_ptr<ByteDevice> device;
        std::optional<LoopbackOptions> options;
        std::shared_ptr<LoopbackStats> stats;
    };
    std::unique_ptr<reader::readerimpl::ReaderBase> make(bool usbForm, const std::string& port,
                                                         const std::string& param);

    mutable std::mutex lock_;
    std::map<std::string, Route> routes_;
};

}  // namespace zt::sim
