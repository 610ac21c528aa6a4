/*
 * Holds the few base-class bodies that do more than refuse: they build and free the shared state,
 * query the port under the reader lock, turn a reset answer into hex text and pass commands on.
 */
#include "reader/reader.h"

#include <mutex>

#include "common/hex.h"
#include "reader/reader_impl.h"

namespace zt::reader {

Reader::Reader(const std::string& port, const std::string& param)
    : impl_(std::make_unique<ReaderImpl>(port, param)) {}

// Defaulted here, where ReaderImpl is complete, because unique_ptr needs the whole type to delete
// it.
Reader::~Reader() = default;

int32_t Reader::PortStatus() {
    std::lock_guard<std::recursive_mutex> guard(impl_->Lock());
    const readerimpl::ReaderBase* transport = impl_->Transport();
    if (transport == nullptr) return ErrPortNotOpen;
    return transport->IsOpen() ? 1 : 0;
}

int32_t Reader::SmartCardResetHex(uint8_t seat, std::string& atrHex) {
    Bytes atr;
    // Virtual call, so a derived class's own reset runs; on failure atrHex is left untouched.
    const int32_t result = SmartCardReset(seat, atr);
    if (result < 0) return result;
    return appendHexText(atr, atrHex);
}

int32_t Reader::WriteDeviceInfo(std::string) { return ErrDeviceNotConnected; }

int32_t Reader::Transceive(command::Command& command) { return impl_->Transceive(command); }

}  // namespace zt::reader
