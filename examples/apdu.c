/* Opens a reader, resets the CPU card in the card seat and sends it an APDU
 * (GET CHALLENGE), then powers the card down and closes the reader.
 *
 *   apdu PORT [PARAM]     e.g. apdu COM3 115200, apdu USB, apdu /dev/ttyUSB0 9600
 */
#include <stdio.h>
#include <string.h>

#include <ztReader.h>

#include "result_names.h"

static const uint8_t kCardSeat = 0;

/* Prints the failure with the code's name and English description from
 * result_names.h (made from the header's macros); getErrDescription with
 * table 0 gives the library's Chinese text in GBK. Readers of the older DP
 * generation also answer their own status bytes, which have no name. */
static int failed(const char* call, int32_t result) {
    const struct result_name* named = result_name_of(result);
    if (named)
        fprintf(stderr, "%s answered %d %s: %s\n", call, (int)result, named->name, named->description);
    else
        fprintf(stderr, "%s answered %d (the reader's own status)\n", call, (int)result);
    return 1;
}

static void printHex(const char* label, const uint8_t* bytes, int32_t count) {
    int32_t i;
    printf("%s", label);
    for (i = 0; i < count; ++i) printf("%02X", bytes[i]);
    printf("\n");
}

static int exchange(uint64_t reader) {
    static const uint8_t getChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t atr[ZT_ATR_SIZE];
    uint8_t response[ZT_RESPONSE_SIZE];
    int32_t length;

    length = ztSmartCardReset(reader, kCardSeat, atr);
    if (length < 0) return failed("ztSmartCardReset", length);
    printHex("ATR ", atr, length);

    /* The _EXT form follows 61xx and 6Cxx answers by itself. */
    length = ztSmartCardCommand_EXT(reader, kCardSeat, getChallenge, sizeof getChallenge, response);
    if (length < 0) return failed("ztSmartCardCommand_EXT", length);
    if (length < 2) return failed("ztSmartCardCommand_EXT (no status word)", ZT_ERR_DATA_LENGTH);
    printHex("challenge ", response, length - 2);
    printf("SW %02X%02X\n", response[length - 2], response[length - 1]);

    ztSmartCardPowerDown(reader, kCardSeat);
    return response[length - 2] == 0x90 && response[length - 1] == 0x00 ? 0 : 1;
}

int main(int argc, char** argv) {
    uint64_t reader = 0;
    char version[ZT_VERSION_TEXT_SIZE];
    int32_t result;
    int status;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: apdu PORT [PARAM]\n");
        return 2;
    }
    printf("ztReader %s\n", ZTREADER_VERSION_STRING);
    result = ztDevOpen(argv[1], argc > 2 ? argv[2] : "", &reader);
    if (result != ZT_RESULT_OK) return failed("ztDevOpen", result);

    result = ztDevGetHardwareVer(reader, version);
    if (result < 0) {
        ztDevClose(reader);
        return failed("ztDevGetHardwareVer", result);
    }
    printf("reader %s\n", version);

    status = exchange(reader);
    ztDevClose(reader);
    return status;
}
