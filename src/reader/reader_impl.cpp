#include "reader/reader_impl.h"

#include "common/result_codes.h"
#include "readerimpl/transport_factory.h"

namespace zt::reader {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A digit other than "0" at `from`, then only digits.
bool isPortNumber(const std::string& text, std::size_t from) {
    if (text.size() <= from || !isDigit(text[from]) || text[from] == '0') return false;
    for (std::size_t i = from + 1; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

bool isSerialForm(const std::string& port, const std::string& param) {
    if (port.size() < 4 || param.size() < 4) return false;
    const std::string prefix = port.substr(0, 3);
    return (prefix == "COM" || prefix == "com") && isPortNumber(port, 3);
}

bool isUsbForm(const std::string& port) {
    if (port.size() < 3) return false;
    const std::string prefix = port.substr(0, 3);
    if (prefix != "USB" && prefix != "usb") return false;
    return port.size() == 3 || isPortNumber(port, 3);
}

// The transports repeat their own checks (port number, baud rate) when they
// open, so anything not recognisably USB ends up serial and fails there.
std::unique_ptr<readerimpl::ReaderBase> transportFor(const std::string& port, const std::string& param) {
    using readerimpl::TransportKind;
    if (isSerialForm(port, param)) return readerimpl::MakeTransport(TransportKind::Serial, port, param);
    if (isUsbForm(port)) return readerimpl::MakeTransport(TransportKind::Usb, port, param);
    if (port.empty()) return nullptr;
    return readerimpl::MakeTransport(TransportKind::Serial, port, param);
}

}  // namespace

ReaderImpl::ReaderImpl(const std::string& port, const std::string& param)
    : port_(port), param_(param), transport_(transportFor(port, param)) {}

ReaderImpl::~ReaderImpl() {
    transport_.reset();
    protocol_.reset();
}

uint64_t ReaderImpl::Handle() const {
    return transport_ ? transport_->GetHandle() : readerimpl::kInvalidHandle;
}

int32_t ReaderImpl::Transceive(command::Command& command) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!transport_) return ErrPortNotOpen;
    if (!transport_->IsOpen()) {
        // Opening starts a serial port over with its short time-out of
        // opening; the exchange waits as long as one before the reopen did.
        const uint32_t inForce = transport_->TimeoutInForce();
        const int32_t opened = transport_->Open();
        if (opened < 0) return opened;
        transport_->SetTimeout(inForce);
    }
    if (command.status < 0) return command.status;
    if (!protocol_) return ErrProtocolUnsupported;
    const int32_t result = protocol_->Exchange(command, *transport_);
    if (result == ErrPortIo) {
        transport_->Close();
        return ErrNoResponse;
    }
    return result;
}

int32_t ReaderImpl::ReopenTransport(int32_t family) {
    if (!transport_) return ErrParameter;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Closed and opened under one hold of the lock, so that no exchange of
    // another thread runs on a transport that is being closed.
    if (transport_->IsOpen()) transport_->Close();
    const int32_t opened = transport_->Open();
    if (opened < 0) return opened;
    if (transport_->GetTransportType() == readerimpl::kTransportUsb && transport_->protocolFamily != family) {
        transport_->Close();
        return ErrProtocolUnsupported;
    }
    return ResultOk;
}

int32_t ReaderImpl::CloseTransport() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!transport_) return ErrPortNotOpen;
    return transport_->Close();
}

int32_t ReaderImpl::ProtocolFamily(int32_t fallback) const {
    return protocol_ ? static_cast<int32_t>(protocol_->FamilyCode()) : fallback;
}

}  // namespace zt::reader
