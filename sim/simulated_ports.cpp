/*
 * Keeps a process-wide table from port strings to simulated devices and builds loopback transports
 * from it. A scoped object installs the factory, fills the table and later takes out the ports it
 * still lists as its own. The factory gives a transport its port string and a lookup callback, not
 * the device. One mutex guards every access to the table.
 */
#include "simulated_ports.h"

#include <map>
#include <mutex>

#include "readerimpl/transport_factory.h"

namespace zt::sim {
namespace {

using reader::readerimpl::TransportKind;

struct Route {
    std::shared_ptr<ByteDevice> device;
    std::optional<LoopbackOptions> options;
    std::shared_ptr<LoopbackStats> stats;
};

// Process-wide: the readers the registry keeps may outlive one test's ports.
struct PortTable {
    std::mutex lock;
    std::map<std::string, Route> routes;
};

PortTable& table() {
    static PortTable instance;
    return instance;
}

// Copies the route out under the lock. The link shares ownership of the device and counters, so
// both outlive a later Remove.
std::optional<LoopbackLink> resolve(const std::string& port, bool usbForm) {
    PortTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.routes.find(port);
    if (found == t.routes.end()) return std::nullopt;
    LoopbackOptions options;
    // Options given to Add win over the USB form: "USB2" added with serial options stays serial.
    if (found->second.options) {
        options = *found->second.options;
    } else if (usbForm) {
        options.transportType = reader::readerimpl::kTransportUsb;
    }
    return LoopbackLink{found->second.device, options, found->second.stats};
}

std::unique_ptr<reader::readerimpl::ReaderBase> makeTransport(TransportKind kind, const std::string& port,
                                                              const std::string& param) {
    const bool usbForm = kind == TransportKind::Usb;
    std::optional<LoopbackLink> now = resolve(port, usbForm);
    // This lookup only decides whether a transport is made and its type; the callback asks the
    // table again.
    if (!now) return nullptr;
    return std::make_unique<LoopbackTransport>([port, usbForm] { return resolve(port, usbForm); }, port, param,
                                               now->options.transportType);
}

}  // namespace

ScopedSimulatedPorts::ScopedSimulatedPorts() { reader::readerimpl::SetTransportFactory(makeTransport); }

ScopedSimulatedPorts::~ScopedSimulatedPorts() {
    {
        // The inner block releases the table lock before the factory is reset.
        PortTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        for (const std::string& port : added_) t.routes.erase(port);
    }
    reader::readerimpl::SetTransportFactory(nullptr);
}

void ScopedSimulatedPorts::Add(const std::string& port, std::shared_ptr<ByteDevice> device,
                               std::optional<LoopbackOptions> options) {
    PortTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Adding a port again replaces its whole route and starts new counters; pointers handed out
    // earlier keep the old ones.
    t.routes[port] = Route{std::move(device), options, std::make_shared<LoopbackStats>()};
    added_.insert(port);
}

void ScopedSimulatedPorts::Remove(const std::string& port) {
    PortTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.routes.erase(port);
    added_.erase(port);
}

std::shared_ptr<LoopbackStats> ScopedSimulatedPorts::Stats(const std::string& port) const {
    PortTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.routes.find(port);
    // Null for a port without a route.
    return found == t.routes.end() ? nullptr : found->second.stats;
}

}  // namespace zt::sim
