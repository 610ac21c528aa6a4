/*
 * Chooses who builds a transport: the factory installed last, or the built-in choice between
 * serial and USB when none is set.
 */
#include "readerimpl/transport_factory.h"

#include <mutex>

#include "readerimpl/com_reader.h"
#include "readerimpl/usb_reader.h"

namespace zt::reader::readerimpl {
namespace {

std::mutex factoryLock;
TransportFactory installedFactory;

std::unique_ptr<ReaderBase> builtInTransport(TransportKind kind, const std::string& port, const std::string& param) {
    if (kind == TransportKind::Serial) return std::make_unique<ComReader>(port, param);
    if (kind == TransportKind::Usb) return std::make_unique<UsbReader>(port, param);
    return nullptr;
}

}  // namespace

std::unique_ptr<ReaderBase> MakeTransport(TransportKind kind, const std::string& port, const std::string& param) {
    TransportFactory factory;
    {
        // Only the copy is made under the lock; the factory runs after its release, so a slow one
        // holds up no other caller and one that calls SetTransportFactory does not deadlock.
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
