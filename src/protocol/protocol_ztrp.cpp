#include "protocol/protocol_ztrp.h"

#include "common/result_codes.h"

namespace zt::reader::protocol {

// Not built yet.
ProtocolZTRP::ProtocolZTRP() = default;
int32_t ProtocolZTRP::Exchange(command::Command&, readerimpl::ReaderBase&) { return ErrDeviceNotConnected; }
int32_t ProtocolZTRP::MapStatus(uint32_t) const { return ErrReaderUnknown; }

}  // namespace zt::reader::protocol
