/* The public header as a C or C++ application includes it: every
 * declaration must compile without a warning, the legacy names declared for
 * any arguments included, and the named codes and version macros must be
 * usable in constant expressions. */
#include "ztReader.h"

#define ZT_STRINGIFY_(x) #x
#define ZT_STRINGIFY(x) ZT_STRINGIFY_(x)

typedef char zt_codes_are_constants[ZT_ERR_INVALID_HANDLE == -11 && ZT_RESULT_OK == 0 ? 1 : -1];
typedef char zt_version_is_constant[ZTREADER_VERSION_MAJOR >= 1 ? 1 : -1];

static const char zt_version[] = ZT_STRINGIFY(ZTREADER_VERSION_MAJOR) "." ZT_STRINGIFY(
    ZTREADER_VERSION_MINOR) "." ZT_STRINGIFY(ZTREADER_VERSION_PATCH);

const char* zt_header_use(void);
const char* zt_header_use(void) {
    (void)rf_card; /* a legacy name declared for any arguments */
    return sizeof zt_version == sizeof ZTREADER_VERSION_STRING ? ZTREADER_VERSION_STRING : zt_version;
}
