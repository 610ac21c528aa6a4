/*
 * Keeps a process-wide table from port strings to simulated devices and supplies the loopback
 * transports that reach them. AddFuzzedPort fills the table and installs makeTransport as the
 * factory; the transports hold just their port string and look the device up again when they need
 * it, so a port can be given a new device while its transport lives on.
 */
#include "fuzzed_ports.h"

#include <map>
#include <mutex>

#include "common/result_codes.h"
#include "readerimpl/transport_factory.h"

namespace zt::fuzz {
namespace {

using reader::readerimpl::TransportKind;

struct Route {
    std::shared_ptr<FaultingDevice> device;
    sim::LoopbackOptions options;
};

// Never destroyed: the registry's readers keep their transports for the
// life of the process.
struct Routes {
    // Guards byPort; both the lookup and the insertion take it.
    std::mutex lock;
    std::map<std::string, Route> byPort;
};

Routes& routes() {
    static auto* instance = new Routes;
    return *instance;
}

// Returns a copy, so its shared pointer keeps the device alive after the lock is released, even if
// the port is routed elsewhere meanwhile.
std::optional<Route> find(const std::string& port) {
    Routes& all = routes();
    std::lock_guard<std::mutex> guard(all.lock);
    const auto found = all.byPort.find(port);
    if (found == all.byPort.end()) return std::nullopt;
    return found->second;
}

class FaultingLoopback : public sim::LoopbackTransport {
public:
    FaultingLoopback(const std::string& port, const std::string& param, int32_t type)
        : LoopbackTransport([port]() -> std::optional<sim::LoopbackLink> {
              std::optional<Route> route = find(port);
              if (!route) return std::nullopt;
              return sim::LoopbackLink{route->device, route->options, nullptr};
          }, port, param, type),
          port_(port) {}

    int32_t Read(Bytes& data, uint32_t budgetMs) override {
        if (IsOpen() != 0) {
            std::optional<Route> route = find(port_);
            // Taking the error also clears it, so one armed fault fails one read. The check is
            // skipped while the transport is closed, which leaves the fault armed.
            if (route && route->device->TakeIoError()) {
                data.clear();
                return ErrPortIo;
            }
        }
        return LoopbackTransport::Read(data, budgetMs);
    }

private:
    std::string port_;
};

std::unique_ptr<reader::readerimpl::ReaderBase> makeTransport(TransportKind, const std::string& port,
                                                              const std::string& param) {
    // The route must exist before a transport is requested, because an unknown port yields null
    // here. The transport type is fixed at this point, while device and options are looked up
    // later.
    const std::optional<Route> route = find(port);
    if (!route) return nullptr;
    return std::make_unique<FaultingLoopback>(port, param, route->options.transportType);
}

}  // namespace

void AddFuzzedPort(const std::string& port, std::shared_ptr<FaultingDevice> device, sim::LoopbackOptions options) {
    static const bool installed = [] {
        reader::readerimpl::SetTransportFactory(makeTransport);
        return true;
    }();
    (void)installed;
    Routes& all = routes();
    std::lock_guard<std::mutex> guard(all.lock);
    // Replaces any earlier route for the port; the old device is freed once its last holder lets
    // go.
    all.byPort[port] = Route{std::move(device), options};
}

}  // namespace zt::fuzz
