// Makes the transport a port string names. Tests (and the simulators) replace
// the maker through SetTransportFactory; the seam is never exported.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "readerimpl/reader_base.h"

namespace zt::reader::readerimpl {

enum class TransportKind { Serial, Usb };

using TransportFactory =
    std::function<std::unique_ptr<ReaderBase>(TransportKind kind, const std::string& port, const std::string& param)>;

std::unique_ptr<ReaderBase> MakeTransport(TransportKind kind, const std::string& port, const std::string& param);

// An empty factory restores the built-in one (ComReader, UsbReader).
void SetTransportFactory(TransportFactory factory);

}  // namespace zt::reader::readerimpl
