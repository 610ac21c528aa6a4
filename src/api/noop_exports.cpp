// Exports kept so that programs written for older libraries still load; they
// accept a call and do nothing.
#include "common/result_codes.h"
#include "platform/export_alias.h"
#include "ztReader.h"

extern "C" int32_t ztCalMac(void) {
    return zt::ResultOk;
}

ZT_EXPORT_ALIAS(ztCalMac_HEX, ztCalMac)
ZT_EXPORT_ALIAS(auto_pull, ztCalMac)
ZT_EXPORT_ALIAS(zt_dev_reset, ztCalMac)
ZT_EXPORT_ALIAS(zt_dev_writeSn, ztCalMac)

extern "C" void Authenticate(void) {}

ZT_EXPORT_ALIAS(SetInit, Authenticate)
