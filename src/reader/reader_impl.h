// Per-reader state shared by both reader generations: the reader lock, the two
// texts that name the reader, the frame protocol and the transport.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "command/command.h"
#include "common/cache_line.h"
#include "protocol/protocol.h"
#include "readerimpl/reader_base.h"

namespace zt::reader {

// On cache lines of its own, as the transport: the lock is written by every
// exchange, the two pointers are read by other readers' look-ups.
class alignas(kCacheLineSize) ReaderImpl {
public:
    ReaderImpl(const std::string& port, const std::string& param);
    ~ReaderImpl();

    ReaderImpl(const ReaderImpl&) = delete;
    ReaderImpl& operator=(const ReaderImpl&) = delete;

    const std::string& Port() const { return port_; }
    const std::string& Param() const { return param_; }

    // Re-entrant: an operation may hold it while it calls Transceive.
    std::recursive_mutex& Lock() { return lock_; }

    protocol::Protocol* GetProtocol() { return protocol_.get(); }
    void SetProtocol(std::unique_ptr<protocol::Protocol> protocol) { protocol_ = std::move(protocol); }

    // Null when the port string names no transport.
    readerimpl::ReaderBase* Transport() { return transport_.get(); }
    const readerimpl::ReaderBase* Transport() const { return transport_.get(); }

    // The operating-system handle of the open transport; all ones otherwise.
    uint64_t Handle() const;

    // Exchanges one command with the device under the reader lock, reopening
    // the transport first when it is closed (with the time-out it had).
    int32_t Transceive(command::Command& command);

    // The transport steps of opening a reader, under the reader lock: close
    // the transport if it is open, open it again, and refuse a USB device
    // that announces another protocol family than `family` (the transport is
    // then closed again). ErrParameter without a transport.
    int32_t ReopenTransport(int32_t family);

    // Closes the transport under the reader lock; nothing is destroyed, the
    // next exchange opens it again. ErrPortNotOpen without a transport.
    int32_t CloseTransport();

    // The family of the installed protocol, or `fallback` while none is.
    int32_t ProtocolFamily(int32_t fallback) const;

    // Set under the reader lock by the open probe; read by the exports
    // without it.
    std::atomic<bool> paramsRead{false};

private:
    std::recursive_mutex lock_;
    std::string port_;
    std::string param_;
    alignas(kCacheLineSize) std::unique_ptr<protocol::Protocol> protocol_;
    // Declared last so that it is destroyed first: closing the device
    // happens before the protocol goes.
    std::unique_ptr<readerimpl::ReaderBase> transport_;
};

}  // namespace zt::reader
