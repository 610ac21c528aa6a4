/*
 * Stores the limits a device reports about itself in the transport; bytes from offset 10 on are
 * left unread.
 */
#include "readerimpl/reader_base.h"

namespace zt::reader::readerimpl {

void ReaderBase::ApplyDeviceInfo(const Bytes& block) {
    if (block.size() < kDeviceInfoSize) return;
    timeoutMs = readBe16(block, 0);
    maxFrameLength = readBe16(block, 2);
    configSize = readBe16(block, 4);
    infoWord6 = readBe16(block, 6);
    infoByte8 = block[8];
    infoByte9 = block[9];
}

}  // namespace zt::reader::readerimpl
