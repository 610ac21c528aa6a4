/*
 * Creates the protocol object for a family number, through an installed factory if there is one
 * and otherwise from the built-in classes.
 */
#include "reader/protocol_factory.h"

#include <mutex>

#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"

namespace zt::reader {
namespace {

std::mutex factoryLock;
ProtocolFactory installedFactory;

std::unique_ptr<protocol::Protocol> builtInProtocol(int32_t family) {
    if (family == protocol::kFamilyRP) return std::make_unique<protocol::ProtocolZTRP>();
    if (family == protocol::kFamilyDP) return std::make_unique<protocol::ProtocolZTDP>();
    return nullptr;
}

}  // namespace

std::unique_ptr<protocol::Protocol> MakeProtocol(int32_t family) {
    ProtocolFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = installedFactory;
    }
    // Called on a copy after the lock is released, so a factory may itself call SetProtocolFactory
    // without deadlock. Its null result is returned as is.
    return factory ? factory(family) : builtInProtocol(family);
}

void SetProtocolFactory(ProtocolFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    installedFactory = std::move(factory);
}

}  // namespace zt::reader
