// Building blocks shared by the RP device and card operations: one command
// through the reader's Transceive, the port-open check, the user-wait time-out
// and the encrypted channel held on for a single provisioning command. Each
// command record is owned here and gone on return, whichever way the exchange
// went.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/bytes.h"
#include "reader/reader.h"
#include "reader/reader_impl.h"

namespace zt::reader::protocol {
class ProtocolZTRP;
}

namespace zt::reader::rpdevice {

struct Answer {
    int32_t result;
    // The device's answer data; filled also when the device reported an
    // error status, which some operations still read.
    Bytes data;
};

// Builds the command, sends it through the reader's Transceive and hands
// back the result and the answer data.
Answer Send(Reader& reader, uint32_t code, Bytes request = {});

// The result alone, for commands whose answer is not used.
int32_t SendOnly(Reader& reader, uint32_t code, Bytes request = {});

// On success moves the answer data into `answer`, replacing what was there;
// a failure leaves `answer` untouched.
int32_t Fetch(Reader& reader, uint32_t code, Bytes request, Bytes& answer);

inline int32_t CountOf(const Bytes& bytes) { return static_cast<int32_t>(bytes.size()); }

// Under the reader lock: the transport exists and is open.
bool TransportIsOpen(ReaderImpl& impl);

// The RP protocol of the reader, or null when another one is installed.
protocol::ProtocolZTRP* RpProtocol(ReaderImpl& impl);

// Lengthens the transport's time-out to the user's waiting time (seconds ×
// 1000 + 500 ms) and puts back the time-out that was in force when it goes
// out of scope: not GetTimeout, which on a serial port only ever grows and
// would make every wait after the first as long as the longest one.
//
// The reader lock is held from the lengthening to the restoration. The
// exchange in between holds it anyway, so no other thread waits longer for
// it; but two user waits on one reader can no longer overlap, where the
// second would save the first one's lengthened value and, ending last, make
// it permanent (or end first and cut the other's wait short). The
// transport must exist.
class UserWaitTimeout {
public:
    UserWaitTimeout(ReaderImpl& impl, uint8_t seconds);
    ~UserWaitTimeout();
    UserWaitTimeout(const UserWaitTimeout&) = delete;
    UserWaitTimeout& operator=(const UserWaitTimeout&) = delete;

private:
    std::lock_guard<std::recursive_mutex> guard_;
    readerimpl::ReaderBase& transport_;
    uint32_t saved_;
};

// Holds the reader lock and the protocol's encrypted channel on for one
// command; restores the earlier transfer mode before the lock is released,
// so no other exchange on this reader sees the temporary mode.
class EncryptedForOneCommand {
public:
    EncryptedForOneCommand(ReaderImpl& impl, protocol::ProtocolZTRP& protocol);
    ~EncryptedForOneCommand();
    EncryptedForOneCommand(const EncryptedForOneCommand&) = delete;
    EncryptedForOneCommand& operator=(const EncryptedForOneCommand&) = delete;

private:
    std::lock_guard<std::recursive_mutex> guard_;
    protocol::ProtocolZTRP& protocol_;
    uint8_t saved_;
};

}  // namespace zt::reader::rpdevice
