#include "readerimpl/transport_factory.h"

#include <mutex>

namespace zt::reader::readerimpl {
namespace {

std::mutex factoryLock;
TransportFactory installedFactory;

// The serial and HID transports are not built yet: no port can be opened.
std::unique_ptr<ReaderBase> builtInTransport(TransportKind, const std::string&, const std::string&) {
    return nullptr;
}

}  // namespace

std::unique_ptr<ReaderBase> MakeTransport(TransportKind kind, const std::string& port, const std::string& param) {
    TransportFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = installedFactory;
    }
    return factory ? factory(kind, port, param) : builtInTransport(kind, port, param);
}

void SetTransportFactory(TransportFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    installedFactory = std::move(factory);
}

}  // namespace zt::reader::readerimpl
