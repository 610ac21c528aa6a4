#include "simulated_ports.h"

#include "readerimpl/transport_factory.h"

namespace zt::sim {

using reader::readerimpl::TransportKind;

ScopedSimulatedPorts::ScopedSimulatedPorts() {
    reader::readerimpl::SetTransportFactory(
        [this](TransportKind kind, const std::string& port, const std::string& param) {
            return make(kind == TransportKind::Usb, port, param);
        });
}

ScopedSimulatedPorts::~ScopedSimulatedPorts() { reader::readerimpl::SetTransportFactory(nullptr); }

void ScopedSimulatedPorts::Add(const std::string& port, std::shared_ptr<ByteDevice> device,
                               std::optional<LoopbackOptions> options) {
    std::lock_guard<std::mutex> guard(lock_);
    routes_[port] = Route{std::move(device), options, std::make_shared<LoopbackStats>()};
}

void ScopedSimulatedPorts::Remove(const std::string& port) {
    std::lock_guard<std::mutex> guard(lock_);
    routes_.erase(port);
}

std::shared_ptr<LoopbackStats> ScopedSimulatedPorts::Stats(const std::string& port) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = routes_.find(port);
    return found == routes_.end() ? nullptr : found->second.stats;
}

std::unique_ptr<reader::readerimpl::ReaderBase> ScopedSimulatedPorts::make(bool usbForm, const std::string& port,
                                                                          const std::string& param) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = routes_.find(port);
    if (found == routes_.end()) return nullptr;
    const Route& route = found->second;
    LoopbackOptions options;
    if (route.options) {
        options = *route.options;
    } else if (usbForm) {
        options.transportType = reader::readerimpl::kTransportUsb;
    }
    return std::make_unique<LoopbackTransport>(route.device, port, param, options, route.stats);
}

}  // namespace zt::sim
