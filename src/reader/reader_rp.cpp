// Construction, opening and closing of RP readers.
#include "reader/reader_rp.h"

#include "protocol/protocol_ztrp.h"
#include "reader/reader_impl.h"

namespace zt::reader {

ReaderRP::ReaderRP(const std::string& port, const std::string& param) : Reader(port, param) {
    Impl().SetProtocol(std::make_unique<protocol::ProtocolZTRP>());
}

int32_t ReaderRP::Open() { return ErrDeviceNotConnected; }
int32_t ReaderRP::Close() { return ErrDeviceNotConnected; }
int32_t ReaderRP::ReadDeviceInfo(Bytes&) { return ErrDeviceNotConnected; }

}  // namespace zt::reader
